#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "textio/field_output.h"

namespace tweenfab::textio {
namespace {

constexpr char GUARD = '#';
constexpr int GUARD_LENGTH = 8;

/// Runs one conversion into w columns between guard bytes and checks that nothing outside them moved.
template <typename Format>
std::string field(int w, Format format) {
  std::string buffer(static_cast<std::size_t>(w + 2 * GUARD_LENGTH), GUARD);
  format(buffer.data() + GUARD_LENGTH);
  const std::string guards(GUARD_LENGTH, GUARD);
  EXPECT_EQ(buffer.substr(0, GUARD_LENGTH), guards) << "written before the field";
  EXPECT_EQ(buffer.substr(static_cast<std::size_t>(GUARD_LENGTH + w)), guards) << "written after the field";
  return buffer.substr(GUARD_LENGTH, static_cast<std::size_t>(w));
}

std::string text(std::string_view value, int w) {
  return field(w, [&](char* out) { formatTextField(value.data(), static_cast<int>(value.size()), w, out); });
}

std::string integer(std::int32_t value, int w, int m) {
  return field(w, [&](char* out) { formatIntField(value, w, m, out); });
}

std::string fixed(float value, int w, int d) {
  return field(w, [&](char* out) { formatFixedField(value, w, d, out); });
}

std::string rightJustified(const std::string& s, int w) {
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

/// The expected field from the C library's exact rounding of the single widened to double, with
/// the sign and fit rules applied on top. Only for zero and normal values.
std::string referenceFixed(float value, int w, int d) {
  const double magnitude = std::fabs(static_cast<double>(value));
  char printed[512];  // a single has at most 39 integer digits; the widths here use at most 150 decimals
  std::snprintf(printed, sizeof printed, "%#.*f", d, magnitude);  // "#" keeps the point at d = 0
  const std::string digits = printed;
  const bool roundedToZero = digits.find_first_not_of("0.") == std::string::npos;
  const std::string sign = std::signbit(value) && !roundedToZero ? "-" : "";
  const std::string full = sign + digits;
  if (static_cast<int>(full.size()) <= w) return rightJustified(full, w);
  if (digits.starts_with("0.") && static_cast<int>(full.size()) - 1 <= w)
    return rightJustified(sign + digits.substr(1), w);
  return std::string(static_cast<std::size_t>(w), '*');
}

TEST(FormatTextField, PadsOnTheLeftOrCutsOnTheRight) {
  const std::string name = "001-00001.pdb" + std::string(67, ' ');
  const struct {
    std::string value;
    int w;
    std::string expected;
  } rows[] = {
      {name, 20, "001-00001.pdb       "},
      {"ATOM  ", 6, "ATOM  "},
      {"  ", 2, "  "},
      {"HETATM", 4, "HETA"},
      {"C", 4, "   C"},
      {"AB", 1, "A"},
      {std::string("N\0\r ", 4), 6, std::string("  N\0\r ", 6)},  // every byte as it is held
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(text(row.value, row.w), row.expected);
  }
}

TEST(FormatIntField, RightJustifiesWithAtLeastMDigits) {
  const struct {
    std::int32_t value;
    int w, m;
    const char* expected;
  } rows[] = {
      {0, 5, 1, "    0"},
      {-1, 5, 1, "   -1"},
      {-1234, 5, 1, "-1234"},
      {99999, 5, 1, "99999"},
      {100000, 5, 1, "*****"},
      {-12345, 5, 1, "*****"},
      {std::numeric_limits<std::int32_t>::min(), 5, 1, "*****"},
      {-999, 4, 1, "-999"},
      {-1000, 4, 1, "****"},
      {10000, 4, 1, "****"},
      {1, 3, 3, "001"},
      {0, 3, 3, "000"},
      {42, 3, 3, "042"},
      {999, 3, 3, "999"},
      {1000, 3, 3, "***"},
      {-1, 3, 3, "***"},
      {-5, 3, 3, "***"},
      {1, 5, 5, "00001"},
      {12, 5, 5, "00012"},
      {99999, 5, 5, "99999"},
      {100000, 5, 5, "*****"},
      {-3, 5, 5, "*****"},
      // The extremes of 32 bits, from the unsigned magnitude.
      {std::numeric_limits<std::int32_t>::min(), 11, 1, "-2147483648"},
      {std::numeric_limits<std::int32_t>::min(), 10, 1, "**********"},
      {std::numeric_limits<std::int32_t>::max(), 12, 1, "  2147483647"},
      {-7, 6, 3, "  -007"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.value << " w=" << row.w << " m=" << row.m);
    EXPECT_EQ(integer(row.value, row.w, row.m), row.expected);
  }
}

TEST(FormatIntField, AsterisksStartAtTheWidth) {
  for (int w = 1; w <= 10; ++w) {
    std::int32_t limit = 1;  // 10^(w-1): the smallest w-digit value
    for (int i = 1; i < w; ++i) limit *= 10;
    SCOPED_TRACE(testing::Message() << "w=" << w);
    const std::string stars(static_cast<std::size_t>(w), '*');
    // Named, not temporaries: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + a temporary string.
    const std::string nines(static_cast<std::size_t>(w), '9');
    const std::string shorterNines(static_cast<std::size_t>(w - 1), '9');
    if (w < 10) {
      EXPECT_EQ(integer(limit * 10 - 1, w, 1), nines);
      EXPECT_EQ(integer(limit * 10, w, 1), stars);
    }
    EXPECT_EQ(integer(-(limit - 1), w, 1), w == 1 ? "0" : "-" + shorterNines);
    EXPECT_EQ(integer(-limit, w, 1), stars);
  }
}

TEST(FormatFixedField, DesignTableRows) {
  const struct {
    float value;
    int w, d;
    const char* expected;
  } rows[] = {
      {12.104f, 8, 3, "  12.104"},
      {-6.504f, 8, 3, "  -6.504"},
      {0.0f, 8, 3, "   0.000"},
      {-0.0f, 8, 3, "   0.000"},
      {0.5f, 8, 3, "   0.500"},
      {-0.5f, 8, 3, "  -0.500"},
      {-0.0004f, 8, 3, "   0.000"},
      {-0.0005f, 8, 3, "  -0.001"},
      {12.3456f, 8, 3, "  12.346"},
      {1.0625f, 8, 3, "   1.062"},
      {-1.0625f, 8, 3, "  -1.062"},
      {9999.9995f, 8, 3, "9999.999"},
      {999.9995f, 8, 3, "1000.000"},
      {-999.999f, 8, 3, "-999.999"},
      {-999.9995f, 8, 3, "********"},
      {10000.0f, 8, 3, "********"},
      {1.0f, 6, 2, "  1.00"},
      {0.5f, 6, 2, "  0.50"},
      {99.99f, 6, 2, " 99.99"},
      {999.99f, 6, 2, "999.99"},
      {-99.99f, 6, 2, "-99.99"},
      {999.995f, 6, 2, "999.99"},
      {-99.995f, 6, 2, "******"},
      {-100.0f, 6, 2, "******"},
      {1000.0f, 6, 2, "******"},
      {0.005f, 6, 2, "  0.00"},
      {-0.004f, 6, 2, "  0.00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.value << " w=" << row.w << " d=" << row.d);
    EXPECT_EQ(fixed(row.value, row.w, row.d), row.expected);
  }
}

TEST(FormatFixedField, TieGoesToEven) {
  const struct {
    float value;
    int w, d;
    const char* expected;
  } rows[] = {
      {0.0625f, 8, 3, "   0.062"}, {0.1875f, 8, 3, "   0.188"}, {12.125f, 6, 2, " 12.12"},
      {0.375f, 6, 2, "  0.38"},    {2.675f, 6, 2, "  2.67"},    {0.5f, 4, 0, "  0."},
      {1.5f, 4, 0, "  2."},        {2.5f, 4, 0, "  2."},        {-2.5f, 4, 0, " -2."},
      {-0.5f, 4, 0, "  0."},       {0.0625f, 12, 3, "       0.062"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.value << " w=" << row.w << " d=" << row.d);
    // Twice in a row: the result never depends on what was formatted before.
    EXPECT_EQ(fixed(row.value, row.w, row.d), row.expected);
    EXPECT_EQ(fixed(row.value, row.w, row.d), row.expected);
  }
}

TEST(FormatFixedField, DropsTheLeadingZeroOnlyWhenThatFits) {
  const struct {
    float value;
    int w, d;
    const char* expected;
  } rows[] = {
      {0.5f, 4, 3, ".500"},   {-0.5f, 5, 3, "-.500"}, {-0.5f, 4, 3, "****"}, {0.5f, 3, 3, "***"},
      {0.9996f, 4, 3, "****"},  // rounds to 1.000, whose integer part is not "0"
      {0.0f, 4, 3, ".000"},   {-0.0001f, 4, 3, ".000"}, {0.25f, 1, 0, "."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.value << " w=" << row.w << " d=" << row.d);
    EXPECT_EQ(fixed(row.value, row.w, row.d), row.expected);
  }
}

TEST(FormatFixedField, NotANumberInfinityAndSubnormal) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float subnormal = std::numeric_limits<float>::denorm_min();
  const float largestSubnormal = std::nextafter(std::numeric_limits<float>::min(), 0.0f);
  const struct {
    float value;
    int w, d;
    const char* expected;
  } rows[] = {
      {nan, 8, 3, " NaN    "},
      {nan, 6, 2, " NaN  "},
      {-nan, 6, 2, " NaN  "},
      {nan, 4, 1, " NaN"},
      {nan, 3, 1, "***"},
      {inf, 8, 3, "********"},
      {-inf, 8, 3, "********"},
      {inf, 6, 2, "******"},
      {-inf, 6, 2, "******"},
      {inf, 9, 3, " Infinity"},
      {-inf, 9, 3, "*********"},
      {-inf, 10, 3, " -Infinity"},
      {inf, 12, 3, " Infinity   "},
      {subnormal, 8, 3, ".000E+00"},
      {-subnormal, 8, 3, ".000E+00"},
      {largestSubnormal, 8, 3, ".000E+00"},
      {subnormal, 6, 2, "******"},
      {subnormal, 9, 3, "0.000E+00"},
      {subnormal, 11, 3, "  0.000E+00"},
      {subnormal, 7, 2, ".00E+00"},
      {subnormal, 6, 0, "0.E+00"},
      {subnormal, 5, 0, ".E+00"},
      {std::numeric_limits<float>::min(), 8, 3, "   0.000"},  // the smallest normal is an ordinary value
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.value << " w=" << row.w << " d=" << row.d);
    EXPECT_EQ(fixed(row.value, row.w, row.d), row.expected);
  }
}

struct FixedSpec {
  int w, d;
};

// The two widths of the atom line first, then widths that exercise the dropped "0", no decimals,
// the edge of exact double products (12 decimals) and the multi-precision path beyond it.
constexpr FixedSpec REFERENCE_SPECS[] = {{8, 3},  {6, 2},   {4, 3},   {5, 0},   {1, 0},   {3, 1},
                                         {10, 5}, {12, 8},  {30, 12}, {60, 12}, {45, 13}, {60, 40},
                                         {120, 60}, {200, 150}};

/// Singles that stress the rounding at `spec`: all exponents, values of the field's own size,
/// exact halfway cases, values next to a rounding carry into a new power of ten, and tiny negatives.
std::vector<float> referenceSample(FixedSpec spec, std::mt19937& random) {
  std::vector<float> sample;
  const auto keep = [&sample](float v) {
    if (std::isfinite(v) && (v == 0.0f || std::isnormal(v))) sample.push_back(v);
  };
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 8000; ++i) keep(std::bit_cast<float>(bits(random)));

