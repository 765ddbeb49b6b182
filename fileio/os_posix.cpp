/// The file layer on POSIX: every system call of the program is made here.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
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

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "fileio/memory.h"
#include "fileio/os.h"
#include "fileio/os_posix_calls.h"
#include "fileio/posix_path.h"
#include "fileio/report.h"

namespace tweenfab::fileio::os {

// Every system call below goes through this table, and no caller names a system call directly, so a
// test build can make any of them fail (the fault injector, os_posix_faults.cpp, linked beside this).
constinit SystemCalls systemCalls = {
    [](const char* name, int flags, mode_t mode) { return ::open(name, flags, mode); },
    [](int fd) { return ::close(fd); },
    [](int fd, void* into, size_t capacity) { return ::read(fd, into, capacity); },
    ::write,  // itself, not a lambda around it: writeOnce jumps straight to it
    [](int fd, struct stat* attributes) { return ::fstat(fd, attributes); },
    [](const char* name, struct stat* attributes) { return ::stat(name, attributes); },
    [](int fd, off_t length) { return ::ftruncate(fd, length); },
    [](int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); },
    [](int fd, int command) { return ::fcntl(fd, command); },
    [](char* out, size_t capacity) { return ::getcwd(out, capacity); },
    [](const char* name, char* out, size_t capacity) { return ::readlink(name, out, capacity); },
    [](void* buffer, size_t size) { return ::realloc(buffer, size); },
    [](void* buffer) { ::free(buffer); },
    [](void* start, size_t length, int advice) { return ::madvise(start, length, advice); },
    [](int signalNumber, const struct sigaction* action, struct sigaction* previous) {
      return ::sigaction(signalNumber, action, previous);
    },
    [](int how, const sigset_t* set, sigset_t* previous) { return ::sigprocmask(how, set, previous); },
    [](unsigned seconds) { return ::alarm(seconds); },
    [](int signalNumber) { return ::raise(signalNumber); },
    [](int resource, struct rlimit* limit) { return ::getrlimit(static_cast<decltype(RLIMIT_CORE)>(resource), limit); },
    [](int resource, const struct rlimit* limit) {
      return ::setrlimit(static_cast<decltype(RLIMIT_CORE)>(resource), limit);
    },
    [](int status) { ::_exit(status); },
    [] { return ::pause(); },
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

ErrorCode openFile(const char* name, OpenRequest request, OsHandle& handle, bool& readOnly) {
  // An input is opened for reading alone: there are no share modes to hold here, and a process that
  // opened a pipe or FIFO for writing as well would never see the end of what it reads.
  readOnly = request.readOnly || !request.create;
  int flags = (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY;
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
  identity.size = S_ISREG(attributes.st_mode) ? static_cast<std::uint64_t>(attributes.st_size) : 0;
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

// The console events and SIGTERM, and what has become of them. Everything here runs on the one thread
// of the process: a handler runs in place of the code it interrupts, so plain flags suffice, with
// signal fences that keep the compiler from moving their stores across the calls around them.
void (*consoleEventHandler)(int eventCode) = nullptr;
sigset_t endingSignals;
using detail::pendingSignal;
using detail::writeInProgress;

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
  systemCalls.sigaction(signalNumber, &action, nullptr);
  if (signalNumber == SIGQUIT) {
    struct rlimit core {};
    systemCalls.getrlimit(RLIMIT_CORE, &core);
    core.rlim_cur = 0;
    systemCalls.setrlimit(RLIMIT_CORE, &core);
  }
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  systemCalls.raise(signalNumber);
  systemCalls.sigprocmask(SIG_UNBLOCK, &only, nullptr);
  systemCalls.exit(128 + signalNumber);  // not reached: the default action has ended the process
  for (;;) {
  }
}

// The ending of a console event (its line and the shutdown) or of SIGTERM (as its default action),
// with every further such signal held back, so that nothing starts a second ending.
[[noreturn]] void endByEvent(int signalNumber) {
  systemCalls.sigprocmask(SIG_BLOCK, &endingSignals, nullptr);
  pendingSignal = 0;
  if (signalNumber != SIGTERM) consoleEventHandler(eventCodeOf(signalNumber));
  endBySignal(signalNumber);
}

// The handler of the ending signals (and of the alarm that bounds a write that cannot go on). Outside
// a write it ends the process at once; a write in progress is let finish, and the ending follows it.
void onEndingSignal(int signalNumber) {
  const int savedErrno = errno;
  if (signalNumber == SIGALRM) {
    // A write held the ending for a whole second: it cannot go on, and the ending goes first.
    if (pendingSignal != 0) endByEvent(pendingSignal);
  } else if (writeInProgress != 0) {
    if (pendingSignal == 0) {
      pendingSignal = signalNumber;
      systemCalls.alarm(1);
    }
  } else {
    endByEvent(signalNumber);
  }
  errno = savedErrno;
}

// Cuts a plain file back by the `taken` bytes of a write that failed part-way, so that it ends after
// its last whole record. Anything else (a pipe, a device) cannot take bytes back and is left alone.
void takeBack(int fd, std::size_t taken) {
  if (taken == 0) return;
  struct stat attributes {};
  if (systemCalls.fstat(fd, &attributes) != 0 || !S_ISREG(attributes.st_mode)) return;
  const off_t end = systemCalls.lseek(fd, 0, SEEK_CUR);
  if (end < static_cast<off_t>(taken)) return;
  const off_t recordStart = end - static_cast<off_t>(taken);
  if (retryInterrupted([&] { return systemCalls.ftruncate(fd, recordStart); }) == 0)
    static_cast<void>(systemCalls.lseek(fd, recordStart, SEEK_SET));
}

}  // namespace

namespace detail {

volatile sig_atomic_t writeInProgress = 0;
volatile sig_atomic_t pendingSignal = 0;

void endByPendingSignal() { endByEvent(pendingSignal); }

}  // namespace detail

#if TWEENFAB_DIRECT_SYSTEM_WRITE
static_assert(SYS_write == detail::LINUX_WRITE_CALL, "the number of write that writeOnce makes");
constinit bool detail::directSystemWrites = true;

std::intptr_t detail::writeThroughTable(OsHandle handle, const char* bytes, std::size_t length)
#else
std::intptr_t writeOnce(OsHandle handle, const char* bytes, std::size_t length)
#endif
{
  static_assert(std::is_same_v<ssize_t, std::intptr_t>, "the count of a write as the file layer holds it");
  return systemCalls.write(descriptorOf(handle), bytes, length);
}

ErrorCode detail::finishShortWrite(OsHandle handle, const char* bytes, std::size_t length, std::intptr_t written,
                                   PartWritten partWritten) {
  const int fd = descriptorOf(handle);
  std::size_t taken = 0;
  ErrorCode error = 0;
  for (ssize_t n = written;; n = systemCalls.write(fd, bytes + taken, length - taken)) {
    if (n >= 0) {
      taken += static_cast<std::size_t>(n);
      if (taken >= length) break;
      if (n == 0) {
        error = EIO;
        break;
      }
      // A short write that a signal cut short is not gone on with: the ending goes first.
      if (pendingSignal != 0) {
        error = EINTR;
        break;
      }
    } else if (errno == EINTR) {
      // Interrupted before a byte went out: made again, unless the process is to end; the ending
      // then follows at once, for a write that was interrupted is one that may never finish.
      if (pendingSignal != 0) {
        error = EINTR;
        break;
      }
    } else {
      error = lastError();
      break;
    }
  }
  if (error != 0 && partWritten == PartWritten::TakenBack) takeBack(fd, taken);
  detail::endWrite();
  return error;
}

ErrorCode writeAll(OsHandle handle, const char* bytes, std::size_t length, PartWritten partWritten) {
  beginWrite();
  return finishWrite(handle, bytes, length, length == 0 ? 0 : writeOnce(handle, bytes, length), partWritten);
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

// The executable's own file, found when the process starts: the name the program was started by
// (argv[0]) may be anything a launcher or a link chose.
char executablePath[4096 + 1];

// Where the executable's image lies: the address its first byte is loaded at and the end of its
// last loaded segment. Found from its program headers, which a statically linked program has too,
// where the dynamic loader's tables that dladdr reads are missing.
std::uintptr_t executableBase = 0;
std::uintptr_t executableEnd = 0;

void findExecutable() {
  const ssize_t n = systemCalls.readlink("/proc/self/exe", executablePath, sizeof executablePath - 1);
  executablePath[n > 0 ? n : 0] = '\0';
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) -> int {
        const auto self = reinterpret_cast<std::uintptr_t>(&findExecutable);
        std::uintptr_t low = UINTPTR_MAX, high = 0;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          if (start < low) low = start;
          if (start + segment.p_memsz > high) high = start + segment.p_memsz;
        }
        if (self < low || self >= high) return 0;
        executableBase = low;
        executableEnd = high;
        return 1;
      },
      nullptr);
}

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
    if (address >= executableBase && address < executableEnd && executablePath[0] != '\0') {
      level.modulePath = executablePath;
      level.pc = address - executableBase;
    } else if (dladdr(addresses[i], &info) != 0 && info.dli_fbase != nullptr) {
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
  static_cast<void>(writeAll(STDERR_FILENO, bytes, length, PartWritten::Kept));
}

