#pragma once
/// The numeric field conversions as the record walker needs them: a field may be followed by
/// columns that lie past the end of its line and therefore read as blanks.

#include <cstddef>

#include "textio/field_input.h"

namespace tweenfab::textio {

/// Converts a real field made of `length` bytes, followed by blank columns when `blanksAfter`.
/// Any number of trailing blanks converts exactly like one, so a flag is all the walker passes.
FixedFieldResult parseFixedFieldBytes(const char* field, std::size_t length, int decimals, bool blanksAfter);

}  // namespace tweenfab::textio
