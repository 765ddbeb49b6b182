#pragma once
/// Units and file access: the table of connected units, opening, closing, record writes and block reads.
///
/// Every other module reaches files, the console and the process exit only through this header,
/// report.h and memory.h. No system header is included here.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fileio/os_write.h"
#include "fileio/text_value.h"

namespace tweenfab::fileio {

/// Names a connection in every operation and every report.
using UnitNumber = std::int32_t;

inline constexpr UnitNumber FIRST_FRAME_UNIT = 10;  ///< first-frame input file
inline constexpr UnitNumber LAST_FRAME_UNIT = 11;   ///< last-frame input file
inline constexpr UnitNumber FRAME_FILE_UNIT = 12;   ///< the frame file being written
inline constexpr UnitNumber CONSOLE_UNIT = -1;      ///< standard output
inline constexpr UnitNumber INTERNAL_UNIT = -5;     ///< an in-memory text value used as a record

/// Most characters of a connection's file name.
inline constexpr std::size_t MAX_FILE_NAME_LENGTH = 256;

/// One connected unit.
struct UnitConnection {
  UnitNumber unit = 0;
  bool connected = false;
  char fileName[MAX_FILE_NAME_LENGTH + 1] = {};  ///< shown in reports; NUL-terminated
  std::size_t fileNameLength = 0;
  OsHandle handle = -1;
  bool readOnly = false;                ///< read access only: an input, or an open that fell back to it
  bool standardStream = false;          ///< standard input, output or error: never released
  std::atomic<bool> busy{false};        ///< an operation on the unit is in progress
  std::uint32_t systemError = 0;        ///< error code of the last failed system call, 0 when none
  std::uint64_t device = 0, inode = 0;  ///< identity of the open file, to refuse a second open
  std::uint64_t sizeAtOpen = 0;         ///< bytes of a plain file when it was connected, 0 otherwise
};

/// The name as it is shown in reports.
inline std::string_view fileNameOf(const UnitConnection& c) { return {c.fileName, c.fileNameLength}; }

/// True when the path names an existing file, directory or reserved device. Never fails.
bool fileExists(const TextValue& path);

/// Connects `unit` to an existing file for sequential reading from its start; failures end the run.
void openExisting(UnitNumber unit, const TextValue& path);

/// Connects `unit` to the named file for writing, creating it or emptying it in place; failures end the run.
void openReplacing(UnitNumber unit, const TextValue& path);

/// Disconnects `unit`; nothing happens when it is not connected. A failing release ends the run (28).
void closeUnit(UnitNumber unit);

/// The connection of a file unit (10, 11 or 12), connected or not.
UnitConnection& fileUnit(UnitNumber unit);

/// The console connection (unit -1, "CONOUT$"), made on first use.
UnitConnection& consoleConnection();

/// A fresh in-memory connection (unit -5) with the given file name for reports.
UnitConnection& internalConnection(std::string_view fileName);

namespace detail {

/// Raised once by the shutdown, before it looks at any busy mark.
extern std::atomic<bool> shutdownBegun;

/// Stops the calling thread for good when the shutdown runs on another one (see beginOperation).
void stopIfShutdownElsewhere();

/// Ends the run after a record write failed with `error` (condition 38).
[[noreturn]] void failRecordWrite(UnitConnection& c, os::ErrorCode error);

/// Every operation on a unit is bracketed by these. The operation marks its unit busy before it looks
/// at the shutdown flag, and the shutdown raises the flag before it looks at the busy marks; both are
/// sequentially consistent, so either the operation sees the flag and stops for good here (the thread
/// that raised it is ending the process), or the shutdown sees the mark and passes the unit over.
/// Where the shutdown can only run in a signal handler on this same thread, the order the compiler
/// keeps is all that is needed, and every record write is spared a full fence.
[[gnu::always_inline]] inline void beginOperation(UnitConnection& c) {
  if constexpr (os::CONSOLE_EVENTS_ON_OWN_THREAD) {
    c.busy.store(true);
  } else {
    c.busy.store(true, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  if (shutdownBegun.load()) [[unlikely]]
    stopIfShutdownElsewhere();
}

/// Releasing the mark needs no full fence: a shutdown that still sees it set only passes the unit over.
[[gnu::always_inline]] inline void endOperation(UnitConnection& c) { c.busy.store(false, std::memory_order_release); }

}  // namespace detail

/// Hands one complete record to the connection in one system write.
/// A failure stores the system error and raises condition 38 without a status.
///
/// Inline, with the platform's steps around the system write (os_write.h): the system returns into the
/// caller's loop, and a record that goes out whole, as nearly every one does, makes no other call.
[[gnu::always_inline]] inline void writeRecord(UnitConnection& c, const char* bytes, std::size_t length) {
  detail::beginOperation(c);
  os::beginWrite();
  const std::intptr_t written = os::writeOnce(c.handle, bytes, length);
  // A file keeps whole records only; the console keeps what went out.
  const os::ErrorCode error = os::finishWrite(c.handle, bytes, length, written,
                                              c.standardStream ? os::PartWritten::Kept : os::PartWritten::TakenBack);
  detail::endOperation(c);
  if (error != 0) [[unlikely]]
    detail::failRecordWrite(c, error);
}

/// Reads up to `capacity` bytes from the connection's file into `into`.
/// Returns the number of bytes read (0 at the end of the file), or -1 after a failure,
/// with the system's error code stored in the connection's systemError.
std::int64_t readBlock(UnitConnection& c, char* into, std::size_t capacity);

/// Resolves a path text into the name used to open it and shown in reports
/// (trimmed, a device name alone, or the absolute normalised path). Returns its length;
/// `out` receives it NUL-terminated.
std::size_t resolveFileName(const TextValue& path, char (&out)[MAX_FILE_NAME_LENGTH + 1]);

}  // namespace tweenfab::fileio
