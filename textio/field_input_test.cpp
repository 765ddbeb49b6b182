#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fileio/conditions.h"
#include "fileio/report.h"
#include "fileio/units.h"
#include "structure/atom_record.h"
#include "tests/support/test_support.h"
#include "textio/field_input.h"

namespace tweenfab::textio {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The program's atom record and its layout.
using Atom = structure::AtomRecord;
constexpr const auto& ATOM_LINE = structure::ATOM_LINE_SPECS;

structure::AtomDestinations destinationsOf(Atom& a) { return structure::atomDestinations(a); }

// A record whose every byte is 0x5A, so that a field left alone is told from one written.
Atom untouchedAtom() {
  Atom a;
  std::memset(&a, 0x5A, sizeof a);
  return a;
}

template <std::size_t N>
std::string text(const std::array<char, N>& t) {
  return std::string(t.data(), N);
}

ReadStatus convert(std::string_view line, Atom& a) {
  const auto d = destinationsOf(a);
  return convertRecord(line.data(), line.size(), ATOM_LINE, d);
}

const std::string GOOD_LINE =
    "ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00      PROT N  ";
const std::string LETTERS_IN_X =
    "HETATM  123  CA BGLY B  42C     11.1x4   6.134  -6.504  1.00  0.00      PROT N  ";

void expectGoodLine(const Atom& a) {
  EXPECT_EQ(text(a.recordName), "ATOM  ");
  EXPECT_EQ(a.serial, 1);
  EXPECT_EQ(text(a.atomName), " N  ");
  EXPECT_EQ(text(a.altLoc), " ");
  EXPECT_EQ(text(a.resName), "ALA");
  EXPECT_EQ(text(a.chainID), "A");
  EXPECT_EQ(a.resSeq, 1);
  EXPECT_EQ(text(a.iCode), " ");
  EXPECT_EQ(bits(a.x), bits(11.104f));
  EXPECT_EQ(bits(a.y), bits(6.134f));
  EXPECT_EQ(bits(a.z), bits(-6.504f));
  EXPECT_EQ(bits(a.occupancy), bits(1.0f));
  EXPECT_EQ(bits(a.tempFactor), bits(0.0f));
  EXPECT_EQ(text(a.segID), "PROT");
  EXPECT_EQ(text(a.element), " N");
  EXPECT_EQ(text(a.charge), "  ");
}

void expectBlankLine(const Atom& a, const std::string& recordName) {
  EXPECT_EQ(text(a.recordName), recordName);
  EXPECT_EQ(a.serial, 0);
  EXPECT_EQ(a.resSeq, 0);
  for (float v : {a.x, a.y, a.z, a.occupancy, a.tempFactor}) EXPECT_EQ(bits(v), 0u);
  EXPECT_EQ(text(a.atomName) + text(a.altLoc) + text(a.resName) + text(a.chainID) + text(a.iCode) +
                text(a.segID) + text(a.element) + text(a.charge),
            std::string(18, ' '));
}

TEST(ConvertRecord, ShortLinesReadAsBlanks) {
  for (const auto& [line, recordName] : {std::pair{""s, "      "s}, std::pair{"END"s, "END   "s}}) {
    SCOPED_TRACE("line \"" + line + "\"");
    Atom a = untouchedAtom();
    EXPECT_EQ(convert(line, a), READ_OK);
    expectBlankLine(a, recordName);
  }
}

TEST(ConvertRecord, ColumnsPastTheLayoutAreIgnored) {
  for (const std::string& line : {GOOD_LINE, GOOD_LINE + "12345678901234567890", GOOD_LINE + ",,xx\t"}) {
    Atom a = untouchedAtom();
    EXPECT_EQ(convert(line, a), READ_OK);
    expectGoodLine(a);
  }
}

TEST(ConvertRecord, TextIsCopiedByteForByte) {
  const std::string line = "AT\0M\r\x1a"s + "    1" + " " + ",\t\x1a " + "N" + "\0a "s + " " + "B";
  Atom a = untouchedAtom();
  EXPECT_EQ(convert(line, a), READ_OK);
  EXPECT_EQ(text(a.recordName), "AT\0M\r\x1a"s);
  EXPECT_EQ(text(a.atomName), ",\t\x1a "s);  // a comma is an ordinary byte in a text field
  EXPECT_EQ(text(a.altLoc), "N");
  EXPECT_EQ(text(a.resName), "\0a "s);
  EXPECT_EQ(text(a.chainID), "B");
}

TEST(ConvertRecord, CommaEndsANumericFieldAndShiftsTheRest) {
  {
    // "12,4 " in the serial columns: serial 12, and every later field two columns to the left, so
    // the '4' falls into the skipped column and the rest of the good line lines up again.
    Atom a = untouchedAtom();
    EXPECT_EQ(convert("ATOM  12,4" + GOOD_LINE.substr(12), a), READ_OK);
    const int serial = a.serial;
    a.serial = 1;
    expectGoodLine(a);
    EXPECT_EQ(serial, 12);
  }
  {
    // A comma in the first column of x: an empty field (0.0), and y starts in the next column.
    Atom a = untouchedAtom();
    EXPECT_EQ(convert(GOOD_LINE.substr(0, 30) + "," + GOOD_LINE.substr(38), a), READ_OK);
    EXPECT_EQ(bits(a.x), 0u);
    a.x = 11.104f;
    expectGoodLine(a);
  }
}

TEST(ConvertRecord, NumericFieldsRunOnIntoBlanksPastTheLine) {
  struct Row {
    std::string tail;  // what follows column 30
    std::uint32_t x;
    ReadStatus status;
  };
  const Row rows[] = {
      {"  12.5", bits(12.5f), READ_OK},
      {"   125", bits(0.125f), READ_OK},  // the digits lie further left than a full field's
      {"     inf", 0x7F800000u, READ_OK},
      {"  inf", 0x7F800000u, READ_CONVERSION_FAILED},  // the word no longer ends the field
      {"\t 12.5", bits(12.5f), READ_OK},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("x columns \"" + r.tail + "\"");
    Atom a = untouchedAtom();
    EXPECT_EQ(convert(GOOD_LINE.substr(0, 30) + r.tail, a), r.status);
    EXPECT_EQ(bits(a.x), r.x);
  }
}

TEST(ConvertRecord, FailureStopsAtTheFailingField) {
  struct Row {
    std::string line;
    std::size_t failing;  // index of the failing destination; those after it stay untouched
  };
  const Row rows[] = {
      {LETTERS_IN_X, 8},
      {"ATOM  \t   1" + GOOD_LINE.substr(11), 1},                        // TAB in serial
      {GOOD_LINE.substr(0, 22) + "1\t  " + GOOD_LINE.substr(26), 6},     // TAB in resSeq
      {GOOD_LINE.substr(0, 54) + "  1.0." + GOOD_LINE.substr(60), 11},   // second point in occupancy
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("line \"" + r.line + "\"");
    Atom a = untouchedAtom();
    Atom before = a;
    EXPECT_EQ(convert(r.line, a), READ_CONVERSION_FAILED);
    const auto got = destinationsOf(a);
    const auto old = destinationsOf(before);
    for (std::size_t i = r.failing + 1; i < got.size(); ++i) {
      const std::size_t size = got[i].kind == FieldDestination::Kind::Text ? static_cast<std::size_t>(got[i].length) : 4;
      EXPECT_EQ(std::memcmp(got[i].target, old[i].target, size), 0) << "destination " << i << " was written";
    }
    if (got[r.failing].kind == FieldDestination::Kind::Integer)
      EXPECT_EQ(*static_cast<std::int32_t*>(got[r.failing].target), 0);
    else
      EXPECT_EQ(bits(*static_cast<float*>(got[r.failing].target)), 0u);
  }
}

TEST(ConvertRecord, TextDestinationOfAnotherLength) {
  constexpr FieldSpec layout[] = {skipColumns(1), textField(4), textField(2)};
  std::array<char, 2> shorter{};
  std::array<char, 6> longer{};
  const FieldDestination d[] = {textDestination(shorter), textDestination(longer)};
  EXPECT_EQ(convertRecord("xabcdef", 7, layout, d), READ_OK);
  EXPECT_EQ(text(shorter), "cd");      // the rightmost bytes
  EXPECT_EQ(text(longer), "ef    ");  // the field, then blanks
}

// --- The walk compiled for a layout converts exactly like the general one.

// Bytes a numeric field may meet: its usual ones, the commas and letters of other shapes, and bytes
// above 0x7F.
constexpr std::string_view FIELD_BYTES = "    ---++..,,0123456789eEdNi\x8a\xff";

// Fields built from FIELD_BYTES, half of them the usual shape with one byte changed or none.
template <int W>
std::vector<std::string> sampleFields(unsigned seed, int count, int decimals) {
  std::vector<std::string> fields;
  std::uint32_t state = seed;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int n = 0; n < count; ++n) {
    std::string f(W, ' ');
    if (n % 2 == 0) {
      for (char& c : f) c = FIELD_BYTES[next() % FIELD_BYTES.size()];
    } else {
      const long limit = W - 1 - decimals > 0 ? 1L << (3 * (W - 1 - decimals)) : 1;
      const long value = static_cast<long>(next()) % limit - limit / 2;
      char printed[32];
      std::snprintf(printed, sizeof printed, "%*.*f", W, decimals,
                    static_cast<double>(value) / std::pow(10.0, decimals) + (n % 3 == 0 ? 0.5 : 0.0));
      f = std::string(printed).substr(0, W);
      if (n % 4 == 1) f[next() % W] = FIELD_BYTES[next() % FIELD_BYTES.size()];
    }
    fields.push_back(f);
  }
  return fields;
}

