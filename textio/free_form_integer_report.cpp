/// The free-form integer parse of the program: a failed parse ends the run with its condition. The
/// parse itself (free_form_integer.cpp) only returns a status.

#include <string_view>

#include "fileio/conditions.h"
#include "fileio/report.h"
#include "textio/free_form.h"

namespace tweenfab::textio {
namespace {

/// File name shown in the report of a failed parse.
constexpr std::string_view INTERNAL_READ_NAME = "Internal List-Directed Read";

}  // namespace

void parseFreeFormInteger(const fileio::TextValue& text, std::int32_t& destination) {
  const int status = parseFreeFormIntegerStatus(text, destination);
  if (status != 0)
    fileio::raiseFatal(static_cast<fileio::Condition>(status), fileio::internalConnection(INTERNAL_READ_NAME));
}

}  // namespace tweenfab::textio