namespace {

// Opens the null device on each of the standard descriptors that is not open, in ascending order, so
// that each open takes the lowest free number, which is the missing one.
void openMissingStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (systemCalls.fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = retryInterrupted([] { return systemCalls.open("/dev/null", O_RDWR | O_NOCTTY, 0); });
    if (opened != fd && opened >= 0) static_cast<void>(systemCalls.close(opened));
  }
}

void ignoreSignal(int signalNumber) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  systemCalls.sigaction(signalNumber, &ignore, nullptr);
}

}  // namespace

void prepareProcess(void (*onEvent)(int eventCode)) {
  openMissingStandardStreams();
  findExecutable();
  // The first call-level walk finds the program's unwinding tables; done now, a fatal report never
  // depends on anything it may no longer get.
  void* warmUp[2];
  walkReturnAddresses(warmUp, 2);

  // A reader that goes away, or a file that reaches the file-size limit, must show up as a failed
  // write, not end the run.
  ignoreSignal(SIGPIPE);
  ignoreSignal(SIGXFSZ);

  consoleEventHandler = onEvent;
  sigemptyset(&endingSignals);
  for (const int signalNumber : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGALRM}) sigaddset(&endingSignals, signalNumber);
  struct sigaction handled {};
  handled.sa_handler = onEndingSignal;
  handled.sa_mask = endingSignals;
  handled.sa_flags = 0;  // no restart: a write that waits for a reader comes back when a signal comes
  sigset_t taken;
  sigemptyset(&taken);
  for (const int signalNumber : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGALRM}) {
    // A signal the process was started with ignored (nohup, a background job) is not this run's.
    struct sigaction previous {};
    if (systemCalls.sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    if (systemCalls.sigaction(signalNumber, &handled, nullptr) == 0) sigaddset(&taken, signalNumber);
  }
  // Taken over, they reach the run even when it was started with them blocked.
  systemCalls.sigprocmask(SIG_UNBLOCK, &taken, nullptr);
}

