/// The unit table, file names and device names, opening, closing, record writes, block reads and
/// the once-only shutdown.

#include "fileio/units.h"

#include <cstdlib>
#include <cstring>

#include "fileio/os.h"
#include "fileio/report.h"

namespace tweenfab::fileio {
namespace {

using detail::beginOperation;
using detail::endOperation;

// The connected units in ascending unit number, the order the shutdown walks them in.
UnitConnection unitTable[] = {{CONSOLE_UNIT}, {FIRST_FRAME_UNIT}, {LAST_FRAME_UNIT}, {FRAME_FILE_UNIT}};
constexpr std::size_t CONSOLE_INDEX = 0;

// The in-memory connection, made afresh for every operation on a text value.
UnitConnection internalUnit{INTERNAL_UNIT};

constexpr std::string_view CONSOLE_FILE_NAME = "CONOUT$";

// Set on the thread that runs the shutdown, which may still report a failing release.
thread_local bool runningShutdown = false;

// Erases a connection; the unit number and the busy mark stay.
void eraseConnection(UnitConnection& c) {
  c.connected = false;
  std::memset(c.fileName, 0, sizeof c.fileName);
  c.fileNameLength = 0;
  c.handle = -1;
  c.readOnly = false;
  c.standardStream = false;
  c.systemError = 0;
  c.device = 0;
  c.inode = 0;
  c.sizeAtOpen = 0;
}

void setFileName(UnitConnection& c, std::string_view name) {
  const std::size_t n = name.size() < MAX_FILE_NAME_LENGTH ? name.size() : MAX_FILE_NAME_LENGTH;
  std::memcpy(c.fileName, name.data(), n);
  c.fileName[n] = '\0';
  c.fileNameLength = n;
}

char upperCase(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upperCase(a[i]) != upperCase(b[i])) return false;
  return true;
}

bool holdsWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// The reserved device names, as they are written in reports.
constexpr std::string_view DEVICE_NAMES[] = {"CON",  "CONOUT$", "USER", "CONIN$", "ERR",  "COM1",
                                             "AUX",  "LINE",    "PRN",  "COM2",   "COM3", "COM4",
                                             "LPT1", "LPT2",    "LPT3", "LPT4",   "NUL"};

// The device a trimmed name stands for, or an empty view for an ordinary file. The name is compared
// with its part before the last dot; an extension still leaves it naming the device, except for the
// names that begin with E, L or U and for CONOUT$ and CONIN$. A directory part makes any name a file.
std::string_view deviceNameOf(std::string_view name) {
  for (char ch : name)
    if (os::isPathSeparator(ch)) return {};
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  const bool hasExtension = dot != std::string_view::npos && dot + 1 < name.size();
  for (std::string_view device : DEVICE_NAMES) {
    if (!equalIgnoringCase(stem, device)) continue;
    if (hasExtension) {
      const char first = upperCase(name.front());
      if (first == 'E' || first == 'L' || first == 'U' || device == "CONOUT$" || device == "CONIN$") return {};
    }
    return device == "USER" ? std::string_view("CON") : device;
  }
  return {};
}

// The path text without its leading blanks and its trailing blanks and NULs.
std::string_view trimmedName(const TextValue& path) {
  std::size_t begin = 0;
  std::size_t end = path.size();
  while (begin < end && path[begin] == ' ') ++begin;
  while (end > begin && (path[end - 1] == ' ' || path[end - 1] == '\0')) --end;
  return {path.data() + begin, end - begin};
}

// Writes the absolute form of `name` into `out`; false when it cannot be made or is longer than a
// file name may be.
bool absoluteForm(std::string_view name, char (&out)[MAX_FILE_NAME_LENGTH + 1], std::size_t& length) {
  length = os::absoluteName(name, out, sizeof out);
  return length != 0;
}

struct ResolvedName {
  std::string_view trimmed;  ///< the path text without its blanks
  std::string_view device;   ///< the reserved device it names, or empty
  std::size_t length;        ///< length of the resolved name
};

ResolvedName resolve(const TextValue& path, char (&out)[MAX_FILE_NAME_LENGTH + 1]) {
  ResolvedName r{trimmedName(path), {}, 0};
  r.device = deviceNameOf(r.trimmed);
  const std::string_view shown = r.device.empty() ? r.trimmed : r.device;
  if (!r.device.empty() || !absoluteForm(r.trimmed, out, r.length)) {
    std::memcpy(out, shown.data(), shown.size());
    out[shown.size()] = '\0';
    r.length = shown.size();
  }
  return r;
}

struct OpenFailure {
  Condition condition;
  bool systemLine;
};

// How the file system's reason for refusing an open is reported.
OpenFailure openFailureOf(os::OpenRefusal refusal) {
  switch (refusal) {
    case os::OpenRefusal::NotFound:
      return {Condition::FileNotFound, false};
    case os::OpenRefusal::TooManyOpenFiles:
      return {Condition::OpenFailure, false};
    case os::OpenRefusal::AccessDenied:
      return {Condition::PermissionDenied, false};
    case os::OpenRefusal::NoSuchDevice:
      return {Condition::NoSuchDevice, false};
    case os::OpenRefusal::AlreadyExists:
      return {Condition::CannotOverwrite, false};
    case os::OpenRefusal::MalformedName:
      return {Condition::FileNameError, false};
    case os::OpenRefusal::Other:
      break;
  }
  return {Condition::OpenFailure, true};
}

[[noreturn]] void failOpen(UnitConnection& c, Condition condition, os::ErrorCode systemError) {
  c.systemError = systemError;
  endOperation(c);
  raiseFatal(condition, c);
}

bool sameFile(const os::FileIdentity& a, const os::FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// True when another file unit holds the file of this identity. Standard output and standard error
// are the console, always connected: a file to be replaced that is either of them is held too.
bool heldByAnotherUnit(const UnitConnection& self, const os::FileIdentity& id, bool replacing) {
  for (std::size_t i = CONSOLE_INDEX + 1; i < std::size(unitTable); ++i) {
    const UnitConnection& other = unitTable[i];
    if (&other == &self || !other.connected || other.standardStream) continue;
    if (other.device == id.device && other.inode == id.inode) return true;
  }
  if (replacing) {
    // Looked at once: the standard streams stay what they are for the whole run.
    struct StreamIdentity {
      os::FileIdentity id;
      bool known;
    };
    static const StreamIdentity streams[] = {
        [] { StreamIdentity s{}; s.known = os::identifyFile(os::standardOutput(), s.id) == 0; return s; }(),
        [] { StreamIdentity s{}; s.known = os::identifyFile(os::standardError(), s.id) == 0; return s; }(),
    };
    for (const StreamIdentity& stream : streams)
      if (stream.known && sameFile(stream.id, id)) return true;
  }
  return false;
}

// Releases the handle of a connection; standard streams are kept.
os::ErrorCode releaseHandle(const UnitConnection& c) { return c.standardStream ? 0 : os::closeFile(c.handle); }

void openUnit(UnitNumber unit, const TextValue& path, bool replacing) {
  UnitConnection& c = fileUnit(unit);
  if (c.connected) closeUnit(unit);
  beginOperation(c);
  eraseConnection(c);
  const ResolvedName name = resolve(path, c.fileName);
  c.fileNameLength = name.length;
  if (holdsWildcard(name.trimmed)) failOpen(c, Condition::FileNameError, 0);

  os::DeviceBinding binding{};
  if (!name.device.empty()) binding = os::deviceBinding(name.device);
  OsHandle handle = -1;
  bool readOnly = false;
  const bool standardStream = binding.standardHandle >= 0;
  if (standardStream) {
    handle = binding.standardHandle;
  } else {
    const char* openedName = binding.path != nullptr ? binding.path : c.fileName;
    os::ErrorCode error = os::openFile(openedName, {replacing, false}, handle, readOnly);
    if (error != 0 && os::openRefusalOf(error) == os::OpenRefusal::AccessDenied)
      error = os::openFile(openedName, {replacing, true}, handle, readOnly);
    if (error != 0) {
      const OpenFailure failure = openFailureOf(os::openRefusalOf(error));
      failOpen(c, failure.condition, failure.systemLine ? error : 0);
    }
  }

  os::FileIdentity id{};
  if (!standardStream && os::identifyFile(handle, id) == 0) {
    // A directory can be opened for reading here, but it is no file of records.
    if (id.directory) {
      static_cast<void>(os::closeFile(handle));
      failOpen(c, Condition::PermissionDenied, 0);
    }
    // One file is never connected to two units at once, so nothing overwrites what is being read.
    if (name.device.empty() && heldByAnotherUnit(c, id, replacing)) {
      static_cast<void>(os::closeFile(handle));
      failOpen(c, Condition::OpenFailure, os::fileInUseError());
    }
  }

  c.handle = handle;
  c.readOnly = readOnly;
  c.standardStream = standardStream;
  c.device = id.device;
  c.inode = id.inode;
  c.sizeAtOpen = id.size;
  c.connected = true;

  // Emptied in place: the file keeps its identity, permissions and links. A device has nothing to empty.
  if (replacing && name.device.empty()) {
    const os::ErrorCode error = os::emptyFile(handle, readOnly);
    if (error != 0) failOpen(c, Condition::WriteError, error);
  }
  endOperation(c);
}

}  // namespace

bool shutdownBegunElsewhere() { return detail::shutdownBegun.load() && !runningShutdown; }

namespace detail {

std::atomic<bool> shutdownBegun{false};

void stopIfShutdownElsewhere() {
  if (shutdownBegunElsewhere()) os::parkForever();
}

void failRecordWrite(UnitConnection& c, os::ErrorCode error) {
  c.systemError = error;
  raiseFatal(Condition::WriteError, c);
}

}  // namespace detail

std::size_t resolveFileName(const TextValue& path, char (&out)[MAX_FILE_NAME_LENGTH + 1]) {
  return resolve(path, out).length;
}

bool fileExists(const TextValue& path) {
  char name[MAX_FILE_NAME_LENGTH + 1];
  const ResolvedName r = resolve(path, name);
  if (r.trimmed.empty() || holdsWildcard(r.trimmed)) return false;
  return !r.device.empty() || os::pathHasAttributes(name);
}

void openExisting(UnitNumber unit, const TextValue& path) { openUnit(unit, path, false); }

void openReplacing(UnitNumber unit, const TextValue& path) { openUnit(unit, path, true); }

void closeUnit(UnitNumber unit) {
  UnitConnection& c = fileUnit(unit);
  beginOperation(c);
  if (!c.connected) {
    endOperation(c);
    return;
  }
  const os::ErrorCode error = releaseHandle(c);
  if (error != 0) {
    // The handle is gone either way; the name stays for the report, and the shutdown does not try again.
    c.connected = false;
    c.handle = -1;
    c.systemError = error;
    endOperation(c);
    raiseFatal(Condition::CloseError, c);
  }
  eraseConnection(c);
  endOperation(c);
}

UnitConnection& fileUnit(UnitNumber unit) {
  if (unit < FIRST_FRAME_UNIT || unit > FRAME_FILE_UNIT) std::abort();  // no such file unit in the program
  return unitTable[CONSOLE_INDEX + 1 + static_cast<std::size_t>(unit - FIRST_FRAME_UNIT)];
}

UnitConnection& consoleConnection() {
  UnitConnection& c = unitTable[CONSOLE_INDEX];
  if (!c.connected) {
    setFileName(c, CONSOLE_FILE_NAME);
    c.handle = os::standardOutput();
    c.standardStream = true;
    c.connected = true;
  }
  return c;
}

UnitConnection& internalConnection(std::string_view fileName) {
  eraseConnection(internalUnit);
  setFileName(internalUnit, fileName);
  internalUnit.connected = true;
  return internalUnit;
}

std::int64_t readBlock(UnitConnection& c, char* into, std::size_t capacity) {
  beginOperation(c);
  os::ErrorCode error = 0;
  const std::int64_t got = os::readSome(c.handle, into, capacity, error);
  endOperation(c);
  if (got < 0) c.systemError = error;
  return got;
}

void closeAllUnits() {
  if (detail::shutdownBegun.exchange(true)) return;
  runningShutdown = true;
  for (UnitConnection& c : unitTable) {
    // The console stays connected to the end of the process; a busy unit is in use on another thread.
    if (c.unit == CONSOLE_UNIT || c.busy.load() || !c.connected) continue;
    if (releaseHandle(c) != 0) {
      c.connected = false;
      c.handle = -1;
      reportFatal(FatalIoError{conditionValue(Condition::CloseError), c.unit, c.fileName, 0});
    }
    eraseConnection(c);
  }
}

}  // namespace tweenfab::fileio
