// Bounded reading of inputs.

#include "shell/read_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "shell/system.h"

namespace shell {
namespace {

// Reads a file or stream into memory, bounded by a limit the caller gives. The functions that take
// a path first find out what the path is and turn away the kinds they do not accept. What remains
// goes to readToEnd, which asks the buffer for room, reads into it and commits what arrived until
// a read brings nothing. A refusal or failed read comes back as a ReadResult with an empty buffer,
// and reasonOf puts it into words.
constexpr std::size_t BLOCK = std::size_t{1} << 16;

}  // namespace

// A pointer from an earlier call is stale once the storage grows, because the bytes move to a new
// block.
char* InputBuffer::room(std::size_t more) {
  if (capacity_ - size_ < more) {
    // Growing by at least half keeps repeated small requests from copying each time: 100 bytes
    // held in a full 100 and 10 more asked give max(110, 150) = 150.
    const std::size_t capacity = std::max(size_ + more, capacity_ + capacity_ / 2);
    std::unique_ptr<char[]> larger(new char[capacity]);
    if (size_ > 0) std::memcpy(larger.get(), data_.get(), size_);
    data_ = std::move(larger);
    capacity_ = capacity;
  }
  return data_.get() + size_;
}

namespace {

// Reads to the end into `bytes`, `expected` bytes asked for at first (a regular file's size), then a
// block at a time; one byte beyond the limit tells an input of exactly the limit from a longer one.
ReadResult readToEnd(int fd, std::uint64_t limit, std::size_t expected, InputBuffer& bytes) {
  bytes.clear();
  // Room for the expected bytes and the read that finds the end, so that the buffer never moves then.
  if (expected > 0) bytes.room(std::min<std::uint64_t>(expected, limit) + BLOCK);
  std::size_t want = std::max<std::size_t>(expected + 1, BLOCK);
  for (;;) {
    // With a limit of 10, eleven bytes may be asked for. A ten-byte input leaves 1, and the next
    // read finds the end; an eleventh byte leaves 0, which means too large.
    const std::uint64_t left = limit + 1 - std::min<std::uint64_t>(bytes.size(), limit + 1);
    if (left == 0) {
      bytes.clear();
      return {ReadProblem::TooLarge, 0};
    }
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, left));
    std::size_t got = 0;
    if (int error = sys::readSome(fd, bytes.room(want), want, got)) {
      bytes.clear();
      return {ReadProblem::System, error};
    }
    bytes.commit(got);
    // A short read is not the end, since a pipe may hand over less than asked; zero bytes are.
    if (got == 0) return {};
    want = BLOCK;
  }
}

}  // namespace

ReadResult readStream(int fd, std::uint64_t limit, InputBuffer& bytes) { return readToEnd(fd, limit, 0, bytes); }

ReadResult readRegularFile(const std::string& path, std::uint64_t limit, InputBuffer& bytes) {
  bytes.clear();
  int fd = -1;
  if (int error = sys::openForReading(path, fd)) return {ReadProblem::System, error};
  sys::FileInfo info;
  ReadResult result;
  // The check is made on the open descriptor, so it concerns the same file that is then read, even
  // if the path is renamed meanwhile.
  if (int error = sys::statOpen(fd, info)) {
    result = {ReadProblem::System, error};
  } else if (info.folder) {
    result = {ReadProblem::Folder, 0};
  } else if (!info.regular) {
    result = {ReadProblem::NotRegular, 0};
  } else if (info.size > limit) {
    result = {ReadProblem::TooLarge, 0};
  } else {
    result = readToEnd(fd, limit, static_cast<std::size_t>(info.size), bytes);  // one that grows is bounded too
  }
  sys::closeFile(fd);
  if (!result.ok()) bytes.clear();
  return result;
}

ReadResult readFileOrStream(const std::string& path, std::uint64_t limit, InputBuffer& bytes, bool& regular) {
  bytes.clear();
  regular = false;
  sys::FileInfo info;
  if (int error = sys::statPath(path, info)) return {ReadProblem::System, error};
  if (info.folder) return {ReadProblem::Folder, 0};
  // Refused before any open, so a device is not even touched.
  if (info.deviceFile) return {ReadProblem::Device, 0};
  if (info.regular) {
    regular = true;
    return readRegularFile(path, limit, bytes);
  }
  int fd = -1;
  if (int error = sys::openForReading(path, fd, true)) return {ReadProblem::System, error};
  ReadResult result = readStream(fd, limit, bytes);
  sys::closeFile(fd);
  return result;
}

namespace {

template <typename Read>
ReadResult intoString(std::string& bytes, Read read) {
  InputBuffer buffer;
  const ReadResult result = read(buffer);
  // Assigned after a failure too: the buffer is empty then, so the string loses its earlier
  // contents.
  bytes.assign(buffer.view());
  return result;
}

}  // namespace

ReadResult readRegularFile(const std::string& path, std::uint64_t limit, std::string& bytes) {
  return intoString(bytes, [&](InputBuffer& buffer) { return readRegularFile(path, limit, buffer); });
}

ReadResult readStream(int fd, std::uint64_t limit, std::string& bytes) {
  return intoString(bytes, [&](InputBuffer& buffer) { return readStream(fd, limit, buffer); });
}

std::string reasonOf(const ReadResult& result, std::uint64_t limit) {
  switch (result.problem) {
    case ReadProblem::None: return "read";
    case ReadProblem::System: return sys::errorText(result.error);
    case ReadProblem::Folder: return sys::errorText(EISDIR);
    case ReadProblem::NotRegular: return "it is not a regular file (a FIFO, a device or a socket)";
    case ReadProblem::Device: return "it is a device, not a file or a pipe";
    case ReadProblem::TooLarge: return "it holds more than " + std::to_string(limit) + " bytes";
  }
  return "unreadable";
}

}  // namespace shell
