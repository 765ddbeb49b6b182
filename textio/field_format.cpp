/// The fixed-column output engine's walk over a layout and its values, building records in a buffer,
/// and the text sink in its status form.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "textio/field_output.h"
#include "textio/record_walk.h"
#include "textio/detail/short_copy.h"

namespace tweenfab::textio {
namespace walk {
namespace {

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

}  // namespace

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


}  // namespace walk

FormatStatus formatRecordsToText(char* text, std::size_t length, RecordLayout layout,
                                 std::span<const OutputValue> values) {
  // The record is built apart and copied at the end, so the text is replaced whole even when a value
  // was taken from it. A text longer than any record takes records of at most MAX_RECORD_LENGTH.
  char chars[MAX_RECORD_LENGTH];
  walk::LayoutCursor cursor{layout, values};
  walk::RecordBuffer record{chars, static_cast<std::int64_t>(std::min<std::size_t>(length, MAX_RECORD_LENGTH))};
  // A text holds a single record: moving on to a second one overflows it as well.
  if (walk::fillRecord(record, cursor) != walk::RecordEnd::Finished) return FormatStatus::Overflow;
  const auto written = static_cast<std::size_t>(record.written);
  std::memcpy(text, chars, written);
  std::memset(text + written, ' ', length - written);
  return FormatStatus::Done;
}

}  // namespace tweenfab::textio
