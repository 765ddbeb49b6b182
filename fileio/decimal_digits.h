#pragma once
/// Decimal digits written right to left, two at a time from a table of digit pairs: the one digit
/// writer of the program, used by the output engine's integer and fixed-point writers and their
/// in-line forms, by the free-form writer and by the reports. Header only, so that every layer can
/// use it in line.

#include <array>
#include <cstddef>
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
