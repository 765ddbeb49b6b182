#include "structure/atom_record.h"

#include <cstring>
#include <utility>

namespace tweenfab::structure {

bool isEndRecord(const AtomRecord& record) { return std::memcmp(record.recordName.data(), "END   ", 6) == 0; }

namespace {

// Each field's destination, chosen at compile time: the layout binds its data fields in
// the order AtomField lists them (checked beside the layout), so the n-th one is field n.

template <AtomField F>
textio::FieldDestination destinationOf(AtomRecord& r) {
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
AtomDestinations destinationsInOrder(AtomRecord& record, std::index_sequence<N...>) {
  return {destinationOf<static_cast<AtomField>(N)>(record)...};
}

}  // namespace

AtomDestinations atomDestinations(AtomRecord& record) {
  return destinationsInOrder(record, std::make_index_sequence<ATOM_FIELD_COUNT>{});
}

}  // namespace tweenfab::structure
