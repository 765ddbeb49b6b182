#pragma once
// Bounded reading of inputs: a regular file (a FIFO, a device or a folder is refused where a regular
// file is required) or a stream such as a pipe, never more than a limit of bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace shell {

/// Why a read brought no input.
enum class ReadProblem : std::uint8_t {
  None,        ///< read whole
  System,      ///< the system refused (error holds its number: no such file, permission, ...)
  Folder,      ///< a folder, where a file is required
  NotRegular,  ///< a FIFO, device or socket, where a regular file is required
  Device,      ///< a device (/dev/zero, a disk), where a file or a pipe is required
  TooLarge,    ///< more bytes than the limit
};

struct ReadResult {
  ReadProblem problem = ReadProblem::None;
  int error = 0;
  bool ok() const { return problem == ReadProblem::None; }
};

/// The bytes of one input. Its storage grows as needed and is kept from one input to the next, and
/// nothing is filled in before it is read into, so reading one frame after another costs the reads.
class InputBuffer {
 public:
  std::string_view view() const { return {data_.get(), size_}; }
  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  /// Room for `more` bytes after those held (which stay); then commit(n) for the n written there.
  char* room(std::size_t more);
  void commit(std::size_t written) { size_ += written; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// Reads the regular file at `path` whole into `bytes`, at most `limit` bytes. Opening never blocks
/// (a FIFO is refused without waiting for a writer).
ReadResult readRegularFile(const std::string& path, std::uint64_t limit, InputBuffer& bytes);

/// Reads `path` whole into `bytes`, at most `limit` bytes: a regular file as readRegularFile does, and
/// a pipe, FIFO or socket to its end (waiting for a FIFO's writer); a folder or a device is refused.
/// `regular` tells which it was.
ReadResult readFileOrStream(const std::string& path, std::uint64_t limit, InputBuffer& bytes, bool& regular);

/// Reads an open descriptor (a pipe, standard input) to its end into `bytes`, at most `limit` bytes.
ReadResult readStream(int fd, std::uint64_t limit, InputBuffer& bytes);

/// The same into a string (a copy of the bytes read; for small inputs).
ReadResult readRegularFile(const std::string& path, std::uint64_t limit, std::string& bytes);
ReadResult readStream(int fd, std::uint64_t limit, std::string& bytes);

/// The reason in words, for a message "<what>: <reason>": the system's text, "Is a directory", "it is not a regular file (a FIFO, a device or a socket)", "it is a device, not a file or a pipe", "it holds more than N bytes".
std::string reasonOf(const ReadResult& result, std::uint64_t limit);

}  // namespace shell
