#include "structure/atom_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/text_value.h"
#include "fileio/units.h"
#include "tests/support/test_support.h"
#include "textio/field_input.h"
#include "textio/field_output.h"

namespace tweenfab::structure {
namespace {

template <std::size_t N>
std::string text(const std::array<char, N>& field) {
  return std::string(field.data(), N);
}

AtomRecord recordNamed(std::string_view name) {
  AtomRecord r{};
  std::memcpy(r.recordName.data(), name.data(), name.size() < 6 ? name.size() : 6);
  return r;
}

TEST(IsEndRecord, ComparesSixBytes) {
  EXPECT_TRUE(isEndRecord(recordNamed("END   ")));
  for (std::string_view name : {std::string_view("ENDMDL"), std::string_view("end   "), std::string_view("END  X"),
                                std::string_view("END\t  "), std::string_view(" END  ")}) {
    EXPECT_FALSE(isEndRecord(recordNamed(name))) << name;
  }
  EXPECT_FALSE(isEndRecord(AtomRecord{}));        // a slot never read into: six zero bytes
  EXPECT_FALSE(isEndRecord(recordNamed("END")));  // "END" and three zero bytes
}

//          1         2         3         4         5         6         7         8
// 12345678901234567890123456789012345678901234567890123456789012345678901234567890
constexpr std::string_view SAMPLE_LINE =
    "HETATM12345  CA BGLU C-123I     11.104  -6.134 999.500  0.75 12.25      SEG1FE2+";

// Both walks of the program read the atom line: the general one with the record's destinations and
// the compiled one with its bound destinations.
textio::ReadStatus readGenerally(std::string_view line, AtomRecord& r) {
  return textio::convertRecord(line.data(), line.size(), AtomLineLayout, atomDestinations(r));
}
textio::ReadStatus readCompiled(std::string_view line, AtomRecord& r) {
  return textio::convertRecordOf<ATOM_LINE_SPECS>(line.data(), line.size(), BoundAtomDestinations{r});
}

TEST(AtomLineLayout, ReadsEveryFieldFromItsColumns) {
  for (const auto read : {readGenerally, readCompiled}) {
    AtomRecord r{};
    ASSERT_EQ(read(SAMPLE_LINE, r), textio::READ_OK);
    EXPECT_EQ(text(r.recordName), "HETATM");
    EXPECT_EQ(r.serial, 12345);
    EXPECT_EQ(text(r.atomName), " CA ");
    EXPECT_EQ(text(r.altLoc), "B");
    EXPECT_EQ(text(r.resName), "GLU");
    EXPECT_EQ(text(r.chainID), "C");
    EXPECT_EQ(r.resSeq, -123);
    EXPECT_EQ(text(r.iCode), "I");
    EXPECT_EQ(r.x, 11.104f);
    EXPECT_EQ(r.y, -6.134f);
    EXPECT_EQ(r.z, 999.5f);
    EXPECT_EQ(r.occupancy, 0.75f);
    EXPECT_EQ(r.tempFactor, 12.25f);
    EXPECT_EQ(text(r.segID), "SEG1");
    EXPECT_EQ(text(r.element), "FE");
    EXPECT_EQ(text(r.charge), "2+");
  }
}

TEST(AtomLineLayout, EndLineReadsAsBlanksAndZeros) {
  AtomRecord r{};
  r.x = 5.0f;
  const AtomDestinations d = atomDestinations(r);
  ASSERT_EQ(textio::convertRecord("END", 3, AtomLineLayout, d), textio::READ_OK);
  EXPECT_TRUE(isEndRecord(r));
  EXPECT_EQ(r.serial, 0);
  EXPECT_EQ(r.x, 0.0f);
  EXPECT_EQ(text(r.atomName), "    ");
  EXPECT_EQ(text(r.charge), "  ");
}

TEST(AtomLineLayout, WritesTheLineItReads) {
  // The fields skipped on reading (columns 12, 21, 28-30, 67-72) are blank here, so the line comes back whole.
  AtomRecord r{};
  const AtomDestinations d = atomDestinations(r);
  ASSERT_EQ(textio::convertRecord(SAMPLE_LINE.data(), SAMPLE_LINE.size(), AtomLineLayout, d), textio::READ_OK);
  std::array<char, 80> written{};
  const AtomValues v = atomValues(r, r.x, r.y, r.z);
  textio::writeRecordsToText(written.data(), written.size(), AtomLineLayout, v);
  EXPECT_EQ(std::string_view(written.data(), written.size()), SAMPLE_LINE);

  // x, y and z travel separately from the record: the generation loop gives interpolated ones.
  const AtomValues moved = atomValues(r, 12.0f, 0.0f, -1.0f);
  textio::writeRecordsToText(written.data(), written.size(), AtomLineLayout, moved);
  EXPECT_EQ(std::string_view(written.data() + 30, 24), "  12.000   0.000  -1.000");
}

// --- The program's compiled paths for the atom line against the general walk.

// Lines of the usual shapes and of others: every sign and magnitude the columns hold, a TER line, an
// END line, blanks, and the comma that moves every later field.
const std::string_view BASE_LINES[] = {
    SAMPLE_LINE,
    "ATOM   1234  CA  LYS A 123      11.104  -6.134 -16.504  1.00 27.43      PROA C  ",
    "ATOM  51234  OE1BGLU X9999A    -91.650 123.009   0.071  0.50102.25           O  ",
    "HETATM99998 ZN   ZN  W   7    -999.000   1.500  -0.005  0.37999.00          ZN2+",
    "ATOM     17  HA  HIS B  -3       0.000  -0.999   8.888  1.00  4.00           H  ",
    "ATOM  -9999 H   X   Z-999 9999.999 -99.999  -0.000 -9.99-99.99      ABCDEFGH",
    "TER    1235      LYS A 123",
    "END",
    "",
    "ATOM      1  N   ALA A   1      11,104   6.134  -6.504  1.00  0.00      PROT N  ",
};

// The same line through both walks into records that started with the same bytes: the status and
// every byte of the records agree.
void expectWalksAgree(std::string_view line) {
  AtomRecord general;
  std::memset(&general, 0x5A, sizeof general);
  AtomRecord compiled = general;
  const textio::ReadStatus expected = readGenerally(line, general);
  const textio::ReadStatus got = readCompiled(line, compiled);
  if (got != expected || std::memcmp(&general, &compiled, sizeof general) != 0) {
    ADD_FAILURE() << "the walks differ on \"" << line << "\" (status " << expected << " and " << got << ")";
  }
}

TEST(CompiledAtomLine, EveryByteInEveryColumnReadsAsTheGeneralWalkReadsIt) {
  // Each of the 256 byte values in each of the 80 columns of each base line, so that every lane of
  // every numeric field meets every byte, next to digits, signs, points and blanks.
  for (std::string_view base : BASE_LINES) {
    std::string line(base);
    line.resize(80, ' ');
    for (std::size_t column = 0; column < line.size(); ++column) {
      const char kept = line[column];
      for (int byte = 0; byte < 256; ++byte) {
        line[column] = static_cast<char>(byte);
        expectWalksAgree(line);
      }
      line[column] = kept;
    }
  }
}

// A seeded generator, so that every run reads the same lines.
struct Seeded {
  std::uint32_t state;
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  std::size_t below(std::size_t n) { return next() % n; }
};

// Lines made from the base lines: one to four bytes changed (any value, or one that numeric fields
// treat specially), cut short or run on, commas put in, fields of other shapes.
std::vector<std::string> sampleLines(std::uint32_t seed, int count, bool lineFeeds) {
  constexpr std::string_view SPECIAL = "    ---++..,,0123456789:/eEdDqQnNiI\t\r\x1a\x8a\xff";
  Seeded rnd{seed};
  std::vector<std::string> lines;
  for (int n = 0; n < count; ++n) {
    std::string line(BASE_LINES[rnd.below(std::size(BASE_LINES))]);
    line.resize(80, ' ');
    for (std::size_t k = 0, changes = 1 + rnd.below(4); k < changes; ++k) {
      const char c = rnd.below(2) == 0 ? SPECIAL[rnd.below(SPECIAL.size())] : static_cast<char>(rnd.below(256));
      line[rnd.below(line.size())] = c;
    }
    switch (rnd.below(4)) {
      case 0: line.resize(rnd.below(81)); break;                       // shorter than the layout
      case 1: line += std::string(rnd.below(20), 'x'); break;          // columns past it
      default: break;
    }
    if (!lineFeeds)
      for (char& c : line)
        if (c == '\n') c = ' ';
    lines.push_back(line);
  }
  return lines;
}

TEST(CompiledAtomLine, SeededLinesReadAsTheGeneralWalkReadsThem) {
  for (const std::string& line : sampleLines(14, 50000, true)) expectWalksAgree(line);
}

TEST(AtomFiles, CompiledReadOfAFileReadsAsTheGeneralRead) {
  const testsupport::TempDir folder;
  // The lines of one file through the general read with a status and through the program's read of
  // the last file, line for line: the same status (the end-of-file mark included) and the same bytes.
  std::vector<std::string> lines = sampleLines(41, 20000, false);
  lines.insert(lines.begin() + 7, "\x1a");
  std::string bytes;
  for (const std::string& line : lines) bytes += line + (bytes.size() % 3 == 0 ? "\r\n" : "\n");
  // The same bytes twice: a file is open on one unit at a time.
  testsupport::writeFile(folder.file("general.pdb"), bytes);
  testsupport::writeFile(folder.file("compiled.pdb"), bytes);
  fileio::openExisting(fileio::FIRST_FRAME_UNIT, fileio::makeTextValue(folder.file("general.pdb")));
  fileio::openExisting(fileio::LAST_FRAME_UNIT, fileio::makeTextValue(folder.file("compiled.pdb")));
  textio::LineReader generalReader, compiledReader;
  textio::openLineReader(generalReader, fileio::fileUnit(fileio::FIRST_FRAME_UNIT));
  textio::openLineReader(compiledReader, fileio::fileUnit(fileio::LAST_FRAME_UNIT));
  for (std::size_t n = 0; n < lines.size(); ++n) {
    AtomRecord general;
    std::memset(&general, 0x5A, sizeof general);
    AtomRecord compiled = general;
    const textio::ReadStatus expected =
        textio::readRecord(generalReader, AtomLineLayout, atomDestinations(general), true);
    const textio::ReadStatus got = textio::readRecordOf<ATOM_LINE_SPECS>(compiledReader, BoundAtomDestinations{compiled},
                                                                        textio::ReadPolicy::PassOver);
    EXPECT_EQ(got, expected) << "line " << n;
    EXPECT_EQ(std::memcmp(&general, &compiled, sizeof general), 0) << "line " << n;
  }
  textio::closeLineReader(generalReader);
  textio::closeLineReader(compiledReader);
  fileio::closeUnit(fileio::FIRST_FRAME_UNIT);
  fileio::closeUnit(fileio::LAST_FRAME_UNIT);
}

// Records of usual and odd values: every magnitude the columns take and those they do not, both
// zeros, infinities, NaN, subnormals, integers at their limits, texts of every byte.
std::vector<AtomRecord> sampleRecords(std::uint32_t seed, int count) {
  Seeded rnd{seed};
  const float odd[] = {0.0f, -0.0f, 0.0005f, -0.0005f, 999.9995f, -999.9995f, 9999.999f, 10000.0f, -1000.0f,
                       99.995f, -9.995f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::denorm_min(), -1e-40f, std::numeric_limits<float>::max()};
  const std::int32_t oddInts[] = {0, -1, 9999, 10000, -999, -1000, 99999, 100000, -9999, -10000,
                                  std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()};
  const auto real = [&](float scale) {
    if (rnd.below(4) == 0) return odd[rnd.below(std::size(odd))];
    return static_cast<float>((static_cast<double>(rnd.next()) / (1 << 24) - 0.5) * 2 * scale);
  };
  const auto integer = [&](std::int32_t range) {
    if (rnd.below(4) == 0) return oddInts[rnd.below(std::size(oddInts))];
    return static_cast<std::int32_t>(rnd.below(static_cast<std::size_t>(2 * range))) - range;
  };
  std::vector<AtomRecord> records;
  for (int n = 0; n < count; ++n) {
    AtomRecord r{};
    for (char* c = reinterpret_cast<char*>(&r.altLoc); c < reinterpret_cast<char*>(&r) + sizeof r; ++c)
      *c = rnd.below(8) == 0 ? static_cast<char>(rnd.below(256)) : static_cast<char>('A' + rnd.below(26));
    r.serial = integer(100000);
    r.resSeq = integer(10000);
    r.x = real(1000.0f);
    r.y = real(100.0f);
    r.z = real(1.0f);
    r.occupancy = real(100.0f);
    r.tempFactor = real(10.0f);
    records.push_back(r);
  }
  return records;
}

TEST(AtomFiles, CompiledWriteWritesWhatTheGeneralWriteWrites) {
  const testsupport::TempDir folder;
  const std::vector<AtomRecord> records = sampleRecords(80, 20000);
  const fileio::TextValue generalPath = fileio::makeTextValue(folder.file("general.pdb"));
  const fileio::TextValue compiledPath = fileio::makeTextValue(folder.file("compiled.pdb"));
  fileio::openReplacing(fileio::FRAME_FILE_UNIT, generalPath);
  for (const AtomRecord& r : records)
    textio::writeRecords(fileio::fileUnit(fileio::FRAME_FILE_UNIT), AtomLineLayout, atomValues(r, r.x, r.y, r.z));
  fileio::closeUnit(fileio::FRAME_FILE_UNIT);
  fileio::openReplacing(fileio::FRAME_FILE_UNIT, compiledPath);
  for (const AtomRecord& r : records)
    textio::writeRecordOf<ATOM_LINE_SPECS>(fileio::fileUnit(fileio::FRAME_FILE_UNIT), atomValues(r, r.x, r.y, r.z));
  fileio::closeUnit(fileio::FRAME_FILE_UNIT);
  const std::string general = testsupport::readFile(folder.file("general.pdb"));
  const std::string compiled = testsupport::readFile(folder.file("compiled.pdb"));
  ASSERT_EQ(general.size(), records.size() * 82);
  for (std::size_t at = 0; at < general.size(); at += 82)
    EXPECT_EQ(compiled.substr(at, 82), general.substr(at, 82)) << "record " << at / 82;
}

TEST(FrameStore, SlotsCountFromOne) {
  static FrameStore store;
  store.slot(1).serial = 7;
  store.slot(MAX_ATOM_SLOTS).serial = 9;
  EXPECT_EQ(store.slots[0].serial, 7);
  EXPECT_EQ(store.slots[MAX_ATOM_SLOTS - 1].serial, 9);
}

}  // namespace
}  // namespace tweenfab::structure
