#pragma once
/// Three fixed-point fields of eight columns with three decimals side by side, written together in
/// SSE2 registers: x, y and z of an atom line. The text is formatFixedField's, and only values that
/// fit their columns with their leading "0" are taken; for any other the caller formats each field on
/// its own. SSE2 is part of every x86-64 processor, so no dispatch is needed.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tweenfab::textio::detail {

/// v / 10^(3 - j) for the four lanes j of a group, v < 10^4 handed over as 4v, in two unsigned
/// high-half multiplications: floor(4v * A / 2^16), then floor(t * 2^(16 - s) / 2^16) = floor(t / 2^s),
/// together floor(v * A / 2^(14 + s)).
struct LaneDivision {
  std::uint16_t multiplier;  ///< A, rounded up from 2^(14 + s) / 10^(3 - j)
  std::uint16_t shift;       ///< 2^(16 - s)
};
inline constexpr LaneDivision LANE_DIVISIONS[4] = {{33555, 1u << 5}, {41944, 1u << 8}, {52429, 1u << 11}, {32768, 1u << 15}};

static_assert([] {
  for (std::uint32_t v = 0; v < 10000; ++v) {
    std::uint32_t power = 1000;
    for (const LaneDivision& d : LANE_DIVISIONS) {
      const std::uint32_t t = (4 * v * d.multiplier) >> 16;
      if (((t * d.shift) >> 16) != v / power) return false;
      power /= 10;
    }
  }
  return true;
}(), "each lane's two multiplications divide exactly below 10^4");

#if defined(__SSE2__)

/// The characters of one field from its 16-bit lanes [4q x4, 4r x4], q = n / 1000 (the whole
/// digits) and r = n % 1000 (the decimals), and a mask of all ones where the value takes a sign.
[[gnu::always_inline]] inline __m128i fixedFieldLanes(__m128i quartets, __m128i sign) {
  const auto twice = [](auto member) {
    const auto lane = [member](int j) { return static_cast<short>(LANE_DIVISIONS[j].*member); };
    return _mm_setr_epi16(lane(0), lane(1), lane(2), lane(3), lane(0), lane(1), lane(2), lane(3));
  };
  const __m128i multipliers = twice(&LaneDivision::multiplier);
  const __m128i shifts = twice(&LaneDivision::shift);
  // The leading digits of q and of r in every lane: [q / 1000, q / 100, q / 10, q, r / 1000, ...].
  const __m128i heads = _mm_mulhi_epu16(_mm_mulhi_epu16(quartets, multipliers), shifts);
  // Each lane less ten times the lane before it in its group: one digit a lane.
  const __m128i digits = _mm_sub_epi16(heads, _mm_slli_epi64(_mm_mullo_epi16(heads, _mm_set1_epi16(10)), 16));
  // Whole digits whose head is zero are leading zeros, but for the last whole digit; r's first
  // digit is always zero, and the point stands in its column.
  const __m128i leading = _mm_and_si128(_mm_cmpeq_epi16(heads, _mm_setzero_si128()), _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0));
  // The sign stands in the last leading blank: one that the next column does not follow.
  const __m128i signColumn = _mm_andnot_si128(_mm_srli_si128(leading, 2), leading);
  const __m128i text = _mm_add_epi16(digits, _mm_setr_epi16('0', '0', '0', '0', '.', '0', '0', '0'));
  return _mm_add_epi16(_mm_sub_epi16(text, _mm_and_si128(leading, _mm_set1_epi16('0' - ' '))),
                       _mm_and_si128(_mm_and_si128(signColumn, sign), _mm_set1_epi16('-' - ' ')));
}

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

  // q = n / 1000, exact from the double: n * 0.001 lies in [q, q + 1) for every n below 10^7.
  const __m128d thousandth = _mm_set1_pd(0.001);
  const __m128i n = _mm_unpacklo_epi64(_mm_cvttpd_epi32(nxy), _mm_cvttpd_epi32(nzw));
  const __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(nxy, thousandth)),
                                       _mm_cvttpd_epi32(_mm_mul_pd(nzw, thousandth)));
  const __m128i r = _mm_sub_epi32(n, _mm_madd_epi16(q, _mm_set1_epi32(1000)));  // q < 2^15
  // 16-bit lanes [4qx, 4rx, 4qy, 4ry, 4qz, 4rz, 0, 0], then each field's lanes spread to four.
  const __m128i pairs = _mm_slli_epi16(_mm_or_si128(q, _mm_slli_epi32(r, 16)), 2);
  const __m128i low = _mm_unpacklo_epi16(pairs, pairs);
  const __m128i high = _mm_unpackhi_epi16(pairs, pairs);
  // A sign where the value is negative and does not round to zero.
  const __m128i sign = _mm_andnot_si128(_mm_cmpeq_epi32(n, _mm_setzero_si128()), _mm_srai_epi32(bits, 31));
  const __m128i fx = fixedFieldLanes(_mm_unpacklo_epi32(low, low), _mm_shuffle_epi32(sign, 0x00));
  const __m128i fy = fixedFieldLanes(_mm_unpackhi_epi32(low, low), _mm_shuffle_epi32(sign, 0x55));
  const __m128i fz = fixedFieldLanes(_mm_unpacklo_epi32(high, high), _mm_shuffle_epi32(sign, 0xAA));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(fx, fy));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_packus_epi16(fz, fz));
  return true;
}

#endif

}  // namespace tweenfab::textio::detail
