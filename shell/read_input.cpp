// Bounded reading of inputs.

#include "shell/read_input.h"

#include <algorithm>

#include "shell/system.h"

namespace shell {
namespace {

constexpr std::size_t BLOCK = std::size_t{1} << 16;

}  // namespace

ReadResult readStream(int fd, std::uint64_t limit, std::string& bytes) {
  bytes.clear();
  for (;;) {
    // One byte beyond the limit tells a stream of exactly the limit from a longer one.
    const std::uint64_t room = limit + 1 - std::min<std::uint64_t>(bytes.size(), limit + 1);
    if (room == 0) {
      bytes.clear();
      return {ReadProblem::TooLarge, 0};
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, room));
    const std::size_t at = bytes.size();
    bytes.resize(at + want);
    std::size_t got = 0;
    if (int error = sys::readSome(fd, bytes.data() + at, want, got)) {
      bytes.clear();
      return {ReadProblem::System, error};
    }
    bytes.resize(at + got);
    if (got == 0) return {};
  }
}

ReadResult readRegularFile(const std::string& path, std::uint64_t limit, std::string& bytes) {
  bytes.clear();
  int fd = -1;
  if (int error = sys::openForReading(path, fd)) return {ReadProblem::System, error};
  sys::FileInfo info;
  ReadResult result;
  if (int error = sys::statOpen(fd, info)) {
    result = {ReadProblem::System, error};
  } else if (info.folder) {
    result = {ReadProblem::Folder, 0};
  } else if (!info.regular) {
    result = {ReadProblem::NotRegular, 0};
  } else if (info.size > limit) {
    result = {ReadProblem::TooLarge, 0};
  } else {
    bytes.reserve(static_cast<std::size_t>(info.size) + 1);
    result = readStream(fd, limit, bytes);  // a file that grows meanwhile is still bounded
  }
  sys::closeFile(fd);
  if (!result.ok()) bytes.clear();
  return result;
}

std::string reasonOf(const ReadResult& result, std::uint64_t limit) {
  switch (result.problem) {
    case ReadProblem::None: return "read";
    case ReadProblem::System: return sys::errorText(result.error);
    case ReadProblem::Folder: return "it is a folder, not a file";
    case ReadProblem::NotRegular: return "it is not a regular file (a FIFO, a device or a socket)";
    case ReadProblem::TooLarge: return "it holds more than " + std::to_string(limit) + " bytes";
  }
  return "unreadable";
}

}  // namespace shell
