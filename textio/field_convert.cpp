/// The pure half of the input engine: one line (already cut) converted through a layout, with a
/// status; nothing here reads a file or ends the run.

#include "textio/field_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textio/number_input.h"
#include "textio/detail/short_copy.h"

namespace tweenfab::textio {

namespace {

constexpr char BLANK = ' ';

std::size_t columnsOf(int width) { return width > 0 ? static_cast<std::size_t>(width) : 0; }

// The line as the layout sees it: its bytes, then blanks as far as any column reaches.
struct Columns {
  const char* bytes;
  std::size_t length;
};

// Copies `count` columns starting at `from` (0-based) into `to`; columns past the line are blanks.
void copyColumns(const Columns& line, std::size_t from, std::size_t count, char* to) {
  std::size_t present = 0;
  if (from < line.length) {
    present = line.length - from < count ? line.length - from : count;
    detail::copyShort(to, line.bytes + from, present);
  }
  detail::fillShort(to + present, BLANK, count - present);
}

// A destination shorter than the field keeps the field's rightmost bytes; a longer one is
// filled up with blanks.
void storeText(const Columns& line, std::size_t cursor, std::size_t width, const FieldDestination& d) {
  const std::size_t length = columnsOf(d.length);
  char* to = static_cast<char*>(d.target);
  if (length == width && cursor + width <= line.length) {  // the usual case: the whole field, as it is
    detail::copyShort(to, line.bytes + cursor, width);
  } else if (length <= width) {
    copyColumns(line, cursor + (width - length), length, to);
  } else {
    copyColumns(line, cursor, width, to);
    detail::fillShort(to + width, BLANK, length - width);
  }
}

// The bytes of one numeric field: at most `width` columns from the cursor, ended early by a comma,
// which is taken with the field. `blanksAfter` tells that the field runs on past the line's end.
struct NumericField {
  const char* bytes;
  std::size_t length;
  bool blanksAfter;
  std::size_t columnsTaken;
};

NumericField takeNumericField(const Columns& line, std::size_t cursor, std::size_t width) {
  if (cursor >= line.length) return {line.bytes, 0, width > 0, width};
  const char* from = line.bytes + cursor;
  const std::size_t present = line.length - cursor < width ? line.length - cursor : width;
  if (const char* comma = detail::commaIn(from, present); comma != nullptr) {
    const auto before = static_cast<std::size_t>(comma - from);
    return {from, before, false, before + 1};
  }
  return {from, present, present < width, width};
}

}  // namespace

ReadStatus convertRecord(const char* line, std::size_t length, RecordLayout layout,
                         std::span<const FieldDestination> destinations) {
  const Columns columns{line, length};
  std::size_t cursor = 0;
  std::size_t next = 0;
  for (const FieldSpec& spec : layout) {
    const std::size_t width = columnsOf(spec.width);
    if (spec.kind == FieldKind::RecordBreak) break;  // one line is one record
    if (!takesValue(spec.kind)) {                      // SkipColumns; a Literal is passed over too
      cursor += width;
      continue;
    }
    if (next == destinations.size()) break;  // a caller that gave fewer destinations gets no more
    const FieldDestination& d = destinations[next++];

    if (spec.kind == FieldKind::TextField) {
      if (d.kind == FieldDestination::Kind::Text) storeText(columns, cursor, width, d);
      cursor += width;
      continue;
    }

    const NumericField f = takeNumericField(columns, cursor, width);
    cursor += f.columnsTaken;
    bool converted = true;
    if (spec.kind == FieldKind::FixedField) {
      const FixedFieldResult r = parseFixedFieldBytes(f.bytes, f.length, spec.digits, f.blanksAfter);
      if (d.kind == FieldDestination::Kind::Real) *static_cast<float*>(d.target) = r.value;
      converted = r.converted;
    } else {  // IntField; a ZeroFilledIntField reads like one
      const IntFieldResult r = parseIntField(f.bytes, f.length);
      if (d.kind == FieldDestination::Kind::Integer) *static_cast<std::int32_t*>(d.target) = r.value;
      converted = r.converted;
    }
    if (!converted) return READ_CONVERSION_FAILED;  // later destinations keep what they held
  }
  return READ_OK;
}

namespace detail {

void storeTextOfOtherLength(const char* line, std::size_t length, std::size_t column, std::size_t width,
                            const FieldDestination& d) {
  storeText(Columns{line, length}, column, width, d);
}

}  // namespace detail

}  // namespace tweenfab::textio
