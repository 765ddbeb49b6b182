// tweenfab-view: the frames of one tweenfab run as one multi-model structure file and one page that
// plays them.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "shell/report.h"
#include "textio/free_form.h"
#include "shell/status.h"
#include "view/morph.h"

#ifndef TWEENFAB_VIEW_VERSION
#define TWEENFAB_VIEW_VERSION "0"
#endif
#ifndef TWEENFAB_VIEW_LIBRARY_VERSION
#define TWEENFAB_VIEW_LIBRARY_VERSION "unknown"
#endif

namespace {

constexpr const char* PROGRAM = "tweenfab-view";

shell::Report report;
int requestedPrefix = 0;

void printFound(const view::Outcome& outcome) {
  std::string first = view::frameFileName(requestedPrefix, 1);
  std::string line = "found " + std::to_string(outcome.framesFound) + (outcome.framesFound == 1 ? " frame" : " frames");
  line += outcome.framesFound == 1 ? ": " + first
                                   : ": " + first + " to " + view::frameFileName(requestedPrefix, outcome.framesFound);
  report.line(line);
  if (!outcome.laterFramesNote.empty()) shell::complain(PROGRAM, outcome.laterFramesNote);
}

std::string framesText(const std::vector<int>& frames) {
  if (frames.size() == 1) return "frame " + std::to_string(frames.front());
  bool consecutive = true;
  for (std::size_t i = 1; i < frames.size(); ++i) consecutive = consecutive && frames[i] == frames[i - 1] + 1;
  std::string text = "frames " + std::to_string(frames.front());
  if (consecutive) return text + " to " + std::to_string(frames.back());
  if (frames.size() <= 8) {
    for (std::size_t i = 1; i < frames.size(); ++i) text += (i + 1 == frames.size() ? " and " : ", ") + std::to_string(frames[i]);
    return text;
  }
  return text + ", " + std::to_string(frames[1]) + ", " + std::to_string(frames[2]) + ", ... " +
         std::to_string(frames.back());
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"tweenfab-view: the frames of a tweenfab run as one multi-model PDB file, PPP-morph.pdb, and one\n"
               "self-contained page that plays them, PPP-morph.html",
               "tweenfab-view"};
  app.get_formatter()->column_width(24);
  view::Request request;
  std::string prefix;
  app.add_option("PREFIX", prefix, "the prefix as given to tweenfab (1 finds 001-00001.pdb, 001-00002.pdb, ...)")
      ->required();
  app.add_option("FIRST", request.first,
                 "the first state as given to tweenfab: it becomes frame 0, so the movie starts where the morph starts");
  app.add_option("-d,--dir", request.dir, "the folder of the frame files, where both outputs go too (default: the current folder)");
  app.add_option("-e,--every", request.every, "keep every K-th frame, the first and the last always (default 1)")
      ->check(CLI::Range(1, view::MAX_FRAME_NUMBER));
  app.add_option("--max-page-bytes", request.pageLimit, "refuse a page larger than this (default 200000000)")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 50));
  app.add_option("--max-atom-frames", request.atomFrameLimit,
                 "refuse a page of more atoms x frames than this, which a browser could not open (default 4000000)")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 50));
  app.set_version_flag("-V,--version", std::string("tweenfab-view " TWEENFAB_VIEW_VERSION
                                                   " (viewer library 3Dmol.js " TWEENFAB_VIEW_LIBRARY_VERSION ")"));
  app.footer("Exit status: 0 both files written, 1 the frames or the first state refused, 2 a bad command line,\n"
             "3 an output or the report could not be written. See tweenfab-view(1).");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    shell::complain(PROGRAM, e.what(), "Run tweenfab-view --help for the options.");
    return shell::STATUS_USAGE;
  }

  // The prefix is read as tweenfab reads it, by its free-form integer reading (blanks around it, a
  // comma after it, a real form such as 1e0 or +1.7 cut to its whole part, a null value such as "," as 0,
  // the value tweenfab starts from); what tweenfab would stop at (an empty text: its end of file) and a
  // number outside 0 ... 999 are refused.
  std::int32_t prefixNumber = 0;
  const int condition =
      tweenfab::textio::parseFreeFormIntegerStatus(tweenfab::fileio::makeTextValue(prefix), prefixNumber);
  if (condition != 0 || prefixNumber < 0 || prefixNumber > view::MAX_PREFIX) {
    shell::complain(PROGRAM, "PREFIX must be a whole number from 0 to 999, not \"" + prefix + "\"");
    return shell::STATUS_USAGE;
  }
  request.prefix = prefixNumber;
  requestedPrefix = prefixNumber;

  try {
    view::Outcome outcome = view::assembleMorph(request, printFound);
    report.line("wrote " + view::joinPath(request.dir, outcome.morphPdbName) + ": " + std::to_string(outcome.frames.size()) +
                (outcome.frames.size() == 1 ? " model (" : " models (") + framesText(outcome.frames) + ")");
    char size[32];
    std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(outcome.morphPageBytes) / 1e6);
    report.line("wrote " + view::joinPath(request.dir, outcome.morphPageName) + ": " + size + ", open it in a web browser");
    return shell::finishRun(report, PROGRAM);
  } catch (const shell::Failure& failure) {
    shell::complain(PROGRAM, failure.message);
    return failure.status;
  } catch (const std::bad_alloc&) {
    shell::complain(PROGRAM, "not enough memory for these frames");
    return shell::STATUS_INPUT;
  }
}
