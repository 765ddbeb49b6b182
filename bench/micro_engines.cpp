// Microbenchmarks of the text engines on the shapes of an atom line.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fileio/text_value.h"
#include "frames/atom_lines.h"
#include "frames/frame_rules.h"
#include "structure/atom_record.h"
#include "textio/field_input.h"
#include "textio/field_output.h"
#include "textio/free_form.h"

namespace {

using namespace tweenfab;

constexpr const char* ATOM_LINES[] = {
    "ATOM   1234  CA  LYS A 123      11.104  -6.134 -16.504  1.00 27.43      PROA C  ",
    "ATOM  51234  OE1BGLU X9999A    -91.650 123.009   0.071  0.50102.25           O  ",
    "HETATM99998 ZN   ZN  W   7    -999.000   1.500  -0.005  0.37999.00          ZN2+",
    "ATOM     17  HA  HIS B  -3       0.000  -0.999   8.888  1.00  4.00           H  ",
};

void parseAtomLine(benchmark::State& state) {
  structure::AtomRecord record{};
  const structure::AtomDestinations destinations = structure::atomDestinations(record);
  std::size_t i = 0;
  for (auto _ : state) {
    const char* line = ATOM_LINES[i++ & 3];
    benchmark::DoNotOptimize(textio::convertRecord(line, 80, structure::AtomLineLayout, destinations));
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(parseAtomLine);

// The same lines as the structure reader converts them: the walk over the atom layout done at compile
// time, the destinations bound field by field.
void parseAtomLineInLine(benchmark::State& state) {
  structure::AtomRecord record{};
  std::size_t i = 0;
  for (auto _ : state) {
    const char* line = ATOM_LINES[i++ & 3];
    benchmark::DoNotOptimize(
        textio::convertRecordOf<structure::ATOM_LINE_SPECS>(line, 80, structure::BoundAtomDestinations{record}));
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(parseAtomLineInLine);

// The same lines ending at column 78, as many tools write them: the compiled walk over them padded.
void parseShortAtomLineInLine(benchmark::State& state) {
  structure::AtomRecord record{};
  std::size_t i = 0;
  for (auto _ : state) {
    const char* line = ATOM_LINES[i++ & 3];
    benchmark::DoNotOptimize(
        textio::convertRecordOf<structure::ATOM_LINE_SPECS>(line, 78, structure::BoundAtomDestinations{record}));
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(parseShortAtomLineInLine);

void formatAtomLine(benchmark::State& state) {
  std::array<structure::AtomRecord, 4> records{};
  for (std::size_t k = 0; k < records.size(); ++k)
    textio::convertRecord(ATOM_LINES[k], 80, structure::AtomLineLayout, structure::atomDestinations(records[k]));
  char text[80];
  std::size_t i = 0;
  for (auto _ : state) {
    const structure::AtomRecord& r = records[i++ & 3];
    const structure::AtomValues values = structure::atomValues(r, r.x, r.y, r.z);
    textio::writeRecordsToText(text, sizeof text, structure::AtomLineLayout, values);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(formatAtomLine);

// The same lines as the generation loop builds them: the walk over the atom layout done at compile time.
void formatAtomLineInLine(benchmark::State& state) {
  std::array<structure::AtomRecord, 4> records{};
  for (std::size_t k = 0; k < records.size(); ++k)
    textio::convertRecord(ATOM_LINES[k], 80, structure::AtomLineLayout, structure::atomDestinations(records[k]));
  char text[textio::recordLengthOf<structure::ATOM_LINE_SPECS>()];
  std::size_t i = 0;
  for (auto _ : state) {
    const structure::AtomRecord& r = records[i++ & 3];
    const structure::AtomValues values = structure::atomValues(r, r.x, r.y, r.z);
    textio::formatRecordOf<structure::ATOM_LINE_SPECS>(text, values);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(formatAtomLineInLine);

// Atoms of one line's texts with coordinates of one, two and three whole digits and both signs.
void makeVariedAtoms(std::vector<structure::AtomRecord>& first, std::vector<structure::AtomRecord>& last) {
  std::uint64_t seed = 20261225u;
  const auto coordinate = [&seed] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    const auto unit = static_cast<double>(seed >> 11) * 0x1p-53;  // [0, 1)
    const double scale = (seed & 3) == 0 ? 1.0 : (seed & 3) == 1 ? 10.0 : 100.0;
    return static_cast<float>((2 * unit - 1) * scale);
  };
  for (std::size_t k = 0; k < first.size(); ++k) {
    textio::convertRecord(ATOM_LINES[0], 80, structure::AtomLineLayout, structure::atomDestinations(first[k]));
    first[k].serial = static_cast<std::int32_t>(k + 1);
    first[k].resSeq = static_cast<std::int32_t>(k / 10 + 1);
    last[k] = first[k];
    for (structure::AtomRecord* r : {&first[k], &last[k]}) {
      r->x = coordinate();
      r->y = coordinate();
      r->z = coordinate();
    }
  }
}

// The generation loop's work for one record, the write left out: interpolation, the values and the
// line, over a frame of 4 096 different atoms whose coordinates have every digit count and both
// signs, so that the branches see data as varied as a real frame's.
void interpolateAndFormatAtomLines(benchmark::State& state) {
  constexpr std::size_t COUNT = 4096;
  std::vector<structure::AtomRecord> first(COUNT), last(COUNT);
  makeVariedAtoms(first, last);
  char text[textio::recordLengthOf<structure::ATOM_LINE_SPECS>()];
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ & (COUNT - 1);
    const structure::AtomRecord& a = first[k];
    const structure::AtomRecord& b = last[k];
    const structure::AtomValues values =
        structure::atomValues(a, frames::interpolateCoordinate(a.x, b.x, 7, 11.0f),
                              frames::interpolateCoordinate(a.y, b.y, 7, 11.0f),
                              frames::interpolateCoordinate(a.z, b.z, 7, 11.0f));
    textio::formatRecordOf<structure::ATOM_LINE_SPECS>(text, values);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(interpolateAndFormatAtomLines);

// The same work as the generation loop does it: the columns that are the same in every frame kept as
// text once, then per record the three coordinates interpolated and formatted and the rest copied,
// over the same 4 096 atoms.
structure::FrameStore firstStore, lastStore;

void interpolateAndPlaceAtomLines(benchmark::State& state) {
  constexpr int COUNT = 4096;
  std::vector<structure::AtomRecord> first(COUNT), last(COUNT);
  makeVariedAtoms(first, last);
  for (int k = 1; k <= COUNT; ++k) {
    firstStore.slot(k) = first[static_cast<std::size_t>(k - 1)];
    lastStore.slot(k) = last[static_cast<std::size_t>(k - 1)];
  }
  const frames::AtomLineParts parts = frames::keepAtomLineParts(firstStore, lastStore, COUNT);
  char line[frames::atom_line::LENGTH + 2];
  frames::startAtomLine(line);
  int i = 0;
  for (auto _ : state) {
    frames::placeAtomLine(line, parts, (i++ & (COUNT - 1)) + 1, 7, 11.0f);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(interpolateAndPlaceAtomLines);

// What runs once per atom before the first frame: the kept text and the two ends of every line,
// made from the two stores, over the same 4 096 atoms (the stores filled again, untimed, each round).
void keepAtomLineParts(benchmark::State& state) {
  constexpr int COUNT = 4096;
  std::vector<structure::AtomRecord> first(COUNT), last(COUNT);
  makeVariedAtoms(first, last);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(&firstStore.slot(1), first.data(), COUNT * sizeof(structure::AtomRecord));
    std::memcpy(&lastStore.slot(1), last.data(), COUNT * sizeof(structure::AtomRecord));
    state.ResumeTiming();
    benchmark::DoNotOptimize(frames::keepAtomLineParts(firstStore, lastStore, COUNT));
  }
  state.SetItemsProcessed(state.iterations() * COUNT);
}
BENCHMARK(keepAtomLineParts);

constexpr float COORDINATES[] = {11.104f, -6.134f, -999.0f, 0.071f, 123.009f, -0.005f, 9999.999f, 47.25f};

void formatFixedField(benchmark::State& state) {
  char out[8];
  std::size_t i = 0;
  for (auto _ : state) {
    textio::formatFixedField(COORDINATES[i++ & 7], 8, 3, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(formatFixedField);

constexpr const char* COORDINATE_FIELDS[] = {"  11.104", "  -6.134", "-999.000", "   0.071",
                                             " 123.009", "  -0.005", "9999.999", "  47.250"};

void parseFixedField(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(textio::parseFixedField(COORDINATE_FIELDS[i++ & 7], 8, 3));
}
BENCHMARK(parseFixedField);

void parseFreeFormInteger(benchmark::State& state) {
  const fileio::TextValue texts[] = {fileio::makeTextValue("50"), fileio::makeTextValue("  -12345"),
                                     fileio::makeTextValue("1.9"), fileio::makeTextValue("999,")};
  std::size_t i = 0;
  for (auto _ : state) {
    std::int32_t value = 0;
    textio::parseFreeFormInteger(texts[i++ & 3], value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(parseFreeFormInteger);

}  // namespace

BENCHMARK_MAIN();
