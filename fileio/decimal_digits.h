#pragma once
/// Decimal digits written right to left, two at a time from a table of digit pairs: the one digit
/// writer of the program, used by the output engine's integer and fixed-point writers and their
/// in-line forms, by the free-form writer and by the reports. Header only, so that every layer can
/// use it in line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tweenfab::fileio {

/// "00", "01", ... "99".
inline constexpr std::array<char, 200> DIGIT_PAIRS = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

/// Writes the two digits of n < 100 just before `end` and returns where they start.
template <typename Unsigned>
[[gnu::always_inline]] inline char* writeDigitPairBackward(Unsigned n, char* end) {
  end -= 2;
  std::memcpy(end, &DIGIT_PAIRS[2 * static_cast<std::size_t>(n)], 2);
  return end;
}

/// Writes the decimal digits of n right to left, ending just before `end`, and returns the first;
/// none for 0.
template <typename Unsigned>
[[gnu::always_inline]] inline char* writeDigitsBackward(Unsigned n, char* end) {
  while (n >= 100) {
    end = writeDigitPairBackward(n % 100, end);
    n /= 100;
  }
  if (n >= 10) return writeDigitPairBackward(n, end);
  if (n > 0) *--end = static_cast<char>('0' + n);
  return end;
}

/// Writes the decimal digits of n as writeDigitsBackward does, but a "0" for 0.
template <typename Unsigned>
[[gnu::always_inline]] inline char* writeIntegerBackward(Unsigned n, char* end) {
  if (n == 0) {
    *--end = '0';
    return end;
  }
  return writeDigitsBackward(n, end);
}

/// Writes exactly K digits of n < 10^K right to left, leading zeros included, ending just before
/// `end`, and returns the first. K is known when the program is built, so the loop unrolls.
template <int K, typename Unsigned>
[[gnu::always_inline]] inline char* writeExactDigitsBackward(Unsigned n, char* end) {
  static_assert(K >= 0);
  for (int i = 0; i + 2 <= K; i += 2) {
    end = writeDigitPairBackward(n % 100, end);
    n /= 100;
  }
  if constexpr (K % 2 != 0) *--end = static_cast<char>('0' + n);
  return end;
}

/// The eight decimal digits of n < 10^8, leading zeros included, as the values 0 to 9 (not yet
/// characters) in the eight bytes of a word, the first digit in the lowest byte: all eight found at
/// once by multiplications in lanes of the word, with no table and no branch.
[[gnu::always_inline]] inline std::uint64_t eightDigitValues(std::uint32_t n) {
  // Two lanes of 32 bits: the first four digits and the last four (each below 10^4).
  std::uint64_t v = (n / 10000u) | (std::uint64_t{n % 10000u} << 32);
  // Each lane split into its hundreds and the rest, in four lanes of 16 bits: x * 5243 >> 19 is x / 100
  // for every x below 10^4, and the products stay within their 32-bit lanes.
  const std::uint64_t hundreds = ((v * 5243u) >> 19) & 0x000001FF000001FFu;
  v = hundreds | ((v - hundreds * 100u) << 16);
  // Each 16-bit lane split into its tens and units, in eight lanes of 8 bits: x * 103 >> 10 is x / 10
  // for every x below 100, and the products stay within their 16-bit lanes.
  const std::uint64_t tens = ((v * 103u) >> 10) & 0x000F000F000F000Fu;
  return tens | ((v - tens * 10u) << 8);
}

/// Writes the decimal digits of n (a "0" for 0) at `out` and returns one past the last.
template <typename Unsigned>
inline char* writeInteger(Unsigned n, char* out) {
  char digits[20];
  const char* first = writeIntegerBackward(n, digits + sizeof digits);
  const auto count = static_cast<std::size_t>(digits + sizeof digits - first);
  std::memcpy(out, first, count);
  return out + count;
}

}  // namespace tweenfab::fileio