// A field through the byte lanes when it has their shape, through the general conversion otherwise, as
// the compiled walk converts it.
template <int W, int D, bool BytesBefore = false>
FixedFieldResult throughLanes(const char* field) {
  FixedFieldResult r;
  if (detail::tryFixedFieldOf<W, D, BytesBefore>(field, r)) return r;
  return parseFixedField(field, W, D);
}
template <int W, bool BytesBefore = false>
IntFieldResult intThroughLanes(const char* field) {
  IntFieldResult r;
  if (detail::tryIntFieldOf<W, BytesBefore>(field, r)) return r;
  return parseIntField(field, W);
}

// Fields of the usual shape ("-987.654", "  -7.654", "9987.654": every lane a digit, a sign, a point
// or a blank, `decimals` after the point; no point when `decimals` is 0), each with every one of its
// lanes set to each of the 256 byte values in turn: the bytes next to the digits and the point, the
// sign's neighbours, bytes above 0x7F, at every position.
std::vector<std::string> everyByteInEveryLane(std::size_t width, int decimals) {
  const std::size_t whole = decimals > 0 ? width - 1 - static_cast<std::size_t>(decimals) : width;
  std::string digits;
  for (std::size_t i = 0; i < width; ++i) digits += static_cast<char>('9' - i % 10);
  if (decimals > 0) digits[whole] = '.';
  std::vector<std::string> bases{digits};
  if (whole >= 2) {
    std::string negative = digits;
    negative[0] = '-';
    std::string blanks = digits;
    for (std::size_t i = 0; i + 2 < whole; ++i) blanks[i] = ' ';
    blanks[whole - 2] = '-';
    bases.push_back(negative);
    bases.push_back(blanks);
  }
  std::vector<std::string> fields;
  for (const std::string& base : bases) {
    for (std::size_t lane = 0; lane < width; ++lane) {
      std::string f = base;
      for (int byte = 0; byte < 256; ++byte) {
        f[lane] = static_cast<char>(byte);
        fields.push_back(f);
      }
    }
  }
  return fields;
}

