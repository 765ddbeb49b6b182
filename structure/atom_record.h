#pragma once
/// The in-memory form of one structure frame and the one column layout of an atom line.

#include <array>
#include <cstdint>
#include <cstring>
#include <tuple>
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

/// The fields of an atom record, as the atom line layout binds them.
enum class AtomField : std::int8_t {
  recordName, serial, atomName, altLoc, resName, chainID, resSeq, iCode,
  x, y, z, occupancy, tempFactor, segID, element, charge,
};

/// Field count of an atom line.
inline constexpr int ATOM_FIELD_COUNT = 16;

namespace detail {
constexpr std::int8_t bind(AtomField f) { return static_cast<std::int8_t>(f); }
}  // namespace detail

// The atom line, 80 columns:
//          1         2         3         4         5         6         7         8
// 12345678901234567890123456789012345678901234567890123456789012345678901234567890
// ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00      PROT N
inline constexpr textio::FieldSpec ATOM_LINE_SPECS[] = {
    textio::textField(6, detail::bind(AtomField::recordName)),    // columns  1-6   recordName
    textio::intField(5, detail::bind(AtomField::serial)),         // columns  7-11  serial
    textio::skipColumns(1),                                       // column  12
    textio::textField(4, detail::bind(AtomField::atomName)),      // columns 13-16  atomName
    textio::textField(1, detail::bind(AtomField::altLoc)),        // column  17     altLoc
    textio::textField(3, detail::bind(AtomField::resName)),       // columns 18-20  resName
    textio::skipColumns(1),                                       // column  21
    textio::textField(1, detail::bind(AtomField::chainID)),       // column  22     chainID
    textio::intField(4, detail::bind(AtomField::resSeq)),         // columns 23-26  resSeq
    textio::textField(1, detail::bind(AtomField::iCode)),         // column  27     iCode
    textio::skipColumns(3),                                       // columns 28-30
    textio::fixedField(8, 3, detail::bind(AtomField::x)),         // columns 31-38  x
    textio::fixedField(8, 3, detail::bind(AtomField::y)),         // columns 39-46  y
    textio::fixedField(8, 3, detail::bind(AtomField::z)),         // columns 47-54  z
    textio::fixedField(6, 2, detail::bind(AtomField::occupancy)), // columns 55-60  occupancy
    textio::fixedField(6, 2, detail::bind(AtomField::tempFactor)),// columns 61-66  tempFactor
    textio::skipColumns(6),                                       // columns 67-72
    textio::textField(4, detail::bind(AtomField::segID)),         // columns 73-76  segID
    textio::textField(2, detail::bind(AtomField::element)),       // columns 77-78  element
    textio::textField(2, detail::bind(AtomField::charge)),        // columns 79-80  charge
};

/// The record layout of an atom line, used for reading and for writing.
inline constexpr textio::RecordLayout AtomLineLayout{ATOM_LINE_SPECS};

/// The destinations of a slot's sixteen fields, in layout order.
using AtomDestinations = std::array<textio::FieldDestination, ATOM_FIELD_COUNT>;

/// The values of one atom line, in layout order.
using AtomValues = std::array<textio::OutputValue, ATOM_FIELD_COUNT>;

namespace detail {

// Each field's value, chosen at compile time: the layout binds its data fields in the order
// AtomField lists them (checked beside the layout), so the n-th value is field n's.
template <AtomField F>
[[gnu::always_inline]] inline textio::OutputValue valueOf(const AtomRecord& r, float x, float y, float z) {
  using textio::integerValue;
  using textio::realValue;
  using textio::textValue;
  switch (F) {
    case AtomField::recordName: return textValue(r.recordName);
    case AtomField::serial: return integerValue(r.serial);
    case AtomField::atomName: return textValue(r.atomName);
    case AtomField::altLoc: return textValue(r.altLoc);
    case AtomField::resName: return textValue(r.resName);
    case AtomField::chainID: return textValue(r.chainID);
    case AtomField::resSeq: return integerValue(r.resSeq);
    case AtomField::iCode: return textValue(r.iCode);
    case AtomField::x: return realValue(x);
    case AtomField::y: return realValue(y);
    case AtomField::z: return realValue(z);
    case AtomField::occupancy: return realValue(r.occupancy);
    case AtomField::tempFactor: return realValue(r.tempFactor);
    case AtomField::segID: return textValue(r.segID);
    case AtomField::element: return textValue(r.element);
    case AtomField::charge: return textValue(r.charge);
  }
  return textValue(r.recordName);  // unreachable: every field is listed
}

template <std::size_t... N>
[[gnu::always_inline]] inline AtomValues valuesInOrder(const AtomRecord& record, float x, float y, float z,
                                                       std::index_sequence<N...>) {
  return {valueOf<static_cast<AtomField>(N)>(record, x, y, z)...};
}

}  // namespace detail

/// The sixteen values of `record` in layout order, with x, y and z given separately. Defined here, so
/// that the writer of atom lines sees which kind each value has and tells no kinds apart at run time.
inline AtomValues atomValues(const AtomRecord& record, float x, float y, float z) {
  return detail::valuesInOrder(record, x, y, z, std::make_index_sequence<ATOM_FIELD_COUNT>{});
}

}  // namespace tweenfab::structure

