#pragma once
/// Units and file access: the table of connected units, opening, closing, record writes and block reads.
///
/// Every other module reaches files, the console and the process exit only through this header,
/// report.h and memory.h. No system header is included here.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

/// The platform's handle of an open file (a file descriptor on POSIX).
using OsHandle = std::intptr_t;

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

/// The two halves of writeRecord: the first marks the unit busy and makes the first system write as
/// its last step (returning what the system returned), the second goes on from it and releases the
/// unit. Apart, so that the system write returns into writeRecord's caller (os::writeOnce).
std::intptr_t startRecordWrite(UnitConnection& c, const char* bytes, std::size_t length);
void finishRecordWrite(UnitConnection& c, const char* bytes, std::size_t length, std::intptr_t written);

/// Hands one complete record to the connection in one system write.
/// A failure stores the system error and raises condition 38 without a status.
[[gnu::always_inline]] inline void writeRecord(UnitConnection& c, const char* bytes, std::size_t length) {
  finishRecordWrite(c, bytes, length, startRecordWrite(c, bytes, length));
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
