/// The free-form integer parse of the numeric arguments.
///
/// An argument text is read the way a list-directed read of one integer reads its record: leading
/// blanks, tabs and line feeds are skipped, a comma or slash is a null value, one opening parenthesis
/// may come first, a quoted text or a stray ")" is refused, a word starting with T or F is a truth
/// value, and anything else is a number token in integer form or in real form (truncated and wrapped
/// to 32 bits). Bytes are classified by explicit tests and the decimal-to-double step reads a text of
/// digits and an exponent alone, so the user's locale never changes a result.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "fileio/conditions.h"
#include "fileio/decimal_digits.h"
#include "textio/free_form.h"

namespace tweenfab::textio {
namespace {

using fileio::Condition;

constexpr int VALUE_OR_NULL = 0;
constexpr int END_OF_FILE = static_cast<int>(Condition::EndOfFile);
constexpr int SYNTAX_ERROR = static_cast<int>(Condition::ListDirectedSyntax);
constexpr int CONVERSION_ERROR = static_cast<int>(Condition::InputConversion);

/// An exponent beyond this magnitude already overflows or underflows whatever mantissa digits an
/// 80-character text can hold, so longer exponent digit strings are clamped here.
constexpr std::int64_t EXPONENT_LIMIT = 1'000'000;

/// 2^63: the first magnitude a signed 64-bit integer cannot hold.
constexpr double TWO_POW_63 = 9223372036854775808.0;

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isSign(char c) { return c == '+' || c == '-'; }
constexpr bool isQuote(char c) { return c == '\'' || c == '"'; }
constexpr bool isTruthLetter(char c) { return c == 'T' || c == 't' || c == 'F' || c == 'f'; }

constexpr bool isExponentLetter(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q';
}

/// Characters passed over where a value may begin.
constexpr bool isSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

/// Characters that end a number token. A line feed is not one of them: it stays in the token and
/// makes it invalid.
constexpr bool endsNumberToken(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == ')' || c == '*';
}

/// The syntax rules every number token must meet before it is converted: only digits, signs, points
/// and exponent letters; no sign right after a sign; at most one point; at most one exponent letter,
/// and a digit between the last sign (or the token's start) and it; a digit after the last sign.
bool hasNumberSyntax(std::string_view token) {
  int points = 0;
  int letters = 0;
  bool digitSinceSign = false;
  char previous = '\0';
  for (const char c : token) {
    if (isDigit(c)) {
      digitSinceSign = true;
    } else if (isSign(c)) {
      if (isSign(previous)) return false;
      digitSinceSign = false;
    } else if (c == '.') {
      if (++points > 1) return false;
    } else if (isExponentLetter(c)) {
      if (++letters > 1 || !digitSinceSign) return false;
    } else {
      return false;
    }
    previous = c;
  }
  return digitSinceSign;
}

/// True when the token is in real form: it holds a point or an exponent letter.
bool isRealForm(std::string_view token) {
  for (const char c : token)
    if (c == '.' || isExponentLetter(c)) return true;
  return false;
}

/// An optionally signed decimal integer within the signed 32-bit range. The token has passed
/// hasNumberSyntax, so it holds at least one digit.
int convertIntegerForm(std::string_view token, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (isSign(token[0])) {
    negative = token[0] == '-';
    i = 1;
  }
  // Accumulated in 64 bits and stopped as soon as it passes 2^31, so any number of digits is safe.
  constexpr std::int64_t LIMIT = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; i < token.size(); ++i) {
    if (!isDigit(token[i])) return CONVERSION_ERROR;  // a sign inside the number
    magnitude = magnitude * 10 + (token[i] - '0');
    if (magnitude > LIMIT) return CONVERSION_ERROR;
  }
  if (!negative && magnitude == LIMIT) return CONVERSION_ERROR;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return VALUE_OR_NULL;
}

/// Adds the digits of token[i...] to a non-negative exponent, clamped at EXPONENT_LIMIT; false when a
/// character other than a digit follows.
bool readExponentDigits(std::string_view token, std::size_t i, std::int64_t& exponent) {
  for (; i < token.size(); ++i) {
    if (!isDigit(token[i])) return false;
    if (exponent < EXPONENT_LIMIT) exponent = exponent * 10 + (token[i] - '0');
  }
  if (exponent > EXPONENT_LIMIT) exponent = EXPONENT_LIMIT;
  return true;
}

/// Writes the decimal digits of a non-negative number at `out`; returns the end.
char* putDecimal(char* out, std::int64_t n) { return fileio::writeInteger(static_cast<std::uint64_t>(n), out); }

/// A real-form token: [sign] mantissa [letter [sign] digits | sign digits], where the mantissa is
/// digits with at most one point and needs at least one digit. The number is rounded once to double,
/// truncated toward zero to 64 bits (2^63 or more in magnitude gives -2^63) and wrapped to 32 bits.
int convertRealForm(std::string_view token, std::int32_t& value) {
  const std::size_t n = token.size();
  std::size_t i = 0;
  bool negative = false;
  if (isSign(token[0])) {
    negative = token[0] == '-';
    i = 1;
  }

  // The mantissa's digits without the point: the number is digits * 10^(exponent - fractionDigits).
  char digits[fileio::TEXT_VALUE_LENGTH];
  std::size_t digitCount = 0;
  std::int64_t fractionDigits = 0;
  bool pointSeen = false;
  for (; i < n && (isDigit(token[i]) || token[i] == '.'); ++i) {
    if (token[i] == '.') {
      pointSeen = true;
    } else {
      digits[digitCount++] = token[i];
      if (pointSeen) ++fractionDigits;
    }
  }
  if (digitCount == 0) return CONVERSION_ERROR;

  std::int64_t exponent = 0;
  bool exponentNegative = false;
  if (i < n) {
    if (isExponentLetter(token[i])) {
      // Digits may be missing after the letter: the exponent is then 0 ("1e" reads as 1).
      ++i;
      if (i < n && isSign(token[i])) exponentNegative = token[i++] == '-';
    } else if (isSign(token[i])) {
      // An exponent without a letter: "2.5+1" reads as 25.
      exponentNegative = token[i++] == '-';
      if (i == n) return CONVERSION_ERROR;
    } else {
      return CONVERSION_ERROR;
    }
    if (!readExponentDigits(token, i, exponent)) return CONVERSION_ERROR;
  }

  std::size_t first = 0;
  while (first < digitCount && digits[first] == '0') ++first;
  if (first == digitCount) {  // a zero mantissa is 0 whatever its exponent
    value = 0;
    return VALUE_OR_NULL;
  }
  const std::int64_t scale = (exponentNegative ? -exponent : exponent) - fractionDigits;

  // "<significant digits>e<scale>", which std::strtod rounds correctly to the nearest double (the
  // rounding mode is never changed). The text holds no point, so no locale can change how it reads,
  // and the program never sets one. (std::from_chars would do the same, but it brings the maths
  // library into the program for its rounding-mode calls, and loading it is a tenth of a start.)
  char buffer[fileio::TEXT_VALUE_LENGTH + 24];
  char* end = buffer;
  for (std::size_t k = first; k < digitCount; ++k) *end++ = digits[k];
  *end++ = 'e';
  if (scale < 0) *end++ = '-';
  end = putDecimal(end, scale < 0 ? -scale : scale);
  *end = '\0';

  char* parsedEnd = nullptr;
  errno = 0;
  double magnitude = std::strtod(buffer, &parsedEnd);
  if (parsedEnd != end) return CONVERSION_ERROR;
  if (errno == ERANGE) {
    // Out of range at either end; the decimal order of the number tells overflow from underflow
    // (an underflow may give a subnormal number: it truncates to 0 all the same).
    const std::int64_t order = static_cast<std::int64_t>(digitCount - first) - 1 + scale;
    if (order >= 0) return CONVERSION_ERROR;
    magnitude = 0.0;
  }

  const double number = negative ? -magnitude : magnitude;
  const std::int64_t whole = (number >= TWO_POW_63 || number <= -TWO_POW_63)
                                 ? std::numeric_limits<std::int64_t>::min()
                                 : static_cast<std::int64_t>(number);
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
  return VALUE_OR_NULL;
}

/// A quoted text starting at `open`: 59 when it has no closing quote, 64 when it has, since a text is
/// never an integer. A doubled quote character inside stands for one character.
int refuseQuotedText(const fileio::TextValue& text, std::size_t open) {
  const char quote = text[open];
  for (std::size_t j = open + 1; j < text.size(); ++j) {
    if (text[j] != quote) continue;
    if (j + 1 < text.size() && text[j + 1] == quote) {
      ++j;
      continue;
    }
    return CONVERSION_ERROR;
  }
  return SYNTAX_ERROR;
}

}  // namespace

