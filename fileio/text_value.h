#pragma once
/// Fixed-length, blank-padded text values: every argument, path and frame file name.

#include <array>
#include <cstddef>
#include <string_view>

namespace tweenfab::fileio {

/// Length of every argument, path and frame file name text.
inline constexpr std::size_t TEXT_VALUE_LENGTH = 80;

/// An 80-character blank-padded text value.
using TextValue = std::array<char, TEXT_VALUE_LENGTH>;

/// A text value of 80 blanks.
constexpr TextValue blankTextValue() {
  TextValue t{};
  t.fill(' ');
  return t;
}

/// Copies at most 80 bytes of `s` into a text value and pads the rest with blanks.
constexpr TextValue makeTextValue(std::string_view s) {
  TextValue t = blankTextValue();
  for (std::size_t i = 0; i < s.size() && i < TEXT_VALUE_LENGTH; ++i) t[i] = s[i];
  return t;
}

/// The text as it is shown: without its trailing blanks.
constexpr std::string_view shownText(const TextValue& t) {
  std::size_t n = t.size();
  while (n > 0 && t[n - 1] == ' ') --n;
  return std::string_view(t.data(), n);
}

}  // namespace tweenfab::fileio
