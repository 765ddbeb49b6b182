#pragma once
/// The absolute form of a POSIX path, made as text: shared by every layer whose names use '/'.

#include <cstddef>
#include <string_view>

namespace tweenfab::fileio {

/// Writes into `out`, NUL-terminated, `name` joined to `directory` when it is relative, with "." and
/// ".." taken away as text (no link is looked at). Returns its length; 0 when the name is empty or the
/// result does not fit `capacity` with its NUL.
std::size_t normalisedPosixPath(std::string_view directory, std::string_view name, char* out, std::size_t capacity);

}  // namespace tweenfab::fileio
