#pragma once
/// The fixed-column input engine: lines from an open file, and records converted through a layout.

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <type_traits>
#include <utility>

#include "fileio/units.h"
#include "textio/record_layout.h"
#include "textio/short_copy.h"

namespace tweenfab::textio {

/// The result of readRecord when a status is wanted.
using ReadStatus = std::int32_t;
inline constexpr ReadStatus READ_OK = 0;
inline constexpr ReadStatus READ_END_OF_FILE = -1;
inline constexpr ReadStatus READ_CONVERSION_FAILED = 64;
inline constexpr ReadStatus READ_SYSTEM_FAILURE = 39;
inline constexpr ReadStatus READ_BUFFER_NOT_ENLARGED = 22;

/// Where one data field of a record goes.
struct FieldDestination {
  enum class Kind : std::uint8_t { Text, Integer, Real } kind;
  int length;    ///< characters of a text destination
  void* target;  ///< char[length], std::int32_t or float
};

inline FieldDestination textDestination(char* text, int length) {
  return {FieldDestination::Kind::Text, length, text};
}
template <std::size_t N>
FieldDestination textDestination(std::array<char, N>& text) {
  return {FieldDestination::Kind::Text, static_cast<int>(N), text.data()};
}
inline FieldDestination integerDestination(std::int32_t& v) { return {FieldDestination::Kind::Integer, 0, &v}; }
inline FieldDestination realDestination(float& v) { return {FieldDestination::Kind::Real, 0, &v}; }

/// Size of the first line buffer of a reader and of each block read; the buffer doubles on demand.
inline constexpr std::size_t LINE_READER_BLOCK = 64 * 1024;

/// Cuts one open input file into lines, reading it in large blocks.
struct LineReader {
  fileio::UnitConnection* connection = nullptr;
  char* buffer = nullptr;      ///< bytes read and not yet handed out, plus the current line
  std::size_t capacity = 0;
  std::size_t begin = 0;       ///< first byte not yet handed out
  std::size_t end = 0;         ///< one past the last byte read
  bool exhausted = false;      ///< the file's bytes are gone for good
  const char* line = nullptr;  ///< the current line, valid until the next request
  std::size_t lineLength = 0;
  std::uint32_t lastReadError = 0;  ///< system error of the last failed read, kept after a status hands it back
};

/// Result of one request for the next line.
enum class LineResult : std::uint8_t { Line, EndOfFile, ReadFailure, BufferNotEnlarged };

/// Binds a reader to a connected input unit.
void openLineReader(LineReader& reader, fileio::UnitConnection& connection);

/// Releases the reader's buffer.
void closeLineReader(LineReader& reader);

/// Hands out the next line (reader.line, reader.lineLength) or reports why there is none.
LineResult nextLine(LineReader& reader);

/// Consumes the next line whatever it holds; end of file, read and memory failures end the run.
void skipLine(LineReader& reader);

/// Takes the next line and converts it through `layout` into `destinations`, one per data field.
/// Without `statusWanted` every condition ends the run and the call returns only READ_OK.
ReadStatus readRecord(LineReader& reader, RecordLayout layout, std::span<const FieldDestination> destinations,
                      bool statusWanted);

/// Converts one line (already cut) through a layout. Returns READ_OK or READ_CONVERSION_FAILED.
ReadStatus convertRecord(const char* line, std::size_t length, RecordLayout layout,
                         std::span<const FieldDestination> destinations);

/// Result of a numeric field conversion; on failure `value` is the value stored in the destination.
struct IntFieldResult {
  std::int32_t value;
  bool converted;
};
struct FixedFieldResult {
  float value;
  bool converted;
};

/// Converts the bytes of one integer field.
IntFieldResult parseIntField(const char* field, std::size_t length);

/// Converts the bytes of one real field with `decimals` implied decimals.
FixedFieldResult parseFixedField(const char* field, std::size_t length, int decimals);

/// The same conversion for a layout known when the program is built. A line that reaches every column
/// of the layout and holds no comma in a numeric field has each field at its own columns, so the walk
/// over the specs is done by the compiler and each field is converted straight from its columns;
/// every other line, and a call with fewer destinations than the layout takes, goes through
/// convertRecord. It is for layouts of one record (no RecordBreak).
template <const auto& Specs>
ReadStatus convertRecordOf(const char* line, std::size_t length, std::span<const FieldDestination> destinations);

/// The same with the destinations bound when the program is built: `bound(std::integral_constant<
/// std::size_t, N>{})` gives the destination of data field N, so that every field's kind is known to
/// the compiler as well and nothing is looked up per line.
template <const auto& Specs, typename Bound>
  requires std::invocable<const Bound&, std::integral_constant<std::size_t, 0>>
ReadStatus convertRecordOf(const char* line, std::size_t length, const Bound& bound);

/// readRecord with the conversion of convertRecordOf (destinations given either way).
template <const auto& Specs, typename Destinations>
ReadStatus readRecordOf(LineReader& reader, const Destinations& destinations, bool statusWanted);

namespace detail {

/// Stores the `width` columns at `column` of a line into a text destination of another length than
/// the field (its rightmost bytes, or the field and blanks), as convertRecord does.
void storeTextOfOtherLength(const char* line, std::size_t length, std::size_t column, std::size_t width,
                            const FieldDestination& d);

/// Raises the condition of a request for a line that brought none (`r` is not LineResult::Line).
ReadStatus raiseLineCondition(LineReader& reader, LineResult r, bool statusWanted);

/// Raises the conversion condition of a line that did not convert.
ReadStatus raiseConversionCondition(LineReader& reader, bool statusWanted);

/// The request of readRecord once its line is converted (or not): READ_OK, or the condition raised.
inline ReadStatus finishRead(LineReader& reader, ReadStatus converted, bool statusWanted) {
  if (converted == READ_OK) [[likely]] return READ_OK;
  return raiseConversionCondition(reader, statusWanted);
}

/// Requests the next line for readRecord; READ_OK when there is one, otherwise the condition raised.
inline ReadStatus takeLine(LineReader& reader, bool statusWanted) {
  const LineResult r = nextLine(reader);
  if (r == LineResult::Line) [[likely]] return READ_OK;
  return raiseLineCondition(reader, r, statusWanted);
}

/// The plan of a one-record layout for reading: where each spec stands (OneRecordPlan), how far the
/// layout reaches and how many destinations it fills.
template <const auto& Specs>
struct FixedInputPlan : OneRecordPlan<Specs> {
  /// One past the last column any spec covers: a line at least this long has every field whole.
  static constexpr std::size_t REACH = static_cast<std::size_t>(layoutReach(Specs));
  static constexpr std::size_t DESTINATIONS = static_cast<std::size_t>(valueCount(Specs));
};

// The in-line conversions look at a field of at most eight columns as eight lanes of one byte, lane i
// the i-th byte in memory, the field right-aligned and blanks in front of it.
namespace lanes {

inline constexpr std::uint64_t ONES = 0x0101010101010101u;
inline constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
inline constexpr bool USABLE = std::endian::native == std::endian::little;

/// The lanes below lane n.
constexpr std::uint64_t below(int n) {
  return n <= 0 ? 0 : n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
}

/// The W bytes of a field in lanes 8 - W to 7. With `BytesBefore` the 8 - W bytes in front of the
/// field may be read too (they are columns of the same line), and the lanes come in one load.
template <int W, bool BytesBefore>
[[gnu::always_inline]] inline std::uint64_t load(const char* field) {
  static_assert(W >= 1 && W <= 8);
  std::uint64_t x;
  if constexpr (BytesBefore || W == 8) {
    constexpr std::uint64_t FRONT = below(8 - W);
    std::memcpy(&x, field + W - 8, 8);
    return (x & ~FRONT) | (ONES * ' ' & FRONT);
  } else {
    char bytes[8];
    fillShort(bytes, ' ', 8 - W);
    copyShort(bytes + (8 - W), field, W);
    std::memcpy(&x, bytes, 8);
    return x;
  }
}

/// The high bit of every lane that holds no digit. (A carry out of a lane above 0x89 can only mark
/// the next lane as well, which sends the field the long way.)
[[gnu::always_inline]] inline std::uint64_t notDigits(std::uint64_t x) {
  const std::uint64_t values = x ^ (ONES * '0');
  return ((values + ONES * 0x76) | values) & HIGH_BITS;
}

/// The lanes of `part` (lane 0 up) hold blanks, then a minus sign or none, then digits to the end of
/// the part; `notDigitsInPart` is notDigits of x within the part. Tells the digit lanes of the part and
/// the sign, or false for any other content.
[[gnu::always_inline]] inline bool signedDigits(std::uint64_t x, std::uint64_t notDigitsInPart,
                                                std::uint64_t& digits, bool& negative) {
  // The highest lane that is not a digit, if any, must be a blank or a minus sign over blanks.
  const int stop = notDigitsInPart == 0 ? -1 : (63 - std::countl_zero(notDigitsInPart)) / 8;
  const auto stopByte = stop < 0 ? ' ' : static_cast<char>(x >> (8 * (stop < 0 ? 0 : stop)));
  negative = stopByte == '-';
  digits = ~below(stop + 1);
  return (stopByte == ' ' || negative) && ((x ^ (ONES * ' ')) & below(stop)) == 0;
}

/// The number the digit values in the lanes of v spell, most significant lane first (other lanes 0).
[[gnu::always_inline]] inline std::uint32_t number(std::uint64_t v) {
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
      32;
  return static_cast<std::uint32_t>(v);
}

}  // namespace lanes

/// The usual real field of a width and decimals known when the program is built, the point in its
/// place and every decimal written ("  -12.345"), converted in line exactly as parseFixedField
/// converts it, all its bytes at once. False, with `result` untouched, for a field of any other shape.
/// `BytesBefore` as for lanes::load.
template <int W, int D, bool BytesBefore = false>
[[gnu::always_inline]] inline bool tryFixedFieldOf(const char* field, FixedFieldResult& result) {
  if constexpr (lanes::USABLE && W <= 8 && D >= 1 && D <= W - 1) {
    constexpr int POINT = 7 - D;  // the lane of the point
    constexpr std::uint64_t DECIMAL_LANES = ~lanes::below(POINT + 1);
    constexpr std::uint64_t WHOLE_LANES = lanes::below(POINT);
    constexpr std::uint64_t TEN_TO_D = [] {
      std::uint64_t p = 1;
      for (int i = 0; i < D; ++i) p *= 10;
      return p;
    }();
    // The nearest double to 10^-D: the quotient of two exact doubles is correctly rounded.
    constexpr double SCALE = 1 / static_cast<double>(TEN_TO_D);
    const std::uint64_t x = lanes::load<W, BytesBefore>(field);
    const std::uint64_t notDigit = lanes::notDigits(x);
    std::uint64_t digits;
    bool negative;
    if (((x >> (8 * POINT)) & 0xFF) == '.' && (notDigit & DECIMAL_LANES) == 0 &&
        lanes::signedDigits(x, notDigit & WHOLE_LANES, digits, negative)) {
      std::uint64_t v = (x ^ (lanes::ONES * '0')) & (DECIMAL_LANES | (WHOLE_LANES & digits));
      v = (v & DECIMAL_LANES) | ((v & WHOLE_LANES) << 8);  // close up over the point
      // At most seven digits and at least 10^-D: no overflow, nothing below the normal range. (The
      // digits fit 32 bits, and a signed conversion to double is one instruction.)
      const auto magnitude =
          static_cast<float>(static_cast<double>(static_cast<std::int32_t>(lanes::number(v))) * SCALE);
      result = {negative ? -magnitude : magnitude, true};
      return true;
    }
  }
  return false;
}

/// parseFixedField for a width and decimals known when the program is built: the usual field in
/// line, every other through parseFixedField.
template <int W, int D, bool BytesBefore = false>
[[gnu::always_inline]] inline FixedFieldResult parseFixedFieldOf(const char* field) {
  FixedFieldResult result;
  if (tryFixedFieldOf<W, D, BytesBefore>(field, result)) return result;
  return parseFixedField(field, static_cast<std::size_t>(W), D);
}

/// The usual integer field of a width known when the program is built, blanks, a minus sign or none
/// and the digits that end it, converted in line. False, with `result` untouched, for any other.
/// `BytesBefore` as for lanes::load.
template <int W, bool BytesBefore = false>
[[gnu::always_inline]] inline bool tryIntFieldOf(const char* field, IntFieldResult& result) {
  if constexpr (lanes::USABLE && W >= 1 && W <= 8) {
    constexpr std::uint64_t LAST_LANE = ~lanes::below(7);
    const std::uint64_t x = lanes::load<W, BytesBefore>(field);
    const std::uint64_t notDigit = lanes::notDigits(x);
    std::uint64_t digits;
    bool negative;
    if ((notDigit & LAST_LANE) == 0 && lanes::signedDigits(x, notDigit, digits, negative)) {
      // At most eight digits: within 32 bits.
      const auto magnitude = static_cast<std::int32_t>(lanes::number((x ^ (lanes::ONES * '0')) & digits));
      result = {negative ? -magnitude : magnitude, true};
      return true;
    }
  }
  return false;
}

/// parseIntField for a width known when the program is built: the usual field in line, every other
/// through parseIntField.
template <int W, bool BytesBefore = false>
[[gnu::always_inline]] inline IntFieldResult parseIntFieldOf(const char* field) {
  IntFieldResult result;
  if (tryIntFieldOf<W, BytesBefore>(field, result)) return result;
  return parseIntField(field, static_cast<std::size_t>(W));
}

// What one spec of the fixed walk leaves to do.
enum class Step : std::uint8_t {
  Next,    // go on with the next spec
  Failed,  // the field did not convert: the walk stops there
  Redo,    // a comma shortens the field and moves every later one: the line goes the general way
};

// One spec of the fixed walk. A numeric field of an unusual shape is looked at for a comma before it
// is converted the long way; the fields before it are at their own columns either way, so the
// general walk that then takes the line stores them again with the same values.
template <const auto& Specs, std::size_t I, typename Bound>
[[gnu::always_inline]] inline Step convertSpec(const char* line, std::size_t length, const Bound& bound) {
  constexpr FieldSpec spec = Specs[I];
  if constexpr (!takesValue(spec.kind)) {
    return Step::Next;
  } else {
    constexpr auto place = FixedInputPlan<Specs>::PLACES[I];
    constexpr auto width = static_cast<std::size_t>(spec.width > 0 ? spec.width : 0);
    constexpr auto DESTINATION = static_cast<std::size_t>(place.valueIndex);
    constexpr auto column = static_cast<std::size_t>(place.column);
    const FieldDestination d = bound(std::integral_constant<std::size_t, DESTINATION>{});
    const char* field = line + column;
    if constexpr (spec.kind == FieldKind::TextField) {
      if (d.kind == FieldDestination::Kind::Text) {
        if (static_cast<std::size_t>(d.length) == width) {
          copyShort(static_cast<char*>(d.target), field, width);
        } else {
          storeTextOfOtherLength(line, length, column, width, d);
        }
      }
      return Step::Next;
    } else if constexpr (spec.kind == FieldKind::FixedField) {
      constexpr bool BYTES_BEFORE = column + width >= 8;
      FixedFieldResult r;
      if (!tryFixedFieldOf<spec.width, spec.digits, BYTES_BEFORE>(field, r)) {
        if (std::memchr(field, ',', width) != nullptr) return Step::Redo;
        r = parseFixedField(field, width, spec.digits);
      }
      if (d.kind == FieldDestination::Kind::Real) *static_cast<float*>(d.target) = r.value;
      return r.converted ? Step::Next : Step::Failed;
    } else {  // IntField; a ZeroFilledIntField reads like one
      constexpr bool BYTES_BEFORE = column + width >= 8;
      IntFieldResult r;
      if (!tryIntFieldOf<spec.width, BYTES_BEFORE>(field, r)) {
        if (std::memchr(field, ',', width) != nullptr) return Step::Redo;
        r = parseIntField(field, width);
      }
      if (d.kind == FieldDestination::Kind::Integer) *static_cast<std::int32_t*>(d.target) = r.value;
      return r.converted ? Step::Next : Step::Failed;
    }
  }
}

}  // namespace detail

template <const auto& Specs, typename Bound>
  requires std::invocable<const Bound&, std::integral_constant<std::size_t, 0>>
ReadStatus convertRecordOf(const char* line, std::size_t length, const Bound& bound) {
  using Plan = detail::FixedInputPlan<Specs>;
  using detail::Step;
  // Left to right, stopping at the first field that does not convert: later destinations keep what
  // they held.
  Step step = Step::Next;
  if (length >= Plan::REACH) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      static_cast<void>((((step = detail::convertSpec<Specs, I>(line, length, bound)) == Step::Next) && ...));
    }(std::make_index_sequence<Plan::SPEC_COUNT>{});
    if (step != Step::Redo) return step == Step::Next ? READ_OK : READ_CONVERSION_FAILED;
  }
  const auto all = [&]<std::size_t... N>(std::index_sequence<N...>) {
    return std::array<FieldDestination, Plan::DESTINATIONS>{bound(std::integral_constant<std::size_t, N>{})...};
  }(std::make_index_sequence<Plan::DESTINATIONS>{});
  return convertRecord(line, length, Specs, all);
}

template <const auto& Specs>
ReadStatus convertRecordOf(const char* line, std::size_t length, std::span<const FieldDestination> destinations) {
  if (destinations.size() < detail::FixedInputPlan<Specs>::DESTINATIONS)
    return convertRecord(line, length, Specs, destinations);
  return convertRecordOf<Specs>(line, length, [destinations](auto n) { return destinations[n]; });
}

template <const auto& Specs, typename Destinations>
ReadStatus readRecordOf(LineReader& reader, const Destinations& destinations, bool statusWanted) {
  const ReadStatus taken = detail::takeLine(reader, statusWanted);
  if (taken != READ_OK) return taken;
  ReadStatus converted;
  if constexpr (std::is_convertible_v<const Destinations&, std::span<const FieldDestination>>) {
    const std::span<const FieldDestination> all(destinations);
    converted = convertRecordOf<Specs>(reader.line, reader.lineLength, all);
  } else {
    converted = convertRecordOf<Specs>(reader.line, reader.lineLength, destinations);
  }
  return detail::finishRead(reader, converted, statusWanted);
}

}  // namespace tweenfab::textio
