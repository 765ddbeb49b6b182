#pragma once
/// The reading walk done by the compiler for a layout known when the program is built: the
/// definitions behind convertRecordOf and readRecordOf. Included by textio/field_input.h, after the
/// declarations it defines.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "textio/detail/byte_lanes.h"
#include "textio/detail/record_plan.h"
#include "textio/detail/short_copy.h"

namespace tweenfab::textio::detail {

/// Stores the `width` columns at `column` of a line into a text destination of another length than
/// the field (its rightmost bytes, or the field and blanks), as convertRecord does.
void storeTextOfOtherLength(const char* line, std::size_t length, std::size_t column, std::size_t width,
                            const FieldDestination& d);

/// readRecordOf for a request that brought no line (`r` is not LineResult::Line): under PassOver an
/// end-of-file mark leaves the destinations as they were and gives READ_END_OF_FILE; every other
/// condition ends the run here.
ReadStatus lineNotTaken(LineReader& reader, LineResult r, ReadPolicy policy);

/// readRecordOf for a line that did not convert: READ_CONVERSION_FAILED under PassOver, the end of
/// the run under Stop.
ReadStatus lineNotConverted(LineReader& reader, ReadPolicy policy);

/// The comma rule of numeric fields, for both walks: a numeric field ends at its first comma, which
/// is taken with it. Gives the first comma of the n bytes of a field, or null.
inline const char* commaIn(const char* field, std::size_t n) {
  return static_cast<const char*>(std::memchr(field, ',', n));
}

/// The plan of a one-record layout for reading: where each spec stands (OneRecordPlan), how far the
/// layout reaches and how many destinations it fills.
template <const auto& Specs>
struct FixedInputPlan : OneRecordPlan<Specs> {
  /// One past the last column any spec covers: a line at least this long has every field whole.
  static constexpr std::size_t REACH = static_cast<std::size_t>(layoutReach(Specs));
  static constexpr std::size_t DESTINATIONS = static_cast<std::size_t>(valueCount(Specs));
};

// What one spec of the fixed walk leaves to do.
enum class Step : std::uint8_t {
  Next,    // go on with the next spec
  Failed,  // the field did not convert: the walk stops there
  Redo,    // a comma shortens the field and moves every later one: the line goes the general way
};

// One spec of the fixed walk over a line that reaches every column of the layout. A numeric field of
// an unusual shape is looked at for a comma before it is converted the long way; the fields before
// it are at their own columns either way, so the general walk that then takes the line stores them
// again with the same values.
template <const auto& Specs, std::size_t I, typename Bound>
[[gnu::always_inline]] inline Step convertSpec(const char* line, std::size_t length, const Bound& bound) {
  constexpr FieldSpec spec = Specs[I];
  if constexpr (!takesValue(spec.kind)) {
    return Step::Next;
  } else {
    constexpr auto place = FixedInputPlan<Specs>::PLACES[I];
    constexpr auto width = static_cast<std::size_t>(spec.width > 0 ? spec.width : 0);
    constexpr auto DESTINATION = static_cast<std::size_t>(place.valueIndex);
    constexpr auto column = static_cast<std::size_t>(place.column);
    const FieldDestination d = bound(std::integral_constant<std::size_t, DESTINATION>{});
    const char* field = line + column;
    if constexpr (spec.kind == FieldKind::TextField) {
      if (d.kind == FieldDestination::Kind::Text) {
        if (static_cast<std::size_t>(d.length) == width) {
          copyShort(static_cast<char*>(d.target), field, width);
        } else {
          storeTextOfOtherLength(line, length, column, width, d);
        }
      }
      return Step::Next;
    } else if constexpr (spec.kind == FieldKind::FixedField) {
      constexpr bool BYTES_BEFORE = column + width >= 8;
      FixedFieldResult r;
      if (!tryFixedFieldOf<spec.width, spec.digits, BYTES_BEFORE>(field, r)) {
        if (commaIn(field, width) != nullptr) return Step::Redo;
        r = parseFixedField(field, width, spec.digits);
      }
      if (d.kind == FieldDestination::Kind::Real) *static_cast<float*>(d.target) = r.value;
      return r.converted ? Step::Next : Step::Failed;
    } else {  // IntField; a ZeroFilledIntField reads like one
      constexpr bool BYTES_BEFORE = column + width >= 8;
      IntFieldResult r;
      if (!tryIntFieldOf<spec.width, BYTES_BEFORE>(field, r)) {
        if (commaIn(field, width) != nullptr) return Step::Redo;
        r = parseIntField(field, width);
      }
      if (d.kind == FieldDestination::Kind::Integer) *static_cast<std::int32_t*>(d.target) = r.value;
      return r.converted ? Step::Next : Step::Failed;
    }
  }
}

// The fixed walk, left to right, stopping at the first field that does not convert: later
// destinations keep what they held.
template <const auto& Specs, typename Bound>
[[gnu::always_inline]] inline Step convertSpecs(const char* line, std::size_t length, const Bound& bound) {
  Step step = Step::Next;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    static_cast<void>((((step = convertSpec<Specs, I>(line, length, bound)) == Step::Next) && ...));
  }(std::make_index_sequence<FixedInputPlan<Specs>::SPEC_COUNT>{});
  return step;
}

}  // namespace tweenfab::textio::detail

namespace tweenfab::textio {

template <const auto& Specs, typename Bound>
  requires std::invocable<const Bound&, std::integral_constant<std::size_t, 0>>
ReadStatus convertRecordOf(const char* line, std::size_t length, const Bound& bound) {
  using Plan = detail::FixedInputPlan<Specs>;
  using detail::Step;
  // Columns past the end of the line read as blanks: a shorter line is walked padded with them.
  char padded[Plan::REACH];
  const char* walked = line;
  std::size_t walkedLength = length;
  if (length < Plan::REACH) [[unlikely]] {
    std::memcpy(padded, line, length);
    std::memset(padded + length, ' ', Plan::REACH - length);
    walked = padded;
    walkedLength = Plan::REACH;
  }
  const Step step = detail::convertSpecs<Specs>(walked, walkedLength, bound);
  if (step != Step::Redo) [[likely]] return step == Step::Next ? READ_OK : READ_CONVERSION_FAILED;
  const auto all = [&]<std::size_t... N>(std::index_sequence<N...>) {
    return std::array<FieldDestination, Plan::DESTINATIONS>{bound(std::integral_constant<std::size_t, N>{})...};
  }(std::make_index_sequence<Plan::DESTINATIONS>{});
  return convertRecord(line, length, Specs, all);
}

template <const auto& Specs, typename Bound>
  requires std::invocable<const Bound&, std::integral_constant<std::size_t, 0>>
ReadStatus readRecordOf(LineReader& reader, const Bound& bound, ReadPolicy policy) {
  const LineResult r = nextLine(reader);
  if (r != LineResult::Line) [[unlikely]] return detail::lineNotTaken(reader, r, policy);
  if (convertRecordOf<Specs>(reader.line, reader.lineLength, bound) == READ_OK) [[likely]] return READ_OK;
  return detail::lineNotConverted(reader, policy);
}

}  // namespace tweenfab::textio
