#pragma once
/// Free-form output lines and the free-form integer parse of the numeric arguments.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "fileio/text_value.h"
#include "fileio/units.h"

namespace tweenfab::textio {

/// Most characters of one free-form line, its leading blank included.
inline constexpr int FREE_FORM_LINE_WIDTH = 80;

/// The line being built for one output stream.
struct FreeFormWriter {
  fileio::UnitConnection* connection = nullptr;
  char line[FREE_FORM_LINE_WIDTH + 2] = {};  ///< room for CR LF
  int length = 0;                            ///< 0 while the line is empty
};

/// Starts a group of lines on a connection; the current line is empty.
void beginGroup(FreeFormWriter& writer, fileio::UnitConnection& connection);

/// Places one text item.
void addText(FreeFormWriter& writer, std::string_view item);

/// Writes the current line; a single blank when it is still empty.
void endGroup(FreeFormWriter& writer);

/// One group holding the items in order.
void writeItems(fileio::UnitConnection& connection, std::initializer_list<std::string_view> items);

/// The free-form integer parse without its report: 0 when a value was read or the text holds a null
/// value, otherwise the number of the condition (24, 59 or 64) that parseFreeFormInteger would raise.
int parseFreeFormIntegerStatus(const fileio::TextValue& text, std::int32_t& destination);

/// Reads one integer from an 80-character text into `destination`, which is left unchanged when the
/// text holds a null value. Conditions 24, 59 and 64 end the run on unit -5.
void parseFreeFormInteger(const fileio::TextValue& text, std::int32_t& destination);

}  // namespace tweenfab::textio
