/*
 * Holds the output engine to exact bytes, CR LF included. Records go through a real file unit or a
 * redirected standard output, and what arrives is compared with literal strings. The compile-time
 * walk is compared with the general walk of the same layout, so the literals checked for the
 * general walk vouch for both. Tests of text values work in memory, without the fixture's folder.
 * Cases that end the run are death tests, matched on exit code 66 and on the report text.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "app/run_driver.h"
#include "fileio/text_value.h"
#include "fileio/units.h"
#include "frames/frame_rules.h"
#include "frames/generation.h"
#include "structure/atom_record.h"
#include "tests/support/test_support.h"
#include "textio/field_output.h"
#include "textio/detail/short_copy.h"

namespace tweenfab::textio {
namespace {

// The program's own layouts, as the driver, the naming rules and the generation loop use them.
constexpr const auto& USAGE = app::USAGE_SPECS;
// These are references, not copies: the tests run on the very spec arrays the program uses, and
// the names can serve as template arguments of writeRecordOf.
constexpr const auto& FRAME_COUNT = app::FRAME_COUNT_SPECS;
constexpr const auto& ATOM_COUNT = app::ATOM_COUNT_SPECS;
constexpr const auto& FRAME_NAME = frames::FRAME_NAME_SPECS;
constexpr const auto& ANNOUNCEMENT = frames::ANNOUNCEMENT_SPECS;
constexpr const auto& TRAILER = frames::TRAILER_SPECS;
constexpr const auto& ATOM_LINE = structure::ATOM_LINE_SPECS;

// Layouts for the compile-time walk: skipped columns inside, at the start and at the end of a record,
// fields of no width, and every kind of field side by side.
constexpr FieldSpec SKIP_INSIDE[] = {literal("AB"), skipColumns(3), literal("C"), skipColumns(1), intField(2)};
// The record is 5 columns long, not 9: two blanks, three for the integer, and a last skip that
// nothing follows.
constexpr FieldSpec SKIP_AROUND[] = {skipColumns(2), intField(3), skipColumns(4)};
// A field of no width still takes a value, so this layout needs seven values although two of them
// show nothing.
constexpr FieldSpec EVERY_KIND[] = {zeroFilledIntField(4, 2), textField(0), fixedField(7, 2), skipColumns(2),
                                    intField(0), textField(3), literal("|"), intField(11), fixedField(3, 0)};

// The length comes from the string, so the blanks in "ATOM  " count. The value keeps only the
// pointer, so the characters must outlive it.
OutputValue text(const char* s) { return textValue(s, static_cast<int>(std::char_traits<char>::length(s))); }

struct AtomLine {
  const char *recordName, *atomName, *altLoc, *resName, *chainID, *iCode, *segID, *element, *charge;
  std::int32_t serial, resSeq;
  float x, y, z, occupancy, tempFactor;

  // The engine matches values to fields by position, so this order must follow ATOM_LINE_SPECS.
  // The tests below also replace values by index: 1 is serial, 2 atomName, 6 resSeq and 8 x.
  std::vector<OutputValue> values() const {
    return {text(recordName), integerValue(serial), text(atomName), text(altLoc), text(resName),
            text(chainID),    integerValue(resSeq), text(iCode),    realValue(x), realValue(y),
            realValue(z),     realValue(occupancy), realValue(tempFactor), text(segID), text(element),
            text(charge)};
  }
};

using testsupport::readFile;

/// A fresh folder per test for the frame file and the captured console.
class FieldOutput : public testing::Test {
 protected:
  std::string framePath() const { return folder_.file("frame.pdb"); }

  /// Opens the frame file unit on a fresh file, writes through it and returns the file's bytes.
  std::string frameFileBytes(RecordLayout layout, std::span<const OutputValue> values) {
    fileio::openReplacing(fileio::FRAME_FILE_UNIT, fileio::makeTextValue(framePath()));
    writeRecords(fileio::fileUnit(fileio::FRAME_FILE_UNIT), layout, values);
    // Closed before the read, so the result does not depend on when the unit passes its bytes on.
    fileio::closeUnit(fileio::FRAME_FILE_UNIT);
    return readFile(framePath());
  }

  /// Writes one record through the general walk and through the compile-time walk of the same layout.
  template <const auto& Specs>
  void expectBothWalksAgree(std::span<const OutputValue> values) {
    // Must be read into a string first: the second open replaces the same file.
    const std::string generic = frameFileBytes(Specs, values);
    fileio::openReplacing(fileio::FRAME_FILE_UNIT, fileio::makeTextValue(framePath()));
    writeRecordOf<Specs>(fileio::fileUnit(fileio::FRAME_FILE_UNIT), values);
    fileio::closeUnit(fileio::FRAME_FILE_UNIT);
    EXPECT_EQ(readFile(framePath()), generic);
  }

  /// Writes to the console with standard output pointed at a file, and returns what arrived.
  std::string consoleBytes(RecordLayout layout, std::span<const OutputValue> values) {
    const std::string captured = folder_.file("console.txt");
    // Text already waiting in the stdio buffer goes to the real output here; otherwise it could
    // land in the captured file.
    std::fflush(stdout);
    // Keeps the real standard output reachable, to be put back after the write.
    const int saved = ::dup(STDOUT_FILENO);
    std::FILE* sink = std::fopen(captured.c_str(), "wb");
    ::dup2(::fileno(sink), STDOUT_FILENO);
    // The descriptor itself is redirected and nothing is flushed after this call, so the records
    // must have reached the descriptor when writeRecords returns.
    writeRecords(fileio::consoleConnection(), layout, values);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::fclose(sink);
    return readFile(captured);
  }

  // Kept short under TMPDIR: a path text holds at most 80 characters.
  testsupport::TempDir folder_;
};

// One table case: the name labels a failure through SCOPED_TRACE, and bytes is the whole expected
// output, with the CR LF of each record.
struct ByteRow {
  const char* name;
  RecordLayout layout;
  std::vector<OutputValue> values;
  std::string bytes;
};

TEST_F(FieldOutput, ConsoleLinesHaveTheirExactBytes) {
  const std::string name = "001-00001.pdb" + std::string(67, ' ');
  // The frame count has 5 columns. -10000 has only five digits, but its sign makes it six
  // characters, so it turns into asterisks just as 123456 does.
  const ByteRow rows[] = {
      {"usage", USAGE, {},
       " Error: Wrong number of arguments\r\n"
       " Usage: tweenfab [first pdb] [last pdb] [number of frames to generate] [prefix]\r\n"},
      {"frame count 4", FRAME_COUNT, {integerValue(4)}, "    4 frames will be generated\r\n"},
      {"frame count -3", FRAME_COUNT, {integerValue(-3)}, "   -3 frames will be generated\r\n"},
      {"frame count 123456", FRAME_COUNT, {integerValue(123456)}, "***** frames will be generated\r\n"},
      {"frame count -10000", FRAME_COUNT, {integerValue(-10000)}, "***** frames will be generated\r\n"},
      {"atom count", ATOM_COUNT, {integerValue(123)}, "\r\n Number of atoms:  123\r\n"},
      {"announcement", ANNOUNCEMENT, {textValue(name.data(), 80)}, "Generating file: 001-00001.pdb       \r\n"},
  };
  for (const ByteRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(consoleBytes(row.layout, row.values), row.bytes);
  }
}

TEST_F(FieldOutput, FrameFileLinesHaveTheirExactBytes) {
  const AtomLine typical{"ATOM  ", " N  ", " ", "MET", "A", " ", "PROT", " N", "1-", 1, 1, 12.104f, -6.504f,
                         0.5f, 1.0f, 20.5f};
  // Blank trailing texts are written; values too wide for their fields become asterisks in place.
  const AtomLine extreme{"HETATM", "O   ", "B", "HOH", "Z", "A", "    ", "  ", "  ", 99999, 9999,
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         -99.999f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  // Infinity fills its field with asterisks, 8 columns for x and y and 6 for the occupancy, while
  // NaN is spelled out from the second column of its 6-column field. The trailer's second CR LF is
  // an empty record of its own.
  const ByteRow rows[] = {
      {"atom line", ATOM_LINE, typical.values(),
       "ATOM      1  N   MET A   1      12.104  -6.504   0.500  1.00 20.50      PROT N1-\r\n"},
      {"atom line with blank tail", ATOM_LINE, extreme.values(),
       "HETATM99999 O   BHOH Z9999A   **************** -99.999****** NaN                \r\n"},
      {"trailer", TRAILER, {}, "END\r\n\r\n"},
  };
  for (const ByteRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(frameFileBytes(row.layout, row.values), row.bytes);
  }
  // The atom line as the generation loop writes it, with the walk done at compile time: the same bytes,
  // also when a value has another kind than its field (asterisks) and when values run out early.
  std::vector<OutputValue> mismatched = typical.values();
  mismatched[1] = realValue(1.0f);
  mismatched[8] = integerValue(3);
  std::vector<OutputValue> fewer = typical.values();
  // Keeps the values up to x, so the layout must stop at the field for y.
  fewer.resize(9);
  // Negative integers that fit, ones that do not, and a text shorter than its field.
  std::vector<OutputValue> signedInts = typical.values();
  // Exact fits: -1234 fills the 5 columns of the serial, and -999 below fills the 4 of the residue
  // number.
  signedInts[1] = integerValue(-1234);
  signedInts[6] = integerValue(-999);
  std::vector<OutputValue> wideInts = typical.values();
  wideInts[1] = integerValue(std::numeric_limits<std::int32_t>::min());
  // One character too many: -1000 needs 5 columns where the field has 4.
  wideInts[6] = integerValue(-1000);
  std::vector<OutputValue> shortText = typical.values();
  shortText[2] = text("C");
  for (const std::vector<OutputValue>& values :
       {typical.values(), extreme.values(), mismatched, fewer, signedInts, wideInts, shortText}) {
    const std::string generic = frameFileBytes(ATOM_LINE, values);
    fileio::openReplacing(fileio::FRAME_FILE_UNIT, fileio::makeTextValue(framePath()));
    writeRecordOf<ATOM_LINE>(fileio::fileUnit(fileio::FRAME_FILE_UNIT), values);
    fileio::closeUnit(fileio::FRAME_FILE_UNIT);
    EXPECT_EQ(readFile(framePath()), generic);
  }
}

TEST_F(FieldOutput, RecordsFollowTheColumnRules) {
  constexpr FieldSpec skipAtEnd[] = {literal("AB"), skipColumns(3)};
  constexpr FieldSpec skipInside[] = {literal("AB"), skipColumns(3), literal("C")};
  constexpr FieldSpec onlySkip[] = {skipColumns(4)};
  // Without a value the walk stops at the integer field: "B" is already in the record and is still
  // written, but "C" and the record with "D" are not.
  constexpr FieldSpec valueAfterBreak[] = {literal("A"), recordBreak(), literal("B"), intField(3), literal("C"),
                                           recordBreak(), literal("D")};
  constexpr FieldSpec oneInteger[] = {intField(3)};
  // A break ends one record and the end of the layout ends another, so two breaks give three
  // records.
  constexpr FieldSpec twoBreaks[] = {recordBreak(), recordBreak()};
  const ByteRow rows[] = {
      {"skipped columns at the end are not written", skipAtEnd, {}, "AB\r\n"},
      {"skipped columns before a write are blanks", skipInside, {}, "AB   C\r\n"},
      {"a record with nothing written is empty", onlySkip, {}, "\r\n"},
      {"an empty layout writes one empty record", {}, {}, "\r\n"},
      {"two breaks write three records", twoBreaks, {}, "\r\n\r\n\r\n"},
      {"a missing value ends the layout at once", valueAfterBreak, {}, "A\r\nB\r\n"},
      {"values are used in order", valueAfterBreak, {integerValue(7)}, "A\r\nB  7C\r\nD\r\n"},
      {"values beyond the layout are ignored", oneInteger, {integerValue(1), integerValue(2)}, "  1\r\n"},
      {"a value of the wrong kind shows asterisks", oneInteger, {realValue(1.0f)}, "***\r\n"},
  };
  for (const ByteRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(frameFileBytes(row.layout, row.values), row.bytes);
  }
}

TEST_F(FieldOutput, CompileTimeWalkWritesWhatTheGeneralWalkWrites) {
  // In EVERY_KIND each of these meets a field of its own kind. The smallest 32-bit integer has 11
  // characters with its sign and exactly fills the 11-column field.
  const OutputValue common[] = {integerValue(-7), text("ignored"), realValue(-3.25f), integerValue(5), text("xy"),
                                integerValue(std::numeric_limits<std::int32_t>::min()), realValue(0.5f)};
  // For EVERY_KIND, 12345 exceeds 4 columns, 1e6 with two decimals exceeds 7, and "LONGER" exceeds
  // 3; the 7 fits, so a good field stands among the bad ones.
  const OutputValue tooWide[] = {integerValue(12345), text(""), realValue(1e6f), integerValue(-1), text("LONGER"),
                                 integerValue(7), realValue(-10.0f)};
  // Each of the seven value-taking fields of EVERY_KIND meets a value of another kind here.
  const OutputValue wrongKinds[] = {realValue(1.0f), integerValue(2), text("3"), realValue(4.0f),
                                    integerValue(5), text("6"), integerValue(7)};
  for (const std::span<const OutputValue> values :
       {std::span<const OutputValue>(common), std::span<const OutputValue>(tooWide),
        std::span<const OutputValue>(wrongKinds)}) {
    expectBothWalksAgree<SKIP_INSIDE>(values);
    expectBothWalksAgree<SKIP_AROUND>(values);
    expectBothWalksAgree<EVERY_KIND>(values);
    expectBothWalksAgree<FRAME_NAME>(values);
  }
  EXPECT_EQ(frameFileBytes(SKIP_AROUND, common), "   -7\r\n");  // the trailing skip is no part of the record
}

std::string frameName(std::int32_t prefix, std::int32_t frame) {
  fileio::TextValue name{};
  // Any character the write failed to replace would show up as an x in the comparison.
  name.fill('x');
  const OutputValue values[] = {integerValue(prefix), integerValue(frame)};
  writeRecordsToText(name.data(), name.size(), FRAME_NAME, values);
  return {name.data(), name.size()};
}

TEST(WriteRecordsToText, FrameFileNames) {
  // A number that is too wide spoils its own field only: 1000 and -1 both need 4 characters with
  // three digits required, so the prefix becomes three asterisks while the dash, frame number and
  // suffix stay in place.
  const struct {
    std::int32_t prefix, frame;
    const char* name;
  } rows[] = {
      {1, 1, "001-00001.pdb"},    {42, 7, "042-00007.pdb"},  {0, 3, "000-00003.pdb"},
      {1000, 1, "***-00001.pdb"}, {-1, 1, "***-00001.pdb"},  {1, 100000, "001-*****.pdb"},
      {999, 99999, "999-99999.pdb"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The name has 13 characters, and 67 blanks fill up the 80 of the text value.
    EXPECT_EQ(frameName(row.prefix, row.frame), row.name + std::string(67, ' '));
  }
}

TEST(WriteRecordsToText, ReplacesTheWholeTextEvenFromItsOwnValue) {
  // The value and the target share storage. Built in place, "<" would overwrite the A before the
  // field reads it; the expected "<ABCDE" shows that the value is read unharmed.
  constexpr FieldSpec quote[] = {literal("<"), textField(5), skipColumns(2)};
  std::array<char, 12> text{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L'};
  const OutputValue values[] = {textValue(text)};
  writeRecordsToText(text.data(), text.size(), quote, values);
  EXPECT_EQ(std::string(text.data(), text.size()), "<ABCDE      ");
}

TEST(WriteRecordsToTextDeathTest, TooShortATextRaisesOverflow) {
  constexpr FieldSpec literalPastEnd[] = {literal("0123456789AB")};
  // Ends at column 11, one past the 10-character text.
  constexpr FieldSpec fieldPastEnd[] = {skipColumns(8), intField(3)};
  // "A" fits easily; the break alone is refused, since a text value holds one record.
  constexpr FieldSpec secondRecord[] = {literal("A"), recordBreak()};
  // The values must be present: without one, the layout would end before the integer field and
  // nothing would overflow.
  const OutputValue values[] = {integerValue(1), integerValue(1)};
  const std::string report = "output statement overflows record, unit -5, file Internal Formatted Write";
  for (const RecordLayout layout : {RecordLayout(FRAME_NAME), RecordLayout(literalPastEnd),
                                    RecordLayout(fieldPastEnd), RecordLayout(secondRecord)}) {
    std::array<char, 10> text{};
    EXPECT_EXIT(writeRecordsToText(text.data(), text.size(), layout, values), testing::ExitedWithCode(66), report);
  }
}

TEST(WriteRecordsToText, SkippingPastTheEndWithoutWritingIsNoOverflow) {
  // The skip moves the position to 21, far past the 4 characters, but only a write out there
  // counts as overflow.
  constexpr FieldSpec skipPastEnd[] = {literal("A"), skipColumns(20)};
  std::array<char, 4> text{};
  writeRecordsToText(text.data(), text.size(), skipPastEnd, {});
  EXPECT_EQ(std::string(text.data(), text.size()), "A   ");
}

using FieldOutputDeathTest = FieldOutput;

TEST_F(FieldOutputDeathTest, RecordWiderThanAnyRecordEndsTheRunAfterTheRecordsBefore) {
  // The skip uses up all 256 columns, so "X" would land in column 257.
  constexpr FieldSpec tooWide[] = {literal("first"), recordBreak(), skipColumns(MAX_RECORD_LENGTH), literal("X")};
  EXPECT_EXIT(
      {
        fileio::openReplacing(fileio::FRAME_FILE_UNIT, fileio::makeTextValue(framePath()));
        writeRecords(fileio::fileUnit(fileio::FRAME_FILE_UNIT), tooWide, {});
      },
      testing::ExitedWithCode(66), "output statement overflows record, unit 12, file .*frame\\.pdb");
  // The child process ended without closing the unit, yet the record before the overflow must be
  // in the file.
  EXPECT_EQ(readFile(framePath()), "first\r\n");
}

// The short moves overlap in the middle for most lengths: every length up to well past 16 must copy
// and fill exactly its bytes and leave the neighbours alone.
TEST(ShortCopy, CopiesAndFillsExactlyTheirLength) {
  char source[48];
  // Neighbouring bytes differ, so a copy shifted by one position would not match.
  for (std::size_t i = 0; i < sizeof source; ++i) source[i] = static_cast<char>('A' + i % 26);
  // The target starts at offset 4 of 48, so even at 40 bytes four dots remain on each side to
  // reveal a stray write. Length 0 must change nothing.
  for (std::size_t n = 0; n <= 40; ++n) {
    std::array<char, 48> copied, filled, expectedCopy, expectedFill;
    copied.fill('.');
    filled.fill('.');
    expectedCopy.fill('.');
    expectedFill.fill('.');
    std::copy_n(source, n, expectedCopy.begin() + 4);
    std::fill_n(expectedFill.begin() + 4, n, '*');
    detail::copyShort(copied.data() + 4, source, n);
    detail::fillShort(filled.data() + 4, '*', n);
    EXPECT_EQ(copied, expectedCopy) << n;
    EXPECT_EQ(filled, expectedFill) << n;
  }
}

}  // namespace
}  // namespace tweenfab::textio
