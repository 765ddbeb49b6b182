#pragma once
// Bounded reading of inputs: a regular file (a FIFO, a device or a folder is refused where a regular
// file is required) or a stream such as a pipe, never more than a limit of bytes.

#include <cstdint>
#include <string>

namespace shell {

/// Why a read brought no input.
enum class ReadProblem : std::uint8_t {
  None,        ///< read whole
  System,      ///< the system refused (error holds its number: no such file, permission, ...)
  Folder,      ///< a folder, where a file is required
  NotRegular,  ///< a FIFO, device or socket, where a regular file is required
  TooLarge,    ///< more bytes than the limit
};

struct ReadResult {
  ReadProblem problem = ReadProblem::None;
  int error = 0;
  bool ok() const { return problem == ReadProblem::None; }
};

/// Reads the regular file at `path` whole into `bytes`, at most `limit` bytes. Opening never blocks
/// (a FIFO is refused without waiting for a writer).
ReadResult readRegularFile(const std::string& path, std::uint64_t limit, std::string& bytes);

/// Reads an open descriptor (a pipe, standard input) to its end into `bytes`, at most `limit` bytes.
ReadResult readStream(int fd, std::uint64_t limit, std::string& bytes);

/// The reason in words, for a message "<what>: <reason>": the system's text, "it is a folder, not a
/// file", "it is not a regular file (a FIFO, a device or a socket)", "it holds more than N bytes".
std::string reasonOf(const ReadResult& result, std::uint64_t limit);

}  // namespace shell
