/*
 * Checks the rules for frame count, coordinates and file names against fixed cases and random
 * pairs. Coordinates are compared as exact singles where the arithmetic is the point, and as
 * written text where only the columns of a line matter. The names are compared over their full
 * length, blanks included.
 */
#include "frames/frame_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "textio/field_output.h"

namespace tweenfab::frames {
namespace {

// The largest count wraps to the smallest 32-bit value, and -1 gives 0; neither total is positive,
// so neither makes a frame.
TEST(FrameTotal, OneMoreThanTheCountInThirtyTwoBits) {
  const struct {
    std::int32_t count, total;
  } cases[] = {
      {0, 1}, {3, 4}, {-1, 0}, {-3, -2}, {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(frameTotal(c.count), c.total) << c.count;
  EXPECT_EQ(frameDivisor(4), 4.0f);
}

// Formats the value in 8 columns with 3 decimals, so two singles that differ only beyond the third
// decimal compare equal.
std::string written(float v) {
  char field[8];
  textio::formatFixedField(v, 8, 3, field);
  return std::string(field, 8);
}

TEST(InterpolateCoordinate, StepsFromTheFirstTowardsTheLast) {
  // 11.104 + (2.0 * 1) / 2 is 12.104, padded to 8 columns by two leading blanks.
  EXPECT_EQ(written(interpolateCoordinate(11.104f, 13.104f, 1, 2.0f)), "  12.104");
  const float quarters[] = {1.25f, 1.5f, 1.75f, 2.0f};
  for (int g = 1; g <= 4; ++g) EXPECT_EQ(interpolateCoordinate(1.0f, 2.0f, g, 4.0f), quarters[g - 1]) << g;
  // One rounding to single at the end: the double sum 0.1 + 0.2 * (1/3) is not rounded on the way.
  EXPECT_EQ(interpolateCoordinate(0.1f, 0.3f, 1, 3.0f),
            static_cast<float>(double{0.1f} + ((double{0.3f} - double{0.1f}) * 1.0) / 3.0));
}

TEST(InterpolateCoordinate, LastFrameIsWrittenAsTheLastState) {
  std::mt19937 random(20261222);
  std::uniform_real_distribution<float> coordinate(-999.0f, 9999.0f);
  std::uniform_int_distribution<std::int32_t> frames(1, 5000);
  for (int i = 0; i < 100000; ++i) {
    const float a = coordinate(random), b = coordinate(random);
    const std::int32_t total = frames(random);
    // Multiplying by the total and dividing by it again may leave a tiny difference from b, so
    // equality is asked of the text and not of the bits.
    ASSERT_EQ(written(interpolateCoordinate(a, b, total, frameDivisor(total))), written(b)) << a << " " << b;
  }
}

TEST(BuildFrameName, ZeroFilledPrefixAndIndex) {
  const struct {
    std::int32_t prefix, g;
    const char* name;
  } cases[] = {
      {1, 1, "001-00001.pdb"},    {42, 7, "042-00007.pdb"},   {0, 1, "000-00001.pdb"},
      {999, 99999, "999-99999.pdb"}, {1000, 1, "***-00001.pdb"}, {-1, 1, "***-00001.pdb"},
      {1, 100000, "001-*****.pdb"},
  };
  for (const auto& c : cases) {
    const fileio::TextValue name = buildFrameName(c.prefix, c.g);
    // The 13 characters of the name and 67 blanks make up the 80 of a text value.
    EXPECT_EQ(std::string(name.data(), name.size()), std::string(c.name) + std::string(67, ' '))
        << c.prefix << " " << c.g;
  }
}

}  // namespace
}  // namespace tweenfab::frames
