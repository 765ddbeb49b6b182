// Writing one atom line, every field in its columns.

#include "prepare/atom_line.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace prepare {
namespace {

// Right-justifies `text` in columns [from, from + width) (1-based); false when it is too long.
bool putRight(char* line, int from, int width, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(width)) return false;
  if (!text.empty()) std::memcpy(line + from - 1 + width - static_cast<int>(text.size()), text.data(), text.size());
  return true;
}

bool putLeft(char* line, int from, int width, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(width)) return false;
  if (!text.empty()) std::memcpy(line + from - 1, text.data(), text.size());
  return true;
}

// The three digits of every number below 1000.
struct ThreeDigits {
  char digits[1000][3];
  constexpr ThreeDigits() : digits{} {
    for (int n = 0; n < 1000; ++n) {
      digits[n][0] = static_cast<char>('0' + n / 100);
      digits[n][1] = static_cast<char>('0' + n / 10 % 10);
      digits[n][2] = static_cast<char>('0' + n % 10);
    }
  }
};
constexpr ThreeDigits THREE_DIGITS;

// Writes the digits of `magnitude` right to left ending just before `end`, at least `minDigits` of
// them; returns where they start.
char* digitsBefore(char* end, unsigned long long magnitude, int minDigits) {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 || end - p < minDigits);
  return p;
}

bool putInt(char* line, int from, int width, int value) {
  char text[16];
  char* end = text + sizeof text;
  const long long wide = value;
  const unsigned long long magnitude =
      wide < 0 ? 0ULL - static_cast<unsigned long long>(wide) : static_cast<unsigned long long>(wide);
  char* p = digitsBefore(end, magnitude, 1);
  if (value < 0) *--p = '-';
  return putRight(line, from, width, std::string_view(p, static_cast<std::size_t>(end - p)));
}

// A real with `decimals` decimals, rounded as the value's binary form says (half to even); a value
// that rounds to zero is written without a sign. This is the definition; putFixed below is the usual
// way there.
bool putFixedExact(char* line, int from, int width, int decimals, double value) {
  if (!std::isfinite(value)) return false;
  char digits[400];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return false;
  std::string_view text(digits, static_cast<std::size_t>(result.ptr - digits));
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string_view::npos) text.remove_prefix(1);
  return putRight(line, from, width, text);
}

}  // namespace

bool formatFixedField(char* line, int from, int width, int decimals, double value) {
  // The value scaled to whole units of the last decimal. Below 1e9 units the product is off by less
  // than 1e-6 of a unit, so rounding it gives the exact value's rounding unless the value lies that
  // near a half; those, and every larger or odd value, take the exact way.
  const double scale = decimals == 3 ? 1000.0 : decimals == 2 ? 100.0 : 0.0;
  const double scaled = value * scale;
  if (scale == 0.0 || !(std::fabs(scaled) < 1e9)) return putFixedExact(line, from, width, decimals, value);
  // Conversions to integer truncate; away from a half, adding a half before truncating rounds.
  const long long truncated = static_cast<long long>(scaled);
  const double fraction = std::fabs(scaled - static_cast<double>(truncated));
  if (std::fabs(fraction - 0.5) < 1e-6) return putFixedExact(line, from, width, decimals, value);
  const long long units = truncated + (fraction > 0.5 ? (scaled < 0 ? -1 : 1) : 0);
  // Below 1e9 units: 32 bits hold the magnitude.
  const std::uint32_t magnitude = static_cast<std::uint32_t>(units < 0 ? -units : units);
  const std::uint32_t divisor = decimals == 3 ? 1000 : 100;
  // Right to left straight into the field: the decimals, the point, the whole part, the sign.
  char* end = line + from - 1 + width;
  const std::uint32_t decimalDigits = magnitude % divisor;
  std::memcpy(end - decimals, THREE_DIGITS.digits[decimalDigits] + (3 - decimals), static_cast<std::size_t>(decimals));
  char* p = end - decimals;
  *--p = '.';
  std::uint32_t whole = magnitude / divisor;
  // Up to six digits from the table, in two groups; a larger whole part (only a field wider than an
  // atom line's could hold it) takes the exact way.
  if (whole >= 1000000) return putFixedExact(line, from, width, decimals, value);
  const int digits = whole < 10 ? 1 : whole < 100 ? 2 : whole < 1000 ? 3 : whole < 10000 ? 4 : whole < 100000 ? 5 : 6;
  if (digits + (units < 0 ? 1 : 0) > static_cast<int>(p - (line + from - 1))) return false;
  if (digits > 3) {
    std::memcpy(p - 3, THREE_DIGITS.digits[whole % 1000], 3);
    p -= 3;
    whole /= 1000;
    std::memcpy(p - (digits - 3), THREE_DIGITS.digits[whole] + (6 - digits), static_cast<std::size_t>(digits - 3));
    p -= digits - 3;
  } else {
    std::memcpy(p - digits, THREE_DIGITS.digits[whole] + (3 - digits), static_cast<std::size_t>(digits));
    p -= digits;
  }
  if (units < 0) *--p = '-';
  return true;
}

bool formatFixedFieldExact(char* line, int from, int width, int decimals, double value) {
  return putFixedExact(line, from, width, decimals, value);
}

namespace {

bool putFixed(char* line, int from, int width, int decimals, double value) {
  return formatFixedField(line, from, width, decimals, value);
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
