// The shell's platform file for POSIX systems (Linux: renameat2 for the exchange).

#include "shell/system.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace shell::sys {
namespace {

// Turns POSIX calls into return values: errno is read right after a failing call, so callers need
// not look at it themselves. The three stat variants differ in how they find the file, and two of
// them share one conversion into FileInfo. The signal functions all rest on this one list:
// SignalsHeld blocks these signals, catchInterrupts masks them while a handler runs, and
// dieOfSignal unblocks them so that the signal it raised can be delivered.
constexpr std::array<int, 4> INTERRUPTS{SIGHUP, SIGINT, SIGQUIT, SIGTERM};

void fill(const struct stat& s, FileInfo& info) {
  info.regular = S_ISREG(s.st_mode);
  info.folder = S_ISDIR(s.st_mode);
  info.deviceFile = S_ISCHR(s.st_mode) || S_ISBLK(s.st_mode);
  info.device = static_cast<std::uint64_t>(s.st_dev);
  info.inode = static_cast<std::uint64_t>(s.st_ino);
  info.size = static_cast<std::uint64_t>(s.st_size);
}

sigset_t interruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : INTERRUPTS) sigaddset(&set, s);
  return set;
}

}  // namespace

int statPath(const std::string& path, FileInfo& info) {
  struct stat s {};
  if (::stat(path.c_str(), &s) != 0) return errno;
  fill(s, info);
  return 0;
}

bool nameExists(const std::string& path) {
  struct stat s {};
  return ::lstat(path.c_str(), &s) == 0;
}

int statOpen(int fd, FileInfo& info) {
  struct stat s {};
  if (::fstat(fd, &s) != 0) return errno;
  fill(s, info);
  return 0;
}

int openForReading(const std::string& path, int& fd, bool waitForWriter) {
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (waitForWriter ? 0 : O_NONBLOCK));
  return fd < 0 ? errno : 0;
}

int createExclusive(const std::string& path, int& fd) {
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd < 0 ? errno : 0;
}

int readSome(int fd, char* into, std::size_t length, std::size_t& got) {
  for (;;) {
    const ssize_t n = ::read(fd, into, length);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    // An interrupted read has moved no data, so trying again loses nothing. On other errors `got`
    // keeps its old value.
    if (errno != EINTR) return errno;
  }
}

int writeAll(int fd, const char* from, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, from, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    // Continues after a short write: if 4 of 10 bytes were taken, the next call starts at byte 4
    // with 6 left. A later error leaves the earlier bytes written.
    from += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

// EINTR counts as closed: Linux has already released the descriptor, and a second close could hit
// one reused since.
int closeFile(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

int renamePath(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int exchangePaths(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
#else
  (void)a;
  (void)b;
  return ENOSYS;
#endif
}

int linkPath(const std::string& existing, const std::string& created) {
  return ::link(existing.c_str(), created.c_str()) == 0 ? 0 : errno;
}

int unlinkPath(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

std::size_t nameMaxOf(const std::string& folder) {
  const long n = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both on an error and when there is no fixed limit; both become 255.
  return n > 0 ? static_cast<std::size_t>(n) : 255;
}

long processId() { return static_cast<long>(::getpid()); }

std::string errorText(int error) { return std::strerror(error); }

SignalsHeld::SignalsHeld() {
  const sigset_t set = interruptSet();
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

// Restores the saved mask instead of unblocking the four, so an inner holder leaves an outer one's
// signals held.
SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void catchInterrupts(void (*handler)(int)) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int s : INTERRUPTS) {
    struct sigaction old {};
    sigaction(s, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // ignored at start (nohup): stays ignored
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = interruptSet();
    sigaction(s, &action, nullptr);
  }
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

void dieOfSignal(int signal) {
  ::signal(signal, SIG_DFL);
  const sigset_t set = interruptSet();
  ::raise(signal);
  // Inside a handler from catchInterrupts the raised signal is still blocked and only pending;
  // unblocking delivers it here. The exit below is reached only if the process survives that, with
  // 130 for SIGINT (128 + 2).
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::_exit(128 + signal);
}

}  // namespace shell::sys
