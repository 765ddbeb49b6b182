/// Free-form output lines: a leading blank, the items side by side, at most 80 characters, CR LF.
///
///   items "Output filename prefix:" and an 80-character path P1...P80 give
///   " Output filename prefix:"\r\n      the path does not fit the 56 columns left, so it moves whole
///   " P1 ... P79"\r\n                   80 characters: a new line holds 79 after its blank
///   " P80"\r\n                          the rest of the item, written at endGroup
///
/// Every line goes to its connection in one write the moment it is complete, so a line written
/// before a fatal stop is already on the stream.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "fileio/units.h"
#include "textio/free_form.h"

namespace tweenfab::textio {
namespace {

/// Puts the leading blank into an empty line.
void startLineIfEmpty(FreeFormWriter& writer) {
  if (writer.length == 0) writer.line[writer.length++] = ' ';
}

/// Hands the current line and its CR LF to the connection and starts an empty one. A failed write
/// raises condition 38 inside writeRecord.
void writeLine(FreeFormWriter& writer) {
  const auto length = static_cast<std::size_t>(writer.length);
  writer.line[length] = '\r';
  writer.line[length + 1] = '\n';
  writer.length = 0;
  fileio::writeRecord(*writer.connection, writer.line, length + 2);
}

}  // namespace

void beginGroup(FreeFormWriter& writer, fileio::UnitConnection& connection) {
  writer.connection = &connection;
  writer.length = 0;
}

void addText(FreeFormWriter& writer, std::string_view item) {
  // An item is never split to fill up a line that already holds text.
  if (writer.length > 0 && item.size() > static_cast<std::size_t>(FREE_FORM_LINE_WIDTH - writer.length))
    writeLine(writer);

  // At least one pass, so that an empty item still gives an empty line its leading blank.
  do {
    startLineIfEmpty(writer);
    const std::size_t room = static_cast<std::size_t>(FREE_FORM_LINE_WIDTH - writer.length);
    const std::size_t taken = std::min(room, item.size());
    if (taken > 0) std::memcpy(writer.line + writer.length, item.data(), taken);
    writer.length += static_cast<int>(taken);
    item.remove_prefix(taken);
    if (!item.empty()) writeLine(writer);
  } while (!item.empty());
}

void endGroup(FreeFormWriter& writer) {
  startLineIfEmpty(writer);
  writeLine(writer);
}

void writeItems(fileio::UnitConnection& connection, std::initializer_list<std::string_view> items) {
  FreeFormWriter writer;
  beginGroup(writer, connection);
  for (const std::string_view item : items) addText(writer, item);
  endGroup(writer);
}

}  // namespace tweenfab::textio
