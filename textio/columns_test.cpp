// The pure column library on its own (linked with tweenfab_atoms and nothing of fileio): records built
// into buffers with a status, an atom line read and written back, the frame name, the free-form
// integer in its status form. A call into the I/O-and-exit half would not link here.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frames/frame_rules.h"
#include "structure/atom_record.h"
#include "textio/field_input.h"
#include "textio/field_output.h"
#include "textio/free_form.h"

namespace {

using namespace tweenfab;

TEST(Columns, ARecordTooLongForItsTextIsRefusedWithTheTextUnchanged) {
  constexpr textio::FieldSpec specs[] = {textio::literal("MODEL "), textio::intField(8)};
  char text[14];
  std::memset(text, 'q', sizeof text);
  const textio::OutputValue value = textio::integerValue(12);
  EXPECT_EQ(textio::formatRecordsToText(text, 13, specs, {&value, 1}), textio::FormatStatus::Overflow);
  EXPECT_EQ(std::string(text, 14), std::string(14, 'q'));
  EXPECT_EQ(textio::formatRecordsToText(text, 14, specs, {&value, 1}), textio::FormatStatus::Done);
  EXPECT_EQ(std::string(text, 14), "MODEL       12");
  constexpr textio::FieldSpec twoRecords[] = {textio::literal("A"), textio::recordBreak(), textio::literal("B")};
  EXPECT_EQ(textio::formatRecordsToText(text, 14, twoRecords, {}), textio::FormatStatus::Overflow);
}

TEST(Columns, AnAtomLineReadsAndWritesBackByteForByte) {
  // Every field at its widest: columns 1-6, 7-11, 13-16, 17, 18-20, 22, 23-26, 27, 31-38, 39-46, 47-54, 55-60,
  // 61-66, 73-76, 77-78 and 79-80.
  const std::string line =
      "HETATM99998  FE AHEM Z9999A    -99.999-999.9999999.999  1.00 99.99      SEG1FE2+";
  structure::AtomRecord record{};
  structure::AtomDestinations destinations = structure::atomDestinations(record);
  ASSERT_EQ(textio::convertRecord(line.data(), line.size(), structure::AtomLineLayout, destinations), textio::READ_OK);
  char written[80];
  textio::formatRecordOf<structure::ATOM_LINE_SPECS>(written, structure::atomValues(record, record.x, record.y, record.z));
  EXPECT_EQ(std::string(written, 80), line);
  EXPECT_EQ(structure::MAX_ATOM_COUNT, 99998);
  // The 8.3 field: asterisks where a value does not fit.
  char field[8];
  textio::formatFixedField(-1000.0f, 8, 3, field);
  EXPECT_EQ(std::string(field, 8), "********");
  textio::formatFixedField(frames::interpolateCoordinate(1.0f, 2.0f, 1, 3.0f), 8, 3, field);
  EXPECT_EQ(std::string(field, 8), "   1.333");
}

TEST(Columns, FrameNamesAndTheFreeFormIntegerInItsStatusForm) {
  EXPECT_EQ(fileio::shownText(frames::buildFrameName(999, 99999)), "999-99999.pdb");
  EXPECT_EQ(fileio::shownText(frames::buildFrameName(1000, 1)), "***-00001.pdb");
  std::int32_t value = -7;
  EXPECT_EQ(textio::parseFreeFormIntegerStatus(fileio::makeTextValue(" 1e0"), value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(textio::parseFreeFormIntegerStatus(fileio::makeTextValue("x"), value), 59);
  EXPECT_EQ(value, 1);
}

}  // namespace