  const double reach = std::min(std::pow(10.0, spec.w - spec.d - 1), 1e38);
  std::uniform_real_distribution<double> sized(-1.1 * reach, 1.1 * reach);
  for (int i = 0; i < 8000; ++i) keep(static_cast<float>(sized(random)));

  std::uniform_int_distribution<std::int32_t> numerator(-(1 << 23), 1 << 23);
  std::uniform_int_distribution<int> power(1, 30);
  for (int i = 0; i < 8000; ++i) keep(std::ldexp(static_cast<float>(numerator(random)), -power(random)));
  for (int k = -64; k <= 64; ++k) keep(static_cast<float>(k) / 16.0f);

  const double half = 0.5 * std::pow(10.0, -spec.d);
  for (int j = -3; j <= 12; ++j) {
    const float edge = static_cast<float>(std::pow(10.0, j) - half);
    for (const float v : {std::nextafter(edge, 0.0f), edge, std::nextafter(edge, 2.0f * edge)}) {
      keep(v);
      keep(-v);
    }
  }
  keep(999.9995f);
  keep(-999.9995f);
  keep(9999.9995f);
  keep(-9999.9995f);

  std::uniform_real_distribution<double> belowUnit(0.0, 2.0 * half);
  for (int i = 0; i < 2000; ++i) keep(-static_cast<float>(belowUnit(random)));
  keep(std::numeric_limits<float>::max());
  keep(-std::numeric_limits<float>::max());
  keep(std::numeric_limits<float>::min());
  return sample;
}

TEST(FormatFixedField, MatchesExactRoundingOverASeededSample) {
  std::mt19937 random(20240611u);
  for (const FixedSpec spec : REFERENCE_SPECS) {
    SCOPED_TRACE(testing::Message() << "w=" << spec.w << " d=" << spec.d);
    int failures = 0;
    for (const float v : referenceSample(spec, random)) {
      const std::string got = fixed(v, spec.w, spec.d);
      const std::string want = referenceFixed(v, spec.w, spec.d);
      if (got != want && ++failures <= 5) {
        ADD_FAILURE() << std::hexfloat << v << std::defaultfloat << " (" << v << "): got \"" << got
                      << "\", want \"" << want << "\"";
      }
    }
    EXPECT_EQ(failures, 0);
  }
}

// The atom line's numbers are formatted with their width (and decimals or least digits) fixed at
// compile time: the in-line forms must agree with the general ones byte for byte, at every width they
// can be given, and stay within their columns.
template <int W, int D>
void expectCompileTimeFixedAgrees(std::vector<float> sample, std::mt19937& random) {
  SCOPED_TRACE(testing::Message() << "w=" << W << " d=" << D);
  const std::vector<float> sized = referenceSample({W, D}, random);
  sample.insert(sample.end(), sized.begin(), sized.end());
  for (const float v : sample) {
    const std::string got = field(W, [v](char* out) { detail::formatFixedFieldOf<W, D>(v, out); });
    ASSERT_EQ(got, fixed(v, W, D)) << std::hexfloat << v;
  }
}

TEST(FormatFixedField, CompileTimeWidthsAgreeWithTheGeneralForm) {
  std::mt19937 random(20261222u);
  std::vector<float> sample;
  std::uniform_int_distribution<std::uint32_t> bits;  // every kind of single, subnormals and NaNs included
  for (int i = 0; i < 100000; ++i) sample.push_back(std::bit_cast<float>(bits(random)));
  for (const float v : {-0.0f, std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(), 9999999.5f, -999999.5f, 99999.995f, -9999.995f,
                        0.0005f, -0.0005f, 0.0015f, 0.005f, -0.005f, 0.5f, -0.5f, 1.5f, 2.5f}) {
    sample.push_back(v);
  }
  // Values of every size a field of eight columns or fewer shows, both signs, evenly over the
  // decades: each count of whole digits and each place of the sign.
  std::uniform_real_distribution<double> exponent(-5.0, 7.0);
  std::bernoulli_distribution negative;
  for (int i = 0; i < 60000; ++i) {
    const auto magnitude = static_cast<float>(std::pow(10.0, exponent(random)));
    sample.push_back(negative(random) ? -magnitude : magnitude);
  }
  // The atom line's two, then no decimals, odd and even decimal counts, and the widest in-line form:
  // 32-bit digits up to ten columns, 64-bit ones beyond.
  expectCompileTimeFixedAgrees<8, 3>(sample, random);
  expectCompileTimeFixedAgrees<6, 2>(sample, random);
  expectCompileTimeFixedAgrees<3, 0>(sample, random);
  expectCompileTimeFixedAgrees<5, 0>(sample, random);
  expectCompileTimeFixedAgrees<4, 1>(sample, random);
  expectCompileTimeFixedAgrees<10, 5>(sample, random);
  expectCompileTimeFixedAgrees<11, 3>(sample, random);
  expectCompileTimeFixedAgrees<12, 8>(sample, random);
  expectCompileTimeFixedAgrees<16, 12>(sample, random);
  expectCompileTimeFixedAgrees<16, 0>(sample, random);
}

// The fields of eight columns or fewer with decimals place all their digits at once and blank the
// leading zeros after: checked where that could go wrong. Around every rounding boundary of a spread
// of integers of each digit count (the boundary itself and two singles either side), exact ties
// (odd multiples of 2^-(D+1): the even digit wins), negatives that become zero (no sign), the largest
// values that fit with and without a sign and the first that do not, both signs throughout.
template <int W, int D>
std::vector<float> digitLaneEdges(std::mt19937& random) {
  std::vector<float> sample;
  const auto both = [&sample](float v) {
    sample.push_back(v);
    sample.push_back(-v);
  };
  const double unit = std::pow(10.0, -D);
  const auto room = static_cast<std::int64_t>(std::pow(10.0, W - 1));  // rounded values that fit unsigned
  std::vector<std::int64_t> integers;
  for (std::int64_t p = 1; p <= room; p *= 10) {
    for (const std::int64_t m : {p - 2, p - 1, p, p + 1}) integers.push_back(m);
  }
  std::uniform_int_distribution<std::int64_t> any(0, room);
  for (int i = 0; i < 3000; ++i) integers.push_back(any(random));
  for (const std::int64_t m : integers) {
    if (m < 0) continue;
    float v = static_cast<float>((static_cast<double>(m) + 0.5) * unit);
    for (int step = 0; step < 2; ++step) v = std::nextafter(v, 0.0f);
    for (int step = 0; step < 5; ++step, v = std::nextafter(v, 2.0f * v + 1.0f)) both(v);
    both(static_cast<float>(static_cast<double>(m) * unit));
  }
  const double tie = std::ldexp(1.0, -(D + 1));
  for (std::int64_t k = 1; static_cast<double>(k) * tie < static_cast<double>(room) * unit && k < 200000; k += 2)
    both(static_cast<float>(static_cast<double>(k) * tie));
  for (const float v : {0.0f, std::numeric_limits<float>::min(), static_cast<float>(0.4 * unit),
                        static_cast<float>(0.5 * unit), static_cast<float>(0.6 * unit)})
    both(v);
  return sample;
}

template <int W, int D>
void expectDigitLanesAgree(std::mt19937& random) {
  SCOPED_TRACE(testing::Message() << "w=" << W << " d=" << D);
  for (const float v : digitLaneEdges<W, D>(random)) {
    const std::string got = field(W, [v](char* out) { detail::formatFixedFieldOf<W, D>(v, out); });
    ASSERT_EQ(got, fixed(v, W, D)) << std::hexfloat << v;
  }
}

TEST(FormatFixedField, DigitLanesAgreeWithTheGeneralFormAtEveryEdge) {
  std::mt19937 random(20261226u);
  expectDigitLanesAgree<8, 3>(random);
  expectDigitLanesAgree<6, 2>(random);
  expectDigitLanesAgree<8, 5>(random);
  expectDigitLanesAgree<8, 1>(random);
  expectDigitLanesAgree<7, 4>(random);
  expectDigitLanesAgree<5, 2>(random);
  expectDigitLanesAgree<4, 1>(random);
}

// Three fields side by side, the atom line's x, y and z, are written together when all three take the
// usual form and one by one otherwise: each value of the edges above and of every kind of single
// stands in each of the three places, beside values of either form, and the 24 columns must be the
// three fields formatted alone.
template <int W, int D>
void expectTripleAgrees(std::mt19937& random) {
  SCOPED_TRACE(testing::Message() << "w=" << W << " d=" << D);
  std::vector<float> sample = digitLaneEdges<W, D>(random);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 20000; ++i) sample.push_back(std::bit_cast<float>(bits(random)));
  for (const float v : {std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(), -0.0f})
    sample.push_back(v);
  std::uniform_int_distribution<std::size_t> any(0, sample.size() - 1);
  std::uniform_real_distribution<float> usual(-999.0f, 9999.0f);
  std::bernoulli_distribution coin;
  for (const float v : sample) {
    for (int place = 0; place < 3; ++place) {
      float values[3];
      for (float& other : values) other = coin(random) ? usual(random) : sample[any(random)];
      values[place] = v;
      const std::string got =
          field(3 * W, [&](char* out) { detail::formatFixedTripleOf<W, D>(values[0], values[1], values[2], out); });
      const std::string want = fixed(values[0], W, D) + fixed(values[1], W, D) + fixed(values[2], W, D);
      ASSERT_EQ(got, want) << std::hexfloat << values[0] << " " << values[1] << " " << values[2];
    }
  }
}

