#pragma once
/// The in-memory form of one structure frame and the one column layout of an atom line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "fileio/memory.h"
#include "textio/field_input.h"
#include "textio/field_output.h"
#include "textio/record_layout.h"

namespace tweenfab::structure {

/// One atom line's sixteen fields. Text fields hold the columns as read, with no terminator.
struct AtomRecord {
  std::int32_t serial;
  std::int32_t resSeq;
  float x;
  float y;
  float z;
  float occupancy;
  float tempFactor;
  std::array<char, 1> altLoc;
  std::array<char, 1> iCode;
  std::array<char, 1> chainID;
  std::array<char, 2> element;
  std::array<char, 2> charge;
  std::array<char, 3> resName;
  std::array<char, 4> atomName;
  std::array<char, 4> segID;
  std::array<char, 6> recordName;
};

/// Slots of one frame store; the slot after the last atom holds the END line, so at most 99998 atoms.
inline constexpr int MAX_ATOM_SLOTS = 99999;

/// Most atoms one frame can hold.
inline constexpr int MAX_ATOM_COUNT = MAX_ATOM_SLOTS - 1;

/// A 1-based array of atom records, aligned so that it can be backed by large pages.
struct alignas(fileio::LARGE_STORE_ALIGNMENT) FrameStore {
  AtomRecord slots[MAX_ATOM_SLOTS];

