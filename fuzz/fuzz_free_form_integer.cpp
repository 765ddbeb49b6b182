// parseFreeFormInteger on arbitrary 80-character texts.
//
// Properties:
//  - the status form never ends the run and gives 0, 24, 59 or 64; a text it refuses leaves the
//    destination unchanged;
//  - the reporting form ends the run exactly when the status form refuses, with that status, and
//    otherwise stores the same value;
//  - for a text in integer form (blanks, an optional sign, digits, blanks) the result agrees with a
//    simple reference: the value when it fits in 32 bits, condition 64 when it does not.
// Half of the inputs are shaped into integer form, so the reference is met often.

#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_common.h"
#include "textio/free_form.h"

namespace {

namespace fileio = tweenfab::fileio;

// The reference: the value of a text in integer form, nullopt when it does not fit; `form` tells
// whether the text is in integer form at all.
std::optional<std::int64_t> referenceValue(const fileio::TextValue& text, bool& form) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t digitsFrom = i;
  std::int64_t value = 0;
  bool tooLarge = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i++] - '0');
    if (value > (std::int64_t{1} << 32)) {
      tooLarge = true;
      value = std::int64_t{1} << 32;
    }
  }
  form = i > digitsFrom;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  form = form && i == text.size();
  if (negative) value = -value;
  if (tooLarge || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InputScope scope;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!bytes.empty() && (bytes[0] & 1) != 0) {
    // Integer form: leading blanks, a sign, digits taken from the input.
    std::string shaped(static_cast<std::size_t>(static_cast<unsigned char>(bytes[0]) >> 4), ' ');
    if ((bytes[0] & 2) != 0) shaped += (bytes[0] & 4) != 0 ? '-' : '+';
    for (std::size_t i = 1; i < bytes.size(); ++i) shaped += static_cast<char>('0' + static_cast<unsigned char>(bytes[i]) % 10);
    bytes = shaped;
  }
  if (bytes.size() > fileio::TEXT_VALUE_LENGTH) bytes.resize(fileio::TEXT_VALUE_LENGTH);
  fileio::TextValue text = fileio::blankTextValue();
  for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = bytes[i];

  constexpr std::int32_t UNTOUCHED = 0x5A5A5A5A;
  std::int32_t quiet = UNTOUCHED;
  const int status = tweenfab::textio::parseFreeFormIntegerStatus(text, quiet);
  FUZZ_CHECK(status == 0 || status == 24 || status == 59 || status == 64);
  if (status != 0) FUZZ_CHECK(quiet == UNTOUCHED);

  std::int32_t reported = UNTOUCHED;
  const int end = fuzz::untilProcessEnd([&] { tweenfab::textio::parseFreeFormInteger(text, reported); });
  FUZZ_CHECK(end == (status == 0 ? -1 : status));
  FUZZ_CHECK(reported == quiet);

  bool integerForm = false;
  const std::optional<std::int64_t> expected = referenceValue(text, integerForm);
  if (integerForm) {
    if (expected.has_value()) {
      FUZZ_CHECK(status == 0);
      FUZZ_CHECK(quiet == *expected);
    } else {
      FUZZ_CHECK(status == 64);
    }
  }
  return 0;
}
