#pragma once
// One atom line as tweenfab writes it: the values of an atom as a record of tweenfab's
// (structure::AtomRecord), written by tweenfab's output engine through its atom line layout
// (structure::ATOM_LINE_SPECS), so that the columns and the numbers are those tweenfab reads and writes.
//
// What is prepare's own is the filling of the record: the atom name in gemmi's PDB alignment (a
// one-letter element's name from column 14), the residue name and the element right-justified, the
// chain and the segment left-justified, the charge as "2+", "1-" or blanks, and a residue number the
// file did not give left blank; and the refusal of a value the columns cannot hold, decided before
// anything is written, with the engine's rounding.

#include <optional>
#include <string_view>

#include "structure/atom_record.h"
#include "textio/field_output.h"

namespace prepare {

inline constexpr int ATOM_LINE_WIDTH = tweenfab::textio::recordLengthOf<tweenfab::structure::ATOM_LINE_SPECS>();

/// The values of one atom line.
struct AtomLine {
  bool hetero = false;
  int serial = 0;
  std::string_view atomName;  ///< as the PDB format aligns it (gemmi's padded name), at most 4
  char altLoc = ' ';
  std::string_view residueName;
  std::string_view chain;
  std::optional<int> resSeq;
  char iCode = ' ';
  double x = 0, y = 0, z = 0;
  double occupancy = 1, tempFactor = 0;
  std::string_view segment;
  std::string_view element;
  int charge = 0;
};

/// The field of an atom line whose value its columns cannot hold.
enum class RefusedField : unsigned char {
  None,
  SerialNumber,
  AtomName,
  ResidueName,
  Chain,
  ResidueNumber,
  X,
  Y,
  Z,
  Occupancy,
  TemperatureFactor,
  Segment,
  Element,
  Charge,
};

/// The name of a refused field in messages ("serial number", "x", "temperature factor", ...); nullptr
/// for None. The one table of the names.
const char* fieldName(RefusedField field);

/// Fills `record` from `atom`. Returns None, or the first field whose value its columns cannot hold:
/// a real as tweenfab's engine writes it, in single precision rounded to its decimals (so 9999.9994
/// fits and 9999.9996 does not). `record` holds anything after a refusal.
RefusedField fillAtomRecord(const AtomLine& atom, tweenfab::structure::AtomRecord& record);

/// Fills `line` (ATOM_LINE_WIDTH characters, no line end) through fillAtomRecord and the engine;
/// returns what fillAtomRecord returns, and writes nothing after a refusal.
RefusedField formatAtomLine(const AtomLine& atom, char* line);

/// A real of the line as the record holds it (in single precision), for telling why it was refused: a
/// value beyond the single range as it is.
double asHeld(double value);

/// Whether tweenfab's engine writes `value` in `spec`'s columns (a real field) as a number and not
/// as asterisks; false for a value that is not finite.
bool realFits(float value, const tweenfab::textio::FieldSpec& spec);

}  // namespace prepare
