// The frame set: the frame files of a prefix, found in frame-number order.

#include "view/frame_set.h"

#include <dirent.h>

#include <cerrno>
#include <string_view>

#include "frames/frame_rules.h"
#include "shell/report.h"
#include "shell/status.h"
#include "shell/system.h"

namespace view {
namespace {

// Finds a prefix's frame files by asking for numbers 1, 2, 3 and so on until one is missing, then
// scans the folder once for files beyond that gap. Such files are reported in a note and do not
// fail the search. File names come from tweenfab's own name builder, and prefixText cuts its three
// digits from such a name. keptFrames works on numbers alone and touches no files.
std::string countOf(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string whereOf(const std::string& dir) {
  return dir == "." ? "in the current folder" : "in " + shell::oneLine(dir);
}

// Frame files beyond the first missing number, for a note.
std::string laterFramesNote(const FrameSet& set, int missing) {
  DIR* d = ::opendir(set.dir.c_str());
  // The note is only a hint, so a folder that cannot be listed gives no note and the frames found
  // still stand.
  if (d == nullptr) return {};
  const std::string prefix = prefixText(set.prefix) + "-";
  int count = 0;
  int lowest = 0;
  while (dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    // "001-00007.pdb" has 13 characters: four for the prefix and dash, five digits, four for the
    // ending. Testing the size first keeps the substr calls in range.
    if (name.size() != 13 || name.substr(0, 4) != prefix || name.substr(9) != ".pdb") continue;
    int number = 0;
    bool ok = true;
    for (char ch : name.substr(4, 5)) {
      if (ch < '0' || ch > '9') ok = false;
      number = number * 10 + (ch - '0');
    }
    if (!ok || number <= missing) continue;
    ++count;
    // readdir gives names in no set order, so the lowest is found by comparing; 0 means none seen
    // yet.
    if (lowest == 0 || number < lowest) lowest = number;
  }
  ::closedir(d);
  if (count == 0) return {};
  std::string note = set.nameOf(lowest);
  // With frames 7, 8 and 9 after a missing 5, this names frame 7 and adds "and 2 more frame
  // files".
  if (count > 1) note += " and " + countOf(count - 1, "more frame file", "more frame files");
  note += (count > 1 ? " come" : " comes");
  note += " after the missing " + set.nameOf(missing) + " and " + (count > 1 ? "are" : "is") + " left out";
  return note;
}

}  // namespace

std::string prefixText(int prefix) { return frameFileName(prefix, 0).substr(0, 3); }

std::string frameFileName(int prefix, int frame) {
  return std::string(tweenfab::fileio::shownText(tweenfab::frames::buildFrameName(prefix, frame)));
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::vector<int> keptFrames(int low, int high, int every) {
  std::vector<int> kept;
  for (int f = low; f <= high; f += every) {
    kept.push_back(f);
    // Stopping here keeps `f += every` from running past the range of int when `every` is large.
    if (high - f < every) break;
  }
  // From 1 to 10 with every 4 the loop keeps 1, 5, 9 and this adds 10; from 1 to 9 it ends on 9
  // and nothing is added twice.
  if (kept.empty() || kept.back() != high) kept.push_back(high);
  return kept;
}

FrameSet findFrames(int prefix, const std::string& dir) {
  FrameSet set;
  set.prefix = prefix;
  set.dir = dir;
  shell::sys::FileInfo info;
  // A folder that does not exist passes this test; frame 1 is then missing and the "no frame
  // files" message below reports it.
  if (int error = shell::sys::statPath(dir, info); error != 0 && error != ENOENT) {
    throw shell::Failure(shell::STATUS_INPUT, "cannot search " + shell::oneLine(dir) + ": " + shell::sys::errorText(error));
  } else if (error == 0 && !info.folder) {
    throw shell::Failure(shell::STATUS_INPUT, "--dir " + shell::oneLine(dir) + " is not a folder");
  }
  // A frame file counts when stat finds it; any answer but "no such file" stops the count with its reason.
  while (set.found < MAX_FRAME_NUMBER) {
    const int error = shell::sys::statPath(set.pathOf(set.found + 1), info);
    if (error == ENOENT) break;
    if (error != 0)
      throw shell::Failure(shell::STATUS_INPUT, "cannot read " + set.nameOf(set.found + 1) + ": " +
                                                    shell::sys::errorText(error));
    ++set.found;
  }
  if (set.found == 0) {
    throw shell::Failure(shell::STATUS_INPUT, "no frame files of prefix " + prefixText(prefix) + " " + whereOf(dir) +
                                                  " (" + set.nameOf(1) + " is missing)");
  }
  // At the highest number no later frame name is possible, so there is nothing to scan for.
  if (set.found < MAX_FRAME_NUMBER) set.laterFramesNote = laterFramesNote(set, set.found + 1);
  return set;
}

}  // namespace view
