#pragma once
// tweenfab-view's job: the frame set of a prefix, each frame file held against the first, assembled into
// one multi-model structure file and one self-contained page, both put in place together.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "view/frame_set.h"

namespace view {

/// Largest page written, in bytes; a larger one is refused with a suggestion of --every.
inline constexpr std::uint64_t DEFAULT_PAGE_LIMIT = 200ull * 1000 * 1000;

/// Most atom-frames (atoms x frames kept) of a page, unless --max-atom-frames says otherwise: a browser
/// needs about 850 bytes of memory for each, so 4 million take about 3.4 GB.
inline constexpr std::uint64_t DEFAULT_ATOM_FRAME_LIMIT = 4'000'000;

/// What the job is asked to do.
struct Request {
  int prefix = 0;              ///< 0 ... 999
  std::string dir = ".";       ///< where the frame files are, and where the outputs go
  std::string first;           ///< the first state, as given to tweenfab; empty when there is none
  int every = 1;               ///< keep every k-th frame (the first and the last always)
  std::uint64_t pageLimit = DEFAULT_PAGE_LIMIT;
  std::uint64_t atomFrameLimit = DEFAULT_ATOM_FRAME_LIMIT;
};

/// What the job did, for the lines it prints.
struct Outcome {
  int framesFound = 0;             ///< frame files 1 ... framesFound exist
  std::string laterFramesNote;     ///< non-empty when frame files lie beyond the first missing number
  std::vector<int> frames;         ///< the frame numbers kept, in order (0 for the first state)
  std::size_t atoms = 0;           ///< atom lines per frame
  std::string morphPdbName;        ///< PPP-morph.pdb
  std::string morphPageName;       ///< PPP-morph.html
  std::uint64_t morphPdbBytes = 0;
  std::uint64_t morphPageBytes = 0;
};

/// Finds the frame files, checks them and writes both outputs (each to a new file beside its target,
/// both put in place together at the end). Throws shell::Failure; `onFound` runs once the frame files
/// are counted.
Outcome assembleMorph(const Request& request, void (*onFound)(const Outcome&));

}  // namespace view
