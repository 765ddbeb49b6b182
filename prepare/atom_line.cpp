// Writing one atom line, every field in its columns.

#include "prepare/atom_line.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace prepare {
namespace {

// Right-justifies `text` in columns [from, from + width) (1-based); false when it is too long.
bool putRight(char* line, int from, int width, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(width)) return false;
  std::memcpy(line + from - 1 + width - static_cast<int>(text.size()), text.data(), text.size());
  return true;
}

bool putLeft(char* line, int from, int width, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(width)) return false;
  std::memcpy(line + from - 1, text.data(), text.size());
  return true;
}

bool putInt(char* line, int from, int width, int value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return putRight(line, from, width, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

// A real with `decimals` decimals, rounded as the value's binary form says; a value that rounds to
// zero is written without a sign.
bool putFixed(char* line, int from, int width, int decimals, double value) {
  if (!std::isfinite(value)) return false;
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return false;
  std::string_view text(digits, static_cast<std::size_t>(result.ptr - digits));
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string_view::npos) text.remove_prefix(1);
  return putRight(line, from, width, text);
}

}  // namespace

const char* formatAtomLine(const AtomLine& a, char* line) {
  std::memset(line, ' ', ATOM_LINE_WIDTH);
  std::memcpy(line, a.hetero ? "HETATM" : "ATOM  ", 6);
  if (!putInt(line, 7, 5, a.serial)) return "serial number";
  if (!putLeft(line, 13, 4, a.atomName)) return "atom name";
  line[16] = a.altLoc;
  if (!putRight(line, 18, 3, a.residueName)) return "residue name";
  if (!putLeft(line, 22, 1, a.chain)) return "chain";
  if (a.resSeq && !putInt(line, 23, 4, *a.resSeq)) return "residue number";
  line[26] = a.iCode;
  if (!putFixed(line, 31, 8, 3, a.x)) return "x";
  if (!putFixed(line, 39, 8, 3, a.y)) return "y";
  if (!putFixed(line, 47, 8, 3, a.z)) return "z";
  if (!putFixed(line, 55, 6, 2, a.occupancy)) return "occupancy";
  if (!putFixed(line, 61, 6, 2, a.tempFactor)) return "temperature factor";
  if (!putLeft(line, 73, 4, a.segment)) return "segment";
  if (!putRight(line, 77, 2, a.element)) return "element";
  if (a.charge != 0) {
    if (a.charge < -9 || a.charge > 9) return "charge";
    line[78] = static_cast<char>('0' + (a.charge < 0 ? -a.charge : a.charge));
    line[79] = a.charge < 0 ? '-' : '+';
  }
  return nullptr;
}

}  // namespace prepare
