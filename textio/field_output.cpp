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
#include "textio/record_walk.h"

namespace tweenfab::textio {

void writeRecords(fileio::UnitConnection& connection, RecordLayout layout, std::span<const OutputValue> values) {
  // Room for the longest record and its CR LF, so each record goes out in one write.
  char chars[MAX_RECORD_LENGTH + 2];
  walk::LayoutCursor cursor{layout, values};
  for (;;) {
    walk::RecordBuffer record{chars, MAX_RECORD_LENGTH};
    const walk::RecordEnd end = walk::fillRecord(record, cursor);
    // Only a layout wider than any record of the program gets here; the records before it stay written.
    if (end == walk::RecordEnd::Overflow) fileio::raiseFatal(fileio::Condition::OutputOverflow, connection);
    const auto length = static_cast<std::size_t>(record.written);
    chars[length] = '\r';
    chars[length + 1] = '\n';
    fileio::writeRecord(connection, chars, length + 2);
    if (end == walk::RecordEnd::Finished) return;
  }
}

void writeRecordsToText(char* text, std::size_t length, RecordLayout layout, std::span<const OutputValue> values) {
  if (formatRecordsToText(text, length, layout, values) != FormatStatus::Done) {
    fileio::raiseFatal(fileio::Condition::OutputOverflow, fileio::internalConnection("Internal Formatted Write"));
  }
}

}  // namespace tweenfab::textio
