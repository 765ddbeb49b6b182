#pragma once
/// Memory for the few buffers that grow at run time (the line buffer of a reader).

#include <cstddef>

namespace tweenfab::fileio {

/// Resizes a buffer obtained from here (or nullptr); returns nullptr when memory cannot be had,
/// leaving the old buffer as it was.
void* resizeBuffer(void* buffer, std::size_t size);

/// Releases a buffer obtained from resizeBuffer.
void releaseBuffer(void* buffer);

}  // namespace tweenfab::fileio
