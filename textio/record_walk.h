#pragma once
/// The walk of the fixed-column output engine over a layout, record by record, into a buffer: the
/// pure part the connection and text sinks share. Nothing here writes to a file or ends the run.

#include <cstddef>
#include <cstdint>
#include <span>

#include "textio/field_output.h"
#include "textio/record_layout.h"

namespace tweenfab::textio::walk {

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

/// Builds one record from the cursor's next spec on, up to the next RecordBreak or the end.
RecordEnd fillRecord(RecordBuffer& record, LayoutCursor& cursor);

}  // namespace tweenfab::textio::walk
