#include "textio/field_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fileio/conditions.h"
#include "fileio/report.h"

namespace tweenfab::textio {

namespace {

// The condition behind a request for a line that brought none.
fileio::Condition conditionOf(LineResult r) {
  switch (r) {
    case LineResult::EndOfFile:
    case LineResult::EndMark: return fileio::Condition::EndOfFile;
    case LineResult::ReadFailure: return fileio::Condition::ReadError;
    case LineResult::BufferNotEnlarged: return fileio::Condition::InputRecordTooLong;
    case LineResult::Line: break;
  }
  return fileio::Condition::ReadError;  // unreachable: a line is no condition
}

}  // namespace

void skipLine(LineReader& reader) {
  const LineResult r = nextLine(reader);
  if (r != LineResult::Line) raiseIoCondition(fileio::conditionValue(conditionOf(r)), *reader.connection, false);
}

ReadStatus readRecord(LineReader& reader, RecordLayout layout, std::span<const FieldDestination> destinations,
                      bool statusWanted) {
  const LineResult r = nextLine(reader);
  if (r != LineResult::Line) return raiseIoCondition(fileio::conditionValue(conditionOf(r)), *reader.connection, statusWanted);
  if (convertRecord(reader.line, reader.lineLength, layout, destinations) == READ_OK) return READ_OK;
  return raiseIoCondition(fileio::conditionValue(fileio::Condition::InputConversion), *reader.connection,
                          statusWanted);
}

namespace detail {

// Each raises its condition itself, without a status, so that the traceback of a failed read shows
// the same calls as that of readRecord.
ReadStatus lineNotTaken(LineReader& reader, LineResult r, ReadPolicy policy) {
  if (policy == ReadPolicy::PassOver && r == LineResult::EndMark) return READ_END_OF_FILE;
  return raiseIoCondition(fileio::conditionValue(conditionOf(r)), *reader.connection, false);
}

ReadStatus lineNotConverted(LineReader& reader, ReadPolicy policy) {
  if (policy == ReadPolicy::PassOver) return READ_CONVERSION_FAILED;
  return raiseIoCondition(fileio::conditionValue(fileio::Condition::InputConversion), *reader.connection, false);
}

}  // namespace detail

}  // namespace tweenfab::textio