template <int W, int D>
void expectFixedFieldOfAgrees() {
  SCOPED_TRACE("width " + std::to_string(W) + ", decimals " + std::to_string(D));
  std::vector<std::string> fields = sampleFields<W>(W * 31 + D, 20000, D);
  for (std::string& f : everyByteInEveryLane(W, D)) fields.push_back(std::move(f));
  for (std::string_view f : {"  -0.000"sv, "-999.999"sv, "    .123"sv, "   -.123"sv, "1234.567"sv, "  1 2.34"sv,
                             "  +1.234"sv, "  -1.-23"sv, "   -    "sv, "     .  "sv, "- 1.234"sv, "12345678"sv})
    fields.push_back((std::string(f) + std::string(W, ' ')).substr(0, W));
  for (const std::string& f : fields) {
    SCOPED_TRACE("field \"" + f + "\"");
    const FixedFieldResult expected = parseFixedField(f.data(), W, D);
    const std::string line = "12345678" + f;  // bytes in front for the single load
    const FixedFieldResult inLine = throughLanes<W, D>(f.data());
    const FixedFieldResult oneLoad = throughLanes<W, D, true>(line.data() + 8);
    EXPECT_EQ(bits(inLine.value), bits(expected.value));
    EXPECT_EQ(inLine.converted, expected.converted);
    EXPECT_EQ(bits(oneLoad.value), bits(expected.value));
    EXPECT_EQ(oneLoad.converted, expected.converted);
  }
}

