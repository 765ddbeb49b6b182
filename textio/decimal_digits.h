#pragma once
/// Decimal digits written right to left, two at a time from a table of digit pairs. Shared by the
/// integer and fixed-point writers of the output engine and by their in-line forms.

#include <array>
#include <cstddef>
#include <cstring>

namespace tweenfab::textio::detail {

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
  while (n >= 100) {
    end = writeDigitPairBackward(n % 100, end);
    n /= 100;
  }
  if (n >= 10) return writeDigitPairBackward(n, end);
  *--end = static_cast<char>('0' + n);
  return end;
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

}  // namespace tweenfab::textio::detail
