// The job: the frame set, each frame file held against the first, the multi-model file and the page.

#include "view/morph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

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

// The runs of a chain: run 1's frame set and every later run, each holding frames 1 ... found of run 1
// and no other frame file of its prefix. Throws a shell::Failure naming the run and the frame.
std::vector<FrameSet> findRuns(const Request& request) {
  const int runs = request.lastPrefix - request.prefix + 1;
  std::vector<FrameSet> sets;
  sets.push_back(findFrames(request.prefix, request.dir));
  const int frames = sets.front().found;
  for (int k = 0; k < runs; ++k) {
    if (k > 0) sets.push_back(countFrames(request.prefix + k, request.dir));
    const FrameSet& set = sets.back();
    const std::string run = "run " + std::to_string(k + 1) + " of " + std::to_string(runs) + " (prefix " +
                            prefixText(set.prefix) + ")";
    if (set.found < frames || (k == 0 && set.laterLowest != 0)) {
      std::string message = run + " is missing frame " + std::to_string(set.found + 1);
      if (k > 0) message += " of " + std::to_string(frames);
      message += " (" + set.nameOf(set.found + 1) + ")";
      if (set.laterLowest != 0) message += ", with " + set.nameOf(set.laterLowest) + " after it";
      throw shell::Failure(shell::STATUS_INPUT, message + ": every run of a chain holds frames 1 to " +
                                                    (k > 0 ? std::to_string(frames) : std::string("its last")) +
                                                    " without a gap");
    }
    if (set.found > frames || set.laterLowest != 0) {
      const int beyond = set.found > frames ? frames + 1 : set.laterLowest;
      throw shell::Failure(shell::STATUS_INPUT, run + " holds more frames than the " + std::to_string(frames) +
                                                    " of run 1 (" + set.nameOf(beyond) +
                                                    "): every run of a chain holds as many frames as run 1");
    }
  }
  return sets;
}

}  // namespace

Outcome assembleMorph(const Request& request, void (*onFound)(const Outcome&)) {
  Outcome outcome;
  const std::string prefix = prefixText(request.prefix);
  outcome.morphPdbName = prefix + "-morph.pdb";
  outcome.morphPageName = prefix + "-morph.html";
  const bool chained = request.lastPrefix > request.prefix;

  // The frame files, in frame-number order: of one run up to the first missing number; of a chain,
  // every run as many as the first, without a gap.
  const std::vector<FrameSet> sets = chained ? findRuns(request) : std::vector<FrameSet>{findFrames(request.prefix, request.dir)};
  const FrameSet& set = sets.front();
  const int found = set.found;
  const int total = found * static_cast<int>(sets.size());
  outcome.runs = static_cast<int>(sets.size());
  outcome.framesFound = found;
  if (!chained) outcome.laterFramesNote = set.laterFramesNote;
  if (onFound != nullptr) onFound(outcome);

  outcome.frames = keptFrames(request.first.empty() ? 1 : 0, total, request.every);

  // Frame `number` across the chain: its run and its file.
  auto runOf = [&](int number) -> const FrameSet& { return sets[static_cast<std::size_t>((number - 1) / found)]; };
  auto frameOf = [&](int number) { return (number - 1) % found + 1; };
  // A frame refused inside a chain is named with its run.
  auto inRun = [&](int number, auto check) {
    try {
      check();
    } catch (shell::Failure& failure) {
      if (chained)
        failure.message = "run " + std::to_string((number - 1) / found + 1) + " of " + std::to_string(outcome.runs) +
                          ": " + failure.message;
      throw;
    }
  };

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
      lastFile.readAgainst(set.pathOf(found), set.nameOf(found), reference, referenceName);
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

  // Every run of a chain holds the atoms of run 1: the first frame of a run whose frames are all left
  // out by --every is held against the reference too.
  FrameFile frameFile;
  for (std::size_t k = 1; k < sets.size(); ++k) {
    const int begin = static_cast<int>(k) * found + 1;
    auto kept = std::lower_bound(outcome.frames.begin(), outcome.frames.end(), begin);
    if (kept != outcome.frames.end() && *kept < begin + found) continue;
    inRun(begin, [&] {
      frameFile.readAgainst(sets[k].pathOf(1), sets[k].nameOf(1), reference, referenceName);
    });
  }

  // The page's size is known now; a page above the limit is refused before anything is written.
  PageData page;
  page.prefix = prefix;
  if (chained) page.lastPrefix = prefixText(request.lastPrefix);
  page.runFrames = chained ? found : 0;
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
    for (int k = request.every + 1; k <= total; ++k) {
      const std::vector<int> fewer = keptFrames(low, total, k);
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

  // The multi-model file and the page, both written as the frames are checked: each frame's
  // coordinates go into the page once its model is in the multi-model file.
  shell::PendingOutputs outputs;
  MultiModelFile pdb(outputs, outputs.add(joinPath(request.dir, outcome.morphPdbName)));
  // A page that cannot be made is refused after the frames, as a run that made the page from every
  // frame at the end refused it: a refused frame is the one reported when both are wrong.
  std::optional<shell::Failure> pageRefused;
  std::size_t html = 0;
  try {
    html = outputs.add(joinPath(request.dir, outcome.morphPageName));
  } catch (shell::Failure& failure) {
    pageRefused = std::move(failure);
  }
  const std::function<void(std::string_view)> toPage = [&](std::string_view part) {
    if (pageRefused) return;
    outputs.append(html, part);
    outcome.morphPageBytes += part.size();
  };
  std::string coordinates(outcome.atoms * COORDINATE_COLUMNS, ' ');  // one frame's, for the page
  bool pageStarted = false;
  auto addToPage = [&](const auto& lines) {
    char* out = coordinates.data();
    for (const auto& line : lines) out = putCoordinates(line, out);
    blankOddCoordinateBytes(coordinates);
    if (pageStarted) {
      toPage(coordinates);
    } else {
      writePageStart(page, coordinates, toPage);
      pageStarted = true;
    }
  };
  for (int number : outcome.frames) {
    if (number == 0) {
      pdb.addModel(firstLines);
      addToPage(firstLines);
      continue;
    }
    const FrameLines* lines = &reference;
    if (number != 1) {
      const FrameSet& run = runOf(number);
      const std::string name = run.nameOf(frameOf(number));
      inRun(number, [&] {
        frameFile.readAgainst(run.pathOf(frameOf(number)), name, reference, referenceName);
      });
      lines = &frameFile.lines();
    }
    pdb.addModel(*lines);
    addToPage(lines->atoms);
  }
  pdb.finish();
  if (pageRefused) throw *pageRefused;
  if (!pageStarted) writePageStart(page, {}, toPage);
  writePageEnd(page, toPage);
  outcome.morphPdbBytes = pdb.bytes();
  outputs.commit();
  return outcome;
}

}  // namespace view