TEST(ParseFixedFieldOf, AgreesWithParseFixedField) {
  expectFixedFieldOfAgrees<8, 3>();
  expectFixedFieldOfAgrees<6, 2>();
  expectFixedFieldOfAgrees<8, 7>();
  expectFixedFieldOfAgrees<3, 1>();
  expectFixedFieldOfAgrees<10, 4>();  // wider than the in-line conversion takes
}

template <int W>
void expectIntFieldOfAgrees() {
  SCOPED_TRACE("width " + std::to_string(W));
  std::vector<std::string> fields = sampleFields<W>(W * 7, 20000, 0);
  for (std::string& f : everyByteInEveryLane(W, 0)) fields.push_back(std::move(f));
  for (std::string_view f : {"-2147483648"sv, "2147483647"sv, "999999999"sv, "99999999"sv, "-9999999"sv,
                             "-"sv, "+1"sv, " 1 2"sv, "- 1"sv, "1-"sv})
    if (f.size() <= W) fields.push_back(std::string(W - f.size(), ' ') + std::string(f));
  for (const std::string& f : fields) {
    SCOPED_TRACE("field \"" + f + "\"");
    const IntFieldResult expected = parseIntField(f.data(), W);
    const std::string line = "12345678" + f;  // bytes in front for the single load
    const IntFieldResult got = intThroughLanes<W>(f.data());
    const IntFieldResult oneLoad = intThroughLanes<W, true>(line.data() + 8);
    EXPECT_EQ(got.value, expected.value);
    EXPECT_EQ(got.converted, expected.converted);
    EXPECT_EQ(oneLoad.value, expected.value);
    EXPECT_EQ(oneLoad.converted, expected.converted);
  }
}

TEST(ParseIntFieldOf, AgreesWithParseIntField) {
  expectIntFieldOfAgrees<1>();
  expectIntFieldOfAgrees<4>();
  expectIntFieldOfAgrees<5>();
  expectIntFieldOfAgrees<8>();
  expectIntFieldOfAgrees<9>();  // wider than the in-line conversion takes
}

// The same line through both walks, from the same untouched record: every byte of the records and
// the status agree.
void expectWalksAgree(const std::string& line) {
  SCOPED_TRACE("line \"" + line + "\"");
  Atom general = untouchedAtom();
  Atom compiled = untouchedAtom();
  const auto dg = destinationsOf(general);
  const auto dc = destinationsOf(compiled);
  EXPECT_EQ(convertRecordOf<ATOM_LINE>(line.data(), line.size(), [&dc](auto n) { return dc[n]; }),
            convertRecord(line.data(), line.size(), ATOM_LINE, dg));
  EXPECT_EQ(std::memcmp(&general, &compiled, sizeof(Atom)), 0);
}

