#pragma once
// An in-memory platform layer for the fuzz targets: files are byte strings held here, the process
// end is a C++ exception the target catches, and every write can be checked as it is made.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/units.h"

namespace fuzz {

/// Thrown where the program would end its process.
struct ProcessEnd {
  int status;
};

/// The folder every relative name is resolved in.
inline constexpr std::string_view CURRENT_DIRECTORY = "/fuzz";

/// Makes `name` (relative to CURRENT_DIRECTORY) a file holding `bytes`.
void putFile(std::string_view name, std::string_view bytes);

/// The bytes of a file, or nullptr when there is none.
const std::string* fileBytes(std::string_view name);

/// Forgets every file and open handle, and releases every buffer the program did not release
/// because its process "ended" while the buffer was in use.
void resetWorld();

/// Releases every buffer the program still holds because its process "ended" while it was in use.
void releaseHeldBuffers();

/// Called with every write the program makes to standard output, standard error or a file.
using WriteCheck = void (*)(tweenfab::fileio::OsHandle handle, const char* bytes, std::size_t length);
void setWriteCheck(WriteCheck check);

/// The handle of standard output and of the error stream.
inline constexpr tweenfab::fileio::OsHandle STANDARD_OUTPUT = 1;
inline constexpr tweenfab::fileio::OsHandle STANDARD_ERROR = 2;

}  // namespace fuzz
