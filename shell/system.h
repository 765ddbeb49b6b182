#pragma once
// The companions' own small platform file: the few system calls the shell makes, each returning 0 or
// an error number (never throwing, never ending the process). The companions reach the system through
// the shell and this file, never through the core's fileio/.

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace shell::sys {

/// What stat tells of a path.
struct FileInfo {
  bool regular = false;
  bool folder = false;
  bool deviceFile = false;  ///< a character or block device (/dev/zero, a disk)
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
};

/// stat (following links): 0, or the error number.
int statPath(const std::string& path, FileInfo& info);

/// True when the name itself exists (lstat: a symbolic link counts, whatever it points to).
bool nameExists(const std::string& path);

/// fstat of an open descriptor.
int statOpen(int fd, FileInfo& info);

/// Opens for reading. With `waitForWriter` false, opening a FIFO does not wait for its writer: the
/// descriptor is non-blocking then, which changes nothing for a regular file, the only kind read that
/// way (readRegularFile refuses the others); with it true, the open is the plain blocking one.
int openForReading(const std::string& path, int& fd, bool waitForWriter = false);

/// Creates a new file, failing when the name exists (O_EXCL), mode 0666 before the umask.
int createExclusive(const std::string& path, int& fd);

/// Reads at most `length` bytes; `got` is 0 at the end. EINTR is retried.
int readSome(int fd, char* into, std::size_t length, std::size_t& got);

/// Writes all `length` bytes. EINTR is retried; a write of nothing is EIO.
int writeAll(int fd, const char* from, std::size_t length);

/// Closes; its error number (a failed close of a written file means a failed write).
int closeFile(int fd);

/// rename(2).
int renamePath(const std::string& from, const std::string& to);

/// Swaps two existing names atomically (renameat2 RENAME_EXCHANGE); EINVAL or ENOSYS where the file
/// system or the kernel cannot.
int exchangePaths(const std::string& a, const std::string& b);

/// link(2).
int linkPath(const std::string& existing, const std::string& created);

/// unlink(2).
int unlinkPath(const std::string& path);

/// The longest last name the folder takes (pathconf _PC_NAME_MAX), 255 when it cannot tell.
std::size_t nameMaxOf(const std::string& folder);

/// The process id.
long processId();

/// The text of an error number.
std::string errorText(int error);

/// Holds back SIGHUP, SIGINT, SIGQUIT and SIGTERM while it lives; they arrive when it ends.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

/// Installs `handler` for the four signals above, leaving a signal ignored at start (nohup) ignored;
/// each runs with all four held. Only the first call installs.
void catchInterrupts(void (*handler)(int));

/// A write to a pipe nobody reads fails with EPIPE instead of ending the process (SIGPIPE ignored).
void ignoreBrokenPipes();

/// Ends the process as `signal` would: its default action restored, the signal raised again.
[[noreturn]] void dieOfSignal(int signal);

}  // namespace shell::sys
