// The line reader and readRecord through the atom line layout, on arbitrary bytes as a file.
//
// Properties:
//  - the line reader cuts the bytes as a plain split does: a line ends at each LF, one CR before it
//    is not part of it, the bytes after the last LF are a final line, and a line that is only the
//    0x1A mark is an end of file of its own;
//  - with a status, every record is READ_OK, READ_CONVERSION_FAILED or an end of file;
//  - without a status, the same file reads the same records and ends the run exactly where the
//    status reading met its first failure, with that condition's status (64, or 24 for an end);
//  - a record that converted, written back through the layout, converts again, to the same text
//    and integer fields, to reals within half a unit of their last decimal, and writes the same line;
//  - the walk compiled for the atom line converts every line exactly as the general walk does.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "fileio/report.h"
#include "fuzz/fuzz_common.h"
#include "structure/atom_record.h"
#include "textio/field_input.h"
#include "textio/field_output.h"

namespace {

using tweenfab::structure::AtomRecord;
using tweenfab::structure::AtomLineLayout;
namespace textio = tweenfab::textio;
namespace fileio = tweenfab::fileio;

constexpr int MAX_RECORDS = 4096;
constexpr std::size_t LINE = 80;

void writeLine(const AtomRecord& r, char (&line)[LINE]) {
  textio::writeRecordsToText(line, LINE, AtomLineLayout, tweenfab::structure::atomValues(r, r.x, r.y, r.z));
}

bool closeEnough(float original, float again, float halfUnit) {
  if (std::isnan(original)) return true;  // NaN is written as asterisks and never read back
  // Half a unit of the last written decimal, plus the spacing of singles at this magnitude: the value
  // read back is itself the single nearest to the written decimal (145.0905 is written 145.091, which
  // reads back as 145.0910034...).
  const float larger = std::max(std::fabs(original), std::fabs(again));
  const double spacing = static_cast<double>(std::nextafter(larger, INFINITY) - larger);
  return std::fabs(static_cast<double>(original) - static_cast<double>(again)) <= halfUnit + spacing + 1e-9;
}

void checkRoundTrip(AtomRecord r) {
  char line[LINE];
  writeLine(r, line);
  AtomRecord again{};
  if (textio::convertRecord(line, LINE, AtomLineLayout, tweenfab::structure::atomDestinations(again)) !=
      textio::READ_OK) {
    // Only a value too wide for its columns (written as asterisks) may fail to read back; a subnormal
    // counts as one, being written in exponent form, which six columns with two decimals cannot hold.
    bool subnormal = false;
    for (float v : {r.x, r.y, r.z, r.occupancy, r.tempFactor}) subnormal = subnormal || std::fpclassify(v) == FP_SUBNORMAL;
    const bool tooWide = subnormal || r.serial > 99999 || r.serial < -9999 || r.resSeq > 9999 || r.resSeq < -999 ||
                         !std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z) ||
                         !std::isfinite(r.occupancy) || !std::isfinite(r.tempFactor) ||
                         std::fabs(r.x) >= 999.0f || std::fabs(r.y) >= 999.0f || std::fabs(r.z) >= 999.0f ||
                         std::fabs(r.occupancy) >= 99.0f || std::fabs(r.tempFactor) >= 99.0f;
    if (!tooWide) {
      std::fprintf(stderr, "written: [%.80s]\n", line);
      fuzz::finding("a converted line written back does not convert again");
    }
    return;
  }
  FUZZ_CHECK(again.recordName == r.recordName && again.atomName == r.atomName && again.altLoc == r.altLoc &&
             again.resName == r.resName && again.chainID == r.chainID && again.iCode == r.iCode &&
             again.segID == r.segID && again.element == r.element && again.charge == r.charge);
  FUZZ_CHECK(again.serial == r.serial && again.resSeq == r.resSeq);
  FUZZ_CHECK(closeEnough(r.x, again.x, 0.0005f) && closeEnough(r.y, again.y, 0.0005f) &&
             closeEnough(r.z, again.z, 0.0005f));
  FUZZ_CHECK(closeEnough(r.occupancy, again.occupancy, 0.005f) &&
             closeEnough(r.tempFactor, again.tempFactor, 0.005f));
  // A subnormal is written in exponent form with its digits taken as zero, so it reads back as a
  // zero that is written in plain form: only then may the second line differ.
  for (float v : {r.x, r.y, r.z, r.occupancy, r.tempFactor})
    if (std::fpclassify(v) == FP_SUBNORMAL) return;
  char lineAgain[LINE];
  writeLine(again, lineAgain);
  if (std::memcmp(line, lineAgain, LINE) != 0) {
    std::fprintf(stderr, "written:   [%.80s]\nrewritten: [%.80s]\n", line, lineAgain);
    fuzz::finding("a converted line written back and read again writes another line");
  }
}

bool endedForGood(const textio::LineReader& reader) { return reader.exhausted && reader.begin >= reader.end; }

