#pragma once
/// The fixed-column input engine: lines from an open file, and records converted through a layout.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "fileio/units.h"
#include "textio/record_layout.h"

namespace tweenfab::textio {

/// The result of readRecord when a status is wanted.
using ReadStatus = std::int32_t;
inline constexpr ReadStatus READ_OK = 0;
inline constexpr ReadStatus READ_END_OF_FILE = -1;
inline constexpr ReadStatus READ_CONVERSION_FAILED = 64;
inline constexpr ReadStatus READ_SYSTEM_FAILURE = 39;
inline constexpr ReadStatus READ_BUFFER_NOT_ENLARGED = 22;

/// Where one data field of a record goes.
struct FieldDestination {
  enum class Kind : std::uint8_t { Text, Integer, Real } kind;
  int length;    ///< characters of a text destination
  void* target;  ///< char[length], std::int32_t or float
};

inline FieldDestination textDestination(char* text, int length) {
  return {FieldDestination::Kind::Text, length, text};
}
template <std::size_t N>
FieldDestination textDestination(std::array<char, N>& text) {
  return {FieldDestination::Kind::Text, static_cast<int>(N), text.data()};
}
inline FieldDestination integerDestination(std::int32_t& v) { return {FieldDestination::Kind::Integer, 0, &v}; }
inline FieldDestination realDestination(float& v) { return {FieldDestination::Kind::Real, 0, &v}; }

/// Size of a reader's first line buffer and of each block read, for a file that is not one of the small
/// plain files below; the buffer doubles on demand.
inline constexpr std::size_t LINE_READER_BLOCK = 64 * 1024;

/// A plain file of fewer bytes than SMALL_FILE_BELOW is read in blocks of SMALL_FILE_BLOCK. Every
/// page of a fresh buffer costs a page fault at its first touch; for a small file the few more reads
/// of the smaller block cost less than the faults it spares.
inline constexpr std::size_t SMALL_FILE_BLOCK = 16 * 1024;
inline constexpr std::uint64_t SMALL_FILE_BELOW = 256 * 1024;

/// Cuts one open input file into lines, reading it in large blocks.
struct LineReader {
  fileio::UnitConnection* connection = nullptr;
  char* buffer = nullptr;      ///< bytes read and not yet handed out, plus the current line
  std::size_t capacity = 0;
  std::size_t begin = 0;       ///< first byte not yet handed out
  std::size_t end = 0;         ///< one past the last byte read
  bool exhausted = false;      ///< the file's bytes are gone for good
  const char* line = nullptr;  ///< the current line, valid until the next request
  std::size_t lineLength = 0;
};

/// Result of one request for the next line. EndMark is the line that is nothing but the end-of-file
/// mark: an end of file that lasts one request, after which the lines go on; EndOfFile lasts.
enum class LineResult : std::uint8_t { Line, EndOfFile, EndMark, ReadFailure, BufferNotEnlarged };

/// Binds a reader to a connected input unit.
void openLineReader(LineReader& reader, fileio::UnitConnection& connection);

/// Releases the reader's buffer.
void closeLineReader(LineReader& reader);

/// Hands out the next line (reader.line, reader.lineLength) or reports why there is none.
LineResult nextLine(LineReader& reader);

/// Consumes the next line whatever it holds; end of file, read and memory failures end the run.
void skipLine(LineReader& reader);

/// Takes the next line and converts it through `layout` into `destinations`, one per data field.
/// Without `statusWanted` every condition ends the run and the call returns only READ_OK.
ReadStatus readRecord(LineReader& reader, RecordLayout layout, std::span<const FieldDestination> destinations,
                      bool statusWanted);

/// Converts one line (already cut) through a layout. Returns READ_OK or READ_CONVERSION_FAILED.
ReadStatus convertRecord(const char* line, std::size_t length, RecordLayout layout,
                         std::span<const FieldDestination> destinations);

/// Result of a numeric field conversion; on failure `value` is the value stored in the destination.
struct IntFieldResult {
  std::int32_t value;
  bool converted;
};
struct FixedFieldResult {
  float value;
  bool converted;
};

/// Converts the bytes of one integer field.
IntFieldResult parseIntField(const char* field, std::size_t length);

/// Converts the bytes of one real field with `decimals` implied decimals.
FixedFieldResult parseFixedField(const char* field, std::size_t length, int decimals);

/// How readRecordOf treats a line that does not convert.
enum class ReadPolicy : std::uint8_t {
  Stop,      ///< every condition ends the run, as readRecord without a status
  PassOver,  ///< a line that does not convert keeps what it converted (its failing field holds the
             ///< value of a failed field, the later ones what they held) and the reading goes on;
             ///< so does the end-of-file mark, which touches no destination. A lasting end of file,
             ///< a failed read and a line buffer that cannot grow end the run where they arise.
};

/// The conversion of convertRecord for a layout of one record (no RecordBreak) known when the program
/// is built, the destinations bound then as well: `bound(std::integral_constant<std::size_t, N>{})`
/// gives the destination of data field N. The walk over the specs is done by the compiler, every
/// field's kind is known and each field is converted straight from its columns; a line shorter than
/// the layout reaches is walked as if padded with blanks. Only a line with a comma in a numeric field
/// of an unusual shape goes through convertRecord.
template <const auto& Specs, typename Bound>
  requires std::invocable<const Bound&, std::integral_constant<std::size_t, 0>>
ReadStatus convertRecordOf(const char* line, std::size_t length, const Bound& bound);

/// Takes the next line and converts it as convertRecordOf does, with `policy` for a line that does not
/// convert. Returns READ_OK, or under PassOver READ_CONVERSION_FAILED or READ_END_OF_FILE (the mark).
template <const auto& Specs, typename Bound>
  requires std::invocable<const Bound&, std::integral_constant<std::size_t, 0>>
ReadStatus readRecordOf(LineReader& reader, const Bound& bound, ReadPolicy policy);

}  // namespace tweenfab::textio

#include "textio/detail/compiled_read.h"