void parkForever() {
  for (;;) systemCalls.pause();
}

void exitProcess(int status) {
  systemCalls.exit(status);
  for (;;) {
  }
}

}  // namespace tweenfab::fileio::os

namespace tweenfab::fileio {

int exitStatusOf(std::uint32_t conditionValue) {
  // Exit statuses have eight bits here: the low byte of the value, which is the condition number.
  return static_cast<int>(conditionValue & 0xFFu);
}

void* resizeBuffer(void* buffer, std::size_t size) {
  return os::systemCalls.realloc(buffer, size == 0 ? 1 : size);
}

void releaseBuffer(void* buffer) { os::systemCalls.free(buffer); }

void preferLargePages(void* start, std::size_t length) {
#ifdef MADV_HUGEPAGE
  // Transparent huge pages; only the ones wholly inside the range are asked for, so the advice never
  // reaches memory the caller does not own.
  constexpr std::uintptr_t LARGE_PAGE = LARGE_STORE_ALIGNMENT;
  const auto from = (reinterpret_cast<std::uintptr_t>(start) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(start) + length) & ~(LARGE_PAGE - 1);
  if (to > from) static_cast<void>(os::systemCalls.madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE));
#else
  static_cast<void>(start);
  static_cast<void>(length);
#endif
}

}  // namespace tweenfab::fileio
