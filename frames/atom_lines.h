#pragma once
/// The atom lines of the frames in two parts: the columns that are the same in every frame, formatted
/// once from the first structure, and x, y and z, the only fields that change from frame to frame.
/// Both parts are kept in the room the two frame stores already take, so the generation loop only
/// interpolates and formats three coordinates a record and copies the rest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frames/frame_rules.h"
#include "structure/atom_record.h"
#include "textio/detail/short_copy.h"
#include "textio/field_output.h"

namespace tweenfab::frames {

namespace atom_line {

using Plan = textio::detail::FixedRecordPlan<structure::ATOM_LINE_SPECS>;

/// The atom line's length, without its CR LF.
inline constexpr int LENGTH = Plan::LENGTH;

/// The values of x, y and z among the line's values.
inline constexpr int X_VALUE = 8;
static_assert(structure::detail::coordinateIndex<X_VALUE>() == 0 &&
                  structure::detail::coordinateIndex<X_VALUE + 1>() == 1 &&
                  structure::detail::coordinateIndex<X_VALUE + 2>() == 2,
              "x, y and z are three values in a row");

/// What a column of the line holds in every frame.
enum class Column : std::uint8_t { Kept, Coordinate, Blank };

inline constexpr std::array<Column, LENGTH> COLUMNS = [] {
  std::array<Column, LENGTH> columns{};
  const auto& specs = structure::ATOM_LINE_SPECS;
  for (std::size_t i = 0; i < std::size(specs); ++i) {
    const auto place = Plan::PLACES[i];
    const bool coordinate = place.valueIndex >= X_VALUE && place.valueIndex < X_VALUE + 3;
    const Column c = coordinate ? Column::Coordinate
                     : specs[i].kind == textio::FieldKind::SkipColumns ? Column::Blank
                                                                       : Column::Kept;
    for (int j = place.column; j < place.column + specs[i].width && j < LENGTH; ++j)
      columns[static_cast<std::size_t>(j)] = c;
  }
  // A single blank between kept columns is kept with them: one copy fewer a record.
  for (std::size_t j = 1; j + 1 < columns.size(); ++j) {
    if (columns[j] == Column::Blank && columns[j - 1] == Column::Kept && columns[j + 1] == Column::Kept)
      columns[j] = Column::Kept;
  }
  return columns;
}();

/// A run of kept columns: where it stands in the line and where in an atom's kept text.
struct Run {
  int column;
  int offset;
  int length;
};

/// Whether column j is the first of a run of kept columns.
constexpr bool startsRun(int j) {
  return COLUMNS[static_cast<std::size_t>(j)] == Column::Kept &&
         (j == 0 || COLUMNS[static_cast<std::size_t>(j - 1)] != Column::Kept);
}

inline constexpr int RUN_COUNT = [] {
  int n = 0;
  for (int j = 0; j < LENGTH; ++j) n += startsRun(j) ? 1 : 0;
  return n;
}();

inline constexpr std::array<Run, RUN_COUNT> RUNS = [] {
  std::array<Run, RUN_COUNT> runs{};
  int n = 0, offset = 0;
  for (int j = 0; j < LENGTH; ++j) {
    if (COLUMNS[static_cast<std::size_t>(j)] != Column::Kept) continue;
    if (startsRun(j)) runs[static_cast<std::size_t>(n++)] = {j, offset, 0};
    ++runs[static_cast<std::size_t>(n - 1)].length;
    ++offset;
  }
  return runs;
}();

/// Bytes of an atom's kept text, and of its two ends: x and y of the first structure and their
/// differences to the last, then z and its difference, in double precision.
/// Each is at most a slot, so that atom k's part, written once slot k has been read, never reaches a
/// slot still to be read.
inline constexpr std::size_t TEXT_STRIDE = [] {
  std::size_t n = 0;
  for (const Run& r : RUNS) n += static_cast<std::size_t>(r.length);
  return (n + 15) / 16 * 16;
}();
inline constexpr std::size_t ENDS_STRIDE = 6 * sizeof(double);
static_assert(TEXT_STRIDE <= sizeof(structure::AtomRecord) && ENDS_STRIDE <= sizeof(structure::AtomRecord),
              "each part of an atom within the slot it replaces");

}  // namespace atom_line

/// The parts of the lines, in the room of the two stores they were made from.
struct AtomLineParts {
  const char* text;  ///< TEXT_STRIDE bytes an atom, in the first store's room
  const char* ends;  ///< ENDS_STRIDE bytes an atom, in the last store's room
};

/// Replaces atoms 1 ... atomCount of both stores with the parts of their lines: the stores hold no
/// atom records afterwards.
AtomLineParts keepAtomLineParts(structure::FrameStore& first, structure::FrameStore& last, int atomCount);

/// A line buffer for placeAtomLine: LENGTH + 2 characters, blank where the layout skips columns, CR LF at the end.
inline void startAtomLine(char* line) {
  std::memset(line, ' ', atom_line::LENGTH);
  line[atom_line::LENGTH] = '\r';
  line[atom_line::LENGTH + 1] = '\n';
}

/// Builds atom k's line (from 1) of frame g in `line`, prepared by startAtomLine: the same characters as
/// formatting the whole line from the first structure's record with interpolated coordinates.
[[gnu::always_inline]] inline void placeAtomLine(char* line, AtomLineParts parts, int k, std::int32_t g,
                                                 float divisor) {
  const char* text = parts.text + static_cast<std::size_t>(k - 1) * atom_line::TEXT_STRIDE;
  [&]<std::size_t... R>(std::index_sequence<R...>) {
    ((textio::detail::copyShort(line + atom_line::RUNS[R].column, text + atom_line::RUNS[R].offset,
                                static_cast<std::size_t>(atom_line::RUNS[R].length))),
     ...);
  }(std::make_index_sequence<atom_line::RUN_COUNT>{});
  const char* ends = parts.ends + static_cast<std::size_t>(k - 1) * atom_line::ENDS_STRIDE;
  const auto frame = static_cast<double>(g);
  const auto by = static_cast<double>(divisor);
  const auto end = [ends](int i) {  // each read on its own from the store, never through a copy
    double v;
    std::memcpy(&v, ends + static_cast<std::size_t>(i) * sizeof v, sizeof v);
    return v;
  };
  float x, y, z;
#if defined(__SSE2__)
  // x and y in the two lanes of one register, z in the low lane of another: each lane takes
  // interpolateFromDifference's steps in its order and precision.
  const __m128d frames = _mm_set1_pd(frame);
  const __m128d divisors = _mm_set1_pd(by);
  const auto pair = [ends](int i) {  // an unaligned vector load, which may read any type
    return _mm_loadu_pd(reinterpret_cast<const double*>(ends + static_cast<std::size_t>(i) * sizeof(double)));
  };
  const __m128d xy = _mm_add_pd(pair(0), _mm_div_pd(_mm_mul_pd(pair(2), frames), divisors));
  const __m128d zz = _mm_add_sd(_mm_set_sd(end(4)), _mm_div_sd(_mm_mul_sd(_mm_set_sd(end(5)), frames), divisors));
  const __m128 xy32 = _mm_cvtpd_ps(xy);
  x = _mm_cvtss_f32(xy32);
  y = _mm_cvtss_f32(_mm_shuffle_ps(xy32, xy32, 1));
  z = _mm_cvtss_f32(_mm_cvtpd_ps(zz));
#else
  x = interpolateFromDifference(end(0), end(2), frame, by);
  y = interpolateFromDifference(end(1), end(3), frame, by);
  z = interpolateFromDifference(end(4), end(5), frame, by);
#endif
  textio::formatRealTripleOf<structure::ATOM_LINE_SPECS, atom_line::X_VALUE>(line, x, y, z);
}

}  // namespace tweenfab::frames
