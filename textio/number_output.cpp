/// The three field conversions of the output engine: text, integer and fixed-point real.
///
/// Each writes exactly w characters into `out` and nothing else. A value that does not fit is
/// written as w asterisks; nothing is ever reported.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fileio/decimal_digits.h"
#include "textio/field_output.h"
#include "textio/detail/short_copy.h"

namespace tweenfab::textio {
namespace {

using detail::copyShort;
using detail::fillShort;
using fileio::writeDigitsBackward;

void fillAsterisks(char* out, int w) { fillShort(out, '*', static_cast<std::size_t>(w)); }

void fillBlanks(char* out, int w) {
  if (w > 0) fillShort(out, ' ', static_cast<std::size_t>(w));
}

/// The digits of a rounded real N = value * 10^d, most significant first and without leading zeros,
/// followed by `trailingZeros` more zero digits that are not stored. No digits at all for N = 0.
struct ScaledDigits {
  const char* digits;
  int count;
  int trailingZeros;
};

/// How the fixed-point text of a rounded value with `digits` significant digits (0 for zero) fits w
/// columns with d decimals: "-" when `negative` and the value is not zero, the integer part ("0" below
/// 1), ".", exactly d digits; without the integer "0" when only that fits; otherwise not at all.
struct FixedFit {
  bool sign;
  bool belowOne;
  bool dropZero;
  bool fits;
  std::int64_t length;  ///< characters of the text when it fits
};

FixedFit fitFixed(bool negative, std::int64_t digits, int w, int d) {
  FixedFit f{negative && digits > 0, digits <= d, false, true, 0};
  f.length = (f.sign ? 1 : 0) + (f.belowOne ? 1 : digits - d) + 1 + d;
  if (f.length > w) {
    f.dropZero = f.belowOne && f.length - 1 <= w;
    f.fits = f.dropZero;
    --f.length;
  }
  return f;
}

/// Writes the fixed-point text of N * 10^-d (fitFixed's rules), right-justified, or asterisks.
void placeFixed(bool negative, ScaledDigits n, int w, int d, char* out) {
  const std::int64_t total = n.count == 0 ? 0 : std::int64_t{n.count} + n.trailingZeros;
  const FixedFit f = fitFixed(negative, total, w, d);
  if (!f.fits) {
    fillAsterisks(out, w);
    return;
  }
  const bool sign = f.sign, belowOne = f.belowOne, dropZero = f.dropZero;
  const std::int64_t length = f.length;
  const auto digitAt = [&n](std::int64_t i) { return i < n.count ? n.digits[i] : '0'; };
  char* o = out;
  const int pad = w - static_cast<int>(length);
  fillBlanks(o, pad);
  o += pad;
  if (sign) *o++ = '-';
  if (belowOne) {
    if (!dropZero) *o++ = '0';
    *o++ = '.';
    for (std::int64_t i = total; i < d; ++i) *o++ = '0';
    for (std::int64_t i = 0; i < total; ++i) *o++ = digitAt(i);
  } else {
    for (std::int64_t i = 0; i < total - d; ++i) *o++ = digitAt(i);
    *o++ = '.';
    for (std::int64_t i = total - d; i < total; ++i) *o++ = digitAt(i);
  }
}

/// Highest d for which |v| * 10^d is exact in double precision: the 24-bit significand of a
/// single times 5^d (< 2^28 for d <= 12) stays within the 53 bits of a double.
constexpr int EXACT_PRODUCT_DECIMALS = 12;

constexpr double POWERS_OF_TEN[EXACT_PRODUCT_DECIMALS + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,  1e5, 1e6,
                                                              1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

/// 2^64 as a double: rounded products below it convert to a 64-bit unsigned integer exactly.
constexpr double TWO_TO_64 = 18446744073709551616.0;

/// 2^52: from here on every double is an integer.
constexpr double TWO_TO_52 = 4503599627370496.0;

/// The integer nearest to x >= 0, ties to even, as the default rounding mode makes it: below 2^52 the
/// sum with 2^52 has a spacing of 1, so the addition itself rounds, and the subtraction is exact.
double roundToInteger(double x) { return x < TWO_TO_52 ? (x + TWO_TO_52) - TWO_TO_52 : x; }

/// 10^0 ... 10^19, every power of ten below 2^64.
constexpr std::array<std::uint64_t, 20> UNSIGNED_POWERS_OF_TEN = [] {
  std::array<std::uint64_t, 20> t{};
  std::uint64_t p = 1;
  for (std::uint64_t& v : t) {
    v = p;
    p *= 10;
  }
  return t;
}();

/// The number of decimal digits of n, 0 for 0.
int digitCount(std::uint64_t n) {
  // bit_width * log10(2), from below, is the count or one less.
  const int guess = (static_cast<int>(std::bit_width(n)) * 1233) >> 12;
  return guess + (n >= UNSIGNED_POWERS_OF_TEN[static_cast<std::size_t>(guess)] ? 1 : 0);
}

/// Writes the fixed-point text of the integer n * 10^-d, through placeFixed.
void placeScaled(bool negative, std::uint64_t n, int w, int d, char* out) {
  char digits[20];
  char* const end = digits + sizeof digits;
  const char* first = writeDigitsBackward(n, end);
  placeFixed(negative, {first, static_cast<int>(end - first), 0}, w, d, out);
}

/// Exact decimal expansion of a single-precision magnitude m * 2^e (m < 2^24, -149 <= e <= 104),
/// in base-10^9 limbs. For e >= 0 the value is the integer m * 2^e; for e < 0 it is the integer
/// m * 5^-e with the decimal point -e digits from its right end. The largest, m * 5^149, has 112
/// decimal digits.
class ExactDecimal {
 public:
  ExactDecimal(std::uint32_t m, int e) {
    limbs_[0] = m;  // below 2^24, so one limb
    size_ = 1;
    if (e >= 0) {
      for (; e >= 30; e -= 30) multiply(1u << 30);
      multiply(1u << e);
      fractionDigits_ = 0;
    } else {
      int k = -e;
      fractionDigits_ = k;
      for (; k >= 13; k -= 13) multiply(1220703125u);  // 5^13
      std::uint32_t rest = 1;
      for (; k > 0; --k) rest *= 5;
      multiply(rest);
    }
  }

  /// Writes the decimal digits, most significant first, without leading zeros; returns their count.
  int digits(char* out) const {
    char top[9];
    const char* first = writeDigitsBackward(limbs_[size_ - 1], top + sizeof top);
    const auto topDigits = static_cast<std::size_t>(top + sizeof top - first);
    std::memcpy(out, first, topDigits);
    char* o = out + topDigits;
    for (int i = size_ - 2; i >= 0; --i) {
      fileio::writeExactDigitsBackward<9>(limbs_[i], o + 9);
      o += 9;
    }
    return static_cast<int>(o - out);
  }

  int fractionDigits() const { return fractionDigits_; }

  static constexpr int MAX_DIGITS = 9 * 14;

 private:
  static constexpr std::uint32_t BASE = 1000000000u;

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size_; ++i) {
      const std::uint64_t x = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(x % BASE);
      carry = x / BASE;
    }
    while (carry != 0) {
      limbs_[size_++] = static_cast<std::uint32_t>(carry % BASE);
      carry /= BASE;
    }
  }