TEST(ConvertRecordOf, AgreesWithTheGeneralWalk) {
  for (const std::string& line :
       {GOOD_LINE, LETTERS_IN_X, ""s, "END"s, GOOD_LINE.substr(0, 79), GOOD_LINE + "trailing columns",
        "ATOM      1  N   ALA A   1      11,104   6.134  -6.504  1.00  0.00      PROT N  "s,
        "ATOM  ,   1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00      PR,T N  "s,
        "ATOM     -1  N   ALA A  -1     -11.104  +6.134  -6.5e4 -1.00-99.99      PROT N  "s,
        "ATOM    1 2  N   ALA A 1 2      1 1.14   6.134  -6.504  1.0   0.00      PROT N  "s})
    expectWalksAgree(line);
  // Every line of a seeded sample of one to three changed bytes of a good line.
  std::uint32_t state = 7;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int n = 0; n < 3000; ++n) {
    std::string line = GOOD_LINE;
    for (std::uint32_t k = 0, changes = 1 + next() % 3; k < changes; ++k)
      line[next() % line.size()] = FIELD_BYTES[next() % FIELD_BYTES.size()];
    expectWalksAgree(line);
  }
}

constexpr FieldSpec OTHER_LENGTHS[] = {skipColumns(1), textField(4), textField(2)};

TEST(ConvertRecordOf, TextDestinationOfAnotherLength) {
  std::array<char, 2> shorter{};
  std::array<char, 6> longer{};
  const FieldDestination d[] = {textDestination(shorter), textDestination(longer)};
  EXPECT_EQ(convertRecordOf<OTHER_LENGTHS>("xabcdef", 7, [&d](auto n) { return d[n]; }), READ_OK);
  EXPECT_EQ(text(shorter), "cd");
  EXPECT_EQ(text(longer), "ef    ");
}

// --- Lines and records from files.

// Every test writes its input in a folder of its own, removed at its end.
class InputFile : public ::testing::Test {
 protected:
  void TearDown() override {
    if (open_) {
      closeLineReader(reader_);
      fileio::closeUnit(fileio::FIRST_FRAME_UNIT);
    }
  }

  LineReader& open(std::string_view bytes) {
    if (open_) {
      closeLineReader(reader_);
      fileio::closeUnit(fileio::FIRST_FRAME_UNIT);
    }
    testsupport::writeFile(path_, bytes);
    fileio::openExisting(fileio::FIRST_FRAME_UNIT, fileio::makeTextValue(path_));
    openLineReader(reader_, fileio::fileUnit(fileio::FIRST_FRAME_UNIT));
    open_ = true;
    return reader_;
  }

  testsupport::TempDir dir_;
  std::string path_ = dir_.file("input.pdb");  // short: a path text holds 80 characters
  LineReader reader_;
  bool open_ = false;
};

using LineCutting = InputFile;

// nullopt stands for a request that reported a lasting end of file, MARK for the end-of-file mark.
using Lines = std::vector<std::optional<std::string>>;
const std::string MARK = "(the end-of-file mark)";

Lines cutAll(LineReader& r, std::size_t requests) {
  Lines got;
  for (std::size_t i = 0; i < requests; ++i) {
    const LineResult result = nextLine(r);
    EXPECT_TRUE(result == LineResult::Line || result == LineResult::EndOfFile || result == LineResult::EndMark);
    if (result == LineResult::Line)
      got.emplace_back(std::string(r.line, r.lineLength));
    else if (result == LineResult::EndMark)
      got.emplace_back(MARK);
    else
      got.emplace_back(std::nullopt);
  }
  return got;
}

