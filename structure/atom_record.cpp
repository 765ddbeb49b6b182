#include "structure/atom_record.h"

#include <cstring>

namespace tweenfab::structure {

bool isEndRecord(const AtomRecord& record) { return std::memcmp(record.recordName.data(), "END   ", 6) == 0; }

namespace {

textio::FieldDestination destinationOf(AtomRecord& r, AtomField f) {
  using textio::integerDestination;
  using textio::realDestination;
  using textio::textDestination;
  switch (f) {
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

textio::OutputValue valueOf(const AtomRecord& r, AtomField f, float x, float y, float z) {
  using textio::integerValue;
  using textio::realValue;
  using textio::textValue;
  switch (f) {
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

}  // namespace

AtomDestinations atomDestinations(AtomRecord& record) {
  AtomDestinations d{};
  std::size_t n = 0;
  for (const textio::FieldSpec& s : AtomLineLayout)
    if (textio::takesValue(s.kind)) d[n++] = destinationOf(record, static_cast<AtomField>(s.binding));
  return d;
}

AtomValues atomValues(const AtomRecord& record, float x, float y, float z) {
  AtomValues v{};
  std::size_t n = 0;
  for (const textio::FieldSpec& s : AtomLineLayout)
    if (textio::takesValue(s.kind)) v[n++] = valueOf(record, static_cast<AtomField>(s.binding), x, y, z);
  return v;
}

}  // namespace tweenfab::structure
