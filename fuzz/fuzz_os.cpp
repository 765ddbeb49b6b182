// The platform layer of os.h for the fuzz build, in memory (see fuzz_os.h).

#include "fuzz/fuzz_os.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "fileio/memory.h"
#include "fileio/os.h"
#include "fileio/report.h"
#include "fileio/posix_path.h"

namespace fuzz {
namespace {

// Refers to its file by name, so several handles can share one file's bytes while each keeps its
// own position. Reads and writes through a handle advance the same position.
struct OpenFile {
  std::string name;
  std::size_t position = 0;
  bool readOnly = false;
};

// Keyed by absolute name. The transparent comparison lets a string_view be looked up without
// building a string.
std::map<std::string, std::string, std::less<>> files;
std::map<tweenfab::fileio::OsHandle, OpenFile> handles;
// Every buffer handed out by resizeBuffer and not yet released. A run that ends by exception may
// leave some behind, and this set is how they are still found and freed.
std::set<void*> buffers;
// Not set back by resetWorld, so a handle kept from an earlier input does not match a file opened
// later.
tweenfab::fileio::OsHandle nextHandle = 100;
WriteCheck writeCheck = nullptr;

std::string absoluteName(std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  return std::string(CURRENT_DIRECTORY) + "/" + std::string(name);
}

}  // namespace

void putFile(std::string_view name, std::string_view bytes) { files[absoluteName(name)] = std::string(bytes); }

// The pointer refers to the stored bytes themselves: later writes show through it, and resetWorld
// makes it dangle. A name without a file gives nullptr.
const std::string* fileBytes(std::string_view name) {
  const auto it = files.find(absoluteName(name));
  return it == files.end() ? nullptr : &it->second;
}

// Frees the buffers whoever still points to them, so no pointer obtained from resizeBuffer may be
// used afterwards.
void releaseHeldBuffers() {
  for (void* b : buffers) std::free(b);
  buffers.clear();
}

void resetWorld() {
  files.clear();
  handles.clear();
  releaseHeldBuffers();
  // Device name NUL is bound to this path, so it has to exist again after each reset for an open
  // without create to succeed.
  files["/dev/null"] = "";
}

void setWriteCheck(WriteCheck check) { writeCheck = check; }

}  // namespace fuzz

