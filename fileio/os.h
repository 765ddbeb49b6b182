#pragma once
/// The operating system as the file layer sees it: opening, reading, writing and closing by handle,
/// file attributes, the current directory, error texts, the call-level walk, memory, the console
/// events and the process exit.
///
/// Only the platform layer (os_posix.cpp on POSIX, os_win32.cpp on Windows) implements these; the unit
/// table, the condition catalogue and the reports are written against them alone. No system header is
/// included here.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fileio/units.h"

namespace tweenfab::fileio::os {

/// Why an open was refused, told apart the way the open-failure conditions need it.
enum class OpenRefusal {
  NotFound,          ///< no such file, or a directory on the path does not exist
  TooManyOpenFiles,  ///< the process or the system has no handle left
  AccessDenied,      ///< access denied or write-protected medium; a directory counts here too
  NoSuchDevice,      ///< the drive or unit named does not exist
  AlreadyExists,     ///< the file exists and may not be
  MalformedName,     ///< bad path name or a name too long
  Other,             ///< any other reason; its system text is shown
};

/// The reason an error code of a failed open stands for.
OpenRefusal openRefusalOf(ErrorCode code);

/// The error code of a file held by another open (shown when a second unit asks for it).
ErrorCode fileInUseError();

/// The error code of access denied (shown when a read-only frame file cannot be emptied).
ErrorCode accessDeniedError();

/// How an open asks for the file.
struct OpenRequest {
  bool create = false;    ///< create the file when it does not exist
  bool readOnly = false;  ///< read access only
};

/// Opens `name` (NUL-terminated); on success stores the handle, sets `readOnly` when the handle has
/// read access only and returns 0. An open that creates nothing is an input: the platform gives it
/// the access reading needs (read access alone where write access would change what is read).
ErrorCode openFile(const char* name, OpenRequest request, OsHandle& handle, bool& readOnly);

/// Identity and kind of an open file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool directory = false;
  std::uint64_t size = 0;  ///< bytes of a plain file, 0 for anything else
};

/// Reads the identity of an open file; returns 0 on success.
ErrorCode identifyFile(OsHandle handle, FileIdentity& identity);

/// True when the file system reports attributes for `name` (a file or a directory alike).
bool pathHasAttributes(const char* name);

/// Sets the end of the file at its start. A handle opened for reading only cannot be emptied.
ErrorCode emptyFile(OsHandle handle, bool readOnlyHandle);

/// Releases a handle; returns 0 on success.
ErrorCode closeFile(OsHandle handle);

/// Hands `length` bytes to the file at its own position in one system write (continued only after
/// a short write). No console event ends the process while it is in progress; one that came meanwhile
/// ends it once the write has returned, or at once where the write cannot go on (a pipe nobody
/// reads), and within a moment even then. Its steps, for a caller's own loop, are in os_write.h.
ErrorCode writeAll(OsHandle handle, const char* bytes, std::size_t length, PartWritten partWritten);

/// Reads up to `capacity` bytes; returns the count (0 at the end) or -1 with `error` set.
std::int64_t readSome(OsHandle handle, char* into, std::size_t capacity, ErrorCode& error);

/// The standard streams, which the file layer never releases.
OsHandle standardInput();
OsHandle standardOutput();
OsHandle standardError();

/// Where a reserved device name leads on this platform: a standard stream, or a path to open.
struct DeviceBinding {
  OsHandle standardHandle = -1;  ///< a standard stream, or -1 when `path` is opened
  const char* path = nullptr;
};

/// The binding of a canonical reserved device name ("NUL", "CON", "COM1", ...).
DeviceBinding deviceBinding(std::string_view deviceName);

/// Writes the current directory (NUL-terminated) into `out`; returns its length, 0 when it cannot be had.
std::size_t currentDirectory(char* out, std::size_t capacity);

/// True for a character that ends the directory part of a path.
bool isPathSeparator(char ch);

/// Writes the absolute form of `name` into `out`, NUL-terminated: the current directory joined with a
/// relative name, "." and ".." taken away as text (no link is looked at). Returns its length, 0 when it
/// cannot be made or does not fit in `capacity`.
std::size_t absoluteName(std::string_view name, char* out, std::size_t capacity);

/// Writes the system's text for an error code into `out` without a line end; returns its length.
std::size_t errorText(ErrorCode code, char* out, std::size_t capacity);

/// One active call level: the module that holds its code address, and the address as the traceback
/// shows it (where addresses are wider than the column, its offset within that module).
struct CallLevel {
  const char* modulePath = nullptr;  ///< path of the executable or shared object, or nullptr
  std::uintptr_t pc = 0;
};

/// Fills `levels` with the caller's active call levels, innermost first; returns how many.
std::size_t walkCallLevels(CallLevel* levels, std::size_t maxLevels);

/// Writes bytes to the error stream, unbuffered.
void writeErrorStream(const char* bytes, std::size_t length);

/// Console interrupt events, by their codes.
inline constexpr int EVENT_CONTROL_C = 0;
inline constexpr int EVENT_CONTROL_BREAK = 1;
inline constexpr int EVENT_WINDOW_CLOSE = 2;

/// Readies the process before anything else runs: a closed standard stream is opened on the null
/// device (so no file of the run takes its place), a broken standard output or a file-size limit shows
/// up as a failed write instead of ending the run silently, and the console events are taken over,
/// except those the process was started with ignored. For each event `onEvent` is called with its
/// code once no write is in progress, and the process then ends by the event. A request to stop that
/// is no console event (SIGTERM) ends it the same way without calling `onEvent`.
void prepareProcess(void (*onEvent)(int eventCode));

/// Suspends the calling thread for good; used once another thread is ending the process (where the
/// system runs the console handler on a thread of its own).
[[noreturn]] void parkForever();

/// Ends the process at once with `status`, running nothing further.
[[noreturn]] void exitProcess(int status);

}  // namespace tweenfab::fileio::os
