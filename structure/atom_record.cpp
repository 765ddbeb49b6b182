#include "structure/atom_record.h"

#include <cstring>
#include <utility>

namespace tweenfab::structure {

bool isEndRecord(const AtomRecord& record) { return std::memcmp(record.recordName.data(), "END   ", 6) == 0; }

namespace {

// Each field's value, chosen at compile time: the layout binds its data fields in
// the order AtomField lists them (checked beside the layout), so the n-th one is field n.

template <AtomField F>
textio::OutputValue valueOf(const AtomRecord& r, float x, float y, float z) {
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
AtomValues valuesInOrder(const AtomRecord& record, float x, float y, float z, std::index_sequence<N...>) {
  return {valueOf<static_cast<AtomField>(N)>(record, x, y, z)...};
}

}  // namespace

AtomValues atomValues(const AtomRecord& record, float x, float y, float z) {
  return valuesInOrder(record, x, y, z, std::make_index_sequence<ATOM_FIELD_COUNT>{});
}

}  // namespace tweenfab::structure
