#pragma once
/// Conditions, fatal reports and every way the process ends.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fileio/conditions.h"
#include "fileio/units.h"

namespace tweenfab::fileio {

/// The report of one severe condition that ends the run.
struct FatalIoError {
  std::uint32_t conditionValue;
  UnitNumber unit;
  const char* fileName;  ///< NUL-terminated
  std::uint32_t systemError;
};

/// The single entry through which a condition met on a connection is reported.
/// With `statusWanted` it prints nothing, clears systemError and returns -1 for end of file
/// and the condition number otherwise; without it, it reports and ends the run.
std::int32_t raiseIoCondition(std::uint32_t conditionValue, UnitConnection& c, bool statusWanted);

/// Raises a condition without a status: reports it and ends the run.
[[noreturn]] void raiseFatal(Condition condition, UnitConnection& c);

/// Prints the report (system line, condition line, traceback), shuts down and ends the process.
[[noreturn]] void reportFatal(const FatalIoError& e);

/// Ends the run after one of the program's own error messages: shutdown, exit status 1.
[[noreturn]] void orderlyStop();

/// Ends a complete run: shutdown, exit status 0.
[[noreturn]] void normalEnd();

/// Closes every connected unit that is not busy; runs at most once per process.
void closeAllUnits();

/// True once the shutdown has begun on another thread, which is then ending the process: the caller
/// must report, write and open nothing more.
bool shutdownBegunElsewhere();

/// Writes the condition line of a condition value (tag word, severity, number, filled template,
/// CR LF) into `out`; returns its length, cut to `capacity`.
std::size_t formatConditionLine(char* out, std::size_t capacity, std::uint32_t conditionValue, UnitNumber unit,
                                std::string_view fileName);

/// The exit status a severe condition ends the process with on this platform (the platform layer
/// implements it).
int exitStatusOf(std::uint32_t conditionValue);

/// Readies the process (standard streams, broken pipes, the console events); called first in main,
/// before the run driver is entered.
void prepareProcess();

}  // namespace tweenfab::fileio
