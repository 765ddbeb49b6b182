// An atom's values as tweenfab's atom record, checked against the columns of tweenfab's atom line
// layout and written by tweenfab's engine.

#include "prepare/atom_line.h"

#include "structure/atom_columns.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <utility>

namespace prepare {
namespace {

namespace structure = tweenfab::structure;
namespace textio = tweenfab::textio;
using structure::AtomRecord;

// Where a field of the record stands in the layout (structure/atom_columns.h).
template <auto Member>
inline constexpr structure::FieldPlace PLACE = structure::ATOM_PLACE<Member>;

static_assert(PLACE<&AtomRecord::resSeq>.spec.kind == textio::FieldKind::IntField,
              "the residue number is an integer field, left blank by hand when the file gives none");

// A text field's value, left- or right-justified in its array; false when it is too long.
template <std::size_t N>
bool putLeft(std::array<char, N>& field, std::string_view text) {
  if (text.size() > N) return false;
  std::memset(field.data(), ' ', N);
  if (!text.empty()) std::memcpy(field.data(), text.data(), text.size());
  return true;
}

template <std::size_t N>
bool putRight(std::array<char, N>& field, std::string_view text) {
  if (text.size() > N) return false;
  std::memset(field.data(), ' ', N);
  if (!text.empty()) std::memcpy(field.data() + (N - text.size()), text.data(), text.size());
  return true;
}

// Whether the engine writes `value` in an integer field of `spec` as a number and not as asterisks.
bool integerFits(int value, const textio::FieldSpec& spec) {
  char text[textio::MAX_RECORD_LENGTH];
  textio::formatIntField(value, spec.width, spec.digits, text);
  return std::memchr(text, '*', static_cast<std::size_t>(spec.width)) == nullptr;
}

// A real of the line in single precision, as the record holds it; false when no field could hold it
// (and then the conversion is not made: a value beyond the single range has none). A value that
// becomes a subnormal, which rounds to zero in every field of the line, is zero: the engine writes
// a subnormal in exponent form.
bool toSingle(double value, float& single) {
  if (!(std::fabs(value) < 1e30)) return false;
  single = static_cast<float>(value);
  if (std::fpclassify(single) == FP_SUBNORMAL) single = std::signbit(single) ? -0.0f : 0.0f;
  return true;
}

// A magnitude below which every value of a real field fits, sign and rounding included: one less than
// the room of its whole part with a sign (999 for 8.3 columns, 99 for 6.2). realFits decides the rest.
constexpr float surelyFits(const textio::FieldSpec& spec) {
  double room = 1;
  for (int i = 0; i < spec.width - 2 - spec.digits; ++i) room *= 10;
  return static_cast<float>(room - 1);
}

template <auto Member>
bool putReal(AtomRecord& record, double value) {
  constexpr float SURE = surelyFits(PLACE<Member>.spec);
  static_assert(SURE >= 1, "a real field with room for a sign and a whole part");
  float& field = record.*Member;
  if (!toSingle(value, field)) return false;
  return std::fabs(field) < SURE || realFits(field, PLACE<Member>.spec);
}

}  // namespace

double asHeld(double value) {
  float single = 0;
  return toSingle(value, single) ? single : value;
}

bool realFits(float value, const textio::FieldSpec& spec) {
  if (!std::isfinite(value)) return false;
  char text[textio::MAX_RECORD_LENGTH];
  textio::formatFixedField(value, spec.width, spec.digits, text);
  return std::memchr(text, '*', static_cast<std::size_t>(spec.width)) == nullptr;
}

const char* fieldName(RefusedField field) {
  static constexpr const char* NAMES[] = {nullptr,        "serial number", "atom name", "residue name",
                                          "chain",        "residue number", "x",        "y",
                                          "z",            "occupancy",      "temperature factor",
                                          "segment",      "element",        "charge"};
  static_assert(std::size(NAMES) == static_cast<std::size_t>(RefusedField::Charge) + 1, "a name for every field");
  return NAMES[static_cast<std::size_t>(field)];
}

RefusedField fillAtomRecord(const AtomLine& a, AtomRecord& r) {
  std::memcpy(r.recordName.data(), a.hetero ? "HETATM" : "ATOM  ", 6);
  if (!integerFits(a.serial, PLACE<&AtomRecord::serial>.spec)) return RefusedField::SerialNumber;
  r.serial = a.serial;
  if (!putLeft(r.atomName, a.atomName)) return RefusedField::AtomName;
  r.altLoc[0] = a.altLoc;
  if (!putRight(r.resName, a.residueName)) return RefusedField::ResidueName;
  if (!putLeft(r.chainID, a.chain)) return RefusedField::Chain;
  if (a.resSeq && !integerFits(*a.resSeq, PLACE<&AtomRecord::resSeq>.spec)) return RefusedField::ResidueNumber;
  r.resSeq = a.resSeq.value_or(0);
  r.iCode[0] = a.iCode;
  if (!putReal<&AtomRecord::x>(r, a.x)) return RefusedField::X;
  if (!putReal<&AtomRecord::y>(r, a.y)) return RefusedField::Y;
  if (!putReal<&AtomRecord::z>(r, a.z)) return RefusedField::Z;
  if (!putReal<&AtomRecord::occupancy>(r, a.occupancy)) return RefusedField::Occupancy;
  if (!putReal<&AtomRecord::tempFactor>(r, a.tempFactor)) return RefusedField::TemperatureFactor;
  if (!putLeft(r.segID, a.segment)) return RefusedField::Segment;
  if (!putRight(r.element, a.element)) return RefusedField::Element;
  if (a.charge < -9 || a.charge > 9) return RefusedField::Charge;
  if (a.charge == 0) {
    std::memcpy(r.charge.data(), "  ", 2);
  } else {
    r.charge[0] = static_cast<char>('0' + (a.charge < 0 ? -a.charge : a.charge));
    r.charge[1] = a.charge < 0 ? '-' : '+';
  }
  return RefusedField::None;
}

RefusedField formatAtomLine(const AtomLine& atom, char* line) {
  AtomRecord record;
  if (const RefusedField field = fillAtomRecord(atom, record); field != RefusedField::None) return field;
  textio::formatRecordOf<structure::ATOM_LINE_SPECS>(line, structure::atomValues(record, record.x, record.y, record.z));
  if (!atom.resSeq) {
    constexpr structure::FieldPlace resSeq = PLACE<&AtomRecord::resSeq>;
    std::memset(line + resSeq.column, ' ', static_cast<std::size_t>(resSeq.spec.width));
  }
  return RefusedField::None;
}

}  // namespace prepare
