#include "view/morph.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "structure/atom_record.h"
#include "textio/field_input.h"
#include "textio/field_output.h"
#include "view/page.h"

namespace view {
namespace {

// ---------------------------------------------------------------------------------------------------
// Names and numbers

std::string digits(int value, int width) {
  std::string text(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0 && value > 0; --i) {
    text[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return text;
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string systemReason(int error) { return std::strerror(error); }

// ---------------------------------------------------------------------------------------------------
// Reading whole files

// The bytes of one file; the storage grows as needed and is kept from one file to the next.
class FileBuffer {
 public:
  std::string_view view() const { return {data_.get(), size_}; }

  // Reads the file at `path`; returns 0 or the system's error number.
  int read(const std::string& path) {
    size_ = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
      int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
      ::close(fd);
      return error;
    }
    reserve(S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : 64 * 1024);
    for (;;) {
      if (size_ == capacity_) reserve(capacity_ * 2);
      ssize_t got = ::read(fd, data_.get() + size_, capacity_ - size_);
      if (got < 0) {
        if (errno == EINTR) continue;
        int error = errno;
        ::close(fd);
        size_ = 0;
        return error;
      }
      if (got == 0) break;
      size_ += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return 0;
  }

 private:
  void reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

int readWholeFile(const std::string& path, FileBuffer& bytes) { return bytes.read(path); }

bool isRegularOrLink(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// ---------------------------------------------------------------------------------------------------
// Outputs: a temporary file beside the target, renamed over it once whole

constexpr int PENDING_SLOTS = 2;
constexpr std::size_t PENDING_PATH_MAX = 4096;
char pendingPaths[PENDING_SLOTS][PENDING_PATH_MAX];
volatile std::sig_atomic_t pendingUsed[PENDING_SLOTS];

class PendingOutput {
 public:
  PendingOutput(const std::string& dir, const std::string& name) : target_(joinPath(dir, name)) {
    std::string pattern = joinPath(dir, "." + name + ".XXXXXX");
    if (pattern.size() >= PENDING_PATH_MAX) throw Failure{EXIT_OUTPUT_FAILED, "cannot write " + target_ + ": the name is too long"};
    for (slot_ = 0; slot_ < PENDING_SLOTS && pendingUsed[slot_]; ++slot_) {
    }
    if (slot_ == PENDING_SLOTS) throw Failure{EXIT_OUTPUT_FAILED, "too many outputs at once"};
    std::memcpy(pendingPaths[slot_], pattern.c_str(), pattern.size() + 1);
    // The name is registered before the file exists, so an interrupt can always remove it.
    pendingUsed[slot_] = 1;
    fd_ = ::mkstemp(pendingPaths[slot_]);
    if (fd_ < 0) {
      int error = errno;
      pendingUsed[slot_] = 0;
      throw Failure{EXIT_OUTPUT_FAILED, "cannot write " + target_ + ": " + systemReason(error)};
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    buffer_.reserve(BUFFER);
  }

  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  ~PendingOutput() { discard(); }

  void write(std::string_view bytes) {
    written_ += bytes.size();
    if (buffer_.size() + bytes.size() <= BUFFER) {
      buffer_.append(bytes);
      return;
    }
    flush();
    if (bytes.size() >= BUFFER / 4) {
      writeOut(bytes.data(), bytes.size());
    } else {
      buffer_.append(bytes);
    }
  }

  std::uint64_t written() const { return written_; }

  // Closes the file and puts it in place of the target.
  void commit() {
    flush();
    if (::close(fd_) != 0) {
      fd_ = -1;
      fail(errno);
    }
    fd_ = -1;
    if (::rename(pendingPaths[slot_], target_.c_str()) != 0) fail(errno);
    pendingUsed[slot_] = 0;
  }

 private:
  static constexpr std::size_t BUFFER = 1 << 20;

  void flush() {
    if (!buffer_.empty()) writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  void writeOut(const char* data, std::size_t size) {
    while (size > 0) {
      ssize_t done = ::write(fd_, data, size);
      if (done < 0) {
        if (errno == EINTR) continue;
        fail(errno);
      }
      data += done;
      size -= static_cast<std::size_t>(done);
    }
  }

  [[noreturn]] void fail(int error) {
    discard();
    throw Failure{EXIT_OUTPUT_FAILED, "cannot write " + target_ + ": " + systemReason(error)};
  }

  void discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pendingUsed[slot_]) {
      ::unlink(pendingPaths[slot_]);
      pendingUsed[slot_] = 0;
    }
  }

  std::string target_;
  int slot_ = 0;
  int fd_ = -1;
  std::string buffer_;
  std::uint64_t written_ = 0;
};

// ---------------------------------------------------------------------------------------------------
// Atom lines

constexpr std::size_t ATOM_LINE = 80;
constexpr std::size_t KEY_COLUMNS = 30;         // columns 1-30: which atom a line is
constexpr std::size_t COORDINATE_BEGIN = 30;    // columns 31-54: x, y and z
constexpr std::size_t COORDINATE_COLUMNS = 24;

// Column `c` (0-based) of a line, a blank past its end.
char columnOf(std::string_view line, std::size_t c) { return c < line.size() ? line[c] : ' '; }

bool sameKeyOfShortLines(std::string_view a, std::string_view b) {
  for (std::size_t c = 0; c < KEY_COLUMNS; ++c)
    if (columnOf(a, c) != columnOf(b, c)) return false;
  return true;
}

[[gnu::always_inline]] inline bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() < KEY_COLUMNS || b.size() < KEY_COLUMNS) return sameKeyOfShortLines(a, b);
  std::uint64_t x[4], y[4];
  std::memcpy(x, a.data(), 24);
  std::memcpy(y, b.data(), 24);
  std::memcpy(x + 3, a.data() + 22, 8);  // columns 23-30, overlapping the third word
  std::memcpy(y + 3, b.data() + 22, 8);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
}

// Columns 1-30 of a line, quoted for a message; bytes that do not print show as '?'.
std::string quotedKey(std::string_view line) {
  std::string text = "\"";
  for (std::size_t c = 0; c < KEY_COLUMNS; ++c) {
    char ch = columnOf(line, c);
    text += (ch >= 0x20 && ch < 0x7f) ? ch : '?';
  }
  return text + "\"";
}

// The coordinate columns of a line, as they stand, into the page's buffer.
char* putCoordinates(std::string_view line, char* out) {
  if (line.size() >= COORDINATE_BEGIN + COORDINATE_COLUMNS) {
    std::memcpy(out, line.data() + COORDINATE_BEGIN, COORDINATE_COLUMNS);
  } else {
    for (std::size_t c = 0; c < COORDINATE_COLUMNS; ++c) out[c] = columnOf(line, COORDINATE_BEGIN + c);
  }
  return out + COORDINATE_COLUMNS;
}

// A coordinate byte goes into the page as it is when it lies in ' ' ... '9' and is not '"' (digits,
// signs, the point, asterisks and blanks among them): nothing there needs an escape in a JSON string
// inside an HTML script element. Every other byte becomes a blank. Eight bytes are tested at a time.
bool plainCoordinateByte(unsigned char b) { return b >= ' ' && b <= '9' && b != '"'; }

void blankOddCoordinateBytes(std::string& coordinates) {
  constexpr std::uint64_t ONES = 0x0101010101010101ull;
  constexpr std::uint64_t HIGH = 0x8080808080808080ull;
  auto hasZeroByte = [](std::uint64_t w) { return (w - ONES) & ~w & HIGH; };
  char* data = coordinates.data();
  const std::size_t size = coordinates.size();
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, data + i, 8);
    std::uint64_t above = (((w & ~HIGH) + (0x7f - '9') * ONES) | w) & HIGH;  // a byte above '9'
    std::uint64_t below = (w - ' ' * ONES) & ~w & HIGH;                       // a byte below ' '
    std::uint64_t quote = hasZeroByte(w ^ ('"' * ONES));
    if ((above | below | quote) == 0) continue;
    for (std::size_t k = i; k < i + 8; ++k)
      if (!plainCoordinateByte(static_cast<unsigned char>(data[k]))) data[k] = ' ';
  }
  for (; i < size; ++i)
    if (!plainCoordinateByte(static_cast<unsigned char>(data[i]))) data[i] = ' ';
}

std::string countOf(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Frame files beyond the first missing number, for a note.
std::string laterFramesNote(const Request& request, int missing) {
  DIR* d = ::opendir(request.dir.c_str());
  if (d == nullptr) return {};
  std::string prefix = prefixText(request.prefix) + "-";
  int count = 0;
  int lowest = 0;
  while (dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (name.size() != 13 || name.substr(0, 4) != prefix || name.substr(9) != ".pdb") continue;
    int number = 0;
    bool ok = true;
    for (char ch : name.substr(4, 5)) {
      if (ch < '0' || ch > '9') ok = false;
      number = number * 10 + (ch - '0');
    }
    if (!ok || number <= missing) continue;
    ++count;
    if (lowest == 0 || number < lowest) lowest = number;
  }
  ::closedir(d);
  if (count == 0) return {};
  std::string note = frameFileName(request.prefix, lowest);
  if (count > 1) note += " and " + countOf(static_cast<std::size_t>(count - 1), "more frame file", "more frame files");
  note += (count > 1 ? " come" : " comes");
  note += " after the missing " + frameFileName(request.prefix, missing) + " and " + (count > 1 ? "are" : "is") +
          " left out";
  return note;
}

// The first state's atom lines as tweenfab writes them, read through tweenfab's own atom line layout.
std::vector<std::string> firstStateLines(const Request& request, const FrameLines& reference,
                                         const std::string& referenceName) {
  FileBuffer bytes;
  if (int error = readWholeFile(request.first, bytes); error != 0)
    throw Failure{EXIT_REFUSED, "cannot read the first state " + request.first + ": " + systemReason(error)};
  FrameLines first;
  cutFrame(bytes.view(), first);
  if (!first.ended)
    throw Failure{EXIT_REFUSED, request.first + " has no END line: not a structure file tweenfab reads"};
  if (first.atoms.size() != reference.atoms.size())
    throw Failure{EXIT_REFUSED, request.first + " holds " + countOf(first.atoms.size(), "atom line", "atom lines") +
                                    ", the frames " + std::to_string(reference.atoms.size()) +
                                    ": it is not the first state of these frames"};
  using namespace tweenfab;
  std::vector<std::string> lines;
  lines.reserve(first.atoms.size());
  std::string padded;
  for (std::size_t k = 0; k < first.atoms.size(); ++k) {
    std::string_view line = first.atoms[k];
    std::string where = request.first + " line " + std::to_string(k + 2);
    padded.assign(line.substr(0, std::min(line.size(), ATOM_LINE)));
    padded.resize(ATOM_LINE, ' ');
    structure::AtomRecord record{};
    structure::AtomDestinations destinations = structure::atomDestinations(record);
    if (textio::convertRecord(padded.data(), padded.size(), structure::AtomLineLayout, destinations) !=
        textio::READ_OK)
      throw Failure{EXIT_REFUSED, where + " does not read as an atom line (a number does not convert)"};
    std::string written(ATOM_LINE, ' ');
    structure::AtomValues values = structure::atomValues(record, record.x, record.y, record.z);
    textio::writeRecordsToText(written.data(), written.size(), structure::AtomLineLayout, values);
    if (!sameKey(written, reference.atoms[k]))
      throw Failure{EXIT_REFUSED, where + " is not the same atom as " + referenceName + " line " +
                                      std::to_string(k + 2) + " (columns 1 to 30 differ): " + quotedKey(written) +
                                      " against " + quotedKey(reference.atoms[k])};
    lines.push_back(std::move(written));
  }
  return lines;
}

void checkSameAtoms(const FrameLines& frame, const std::string& name, const FrameLines& reference,
                    const std::string& referenceName) {
  if (!frame.ended) throw Failure{EXIT_REFUSED, name + " has no END line: not a whole frame file"};
  if (frame.atoms.size() != reference.atoms.size())
    throw Failure{EXIT_REFUSED, name + " holds " + countOf(frame.atoms.size(), "atom line", "atom lines") + ", " +
                                    referenceName + " " + std::to_string(reference.atoms.size()) +
                                    ": the frames do not hold the same atoms"};
  for (std::size_t k = 0; k < frame.atoms.size(); ++k) {
    if (!sameKey(frame.atoms[k], reference.atoms[k]))
      throw Failure{EXIT_REFUSED, name + " line " + std::to_string(k + 2) + " is not the same atom as " +
                                      referenceName + " line " + std::to_string(k + 2) +
                                      " (columns 1 to 30 differ): " + quotedKey(frame.atoms[k]) + " against " +
                                      quotedKey(reference.atoms[k])};
  }
}

// MODEL, ENDMDL and END are 80-column records, as the atom lines are, each with CR LF, written by the
// same engine. The model serial ends in column 14: up to 9999 in columns 11-14, above that it reaches
// left into the blanks after the record name.
constexpr tweenfab::textio::FieldSpec MODEL_LINE_SPECS[] = {
    tweenfab::textio::literal("MODEL "), tweenfab::textio::intField(8), tweenfab::textio::skipColumns(66)};
constexpr tweenfab::textio::FieldSpec ENDMDL_LINE_SPECS[] = {tweenfab::textio::literal("ENDMDL"),
                                                             tweenfab::textio::skipColumns(74)};
constexpr tweenfab::textio::FieldSpec END_LINE_SPECS[] = {tweenfab::textio::literal("END"),
                                                          tweenfab::textio::skipColumns(77)};

std::string recordLine(tweenfab::textio::RecordLayout layout,
                       std::span<const tweenfab::textio::OutputValue> values = {}) {
  std::string text(ATOM_LINE, ' ');
  tweenfab::textio::writeRecordsToText(text.data(), text.size(), layout, values);
  return text + "\r\n";
}

std::string modelRecord(std::size_t serial) {
  const tweenfab::textio::OutputValue value = tweenfab::textio::integerValue(static_cast<std::int32_t>(serial));
  return recordLine(MODEL_LINE_SPECS, {&value, 1});
}

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

}  // namespace

std::string prefixText(int prefix) { return digits(prefix, 3); }

std::string frameFileName(int prefix, int frame) { return prefixText(prefix) + "-" + digits(frame, 5) + ".pdb"; }

std::vector<int> keptFrames(int low, int high, int every) {
  std::vector<int> kept;
  for (int f = low; f <= high; f += every) {
    kept.push_back(f);
    if (high - f < every) break;
  }
  if (kept.empty() || kept.back() != high) kept.push_back(high);
  return kept;
}

void cutFrame(std::string_view bytes, FrameLines& out) {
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
    std::size_t end = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
    std::size_t next = found != nullptr ? end + 1 : size;
    std::size_t length = end - at;
    bool crlf = found != nullptr && length > 0 && data[end - 1] == '\r';
    if (crlf) --length;
    std::string_view line(data + at, length);
    std::size_t lineBegin = at;
    at = next;
    if (header) {
      header = false;
      blockBegin = at;
      continue;
    }
    if (line.size() >= 3 && line[0] == 'E' && line[1] == 'N' && line[2] == 'D') {
      std::size_t c = 3;
      while (c < 6 && c < line.size() && line[c] == ' ') ++c;
      if (c == 6 || c == line.size()) {
        out.ended = true;
        out.block = bytes.substr(blockBegin, lineBegin - blockBegin);
        return;
      }
    }
    if (!crlf || line.find('\r') != std::string_view::npos) out.blockInCrLf = false;
    out.atoms.push_back(line);
  }
  out.blockInCrLf = false;
}

Outcome assembleMorph(const Request& request, void (*onFound)(const Outcome&)) {
  Outcome outcome;
  const std::string prefix = prefixText(request.prefix);
  outcome.morphPdbName = prefix + "-morph.pdb";
  outcome.morphPageName = prefix + "-morph.html";

  // The frame files, in frame-number order, up to the first missing number.
  int found = 0;
  while (found < MAX_FRAME_NUMBER && isRegularOrLink(joinPath(request.dir, frameFileName(request.prefix, found + 1))))
    ++found;
  outcome.framesFound = found;
  if (found == 0) {
    std::string where = request.dir == "." ? "in the current folder" : "in " + request.dir;
    throw Failure{EXIT_REFUSED, "no frame files of prefix " + prefix + " " + where + " (" +
                                    frameFileName(request.prefix, 1) + " is missing)"};
  }
  if (found < MAX_FRAME_NUMBER) outcome.laterFramesNote = laterFramesNote(request, found + 1);
  if (onFound != nullptr) onFound(outcome);

  outcome.frames = keptFrames(request.first.empty() ? 1 : 0, found, request.every);

  // Frame 1 is the reference every other frame is held against.
  const std::string referenceName = frameFileName(request.prefix, 1);
  FileBuffer referenceBytes;
  if (int error = readWholeFile(joinPath(request.dir, referenceName), referenceBytes); error != 0)
    throw Failure{EXIT_REFUSED, "cannot read " + referenceName + ": " + systemReason(error)};
  FrameLines reference;
  cutFrame(referenceBytes.view(), reference);
  if (!reference.ended) throw Failure{EXIT_REFUSED, referenceName + " has no END line: not a whole frame file"};
  if (reference.atoms.empty()) throw Failure{EXIT_REFUSED, referenceName + " holds no atom lines: nothing to show"};
  outcome.atoms = reference.atoms.size();

  std::vector<std::string> firstLines;
  if (!request.first.empty()) firstLines = firstStateLines(request, reference, referenceName);

  // The page's size is known now; a page above the limit is refused before anything is written.
  PageData page;
  page.prefix = prefix;
  page.frames = outcome.frames;
  page.atoms = outcome.atoms;
  page.topology.reserve(outcome.atoms * (ATOM_LINE - COORDINATE_COLUMNS));
  for (std::string_view line : reference.atoms) {
    for (std::size_t c = 0; c < ATOM_LINE; ++c)
      if (c < COORDINATE_BEGIN || c >= COORDINATE_BEGIN + COORDINATE_COLUMNS) page.topology += columnOf(line, c);
  }
  std::uint64_t pageBytes = pageSize(page);
  if (pageBytes > request.pageLimit) {
    std::string advice;
    for (int k = request.every + 1; k <= found; ++k) {
      PageData fewer = page;
      fewer.frames = keptFrames(request.first.empty() ? 1 : 0, found, k);
      std::uint64_t size = pageSize(fewer);
      if (size <= request.pageLimit) {
        advice = ": keep fewer frames with --every " + std::to_string(k) + " (" + megabytes(size) + ")";
        break;
      }
    }
    if (advice.empty()) advice = ": even the first and last frames alone would pass it";
    throw Failure{EXIT_REFUSED, "the page would be " + megabytes(pageBytes) + ", above the limit of " +
                                    megabytes(request.pageLimit) + advice};
  }

  // The multi-model file, written as the frames are checked; the page's coordinates gathered meanwhile.
  PendingOutput pdb(request.dir, outcome.morphPdbName);
  page.coordinates.resize(outcome.frames.size() * outcome.atoms * COORDINATE_COLUMNS);
  char* coordinates = page.coordinates.data();
  FileBuffer bytes;
  FrameLines frame;
  const std::string modelEnd = recordLine(ENDMDL_LINE_SPECS);
  std::size_t serial = 0;
  for (int number : outcome.frames) {
    pdb.write(modelRecord(++serial));
    if (number == 0) {
      for (const std::string& line : firstLines) {
        pdb.write(line);
        pdb.write("\r\n");
        coordinates = putCoordinates(line, coordinates);
      }
    } else {
      const FrameLines* lines = &reference;
      if (number != 1) {
        std::string name = frameFileName(request.prefix, number);
        if (int error = readWholeFile(joinPath(request.dir, name), bytes); error != 0)
          throw Failure{EXIT_REFUSED, "cannot read " + name + ": " + systemReason(error)};
        cutFrame(bytes.view(), frame);
        checkSameAtoms(frame, name, reference, referenceName);
        lines = &frame;
      }
      if (lines->blockInCrLf) {
        pdb.write(lines->block);  // the usual frame file: its atom lines as they stand
      } else {
        for (std::string_view line : lines->atoms) {
          pdb.write(line);
          pdb.write("\r\n");
        }
      }
      for (std::string_view line : lines->atoms) coordinates = putCoordinates(line, coordinates);
    }
    pdb.write(modelEnd);
  }
  pdb.write(recordLine(END_LINE_SPECS));
  blankOddCoordinateBytes(page.coordinates);

  PendingOutput html(request.dir, outcome.morphPageName);
  writePage(page, [&html](std::string_view part) { html.write(part); });
  outcome.morphPdbBytes = pdb.written();
  outcome.morphPageBytes = html.written();
  pdb.commit();
  html.commit();
  return outcome;
}

void removePendingOutputs() noexcept {
  for (int i = 0; i < PENDING_SLOTS; ++i)
    if (pendingUsed[i]) ::unlink(pendingPaths[i]);
}

}  // namespace view
