#pragma once
/// Memory for the few buffers that grow at run time (the line buffer of a reader), and the placing of
/// the large stores that live for the whole run (the frame stores). The platform layer implements these.

#include <cstddef>

namespace tweenfab::fileio {

/// Resizes a buffer obtained from here (or nullptr); returns nullptr when memory cannot be had,
/// leaving the old buffer as it was.
void* resizeBuffer(void* buffer, std::size_t size);

/// Releases a buffer obtained from resizeBuffer.
void releaseBuffer(void* buffer);

/// Alignment of a large store: one large page where the platform maps memory in large pages, so that a
/// store of whole large pages can be backed by them from its first byte. The build gives the size with
/// the choice of the platform layer; a platform without large pages keeps a cache line.
#ifdef TWEENFAB_LARGE_PAGE_SIZE
inline constexpr std::size_t LARGE_STORE_ALIGNMENT = TWEENFAB_LARGE_PAGE_SIZE;
#else
inline constexpr std::size_t LARGE_STORE_ALIGNMENT = 64;
#endif

/// Asks the system to back the whole large pages inside [start, start + length) with large pages
/// when they are first touched: a store that is filled line by line then costs a few page faults in
/// place of one for every small page. Only a hint; nothing changes where the system has none.
void preferLargePages(void* start, std::size_t length);

}  // namespace tweenfab::fileio
