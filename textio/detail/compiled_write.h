#pragma once
/// The writing walk done by the compiler for a layout known when the program is built, with the in-line
/// forms of the integer and fixed-point writers, and the field dispatch both walks share: the
/// definitions behind writeRecordOf and formatRecordOf. Included by textio/field_output.h, after the
/// declarations it defines.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <type_traits>
#include <utility>

#include "fileio/decimal_digits.h"
#include "fileio/units.h"
#include "textio/detail/fixed_triple.h"
#include "textio/detail/record_plan.h"
#include "textio/detail/short_copy.h"

namespace tweenfab::textio::detail {

/// The plan of a one-record layout for writing: where each spec stands, and the record's length.
template <const auto& Specs>
struct FixedRecordPlan : OneRecordPlan<Specs> {
  /// One past the rightmost column a Literal or a field writes: the record's length.
  static constexpr int LENGTH = [] {
    int end = 0;
    for (std::size_t i = 0; i < std::size(Specs); ++i)
      if (Specs[i].kind != FieldKind::SkipColumns)
        end = std::max(end, OneRecordPlan<Specs>::PLACES[i].column + Specs[i].width);
    return end;
  }();
  static_assert(LENGTH <= MAX_RECORD_LENGTH, "a one-record layout within the longest record");
};

/// formatIntField for a width and least digit count known when the program is built. The usual value,
/// one whose digits and sign fit, is done here in line; every other goes to formatIntField.
template <int W, int M>
[[gnu::always_inline]] inline void formatIntFieldOf(std::int32_t value, char* out) {
  if constexpr (W < 1 || M < 1) {
    formatIntField(value, W, M, out);
  } else {
    // The magnitudes that fit W columns without a sign, and with one; compared in 64 bits, so that at
    // ten columns and more every magnitude fits.
    constexpr std::uint64_t ROOM = [] {
      std::uint64_t p = 1;
      for (int i = 0; i < W && p <= UINT32_MAX; ++i) p *= 10;
      return p;
    }();
    constexpr std::uint64_t SIGNED_ROOM = M < W ? (W > 10 ? ROOM : ROOM / 10) : 0;
    const bool sign = value < 0;
    // The magnitude in unsigned arithmetic, so that -2147483648 has its 10 digits.
    const std::uint32_t magnitude = sign ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    if (M <= W && std::uint64_t{magnitude} < (sign ? SIGNED_ROOM : ROOM)) {
      fillShort(out, ' ', static_cast<std::size_t>(W));
      char* o = fileio::writeIntegerBackward(magnitude, out + W);
      if constexpr (M > 1) {
        while (o > out + (W - M)) *--o = '0';  // at least M digits
      }
      if (sign) *--o = '-';
      return;
    }
    formatIntField(value, W, M, out);
  }
}

/// The eight decimal digits of n < 10^8, leading zeros included, one a byte, the most significant in
/// the lowest byte (the first in memory), as numbers 0 to 9. Halves, then quarters, then digits, each
/// split in every lane at once by a multiplication that divides exactly over the lane's range.
[[gnu::always_inline]] inline std::uint64_t eightDigitLanes(std::uint32_t n) {
  const std::uint64_t halves = std::uint64_t{n / 10000} | (std::uint64_t{n % 10000} << 32);   // < 10^4 each
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Fu;             // / 100
  const std::uint64_t quarters = hundreds | ((halves - hundreds * 100) << 16);                // < 100 each
  const std::uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000Fu;                  // / 10
  return tens | ((quarters - tens * 10) << 8);
}

/// Writes the fixed-point text of n * 10^-D in W <= 8 columns, n below 10^(W-1) (below 10^(W-2) with a
/// sign), as formatFixedField writes it: blanks, the sign, the whole digits ("0" below 1), ".", D
/// digits. Every digit is placed at its column at once, then the leading zeros but the last whole
/// digit become blanks and the sign goes in front: no branch on the value. The first column is the
/// lowest byte of the word: for little-endian machines.
template <int W, int D>
[[gnu::always_inline]] inline void placeFixedDigits(std::uint32_t n, std::uint32_t sign, char* out) {
  static_assert(W <= 8 && D >= 1 && W >= D + 3, "two whole digits' room at least, within eight columns");
  constexpr int WHOLE = W - 1 - D;  // columns of the whole digits (and of the sign)
  // The lowest `count` bytes of a word.
  constexpr auto bytes = [](int count) {
    return count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
  };
  const std::uint64_t lanes = eightDigitLanes(n);
  // The last W - 1 digits: the whole ones to columns 0 ... WHOLE - 1, the decimals after the point.
  const std::uint64_t whole = (lanes >> (8 * (9 - W))) & bytes(WHOLE);
  const std::uint64_t decimals = (lanes >> (8 * (8 - W))) & (bytes(W) & ~bytes(WHOLE + 1));
  constexpr std::uint64_t ZEROS_AND_POINT = (0x3030303030303030u & bytes(W) & ~(std::uint64_t{0xFF} << (8 * WHOLE))) |
                                            (std::uint64_t{'.'} << (8 * WHOLE));
  std::uint64_t text = whole | decimals | ZEROS_AND_POINT;
  // Leading zero digits, at most WHOLE - 1: the last whole digit stays.
  const int zeros = std::countr_zero(whole | (std::uint64_t{1} << (8 * (WHOLE - 1)))) / 8;
  const std::uint64_t blanks = bytes(zeros);
  text = (text & ~blanks) | (0x2020202020202020u & blanks);
  // A sign stands in the last blank, which is there: a signed value is below 10^(W-2).
  // Arithmetic, not a branch: the sign of a coordinate is as good as random.
  text ^= (std::uint64_t{sign} * (0x20u ^ 0x2Du)) << ((8 * zeros - 8) & 63);
  std::memcpy(out, &text, static_cast<std::size_t>(W));
}

/// formatFixedField for a width and decimals known when the program is built. The usual value, a
/// normal number that fits without dropping its leading "0", is done here in line; every other goes
/// to formatFixedField.
template <int W, int D>
[[gnu::always_inline]] inline void formatFixedFieldOf(float value, char* out) {
  static_assert(D >= 0 && D <= 12 && W >= D + 3 && W <= 16, "room for a sign, \"0.\" and the decimals");
  constexpr std::uint64_t UNIT = [] {
    std::uint64_t p = 1;
    for (int i = 0; i < D; ++i) p *= 10;
    return p;
  }();
  // Below 10^(W-1) every rounded value fits without a sign, below 10^(W-2) with one; both below 2^52.
  constexpr std::uint64_t ROOM = [] {
    std::uint64_t p = 1;
    for (int i = 0; i < W - 1; ++i) p *= 10;
    return p;
  }();
  // The rounded value is at most ROOM: 32 bits hold it up to ten columns.
  using Digits = std::conditional_t<(ROOM <= UINT32_MAX), std::uint32_t, std::uint64_t>;
  constexpr double TWO_TO_52 = 4503599627370496.0;
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t biasedExponent = (bits >> 23) & 0xFFu;
  // Exact: 24 bits times 5^D.
  const double product = std::fabs(static_cast<double>(value)) * static_cast<double>(UNIT);
  if ((biasedExponent != 0 || (bits & 0x7FFFFFu) == 0) && product < static_cast<double>(ROOM)) {
    // The nearest integer, ties to even: below 2^52 the sum's spacing is 1, so the addition rounds.
    const auto n = static_cast<Digits>((product + TWO_TO_52) - TWO_TO_52);
    const bool negative = (bits >> 31) != 0;
    // Below ROOM / 10 the text fits with a sign; up to ROOM only without one, and a negative value
    // that large does not become zero, so it has its sign.
    if (n < static_cast<Digits>(ROOM / 10) || (n < static_cast<Digits>(ROOM) && !negative)) {
      if constexpr (W <= 8 && D >= 1 && std::endian::native == std::endian::little) {
        placeFixedDigits<W, D>(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(negative) & (n != 0), out);
        return;
      }
      fillShort(out, ' ', static_cast<std::size_t>(W));
      constexpr auto unit = static_cast<Digits>(UNIT);
      const Digits whole = n / unit;
      char* o = fileio::writeExactDigitsBackward<D>(n % unit, out + W);
      *--o = '.';
      o = fileio::writeIntegerBackward(whole, o);
      if (negative && n != 0) *--o = '-';  // a value that becomes zero has no sign
      return;
    }
  }
  formatFixedField(value, W, D, out);
}

/// Three fields of one width and decimals side by side at `out`, each on its own.
template <int W, int D>
void formatFixedFieldsOneByOne(float a, float b, float c, char* out) {
  formatFixedFieldOf<W, D>(a, out);
  formatFixedFieldOf<W, D>(b, out + W);
  formatFixedFieldOf<W, D>(c, out + 2 * W);
}

/// formatFixedFieldsOneByOne as a call of its own, for the rare values the fields together do not take.
template <int W, int D>
[[gnu::noinline, gnu::cold]] void formatFixedFieldsOutOfLine(float a, float b, float c, char* out) {
  formatFixedFieldsOneByOne<W, D>(a, b, c, out);
}

/// formatFixedFieldOf for three fields of one width and decimals side by side, at `out`. Eight
/// columns with three decimals, the atom line's coordinates, are written together where every value
/// takes the usual form; otherwise, and for every other width, each field on its own.
template <int W, int D>
[[gnu::always_inline]] inline void formatFixedTripleOf(float a, float b, float c, char* out) {
#if defined(__SSE2__)
  if constexpr (W == 8 && D == 3) {
    // The rare value of another form is formatted out of line, so that the usual record's loop makes
    // no call.
    if (placeFixedTriple8x3(a, b, c, out)) [[likely]] return;
    formatFixedFieldsOutOfLine<W, D>(a, b, c, out);
    return;
  }
#endif
  formatFixedFieldsOneByOne<W, D>(a, b, c, out);
}

/// Formats one value into its w columns. A value of another kind than its spec converts to nothing:
/// the field shows asterisks. Always inlined into the walks, which have just told the kinds apart.
[[gnu::always_inline]] inline void placeField(const FieldSpec& spec, const OutputValue& value, int w, char* out) {
  using Kind = OutputValue::Kind;
  if (spec.kind == FieldKind::FixedField && value.kind == Kind::Real) {
    formatFixedField(value.real, w, spec.digits, out);
  } else if (spec.kind == FieldKind::TextField && value.kind == Kind::Text) {
    if (value.length >= w) {  // the usual case: exactly the field's width, copied as it is
      copyShort(out, value.text, static_cast<std::size_t>(w));
    } else {
      formatTextField(value.text, value.length, w, out);
    }
  } else if (spec.kind == FieldKind::IntField && value.kind == Kind::Integer) {
    formatIntField(value.integer, w, 1, out);
  } else if (spec.kind == FieldKind::ZeroFilledIntField && value.kind == Kind::Integer) {
    formatIntField(value.integer, w, spec.digits, out);
  } else {
    fillShort(out, '*', static_cast<std::size_t>(w));
  }
}

/// Formats the value of value-taking spec I into its columns of the record at `chars`.
template <const auto& Specs, std::size_t I>
[[gnu::always_inline]] inline void placeValue(char* chars, const OutputValue& value) {
  constexpr FieldSpec spec = Specs[I];
  static_assert(takesValue(spec.kind), "a spec that takes a value");
  char* out = chars + FixedRecordPlan<Specs>::PLACES[I].column;
  // Numbers of known width are formatted in line; everything else as in the general walk.
  if constexpr (spec.kind == FieldKind::FixedField) {
    if (value.kind == OutputValue::Kind::Real) return formatFixedFieldOf<spec.width, spec.digits>(value.real, out);
  } else if constexpr (spec.kind == FieldKind::IntField) {
    if (value.kind == OutputValue::Kind::Integer) return formatIntFieldOf<spec.width, 1>(value.integer, out);
  } else if constexpr (spec.kind == FieldKind::ZeroFilledIntField) {
    if (value.kind == OutputValue::Kind::Integer) {
      return formatIntFieldOf<spec.width, spec.digits>(value.integer, out);
    }
  }
  placeField(spec, value, spec.width, out);
}

template <const auto& Specs, std::size_t I>
[[gnu::always_inline]] inline void placeSpec(char* chars, const OutputValue* values) {
  constexpr FieldSpec spec = Specs[I];
  constexpr auto place = FixedRecordPlan<Specs>::PLACES[I];
  char* out = chars + place.column;
  if constexpr (spec.kind == FieldKind::Literal) {
    copyShort(out, spec.text.data(), spec.text.size());
  } else if constexpr (spec.kind == FieldKind::SkipColumns) {
    // Every other column is written by its own spec: only skipped ones inside the record are blanked.
    constexpr int blanks = std::min(spec.width, FixedRecordPlan<Specs>::LENGTH - place.column);
    if constexpr (blanks > 0) fillShort(out, ' ', static_cast<std::size_t>(blanks));
  } else {
    placeValue<Specs, I>(chars, values[place.valueIndex]);
  }
}

/// The spec that takes value V.
template <const auto& Specs, int V>
inline constexpr std::size_t SPEC_OF_VALUE = [] {
  for (std::size_t i = 0; i < std::size(Specs); ++i)
    if (FixedRecordPlan<Specs>::PLACES[i].valueIndex == V) return i;
  throw "no spec takes this value";  // not a constant expression: the build fails
}();

/// Builds the record of writeRecordOf in its FixedRecordPlan<Specs>::LENGTH columns at `chars`, from a
/// value for every value-taking spec.
template <const auto& Specs>
[[gnu::always_inline]] inline void fillRecordOf(char* chars, const OutputValue* values) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (placeSpec<Specs, I>(chars, values), ...);
  }(std::make_index_sequence<FixedRecordPlan<Specs>::SPEC_COUNT>{});
}

}  // namespace tweenfab::textio::detail

