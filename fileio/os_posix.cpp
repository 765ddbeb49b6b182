/// The file layer on POSIX: every system call of the program is made here.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#include <unwind.h>

#include "fileio/os.h"
#include "fileio/posix_path.h"
#include "fileio/os_posix_calls.h"

namespace tweenfab::fileio::os {
namespace {

// Every system call below goes through this table, and no caller names a system call directly.
// The positioned write of every record. Where the offset fits one register it is made as the plain
// system call: the library's pwrite also arms and disarms thread cancellation around every call, which
// this program never uses.
ssize_t positionedWrite(int fd, const void* bytes, size_t length, off_t position) {
#if defined(SYS_pwrite64) && UINTPTR_MAX == UINT64_MAX
  return static_cast<ssize_t>(::syscall(SYS_pwrite64, fd, bytes, length, position));
#else
  return ::pwrite(fd, bytes, length, position);
#endif
}

}  // namespace

constinit SystemCalls systemCalls = {
    [](const char* name, int flags, mode_t mode) { return ::open(name, flags, mode); },
    [](int fd) { return ::close(fd); },
    [](int fd, void* into, size_t capacity) { return ::read(fd, into, capacity); },
    [](int fd, const void* bytes, size_t length) { return ::write(fd, bytes, length); },
    positionedWrite,
    [](int fd, struct stat* attributes) { return ::fstat(fd, attributes); },
    [](const char* name, struct stat* attributes) { return ::stat(name, attributes); },
    [](int fd, off_t length) { return ::ftruncate(fd, length); },
    [](char* out, size_t capacity) { return ::getcwd(out, capacity); },
    [](void* buffer, size_t size) { return ::realloc(buffer, size); },
};

namespace {

// A call interrupted by a signal before it did anything is simply made again; this is the only
// place that knows about EINTR.
template <typename Call>
auto retryInterrupted(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

ErrorCode lastError() { return static_cast<ErrorCode>(errno); }

int descriptorOf(OsHandle handle) { return static_cast<int>(handle); }

// strerror_r comes in a GNU form (returns the text) and an XSI form (returns a status).
[[maybe_unused]] const char* chosenText(const char* gnuResult, const char*) { return gnuResult; }
[[maybe_unused]] const char* chosenText(int xsiResult, const char* buffer) {
  return xsiResult == 0 ? buffer : nullptr;
}

}  // namespace

OpenRefusal openRefusalOf(ErrorCode code) {
  switch (static_cast<int>(code)) {
    case ENOENT:
    case ENOTDIR:
      return OpenRefusal::NotFound;
    case EMFILE:
    case ENFILE:
      return OpenRefusal::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return OpenRefusal::AccessDenied;
    case ENXIO:
    case ENODEV:
      return OpenRefusal::NoSuchDevice;
    case EEXIST:
      return OpenRefusal::AlreadyExists;
    case ENAMETOOLONG:
    case EINVAL:
      return OpenRefusal::MalformedName;
    default:
      return OpenRefusal::Other;
  }
}

ErrorCode fileInUseError() { return EBUSY; }

ErrorCode accessDeniedError() { return EACCES; }

ErrorCode openFile(const char* name, OpenRequest request, OsHandle& handle) {
  int flags = (request.readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY;
  if (request.create) flags |= O_CREAT;
  const int fd = retryInterrupted([&] { return systemCalls.open(name, flags, 0666); });
  if (fd < 0) return lastError();
  handle = fd;
  return 0;
}

ErrorCode identifyFile(OsHandle handle, FileIdentity& identity) {
  struct stat attributes {};
  if (retryInterrupted([&] { return systemCalls.fstat(descriptorOf(handle), &attributes); }) != 0)
    return lastError();
  identity.device = static_cast<std::uint64_t>(attributes.st_dev);
  identity.inode = static_cast<std::uint64_t>(attributes.st_ino);
  identity.directory = S_ISDIR(attributes.st_mode);
  identity.regularFile = S_ISREG(attributes.st_mode);
  identity.size = identity.regularFile ? static_cast<std::uint64_t>(attributes.st_size) : 0;
  return 0;
}

bool pathHasAttributes(const char* name) {
  struct stat attributes {};
  return retryInterrupted([&] { return systemCalls.stat(name, &attributes); }) == 0;
}

ErrorCode emptyFile(OsHandle handle, bool readOnlyHandle) {
  // A handle without write access can never be emptied; report it as the access it lacks.
  if (readOnlyHandle) return EACCES;
  if (retryInterrupted([&] { return systemCalls.ftruncate(descriptorOf(handle), 0); }) != 0) return lastError();
  return 0;
}

ErrorCode closeFile(OsHandle handle) {
  // Not retried: Linux releases the descriptor even when close is interrupted, and a second close
  // could release a descriptor that another open has been given meanwhile.
  if (systemCalls.close(descriptorOf(handle)) != 0 && errno != EINTR) return lastError();
  return 0;
}

namespace {

// Hands all `length` bytes over, one call of `writeSome(bytes, length)` per try, going on only after a
// short write; `written` hears of every byte taken.
template <typename WriteSome, typename Written>
ErrorCode writeInFull(const char* bytes, std::size_t length, WriteSome writeSome, Written written) {
  while (length > 0) {
    const ssize_t taken = retryInterrupted([&] { return writeSome(bytes, length); });
    if (taken < 0) return lastError();
    if (taken == 0) return EIO;
    bytes += taken;
    length -= static_cast<std::size_t>(taken);
    written(static_cast<std::size_t>(taken));
  }
  return 0;
}

}  // namespace

ErrorCode writeAll(OsHandle handle, const char* bytes, std::size_t length) {
  return writeInFull(
      bytes, length, [&](const char* b, std::size_t n) { return systemCalls.write(descriptorOf(handle), b, n); },
      [](std::size_t) {});
}

ErrorCode writeAllAt(OsHandle handle, const char* bytes, std::size_t length, std::uint64_t& position) {
  return writeInFull(
      bytes, length,
      [&](const char* b, std::size_t n) {
        return systemCalls.pwrite(descriptorOf(handle), b, n, static_cast<off_t>(position));
      },
      [&](std::size_t n) { position += n; });
}

std::int64_t readSome(OsHandle handle, char* into, std::size_t capacity, ErrorCode& error) {
  const ssize_t got = retryInterrupted([&] { return systemCalls.read(descriptorOf(handle), into, capacity); });
  if (got < 0) {
    error = lastError();
    return -1;
  }
  return got;
}

OsHandle standardInput() { return STDIN_FILENO; }
OsHandle standardOutput() { return STDOUT_FILENO; }
OsHandle standardError() { return STDERR_FILENO; }

DeviceBinding deviceBinding(std::string_view deviceName) {
  struct Row {
    std::string_view name;
    OsHandle standardHandle;
    const char* path;
  };
  static constexpr Row ROWS[] = {
      {"CON", STDOUT_FILENO, nullptr},     {"CONOUT$", STDOUT_FILENO, nullptr}, {"USER", STDOUT_FILENO, nullptr},
      {"CONIN$", STDIN_FILENO, nullptr},   {"ERR", STDERR_FILENO, nullptr},     {"NUL", -1, "/dev/null"},
      {"COM1", -1, "/dev/ttyS0"},          {"AUX", -1, "/dev/ttyS0"},           {"LINE", -1, "/dev/ttyS0"},
      {"COM2", -1, "/dev/ttyS1"},          {"COM3", -1, "/dev/ttyS2"},          {"COM4", -1, "/dev/ttyS3"},
      {"PRN", -1, "/dev/lp0"},             {"LPT1", -1, "/dev/lp0"},            {"LPT2", -1, "/dev/lp1"},
      {"LPT3", -1, "/dev/lp2"},            {"LPT4", -1, "/dev/lp3"},
  };
  for (const Row& row : ROWS)
    if (row.name == deviceName) return {row.standardHandle, row.path};
  return {-1, "/dev/null"};  // unreachable: only names of the device table are asked for
}

std::size_t currentDirectory(char* out, std::size_t capacity) {
  if (systemCalls.getcwd(out, capacity) == nullptr) return 0;
  return strlen(out);
}

bool isPathSeparator(char ch) { return ch == '/'; }

std::size_t absoluteName(std::string_view name, char* out, std::size_t capacity) {
  if (name.empty()) return 0;
  char directory[4096 + 1];
  std::size_t directoryLength = 0;
  if (name.front() != '/') {
    directoryLength = currentDirectory(directory, sizeof directory);
    if (directoryLength == 0) return 0;
  }
  return normalisedPosixPath({directory, directoryLength}, name, out, capacity);
}

std::size_t errorText(ErrorCode code, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  char buffer[256] = {};
  const char* text = chosenText(strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer);
  if (text == nullptr) text = "Unknown error";
  std::size_t n = strlen(text);
  if (n >= capacity) n = capacity - 1;
  memcpy(out, text, n);
  out[n] = '\0';
  return n;
}

namespace {

// The return addresses of the active call levels, gathered by the compiler's own unwinder, which is
// linked into the program: no library is loaded and no memory taken for a walk.
struct WalkedLevels {
  void** addresses;
  int capacity;
  int found;
};

_Unwind_Reason_Code keepLevel(_Unwind_Context* context, void* walked) {
  WalkedLevels& w = *static_cast<WalkedLevels*>(walked);
  if (w.found == w.capacity) return _URC_END_OF_STACK;
  w.addresses[w.found++] = reinterpret_cast<void*>(_Unwind_GetIP(context));
  return _URC_NO_REASON;
}

int walkReturnAddresses(void** addresses, int capacity) {
  WalkedLevels walked{addresses, capacity, 0};
  _Unwind_Backtrace(keepLevel, &walked);
  // The outermost level may come back as a null address: it is no call level.
  if (walked.found > 1 && addresses[walked.found - 1] == nullptr) --walked.found;
  return walked.found;
}

}  // namespace

std::size_t walkCallLevels(CallLevel* levels, std::size_t maxLevels) {
  // One more than asked for: the first address is this function's own level.
  void* addresses[64];
  const int wanted = static_cast<int>(maxLevels + 1 < 64 ? maxLevels + 1 : 64);
  const int found = walkReturnAddresses(addresses, wanted);
  std::size_t count = 0;
  for (int i = 1; i < found && count < maxLevels; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    Dl_info info{};
    CallLevel& level = levels[count++];
    if (dladdr(addresses[i], &info) != 0 && info.dli_fbase != nullptr) {
      level.modulePath = info.dli_fname;
      level.pc = address - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    } else {
      level.modulePath = nullptr;
      level.pc = address;
    }
    if (address == 0) break;
  }
  return count;
}

void writeErrorStream(const char* bytes, std::size_t length) {
  // Nothing can be done when the error stream itself fails.
  static_cast<void>(writeAll(STDERR_FILENO, bytes, length));
}

void* resizeMemory(void* buffer, std::size_t size) { return systemCalls.realloc(buffer, size == 0 ? 1 : size); }

void releaseMemory(void* buffer) { free(buffer); }

void adviseLargePages(void* start, std::size_t length) {
#ifdef MADV_HUGEPAGE
  // Transparent huge pages of 2 MiB; only the ones wholly inside the range are asked for, so the
  // advice never reaches memory the caller does not own.
  constexpr std::uintptr_t LARGE_PAGE = std::uintptr_t{2} * 1024 * 1024;
  const auto from = (reinterpret_cast<std::uintptr_t>(start) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(start) + length) & ~(LARGE_PAGE - 1);
  if (to > from) static_cast<void>(madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE));
#else
  static_cast<void>(start);
  static_cast<void>(length);
#endif
}

namespace {

void (*interruptHandler)(int eventCode) = nullptr;
sigset_t interruptSignals;

int eventCodeOf(int signalNumber) {
  if (signalNumber == SIGQUIT) return EVENT_CONTROL_BREAK;
  if (signalNumber == SIGHUP) return EVENT_WINDOW_CLOSE;
  return EVENT_CONTROL_C;
}

// Ends the process by the signal that was received, so the parent sees what happened (128 + n in
// a shell). A control-BREAK must not leave a core file in the folder the frame files go to.
[[noreturn]] void endBySignal(int signalNumber) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  if (signalNumber == SIGQUIT) {
    struct rlimit core {};
    getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);
  }
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  raise(signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signalNumber);  // not reached: the default action has ended the process
}

void* interruptThreadMain(void*) {
  for (;;) {
    int signalNumber = 0;
    if (sigwait(&interruptSignals, &signalNumber) != 0) continue;
    interruptHandler(eventCodeOf(signalNumber));
    endBySignal(signalNumber);
  }
}

}  // namespace

void startInterruptThread(void (*onEvent)(int eventCode)) {
  // The first call-level walk finds the program's unwinding tables; done now, a fatal report never
  // depends on anything it may no longer get.
  void* warmUp[2];
  walkReturnAddresses(warmUp, 2);

  // A reader that goes away must show up as a failed write on standard output, not end the run.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  interruptHandler = onEvent;
  sigemptyset(&interruptSignals);
  sigaddset(&interruptSignals, SIGINT);
  sigaddset(&interruptSignals, SIGQUIT);
  sigaddset(&interruptSignals, SIGHUP);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &interruptSignals, &previous);

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, interruptThreadMain, nullptr);
  pthread_attr_destroy(&attributes);
  // Without the receiving thread the events keep their default action rather than being lost.
  if (started != 0) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void parkForever() {
  for (;;) pause();
}

int exitStatusOf(std::uint32_t conditionValue) {
  // Exit statuses have eight bits here: the low byte of the value, which is the condition number.
  return static_cast<int>(conditionValue & 0xFFu);
}

void exitProcess(int status) { _exit(status); }

}  // namespace tweenfab::fileio::os