TEST_F(LineCutting, SmallFiles) {
  const std::optional<std::string> E = MARK;
  const std::string hundred = std::string(80, 'a') + std::string(20, 'b');
  struct Row {
    std::string bytes;
    Lines lines;  // followed by end of file on every later request
  };
  const Row rows[] = {
      {"ab\ncd\n", {"ab", "cd"}},
      {"ab\r\ncd\r\n", {"ab", "cd"}},
      {"ab\r\r\n", {"ab\r"}},
      {"ab\rcd\r", {"ab\rcd"}},  // CR alone does not end a line
      {"ab\ncd", {"ab", "cd"}},
      {"END\r", {"END"}},
      {"", {}},
      {"\n\n", {"", ""}},
      {"\r\n", {""}},
      {"a\0b\n\0\n"s, {"a\0b"s, "\0"s}},
      {"\x1a\n", {E}},
      {"A\n\x1a\r\nB\n", {"A", E, "B"}},  // the mark's end of file does not last
      {"A\n\x1a", {"A", E}},
      {"\x1a\x1a\n\x1a\r\r\n\x1aX\n", {"\x1a\x1a", "\x1a\r", "\x1aX"}},
      {hundred + "\n" + "next\n", {hundred, "next"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("file \"" + r.bytes + "\"");
    LineReader& reader = open(r.bytes);
    Lines expected = r.lines;
    // Three requests past the end, each answered with no line. (Grown by resize: GCC 12 at -O3 warns
    // falsely, -Wmaybe-uninitialized, on inserting copies of an empty optional string.)
    expected.resize(expected.size() + 3);
    EXPECT_EQ(cutAll(reader, expected.size()), expected);
  }
}

TEST_F(LineCutting, LinesAcrossBlocksAndLongerThanTheBuffer) {
  std::string bytes;
  Lines expected;
  for (int i = 0; i < 3000; ++i) {  // about three blocks of ordinary lines
    std::string line = "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '.');
    bytes += line + (i % 2 ? "\r\n" : "\n");
    expected.emplace_back(line);
  }
  const std::string huge(LINE_READER_BLOCK * 5 + 3, 'h');  // the buffer doubles three times
  bytes += huge + "\r\n" + "after\n" + huge;
  expected.emplace_back(huge);
  expected.emplace_back("after");
  expected.emplace_back(huge);
  expected.emplace_back(std::nullopt);
  LineReader& reader = open(bytes);
  EXPECT_EQ(cutAll(reader, expected.size()), expected);
  EXPECT_GE(reader.capacity, LINE_READER_BLOCK * 8);
}

// A small file is read in the smaller block, a larger one in the usual block; in either, lines cross
// the blocks' edges and a line longer than the buffer doubles it until it fits.
TEST_F(LineCutting, TheFirstBlockFollowsTheFileSize) {
  struct Row {
    std::size_t ordinaryLines;
    std::size_t longLine;
    std::size_t firstBlock;
  };
  const Row rows[] = {
      {100, 0, SMALL_FILE_BLOCK},                        // a few kilobytes
      {1500, SMALL_FILE_BLOCK * 2 + 5, SMALL_FILE_BLOCK},  // under SMALL_FILE_BELOW, the buffer grows
      {4000, 0, LINE_READER_BLOCK},                      // more than SMALL_FILE_BELOW
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ordinaryLines);
    std::string bytes;
    Lines expected;
    for (std::size_t i = 0; i < r.ordinaryLines; ++i) {
      std::string line = "ATOM " + std::to_string(i) + std::string(55 + i % 23, '.');
      bytes += line + "\r\n";
      expected.emplace_back(line);
      if (i == r.ordinaryLines / 2 && r.longLine > 0) {
        const std::string longText(r.longLine, 'l');
        bytes += longText + "\n";
        expected.emplace_back(longText);
      }
    }
    expected.emplace_back(std::nullopt);
    ASSERT_EQ(bytes.size() < SMALL_FILE_BELOW, r.firstBlock == SMALL_FILE_BLOCK);
    LineReader& reader = open(bytes);
    ASSERT_EQ(nextLine(reader), LineResult::Line);
    EXPECT_EQ(reader.capacity, r.firstBlock);
    Lines got{std::string(reader.line, reader.lineLength)};
    for (auto& line : cutAll(reader, expected.size() - 1)) got.push_back(line);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(reader.capacity, r.longLine > 0 ? r.firstBlock * 4 : r.firstBlock);
  }
}

TEST(LineReading, ReadFailureKeepsTheSystemError) {
  fileio::UnitConnection broken;
  broken.unit = fileio::FIRST_FRAME_UNIT;
  broken.handle = -1;
  LineReader reader;
  openLineReader(reader, broken);
  EXPECT_EQ(nextLine(reader), LineResult::ReadFailure);
  EXPECT_NE(broken.systemError, 0u);
  Atom a = untouchedAtom();
  const auto d = destinationsOf(a);
  EXPECT_EQ(readRecord(reader, ATOM_LINE, d, true), READ_SYSTEM_FAILURE);
  EXPECT_EQ(text(a.recordName), "ZZZZZZ");
  EXPECT_EQ(broken.systemError, 0u);  // a status hands the condition back and clears the error
  closeLineReader(reader);
}

using ReadRecord = InputFile;

TEST_F(ReadRecord, StatusAfterAFailedLineAndAtTheEnd) {
  LineReader& r = open("HEADER line\r\n" + GOOD_LINE + "\r\n" + LETTERS_IN_X + "\r\nEND");
  skipLine(r);
  Atom a = untouchedAtom();
  const auto d = destinationsOf(a);
  EXPECT_EQ(readRecord(r, ATOM_LINE, d, true), READ_OK);
  expectGoodLine(a);

  a = untouchedAtom();
  EXPECT_EQ(readRecord(r, ATOM_LINE, d, true), READ_CONVERSION_FAILED);
  EXPECT_EQ(text(a.recordName), "HETATM");
  EXPECT_EQ(a.serial, 123);
  EXPECT_EQ(text(a.atomName), " CA ");
  EXPECT_EQ(text(a.altLoc), "B");
  EXPECT_EQ(text(a.resName), "GLY");
  EXPECT_EQ(text(a.chainID), "B");
  EXPECT_EQ(a.resSeq, 42);
  EXPECT_EQ(text(a.iCode), "C");
  EXPECT_EQ(bits(a.x), 0u);
  const Atom untouched = untouchedAtom();
  for (float v : {a.y, a.z, a.occupancy, a.tempFactor}) EXPECT_EQ(bits(v), bits(untouched.y));
  EXPECT_EQ(text(a.segID) + text(a.element) + text(a.charge), "ZZZZZZZZ");

  EXPECT_EQ(readRecord(r, ATOM_LINE, d, true), READ_OK);  // the failed line was consumed
  expectBlankLine(a, "END   ");

  a = untouchedAtom();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(readRecord(r, ATOM_LINE, d, true), READ_END_OF_FILE);
  EXPECT_EQ(text(a.recordName), "ZZZZZZ");
  EXPECT_EQ(bits(a.x), bits(untouched.x));
}

using ReadRecordDeathTest = InputFile;

// The death tests fork where they stand (gtest's default style), so each dies inside the fixture's
// own folder and leaves nothing behind it.
TEST_F(ReadRecordDeathTest, ConditionsWithoutAStatusEndTheRun) {
  const auto endsWith = [](fileio::Condition c) {
    return ::testing::ExitedWithCode(fileio::exitStatusOf(fileio::conditionValue(c)) & 0xFF);
  };
  Atom a = untouchedAtom();
  const auto d = destinationsOf(a);
  EXPECT_EXIT(
      {
        LineReader& r = open(LETTERS_IN_X + "\n");
        readRecord(r, ATOM_LINE, d, false);
      },
      endsWith(fileio::Condition::InputConversion), "input conversion error, unit 10, file .*/input\\.pdb");
  EXPECT_EXIT(
      {
        LineReader& r = open("");
        readRecord(r, ATOM_LINE, d, false);
      },
      endsWith(fileio::Condition::EndOfFile), "end-of-file during read, unit 10");
  EXPECT_EXIT(
      {
        LineReader& r = open("\x1a\r\n");
        skipLine(r);
      },
      endsWith(fileio::Condition::EndOfFile), "end-of-file during read, unit 10");
}

}  // namespace
}  // namespace tweenfab::textio
