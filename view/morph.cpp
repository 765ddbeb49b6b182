// The job: the frame set, each frame file held against the first, the multi-model file and the page.

#include "view/morph.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/pending_outputs.h"
#include "shell/report.h"
#include "textio/field_input.h"
#include "shell/status.h"
#include "view/frame_file.h"
#include "view/multi_model.h"
#include "view/page.h"

namespace view {
namespace {

// Column `c` (0-based) of a line, a blank past its end.
char columnOf(std::string_view line, std::size_t c) { return c < line.size() ? line[c] : ' '; }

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

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// The coordinates of an atom line, read through the atom layout's 8.3 fields.
void coordinatesOf(std::string_view line, double (&xyz)[3]) {
  char columns[COORDINATE_COLUMNS];
  for (std::size_t c = 0; c < COORDINATE_COLUMNS; ++c) columns[c] = columnOf(line, COORDINATE_BEGIN + c);
  const std::size_t width = COORDINATE_COLUMNS / 3;
  for (std::size_t i = 0; i < 3; ++i)
    xyz[i] = tweenfab::textio::parseFixedField(columns + i * width, width, 3).value;
}

// The RMSD between the atoms of two frames, line by line.
template <typename A, typename B>
double rmsdOf(const std::vector<A>& a, const std::vector<B>& b) {
  double sum = 0;
  for (std::size_t k = 0; k < a.size() && k < b.size(); ++k) {
    double p[3], q[3];
    coordinatesOf(a[k], p);
    coordinatesOf(b[k], q);
    for (int i = 0; i < 3; ++i) sum += (p[i] - q[i]) * (p[i] - q[i]);
  }
  return a.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(a.size()));
}

std::string fixed3(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

Outcome assembleMorph(const Request& request, void (*onFound)(const Outcome&)) {
  Outcome outcome;
  const std::string prefix = prefixText(request.prefix);
  outcome.morphPdbName = prefix + "-morph.pdb";
  outcome.morphPageName = prefix + "-morph.html";

  // The frame files, in frame-number order, up to the first missing number.
  const FrameSet set = findFrames(request.prefix, request.dir);
  const int found = set.found;
  outcome.framesFound = found;
  outcome.laterFramesNote = set.laterFramesNote;
  if (onFound != nullptr) onFound(outcome);

  outcome.frames = keptFrames(request.first.empty() ? 1 : 0, found, request.every);

  // Frame 1 is the reference every other frame is held against.
  const std::string referenceName = set.nameOf(1);
  FrameFile referenceFile;
  referenceFile.read(set.pathOf(1), referenceName);
  const FrameLines& reference = referenceFile.lines();
  checkReference(reference, referenceName);
  outcome.atoms = reference.atoms.size();

  std::vector<std::string> firstLines;
  if (!request.first.empty()) {
    firstLines = firstStateLines(request.first, reference, referenceName);
    // With three frames or more, frame 1 lies 1/(N+1) of the way from the first state: a first state
    // nearer the last frame than frame 1 is the last state given in its place.
    if (found >= 3) {
      FrameFile lastFile;
      lastFile.read(set.pathOf(found), set.nameOf(found));
      checkSameAtoms(lastFile.lines(), set.nameOf(found), reference, referenceName);
      const double toFirst = rmsdOf(firstLines, reference.atoms);
      const double toLast = rmsdOf(firstLines, lastFile.lines().atoms);
      if (toLast < toFirst)
        throw shell::Failure(shell::STATUS_INPUT,
                             shell::oneLine(request.first) + " lies nearer the last frame " + set.nameOf(found) +
                                 " (RMSD " + fixed3(toLast) + " Å) than frame 1 " + referenceName + " (RMSD " +
                                 fixed3(toFirst) + " Å): it is not the first state of these frames (the last, given "
                                 "as FIRST?)");
    }
  }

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
  // Both limits are checked before anything is written: the page's bytes, and its atom-frames (what a
  // browser holds in memory, about 850 bytes each, while the page itself takes about 24).
  const int low = request.first.empty() ? 1 : 0;
  auto sizeWith = [&page](std::vector<int> frames) {
    std::swap(page.frames, frames);
    const std::uint64_t size = pageSize(page);
    std::swap(page.frames, frames);
    return size;
  };
  auto atomFramesOf = [&outcome](std::size_t frames) { return static_cast<std::uint64_t>(frames) * outcome.atoms; };
  const std::uint64_t pageBytes = pageSize(page);
  const std::uint64_t atomFrames = atomFramesOf(page.frames.size());
  if (pageBytes > request.pageLimit || atomFrames > request.atomFrameLimit) {
    std::string advice;
    for (int k = request.every + 1; k <= found; ++k) {
      const std::vector<int> fewer = keptFrames(low, found, k);
      const std::uint64_t size = sizeWith(fewer);
      if (size <= request.pageLimit && atomFramesOf(fewer.size()) <= request.atomFrameLimit) {
        advice = ": keep fewer frames with --every " + std::to_string(k) + " (" +
                 (atomFrames > request.atomFrameLimit ? std::to_string(atomFramesOf(fewer.size())) + " atom-frames, "
                                                      : std::string()) +
                 megabytes(size) + ")";
        break;
      }
    }
    if (advice.empty()) advice = ": even the first and last frames alone would pass it";
    if (atomFrames > request.atomFrameLimit)
      throw shell::Failure(shell::STATUS_INPUT,
                           "the page would hold " + std::to_string(atomFrames) + " atom-frames (" +
                               std::to_string(outcome.atoms) + " atoms in " + std::to_string(page.frames.size()) +
                               " frames), above the limit of " + std::to_string(request.atomFrameLimit) +
                               " a browser can open (it needs about 850 bytes of memory for each)" + advice);
    throw shell::Failure(shell::STATUS_INPUT, "the page would be " + megabytes(pageBytes) + ", above the limit of " +
                                                  megabytes(request.pageLimit) + advice);
  }

  // The multi-model file, written as the frames are checked; the page's coordinates gathered meanwhile.
  shell::PendingOutputs outputs;
  MultiModelFile pdb(outputs, outputs.add(joinPath(request.dir, outcome.morphPdbName)));
  page.coordinates.resize(outcome.frames.size() * outcome.atoms * COORDINATE_COLUMNS);
  char* coordinates = page.coordinates.data();
  FrameFile frameFile;
  for (int number : outcome.frames) {
    if (number == 0) {
      pdb.addModel(firstLines);
      for (const std::string& line : firstLines) coordinates = putCoordinates(line, coordinates);
      continue;
    }
    const FrameLines* lines = &reference;
    if (number != 1) {
      const std::string name = set.nameOf(number);
      frameFile.read(set.pathOf(number), name);
      checkSameAtoms(frameFile.lines(), name, reference, referenceName);
      lines = &frameFile.lines();
    }
    pdb.addModel(*lines);
    for (std::string_view line : lines->atoms) coordinates = putCoordinates(line, coordinates);
  }
  pdb.finish();
  blankOddCoordinateBytes(page.coordinates);

  const std::size_t html = outputs.add(joinPath(request.dir, outcome.morphPageName));
  writePage(page, [&](std::string_view part) {
    outputs.append(html, part);
    outcome.morphPageBytes += part.size();
  });
  outcome.morphPdbBytes = pdb.bytes();
  outputs.commit();
  return outcome;
}

}  // namespace view