// The two tables the three fields are written from, for every rounded value they take: the columns
// must be those the single field places.
TEST(FormatFixedField, TheTriplesTablesAgreeWithTheSingleFieldForEveryValue) {
  for (const bool negative : {false, true}) {
    const std::uint32_t room = negative ? 1000000 : 10000000;
    for (std::uint32_t n = negative ? 1 : 0; n < room; ++n) {
      char got[8], want[8];
      detail::placeFixedColumns8x3(n, negative ? static_cast<std::uint32_t>(detail::SIGNED_WHOLE) : 0, got);
      detail::placeFixedDigits<8, 3>(n, negative ? 1 : 0, want);
      ASSERT_EQ(std::string_view(got, 8), std::string_view(want, 8)) << n << (negative ? " with a sign" : "");
    }
  }
}

TEST(FormatFixedField, ThreeFieldsTogetherAgreeWithEachAlone) {
  std::mt19937 random(20261227u);
  expectTripleAgrees<8, 3>(random);  // written together
  expectTripleAgrees<6, 2>(random);  // one by one
}

template <int W, int M>
void expectCompileTimeIntAgrees(const std::vector<std::int32_t>& sample) {
  SCOPED_TRACE(testing::Message() << "w=" << W << " m=" << M);
  for (const std::int32_t v : sample) {
    const std::string got = field(W, [v](char* out) { detail::formatIntFieldOf<W, M>(v, out); });
    ASSERT_EQ(got, integer(v, W, M)) << v;
  }
}

