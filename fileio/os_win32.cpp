/// The file layer on 32-bit Windows: every system call of the program is made here.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "fileio/decimal_digits.h"
#include "fileio/memory.h"
#include "fileio/os.h"
#include "fileio/report.h"

namespace tweenfab::fileio::os {
namespace {

// The system's "no handle" and "no attributes" values, spelled without the headers' C casts.
const HANDLE NO_HANDLE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
constexpr DWORD NO_ATTRIBUTES = 0xFFFFFFFFu;

// The exit status of a process ended by control-C, as the system itself gives it.
constexpr UINT CONTROL_C_EXIT_STATUS = 0xC000013Au;

ErrorCode lastError() { return static_cast<ErrorCode>(GetLastError()); }

HANDLE systemHandleOf(OsHandle handle) { return reinterpret_cast<HANDLE>(handle); }

OsHandle handleOf(HANDLE handle) { return reinterpret_cast<OsHandle>(handle); }

// A standard handle as the file layer holds it. A process without that stream has none (NULL),
// and every operation on it fails; "no handle" is kept for the device bindings' own meaning.
OsHandle standardHandle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle == NO_HANDLE ? 0 : handleOf(handle);
}

DWORD clampedLength(std::size_t length) {
  constexpr std::size_t MOST = 0x40000000u;
  return static_cast<DWORD>(length < MOST ? length : MOST);
}

}  // namespace

OpenRefusal openRefusalOf(ErrorCode code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return OpenRefusal::NotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return OpenRefusal::TooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return OpenRefusal::AccessDenied;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return OpenRefusal::NoSuchDevice;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return OpenRefusal::AlreadyExists;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return OpenRefusal::MalformedName;
    default:
      return OpenRefusal::Other;
  }
}

ErrorCode fileInUseError() { return ERROR_SHARING_VIOLATION; }

ErrorCode accessDeniedError() { return ERROR_ACCESS_DENIED; }

ErrorCode openFile(const char* name, OpenRequest request, OsHandle& handle, bool& readOnly) {
  // Read access is shared, write access is not: while a unit holds the file, no other open may write
  // it, and this open is refused while another one holds the file for writing.
  const DWORD access = request.readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const DWORD disposition = request.create ? OPEN_ALWAYS : OPEN_EXISTING;
  const HANDLE opened = CreateFileA(name, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == NO_HANDLE) return lastError();
  handle = handleOf(opened);
  readOnly = request.readOnly;
  return 0;
}

ErrorCode identifyFile(OsHandle handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(systemHandleOf(handle), &information)) return lastError();
  identity.device = information.dwVolumeSerialNumber;
  identity.inode = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  identity.directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return 0;
}

bool pathHasAttributes(const char* name) { return GetFileAttributesA(name) != NO_ATTRIBUTES; }

ErrorCode emptyFile(OsHandle handle, bool) {
  // A handle opened for reading only is refused by the system itself, with access denied.
  if (!SetEndOfFile(systemHandleOf(handle))) return lastError();
  return 0;
}

ErrorCode closeFile(OsHandle handle) {
  if (!CloseHandle(systemHandleOf(handle))) return lastError();
  return 0;
}

namespace {

// The console control handler runs on a thread of the system's own while the main thread goes on. An
// event marks the ending begun and waits until no write is in progress (a moment at most); a write
// that would begin once it has begun never begins. The handler's own writes are exempt.
std::atomic<bool> endingBegun{false};
std::atomic<bool> writeInProgress{false};
thread_local bool endingThread = false;

// Cuts a disk file back by the `taken` bytes of a write that failed part-way, to where it began.
void takeBack(HANDLE file, std::size_t taken) {
  if (taken == 0 || GetFileType(file) != FILE_TYPE_DISK) return;
  LARGE_INTEGER back{};
  back.QuadPart = -static_cast<LONGLONG>(taken);
  if (SetFilePointerEx(file, back, nullptr, FILE_CURRENT)) SetEndOfFile(file);
}

}  // namespace

void beginWrite() {
  if (endingThread) return;
  writeInProgress.store(true);
  if (endingBegun.load()) {
    writeInProgress.store(false);
    parkForever();
  }
}

