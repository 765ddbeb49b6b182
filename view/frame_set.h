#pragma once
// The frame set: which frame files of a tweenfab run the view shows, in which order, under which names.

#include <string>
#include <vector>

namespace view {

/// Highest frame number a frame file name can hold, and the highest prefix.
inline constexpr int MAX_FRAME_NUMBER = 99999;
inline constexpr int MAX_PREFIX = 999;

/// "001" for prefix 1.
std::string prefixText(int prefix);

/// "001-00007.pdb" for prefix 1 and frame 7: tweenfab's own frame file name.
std::string frameFileName(int prefix, int frame);

/// `name` in folder `dir` ("." leaves it bare).
std::string joinPath(const std::string& dir, const std::string& name);

/// The frame numbers kept from frames `low` ... `high` with every k-th kept, the first and last always.
std::vector<int> keptFrames(int low, int high, int every);

/// The frame files of one prefix in one folder.
struct FrameSet {
  int prefix = 0;
  std::string dir = ".";
  int found = 0;              ///< frame files 1 ... found exist
  std::string laterFramesNote;  ///< non-empty when frame files lie beyond the first missing number

  std::string nameOf(int frame) const { return frameFileName(prefix, frame); }
  std::string pathOf(int frame) const { return joinPath(dir, nameOf(frame)); }
};

/// Finds the frame files 1, 2, ... of `prefix` in `dir`, up to the first missing number. Throws a
/// shell::Failure (input status) when there is none, when `dir` is no folder that can be searched, or
/// when whether a frame file exists cannot be told.
FrameSet findFrames(int prefix, const std::string& dir);

}  // namespace view