  std::uint32_t limbs_[14] = {};
  int size_ = 0;
  int fractionDigits_ = 0;
};

/// Rounds m * 2^e to a multiple of 10^-d, ties to the even last digit, from its exact decimal
/// expansion; used where the double-precision product is not exact or too large for 64 bits.
void placeFixedExact(bool negative, std::uint32_t m, int e, int w, int d, char* out) {
  const ExactDecimal exact(m, e);
  char digits[ExactDecimal::MAX_DIGITS + 1];
  const int count = exact.digits(digits + 1);  // digits[0] is room for a carry out of the top digit
  const int fraction = exact.fractionDigits();
  if (d >= fraction) {
    placeFixed(negative, {digits + 1, count, d - fraction}, w, d, out);
    return;
  }
  const int dropped = fraction - d;
  const int kept = count - dropped;
  // The first dropped digit decides, and a 5 with nothing after it is a tie that goes to even.
  const char first = kept >= 0 ? digits[1 + kept] : '0';
  bool roundUp = false;
  if (kept >= 0 && first > '5') {
    roundUp = true;
  } else if (kept >= 0 && first == '5') {
    bool beyondHalf = false;
    for (int i = kept + 1; i < count && !beyondHalf; ++i) beyondHalf = digits[1 + i] != '0';
    const bool lastOdd = kept > 0 && ((digits[kept] - '0') & 1) != 0;
    roundUp = beyondHalf || lastOdd;
  }
  if (kept <= 0) {
    digits[1] = '1';
    placeFixed(negative, {digits + 1, roundUp ? 1 : 0, 0}, w, d, out);
    return;
  }
  char* start = digits + 1;
  int length = kept;
  if (roundUp) {
    int i = kept;
    while (i > 0 && digits[i] == '9') digits[i--] = '0';
    if (i > 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      start = digits;
      ++length;
    }
  }
  placeFixed(negative, {start, length, 0}, w, d, out);
}

}  // namespace

