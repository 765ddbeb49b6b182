// The report, the stop line and the quoting of one-line texts.

#include "shell/report.h"

#include "shell/status.h"
#include "shell/system.h"

namespace shell {
namespace {

// Writes what a run tells its user: report lines to a descriptor, and complaints to standard
// error. A Report keeps the error of its first failed write and skips the rest, and finishRun
// reads that error at the end to choose the run's status. Complaints pass through oneLine, so a
// line end inside a path cannot split a message, while shellWord quotes for a different reader,
// the shell.
bool isControl(unsigned char c) { return c < 32 || c == 127; }

}  // namespace

Report::Report(int fd) : fd_(fd) { sys::ignoreBrokenPipes(); }

void Report::line(std::string_view text) {
  if (error_ != 0) return;
  std::string whole(text);
  whole += '\n';
  error_ = sys::writeAll(fd_, whole.data(), whole.size());
}

void Report::text(std::string_view lines) {
  if (error_ == 0) error_ = sys::writeAll(fd_, lines.data(), lines.size());
}

void complain(std::string_view program, std::string_view message, std::string_view hint) {
  std::string whole(program);
  whole += ": ";
  whole += oneLine(message);
  whole += '\n';
  if (!hint.empty()) {
    whole += oneLine(hint);
    whole += '\n';
  }
  sys::writeAll(2, whole.data(), whole.size());  // nothing more can be told when this fails
}

int finishRun(const Report& report, std::string_view program) {
  if (report.error() == 0) return STATUS_OK;
  complain(program, "the report could not be written to standard output (" + sys::errorText(report.error()) +
                        "); the files are in place");
  return STATUS_OUTPUT;
}

bool hasControlCharacter(std::string_view text) {
  for (char c : text)
    if (isControl(static_cast<unsigned char>(c))) return true;
  return false;
}

std::string shellWord(std::string_view word) {
  if (!word.empty() &&
      word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./+,:=@%") ==
          std::string_view::npos)
    return std::string(word);
  std::string quoted = "'";
  for (char c : word) {
    // Nothing can be escaped inside single quotes, so a quote closes them, adds \' and opens them
    // again: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string oneLine(std::string_view text) {
  if (!hasControlCharacter(text)) return std::string(text);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!isControl(c)) {
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      // High half first, then low: byte 27 is 1 * 16 + 11, written \x1b.
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

}  // namespace shell
