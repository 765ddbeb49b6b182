#pragma once
/// The run driver: the whole job, top to bottom, from the argument vector to the process exit.

namespace tweenfab::app {

/// Runs the job for the given arguments (argv[0] is the program name). Never returns: every way
/// out ends the process (normal end, orderly stop after a message, or a fatal report).
[[noreturn]] void runDriver(int argc, char** argv);

}  // namespace tweenfab::app
