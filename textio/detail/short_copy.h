#pragma once
/// Copies and fills of a few bytes, the size of one field, done with fixed-size moves so that the
/// engines make no library call per field. Longer runs go to memcpy and memset.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tweenfab::textio::detail {

/// Copies n bytes from `from` to `to`; the ranges do not overlap.
inline void copyShort(char* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {  // two 8-byte moves that overlap in the middle
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n >= 2) {
    std::uint16_t head, tail;
    std::memcpy(&head, from, 2);
    std::memcpy(&tail, from + n - 2, 2);
    std::memcpy(to, &head, 2);
    std::memcpy(to + n - 2, &tail, 2);
  } else if (n == 1) {
    *to = *from;
  }
}

/// Sets n bytes at `to` to `c`.
inline void fillShort(char* to, char c, std::size_t n) {
  if (n > 16) {
    std::memset(to, c, n);
  } else if (n >= 8) {
    std::memset(to, c, 8);
    std::memset(to + n - 8, c, 8);
  } else if (n >= 4) {
    std::memset(to, c, 4);
    std::memset(to + n - 4, c, 4);
  } else if (n >= 2) {
    std::memset(to, c, 2);
    std::memset(to + n - 2, c, 2);
  } else if (n == 1) {
    *to = c;
  }
}

}  // namespace tweenfab::textio::detail
