#pragma once
// The report on standard output, an output like the files: every write checked; and the one line on
// standard error of a run that stops.

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "shell/status.h"

namespace shell {

/// The lines a run reports. Each line goes out whole as it is given; the first failed write is kept
/// and later lines are not tried. A reader that went away (a closed pipe) is such a failure too, not
/// the end of the run: the report ignores SIGPIPE.
class Report {
 public:
  explicit Report(int fd = 1);
  void line(std::string_view text);
  /// Lines already ended, written as they are in one write.
  void text(std::string_view lines);
  /// 0, or the error number of the first write that failed.
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

/// "<program>: <message>" and a line end on standard error (control characters quoted), then `hint`
/// as a line of its own when given.
void complain(std::string_view program, std::string_view message, std::string_view hint = {});

/// The status of a run whose outputs are all in place: STATUS_OK when the report was written whole;
/// otherwise STATUS_OUTPUT after one line on standard error saying the files are in place.
int finishRun(const Report& report, std::string_view program);

/// The text with every control character (bytes 0-31 and 127) written as \n, \r, \t or \xHH, and
/// a backslash as it is: a path or a selection quoted this way keeps a message or header one line.
std::string oneLine(std::string_view text);

/// True when the text holds a control character.
bool hasControlCharacter(std::string_view text);

/// A word for a POSIX shell, as a report prints a command to copy: as it is when it holds only the
/// usual path characters, else in single quotes.
std::string shellWord(std::string_view word);

/// Runs `body` (which returns the run's status) and turns what it throws into the run's one line on
/// standard error and its status: a Failure its own, running out of memory or any other exception
/// STATUS_INPUT (the inputs asked for more than this machine gives). `memoryFor` ends the memory line:
/// "not enough memory for <memoryFor>".
template <typename Body>
int runReporting(std::string_view program, std::string_view memoryFor, Body&& body) {
  try {
    return body();
  } catch (const Failure& failure) {
    complain(program, failure.message);
    return failure.status;
  } catch (const std::bad_alloc&) {
    complain(program, std::string("not enough memory for ").append(memoryFor));
    return STATUS_INPUT;
  } catch (const std::exception& e) {
    complain(program, e.what());
    return STATUS_INPUT;
  }
}

}  // namespace shell
