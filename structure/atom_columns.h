#pragma once
/// Where each field of the atom record stands in the atom line: found at compile time from the record's
/// field table and the one layout, so that code which looks at columns follows the layout.

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "structure/atom_record.h"

namespace tweenfab::structure {

/// A field's spec in the atom layout and its first column, from 0.
struct FieldPlace {
  textio::FieldSpec spec;
  int column;
  constexpr int end() const { return column + spec.width; }  ///< one past its last column
};

namespace detail {

template <typename A, typename B>
constexpr bool sameMember(A a, B b) {
  if constexpr (std::is_same_v<A, B>) {
    return a == b;
  } else {
    return false;
  }
}

/// The index of `Member` among the layout's values.
template <auto Member>
constexpr std::size_t valueIndexOf() {
  return []<std::size_t... N>(std::index_sequence<N...>) {
    std::size_t index = ATOM_FIELD_COUNT;
    ((index = sameMember(std::get<N>(ATOM_FIELDS), Member) ? N : index), ...);
    return index;
  }(std::make_index_sequence<ATOM_FIELD_COUNT>{});
}

template <auto Member>
constexpr FieldPlace placeOf() {
  constexpr std::size_t wanted = valueIndexOf<Member>();
  static_assert(wanted < ATOM_FIELD_COUNT, "a field of the record's table");
  std::size_t value = 0;
  int column = 0;
  for (const textio::FieldSpec& s : ATOM_LINE_SPECS) {
    if (textio::takesValue(s.kind) && value++ == wanted) return {s, column};
    column += s.width;
  }
  return {};
}

}  // namespace detail

/// The place of a field of the record, e.g. ATOM_PLACE<&AtomRecord::x>.column == 30.
template <auto Member>
inline constexpr FieldPlace ATOM_PLACE = detail::placeOf<Member>();

/// Columns of a whole atom line.
inline constexpr int ATOM_LINE_COLUMNS = textio::layoutReach(AtomLineLayout);

/// The coordinate columns x, y, z (31-54 in the usual counting), and the columns before them (1-30), which
/// say which atom a line is.
inline constexpr int COORDINATES_BEGIN = ATOM_PLACE<&AtomRecord::x>.column;
inline constexpr int COORDINATES_END = ATOM_PLACE<&AtomRecord::z>.end();
static_assert(ATOM_PLACE<&AtomRecord::y>.column == ATOM_PLACE<&AtomRecord::x>.end() &&
                  ATOM_PLACE<&AtomRecord::z>.column == ATOM_PLACE<&AtomRecord::y>.end(),
              "x, y and z stand side by side");

}  // namespace tweenfab::structure
