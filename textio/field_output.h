#pragma once
/// The fixed-column output engine: values written through a layout to a connection or a text value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fileio/units.h"
#include "textio/record_layout.h"

namespace tweenfab::textio {

/// One value handed to a value-taking field spec.
struct OutputValue {
  enum class Kind : std::uint8_t { Text, Integer, Real } kind;
  int length;         ///< characters of a text value
  const char* text;   ///< text value
  std::int32_t integer;
  float real;
};

inline OutputValue textValue(const char* text, int length) {
  return {OutputValue::Kind::Text, length, text, 0, 0.0f};
}
template <std::size_t N>
OutputValue textValue(const std::array<char, N>& text) {
  return {OutputValue::Kind::Text, static_cast<int>(N), text.data(), 0, 0.0f};
}
inline OutputValue integerValue(std::int32_t v) { return {OutputValue::Kind::Integer, 0, nullptr, v, 0.0f}; }
inline OutputValue realValue(float v) { return {OutputValue::Kind::Real, 0, nullptr, 0, v}; }

/// Longest record a console or file layout may build, before its CR LF.
inline constexpr int MAX_RECORD_LENGTH = 256;

/// Writes one record per RecordBreak and one at the end, each followed by CR LF in one write.
void writeRecords(fileio::UnitConnection& connection, RecordLayout layout, std::span<const OutputValue> values);

/// Whether a record fitted its buffer.
enum class FormatStatus : std::uint8_t { Done, Overflow };

/// Writes one record into a fixed-length text value, replacing it whole; too short a text (or a layout
/// of more than one record) leaves the text as it was and returns Overflow. It never ends the run.
FormatStatus formatRecordsToText(char* text, std::size_t length, RecordLayout layout,
                                 std::span<const OutputValue> values);

/// Writes one record into a fixed-length text value, replacing it whole; too short a text raises 66.
void writeRecordsToText(char* text, std::size_t length, RecordLayout layout, std::span<const OutputValue> values);

/// A text value of `length` characters in `w` columns.
void formatTextField(const char* value, int length, int w, char* out);

/// An integer in `w` columns with at least `m` digits; asterisks when it does not fit.
void formatIntField(std::int32_t value, int w, int m, char* out);

/// A single-precision real in `w` columns with `d` decimals; asterisks when it does not fit.
void formatFixedField(float value, int w, int d, char* out);

/// The same engine for a layout known when the program is built and written with every value: the
/// walk over its specs is done by the compiler, so each field goes straight to its columns. It is
/// for layouts of one record (no RecordBreak) within MAX_RECORD_LENGTH; a call with fewer values than
/// the layout takes goes through writeRecords, which stops at the first spec without a value.
template <const auto& Specs>
void writeRecordOf(fileio::UnitConnection& connection, std::span<const OutputValue> values);

/// The length of the one record of a layout for writeRecordOf: one past the rightmost column a
/// Literal or a field writes.
template <const auto& Specs>
constexpr int recordLengthOf();

/// Builds the record of writeRecordOf, without its CR LF, into the recordLengthOf<Specs>() columns at
/// `out`, from a value for every value-taking spec.
template <const auto& Specs>
void formatRecordOf(char* out, std::span<const OutputValue, static_cast<std::size_t>(valueCount(Specs))> values);

/// Formats value V alone (the V-th value formatRecordOf takes, from 0) into the columns of its spec in
/// a record built by formatRecordOf, exactly as formatRecordOf formats it, and writes nothing else.
template <const auto& Specs, int V>
void formatValueOf(char* record, const OutputValue& value);

/// Formats values V, V + 1 and V + 2, three reals in fixed-point fields of one width and decimals side
/// by side, into their columns of a record built by formatRecordOf, exactly as formatValueOf formats
/// each, and writes nothing else.
template <const auto& Specs, int V>
void formatRealTripleOf(char* record, float a, float b, float c);

}  // namespace tweenfab::textio

#include "textio/detail/compiled_write.h"