void formatTextField(const char* value, int length, int w, char* out) {
  if (w <= 0) return;
  if (length >= w) {
    copyShort(out, value, static_cast<std::size_t>(w));
    return;
  }
  const int shown = length > 0 ? length : 0;
  fillBlanks(out, w - shown);
  if (shown > 0) copyShort(out + (w - shown), value, static_cast<std::size_t>(shown));
}

void formatIntField(std::int32_t value, int w, int m, char* out) {
  if (w <= 0) return;
  // The magnitude in unsigned arithmetic, so that -2147483648 has its 10 digits.
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) magnitude = 0u - magnitude;
  const int count = digitCount(magnitude);
  const int zeros = m > count ? m - count : 0;
  const bool sign = value < 0;
  // Compared in 64 bits so that an absurd m cannot overflow the length.
  if (std::int64_t{count} + zeros + (sign ? 1 : 0) > w) {
    fillAsterisks(out, w);
    return;
  }
  // Right to left: the digits, the zeros that make up m digits, the sign, then blanks.
  char* o = writeDigitsBackward(magnitude, out + w) - zeros;
  fillShort(o, '0', static_cast<std::size_t>(zeros));
  if (sign) *--o = '-';
  fillBlanks(out, static_cast<int>(o - out));
}

void formatFixedField(float value, int w, int d, char* out) {
  if (w <= 0) return;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const int biasedExponent = static_cast<int>((bits >> 23) & 0xFFu);
  const std::uint32_t fraction = bits & 0x7FFFFFu;

  if (biasedExponent == 0xFF && fraction != 0) {  // not a number
    if (w < 4) {
      fillAsterisks(out, w);
      return;
    }
    fillBlanks(out, w);
    std::memcpy(out + 1, "NaN", 3);
    return;
  }
  if (biasedExponent == 0xFF) {  // infinite: a blank and the text, blanks after
    const char* text = negative ? "-Infinity" : "Infinity";
    const int length = negative ? 9 : 8;
    if (1 + length > w) {
      fillAsterisks(out, w);
      return;
    }
    fillBlanks(out, w);
    std::memcpy(out + 1, text, static_cast<std::size_t>(length));
    return;
  }
  if (d < 0 || d >= w) {  // even ".ddd" needs d + 1 columns
    fillAsterisks(out, w);
    return;
  }
  if (biasedExponent == 0 && fraction != 0) {
    // A subnormal's digits count as zero and it is written in exponent form, "0." d zeros "E+00",
    // without its leading "0" when only that fits.
    const int length = d + 6;
    const int shortLength = d + 5;
    if (shortLength > w) {
      fillAsterisks(out, w);
      return;
    }
    const int start = length <= w ? w - length : 0;
    fillBlanks(out, start);
    char* o = out + start;
    if (length <= w) *o++ = '0';
    *o++ = '.';
    std::memset(o, '0', static_cast<std::size_t>(d));
    o += d;
    std::memcpy(o, "E+00", 4);
    return;
  }
  if (d <= EXACT_PRODUCT_DECIMALS) {
    // |v| * 10^d is exact, and rounding it to an integer in the default rounding mode takes the
    // nearest multiple of 10^-d with ties to the even last digit. A zero of either sign gives 0,
    // which is written without a sign.
    const double scaled = roundToInteger(std::fabs(static_cast<double>(value)) * POWERS_OF_TEN[d]);
    if (scaled < TWO_TO_64) {
      placeScaled(negative, static_cast<std::uint64_t>(scaled), w, d, out);
      return;
    }
    // At least 20 digits with at most 12 decimals: the text needs at least 21 columns.
    if (w <= 20) {
      fillAsterisks(out, w);
      return;
    }
  }
  if (biasedExponent == 0) {  // zero, either sign
    placeFixed(false, {nullptr, 0, 0}, w, d, out);
    return;
  }
  placeFixedExact(negative, fraction | 0x800000u, biasedExponent - 150, w, d, out);
}

}  // namespace tweenfab::textio
