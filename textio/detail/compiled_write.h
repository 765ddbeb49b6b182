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
#include <iterator>
#include <span>
#include <type_traits>
#include <utility>

#include "fileio/decimal_digits.h"
#include "fileio/units.h"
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
    const OutputValue& value = values[place.valueIndex];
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
}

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
