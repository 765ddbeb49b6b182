#include "structure/frame_reader.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fileio/memory.h"
#include "fileio/os_posix_calls.h"
#include "fileio/text_value.h"
#include "fileio/units.h"
#include "structure/atom_record.h"
#include "tests/support/test_support.h"

namespace tweenfab::structure {
namespace {

FrameStore store;

struct Advice {
  std::uintptr_t from;
  std::size_t length;
};
std::vector<Advice> advice;

int recordAdvice(void* start, size_t length, int kind) {
  if (kind == MADV_HUGEPAGE) advice.push_back({reinterpret_cast<std::uintptr_t>(start), length});
  return 0;
}

// Reads `bytes` as a first structure file into the store and gives the large-page advice it took.
std::vector<Advice> adviceReading(const std::string& bytes, int expectedAtoms) {
  const testsupport::TempDir folder;
  testsupport::writeFile(folder.file("first.pdb"), bytes);
  const auto saved = fileio::os::systemCalls.madvise;
  fileio::os::systemCalls.madvise = recordAdvice;
  advice.clear();
  const int atoms = readFrame(fileio::makeTextValue(folder.file("first.pdb")), fileio::FIRST_FRAME_UNIT, store, false);
  fileio::closeUnit(fileio::FIRST_FRAME_UNIT);
  fileio::os::systemCalls.madvise = saved;
  EXPECT_EQ(atoms, expectedAtoms);
  return advice;
}

std::string fileOf(int atoms, const std::string& line) {
  std::string bytes = "REMARK\n";
  for (int i = 0; i < atoms; ++i) bytes += line;
  return bytes + "END\n";
}

// The store is asked for large pages only where its lines come to them: a small run never splits its
// mapping, a file of short lines gets them once it passes the first large page, and a file of at least
// an eighth of a large page has the whole store on them from the start.
TEST(FrameReader, AsksForLargePagesOnlyWhereTheStoreReachesThem) {
  constexpr std::size_t LARGE = fileio::LARGE_STORE_ALIGNMENT;
  static_assert(LARGE == 2 * 1024 * 1024, "the frame stores are placed for large pages of 2 MiB");
  const auto base = reinterpret_cast<std::uintptr_t>(&store);
  const std::string atomLine = "ATOM      1  CA  ALA A   1      11.104   6.134  -6.504  1.00  0.00      PROT C  \n";
  const int slotsInFirstLargePage = static_cast<int>(LARGE / sizeof(AtomRecord));

  EXPECT_TRUE(adviceReading(fileOf(1000, atomLine), 1000).empty());
  // Short lines: every slot, the END line's too, inside the first large page; then one line more,
  // whose END line's slot crosses out of it. Both files are too small to have the whole store advised.
  ASSERT_LT(fileOf(slotsInFirstLargePage, "ATOM\n").size(), WHOLE_STORE_LARGE_FROM);
  EXPECT_TRUE(adviceReading(fileOf(slotsInFirstLargePage - 1, "ATOM\n"), slotsInFirstLargePage - 1).empty());
  const std::vector<Advice> shortLines = adviceReading(fileOf(slotsInFirstLargePage, "ATOM\n"), slotsInFirstLargePage);
  ASSERT_EQ(shortLines.size(), 1u);
  EXPECT_EQ(shortLines[0].from, base + LARGE);
  EXPECT_EQ(shortLines[0].from + shortLines[0].length, (base + sizeof store) & ~(LARGE - 1));

  // A file of atom lines just under the size from which the whole store goes on large pages, and one
  // at that size: the first takes no advice, its lines staying inside the first large page, the
  // second has the whole store advised from the start.
  const auto atomsWithin = [&](std::size_t bytes) {
    return static_cast<int>((bytes - fileOf(0, atomLine).size()) / atomLine.size());
  };
  const int belowAtoms = atomsWithin(WHOLE_STORE_LARGE_FROM - 1);
  ASSERT_LT(fileOf(belowAtoms, atomLine).size(), WHOLE_STORE_LARGE_FROM);
  EXPECT_TRUE(adviceReading(fileOf(belowAtoms, atomLine), belowAtoms).empty());
  const int largeFileAtoms = belowAtoms + 1;
  ASSERT_GE(fileOf(largeFileAtoms, atomLine).size(), WHOLE_STORE_LARGE_FROM);
  const std::vector<Advice> largeFile = adviceReading(fileOf(largeFileAtoms, atomLine), largeFileAtoms);
  ASSERT_EQ(largeFile.size(), 1u);
  EXPECT_EQ(largeFile[0].from, base);
  EXPECT_EQ(largeFile[0].from + largeFile[0].length, (base + sizeof store) & ~(LARGE - 1));
}

}  // namespace
}  // namespace tweenfab::structure
