#include "structure/atom_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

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

TEST(AtomLineLayout, ReadsEveryFieldFromItsColumns) {
  AtomRecord r{};
  const AtomDestinations d = atomDestinations(r);
  ASSERT_EQ(textio::convertRecord(SAMPLE_LINE.data(), SAMPLE_LINE.size(), AtomLineLayout, d), textio::READ_OK);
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

TEST(FrameStore, SlotsCountFromOne) {
  static FrameStore store;
  store.slot(1).serial = 7;
  store.slot(MAX_ATOM_SLOTS).serial = 9;
  EXPECT_EQ(store.slots[0].serial, 7);
  EXPECT_EQ(store.slots[MAX_ATOM_SLOTS - 1].serial, 9);
}

}  // namespace
}  // namespace tweenfab::structure
