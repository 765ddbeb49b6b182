#pragma once
/// Record layouts: constant tables of field specs that describe one fixed-column read or write.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

namespace tweenfab::textio {

/// The kinds of field spec.
enum class FieldKind : std::uint8_t {
  Literal,             ///< fixed text
  TextField,           ///< w characters
  IntField,            ///< an integer in w columns
  ZeroFilledIntField,  ///< an integer in w columns with at least m digits
  FixedField,          ///< a real in w columns with d decimals
  SkipColumns,         ///< n columns
  RecordBreak,         ///< end of one record, start of the next
};

/// Marks a spec that is not bound to a named field of a record.
inline constexpr std::int8_t UNBOUND = -1;

/// One row of a layout.
struct FieldSpec {
  FieldKind kind;
  int width;              ///< w; n for SkipColumns; the length of a Literal
  int digits;             ///< m for ZeroFilledIntField (1 for IntField); d for FixedField
  std::string_view text;  ///< the text of a Literal
  std::int8_t binding;    ///< the record field a value-taking spec is bound to, or UNBOUND
};

/// An ordered list of field specs.
using RecordLayout = std::span<const FieldSpec>;

constexpr FieldSpec literal(std::string_view t) {
  return {FieldKind::Literal, static_cast<int>(t.size()), 0, t, UNBOUND};
}
constexpr FieldSpec textField(int w, std::int8_t binding = UNBOUND) {
  return {FieldKind::TextField, w, 0, {}, binding};
}
constexpr FieldSpec intField(int w, std::int8_t binding = UNBOUND) {
  return {FieldKind::IntField, w, 1, {}, binding};
}
constexpr FieldSpec zeroFilledIntField(int w, int m, std::int8_t binding = UNBOUND) {
  return {FieldKind::ZeroFilledIntField, w, m, {}, binding};
}
constexpr FieldSpec fixedField(int w, int d, std::int8_t binding = UNBOUND) {
  return {FieldKind::FixedField, w, d, {}, binding};
}
constexpr FieldSpec skipColumns(int n) { return {FieldKind::SkipColumns, n, 0, {}, UNBOUND}; }
constexpr FieldSpec recordBreak() { return {FieldKind::RecordBreak, 0, 0, {}, UNBOUND}; }

/// True for the kinds that take a value (or a destination).
constexpr bool takesValue(FieldKind k) {
  return k == FieldKind::TextField || k == FieldKind::IntField || k == FieldKind::ZeroFilledIntField ||
         k == FieldKind::FixedField;
}

/// Number of value-taking specs of a layout.
constexpr int valueCount(RecordLayout layout) {
  int n = 0;
  for (const FieldSpec& s : layout) n += takesValue(s.kind) ? 1 : 0;
  return n;
}

/// The widest record of a layout, in columns (each RecordBreak starts again at column 0).
constexpr int layoutReach(RecordLayout layout) {
  int p = 0, widest = 0;
  for (const FieldSpec& s : layout) {
    if (s.kind == FieldKind::RecordBreak) {
      p = 0;
      continue;
    }
    p += s.width;
    if (p > widest) widest = p;
  }
  return widest;
}

namespace detail {

/// Where each spec of a layout of one record starts and which value it takes, worked out at compile
/// time for the walks the compiler does (the reading and the writing of the atom line).
template <const auto& Specs>
struct OneRecordPlan {
  static constexpr std::size_t SPEC_COUNT = std::size(Specs);
  struct Place {
    int column;      ///< first column of the spec
    int valueIndex;  ///< the value (or destination) it takes, or -1
  };
  static constexpr std::array<Place, SPEC_COUNT> PLACES = [] {
    std::array<Place, SPEC_COUNT> places{};
    int column = 0, value = 0;
    for (std::size_t i = 0; i < SPEC_COUNT; ++i) {
      places[i] = {column, takesValue(Specs[i].kind) ? value++ : -1};
      column += Specs[i].width;
    }
    return places;
  }();
  static constexpr bool ONE_RECORD = [] {
    for (const FieldSpec& s : Specs)
      if (s.kind == FieldKind::RecordBreak || s.width < 0) return false;
    return true;
  }();
  static_assert(ONE_RECORD, "a layout of one record, no spec of negative width");
};

}  // namespace detail

}  // namespace tweenfab::textio