std::intptr_t writeOnce(OsHandle handle, const char* bytes, std::size_t length) {
  DWORD written = 0;
  if (!WriteFile(systemHandleOf(handle), bytes, clampedLength(length), &written, nullptr)) return -1;
  return static_cast<std::intptr_t>(written);
}

ErrorCode finishWrite(OsHandle handle, const char* bytes, std::size_t length, std::intptr_t written,
                      PartWritten partWritten) {
  std::size_t taken = 0;
  ErrorCode error = 0;
  for (std::intptr_t n = written;; n = writeOnce(handle, bytes + taken, length - taken)) {
    if (n < 0) {
      error = lastError();
      break;
    }
    taken += static_cast<std::size_t>(n);
    if (taken >= length) break;
    if (n == 0) {
      error = ERROR_WRITE_FAULT;
      break;
    }
  }
  if (error != 0 && partWritten == PartWritten::TakenBack) takeBack(systemHandleOf(handle), taken);
  if (!endingThread) writeInProgress.store(false);
  return error;
}

ErrorCode writeAll(OsHandle handle, const char* bytes, std::size_t length, PartWritten partWritten) {
  beginWrite();
  return finishWrite(handle, bytes, length, length == 0 ? 0 : writeOnce(handle, bytes, length), partWritten);
}

std::int64_t readSome(OsHandle handle, char* into, std::size_t capacity, ErrorCode& error) {
  DWORD got = 0;
  if (!ReadFile(systemHandleOf(handle), into, clampedLength(capacity), &got, nullptr)) {
    const ErrorCode code = lastError();
    // A pipe whose writer has gone, or a file read past its end, simply has no more data.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    error = code;
    return -1;
  }
  return got;
}

OsHandle standardInput() { return standardHandle(STD_INPUT_HANDLE); }
OsHandle standardOutput() { return standardHandle(STD_OUTPUT_HANDLE); }
OsHandle standardError() { return standardHandle(STD_ERROR_HANDLE); }

DeviceBinding deviceBinding(std::string_view deviceName) {
  // The console names stay on the process's own standard handles; every other device is opened by
  // its name, as the system itself opens it.
  struct Row {
    std::string_view name;
    DWORD standard;  // 0 for a device opened by name
    const char* path;
  };
  static constexpr Row ROWS[] = {
      {"CON", STD_OUTPUT_HANDLE, nullptr}, {"CONOUT$", STD_OUTPUT_HANDLE, nullptr}, {"USER", STD_OUTPUT_HANDLE, nullptr},
      {"CONIN$", STD_INPUT_HANDLE, nullptr}, {"ERR", STD_ERROR_HANDLE, nullptr},  {"NUL", 0, "NUL"},
      {"COM1", 0, "COM1"},                 {"AUX", 0, "COM1"},                    {"LINE", 0, "COM1"},
      {"COM2", 0, "COM2"},                 {"COM3", 0, "COM3"},                   {"COM4", 0, "COM4"},
      {"PRN", 0, "PRN"},                   {"LPT1", 0, "LPT1"},                   {"LPT2", 0, "LPT2"},
      {"LPT3", 0, "LPT3"},                 {"LPT4", 0, "LPT4"},
  };
  for (const Row& row : ROWS) {
    if (row.name != deviceName) continue;
    if (row.standard != 0) return {standardHandle(row.standard), nullptr};
    return {-1, row.path};
  }
  return {-1, "NUL"};  // unreachable: only names of the device table are asked for
}

std::size_t currentDirectory(char* out, std::size_t capacity) {
  const DWORD n = GetCurrentDirectoryA(clampedLength(capacity), out);
  return n == 0 || n >= capacity ? 0 : n;
}

bool isPathSeparator(char ch) { return ch == '\\' || ch == '/'; }

std::size_t absoluteName(std::string_view name, char* out, std::size_t capacity) {
  char given[MAX_PATH];
  if (name.empty() || name.size() >= sizeof given) return 0;
  memcpy(given, name.data(), name.size());
  given[name.size()] = '\0';
  const DWORD n = GetFullPathNameA(given, clampedLength(capacity), out, nullptr);
  return n == 0 || n >= capacity ? 0 : n;
}

