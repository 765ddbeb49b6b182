/// Conditions raised on connections, the fatal report, the console interrupt and every ending.

#include "fileio/report.h"

#include "fileio/decimal_digits.h"
#include "fileio/os.h"

namespace tweenfab::fileio {
namespace {

constexpr std::string_view TAG_WORD = "tweenfab";

/// Room for the condition line and the whole traceback, written in one piece.
constexpr std::size_t REPORT_CAPACITY = 16384;
constexpr std::size_t MAX_TRACEBACK_LEVELS = 20;

// Text put together in a caller's fixed buffer; whatever does not fit is dropped.
struct TextBuffer {
  char* data;
  std::size_t capacity;
  std::size_t length = 0;

  void put(char ch) {
    if (length < capacity) data[length++] = ch;
  }
  void put(std::string_view s) {
    for (char ch : s) put(ch);
  }
  void blanks(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put(' ');
  }
  void leftJustified(std::string_view s, std::size_t width) {
    s = s.substr(0, width);
    put(s);
    blanks(width - s.size());
  }
  void rightJustified(std::string_view s, std::size_t width) {
    s = s.substr(0, width);
    blanks(width - s.size());
    put(s);
  }
  void decimal(std::int64_t value) {
    // Worked on the unsigned magnitude, so the most negative value needs no special case.
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char digits[20];
    const char* end = writeInteger(magnitude, digits);
    if (value < 0) put('-');
    put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  void hex8(std::uint32_t value) {
    for (int shift = 28; shift >= 0; shift -= 4) put("0123456789ABCDEF"[(value >> shift) & 0xFu]);
  }
};

std::string_view severityWord(std::uint32_t conditionValue) {
  switch (conditionValue >> 30) {
    case static_cast<std::uint32_t>(Severity::Info):
      return "info";
    case static_cast<std::uint32_t>(Severity::Error):
      return "error";
    default:
      return "severe";
  }
}

// The module's file name without its directory.
std::string_view moduleFileName(const char* path) {
  if (path == nullptr || *path == '\0') return "Unknown";
  std::string_view name(path);
  std::size_t start = name.size();
  while (start > 0 && !os::isPathSeparator(name[start - 1])) --start;
  return name.substr(start);
}

// Image              PC        Routine            Line        Source             <LF>
// tweenfab           0001A2F4  Unknown               Unknown  Unknown<LF>
// (one line per active call level, innermost first; the program carries no routine, line or source
// information, and the PC column is what the platform layer gives for the code address)
void putTraceback(TextBuffer& out) {
  out.leftJustified("Image", 19);
  out.leftJustified("PC", 10);
  out.leftJustified("Routine", 19);
  out.leftJustified("Line", 12);
  out.leftJustified("Source", 19);
  out.put('\n');
  os::CallLevel levels[MAX_TRACEBACK_LEVELS];
  const std::size_t count = os::walkCallLevels(levels, MAX_TRACEBACK_LEVELS);
  for (std::size_t i = 0; i < count; ++i) {
    out.leftJustified(moduleFileName(levels[i].modulePath), 17);
    out.blanks(2);
    out.hex8(static_cast<std::uint32_t>(levels[i].pc));
    out.blanks(2);
    out.leftJustified("Unknown", 17);
    out.blanks(2);
    out.rightJustified("Unknown", 10);
    out.blanks(2);
    out.put("Unknown");
    out.put('\n');
  }
}

// tweenfab: Device or resource busy<CR><LF>
void writeSystemLine(std::uint32_t systemError) {
  char line[320];
  TextBuffer out{line, sizeof line};
  out.put(TAG_WORD);
  out.put(": ");
  char text[256];
  out.put(std::string_view(text, os::errorText(systemError, text, sizeof text)));
  out.put("\r\n");
  os::writeErrorStream(out.data, out.length);
}

constexpr std::string_view EVENT_NAMES[] = {"control-C", "control-BREAK", "window-CLOSE"};

// Runs once no write is in progress (on the thread the platform runs console events on); the platform
// layer then ends the process by the event itself.
void onConsoleInterrupt(int eventCode) {
  char line[128];
  const std::size_t n =
      formatConditionLine(line, sizeof line, conditionValue(Condition::ProgramAborting), 0, EVENT_NAMES[eventCode]);
  os::writeErrorStream(line, n);
  closeAllUnits();
}

// Ends the process unless another thread has begun the shutdown; then that thread ends it.
[[noreturn]] void endProcess(int status) {
  if (shutdownBegunElsewhere()) os::parkForever();
  os::exitProcess(status);
}

}  // namespace

// tweenfab: severe (29): file not found, unit 10, file /home/u/a.pdb<CR><LF>
std::size_t formatConditionLine(char* out, std::size_t capacity, std::uint32_t conditionValue, UnitNumber unit,
                                std::string_view fileName) {
  TextBuffer line{out, capacity};
  const Condition condition = conditionOf(conditionValue);
  line.put(TAG_WORD);
  line.put(": ");
  line.put(severityWord(conditionValue));
  line.put(" (");
  line.decimal(static_cast<std::int64_t>(condition));
  line.put("): ");
  const std::string_view text = catalogueEntry(condition).text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'd' || text[i + 1] == 's')) {
      if (text[i + 1] == 'd')
        line.decimal(unit);
      else
        line.put(fileName);
      ++i;
    } else {
      line.put(text[i]);
    }
  }
  line.put("\r\n");
  return line.length;
}

std::int32_t raiseIoCondition(std::uint32_t value, UnitConnection& c, bool statusWanted) {
  if (statusWanted) {
    c.systemError = 0;
    const Condition condition = conditionOf(value);
    return condition == Condition::EndOfFile ? -1 : static_cast<std::int32_t>(condition);
  }
  const FatalIoError e{value, c.unit, c.fileName, c.systemError};
  c.systemError = 0;
  reportFatal(e);
}

void raiseFatal(Condition condition, UnitConnection& c) {
  raiseIoCondition(conditionValue(condition), c, false);
  os::exitProcess(exitStatusOf(conditionValue(condition)));  // not reached: the raise has ended the run
}

void reportFatal(const FatalIoError& e) {
  // A failure met after another thread began the shutdown is a consequence of it (a handle closed
  // under the operation): that thread ends the process, and nothing bogus is reported here.
  if (shutdownBegunElsewhere()) os::parkForever();
  if (e.systemError != 0) writeSystemLine(e.systemError);

  char report[REPORT_CAPACITY];
  TextBuffer out{report, sizeof report};
  out.length = formatConditionLine(report, sizeof report, e.conditionValue, e.unit,
                                   e.fileName != nullptr ? std::string_view(e.fileName) : std::string_view());
  if ((e.conditionValue >> 30) == static_cast<std::uint32_t>(Severity::Severe)) putTraceback(out);
  os::writeErrorStream(out.data, out.length);

  closeAllUnits();
  endProcess(exitStatusOf(e.conditionValue));
}

void orderlyStop() {
  closeAllUnits();
  // A missing input file is a failed run, and a script must be able to tell.
  endProcess(1);
}

void normalEnd() {
  closeAllUnits();
  endProcess(0);
}

void prepareProcess() { os::prepareProcess(onConsoleInterrupt); }

}  // namespace tweenfab::fileio