namespace tweenfab::structure::detail {

/// What kind of value a field of the record holds, and how many characters a text field has.
struct FieldShape {
  textio::FieldKind readAs;  ///< TextField, IntField or FixedField
  int length;                ///< characters of a text field, 0 otherwise
};

constexpr FieldShape shapeOf(AtomField f) {
  using textio::FieldKind;
  switch (f) {
    case AtomField::recordName: return {FieldKind::TextField, std::tuple_size_v<decltype(AtomRecord::recordName)>};
    case AtomField::atomName: return {FieldKind::TextField, std::tuple_size_v<decltype(AtomRecord::atomName)>};
    case AtomField::altLoc: return {FieldKind::TextField, std::tuple_size_v<decltype(AtomRecord::altLoc)>};
    case AtomField::resName: return {FieldKind::TextField, std::tuple_size_v<decltype(AtomRecord::resName)>};
    case AtomField::chainID: return {FieldKind::TextField, std::tuple_size_v<decltype(AtomRecord::chainID)>};
    case AtomField::iCode: return {FieldKind::TextField, std::tuple_size_v<decltype(AtomRecord::iCode)>};
    case AtomField::segID: return {FieldKind::TextField, std::tuple_size_v<decltype(AtomRecord::segID)>};
    case AtomField::element: return {FieldKind::TextField, std::tuple_size_v<decltype(AtomRecord::element)>};
    case AtomField::charge: return {FieldKind::TextField, std::tuple_size_v<decltype(AtomRecord::charge)>};
    case AtomField::serial:
    case AtomField::resSeq: return {FieldKind::IntField, 0};
    case AtomField::x:
    case AtomField::y:
    case AtomField::z:
    case AtomField::occupancy:
    case AtomField::tempFactor: return {FieldKind::FixedField, 0};
  }
  return {FieldKind::Literal, 0};
}

/// True when the data fields of the layout are bound, in travel order, to every field of the record
/// once, each to a field of its own kind, and every text width equals its field's length.
constexpr bool bindsEveryFieldInOrder(textio::RecordLayout layout) {
  int next = 0;
  for (const textio::FieldSpec& s : layout) {
    if (!textio::takesValue(s.kind)) continue;
    if (s.binding != next) return false;
    const FieldShape shape = shapeOf(static_cast<AtomField>(s.binding));
    if (shape.readAs != s.kind) return false;
    if (s.kind == textio::FieldKind::TextField && s.width != shape.length) return false;
    ++next;
  }
  return next == ATOM_FIELD_COUNT;
}

static_assert(textio::layoutReach(AtomLineLayout) == 80, "an atom line is 80 columns");
static_assert(textio::valueCount(AtomLineLayout) == ATOM_FIELD_COUNT, "an atom line carries 16 values");
static_assert(bindsEveryFieldInOrder(AtomLineLayout), "the atom layout binds each field once, by name");

}  // namespace tweenfab::structure::detail

namespace tweenfab::structure {

namespace detail {

// Each field's destination, chosen at compile time: the layout binds its data fields in the order
// AtomField lists them (checked beside the layout), so the n-th one is field n.
template <AtomField F>
inline textio::FieldDestination destinationOf(AtomRecord& r) {
  using textio::integerDestination;
  using textio::realDestination;
  using textio::textDestination;
  switch (F) {
    case AtomField::recordName: return textDestination(r.recordName);
    case AtomField::serial: return integerDestination(r.serial);
    case AtomField::atomName: return textDestination(r.atomName);
    case AtomField::altLoc: return textDestination(r.altLoc);
    case AtomField::resName: return textDestination(r.resName);
    case AtomField::chainID: return textDestination(r.chainID);
    case AtomField::resSeq: return integerDestination(r.resSeq);
    case AtomField::iCode: return textDestination(r.iCode);
    case AtomField::x: return realDestination(r.x);
    case AtomField::y: return realDestination(r.y);
    case AtomField::z: return realDestination(r.z);
    case AtomField::occupancy: return realDestination(r.occupancy);
    case AtomField::tempFactor: return realDestination(r.tempFactor);
    case AtomField::segID: return textDestination(r.segID);
    case AtomField::element: return textDestination(r.element);
    case AtomField::charge: return textDestination(r.charge);
  }
  return textDestination(r.recordName);  // unreachable: every field is listed
}

template <std::size_t... N>
inline AtomDestinations destinationsInOrder(AtomRecord& record, std::index_sequence<N...>) {
  return {destinationOf<static_cast<AtomField>(N)>(record)...};
}

}  // namespace detail

/// Binds the layout's data fields to the fields of `record`, by name.
inline AtomDestinations atomDestinations(AtomRecord& record) {
  return detail::destinationsInOrder(record, std::make_index_sequence<ATOM_FIELD_COUNT>{});
}

/// The destinations of a slot bound field by field, for a reader that walks the layout at compile time.
struct BoundAtomDestinations {
  AtomRecord& record;
  template <std::size_t N>
  textio::FieldDestination operator()(std::integral_constant<std::size_t, N>) const {
    return detail::destinationOf<static_cast<AtomField>(N)>(record);
  }
};

}  // namespace tweenfab::structure
