#pragma once
/// The usual shapes of the numeric fields, converted in line eight bytes at a time: the fast form of
/// parseFixedField and parseIntField for widths known when the program is built. Each tells whether
/// the field has the usual shape and, when it has, gives exactly what the general conversion gives;
/// a field of any other shape is left to the general conversion. Part of the compiled reading walk;
/// included by textio/field_input.h, after the field results it fills.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textio/detail/short_copy.h"

namespace tweenfab::textio::detail {

// The in-line conversions look at a field of at most eight columns as eight lanes of one byte, lane i
// the i-th byte in memory, the field right-aligned and blanks in front of it.
namespace lanes {

inline constexpr std::uint64_t ONES = 0x0101010101010101u;
inline constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
inline constexpr bool USABLE = std::endian::native == std::endian::little;

/// The lanes below lane n.
constexpr std::uint64_t below(int n) {
  return n <= 0 ? 0 : n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
}

/// The W bytes of a field in lanes 8 - W to 7. With `BytesBefore` the 8 - W bytes in front of the
/// field may be read too (they are columns of the same line), and the lanes come in one load.
template <int W, bool BytesBefore>
[[gnu::always_inline]] inline std::uint64_t load(const char* field) {
  static_assert(W >= 1 && W <= 8);
  std::uint64_t x;
  if constexpr (BytesBefore || W == 8) {
    constexpr std::uint64_t FRONT = below(8 - W);
    std::memcpy(&x, field + W - 8, 8);
    return (x & ~FRONT) | (ONES * ' ' & FRONT);
  } else {
    char bytes[8];
    fillShort(bytes, ' ', 8 - W);
    copyShort(bytes + (8 - W), field, W);
    std::memcpy(&x, bytes, 8);
    return x;
  }
}

/// The high bit of every lane that holds no digit. (A carry out of a lane above 0x89 can only mark
/// the next lane as well, which sends the field the long way.)
[[gnu::always_inline]] inline std::uint64_t notDigits(std::uint64_t x) {
  const std::uint64_t values = x ^ (ONES * '0');
  return ((values + ONES * 0x76) | values) & HIGH_BITS;
}

/// The lanes of `part` (lane 0 up) hold blanks, then a minus sign or none, then digits to the end of
/// the part; `notDigitsInPart` is notDigits of x within the part. Tells the digit lanes of the part and
/// the sign, or false for any other content.
[[gnu::always_inline]] inline bool signedDigits(std::uint64_t x, std::uint64_t notDigitsInPart,
                                                std::uint64_t& digits, bool& negative) {
  // The highest lane that is not a digit, if any, must be a blank or a minus sign over blanks.
  const int stop = notDigitsInPart == 0 ? -1 : (63 - std::countl_zero(notDigitsInPart)) / 8;
  const auto stopByte = stop < 0 ? ' ' : static_cast<char>(x >> (8 * (stop < 0 ? 0 : stop)));
  negative = stopByte == '-';
  digits = ~below(stop + 1);
  return (stopByte == ' ' || negative) && ((x ^ (ONES * ' ')) & below(stop)) == 0;
}

/// The number the digit values in the lanes of v spell, most significant lane first (other lanes 0).
[[gnu::always_inline]] inline std::uint32_t number(std::uint64_t v) {
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
      32;
  return static_cast<std::uint32_t>(v);
}

}  // namespace lanes

/// The usual real field of a width and decimals known when the program is built, the point in its
/// place and every decimal written ("  -12.345"), converted in line exactly as parseFixedField
/// converts it, all its bytes at once. False, with `result` untouched, for a field of any other shape.
/// `BytesBefore` as for lanes::load.
template <int W, int D, bool BytesBefore = false>
[[gnu::always_inline]] inline bool tryFixedFieldOf(const char* field, FixedFieldResult& result) {
  if constexpr (lanes::USABLE && W <= 8 && D >= 1 && D <= W - 1) {
    constexpr int POINT = 7 - D;  // the lane of the point
    constexpr std::uint64_t DECIMAL_LANES = ~lanes::below(POINT + 1);
    constexpr std::uint64_t WHOLE_LANES = lanes::below(POINT);
    constexpr std::uint64_t TEN_TO_D = [] {
      std::uint64_t p = 1;
      for (int i = 0; i < D; ++i) p *= 10;
      return p;
    }();
    // The nearest double to 10^-D: the quotient of two exact doubles is correctly rounded.
    constexpr double SCALE = 1 / static_cast<double>(TEN_TO_D);
    const std::uint64_t x = lanes::load<W, BytesBefore>(field);
    const std::uint64_t notDigit = lanes::notDigits(x);
    std::uint64_t digits;
    bool negative;
    if (((x >> (8 * POINT)) & 0xFF) == '.' && (notDigit & DECIMAL_LANES) == 0 &&
        lanes::signedDigits(x, notDigit & WHOLE_LANES, digits, negative)) {
      std::uint64_t v = (x ^ (lanes::ONES * '0')) & (DECIMAL_LANES | (WHOLE_LANES & digits));
      v = (v & DECIMAL_LANES) | ((v & WHOLE_LANES) << 8);  // close up over the point
      // At most seven digits and at least 10^-D: no overflow, nothing below the normal range. (The
      // digits fit 32 bits, and a signed conversion to double is one instruction.)
      const auto magnitude =
          static_cast<float>(static_cast<double>(static_cast<std::int32_t>(lanes::number(v))) * SCALE);
      result = {negative ? -magnitude : magnitude, true};
      return true;
    }
  }
  return false;
}

/// The usual integer field of a width known when the program is built, blanks, a minus sign or none
/// and the digits that end it, converted in line. False, with `result` untouched, for any other.
/// `BytesBefore` as for lanes::load.
template <int W, bool BytesBefore = false>
[[gnu::always_inline]] inline bool tryIntFieldOf(const char* field, IntFieldResult& result) {
  if constexpr (lanes::USABLE && W >= 1 && W <= 8) {
    constexpr std::uint64_t LAST_LANE = ~lanes::below(7);
    const std::uint64_t x = lanes::load<W, BytesBefore>(field);
    const std::uint64_t notDigit = lanes::notDigits(x);
    std::uint64_t digits;
    bool negative;
    if ((notDigit & LAST_LANE) == 0 && lanes::signedDigits(x, notDigit, digits, negative)) {
      // At most eight digits: within 32 bits.
      const auto magnitude = static_cast<std::int32_t>(lanes::number((x ^ (lanes::ONES * '0')) & digits));
      result = {negative ? -magnitude : magnitude, true};
      return true;
    }
  }
  return false;
}

}  // namespace tweenfab::textio::detail
