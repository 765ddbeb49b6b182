#pragma once
/// Record layouts: constant tables of field specs that describe one fixed-column read or write.

#include <cstddef>
#include <cstdint>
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

/// One row of a layout.
struct FieldSpec {
  FieldKind kind;
  int width;              ///< w; n for SkipColumns; the length of a Literal
  int digits;             ///< m for ZeroFilledIntField (1 for IntField); d for FixedField
  std::string_view text;  ///< the text of a Literal
};

/// An ordered list of field specs.
using RecordLayout = std::span<const FieldSpec>;

constexpr FieldSpec literal(std::string_view t) { return {FieldKind::Literal, static_cast<int>(t.size()), 0, t}; }
constexpr FieldSpec textField(int w) { return {FieldKind::TextField, w, 0, {}}; }
constexpr FieldSpec intField(int w) { return {FieldKind::IntField, w, 1, {}}; }
constexpr FieldSpec zeroFilledIntField(int w, int m) { return {FieldKind::ZeroFilledIntField, w, m, {}}; }
constexpr FieldSpec fixedField(int w, int d) { return {FieldKind::FixedField, w, d, {}}; }
constexpr FieldSpec skipColumns(int n) { return {FieldKind::SkipColumns, n, 0, {}}; }
constexpr FieldSpec recordBreak() { return {FieldKind::RecordBreak, 0, 0, {}}; }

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

}  // namespace tweenfab::textio