std::size_t errorText(ErrorCode code, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  char text[512];
  // The message's own line breaks are left out; what the system still ends it with is trimmed below.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                           nullptr, code, 0, text, sizeof text, nullptr);
  if (n == 0) {
    constexpr std::string_view UNKNOWN = "Unknown error ";
    memcpy(text, UNKNOWN.data(), UNKNOWN.size());
    n = static_cast<DWORD>(UNKNOWN.size());
    n = static_cast<DWORD>(writeInteger(code, text + n) - text);
  }
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
  std::size_t length = n < capacity ? n : capacity - 1;
  for (std::size_t i = 0; i < length; ++i) out[i] = text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  out[length] = '\0';
  return length;
}

namespace {

// The module paths of the last walk, one per level, so that the levels can point at them.
constexpr std::size_t MOST_LEVELS = 62;
char modulePaths[MOST_LEVELS][MAX_PATH];

}  // namespace

std::size_t walkCallLevels(CallLevel* levels, std::size_t maxLevels) {
  // The system follows the chain of frame pointers; the first address is this function's own level.
  void* addresses[MOST_LEVELS];
  const std::size_t wanted = maxLevels < MOST_LEVELS ? maxLevels : MOST_LEVELS;
  const std::size_t found = RtlCaptureStackBackTrace(1, static_cast<DWORD>(wanted), addresses, nullptr);
  std::size_t count = 0;
  for (std::size_t i = 0; i < found && count < maxLevels; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    CallLevel& level = levels[count];
    level.pc = address;
    level.modulePath = nullptr;
    HMODULE module = nullptr;
    constexpr DWORD BY_ADDRESS = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (address != 0 && GetModuleHandleExA(BY_ADDRESS, static_cast<LPCSTR>(addresses[i]), &module) &&
        GetModuleFileNameA(module, modulePaths[count], MAX_PATH) != 0)
      level.modulePath = modulePaths[count];
    ++count;
    if (address == 0) break;
  }
  return count;
}

void writeErrorStream(const char* bytes, std::size_t length) {
  // Nothing can be done when the error stream itself fails.
  static_cast<void>(writeAll(standardError(), bytes, length, PartWritten::Kept));
}

namespace {

void (*interruptHandler)(int eventCode) = nullptr;

// Called by the system on a thread of its own. Control-C ends the process with the status the
// system gives a process that control-C ends; control-BREAK and window-CLOSE with their codes.
// The ending waits for a write in progress, a second at most: one that takes longer cannot finish
// (a console nobody reads) and does not hold it.
BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  endingThread = true;
  endingBegun.store(true);
  for (int waited = 0; waited < 1000 && writeInProgress.load(); ++waited) Sleep(1);
  interruptHandler(static_cast<int>(event));
  ExitProcess(event == CTRL_C_EVENT ? CONTROL_C_EXIT_STATUS : event);
}

}  // namespace

void prepareProcess(void (*onEvent)(int eventCode)) {
  static_assert(CTRL_C_EVENT == EVENT_CONTROL_C && CTRL_BREAK_EVENT == EVENT_CONTROL_BREAK &&
                CTRL_CLOSE_EVENT == EVENT_WINDOW_CLOSE);
  // A missing drive must come back as an error code, not as a dialog box waiting for a click.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  CallLevel warmUp[1];
  walkCallLevels(warmUp, 1);
  interruptHandler = onEvent;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void parkForever() {
  for (;;) Sleep(INFINITE);
}

void exitProcess(int status) { ExitProcess(static_cast<UINT>(status)); }

}  // namespace tweenfab::fileio::os

namespace tweenfab::fileio {

int exitStatusOf(std::uint32_t conditionValue) {
  // The process exit code holds the whole 32-bit value.
  return static_cast<int>(conditionValue);
}

void* resizeBuffer(void* buffer, std::size_t size) { return realloc(buffer, size == 0 ? 1 : size); }

void releaseBuffer(void* buffer) { free(buffer); }

// Large pages need a privilege an ordinary user does not hold; the stores keep the usual pages.
void preferLargePages(void*, std::size_t) {}

}  // namespace tweenfab::fileio
