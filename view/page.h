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
};

/// Bytes of the page for `page`, with frames x atoms x 24 bytes of coordinates (columns 31-54 of each
/// atom line).
std::uint64_t pageSize(const PageData& page);

/// The page is written in three steps, to `sink` in parts, so that no frame's coordinates need be kept
/// once they are written: writePageStart with the first frame's coordinates (atoms x 24 bytes, empty
/// when the page has no frames), then the other frames' coordinates one after the other, in the order
/// of page.frames, as they stand, then writePageEnd.
void writePageStart(const PageData& page, std::string_view firstFrame, const std::function<void(std::string_view)>& sink);
void writePageEnd(const PageData& page, const std::function<void(std::string_view)>& sink);

/// A coordinate byte goes into the page as it is when it lies in ' ' ... '9' and is not '"' (digits,
/// signs, the point, asterisks and blanks among them): nothing there needs an escape in a JSON string
/// inside an HTML script element.
inline bool plainCoordinateByte(unsigned char b) { return b >= ' ' && b <= '9' && b != '"'; }

/// Makes a blank of every byte of `coordinates` that is not plainCoordinateByte.
void blankOddCoordinateBytes(std::string& coordinates);

/// Appends `bytes` to `out` as the inside of a JSON string that is safe in an HTML script element and
/// keeps every byte as one character: '"', '\\', '<', '>', '&', control bytes and bytes from 0x7F up
/// are written as \uXXXX escapes.
void appendJsonText(std::string_view bytes, std::string& out);

}  // namespace view
