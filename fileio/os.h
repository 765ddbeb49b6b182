#pragma once
/// The operating system as the file layer sees it: opening, reading, writing and closing by handle,
/// file attributes, the current directory, error texts, the call-level walk, memory, the console
/// interrupt thread and the process exit.
///
/// Only the platform layer (os_posix.cpp on POSIX, os_win32.cpp on Windows) implements these; the unit
/// table, the condition catalogue and the reports are written against them alone. No system header is
/// included here.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fileio/units.h"

namespace tweenfab::fileio::os {

/// The platform's error code of a failed call, 0 for success.
using ErrorCode = std::uint32_t;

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

/// Opens `name` (NUL-terminated); on success stores the handle and returns 0.
ErrorCode openFile(const char* name, OpenRequest request, OsHandle& handle);

/// Identity and kind of an open file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool directory = false;
  bool regularFile = false;  ///< a plain file, which takes positioned writes
  std::uint64_t size = 0;    ///< bytes of a plain file, 0 for anything else
};

/// Reads the identity of an open file; returns 0 on success.
ErrorCode identifyFile(OsHandle handle, FileIdentity& identity);

/// True when the file system reports attributes for `name` (a file or a directory alike).
bool pathHasAttributes(const char* name);

/// Sets the end of the file at its start. A handle opened for reading only cannot be emptied.
ErrorCode emptyFile(OsHandle handle, bool readOnlyHandle);

/// Releases a handle; returns 0 on success.
ErrorCode closeFile(OsHandle handle);

/// Hands `length` bytes to the file in one system write (continued only after a short write).
ErrorCode writeAll(OsHandle handle, const char* bytes, std::size_t length);

/// writeAll at an explicit place in a regular file: the bytes go to `position` and on, and `position`
/// moves past every byte written. It spares the kernel the shared file position, which costs a lock
/// on every write once the process has a second thread.
ErrorCode writeAllAt(OsHandle handle, const char* bytes, std::size_t length, std::uint64_t& position);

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

/// Grows or shrinks a buffer (nullptr to get a new one); nullptr when memory cannot be had.
void* resizeMemory(void* buffer, std::size_t size);

/// Releases memory from resizeMemory.
void releaseMemory(void* buffer);

/// Hints that the whole large pages inside [start, start + length) be backed by large pages.
void adviseLargePages(void* start, std::size_t length);

/// Console interrupt events, by their codes.
inline constexpr int EVENT_CONTROL_C = 0;
inline constexpr int EVENT_CONTROL_BREAK = 1;
inline constexpr int EVENT_WINDOW_CLOSE = 2;

/// Stops a broken standard output from ending the process silently, keeps the console events away from
/// the calling thread (and every thread it starts later) and starts the thread that receives them.
/// For each event that thread calls `onEvent` with its code and then ends the process by the event.
/// (Where the system itself runs console handlers on a thread of its own, that thread is the system's.)
void startInterruptThread(void (*onEvent)(int eventCode));

/// Suspends the calling thread for good; used once another thread is ending the process.
[[noreturn]] void parkForever();

/// The exit status a severe condition of this 32-bit value ends the process with (it may be narrower).
int exitStatusOf(std::uint32_t conditionValue);

/// Ends the process at once with `status`, running nothing further.
[[noreturn]] void exitProcess(int status);

}  // namespace tweenfab::fileio::os
