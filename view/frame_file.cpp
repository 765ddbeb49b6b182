// One frame file: bounded reading, cutting into atom lines, and the identity of its atoms.

#include "view/frame_file.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "shell/read_input.h"
#include "shell/report.h"
#include "shell/status.h"
#include "textio/field_input.h"
#include "textio/field_output.h"

namespace view {
namespace {

// Reads a frame file into a bounded buffer, cuts it into views of its lines, and compares columns
// 1-30 of each atom line with the reference frame. FrameFile::readAgainst tries cutUsualFrame
// first, one pass that only answers yes or no; on no, cutFrame and checkSameAtoms redo the work
// and word the refusal. The views in FrameLines point into the bytes they were cut from, so they
// last only as long as that buffer is kept and not refilled. Refusals are thrown as a
// shell::Failure with the input status.
[[noreturn]] void refuse(std::string message) { throw shell::Failure(shell::STATUS_INPUT, std::move(message)); }

// Column `c` (0-based) of a line, a blank past its end.
char columnOf(std::string_view line, std::size_t c) { return c < line.size() ? line[c] : ' '; }

// No CR or LF among the ATOM_LINE bytes at `line`.
bool noLineEndIn(const char* line) {
  // The SSE2 loop has no remainder step, so the line length must be a multiple of 16.
  static_assert(ATOM_LINE == 80, "five blocks of sixteen bytes");
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  __m128i found = _mm_setzero_si128();
  for (std::size_t i = 0; i < ATOM_LINE; i += 16) {
    // Lines start at any offset in the file, hence the unaligned load. The caller must have made
    // sure that 80 bytes can be read here.
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
    // Matches from all five blocks gather in one register, so a single test after the loop is
    // enough.
    found = _mm_or_si128(found, _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
  }
  return _mm_movemask_epi8(found) == 0;
#else
  return std::memchr(line, '\r', ATOM_LINE) == nullptr && std::memchr(line, '\n', ATOM_LINE) == nullptr;
#endif
}

// Columns 1-30 of a line, quoted for a message; bytes that do not print show as '?'.
std::string quotedKey(std::string_view line) {
  std::string text = "\"";
  for (std::size_t c = 0; c < KEY_COLUMNS; ++c) {
    char ch = columnOf(line, c);
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned they fail the second.
    text += (ch >= 0x20 && ch < 0x7f) ? ch : '?';
  }
  return text + "\"";
}

std::string countOf(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void readBounded(const std::string& path, const std::string& name, shell::InputBuffer& bytes) {
  const shell::ReadResult r = shell::readRegularFile(path, MAX_FRAME_FILE_BYTES, bytes);
  if (r.ok()) return;
  std::string reason = shell::reasonOf(r, MAX_FRAME_FILE_BYTES);
  // Only this reason gets the atom limit added, since the byte limit alone would not tell the user
  // how large a frame may be.
  if (r.problem == shell::ReadProblem::TooLarge)
    reason += ", more than a frame of at most " + std::to_string(MAX_FRAME_ATOMS) + " atom lines";
  refuse("cannot read " + name + ": " + reason);
}

}  // namespace

bool sameKeyOfShortLines(std::string_view a, std::string_view b) {
  for (std::size_t c = 0; c < KEY_COLUMNS; ++c)
    if (columnOf(a, c) != columnOf(b, c)) return false;
  return true;
}

bool isEndLine(std::string_view line) {
  if (line.size() < 3 || line[0] != 'E' || line[1] != 'N' || line[2] != 'D') return false;
  // "END" stops at c = 3, its own size, and passes; "ENDMDL" also stops at 3 but has six
  // characters, so it fails. Once column 6 is reached, whatever follows is ignored.
  std::size_t c = 3;
  while (c < 6 && c < line.size() && line[c] == ' ') ++c;
  return c == 6 || c == line.size();
}

void cutFrame(std::string_view bytes, FrameLines& out) {
  // `out` may still hold the previous file's result, so every field is reset first.
  out.atoms.clear();
  out.ended = false;
  out.block = {};
  out.blockInCrLf = true;
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  bool header = true;
  std::size_t blockBegin = 0;
  while (at < size) {
    const void* found = std::memchr(data + at, '\n', size - at);
    // A last line without LF runs to the end of the bytes.
    std::size_t end = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
    std::size_t next = found != nullptr ? end + 1 : size;
    std::size_t length = end - at;
    // CR belongs to the line end only directly before LF; elsewhere it stays in the line. The
    // length test keeps an empty line from looking at the byte before it.
    bool crlf = found != nullptr && length > 0 && data[end - 1] == '\r';
    if (crlf) --length;
    std::string_view line(data + at, length);
    std::size_t lineBegin = at;
    at = next;
    // The first line is dropped unread, whatever it holds, and the block starts right after it.
    if (header) {
      header = false;
      blockBegin = at;
      continue;
    }
    if (isEndLine(line)) {
      out.ended = true;
      out.block = bytes.substr(blockBegin, lineBegin - blockBegin);
      return;
    }
    // One line with a bare LF, no line end, or a CR inside it is enough to clear the flag for the
    // whole block.
    if (!crlf || line.find('\r') != std::string_view::npos) out.blockInCrLf = false;
    out.atoms.push_back(line);
  }
  // Without an END line `block` stays empty, so the flag must not claim anything about it; `atoms`
  // still holds the lines that were cut.
  out.blockInCrLf = false;
}

// On false, `out` may be partly filled, so the caller must run cutFrame on it before using it.
bool cutUsualFrame(std::string_view bytes, const FrameLines& reference, FrameLines& out) {
  constexpr std::size_t STRIDE = ATOM_LINE + 2;
  if (!reference.ended) return false;
  const char* const data = bytes.data();
  const std::size_t size = bytes.size();
  const void* headerEnd = std::memchr(data, '\n', size);
  if (headerEnd == nullptr) return false;
  const std::size_t blockBegin = static_cast<std::size_t>(static_cast<const char*>(headerEnd) - data) + 1;
  const std::size_t atoms = reference.atoms.size();
  // This one test keeps every read in the loop inside the bytes. Two atoms need 164 bytes after
  // the header: with 163, 163 / 82 is 1 and the frame goes the general way.
  if ((size - blockBegin) / STRIDE < atoms) return false;
  out.atoms.clear();
  std::size_t at = blockBegin;
  for (std::string_view key : reference.atoms) {
    const char* line = data + at;
    if (key.size() != ATOM_LINE || line[ATOM_LINE] != '\r' || line[ATOM_LINE + 1] != '\n' || !noLineEndIn(line))
      return false;
    const std::string_view atom(line, ATOM_LINE);
    // cutFrame would end the frame at such a line, so accepting it as an atom here would make the
    // two ways disagree.
    if (isEndLine(atom) || !sameAtom(atom, key)) return false;
    out.atoms.push_back(atom);
    at += STRIDE;
  }
  // The END line, cut as cutFrame cuts every line.
  const void* found = std::memchr(data + at, '\n', size - at);
  // `at` now stands just past the last atom line. If nothing follows, the length is 0 and
  // isEndLine says no.
  std::size_t length = (found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size) - at;
  if (found != nullptr && length > 0 && data[at + length - 1] == '\r') --length;
  if (!isEndLine({data + at, length})) return false;
  out.ended = true;
  out.block = bytes.substr(blockBegin, at - blockBegin);
  out.blockInCrLf = true;
  return true;
}

void FrameFile::read(const std::string& path, const std::string& name) {
  // Refilling the buffer ends the use of views taken from the previous file, so the lines are cut
  // anew right after it.
  readBounded(path, name, bytes_);
  cutFrame(bytes_.view(), lines_);
}

void FrameFile::readAgainst(const std::string& path, const std::string& name, const FrameLines& reference,
                            const std::string& referenceName) {
  readBounded(path, name, bytes_);
  // False does not mean a bad frame: a file with plain LF line ends comes this way too and can
  // still pass the general check.
  if (cutUsualFrame(bytes_.view(), reference, lines_)) return;
  cutFrame(bytes_.view(), lines_);
  checkSameAtoms(lines_, name, reference, referenceName);
}

void checkReference(const FrameLines& reference, const std::string& name) {
  // The END line is checked first, because the atom count of a file cut short means little.
  if (!reference.ended) refuse(name + " has no END line: not a whole frame file");
  if (reference.atoms.empty()) refuse(name + " holds no atom lines: nothing to show");
  if (reference.atoms.size() > MAX_FRAME_ATOMS)
    refuse(name + " holds " + countOf(reference.atoms.size(), "atom line", "atom lines") + ", more than the " +
           std::to_string(MAX_FRAME_ATOMS) + " a frame of tweenfab holds");
}

void checkSameAtoms(const FrameLines& frame, const std::string& name, const FrameLines& reference,
                    const std::string& referenceName) {
  if (!frame.ended) refuse(name + " has no END line: not a whole frame file");
  // Equal counts also keep the index into the reference within range in the loop below.
  if (frame.atoms.size() != reference.atoms.size())
    refuse(name + " holds " + countOf(frame.atoms.size(), "atom line", "atom lines") + ", " + referenceName + " " +
           std::to_string(reference.atoms.size()) + ": the frames do not hold the same atoms");
  for (std::size_t k = 0; k < frame.atoms.size(); ++k) {
    if (!sameAtom(frame.atoms[k], reference.atoms[k]))
      refuse(name + " line " + std::to_string(k + 2) + " is not the same atom as " + referenceName + " line " +
             std::to_string(k + 2) + " (columns 1 to 30 differ): " + quotedKey(frame.atoms[k]) + " against " +
             quotedKey(reference.atoms[k]));
  }
}

std::vector<std::string> firstStateLines(const std::string& path, const FrameLines& reference,
                                         const std::string& referenceName) {
  using namespace tweenfab;
  const std::string shown = shell::oneLine(path);
  shell::InputBuffer bytes;
  readBounded(path, "the first state " + shown, bytes);
  FrameLines first;
  cutFrame(bytes.view(), first);
  if (!first.ended) refuse(shown + " has no END line: not a structure file tweenfab reads");
  if (first.atoms.size() != reference.atoms.size())
    refuse(shown + " holds " + countOf(first.atoms.size(), "atom line", "atom lines") + ", the frames " +
           std::to_string(reference.atoms.size()) + ": it is not the first state of these frames");
  std::vector<std::string> lines;
  lines.reserve(first.atoms.size());
  std::string padded;
  for (std::size_t k = 0; k < first.atoms.size(); ++k) {
    std::string_view line = first.atoms[k];
    std::string where = shown + " line " + std::to_string(k + 2);
    // Columns past 80 are dropped and short lines filled with blanks, so the conversion gets
    // exactly 80 characters each time.
    padded.assign(line.substr(0, std::min(line.size(), ATOM_LINE)));
    padded.resize(ATOM_LINE, ' ');
    // A fresh zeroed record for each line keeps values of the previous atom from carrying over.
    structure::AtomRecord record{};
    structure::AtomDestinations destinations = structure::atomDestinations(record);
    if (textio::convertRecord(padded.data(), padded.size(), structure::AtomLineLayout, destinations) !=
        textio::READ_OK)
      refuse(where + " does not read as an atom line (a number does not convert)");
    std::string written(ATOM_LINE, ' ');
    // The record is written back through tweenfab's own format before comparing, because the
    // reference lines were written that way and the user's file may be spaced differently.
    textio::formatRecordOf<structure::ATOM_LINE_SPECS>(written.data(),
                                                      structure::atomValues(record, record.x, record.y, record.z));
    if (!sameAtom(written, reference.atoms[k]))
      refuse(where + " is not the same atom as " + referenceName + " line " + std::to_string(k + 2) +
             " (columns 1 to 30 differ): " + quotedKey(written) + " against " + quotedKey(reference.atoms[k]));
    // Owned strings are returned, not views, since `bytes` is gone once this function returns.
    lines.push_back(std::move(written));
  }
  return lines;
}

}  // namespace view
