// tweenfab-view: the frames of one tweenfab run, or of a chain of runs one after the other, as one
// multi-model structure file and one page that plays them.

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
  std::string line = "found ";
  if (outcome.runs > 1) line += std::to_string(outcome.runs) + " runs of ";
  line += std::to_string(outcome.framesFound) + (outcome.framesFound == 1 ? " frame" : " frames");
  line += outcome.framesFound == 1 && outcome.runs == 1
              ? ": " + first
              : ": " + first + " to " + view::frameFileName(requestedPrefix + outcome.runs - 1, outcome.framesFound);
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

// A prefix as tweenfab reads one, by its free-form integer reading (blanks around it, a comma after it, a
// real form such as 1e0 or +1.7 cut to its whole part, a null value such as "," as 0, the value tweenfab
// starts from); -1 for what tweenfab would stop at (an empty text: its end of file) and for a number
// outside 0 ... 999.
int prefixNumber(const std::string& text) {
  std::int32_t number = 0;
  const int condition = tweenfab::textio::parseFreeFormIntegerStatus(tweenfab::fileio::makeTextValue(text), number);
  return condition != 0 || number < 0 || number > view::MAX_PREFIX ? -1 : number;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"tweenfab-view: the frames of a tweenfab run as one multi-model PDB file, PPP-morph.pdb, and one\n"
               "self-contained page that plays them, PPP-morph.html",
               "tweenfab-view"};
  app.get_formatter()->column_width(24);
  view::Request request;
  std::string prefix;
  app.add_option("PREFIX", prefix,
                 "the prefix as given to tweenfab (1 finds 001-00001.pdb, 001-00002.pdb, ...); PREFIX-LASTPREFIX "
                 "(1-3) plays the runs 1 to 3 one after the other as one movie")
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

  // The prefix is a whole number 0 ... 999, as the frame file names hold it, read as tweenfab reads it;
  // a '-' after its first digit begins the last prefix of a chain of runs, read the same way.
  std::string firstText = prefix, lastText;
  if (std::size_t digit = prefix.find_first_of("0123456789"); digit != std::string::npos) {
    if (std::size_t dash = prefix.find('-', digit); dash != std::string::npos) {
      firstText = prefix.substr(0, dash);
      lastText = prefix.substr(dash + 1);
    }
  }
  request.prefix = prefixNumber(firstText);
  if (request.prefix < 0) {
    shell::complain(PROGRAM, "PREFIX must be a whole number from 0 to 999, not \"" + firstText + "\"");
    return shell::STATUS_USAGE;
  }
  if (prefix.size() != firstText.size()) {
    request.lastPrefix = prefixNumber(lastText);
    if (request.lastPrefix < 0) {
      shell::complain(PROGRAM, "LASTPREFIX in PREFIX-LASTPREFIX must be a whole number from 0 to 999, not \"" +
                                   lastText + "\"");
      return shell::STATUS_USAGE;
    }
    if (request.lastPrefix <= request.prefix) {
      shell::complain(PROGRAM, "LASTPREFIX must be greater than PREFIX in \"" + prefix + "\" (" +
                                   std::to_string(request.lastPrefix) + " is not above " +
                                   std::to_string(request.prefix) + ")");
      return shell::STATUS_USAGE;
    }
  }
  requestedPrefix = request.prefix;

  return shell::runReporting(PROGRAM, "these frames", [&] {
    view::Outcome outcome = view::assembleMorph(request, printFound);
    report.line("wrote " + view::joinPath(request.dir, outcome.morphPdbName) + ": " + std::to_string(outcome.frames.size()) +
                (outcome.frames.size() == 1 ? " model (" : " models (") + framesText(outcome.frames) + ")");
    char size[32];
    std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(outcome.morphPageBytes) / 1e6);
    report.line("wrote " + view::joinPath(request.dir, outcome.morphPageName) + ": " + size + ", open it in a web browser");
    return shell::finishRun(report, PROGRAM);
  });
}