TEST(FormatIntField, CompileTimeWidthsAgreeWithTheGeneralForm) {
  // Every power of ten and its neighbours, both signs, the 32-bit extremes and a seeded sample of
  // every size.
  std::vector<std::int32_t> sample{0, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::min() + 1,
                                   std::numeric_limits<std::int32_t>::max()};
  for (std::int64_t p = 1; p <= 1000000000; p *= 10) {
    for (const std::int64_t v : {p - 1, p, p + 1}) {
      sample.push_back(static_cast<std::int32_t>(v));
      sample.push_back(static_cast<std::int32_t>(-v));
    }
  }
  std::mt19937 random(20261223u);
  std::uniform_int_distribution<std::int32_t> any(std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max());
  std::uniform_int_distribution<int> shift(0, 31);
  for (int i = 0; i < 20000; ++i) sample.push_back(any(random) >> shift(random));  // small ones as often as large
  // The atom line's IntFields, the frame name's zero-filled ones, every width up to past ten columns,
  // more least digits than columns, and the degenerate widths and digit counts.
  expectCompileTimeIntAgrees<5, 1>(sample);
  expectCompileTimeIntAgrees<4, 1>(sample);
  expectCompileTimeIntAgrees<3, 3>(sample);
  expectCompileTimeIntAgrees<5, 5>(sample);
  expectCompileTimeIntAgrees<1, 1>(sample);
  expectCompileTimeIntAgrees<2, 1>(sample);
  expectCompileTimeIntAgrees<3, 1>(sample);
  expectCompileTimeIntAgrees<6, 3>(sample);
  expectCompileTimeIntAgrees<9, 1>(sample);
  expectCompileTimeIntAgrees<10, 1>(sample);
  expectCompileTimeIntAgrees<10, 10>(sample);
  expectCompileTimeIntAgrees<11, 1>(sample);
  expectCompileTimeIntAgrees<11, 11>(sample);
  expectCompileTimeIntAgrees<12, 4>(sample);
  expectCompileTimeIntAgrees<2, 3>(sample);
  expectCompileTimeIntAgrees<0, 1>(sample);
  expectCompileTimeIntAgrees<3, 0>(sample);
}

