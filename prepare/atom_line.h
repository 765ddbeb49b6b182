#pragma once
// One atom line in the 80-column layout tweenfab reads.
//
//   columns  field                  written as
//    1- 6    record name            "ATOM  " or "HETATM"
//    7-11    serial                 right-justified integer
//   13-16    atom name              gemmi's PDB alignment (a one-letter element's name from column 14)
//   17       alternate location     the letter, or a blank
//   18-20    residue name           right-justified
//   22       chain                  one character
//   23-26    residue number         right-justified integer (blank when the file gave none)
//   27       insertion code         the letter, or a blank
//   31-54    x, y, z                8 columns, 3 decimals each
//   55-60    occupancy              6 columns, 2 decimals
//   61-66    temperature factor     6 columns, 2 decimals
//   73-76    segment                left-justified
//   77-78    element                right-justified, upper case
//   79-80    charge                 "2+", "1-", or blanks
// Columns 12, 21, 28-30 and 67-72 are blank.

#include <optional>
#include <string_view>

namespace prepare {

inline constexpr int ATOM_LINE_WIDTH = 80;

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

/// Fills `line` (80 characters, no line end). Returns nullptr, or the name of the first field whose
/// value its columns cannot hold ("x", "chain", "residue number", ...); numbers are rounded to their
/// decimals first, so 9999.9994 fits and 9999.9995 does not.
const char* formatAtomLine(const AtomLine& atom, char* line);

/// One real field of the line: `value` with `decimals` decimals right-justified in columns
/// [from, from + width) (1-based), rounded as the value's binary form says, half to even, and without
/// a sign when it rounds to zero; false when it does not fit. The columns hold blanks beforehand and
/// hold anything after a false. formatFixedField is the usual way,
/// formatFixedFieldExact the definition it is checked against.
bool formatFixedField(char* line, int from, int width, int decimals, double value);
bool formatFixedFieldExact(char* line, int from, int width, int decimals, double value);

}  // namespace prepare