int parseFreeFormIntegerStatus(const fileio::TextValue& text, std::int32_t& destination) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool parenthesisSeen = false;
  bool skipBlanks = true;  // false only right after a repeat count, whose value follows the "*" directly
  for (;;) {
    if (skipBlanks) {
      while (i < n && isSkipped(text[i])) ++i;
      if (i == n) return END_OF_FILE;
    }
    skipBlanks = true;

    const char c = text[i];
    if (c == ',' || c == '/') return VALUE_OR_NULL;  // null value or end of input: nothing stored
    if (c == '(') {
      if (parenthesisSeen) return SYNTAX_ERROR;
      parenthesisSeen = true;
      ++i;
      continue;
    }
    if (c == ')') return SYNTAX_ERROR;
    if (isQuote(c)) return refuseQuotedText(text, i);
    if (isTruthLetter(c) || (c == '.' && i + 1 < n && isTruthLetter(text[i + 1]))) {
      // The rest of the word (".TRUE.", "false", "ten") is passed over unread: nothing after the value
      // is looked at.
      const char letter = c == '.' ? text[i + 1] : c;
      destination = (letter == 'T' || letter == 't') ? -1 : 0;
      return VALUE_OR_NULL;
    }

    std::size_t end = i;
    while (end < n && !endsNumberToken(text[end])) ++end;
    const std::string_view token(text.data() + i, end - i);
    if (!hasNumberSyntax(token)) return SYNTAX_ERROR;

    if (end < n && text[end] == '*') {
      // A repeat count: it must be an integer, and its value is not used.
      std::int32_t repeat = 0;
      if (isRealForm(token) || convertIntegerForm(token, repeat) != VALUE_OR_NULL) return CONVERSION_ERROR;
      i = end + 1;
      if (i == n || text[i] == ' ' || text[i] == '\t') return VALUE_OR_NULL;  // "3*" is a null value
      skipBlanks = false;
      continue;
    }

    std::int32_t value = 0;
    const int status = isRealForm(token) ? convertRealForm(token, value) : convertIntegerForm(token, value);
    if (status != VALUE_OR_NULL) return status;
    destination = value;
    return VALUE_OR_NULL;
  }
}

}  // namespace tweenfab::textio