// The lines of `bytes` by a plain split; an empty optional stands for the 0x1A end-of-file line.
std::vector<std::optional<std::string_view>> plainSplit(std::string_view bytes) {
  std::vector<std::optional<std::string_view>> lines;
  while (!bytes.empty() && lines.size() < MAX_RECORDS) {
    const std::size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    bytes = lf == std::string_view::npos ? std::string_view() : bytes.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "\x1A")
      lines.emplace_back();
    else
      lines.emplace_back(line);
  }
  return lines;
}

void checkLineReader(const fileio::TextValue& path, std::string_view bytes) {
  const std::vector<std::optional<std::string_view>> expected = plainSplit(bytes);
  fileio::openExisting(fileio::FRAME_FILE_UNIT, path);
  textio::LineReader reader;
  textio::openLineReader(reader, fileio::fileUnit(fileio::FRAME_FILE_UNIT));
  for (const std::optional<std::string_view>& line : expected) {
    const textio::LineResult r = textio::nextLine(reader);
    if (!line.has_value()) {
      FUZZ_CHECK(r == textio::LineResult::EndMark);
      continue;
    }
    FUZZ_CHECK(r == textio::LineResult::Line);
    FUZZ_CHECK(std::string_view(reader.line, reader.lineLength) == *line);
  }
  if (expected.size() < MAX_RECORDS) {
    for (int i = 0; i < 2; ++i) FUZZ_CHECK(textio::nextLine(reader) == textio::LineResult::EndOfFile);
    FUZZ_CHECK(endedForGood(reader));
  }
  textio::closeLineReader(reader);
  fileio::closeUnit(fileio::FRAME_FILE_UNIT);
}

// The walk compiled for the atom line converts the line exactly as the general walk: the same status
// and the same bytes in a record that started the same.
void checkCompiledWalk(const char* line, std::size_t length) {
  AtomRecord general;
  std::memset(&general, 0x5A, sizeof general);
  AtomRecord compiled = general;
  const textio::ReadStatus expected =
      textio::convertRecord(line, length, AtomLineLayout, tweenfab::structure::atomDestinations(general));
  FUZZ_CHECK(textio::convertRecordOf<tweenfab::structure::ATOM_LINE_SPECS>(
                 line, length, tweenfab::structure::BoundAtomDestinations{compiled}) == expected);
  FUZZ_CHECK(std::memcmp(&general, &compiled, sizeof general) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InputScope scope;
  fuzz::putFile("in.pdb", std::string_view(reinterpret_cast<const char*>(data), size));
  const fileio::TextValue path = fileio::makeTextValue("in.pdb");
  checkLineReader(path, std::string_view(reinterpret_cast<const char*>(data), size));

  // With a status.
  std::vector<textio::ReadStatus> statuses;
  fileio::openExisting(fileio::LAST_FRAME_UNIT, path);
  textio::LineReader reader;
  textio::openLineReader(reader, fileio::fileUnit(fileio::LAST_FRAME_UNIT));
  while (statuses.size() < MAX_RECORDS) {
    AtomRecord record{};
    const textio::ReadStatus status =
        textio::readRecord(reader, AtomLineLayout, tweenfab::structure::atomDestinations(record), true);
    FUZZ_CHECK(status == textio::READ_OK || status == textio::READ_CONVERSION_FAILED ||
               status == textio::READ_END_OF_FILE);
    statuses.push_back(status);
    if (status == textio::READ_OK) checkRoundTrip(record);
    if (status != textio::READ_END_OF_FILE) checkCompiledWalk(reader.line, reader.lineLength);
    if (status == textio::READ_END_OF_FILE && endedForGood(reader)) break;
  }
  textio::closeLineReader(reader);
  fileio::closeUnit(fileio::LAST_FRAME_UNIT);

  // Without a status: the run ends at the first record that failed above.
  std::size_t firstFailure = 0;
  while (firstFailure < statuses.size() && statuses[firstFailure] == textio::READ_OK) ++firstFailure;
  std::size_t read = 0;
  textio::LineReader strict;
  const int status = fuzz::untilProcessEnd([&] {
    fileio::openExisting(fileio::FIRST_FRAME_UNIT, path);
    textio::openLineReader(strict, fileio::fileUnit(fileio::FIRST_FRAME_UNIT));
    while (read < statuses.size()) {
      AtomRecord record{};
      FUZZ_CHECK(textio::readRecord(strict, AtomLineLayout, tweenfab::structure::atomDestinations(record), false) ==
                 textio::READ_OK);
      ++read;
    }
  });
  if (firstFailure == statuses.size()) {
    FUZZ_CHECK(status == -1);
  } else {
    FUZZ_CHECK(read == firstFailure);
    FUZZ_CHECK(status == (statuses[firstFailure] == textio::READ_END_OF_FILE ? 24 : 64));
  }
  if (status == -1) textio::closeLineReader(strict);
  return 0;
}