  /// Slot i, 1 <= i <= MAX_ATOM_SLOTS.
  AtomRecord& slot(int i) { return slots[i - 1]; }
  const AtomRecord& slot(int i) const { return slots[i - 1]; }
};

/// True exactly when the record name is the six bytes "END   ".
inline bool isEndRecord(const AtomRecord& record) {
  return std::memcmp(record.recordName.data(), "END   ", 6) == 0;
}

// The atom line, 80 columns:
//          1         2         3         4         5         6         7         8
// 12345678901234567890123456789012345678901234567890123456789012345678901234567890
// ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00      PROT N
inline constexpr textio::FieldSpec ATOM_LINE_SPECS[] = {
    textio::textField(6),      // columns  1-6   recordName
    textio::intField(5),       // columns  7-11  serial
    textio::skipColumns(1),    // column  12
    textio::textField(4),      // columns 13-16  atomName
    textio::textField(1),      // column  17     altLoc
    textio::textField(3),      // columns 18-20  resName
    textio::skipColumns(1),    // column  21
    textio::textField(1),      // column  22     chainID
    textio::intField(4),       // columns 23-26  resSeq
    textio::textField(1),      // column  27     iCode
    textio::skipColumns(3),    // columns 28-30
    textio::fixedField(8, 3),  // columns 31-38  x
    textio::fixedField(8, 3),  // columns 39-46  y
    textio::fixedField(8, 3),  // columns 47-54  z
    textio::fixedField(6, 2),  // columns 55-60  occupancy
    textio::fixedField(6, 2),  // columns 61-66  tempFactor
    textio::skipColumns(6),    // columns 67-72
    textio::textField(4),      // columns 73-76  segID
    textio::textField(2),      // columns 77-78  element
    textio::textField(2),      // columns 79-80  charge
};

/// The record layout of an atom line, used for reading and for writing.
inline constexpr textio::RecordLayout AtomLineLayout{ATOM_LINE_SPECS};

/// The fields of an atom record in the order of the atom line's data fields: the one table from which
/// the values, the destinations and the bound destinations of a record are made, and against which
/// the layout is checked.
inline constexpr auto ATOM_FIELDS = std::make_tuple(
    &AtomRecord::recordName, &AtomRecord::serial, &AtomRecord::atomName, &AtomRecord::altLoc, &AtomRecord::resName,
    &AtomRecord::chainID, &AtomRecord::resSeq, &AtomRecord::iCode, &AtomRecord::x, &AtomRecord::y, &AtomRecord::z,
    &AtomRecord::occupancy, &AtomRecord::tempFactor, &AtomRecord::segID, &AtomRecord::element, &AtomRecord::charge);

/// Field count of an atom line.
inline constexpr int ATOM_FIELD_COUNT = static_cast<int>(std::tuple_size_v<decltype(ATOM_FIELDS)>);

/// The destinations of a slot's sixteen fields, in layout order.
using AtomDestinations = std::array<textio::FieldDestination, ATOM_FIELD_COUNT>;

/// The values of one atom line, in layout order.
using AtomValues = std::array<textio::OutputValue, ATOM_FIELD_COUNT>;

namespace detail {

// What each type of field of the record is read as, written from and read into.
template <std::size_t L>
constexpr textio::FieldKind kindOf(const std::array<char, L>*) { return textio::FieldKind::TextField; }
constexpr textio::FieldKind kindOf(const std::int32_t*) { return textio::FieldKind::IntField; }
constexpr textio::FieldKind kindOf(const float*) { return textio::FieldKind::FixedField; }

template <std::size_t L>
constexpr int lengthOf(const std::array<char, L>*) { return static_cast<int>(L); }
constexpr int lengthOf(const void*) { return 0; }

template <std::size_t L>
[[gnu::always_inline]] inline textio::OutputValue valueOf(const std::array<char, L>& f) { return textio::textValue(f); }
[[gnu::always_inline]] inline textio::OutputValue valueOf(std::int32_t f) { return textio::integerValue(f); }
[[gnu::always_inline]] inline textio::OutputValue valueOf(float f) { return textio::realValue(f); }

template <std::size_t L>
[[gnu::always_inline]] inline textio::FieldDestination destinationOf(std::array<char, L>& f) {
  return textio::textDestination(f);
}
[[gnu::always_inline]] inline textio::FieldDestination destinationOf(std::int32_t& f) {
  return textio::integerDestination(f);
}
[[gnu::always_inline]] inline textio::FieldDestination destinationOf(float& f) { return textio::realDestination(f); }

/// Field N of the table in `record`.
template <std::size_t N, typename Record>
[[gnu::always_inline]] inline auto& fieldOf(Record& record) {
  return record.*std::get<N>(ATOM_FIELDS);
}

/// Which of x, y and z field N is (0, 1, 2), or -1.
template <std::size_t N>
constexpr int coordinateIndex() {
  constexpr auto member = std::get<N>(ATOM_FIELDS);
  if constexpr (std::is_same_v<decltype(member), float AtomRecord::* const>) {
    return member == &AtomRecord::x ? 0 : member == &AtomRecord::y ? 1 : member == &AtomRecord::z ? 2 : -1;
  } else {
    return -1;
  }
}

/// The type of field N of the table.
template <std::size_t N>
using FieldType = std::remove_cvref_t<decltype(std::declval<AtomRecord&>().*std::get<N>(ATOM_FIELDS))>;

/// True when the data fields of the layout take the fields of the table in order, each as its kind,
/// every text field as wide as its field is long.
template <std::size_t... N>
constexpr bool layoutTakesTheTable(textio::RecordLayout layout, std::index_sequence<N...>) {
  const textio::FieldKind kinds[] = {kindOf(static_cast<const FieldType<N>*>(nullptr))...};
  const int lengths[] = {lengthOf(static_cast<const FieldType<N>*>(nullptr))...};
  std::size_t next = 0;
  for (const textio::FieldSpec& s : layout) {
    if (!textio::takesValue(s.kind)) continue;
    if (next == sizeof...(N) || s.kind != kinds[next]) return false;
    if (s.kind == textio::FieldKind::TextField && s.width != lengths[next]) return false;
    ++next;
  }
  return next == sizeof...(N);
}

static_assert(textio::layoutReach(AtomLineLayout) == 80, "an atom line is 80 columns");
static_assert(layoutTakesTheTable(AtomLineLayout, std::make_index_sequence<ATOM_FIELD_COUNT>{}),
              "the atom layout takes the record's fields in the table's order, each as its kind");

/// Field N's value, x, y and z those given.
template <std::size_t N>
[[gnu::always_inline]] inline textio::OutputValue valueAt(const AtomRecord& record, const float (&xyz)[3]) {
  if constexpr (constexpr int c = coordinateIndex<N>(); c >= 0) {
    return valueOf(xyz[c]);
  } else {
    return valueOf(fieldOf<N>(record));
  }
}

template <std::size_t... N>
[[gnu::always_inline]] inline AtomValues valuesInOrder(const AtomRecord& record, const float (&xyz)[3],
                                                       std::index_sequence<N...>) {
  return {valueAt<N>(record, xyz)...};
}

template <std::size_t... N>
inline AtomDestinations destinationsInOrder(AtomRecord& record, std::index_sequence<N...>) {
  return {destinationOf(fieldOf<N>(record))...};
}

}  // namespace detail

/// The sixteen values of `record` in layout order, with x, y and z given separately. Defined here, so
/// that the writer of atom lines sees which kind each value has and tells no kinds apart at run time.
inline AtomValues atomValues(const AtomRecord& record, float x, float y, float z) {
  const float xyz[3] = {x, y, z};
  return detail::valuesInOrder(record, xyz, std::make_index_sequence<ATOM_FIELD_COUNT>{});
}

/// Binds the layout's data fields to the fields of `record`.
inline AtomDestinations atomDestinations(AtomRecord& record) {
  return detail::destinationsInOrder(record, std::make_index_sequence<ATOM_FIELD_COUNT>{});
}

/// The destinations of a slot bound field by field, for the reading walk the compiler does.
struct BoundAtomDestinations {
  AtomRecord& record;
  template <std::size_t N>
  [[gnu::always_inline]] textio::FieldDestination operator()(std::integral_constant<std::size_t, N>) const {
    return detail::destinationOf(detail::fieldOf<N>(record));
  }
};

}  // namespace tweenfab::structure
