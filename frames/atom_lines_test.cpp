#include "frames/atom_lines.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "textio/field_output.h"

namespace tweenfab::frames {
namespace {

structure::FrameStore firstStore, lastStore;

// What the line of atom `a` in frame g is by the definition: the whole record formatted from the
// first structure's atom with its coordinates interpolated, then CR LF.
std::string wholeLine(const structure::AtomRecord& a, const structure::AtomRecord& b, std::int32_t g, float divisor) {
  char line[atom_line::LENGTH];
  textio::formatRecordOf<structure::ATOM_LINE_SPECS>(
      line, structure::atomValues(a, interpolateCoordinate(a.x, b.x, g, divisor),
                                  interpolateCoordinate(a.y, b.y, g, divisor),
                                  interpolateCoordinate(a.z, b.z, g, divisor)));
  return std::string(line, sizeof line) + "\r\n";
}

// A full store of atoms unlike each other in every field: texts of any byte, integers and reals of
// every size (the ones that do not fit, NaN, infinities and subnormals among them), so that each
// column of a line shows whether it came from its own atom and its own field.
TEST(AtomLineParts, EveryLineIsTheWholeRecordFormattedFromTheFirstAtom) {
  std::mt19937 random(20261226u);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::uint32_t> bits;
  std::uniform_int_distribution<int> shift(0, 31);
  std::uniform_real_distribution<double> decade(-4.0, 5.0);
  std::bernoulli_distribution coin;
  const auto real = [&] {
    if (coin(random)) return std::bit_cast<float>(bits(random));  // any single
    const auto v = static_cast<float>(std::pow(10.0, decade(random)));
    return coin(random) ? -v : v;
  };
  const auto text = [&](auto& field) {
    for (char& c : field) c = static_cast<char>(byte(random));
  };
  constexpr int COUNT = structure::MAX_ATOM_COUNT;  // every slot: no part may reach a slot still to be read
  std::vector<structure::AtomRecord> first(COUNT), last(COUNT);
  for (int k = 0; k < COUNT; ++k) {
    structure::AtomRecord& a = first[static_cast<std::size_t>(k)];
    for (auto* f : {&a.altLoc, &a.iCode, &a.chainID}) text(*f);
    for (auto* f : {&a.element, &a.charge}) text(*f);
    text(a.resName);
    text(a.atomName);
    text(a.segID);
    text(a.recordName);
    a.serial = static_cast<std::int32_t>(bits(random)) >> shift(random);
    a.resSeq = static_cast<std::int32_t>(bits(random)) >> shift(random);
    a.x = real(), a.y = real(), a.z = real(), a.occupancy = real(), a.tempFactor = real();
    structure::AtomRecord& b = last[static_cast<std::size_t>(k)];
    b = a;
    text(b.atomName);  // the last structure's other fields are never written
    b.occupancy = real();
    b.x = real(), b.y = real(), b.z = real();
    firstStore.slot(k + 1) = a;
    lastStore.slot(k + 1) = b;
  }
  const AtomLineParts parts = keepAtomLineParts(firstStore, lastStore, COUNT);
  char line[atom_line::LENGTH + 2];
  startAtomLine(line);
  struct Frame {
    std::int32_t g, total;
  };
  for (const Frame f : {Frame{1, 7}, Frame{4, 7}, Frame{7, 7}, Frame{37, 101}, Frame{99999, 100000}}) {
    SCOPED_TRACE(testing::Message() << "frame " << f.g << " of " << f.total);
    for (int k = 1; k <= COUNT; ++k) {
      placeAtomLine(line, parts, k, f.g, frameDivisor(f.total));
      const auto& a = first[static_cast<std::size_t>(k - 1)];
      const auto& b = last[static_cast<std::size_t>(k - 1)];
      ASSERT_EQ(std::string(line, sizeof line), wholeLine(a, b, f.g, frameDivisor(f.total))) << "atom " << k;
    }
  }
}

}  // namespace
}  // namespace tweenfab::frames
