#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <system_error>

#include "fileio/text_value.h"
#include "textio/free_form.h"

namespace tweenfab::textio {
namespace {

/// The destination's value before each parse; a row expecting it means "left unchanged".
constexpr std::int32_t UNCHANGED = 12345;

constexpr int OK = 0;
constexpr int END_OF_FILE = 24;
constexpr int SYNTAX = 59;
constexpr int CONVERSION = 64;

struct ParseCase {
  std::string text;  // blank-padded to 80 characters before the parse
  int status;
  std::int32_t value;
};

// Each text is padded to 80 characters, so a token always ends at a blank unless it reaches column 80.
const ParseCase PARSE_CASES[] = {
    // Integer form.
    {"42", OK, 42},
    {"  42", OK, 42},
    {"+42", OK, 42},
    {"0042", OK, 42},
    {"\t\n 42", OK, 42},
    {"2147483647", OK, 2147483647},
    {"-2147483648", OK, INT32_MIN},
    {"2147483648", CONVERSION, UNCHANGED},
    {"-2147483649", CONVERSION, UNCHANGED},
    {std::string(78, '0') + "42", OK, 42},
    {std::string(79, ' ') + "7", OK, 7},
    {"1-2", CONVERSION, UNCHANGED},
    {"1+2", CONVERSION, UNCHANGED},
    // Real form: rounded to double, truncated toward zero, wrapped to 32 bits.
    {"5.0", OK, 5},
    {"5.", OK, 5},
    {"5.9", OK, 5},
    {"+5.", OK, 5},
    {"2.9", OK, 2},
    {"-2.9", OK, -2},
    {".5", OK, 0},
    {"-.5", OK, 0},
    {"1E-2", OK, 0},
    {"1e3", OK, 1000},
    {"1E3", OK, 1000},
    {"1d3", OK, 1000},
    {"1q3", OK, 1000},
    {"1.0+3", OK, 1000},
    {"2.5+1", OK, 25},
    {"25.0-1", OK, 2},
    {"1e", OK, 1},
    {"3e9", OK, -1294967296},
    {"-3e9", OK, 1294967296},
    {"1e10", OK, 1410065408},
    {"4294967301.0", OK, 5},
    {"1e19", OK, 0},
    {"1e300", OK, 0},
    {"1.7976931348623157e308", OK, 0},
    {"1e-400", OK, 0},
    {"1e400", CONVERSION, UNCHANGED},
    {"-1.8e308", CONVERSION, UNCHANGED},
    {"1-2.5", CONVERSION, UNCHANGED},
    {"1e3.5", CONVERSION, UNCHANGED},
    // Truth values: any word starting with T or F, or a point and one of them.
    {"T", OK, -1},
    {"true", OK, -1},
    {".TRUE.", OK, -1},
    {"ten", OK, -1},
    {"F", OK, 0},
    {"false", OK, 0},
    {".F.", OK, 0},
    {"five", OK, 0},
    // What follows the value is never looked at.
    {"5 6", OK, 5},
    {"5,6", OK, 5},
    {"5/", OK, 5},
    {"5)", OK, 5},
    {"5 abc", OK, 5},
    // Repeat counts and the one opening parenthesis.
    {"3*7", OK, 7},
    {"3*T", OK, -1},
    {"3*(5", OK, 5},
    {"(5", OK, 5},
    {"( 5", OK, 5},
    {"1.5*7", CONVERSION, UNCHANGED},
    {"99999999999*7", CONVERSION, UNCHANGED},
    // No value at all.
    {"", END_OF_FILE, UNCHANGED},
    {"    ", END_OF_FILE, UNCHANGED},
    {"(", END_OF_FILE, UNCHANGED},
    {",", OK, UNCHANGED},
    {" ,5", OK, UNCHANGED},
    {"/", OK, UNCHANGED},
    {"(,", OK, UNCHANGED},
    {"3*", OK, UNCHANGED},
    {"3* 7", OK, UNCHANGED},
    {"3*,", OK, UNCHANGED},
    {std::string(78, ' ') + "3*", OK, UNCHANGED},
    // Number tokens that break a syntax rule, and misplaced parentheses.
    {"abc", SYNTAX, UNCHANGED},
    {"12abc", SYNTAX, UNCHANGED},
    {"5abc", SYNTAX, UNCHANGED},
    {"+", SYNTAX, UNCHANGED},
    {"-", SYNTAX, UNCHANGED},
    {"+-5", SYNTAX, UNCHANGED},
    {"5-", SYNTAX, UNCHANGED},
    {"e5", SYNTAX, UNCHANGED},
    {"*5", SYNTAX, UNCHANGED},
    {".", SYNTAX, UNCHANGED},
    {"1.2.3", SYNTAX, UNCHANGED},
    {"1e+", SYNTAX, UNCHANGED},
    {"1e5e", SYNTAX, UNCHANGED},
    {"5\n", SYNTAX, UNCHANGED},  // a line feed does not end a number token
    {")", SYNTAX, UNCHANGED},
    {"((5", SYNTAX, UNCHANGED},
    // Quoted texts.
    {"'5'", CONVERSION, UNCHANGED},
    {"''", CONVERSION, UNCHANGED},
    {"\"a''b\"", CONVERSION, UNCHANGED},
    {"'a''b'", CONVERSION, UNCHANGED},
    {"'5", SYNTAX, UNCHANGED},
    {"'a''", SYNTAX, UNCHANGED},
    {std::string(79, ' ') + "'", SYNTAX, UNCHANGED},
};

TEST(ParseFreeFormIntegerStatus, ExamplesAndEdgeCases) {
  for (const ParseCase& c : PARSE_CASES) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    std::int32_t destination = UNCHANGED;
    EXPECT_EQ(parseFreeFormIntegerStatus(fileio::makeTextValue(c.text), destination), c.status);
    EXPECT_EQ(destination, c.value);
  }
}

// A real-form number is rounded once to the nearest double and then truncated, so a number a hair
// below an integer reads as that integer exactly when its nearest double is the integer. The C++
// library's correctly rounded conversion is the oracle, over random mantissas of up to 40 digits
// (runs of nines and zeros among them, which land next to integers and halfway cases) with small
// exponents and with exponents at both ends of the range.
TEST(ParseFreeFormIntegerStatus, RealFormMatchesCorrectlyRoundedConversion) {
  std::mt19937 random(23);
  std::uniform_int_distribution<int> digit(1, 9), count(0, 20), shape(0, 3), small(-22, 22), wide(-345, 330);
  for (int i = 0; i < 100000; ++i) {
    std::string mantissa(1, static_cast<char>('0' + digit(random)));  // a leading digit that is not zero
    const int wholeDigits = count(random) % 10, fractionDigits = count(random);
    const char run = shape(random) == 0 ? '9' : shape(random) == 0 ? '0' : '\0';  // '\0': random digits
    for (int k = 0; k < wholeDigits + fractionDigits; ++k) {
      if (k == wholeDigits) mantissa += '.';
      mantissa += run != '\0' && k + 1 < wholeDigits + fractionDigits ? run : static_cast<char>('0' + digit(random) - 1);
    }
    const int exponent = shape(random) == 0 ? wide(random) : small(random) - wholeDigits;
    const std::string text = (shape(random) == 0 ? "-" : "") + mantissa + "e" + std::to_string(exponent);
    SCOPED_TRACE("text \"" + text + "\"");

    double oracle = 0;
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), oracle);
    std::int32_t destination = UNCHANGED;
    const int status = parseFreeFormIntegerStatus(fileio::makeTextValue(text), destination);
    if (r.ec == std::errc::result_out_of_range && exponent > 0) {  // beyond the largest double
      ASSERT_EQ(status, CONVERSION);
      continue;
    }
    if (r.ec == std::errc::result_out_of_range) {
      oracle = 0;  // below the least
    } else {
      ASSERT_EQ(r.ec, std::errc());
    }
    const std::int64_t whole = oracle >= 0x1p63 || oracle <= -0x1p63 ? std::numeric_limits<std::int64_t>::min()
                                                                     : static_cast<std::int64_t>(oracle);
    ASSERT_EQ(status, OK);
    ASSERT_EQ(destination, static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole))));
  }
}

TEST(ParseFreeFormInteger, StoresValueOrKeepsDestinationOnNull) {
  std::int32_t destination = UNCHANGED;
  parseFreeFormInteger(fileio::makeTextValue("3*"), destination);
  EXPECT_EQ(destination, UNCHANGED);
  parseFreeFormInteger(fileio::makeTextValue("-7"), destination);
  EXPECT_EQ(destination, -7);
}

TEST(ParseFreeFormIntegerDeathTest, SyntaxErrorEndsRunOnInternalUnit) {
  std::int32_t destination = 0;
  EXPECT_EXIT(parseFreeFormInteger(fileio::makeTextValue("abc"), destination), testing::ExitedWithCode(59),
              "tweenfab: severe \\(59\\): list-directed I/O syntax error, unit -5, file Internal List-Directed Read");
}

}  // namespace
}  // namespace tweenfab::textio
