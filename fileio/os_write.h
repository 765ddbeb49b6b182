#pragma once
/// The platform's steps of one write, apart from the rest of os.h so that a record write can take them
/// in its caller's own code (fileio::writeRecord). On POSIX the usual end of a write, the whole of it
/// taken at once, is inline here; a short, interrupted or failed write goes on in the platform layer.
///
/// Only the platform layer implements what is declared here. No system header is included here.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace tweenfab::fileio {

/// The platform's handle of an open file (a file descriptor on POSIX).
using OsHandle = std::intptr_t;

}  // namespace tweenfab::fileio

namespace tweenfab::fileio::os {

/// The platform's error code of a failed call, 0 for success.
using ErrorCode = std::uint32_t;

/// True where the system runs the console handler on a thread of its own (Windows); on POSIX the
/// console events are signals, handled on the one thread of the process in place of the code they
/// interrupt.
#ifdef _WIN32
inline constexpr bool CONSOLE_EVENTS_ON_OWN_THREAD = true;
#else
inline constexpr bool CONSOLE_EVENTS_ON_OWN_THREAD = false;
#endif

/// How a write that fails part-way leaves the file.
enum class PartWritten {
  Kept,       ///< the bytes that went out stay (the console, the error stream)
  TakenBack,  ///< a plain file is cut back to where this write began: it keeps whole records only
};

// Linux on x86-64 with its 64-bit system call numbers (not the x32 ABI): writeOnce makes the write
// system call itself. Elsewhere it is a call into the platform layer.
#if defined(__linux__) && defined(__x86_64__) && !defined(__ILP32__) && defined(__GNUC__)
#define TWEENFAB_DIRECT_SYSTEM_WRITE 1
#else
#define TWEENFAB_DIRECT_SYSTEM_WRITE 0
#endif

/// A write in three steps, for a caller that makes the first system write from its own code:
/// beginWrite, then writeOnce, then finishWrite with what writeOnce returned (os::writeAll is the
/// three together). writeOnce makes one system write and ends in it, so the system returns straight
/// to the caller's code: after a system call each return of a call made before it can be mispredicted
/// (the kernel refills the return predictions on its way back), and a record write would pay that for
/// every level around it. The steps around it are inline where the platform allows, so that the usual
/// record costs no further call either.
///
/// beginWrite marks a write in progress: no console event ends the process until finishWrite.
///
/// writeOnce: one system write of up to `length` bytes (more than 0): the count written, or -1 with
/// the platform's error left for finishWrite.
#if TWEENFAB_DIRECT_SYSTEM_WRITE
namespace detail {

/// True while the layer's table of system calls writes with the C library's own write: writeOnce
/// then makes the system call in its caller's code. A layer that puts another write in the table
/// (the tests' fault injector, the fuzzing layer's files in memory) makes it false first.
extern bool directSystemWrites;

/// The table's write, for every other case.
std::intptr_t writeThroughTable(OsHandle handle, const char* bytes, std::size_t length);

/// The number of the write system call on Linux x86-64 (checked against the system's own in the
/// platform layer).
inline constexpr long LINUX_WRITE_CALL = 1;

}  // namespace detail

/// The system call itself, with nothing around it: the kernel keeps every register but the two the
/// instruction takes and the result, so the caller loses no register across it, and no call is made
/// whose return the kernel's way back could mispredict. The C library's write makes the same call,
/// and sets errno on a failure, as this does.
[[gnu::always_inline]] inline std::intptr_t writeOnce(OsHandle handle, const char* bytes, std::size_t length) {
  if (!detail::directSystemWrites) [[unlikely]]
    return detail::writeThroughTable(handle, bytes, length);
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "0"(detail::LINUX_WRITE_CALL), "D"(handle), "S"(bytes), "d"(length)
               : "rcx", "r11", "memory");
  if (result < 0) [[unlikely]] {
    errno = static_cast<int>(-result);
    return -1;
  }
  return result;
}
#else
std::intptr_t writeOnce(OsHandle handle, const char* bytes, std::size_t length);
#endif

/// finishWrite goes on from the first write's `written` (a short or interrupted write continued, a
/// failed one taken back), clears the mark, ends the process by a console event that came meanwhile,
/// and returns the write's error code.
#ifdef _WIN32
void beginWrite();
ErrorCode finishWrite(OsHandle handle, const char* bytes, std::size_t length, std::intptr_t written,
                      PartWritten partWritten);
#else
namespace detail {

// The marks the signal handler reads and sets: it runs on the one thread of the process in place of
// the code it interrupts, so plain flags suffice, with signal fences that keep the compiler from
// moving their stores across the write.
extern volatile std::sig_atomic_t writeInProgress;  // a write of the file layer is under way
extern volatile std::sig_atomic_t pendingSignal;    // a signal that came meanwhile, ending the process after it

/// Ends the process by the pending signal, once the write that it waited for has returned.
[[noreturn]] void endByPendingSignal();

/// finishWrite after a first write that did not take the whole length.
ErrorCode finishShortWrite(OsHandle handle, const char* bytes, std::size_t length, std::intptr_t written,
                           PartWritten partWritten);

/// Clears the mark of a write that has returned, and ends the process by a signal that came meanwhile.
[[gnu::always_inline]] inline void endWrite() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  writeInProgress = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (pendingSignal != 0) [[unlikely]]
    endByPendingSignal();
}

}  // namespace detail

[[gnu::always_inline]] inline void beginWrite() {
  detail::writeInProgress = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

[[gnu::always_inline]] inline ErrorCode finishWrite(OsHandle handle, const char* bytes, std::size_t length,
                                                    std::intptr_t written, PartWritten partWritten) {
  if (written < 0 || static_cast<std::size_t>(written) < length) [[unlikely]]
    return detail::finishShortWrite(handle, bytes, length, written, partWritten);
  detail::endWrite();
  return 0;
}
#endif

}  // namespace tweenfab::fileio::os
