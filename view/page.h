#pragma once
// The page: one HTML file that holds the viewer library, its licences and the frames' coordinates, and
// plays the frames.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace view {

/// What the page shows.
struct PageData {
  std::string prefix;            ///< "001"
  std::string lastPrefix;        ///< "003" for a chain of runs 001 to 003; empty for one run
  int runFrames = 0;             ///< frames in each run of a chain (0 for one run)
  std::vector<int> frames;       ///< frame numbers, in order
  std::size_t atoms = 0;         ///< atoms per frame
  std::string topology;          ///< per atom, columns 1-30 and 55-80 of its line (56 bytes)
  std::string coordinates;       ///< per frame and atom, columns 31-54 (24 bytes), frame by frame
};

/// Bytes of the page for `page`, counting frames x atoms x 24 bytes of coordinates (whatever
/// page.coordinates holds yet).
std::uint64_t pageSize(const PageData& page);

/// Writes the page in parts to `sink`.
void writePage(const PageData& page, const std::function<void(std::string_view)>& sink);

/// Appends `bytes` to `out` as the inside of a JSON string that is safe in an HTML script element and
/// keeps every byte as one character: '"', '\\', '<', '>', '&', control bytes and bytes from 0x7F up
/// are written as \uXXXX escapes.
void appendJsonText(std::string_view bytes, std::string& out);

}  // namespace view