namespace tweenfab::fileio::os {

OpenRefusal openRefusalOf(ErrorCode code) {
  switch (static_cast<int>(code)) {
    case ENOENT: return OpenRefusal::NotFound;
    case EMFILE: return OpenRefusal::TooManyOpenFiles;
    case EACCES: return OpenRefusal::AccessDenied;
    case ENODEV: return OpenRefusal::NoSuchDevice;
    case EEXIST: return OpenRefusal::AlreadyExists;
    case ENAMETOOLONG: return OpenRefusal::MalformedName;
    default: return OpenRefusal::Other;
  }
}

ErrorCode fileInUseError() { return EBUSY; }
ErrorCode accessDeniedError() { return EACCES; }

// The name is looked up as given, without absoluteName, so a file stored by putFile is found only
// by its absolute name. Opening keeps the existing bytes; discarding them is left to emptyFile.
ErrorCode openFile(const char* name, OpenRequest request, OsHandle& handle, bool& readOnly) {
  auto it = fuzz::files.find(std::string_view(name));
  if (it == fuzz::files.end()) {
    if (!request.create) return ENOENT;
    it = fuzz::files.emplace(name, std::string()).first;
  }
  handle = fuzz::nextHandle++;
  readOnly = request.readOnly;
  fuzz::handles[handle] = {it->first, 0, request.readOnly};
  return 0;
}

ErrorCode identifyFile(OsHandle handle, FileIdentity& identity) {
  const auto it = fuzz::handles.find(handle);
  if (it == fuzz::handles.end()) return EBADF;
  identity.device = 1;
  // The file's rank in the sorted map, plus one, serves as its inode: two handles on the same file
  // get the same number as long as no file is added between the calls. The first file gets 1, so 0
  // is not used.
  identity.inode = static_cast<std::uint64_t>(std::distance(fuzz::files.begin(), fuzz::files.find(it->second.name))) + 1;
  identity.directory = false;
  return 0;
}

bool pathHasAttributes(const char* name) {
  return fuzz::files.count(std::string_view(name)) != 0 || std::string_view(name) == fuzz::CURRENT_DIRECTORY;
}

ErrorCode emptyFile(OsHandle handle, bool readOnlyHandle) {
  const auto it = fuzz::handles.find(handle);
  if (it == fuzz::handles.end()) return EBADF;
  if (readOnlyHandle || it->second.readOnly) return EACCES;
  fuzz::files[it->second.name].clear();
  // The position must go back with the contents, because writeAll's replace throws when it starts
  // beyond the end of the string.
  it->second.position = 0;
  return 0;
}

ErrorCode closeFile(OsHandle handle) { return fuzz::handles.erase(handle) == 1 ? 0 : EBADF; }

ErrorCode writeAll(OsHandle handle, const char* bytes, std::size_t length, PartWritten) {
  // Runs before the handle is looked up, so the check also sees writes that are then refused and
  // those to the standard streams, whose bytes are stored nowhere.
  if (fuzz::writeCheck != nullptr) fuzz::writeCheck(handle, bytes, length);
  if (handle == fuzz::STANDARD_OUTPUT || handle == fuzz::STANDARD_ERROR) return 0;
  const auto it = fuzz::handles.find(handle);
  if (it == fuzz::handles.end()) return EBADF;
  if (it->second.readOnly) return EBADF;
  std::string& file = fuzz::files[it->second.name];
  // Overwrites from the position and grows the file when the bytes run past its end: 4 bytes
  // written at position 3 of a 5-byte file replace 2 and leave 7.
  file.replace(it->second.position, length, bytes, length);
  it->second.position += length;
  return 0;
}

// The split form holds the whole write in writeOnce: there is nothing to go on with in memory, and no
// signal comes.
namespace detail {
volatile std::sig_atomic_t writeInProgress = 0;
volatile std::sig_atomic_t pendingSignal = 0;
void endByPendingSignal() { std::abort(); }
}  // namespace detail

namespace {
// Carries the error code from the single write to finishShortWrite, since the write itself can
// only return -1.
ErrorCode lastWriteError = 0;
}

#if TWEENFAB_DIRECT_SYSTEM_WRITE
constinit bool detail::directSystemWrites = false;  // the files are in memory: no system write is made

std::intptr_t detail::writeThroughTable(OsHandle handle, const char* bytes, std::size_t length)
#else
std::intptr_t writeOnce(OsHandle handle, const char* bytes, std::size_t length)
#endif
{
  lastWriteError = writeAll(handle, bytes, length, PartWritten::Kept);
  return lastWriteError == 0 ? static_cast<std::intptr_t>(length) : -1;
}

ErrorCode detail::finishShortWrite(OsHandle, const char*, std::size_t, std::intptr_t, PartWritten) {
  writeInProgress = 0;
  return lastWriteError;
}

// Returns 0 at the end of the file and -1 for an unknown handle; the error is set only in the
// second case.
std::int64_t readSome(OsHandle handle, char* into, std::size_t capacity, ErrorCode& error) {
  const auto it = fuzz::handles.find(handle);
  if (it == fuzz::handles.end()) {
    error = EBADF;
    return -1;
  }
  const std::string& file = fuzz::files[it->second.name];
  // The inner minimum keeps the unsigned subtraction from wrapping if the position lies past the
  // end. With 10 bytes, position 8 and capacity 4, n is 2.
  const std::size_t n = std::min(capacity, file.size() - std::min(file.size(), it->second.position));
  std::memcpy(into, file.data() + it->second.position, n);
  it->second.position += n;
  return static_cast<std::int64_t>(n);
}

OsHandle standardInput() { return 0; }
OsHandle standardOutput() { return fuzz::STANDARD_OUTPUT; }
OsHandle standardError() { return fuzz::STANDARD_ERROR; }

// Gives either a handle that is already open with no path, or -1 with a path to open. Unknown
// devices get a path that resetWorld does not create.
DeviceBinding deviceBinding(std::string_view deviceName) {
  if (deviceName == "CON" || deviceName == "CONOUT$" || deviceName == "USER") return {fuzz::STANDARD_OUTPUT, nullptr};
  if (deviceName == "CONIN$") return {0, nullptr};
  if (deviceName == "ERR") return {fuzz::STANDARD_ERROR, nullptr};
  if (deviceName == "NUL") return {-1, "/dev/null"};
  return {-1, "/dev/no-such-device"};
}

std::size_t currentDirectory(char* out, std::size_t capacity) {
  const std::string_view d = fuzz::CURRENT_DIRECTORY;
  // Equality is refused too, because the terminating NUL needs one more byte than the returned
  // length.
  if (capacity <= d.size()) return 0;
  std::memcpy(out, d.data(), d.size());
  out[d.size()] = '\0';
  return d.size();
}

bool isPathSeparator(char ch) { return ch == '/'; }

std::size_t absoluteName(std::string_view name, char* out, std::size_t capacity) {
  return normalisedPosixPath(fuzz::CURRENT_DIRECTORY, name, out, capacity);
}

std::size_t errorText(ErrorCode code, char* out, std::size_t capacity) {
  const int n = std::snprintf(out, capacity, "system error %u", code);
  // snprintf returns the length the full text would have, so it is cut to what was stored: code 2
  // needs 14 characters, but a capacity of 10 gives 9.
  return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), capacity == 0 ? 0 : capacity - 1);
}

std::size_t walkCallLevels(CallLevel*, std::size_t) { return 0; }

void writeErrorStream(const char* bytes, std::size_t length) {
  if (fuzz::writeCheck != nullptr) fuzz::writeCheck(fuzz::STANDARD_ERROR, bytes, length);
}

void prepareProcess(void (*)(int)) {}

void parkForever() { std::abort(); }  // only another thread's shutdown parks; the fuzz build has none

// Unwinds to untilProcessEnd instead of leaving the process, so the fuzzer can check the status
// and go on with the next input.
void exitProcess(int status) { throw fuzz::ProcessEnd{status}; }

}  // namespace tweenfab::fileio::os

namespace tweenfab::fileio {

// Keeps the low byte, the part a POSIX exit status can carry: 0x118 gives 24.
int exitStatusOf(std::uint32_t conditionValue) { return static_cast<int>(conditionValue & 0xFFu); }

void* resizeBuffer(void* buffer, std::size_t size) {
  // Size 0 becomes 1 because realloc with 0 may free the buffer and return null, which would look
  // like a failure. On a real failure the old buffer stays allocated and stays in the set.
  void* resized = std::realloc(buffer, size == 0 ? 1 : size);
  if (resized != nullptr) {
    fuzz::buffers.erase(buffer);
    fuzz::buffers.insert(resized);
  }
  return resized;
}

void releaseBuffer(void* buffer) {
  // Taken out of the set before it is freed, or releaseHeldBuffers would free it a second time.
  fuzz::buffers.erase(buffer);
  std::free(buffer);
}

void preferLargePages(void*, std::size_t) {}

}  // namespace tweenfab::fileio
