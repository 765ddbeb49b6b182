#pragma once
/// Three fixed-point fields of eight columns with three decimals side by side: x, y and z of an atom
/// line. The rounding and the test of every value's form are done together in SSE2 registers, the
/// columns then come from two tables: the four whole columns of n / 1000 (with their sign), and the
/// point with the three decimals of n % 1000. The text is formatFixedField's, and only values that
/// fit their columns with their leading "0" are taken; for any other the caller formats each field on
/// its own. SSE2 is part of every x86-64 processor, so no dispatch is needed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tweenfab::textio::detail {

/// Four columns of an F8.3 field.
using FourColumns = std::array<char, 4>;

/// Where the whole columns of a value with a sign start in WHOLE_COLUMNS.
inline constexpr std::size_t SIGNED_WHOLE = 10000;

/// The whole columns of n * 10^-3 for q = n / 1000: entry q, q < 10^4, holds q right-aligned over
/// blanks ("   0" for 0); entry SIGNED_WHOLE + q, q < 10^3, holds -q, the sign just in front of the
/// digits ("  -0" for a value above -1).
inline constexpr std::array<FourColumns, SIGNED_WHOLE + 1000> WHOLE_COLUMNS = [] {
  std::array<FourColumns, SIGNED_WHOLE + 1000> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const bool negative = i >= SIGNED_WHOLE;
    std::size_t q = negative ? i - SIGNED_WHOLE : i;
    FourColumns& c = table[i];
    c = {' ', ' ', ' ', ' '};
    int at = 3;
    do {
      c[static_cast<std::size_t>(at--)] = static_cast<char>('0' + q % 10);
      q /= 10;
    } while (q > 0);
    if (negative) c[static_cast<std::size_t>(at)] = '-';
  }
  return table;
}();

/// The point and the three decimals of n * 10^-3 for r = n % 1000.
inline constexpr std::array<FourColumns, 1000> DECIMAL_COLUMNS = [] {
  std::array<FourColumns, 1000> table{};
  for (std::size_t r = 0; r < table.size(); ++r)
    table[r] = {'.', static_cast<char>('0' + r / 100), static_cast<char>('0' + r / 10 % 10), static_cast<char>('0' + r % 10)};
  return table;
}();

/// Writes the eight columns of n * 10^-3, n < 10^7, as formatFixedField writes them: without a sign
/// when `wholeFrom` is 0, with a minus sign when it is SIGNED_WHOLE (then n < 10^6).
[[gnu::always_inline]] inline void placeFixedColumns8x3(std::uint32_t n, std::uint32_t wholeFrom, char* out) {
  const std::uint32_t q = n / 1000;
  const std::uint32_t r = n - q * 1000;
  std::memcpy(out, WHOLE_COLUMNS[wholeFrom + q].data(), 4);
  std::memcpy(out + 4, DECIMAL_COLUMNS[r].data(), 4);
}

#if defined(__SSE2__)

/// Writes x, y and z as three F8.3 fields, 24 columns at `out`, and returns true; or returns false and
/// writes nothing when one of them is not a normal number or zero whose rounded value fits with its
/// leading "0" (below 10^4 without a sign, below 10^3 with one).
[[gnu::always_inline]] inline bool placeFixedTriple8x3(float x, float y, float z, char* out) {
  const __m128 values = _mm_setr_ps(x, y, z, 0.0f);
  const __m128i bits = _mm_castps_si128(values);
  // Subnormals are written in their own form.
  const __m128i magnitudeBits = _mm_and_si128(bits, _mm_set1_epi32(0x7FFFFFFF));
  const __m128i subnormal = _mm_andnot_si128(_mm_cmpeq_epi32(magnitudeBits, _mm_setzero_si128()),
                                             _mm_cmplt_epi32(magnitudeBits, _mm_set1_epi32(0x00800000)));
  // |v| * 1000 is exact in double precision; adding and taking away 2^52 rounds it to the nearest
  // integer, ties to even. NaNs and products beyond 2^52 fail the comparison with the room.
  const __m128d twoTo52 = _mm_set1_pd(4503599627370496.0);
  const __m128d absolute = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const auto rounded = [&](__m128d v) {
    return _mm_sub_pd(_mm_add_pd(_mm_mul_pd(_mm_and_pd(v, absolute), _mm_set1_pd(1000.0)), twoTo52), twoTo52);
  };
  const __m128d xy = _mm_cvtps_pd(values);
  const __m128d zw = _mm_cvtps_pd(_mm_movehl_ps(values, values));
  const __m128d nxy = rounded(xy);
  const __m128d nzw = rounded(zw);
  // Room for seven digits, six with a sign: 10^7 less 9 * 10^6 where the value is negative.
  const auto room = [](__m128d v) {
    return _mm_sub_pd(_mm_set1_pd(1e7), _mm_and_pd(_mm_cmplt_pd(v, _mm_setzero_pd()), _mm_set1_pd(9e6)));
  };
  const int fits = _mm_movemask_pd(_mm_cmplt_pd(nxy, room(xy))) | (_mm_movemask_pd(_mm_cmplt_pd(nzw, room(zw))) << 2);
  if ((fits & 7) != 7 || (_mm_movemask_ps(_mm_castsi128_ps(subnormal)) & 7) != 0) return false;

  // Rounded below 10^7, so the conversion to 32 bits is exact.
  const __m128i n = _mm_unpacklo_epi64(_mm_cvttpd_epi32(nxy), _mm_cvttpd_epi32(nzw));
  // A sign where the value is negative and does not round to zero (then it is below 10^6): its whole
  // columns are the signed entries. Chosen by a mask, not a branch: the sign of a coordinate is as
  // good as random.
  const __m128i withSign = _mm_andnot_si128(_mm_cmpeq_epi32(n, _mm_setzero_si128()), _mm_srai_epi32(bits, 31));
  alignas(16) std::uint32_t rounded32[4];
  alignas(16) std::uint32_t wholeFrom[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(rounded32), n);
  _mm_store_si128(reinterpret_cast<__m128i*>(wholeFrom),
                  _mm_and_si128(withSign, _mm_set1_epi32(static_cast<int>(SIGNED_WHOLE))));
  placeFixedColumns8x3(rounded32[0], wholeFrom[0], out);
  placeFixedColumns8x3(rounded32[1], wholeFrom[1], out + 8);
  placeFixedColumns8x3(rounded32[2], wholeFrom[2], out + 16);
  return true;
}

#endif

}  // namespace tweenfab::textio::detail
