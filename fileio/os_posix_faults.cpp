/// Fault injection for test builds: makes chosen system calls of the POSIX file layer fail. A test
/// program links this file beside os_posix.cpp (the library tweenfab_os_posix_faults); before main
/// runs it puts its calls in front of the real ones in the layer's table.
///
/// The plan comes from the environment variable TWEENFAB_FAULTS, a comma-separated list of
///   CALL:K:ERROR  or  CALL:K-L:ERROR
/// which makes the K-th (through the L-th) call of that kind fail with the errno ERROR, given by name
/// (EIO, ENOSPC, ...) or by number. Calls of each kind are counted from 1 in the order they are made.
/// The kinds:
///   open, close, read, ftruncate  every such call of the file layer
///   write                         writes to files other than the standard streams
///   short                         the same count as write: that write takes only the first half of its
///                                 bytes (a short write; ERROR is ignored), as a disk that fills does
///   console                       writes to standard output
///   memory                        growing or getting a buffer (the line buffer); ERROR is ignored
/// A plan that does not parse ends the process at start with status 125 and a line on standard error.

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string_view>

#include "fileio/os_posix_calls.h"
#include "fileio/os_write.h"

namespace tweenfab::fileio::os {
namespace {

enum Kind { OPEN, CLOSE, READ, WRITE, CONSOLE, FTRUNCATE, MEMORY, SHORT, KIND_COUNT };

constexpr std::string_view KIND_NAMES[KIND_COUNT] = {"open",      "close",  "read", "write", "console",
                                                     "ftruncate", "memory", "short"};

struct NamedError {
  std::string_view name;
  int code;
};

constexpr NamedError ERROR_NAMES[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EMFILE", EMFILE},           {"ENFILE", ENFILE},
    {"EACCES", EACCES}, {"EPERM", EPERM},   {"EROFS", EROFS},             {"ENODEV", ENODEV},
    {"ENXIO", ENXIO},   {"EEXIST", EEXIST}, {"ENAMETOOLONG", ENAMETOOLONG}, {"EINVAL", EINVAL},
    {"EBUSY", EBUSY},   {"EBADF", EBADF},   {"ENOMEM", ENOMEM},           {"EFBIG", EFBIG},
    {"EDQUOT", EDQUOT}, {"ENOENT", ENOENT}, {"EINTR", EINTR},             {"EPIPE", EPIPE},
};

struct Fault {
  Kind kind;
  std::uint64_t first, last;
  int error;
};

constexpr int MAX_FAULTS = 16;
Fault plan[MAX_FAULTS];
int planLength = 0;
std::atomic<std::uint64_t> counts[KIND_COUNT];
SystemCalls real;

[[noreturn]] void refusePlan(std::string_view why, std::string_view entry) {
  constexpr std::string_view HEAD = "tweenfab_faults: bad TWEENFAB_FAULTS entry (";
  static_cast<void>(!::write(STDERR_FILENO, HEAD.data(), HEAD.size()));
  static_cast<void>(!::write(STDERR_FILENO, why.data(), why.size()));
  static_cast<void>(!::write(STDERR_FILENO, "): ", 3));
  static_cast<void>(!::write(STDERR_FILENO, entry.data(), entry.size()));
  static_cast<void>(!::write(STDERR_FILENO, "\n", 1));
  _exit(125);
}

bool parseCount(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  return value > 0;
}

Fault parseEntry(std::string_view entry) {
  const std::size_t c1 = entry.find(':');
  const std::size_t c2 = c1 == std::string_view::npos ? c1 : entry.find(':', c1 + 1);
  if (c2 == std::string_view::npos) refusePlan("want CALL:K:ERROR", entry);
  const std::string_view kindName = entry.substr(0, c1);
  const std::string_view range = entry.substr(c1 + 1, c2 - c1 - 1);
  const std::string_view errorName = entry.substr(c2 + 1);

  Fault f{};
  int k = 0;
  while (k < KIND_COUNT && KIND_NAMES[k] != kindName) ++k;
  if (k == KIND_COUNT) refusePlan("unknown call", entry);
  f.kind = static_cast<Kind>(k);

  const std::size_t dash = range.find('-');
  if (!parseCount(range.substr(0, dash), f.first)) refusePlan("bad count", entry);
  f.last = f.first;
  if (dash != std::string_view::npos && (!parseCount(range.substr(dash + 1), f.last) || f.last < f.first))
    refusePlan("bad range", entry);

  f.error = 0;
  for (const NamedError& e : ERROR_NAMES)
    if (e.name == errorName) f.error = e.code;
  std::uint64_t number = 0;
  if (f.error == 0 && parseCount(errorName, number) && number < 4096) f.error = static_cast<int>(number);
  if (f.error == 0) refusePlan("unknown error", entry);
  return f;
}

void readPlan() {
  const char* text = getenv("TWEENFAB_FAULTS");
  if (text == nullptr) return;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view entry = rest.substr(0, comma);
    if (planLength == MAX_FAULTS) refusePlan("too many entries", entry);
    if (!entry.empty()) plan[planLength++] = parseEntry(entry);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
}

// True when the plan has an entry of `kind` for the n-th call of its count.
const Fault* planned(Kind kind, std::uint64_t n) {
  for (int i = 0; i < planLength; ++i)
    if (plan[i].kind == kind && n >= plan[i].first && n <= plan[i].last) return &plan[i];
  return nullptr;
}

// Counts one call of `kind`; true (with errno set) when the plan makes this one fail.
bool failsNow(Kind kind) {
  const Fault* f = planned(kind, counts[kind].fetch_add(1) + 1);
  if (f != nullptr) errno = f->error;
  return f != nullptr;
}

int faultyOpen(const char* name, int flags, mode_t mode) { return failsNow(OPEN) ? -1 : real.open(name, flags, mode); }

int faultyClose(int fd) {
  if (!failsNow(CLOSE)) return real.close(fd);
  // A failing close still releases the descriptor on Linux.
  real.close(fd);
  return -1;
}

ssize_t faultyRead(int fd, void* into, size_t capacity) { return failsNow(READ) ? -1 : real.read(fd, into, capacity); }

ssize_t faultyWrite(int fd, const void* bytes, size_t length) {
  if (fd == STDOUT_FILENO && failsNow(CONSOLE)) return -1;
  if (fd > STDERR_FILENO) {
    const std::uint64_t n = counts[WRITE].fetch_add(1) + 1;
    if (const Fault* f = planned(WRITE, n)) {
      errno = f->error;
      return -1;
    }
    if (planned(SHORT, n) != nullptr && length > 1) return real.write(fd, bytes, length / 2);
  }
  return real.write(fd, bytes, length);
}

int faultyFtruncate(int fd, off_t length) { return failsNow(FTRUNCATE) ? -1 : real.ftruncate(fd, length); }

void* faultyRealloc(void* buffer, size_t size) {
  if (!failsNow(MEMORY)) return real.realloc(buffer, size);
  errno = ENOMEM;
  return nullptr;
}

void injectFaults(SystemCalls& calls) {
  readPlan();
  real = calls;
  calls.open = faultyOpen;
  calls.close = faultyClose;
  calls.read = faultyRead;
  calls.write = faultyWrite;
#if TWEENFAB_DIRECT_SYSTEM_WRITE
  detail::directSystemWrites = false;  // every write goes through the table, and so through faultyWrite
#endif
  calls.ftruncate = faultyFtruncate;
  calls.realloc = faultyRealloc;
}

// The table is constant-initialized, so it is whole before this runs.
const bool faultsInjected = (injectFaults(systemCalls), true);

}  // namespace
}  // namespace tweenfab::fileio::os
