#include "textio/number_input.h"

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

namespace tweenfab::textio {

namespace {

// What a byte can be inside a numeric field. Classification is by byte value only: no locale,
// no character set.
enum class ByteClass : std::uint8_t {
  Other,     // fails wherever it appears
  Blank,     // ' ': ignored between and after the significant bytes
  Control,   // TAB, LF, VT, FF, CR: skipped in front of a real, a failure anywhere else
  Digit,     // '0' to '9'
  Sign,      // '+' or '-'
  Point,     // '.'
  Exponent,  // E e D d Q q
  Word,      // I i N n: the first letter of Inf, Infinity or NaN
};

constexpr std::array<ByteClass, 256> makeByteClasses() {
  std::array<ByteClass, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = ByteClass::Digit;
  for (int c = 9; c <= 13; ++c) t[static_cast<std::size_t>(c)] = ByteClass::Control;
  t[' '] = ByteClass::Blank;
  t['+'] = ByteClass::Sign;
  t['-'] = ByteClass::Sign;
  t['.'] = ByteClass::Point;
  for (char c : {'E', 'e', 'D', 'd', 'Q', 'q'}) t[static_cast<unsigned char>(c)] = ByteClass::Exponent;
  for (char c : {'I', 'i', 'N', 'n'}) t[static_cast<unsigned char>(c)] = ByteClass::Word;
  return t;
}

constexpr std::array<ByteClass, 256> BYTE_CLASS = makeByteClasses();

ByteClass classOf(char c) { return BYTE_CLASS[static_cast<unsigned char>(c)]; }

// Decimal powers 10^POW10_MIN ... 10^POW10_MAX, each the double nearest to the exact power
// (generated with exact rational arithmetic). Outside this range no mantissa of at most
// MAX_MANTISSA_DIGITS digits can give anything but zero (below) or an overflow (above).
constexpr int POW10_MIN = -70;
constexpr int POW10_MAX = 40;
constexpr double POW10[POW10_MAX - POW10_MIN + 1] = {
    0x1.615e91d8f359dp-233, 0x1.b9b6364f30304p-230, 0x1.1411e1f17e1e3p-226, 0x1.59165a6ddda5bp-223,
    0x1.af5bf109550f2p-220, 0x1.0d9976a5d5297p-216, 0x1.50ffd44f4a73dp-213, 0x1.a53fc9631d10dp-210,
    0x1.0747ddddf22a8p-206, 0x1.4919d5556eb52p-203, 0x1.9b604aaaca626p-200, 0x1.011c2eaabe7d8p-196,
    0x1.41633a556e1cep-193, 0x1.91bc08eac9a41p-190, 0x1.f62b0b257c0d2p-187, 0x1.39dae6f76d883p-183,
    0x1.8851a0b548ea4p-180, 0x1.ea6608e29b24dp-177, 0x1.327fc58da0f70p-173, 0x1.7f1fb6f10934cp-170,
    0x1.dee7a4ad4b81fp-167, 0x1.2b50c6ec4f313p-163, 0x1.7624f8a762fd8p-160, 0x1.d3ae36d13bbcep-157,
    0x1.244ce242c5561p-153, 0x1.6d601ad376ab9p-150, 0x1.c8b8218854567p-147, 0x1.1d7314f534b61p-143,
    0x1.64cfda3281e39p-140, 0x1.be03d0bf225c7p-137, 0x1.16c262777579cp-133, 0x1.5c72fb1552d83p-130,
    0x1.b38fb9daa78e4p-127, 0x1.1039d428a8b8fp-123, 0x1.54484932d2e72p-120, 0x1.a95a5b7f87a0fp-117,
    0x1.09d8792fb4c49p-113, 0x1.4c4e977ba1f5cp-110, 0x1.9f623d5a8a733p-107, 0x1.039d665896880p-103,
    0x1.4484bfeebc2a0p-100, 0x1.95a5efea6b347p-97, 0x1.fb0f6be506019p-94, 0x1.3ce9a36f23c10p-90,
    0x1.8c240c4aecb14p-87, 0x1.ef2d0f5da7dd9p-84, 0x1.357c299a88ea7p-80, 0x1.82db34012b251p-77,
    0x1.e392010175ee6p-74, 0x1.2e3b40a0e9b4fp-70, 0x1.79ca10c924223p-67, 0x1.d83c94fb6d2acp-64,
    0x1.2725dd1d243acp-60, 0x1.70ef54646d497p-57, 0x1.cd2b297d889bcp-54, 0x1.203af9ee75616p-50,
    0x1.6849b86a12b9bp-47, 0x1.c25c268497682p-44, 0x1.19799812dea11p-40, 0x1.5fd7fe1796495p-37,
    0x1.b7cdfd9d7bdbbp-34, 0x1.12e0be826d695p-30, 0x1.5798ee2308c3ap-27, 0x1.ad7f29abcaf48p-24,
    0x1.0c6f7a0b5ed8dp-20, 0x1.4f8b588e368f1p-17, 0x1.a36e2eb1c432dp-14, 0x1.0624dd2f1a9fcp-10,
    0x1.47ae147ae147bp-7, 0x1.999999999999ap-4, 0x1.0000000000000p+0, 0x1.4000000000000p+3,
    0x1.9000000000000p+6, 0x1.f400000000000p+9, 0x1.3880000000000p+13, 0x1.86a0000000000p+16,
    0x1.e848000000000p+19, 0x1.312d000000000p+23, 0x1.7d78400000000p+26, 0x1.dcd6500000000p+29,
    0x1.2a05f20000000p+33, 0x1.74876e8000000p+36, 0x1.d1a94a2000000p+39, 0x1.2309ce5400000p+43,
    0x1.6bcc41e900000p+46, 0x1.c6bf526340000p+49, 0x1.1c37937e08000p+53, 0x1.6345785d8a000p+56,
    0x1.bc16d674ec800p+59, 0x1.158e460913d00p+63, 0x1.5af1d78b58c40p+66, 0x1.b1ae4d6e2ef50p+69,
    0x1.0f0cf064dd592p+73, 0x1.52d02c7e14af6p+76, 0x1.a784379d99db4p+79, 0x1.08b2a2c280291p+83,
    0x1.4adf4b7320335p+86, 0x1.9d971e4fe8402p+89, 0x1.027e72f1f1281p+93, 0x1.431e0fae6d721p+96,
    0x1.93e5939a08ceap+99, 0x1.f8def8808b024p+102, 0x1.3b8b5b5056e17p+106, 0x1.8a6e32246c99cp+109,
    0x1.ed09bead87c03p+112, 0x1.3426172c74d82p+116, 0x1.812f9cf7920e3p+119, 0x1.e17b84357691bp+122,
    0x1.2ced32a16a1b1p+126, 0x1.78287f49c4a1dp+129, 0x1.d6329f1c35ca5p+132,
};
static_assert(POW10[-POW10_MIN] == 1.0);
static_assert(POW10[22 - POW10_MIN] == 1e22);

// The mantissa keeps its first 19 significant digits (they fit in 64 bits); later digits are
// dropped and counted into the exponent. Only fields far wider than any atom column reach this.
constexpr int MAX_MANTISSA_DIGITS = 19;

// The exponent accumulator stops growing here; any exponent this large already decides the value.
constexpr std::int64_t EXPONENT_CAP = 1'000'000'000;

// The largest finite single plus half its spacing: a double at or above it rounds to infinity
// (the midpoint itself goes to the even neighbour, 2^128).
constexpr double SINGLE_OVERFLOW = 0x1.ffffffp127;
constexpr double SINGLE_MIN_NORMAL = 0x1p-126;

constexpr std::uint32_t SIGN_BIT = 0x80000000u;
constexpr std::uint32_t INFINITY_BITS = 0x7F800000u;
constexpr std::uint32_t NAN_BITS = 0xFFC00000u;

float signedBits(std::uint32_t magnitude, bool negative) {
  return std::bit_cast<float>(negative ? (magnitude | SIGN_BIT) : magnitude);
}

float signedInfinity(bool negative) { return signedBits(INFINITY_BITS, negative); }

// A value below the normal range: the multiple of 2^-149 nearest to it, a tie going away from
// zero, except that a magnitude of at most 2^-150 is zero.
float subnormalSingle(double magnitude, bool negative) {
  const double scaled = magnitude * 0x1p149;  // exact: a power-of-two scaling far from the limits
  if (scaled <= 0.5) return signedBits(0, negative);
  auto units = static_cast<std::uint32_t>(scaled);  // scaled < 2^23
  if (scaled - static_cast<double>(units) >= 0.5) ++units;
  return signedBits(units, negative);  // 2^23 units is the smallest normal, 2^-126
}

struct Scaled {
  float value;
  bool overflow;
};

// mantissa * 10^power rounded the way every real field is rounded: the power taken as the
// nearest double, the product rounded to double, that rounded to single.
Scaled scaleToSingle(std::uint64_t mantissa, std::int64_t power, bool negative) {
  if (power > POW10_MAX) return {signedInfinity(negative), true};
  if (power < POW10_MIN) return {signedBits(0, negative), false};
  const double product = static_cast<double>(mantissa) * POW10[power - POW10_MIN];
  if (product >= SINGLE_OVERFLOW) return {signedInfinity(negative), true};
  if (product < SINGLE_MIN_NORMAL) return {subnormalSingle(product, negative), false};
  // Between the largest finite single and the overflow midpoint the result is that single; the
  // comparison keeps the conversion itself inside the range where it is defined.
  const float magnitude =
      product > static_cast<double>(std::numeric_limits<float>::max()) ? std::numeric_limits<float>::max()
                                                                       : static_cast<float>(product);
  return {negative ? -magnitude : magnitude, false};
}

bool isLetter(char c, char lower) { return (static_cast<unsigned char>(c) | 0x20u) == static_cast<unsigned char>(lower); }

bool matchesWord(const char* at, std::size_t available, const char* lowerWord, std::size_t wordLength) {
  if (available < wordLength) return false;
  for (std::size_t i = 0; i < wordLength; ++i)
    if (!isLetter(at[i], lowerWord[i])) return false;
  return true;
}

// The special words, met where only blanks and a sign came before. A word converts only when it
// is the last thing in the field; otherwise the field fails but still stores the special value
// when it begins with NaN, with the whole word Infinity, or with Inf not followed by i.
FixedFieldResult parseSpecialWord(const char* at, std::size_t available, bool blanksAfter, bool negative) {
  if (matchesWord(at, available, "nan", 3))
    return {std::bit_cast<float>(NAN_BITS), available == 3 && !blanksAfter};
  if (!matchesWord(at, available, "inf", 3)) return {0.0f, false};
  if (available == 3) return {signedInfinity(negative), !blanksAfter};
  if (!isLetter(at[3], 'i')) return {signedInfinity(negative), false};
  if (!matchesWord(at, available, "infinity", 8)) return {0.0f, false};
  return {signedInfinity(negative), available == 8 && !blanksAfter};
}

constexpr FixedFieldResult REAL_FIELD_FAILED = {0.0f, false};

}  // namespace

IntFieldResult parseIntField(const char* field, std::size_t length) {
  constexpr IntFieldResult failed = {0, false};
  std::size_t i = 0;
  while (i < length && field[i] == ' ') ++i;
  if (i == length) return {0, true};
  bool negative = false;
  if (classOf(field[i]) == ByteClass::Sign) {
    negative = field[i] == '-';
    ++i;
  }
  // The magnitude stops one past the most negative integer; any more digits fail, and a failure
  // stores 0 whatever the remaining bytes hold, so the scan can end there.
  constexpr std::uint64_t limit = std::uint64_t{1} << 31;
  std::uint64_t magnitude = 0;
  for (; i < length; ++i) {
    const char c = field[i];
    const ByteClass k = classOf(c);
    if (k == ByteClass::Blank) continue;
    if (k != ByteClass::Digit) return failed;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    if (magnitude > limit) return failed;
  }
  if (negative) return {static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude)), true};
  if (magnitude == limit) return failed;
  return {static_cast<std::int32_t>(magnitude), true};
}

