#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "textio/field_input.h"

namespace tweenfab::textio {
namespace {

using namespace std::string_view_literals;

constexpr std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

constexpr std::uint32_t PLUS_INF = 0x7F800000u;
constexpr std::uint32_t MINUS_INF = 0xFF800000u;
constexpr std::uint32_t NAN_VALUE = 0xFFC00000u;
constexpr std::uint32_t MINUS_ZERO = 0x80000000u;
constexpr std::uint32_t FLT_MAX_BITS = 0x7F7FFFFFu;

struct IntRow {
  std::string_view field;
  std::int32_t value;
  bool converted;
};

TEST(ParseIntField, SyntaxAndRange) {
  const IntRow rows[] = {
      {"    1"sv, 1, true},
      {"1 2  "sv, 12, true},     // blanks among and after digits are ignored
      {"   -1"sv, -1, true},
      {"- 1 5"sv, -15, true},    // blanks after the sign
      {"+0042"sv, 42, true},
      {"     "sv, 0, true},
      {""sv, 0, true},           // an empty field before a comma
      {"    -"sv, 0, true},      // a lone sign
      {"  +  "sv, 0, true},
      {"  1.0"sv, 0, false},
      {"\t  12"sv, 0, false},    // TAB in front of the digits
      {"  12\t"sv, 0, false},    // TAB anywhere
      {"   \t "sv, 0, false},
      {"+-1"sv, 0, false},
      {"1-"sv, 0, false},
      {"  1A"sv, 0, false},
      {"  0x1"sv, 0, false},
      {"1_000"sv, 0, false},
      {"1\0"sv, 0, false},
      {"\0"sv, 0, false},
      {"2147483647"sv, 2147483647, true},
      {"-2147483648"sv, INT32_MIN, true},
      {"2147483648"sv, 0, false},
      {"-2147483649"sv, 0, false},
      {"99999999999999999999999999"sv, 0, false},
      {"0000000000000000000000000000007"sv, 7, true},
      {"99999999999999999999999999x"sv, 0, false},
  };
  for (const IntRow& r : rows) {
    SCOPED_TRACE(std::string("field \"") + std::string(r.field) + "\"");
    const IntFieldResult got = parseIntField(r.field.data(), r.field.size());
    EXPECT_EQ(got.value, r.value);
    EXPECT_EQ(got.converted, r.converted);
  }
}

struct RealRow {
  std::string_view field;
  int decimals;
  std::uint32_t bits;
  bool converted;
};

void expectRows(std::span<const RealRow> rows) {
  for (const RealRow& r : rows) {
    SCOPED_TRACE(std::string("field \"") + std::string(r.field) + "\" decimals " + std::to_string(r.decimals));
    const FixedFieldResult got = parseFixedField(r.field.data(), r.field.size(), r.decimals);
    EXPECT_EQ(bits(got.value), r.bits) << "value " << got.value;
    EXPECT_EQ(got.converted, r.converted);
  }
}

TEST(ParseFixedField, CoordinateColumns) {
  const RealRow rows[] = {
      {"   12345"sv, 3, bits(12.345f), true},  // no point: the last d digits are the fraction
      {"  12.345"sv, 3, bits(12.345f), true},
      {" 1.234E2"sv, 3, bits(123.4f), true},
      {"  1.50-2"sv, 3, bits(0.015f), true},  // exponent begun by its sign
      {"        "sv, 3, 0, true},
      {"     inf"sv, 3, PLUS_INF, true},
      {" 9.9E+39"sv, 3, PLUS_INF, false},
      {"-9.9E+39"sv, 3, MINUS_INF, false},
      {" 1.0E-50"sv, 3, 0, true},
      {"   100"sv, 2, bits(1.0f), true},
      {"  -0.500"sv, 3, bits(-0.5f), true},
      {" 1 2.3 4"sv, 3, bits(12.34f), true},  // blanks inside the mantissa
      {"1E2"sv, 3, bits(0.1f), true},         // implied decimals apply with an exponent too
      {"    1.5D2"sv, 3, bits(150.0f), true},
      {"1.5d2"sv, 3, bits(150.0f), true},
      {"1.5Q-1"sv, 3, bits(0.15f), true},
      {"1.5q-1"sv, 3, bits(0.15f), true},
      {"1.5e+1"sv, 3, bits(15.0f), true},
      {"1.0E 1 0"sv, 3, bits(1e10f), true},   // blanks inside the exponent
      {"1.0E - 2"sv, 3, bits(0.01f), true},
      {"2.5E"sv, 3, bits(2.5f), true},        // an exponent without digits is 0
      {"2.5+"sv, 3, bits(2.5f), true},
      {"2.5E+"sv, 3, bits(2.5f), true},
      {".5"sv, 3, bits(0.5f), true},
      {"5."sv, 3, bits(5.0f), true},          // an explicit point overrides d
      {"\t\n\v\f\r 1.5"sv, 3, bits(1.5f), true},  // control bytes in front are skipped
  };
  expectRows(rows);
}

TEST(ParseFixedField, ZeroMantissaAndSignedZero) {
  const RealRow rows[] = {
      {"-0"sv, 3, MINUS_ZERO, true},       {" - 0.000"sv, 3, MINUS_ZERO, true},
      {"-0E5"sv, 3, MINUS_ZERO, true},     {"-.0"sv, 3, MINUS_ZERO, true},
      {"-"sv, 3, 0, true},                 {"-."sv, 3, 0, true},
      {"-E5"sv, 3, 0, true},               {"."sv, 3, 0, true},
      {"E5"sv, 3, 0, true},                {"+"sv, 3, 0, true},
      {""sv, 3, 0, true},                  {"0E99999999999999999999"sv, 3, 0, true},
      {"-1.0E-50"sv, 3, MINUS_ZERO, true},  // underflow keeps the sign
      {"+-5"sv, 3, 0, true},  // the second sign opens an exponent of an empty mantissa
  };
  expectRows(rows);
}

TEST(ParseFixedField, SyntaxFailuresStoreZero) {
  const RealRow rows[] = {
      {"1.5\t"sv, 3, 0, false},       {" 1.\t5"sv, 3, 0, false},   {"-\t1"sv, 3, 0, false},
      {"1\r"sv, 3, 0, false},         {"1..2"sv, 3, 0, false},     {"1.0E2.0"sv, 3, 0, false},
      {"1.0E.2"sv, 3, 0, false},      {"1E+-2"sv, 3, 0, false},    {"1--2"sv, 3, 0, false},
      {"1E2-"sv, 3, 0, false},        {"1E2+3"sv, 3, 0, false},    {"1-E2"sv, 3, 0, false},
      {"1EE2"sv, 3, 0, false},        {"1_0"sv, 3, 0, false},      {"12a"sv, 3, 0, false},
      {"1F"sv, 3, 0, false},          {"1\0"sv, 3, 0, false},      {"\0 1"sv, 3, 0, false},
      {"1,5"sv, 3, 0, false},         {"\xff"sv, 3, 0, false},     {"1inf"sv, 3, 0, false},
      {".inf"sv, 3, 0, false},        {"0nan"sv, 3, 0, false},     {"E5inf"sv, 3, 0, false},
  };
  expectRows(rows);
}

TEST(ParseFixedField, SpecialWords) {
  const RealRow rows[] = {
      {"inf"sv, 3, PLUS_INF, true},
      {"INF"sv, 3, PLUS_INF, true},
      {"+Inf"sv, 3, PLUS_INF, true},
      {" - inf"sv, 3, MINUS_INF, true},
      {"Infinity"sv, 3, PLUS_INF, true},
      {"-iNfInItY"sv, 3, MINUS_INF, true},
      {"nan"sv, 3, NAN_VALUE, true},
      {"-NaN"sv, 3, NAN_VALUE, true},  // the sign does not reach a NaN
      {"\tNAN"sv, 3, NAN_VALUE, true},
      // Failures that still store the special value.
      {"infx"sv, 3, PLUS_INF, false},
      {"-inf5"sv, 3, MINUS_INF, false},
      {"inf "sv, 3, PLUS_INF, false},  // the word has to end the field
      {"infinityx"sv, 3, PLUS_INF, false},
      {"-Infinity "sv, 3, MINUS_INF, false},
      {"nanx"sv, 3, NAN_VALUE, false},
      {"NaN "sv, 3, NAN_VALUE, false},
      // Failures that store 0.0.
      {"infi"sv, 3, 0, false},
      {"infinit"sv, 3, 0, false},
      {"infinitx"sv, 3, 0, false},
      {"in"sv, 3, 0, false},
      {"i nf"sv, 3, 0, false},
      {"na"sv, 3, 0, false},
      {"n"sv, 3, 0, false},
      {"nun"sv, 3, 0, false},
  };
  expectRows(rows);
}

TEST(ParseFixedField, RoundingAtTheEdgesOfSinglePrecision) {
  const RealRow rows[] = {
      {"16777217"sv, 0, bits(16777216.0f), true},  // halfway: ties to even
      {"16777219"sv, 0, bits(16777220.0f), true},
      {"16777217.0001"sv, 0, bits(16777218.0f), true},
      {"3.4028235E38"sv, 3, FLT_MAX_BITS, true},
      {"3.40282356E38"sv, 3, FLT_MAX_BITS, true},  // above the largest single, below the midpoint
      {"3.40282357E38"sv, 3, PLUS_INF, false},
      {"-3.40282357E38"sv, 3, MINUS_INF, false},
      {"1.17549435E-38"sv, 3, 0x00800000u, true},  // smallest normal
      {"1.4E-45"sv, 3, 0x00000001u, true},         // smallest subnormal
      {"-1.4E-45"sv, 3, 0x80000001u, true},
      {"7.1E-46"sv, 3, 0x00000001u, true},
      {"7.0E-46"sv, 3, 0, true},
      {"-7.0E-46"sv, 3, MINUS_ZERO, true},
      // The products below are exactly 2^-150, just above it, and 5 * 2^-150.
      {"7.0064923216240854E-46"sv, 3, 0, true},  // at most 2^-150 is zero
      {"7.0064923216240862E-46"sv, 3, 0x00000001u, true},
      {"3.5032461608120427E-45"sv, 3, 0x00000003u, true},  // a subnormal tie goes away from zero
      {"-3.5032461608120427E-45"sv, 3, 0x80000003u, true},
  };
  expectRows(rows);
}

TEST(ParseFixedField, LongFieldsSaturate) {
  const std::string e38 = "1" + std::string(38, '0') + ".";
  const std::string e39 = "1" + std::string(39, '0') + ".";
  const std::string tiny = "." + std::string(44, '0') + "1";  // 1e-45
  const std::string tooTiny = "." + std::string(1000, '0') + "1";
  const std::string zeros = "-" + std::string(5000, '0');
  const std::string blanks(10000, ' ');
  const std::string digits25 = "1234567890123456789012345";
  const std::string manyDigits = std::string(3000, '9') + "E-3000";
  const std::string manyFraction = "0." + std::string(3000, '0') + "5E3001";
  const RealRow rows[] = {
      {e38, 3, bits(1e38f), true},
      {e39, 3, PLUS_INF, false},
      {tiny, 3, 0x00000001u, true},
      {tooTiny, 3, 0, true},
      {zeros, 3, MINUS_ZERO, true},
      {blanks, 3, 0, true},
      {digits25, 0, bits(1.2345679e24f), true},
      {manyDigits, 0, bits(1.0f), true},
      {manyFraction, 3, bits(5.0f), true},
      {"1E99999999999999999999999"sv, 3, PLUS_INF, false},
      {"1E-99999999999999999999999"sv, 3, 0, true},
  };
  expectRows(rows);
}

// Without an exponent a field reads as the single nearest to its decimal value; the C++ library's
// correctly rounded conversion is the oracle, over random coordinates of both atom-line widths.
TEST(ParseFixedField, PlainFieldsMatchCorrectlyRoundedConversion) {
  std::mt19937 random(20240601);
  struct Width {
    int width, decimals;
    double lowest, highest;  // the values that fill the columns without overflowing them
  };
  for (const Width w : {Width{8, 3, -999.999, 9999.999}, Width{6, 2, -99.99, 999.99}}) {
    std::uniform_real_distribution<double> pick(w.lowest, w.highest);
    for (int i = 0; i < 20000; ++i) {
      char text[32];
      const int n = std::snprintf(text, sizeof text, "%*.*f", w.width, w.decimals, pick(random));
      ASSERT_EQ(n, w.width);
      float expected = 0;
      const char* first = text;
      while (*first == ' ') ++first;
      std::from_chars(first, text + n, expected);
      const FixedFieldResult got = parseFixedField(text, static_cast<std::size_t>(n), w.decimals);
      ASSERT_TRUE(got.converted) << text;
      ASSERT_EQ(bits(got.value), bits(expected)) << text;
    }
  }
}

// Fields of the plain shape (blanks, a sign, digits, at most one point) take a quick conversion of
// their own. Blanks after the first significant byte are ignored by the field rules, so the same
// field with a blank put in sends the same number down the general walk: both must agree.
TEST(ParseFixedField, PlainFieldsConvertLikeTheGeneralWalk) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> digitCount(0, 18), digit(0, 9), coin(0, 3);
  for (int i = 0; i < 50000; ++i) {
    std::string plain(static_cast<std::size_t>(coin(random)), ' ');
    if (coin(random) == 0) plain += '-';
    if (coin(random) == 1) plain += '+';  // a second sign, right after the first, fails both ways
    const int n = digitCount(random);
    const int pointAt = coin(random) == 0 ? -1 : n == 0 ? 0 : digit(random) % (n + 1);
    for (int k = 0; k < n; ++k) {
      if (k == pointAt) plain += '.';
      plain += static_cast<char>('0' + digit(random));
    }
    if (pointAt == n) plain += '.';
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on an insert into a short string.
    const std::size_t cut = plain.size() - (plain.empty() ? 0 : 1);
    std::string spaced = plain.substr(0, cut);
    spaced += ' ';
    spaced += plain.substr(cut);
    for (const int decimals : {0, 3}) {
      const FixedFieldResult quick = parseFixedField(plain.data(), plain.size(), decimals);
      const FixedFieldResult walked = parseFixedField(spaced.data(), spaced.size(), decimals);
      ASSERT_EQ(quick.converted, walked.converted) << '"' << plain << '"';
      ASSERT_EQ(bits(quick.value), bits(walked.value)) << '"' << plain << '"';
    }
  }
}

}  // namespace
}  // namespace tweenfab::textio