TEST(FormatFixedField, AsterisksStartAtTheWidth) {
  // Values of the form 10^k - 1 and 10^k that singles hold exactly, both signs, at widths whose
  // integer part holds up to 9 digits.
  const FixedSpec specs[] = {{8, 3}, {6, 2}, {5, 0}, {4, 1}, {10, 5}, {12, 8}, {11, 1}, {13, 3}};
  for (const FixedSpec spec : specs) {
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + a temporary string.
    const std::string decimals = std::string(".").append(static_cast<std::size_t>(spec.d), '0');
    for (int k = 0; k <= 10; ++k) {
      struct Case {
        double value;
        std::string integerDigits;
      };
      // Named, not a temporary: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal + a temporary string.
      const std::string zeros(static_cast<std::size_t>(k), '0');
      std::vector<Case> cases{{std::pow(10.0, k), "1" + zeros}};
      if (k >= 1 && k <= 7) cases.push_back({std::pow(10.0, k) - 1.0, std::string(static_cast<std::size_t>(k), '9')});
      for (const Case& c : cases) {
        for (const bool negative : {false, true}) {
          const float v = static_cast<float>(negative ? -c.value : c.value);
          const std::string textForm = (negative ? "-" : "") + c.integerDigits + decimals;
          const std::string expected = static_cast<int>(textForm.size()) <= spec.w
                                           ? rightJustified(textForm, spec.w)
                                           : std::string(static_cast<std::size_t>(spec.w), '*');
          SCOPED_TRACE(testing::Message() << v << " w=" << spec.w << " d=" << spec.d);
          EXPECT_EQ(fixed(v, spec.w, spec.d), expected);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tweenfab::textio
