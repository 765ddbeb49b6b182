#pragma once
/// The condition catalogue: every I/O condition the program can raise, its severity and its text.

#include <cstdint>
#include <string_view>

namespace tweenfab::fileio {

/// Severity code, stored in the top two bits of a condition value.
enum class Severity : std::uint32_t { Info = 1, Error = 2, Severe = 3 };

/// Condition numbers, the low 16 bits of a condition value.
enum class Condition : std::uint32_t {
  PermissionDenied = 9,
  CannotOverwrite = 10,
  InputRecordTooLong = 22,
  EndOfFile = 24,
  CloseError = 28,
  FileNotFound = 29,
  OpenFailure = 30,
  WriteError = 38,
  ReadError = 39,
  NoSuchDevice = 42,
  FileNameError = 43,
  ListDirectedSyntax = 59,
  InputConversion = 64,
  OutputOverflow = 66,
  ProgramAborting = 200,
};

/// One row of the catalogue.
struct CatalogueEntry {
  Condition number;
  Severity severity;
  std::string_view text;  ///< template: %d is the unit number, %s the file name
};

/// The catalogue, in condition-number order.
inline constexpr CatalogueEntry CONDITION_CATALOGUE[] = {
    {Condition::PermissionDenied, Severity::Severe, "permission to access file denied, unit %d, file %s"},
    {Condition::CannotOverwrite, Severity::Severe, "cannot overwrite existing file, unit %d, file %s"},
    {Condition::InputRecordTooLong, Severity::Severe, "input record too long, unit %d, file %s"},
    {Condition::EndOfFile, Severity::Severe, "end-of-file during read, unit %d, file %s"},
    {Condition::CloseError, Severity::Severe, "CLOSE error, unit %d, file %s"},
    {Condition::FileNotFound, Severity::Severe, "file not found, unit %d, file %s"},
    {Condition::OpenFailure, Severity::Severe, "open failure, unit %d, file %s"},
    {Condition::WriteError, Severity::Severe, "error during write, unit %d, file %s"},
    {Condition::ReadError, Severity::Severe, "error during read, unit %d, file %s"},
    {Condition::NoSuchDevice, Severity::Severe, "no such device, unit %d, file %s"},
    {Condition::FileNameError, Severity::Severe, "file name specification error, unit %d, file %s"},
    {Condition::ListDirectedSyntax, Severity::Severe, "list-directed I/O syntax error, unit %d, file %s"},
    {Condition::InputConversion, Severity::Severe, "input conversion error, unit %d, file %s"},
    {Condition::OutputOverflow, Severity::Severe, "output statement overflows record, unit %d, file %s"},
    {Condition::ProgramAborting, Severity::Error, "program aborting due to %s event"},
};

/// The catalogue row of a condition number.
constexpr const CatalogueEntry& catalogueEntry(Condition c) {
  for (const CatalogueEntry& e : CONDITION_CATALOGUE)
    if (e.number == c) return e;
  return CONDITION_CATALOGUE[0];  // unreachable: every Condition has a row
}

/// The 32-bit condition value: severity in the top two bits, number in the low 16.
constexpr std::uint32_t conditionValue(Condition c) {
  return (static_cast<std::uint32_t>(catalogueEntry(c).severity) << 30) | static_cast<std::uint32_t>(c);
}

static_assert(conditionValue(Condition::FileNotFound) == 0xC000001Du);
static_assert(conditionValue(Condition::ProgramAborting) == 0x800000C8u);

/// The condition number held in a condition value.
constexpr Condition conditionOf(std::uint32_t value) { return static_cast<Condition>(value & 0xFFFFu); }

}  // namespace tweenfab::fileio