FixedFieldResult parseFixedField(const char* field, std::size_t length, int decimals) {
  return parseFixedFieldBytes(field, length, decimals, false);
}

FixedFieldResult parseFixedFieldBytes(const char* field, std::size_t length, int decimals, bool blanksAfter) {
  std::size_t i = 0;
  while (i < length && (field[i] == ' ' || classOf(field[i]) == ByteClass::Control)) ++i;

  bool negative = false;
  if (i < length && classOf(field[i]) == ByteClass::Sign) {
    negative = field[i] == '-';
    ++i;
  }

  // Mantissa, then an exponent opened by a letter or by a sign; in the open exponent one sign may
  // still come, and the first exponent digit closes it to signs.
  enum class Phase : std::uint8_t { Mantissa, ExponentOpen, ExponentClosed } phase = Phase::Mantissa;
  std::uint64_t mantissa = 0;
  int significantDigits = 0;
  std::int64_t droppedDigits = 0;
  std::int64_t fractionDigits = 0;
  bool anyDigit = false;
  bool point = false;
  bool exponentNegative = false;
  std::int64_t exponent = 0;

  for (; i < length; ++i) {
    const char c = field[i];
    const ByteClass k = classOf(c);
    if (k == ByteClass::Blank) continue;
    if (phase == Phase::Mantissa) {
      switch (k) {
        case ByteClass::Digit:
          anyDigit = true;
          if (point) ++fractionDigits;
          if (significantDigits < MAX_MANTISSA_DIGITS) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            if (mantissa != 0) ++significantDigits;
          } else {
            ++droppedDigits;
          }
          continue;
        case ByteClass::Point:
          if (point) return REAL_FIELD_FAILED;
          point = true;
          continue;
        case ByteClass::Exponent:
          phase = Phase::ExponentOpen;
          continue;
        case ByteClass::Sign:
          // A sign straight after the mantissa is both the start of the exponent and its sign.
          exponentNegative = c == '-';
          phase = Phase::ExponentClosed;
          continue;
        case ByteClass::Word:
          if (anyDigit || point) return REAL_FIELD_FAILED;
          return parseSpecialWord(field + i, length - i, blanksAfter, negative);
        default:
          return REAL_FIELD_FAILED;
      }
    }
    if (k == ByteClass::Digit) {
      if (exponent < EXPONENT_CAP) exponent = exponent * 10 + (c - '0');
      phase = Phase::ExponentClosed;
    } else if (k == ByteClass::Sign && phase == Phase::ExponentOpen) {
      exponentNegative = c == '-';
      phase = Phase::ExponentClosed;
    } else {
      return REAL_FIELD_FAILED;
    }
  }

  if (mantissa == 0) return {signedBits(0, negative && anyDigit), true};
  const std::int64_t implied = point ? fractionDigits : decimals;
  const std::int64_t power = (exponentNegative ? -exponent : exponent) - implied + droppedDigits;
  const Scaled s = scaleToSingle(mantissa, power, negative);
  return {s.value, !s.overflow};
}

}  // namespace tweenfab::textio
