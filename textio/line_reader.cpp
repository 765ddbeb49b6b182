#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fileio/memory.h"
#include "fileio/units.h"
#include "textio/field_input.h"

namespace tweenfab::textio {

namespace {

constexpr char LINE_FEED = '\n';
constexpr char CARRIAGE_RETURN = '\r';
constexpr char END_OF_FILE_MARK = 0x1A;

// Makes the line [from, from + length) current: one CR before its end is not part of it, and a
// line that is nothing but the end-of-file mark is consumed as an end of file of its own.
LineResult handOut(LineReader& reader, std::size_t from, std::size_t length) {
  const char* line = reader.buffer + from;
  if (length > 0 && line[length - 1] == CARRIAGE_RETURN) --length;
  reader.line = line;
  reader.lineLength = length;
  if (length == 1 && line[0] == END_OF_FILE_MARK) {
    reader.lineLength = 0;
    return LineResult::EndMark;
  }
  return LineResult::Line;
}

// Makes room behind the unread bytes: moves them to the front, and doubles the buffer when they
// fill it already. The first call obtains the buffer, of the smaller block for a small plain file.
bool makeRoom(LineReader& reader) {
  if (reader.buffer == nullptr) {
    const std::uint64_t size = reader.connection->sizeAtOpen;
    const std::size_t block = size > 0 && size < SMALL_FILE_BELOW ? SMALL_FILE_BLOCK : LINE_READER_BLOCK;
    void* first = fileio::resizeBuffer(nullptr, block);
    if (first == nullptr) return false;
    reader.buffer = static_cast<char*>(first);
    reader.capacity = block;
    reader.begin = reader.end = 0;
    return true;
  }
  if (reader.begin > 0) {
    const std::size_t unread = reader.end - reader.begin;
    std::memmove(reader.buffer, reader.buffer + reader.begin, unread);
    reader.begin = 0;
    reader.end = unread;
  }
  if (reader.end < reader.capacity) return true;
  if (reader.capacity > SIZE_MAX / 2) return false;
  void* larger = fileio::resizeBuffer(reader.buffer, reader.capacity * 2);
  if (larger == nullptr) return false;  // the old buffer and its bytes stay as they were
  reader.buffer = static_cast<char*>(larger);
  reader.capacity *= 2;
  return true;
}

}  // namespace

void openLineReader(LineReader& reader, fileio::UnitConnection& connection) {
  reader = LineReader{};
  reader.connection = &connection;
}

void closeLineReader(LineReader& reader) {
  if (reader.buffer != nullptr) fileio::releaseBuffer(reader.buffer);
  reader = LineReader{};
}

LineResult nextLine(LineReader& reader) {
  reader.line = nullptr;
  reader.lineLength = 0;
  // Bytes from `begin` up to `scanned` are known to hold no LF, so a refill searches only the new bytes.
  std::size_t scanned = reader.begin;
  for (;;) {
    if (scanned < reader.end) {
      const void* lf = std::memchr(reader.buffer + scanned, LINE_FEED, reader.end - scanned);
      if (lf != nullptr) {
        const std::size_t from = reader.begin;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - reader.buffer);
        reader.begin = at + 1;
        return handOut(reader, from, at - from);
      }
    }
    if (reader.exhausted) {
      // The bytes after the last LF form a final line; after it every request is an end of file.
      if (reader.begin == reader.end) return LineResult::EndOfFile;
      const std::size_t from = reader.begin;
      reader.begin = reader.end;
      return handOut(reader, from, reader.end - from);
    }
    const std::size_t unread = reader.end - reader.begin;  // all of it searched already
    if (!makeRoom(reader)) return LineResult::BufferNotEnlarged;
    scanned = reader.begin + unread;
    const std::int64_t got =
        fileio::readBlock(*reader.connection, reader.buffer + reader.end, reader.capacity - reader.end);
    if (got < 0) return LineResult::ReadFailure;  // the connection holds the system's error
    if (got == 0) {
      reader.exhausted = true;  // the file is never read again
      continue;
    }
    reader.end += static_cast<std::size_t>(got);
  }
}

}  // namespace tweenfab::textio
