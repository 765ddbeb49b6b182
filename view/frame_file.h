#pragma once
// One frame file (or the first state): its bytes read within bounds, cut into atom lines, and held
// against the reference frame.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "shell/read_input.h"
#include "structure/atom_columns.h"

namespace view {

/// Columns of an atom line, which columns say which atom it is (1-30) and where its coordinates stand
/// (31-54): all from tweenfab's atom layout.
inline constexpr std::size_t ATOM_LINE = tweenfab::structure::ATOM_LINE_COLUMNS;
inline constexpr std::size_t KEY_COLUMNS = tweenfab::structure::COORDINATES_BEGIN;
inline constexpr std::size_t COORDINATE_BEGIN = tweenfab::structure::COORDINATES_BEGIN;
inline constexpr std::size_t COORDINATE_COLUMNS =
    tweenfab::structure::COORDINATES_END - tweenfab::structure::COORDINATES_BEGIN;

/// Most atom lines of a frame, and most bytes read of a frame file or first state: a header line, that
/// many atom lines and END, each line up to 256 bytes. A larger file is refused before it is read.
inline constexpr std::size_t MAX_FRAME_ATOMS = static_cast<std::size_t>(tweenfab::structure::MAX_ATOM_COUNT);
inline constexpr std::uint64_t MAX_FRAME_FILE_BYTES = (MAX_FRAME_ATOMS + 2) * 256;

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

/// A line (without its line end) that ends a frame: "END", then blanks up to column 6 or the line's end.
bool isEndLine(std::string_view line);

/// cutFrame and checkSameAtoms at once, in one pass, for the frame file tweenfab writes: a header line,
/// then one line for each of the reference's atom lines, each of ATOM_LINE columns with CR LF and no
/// line end inside, none an END line, each the same atom as the reference's line (itself of ATOM_LINE
/// columns), then an END line. For such a frame it fills `out` as cutFrame does and returns true; for
/// any other it returns false, and the frame is to be cut and checked the general way.
bool cutUsualFrame(std::string_view bytes, const FrameLines& reference, FrameLines& out);

/// A frame file read and cut; the storage is kept from one file to the next.
class FrameFile {
 public:
  /// Reads the regular file at `path` (named `name` in messages), at most MAX_FRAME_FILE_BYTES, and cuts
  /// it. Throws a shell::Failure (input status) "cannot read <name>: <reason>".
  void read(const std::string& path, const std::string& name);
  /// read, then checkSameAtoms against `reference` (named `referenceName`).
  void readAgainst(const std::string& path, const std::string& name, const FrameLines& reference,
                   const std::string& referenceName);
  const FrameLines& lines() const { return lines_; }

 private:
  shell::InputBuffer bytes_;
  FrameLines lines_;
};

/// Checks a frame against the reference: an END line, the same number of atom lines, the same atom on
/// every line (columns 1-30). Throws a shell::Failure (input status) naming the first difference.
void checkSameAtoms(const FrameLines& frame, const std::string& name, const FrameLines& reference,
                    const std::string& referenceName);

/// Checks the reference frame itself: an END line, at least one and at most MAX_FRAME_ATOMS atom lines.
void checkReference(const FrameLines& reference, const std::string& name);

/// The first state's atom lines as tweenfab writes them, read through tweenfab's atom line layout and
/// held against the reference. Throws a shell::Failure (input status).
std::vector<std::string> firstStateLines(const std::string& path, const FrameLines& reference,
                                         const std::string& referenceName);

/// sameAtom for a line shorter than 30 columns.
bool sameKeyOfShortLines(std::string_view a, std::string_view b);

/// Columns 1-30 of two lines are the same (a line shorter than 30 columns as if padded with blanks).
inline bool sameAtom(std::string_view a, std::string_view b) {
  static_assert(KEY_COLUMNS == 30, "columns 1-30 as three words and one overlapping");
  if (a.size() < KEY_COLUMNS || b.size() < KEY_COLUMNS) return sameKeyOfShortLines(a, b);
  std::uint64_t x[4], y[4];
  std::memcpy(x, a.data(), 24);
  std::memcpy(y, b.data(), 24);
  std::memcpy(x + 3, a.data() + 22, 8);  // columns 23-30, overlapping the third word
  std::memcpy(y + 3, b.data() + 22, 8);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
}

}  // namespace view