namespace tweenfab::textio {

template <const auto& Specs>
constexpr int recordLengthOf() {
  return detail::FixedRecordPlan<Specs>::LENGTH;
}

template <const auto& Specs>
void formatRecordOf(char* out, std::span<const OutputValue, static_cast<std::size_t>(valueCount(Specs))> values) {
  detail::fillRecordOf<Specs>(out, values.data());
}

template <const auto& Specs, int V>
[[gnu::always_inline]] inline void formatValueOf(char* record, const OutputValue& value) {
  detail::placeValue<Specs, detail::SPEC_OF_VALUE<Specs, V>>(record, value);
}

template <const auto& Specs, int V>
[[gnu::always_inline]] inline void formatRealTripleOf(char* record, float a, float b, float c) {
  constexpr std::size_t first = detail::SPEC_OF_VALUE<Specs, V>;
  constexpr FieldSpec spec = Specs[first];
  static_assert(spec.kind == FieldKind::FixedField, "fixed-point fields");
  using Plan = detail::FixedRecordPlan<Specs>;
  constexpr auto sameAndNext = [](std::size_t next, int i) {
    const FieldSpec& x = Specs[first];
    return Specs[next].kind == x.kind && Specs[next].width == x.width && Specs[next].digits == x.digits &&
           Plan::PLACES[next].column == Plan::PLACES[first].column + i * x.width;
  };
  static_assert(sameAndNext(detail::SPEC_OF_VALUE<Specs, V + 1>, 1) && sameAndNext(detail::SPEC_OF_VALUE<Specs, V + 2>, 2),
                "three fields of one kind side by side");
  detail::formatFixedTripleOf<spec.width, spec.digits>(a, b, c, record + Plan::PLACES[first].column);
}

template <const auto& Specs>
void writeRecordOf(fileio::UnitConnection& connection, std::span<const OutputValue> values) {
  using Plan = detail::FixedRecordPlan<Specs>;
  if (values.size() < static_cast<std::size_t>(valueCount(Specs))) return writeRecords(connection, Specs, values);
  char chars[Plan::LENGTH + 2];
  detail::fillRecordOf<Specs>(chars, values.data());
  chars[Plan::LENGTH] = '\r';
  chars[Plan::LENGTH + 1] = '\n';
  fileio::writeRecord(connection, chars, Plan::LENGTH + 2);
}

}  // namespace tweenfab::textio
