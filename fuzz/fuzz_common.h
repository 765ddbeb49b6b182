#pragma once
// Helpers shared by the fuzz targets.

#include <cstdio>
#include <cstdlib>

#include "fileio/units.h"
#include "fuzz/fuzz_os.h"

namespace fuzz {

/// Stops the fuzzer with a finding: the message goes with the crash report.
[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "fuzz property violated: %s\n", what);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) ::fuzz::finding(#condition); \
  } while (0)

/// Starts an input as a fresh process would: no unit connected, no file, no buffer held.
inline void freshProcess() {
  using namespace tweenfab::fileio;
  for (UnitNumber unit : {FIRST_FRAME_UNIT, LAST_FRAME_UNIT, FRAME_FILE_UNIT}) {
    try {
      closeUnit(unit);
    } catch (const ProcessEnd&) {
      finding("a unit left by an earlier input could not be closed");
    }
  }
  resetWorld();
  setWriteCheck(nullptr);
}

/// One input of a target: a fresh process at its start, and at its end nothing held that the
/// leak checker would count against the input.
struct InputScope {
  InputScope() { freshProcess(); }
  ~InputScope() { releaseHeldBuffers(); }
  InputScope(const InputScope&) = delete;
  InputScope& operator=(const InputScope&) = delete;
};

/// Runs `f`; returns -1 when it returns, or the exit status when the program ends its process.
template <typename F>
int untilProcessEnd(F&& f) {
  try {
    f();
    return -1;
  } catch (const ProcessEnd& end) {
    return end.status;
  }
}

}  // namespace fuzz
