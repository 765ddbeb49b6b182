#pragma once
// tweenfab-view's job: find the frame files of a prefix, check that they hold the same atoms, and
// assemble them into one multi-model structure file and one self-contained page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace view {

/// Exit statuses of tweenfab-view.
inline constexpr int EXIT_DONE = 0;           ///< both files written
inline constexpr int EXIT_REFUSED = 1;        ///< the frames (or the first state) were refused
inline constexpr int EXIT_USAGE = 2;          ///< a bad command line
inline constexpr int EXIT_OUTPUT_FAILED = 3;  ///< an output could not be written

/// Largest page written, in bytes; a larger one is refused with a suggestion of --every.
inline constexpr std::uint64_t DEFAULT_PAGE_LIMIT = 200ull * 1000 * 1000;

/// Highest frame number a frame file name can hold.
inline constexpr int MAX_FRAME_NUMBER = 99999;

/// Ends the job with one message line (without the program's name) and an exit status.
struct Failure {
  int status;
  std::string message;
};

/// What the job is asked to do.
struct Request {
  int prefix = 0;              ///< 0 ... 999
  std::string dir = ".";       ///< where the frame files are, and where the outputs go
  std::string first;           ///< the first state, as given to tweenfab; empty when there is none
  int every = 1;               ///< keep every k-th frame (the first and the last always)
  std::uint64_t pageLimit = DEFAULT_PAGE_LIMIT;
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

/// "001" for prefix 1.
std::string prefixText(int prefix);

/// "001-00007.pdb" for prefix 1 and frame 7.
std::string frameFileName(int prefix, int frame);

/// The frame numbers kept from frames `low` ... `high` with every k-th kept, the first and last always.
std::vector<int> keptFrames(int low, int high, int every);

/// One frame's atom lines, cut out of the bytes of its file.
struct FrameLines {
  std::vector<std::string_view> atoms;  ///< the lines between the header and END, without line ends
  bool ended = false;                   ///< an END line was found
  std::string_view block;               ///< the atom lines with their line ends, as one stretch
  bool blockInCrLf = false;             ///< every atom line of `block` ends in CR LF
};

/// Cuts a structure file in tweenfab's shape (a header line, atom lines, an END line; LF or CR LF) into
/// its atom lines. Lines after END are not looked at.
void cutFrame(std::string_view bytes, FrameLines& out);

/// Finds the frame files, checks them and writes both outputs (through a temporary file beside each,
/// renamed at the end). Throws Failure; `onFound` runs once the frame files are counted.
Outcome assembleMorph(const Request& request, void (*onFound)(const Outcome&));

/// Removes any temporary output still open; safe inside a signal handler.
void removePendingOutputs() noexcept;

}  // namespace view
