#pragma once
// Runs the built tweenfab in a fresh temporary folder and collects everything it left behind.

#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace e2e {

using testsupport::checkFatalReport;
using testsupport::Files;
using testsupport::readFile;
using testsupport::readFolder;
using testsupport::writeFile;

/// What one run produced.
struct RunResult {
  std::string out;    ///< standard output
  std::string err;    ///< standard error
  int exitCode = -1;  ///< exit status, or -1 when ended by a signal
  int signal = 0;     ///< the signal that ended it, 0 when it exited
  Files files;        ///< every regular file in the folder after the run, inputs included
};

/// The folder of a run: a temporary folder that a run as an unprivileged user can write in too.
class TempDir : public testsupport::TempDir {
 public:
  TempDir() : testsupport::TempDir(Access::Everyone) {}
};

/// True when the cases run against the Windows program under Wine: the environment variable
/// TWEENFAB_E2E_WINDOWS_PROGRAM then names tweenfab.exe, and every run is "wine tweenfab.exe ...".
/// A run as an unprivileged user then uses the Wine prefix named by TWEENFAB_E2E_WINE_PREFIX_UNPRIVILEGED,
/// which that user owns.
bool underWine();

/// The Windows form Wine gives an absolute Linux path: drive Z: and backslashes.
std::string windowsPath(const std::string& linuxPath);

/// The name a report shows for the file `name` in `dir`: its absolute path, "Z:\..." under Wine.
std::string shownPath(const TempDir& dir, const std::string& name);

/// Empty when a run as an unprivileged user can be made; otherwise why not. Started as root, such a run
/// is made as the user nobody, from a copy of the program in a folder nobody can reach (the build may
/// lie in a private folder); the copy is made here, once.
std::string unprivilegedRunsImpossible();

/// Writes `inputs` into `dir`, runs tweenfab there with `args` and collects the result.
/// With `unprivileged`, a run started as root runs as the user nobody, so that permission bits hold
/// (see unprivilegedRunsImpossible).
RunResult runIn(const TempDir& dir, const std::vector<std::string>& args, const Files& inputs = {},
                bool unprivileged = false);

/// The same in a fresh folder of its own.
RunResult run(const std::vector<std::string>& args, const Files& inputs = {});

/// Starts tweenfab in `dir` without waiting; returns its process id. Its standard output and error go
/// to files outside the folder (in one temporary folder of the harness's, removed at exit), collected
/// by finish().
int start(const TempDir& dir, const std::vector<std::string>& args, const Files& inputs = {},
          bool unprivileged = false);

/// The same for any command (`command` holds the program, found on PATH, and its arguments).
int startCommand(const TempDir& dir, const std::vector<std::string>& command, const Files& inputs = {},
                 bool unprivileged = false);

/// The file a run in `dir` writes its standard output to.
std::string standardOutputPath(const TempDir& dir);

/// Waits for a started run and collects its result.
RunResult finish(const TempDir& dir, int pid);

/// checkFatalReport after a system line: the tag word and the system's text for `linuxText`. The text is
/// compared only on Linux; under Wine it is the emulator's wording, so any one-line text is accepted.
std::string checkFatalReportAfterSystemLine(const std::string& err, const std::string& linuxText,
                                            const std::string& conditionLines);

/// The files of `result` that are not in `inputs` or whose bytes changed.
Files written(const RunResult& result, const Files& inputs);

/// The program's banner. (Defined here, inline, so that the cases' own constants built from it are
/// initialized after it.)
inline const std::string BANNER =
    " tweenfab v1.0\r\n"
    " Straight-line structure morphs, by the tweenfab developers, 2026\r\n";

/// The path of the built program: tweenfab, or tweenfab.exe under Wine.
std::string binary();

/// An interrupt soak: `runs` runs of `command` in `dir`, each stopped by SIGTERM after a delay spread
/// evenly over the last part of a run that takes `duration` (from `from` of it to its end and a little
/// beyond), with `reset` called before each run and `check` after it with the run's result and the
/// folder's files. What a run leaves depends on where the signal lands, never whether the checks hold.
void interruptSoak(const TempDir& dir, const std::vector<std::string>& command, double durationSeconds, int runs,
                   double from, const std::function<void()>& reset,
                   const std::function<void(const RunResult&, const Files&)>& check);

/// The Linux program the cases of this test program run (tests/e2e/program_under_test.cpp).
extern const char* const PROGRAM_UNDER_TEST;

}  // namespace e2e
