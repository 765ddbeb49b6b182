#pragma once
/// The run driver: the whole job, top to bottom, from the argument vector to the process exit.

#include "textio/record_layout.h"

namespace tweenfab::app {

// The driver's console lines.
inline constexpr textio::FieldSpec USAGE_SPECS[] = {
    textio::literal(" Error: Wrong number of arguments"),
    textio::recordBreak(),
    textio::literal(" Usage: tweenfab [first pdb] [last pdb] [number of frames to generate] [prefix]"),
};

inline constexpr textio::FieldSpec FRAME_COUNT_SPECS[] = {
    textio::intField(5),  // frameCount
    textio::literal(" frames will be generated"),
};

inline constexpr textio::FieldSpec ATOM_COUNT_SPECS[] = {
    textio::recordBreak(),
    textio::literal(" Number of atoms:"),
    textio::intField(5),  // atoms of the first frame
};

/// Runs the job for the given arguments (argv[0] is the program name). Never returns: every way
/// out ends the process (normal end, orderly stop after a message, or a fatal report).
[[noreturn]] void runDriver(int argc, char** argv);

}  // namespace tweenfab::app
