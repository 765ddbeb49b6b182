#include "app/run_driver.h"

#include <cstdint>
#include <cstring>

#include "fileio/report.h"
#include "fileio/text_value.h"
#include "fileio/units.h"
#include "frames/generation.h"
#include "structure/atom_record.h"
#include "structure/frame_reader.h"
#include "textio/field_output.h"
#include "textio/free_form.h"

namespace tweenfab::app {

namespace {

using fileio::TextValue;

/// Everything the run keeps from its arguments, zero-filled before the first step.
struct RunOptions {
  TextValue firstPath;
  TextValue lastPath;
  TextValue frameCountText;
  TextValue prefixText;
  std::int32_t frameCount;
  std::int32_t prefixNumber;
};

// The run's own data lives for the whole process, zero-filled before the first step and never on the
// stack or the heap: two full stores are about ten megabytes.
RunOptions options;
structure::FrameStore firstFrame;
structure::FrameStore lastFrame;

constexpr const char* CREDIT_LINE = "Straight-line structure morphs, by the tweenfab developers, 2026";

/// Argument i copied into an 80-character text: cut after 80, blank-padded, 80 blanks when absent.
TextValue fetchArgument(int argc, char** argv, int i) {
  if (i >= argc || argv[i] == nullptr) return fileio::blankTextValue();
  return fileio::makeTextValue(std::string_view(argv[i], std::strlen(argv[i])));
}

[[noreturn]] void stopWithMessage(const char* message) {
  textio::writeItems(fileio::consoleConnection(), {message});
  fileio::orderlyStop();
}

}  // namespace

void runDriver(int argc, char** argv) {
  fileio::UnitConnection& console = fileio::consoleConnection();
  textio::writeItems(console, {"tweenfab v1.0"});
  textio::writeItems(console, {CREDIT_LINE});

  const int n = argc - 1;
  // A wrong argument count is only a warning: the run goes on with what was given, so two existing
  // paths still make one frame.
  if (n != 4) textio::writeRecords(console, USAGE_SPECS, {});
  textio::writeItems(console, {});

  options.firstPath = fetchArgument(argc, argv, 1);
  options.lastPath = fetchArgument(argc, argv, 2);
  options.frameCountText = fetchArgument(argc, argv, 3);
  options.prefixText = fetchArgument(argc, argv, 4);

  if (n == 4) {
    textio::writeItems(console, {"First pdb:", fileio::shownText(options.firstPath)});
    textio::writeItems(console, {"Last pdb:", fileio::shownText(options.lastPath)});
    textio::writeItems(console, {"Output filename prefix:", fileio::shownText(options.prefixText)});
    // The prefix is parsed first: when it is no number the frame count is never looked at.
    textio::parseFreeFormInteger(options.prefixText, options.prefixNumber);
    textio::parseFreeFormInteger(options.frameCountText, options.frameCount);
    const textio::OutputValue count[] = {textio::integerValue(options.frameCount)};
    textio::writeRecords(console, FRAME_COUNT_SPECS, count);
  }

  if (!fileio::fileExists(options.firstPath)) stopWithMessage("Error: Firstframe pdb not found");
  const int count1 = structure::readFrame(options.firstPath, fileio::FIRST_FRAME_UNIT, firstFrame, false);
  const textio::OutputValue atoms[] = {textio::integerValue(count1)};
  textio::writeRecords(console, ATOM_COUNT_SPECS, atoms);

  if (!fileio::fileExists(options.lastPath)) stopWithMessage("Error: Lastframe pdb not found");
  const int count2 = structure::readFrame(options.lastPath, fileio::LAST_FRAME_UNIT, lastFrame, true);

  // Frames made from stores of different lengths would hold END records, zero bytes or lost atoms.
  if (count1 != count2) stopWithMessage("Error: Firstframe and Lastframe pdb differ in number of atoms");

  frames::generateFrames(options.frameCount, options.prefixNumber, count2, firstFrame, lastFrame);

  fileio::closeUnit(fileio::FIRST_FRAME_UNIT);
  fileio::closeUnit(fileio::LAST_FRAME_UNIT);
  fileio::normalEnd();
}

}  // namespace tweenfab::app
