/// The fixed-column output engine: one routine builds records from a layout and its values; the
/// connection sink hands each record plus CR LF to its unit in one write, the text sink copies the
/// single record into a fixed-length text value.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fileio/conditions.h"
#include "fileio/report.h"
#include "fileio/units.h"
#include "textio/field_output.h"
#include "textio/detail/short_copy.h"

namespace tweenfab::textio {
namespace {

/// The record being built. Columns at and beyond `written` hold nothing yet: they are blanked only
/// when something is placed further right, so skipped columns at the end never become part of it.
struct RecordBuffer {
  char* chars;
  std::int64_t capacity;     ///< columns the destination can take
  std::int64_t column = 0;   ///< the current column p, from 0
  std::int64_t written = 0;  ///< the written length h: one past the rightmost column written
};

/// Where the layout walk stands between records.
struct LayoutCursor {
  RecordLayout layout;
  std::span<const OutputValue> values;
  std::size_t nextSpec = 0;
  std::size_t nextValue = 0;
};

enum class RecordEnd : std::uint8_t {
  Break,     ///< a RecordBreak ended the record; the layout goes on in the next one
  Finished,  ///< the layout ended, or a value-taking spec found every value used
  Overflow,  ///< a Literal or field would reach past the last column
};

/// Reserves the w columns at the current column for a Literal or a field, or returns null when they
/// would reach past the destination. Always inlined, so that the walk's positions stay in registers.
[[gnu::always_inline]] inline char* claimColumns(RecordBuffer& record, int w) {
  const std::int64_t end = record.column + w;
  if (end > record.capacity) return nullptr;
  if (record.column > record.written) {
    detail::fillShort(record.chars + record.written, ' ', static_cast<std::size_t>(record.column - record.written));
  }
  char* at = record.chars + record.column;
  record.column = end;
  record.written = std::max(record.written, end);
  return at;
}

/// The walk of fillRecord.
RecordEnd walkRecord(RecordBuffer& record, LayoutCursor& cursor) {
  while (cursor.nextSpec < cursor.layout.size()) {
    const FieldSpec& spec = cursor.layout[cursor.nextSpec];
    if (takesValue(spec.kind)) {
      if (cursor.nextValue >= cursor.values.size()) return RecordEnd::Finished;
      const int w = std::max(spec.width, 0);
      char* at = claimColumns(record, w);
      if (at == nullptr) return RecordEnd::Overflow;
      detail::placeField(spec, cursor.values[cursor.nextValue++], w, at);
    } else if (spec.kind == FieldKind::SkipColumns) {
      record.column = std::max<std::int64_t>(record.column + spec.width, 0);
    } else if (spec.kind == FieldKind::Literal) {
      const int n = static_cast<int>(spec.text.size());
      char* at = claimColumns(record, n);
      if (at == nullptr) return RecordEnd::Overflow;
      detail::copyShort(at, spec.text.data(), spec.text.size());
    } else {  // RecordBreak
      ++cursor.nextSpec;
      return RecordEnd::Break;
    }
    ++cursor.nextSpec;
  }
  return RecordEnd::Finished;
}

/// Builds one record from the cursor's next spec on, up to the next RecordBreak or the end.
RecordEnd fillRecord(RecordBuffer& record, LayoutCursor& cursor) {
  // The walk works on copies whose addresses never leave this function: the fields are written
  // through char pointers, which could alias the caller's record and cursor and would force every
  // position back to memory after each write.
  RecordBuffer r = record;
  LayoutCursor c = cursor;
  const RecordEnd end = walkRecord(r, c);
  record = r;
  cursor = c;
  return end;
}

}  // namespace

void writeRecords(fileio::UnitConnection& connection, RecordLayout layout, std::span<const OutputValue> values) {
  // Room for the longest record and its CR LF, so each record goes out in one write.
  char chars[MAX_RECORD_LENGTH + 2];
  LayoutCursor cursor{layout, values};
  for (;;) {
    RecordBuffer record{chars, MAX_RECORD_LENGTH};
    const RecordEnd end = fillRecord(record, cursor);
    // Only a layout wider than any record of the program gets here; the records before it stay written.
    if (end == RecordEnd::Overflow) fileio::raiseFatal(fileio::Condition::OutputOverflow, connection);
    const auto length = static_cast<std::size_t>(record.written);
    chars[length] = '\r';
    chars[length + 1] = '\n';
    fileio::writeRecord(connection, chars, length + 2);
    if (end == RecordEnd::Finished) return;
  }
}

void writeRecordsToText(char* text, std::size_t length, RecordLayout layout, std::span<const OutputValue> values) {
  // The record is built apart and copied at the end, so the text is replaced whole even when a value
  // was taken from it. A text longer than any record takes records of at most MAX_RECORD_LENGTH.
  char chars[MAX_RECORD_LENGTH];
  LayoutCursor cursor{layout, values};
  RecordBuffer record{chars, static_cast<std::int64_t>(std::min<std::size_t>(length, MAX_RECORD_LENGTH))};
  // A text holds a single record: moving on to a second one overflows it as well.
  if (fillRecord(record, cursor) != RecordEnd::Finished) {
    fileio::raiseFatal(fileio::Condition::OutputOverflow, fileio::internalConnection("Internal Formatted Write"));
  }
  const auto written = static_cast<std::size_t>(record.written);
  std::memcpy(text, chars, written);
  std::memset(text + written, ' ', length - written);
}

}  // namespace tweenfab::textio
