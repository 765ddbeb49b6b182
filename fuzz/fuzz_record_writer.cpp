// The fixed-column output engine and the free-form writer, on arbitrary layouts, values and items.
//
// Properties:
//  - writeRecordsToText never writes outside its text, whatever the layout: bytes on both sides of
//    it stay as they were; it either returns or ends the run with condition 66;
//  - writeRecords hands each record to its unit in one write of at most MAX_RECORD_LENGTH characters
//    plus CR LF, or ends the run with condition 66;
//  - the free-form writer never writes outside its line and hands out lines of at most
//    FREE_FORM_LINE_WIDTH characters plus CR LF, each beginning with a blank.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "textio/field_output.h"
#include "textio/free_form.h"

namespace {

namespace textio = tweenfab::textio;
namespace fileio = tweenfab::fileio;

constexpr std::size_t GUARD = 64;
constexpr char GUARD_BYTE = '\x5A';

std::size_t maxWrite = 0;
bool freeFormLines = false;

void checkWrite(fileio::OsHandle handle, const char* bytes, std::size_t length) {
  if (handle != fuzz::STANDARD_OUTPUT) return;
  FUZZ_CHECK(length >= 2 && bytes[length - 2] == '\r' && bytes[length - 1] == '\n');
  FUZZ_CHECK(length <= maxWrite);
  if (freeFormLines) FUZZ_CHECK(bytes[0] == ' ');
}

textio::FieldSpec randomSpec(FuzzedDataProvider& in, std::vector<std::string>& texts) {
  const int width = in.ConsumeIntegralInRange(-8, 300);
  const int digits = in.ConsumeIntegralInRange(-2, 40);
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0: {
      texts.push_back(in.ConsumeRandomLengthString(300));
      return textio::literal(texts.back());
    }
    case 1: return textio::textField(width);
    case 2: return textio::intField(width);
    case 3: return textio::zeroFilledIntField(width, digits);
    case 4: return textio::fixedField(width, digits);
    case 5: return textio::skipColumns(width);
    default: return textio::recordBreak();
  }
}

textio::OutputValue randomValue(FuzzedDataProvider& in, std::vector<std::string>& texts) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: {
      texts.push_back(in.ConsumeRandomLengthString(300));
      return textio::textValue(texts.back().data(), static_cast<int>(texts.back().size()));
    }
    case 1: return textio::integerValue(in.ConsumeIntegral<std::int32_t>());
    default: {
      const std::uint32_t bits = in.ConsumeIntegral<std::uint32_t>();
      float v;
      std::memcpy(&v, &bits, sizeof v);
      return textio::realValue(in.ConsumeBool() ? v : in.ConsumeFloatingPointInRange(-1e6f, 1e6f));
    }
  }
}

struct GuardedLine {
  char before[GUARD];
  textio::FreeFormWriter writer;
  char after[GUARD];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InputScope scope;
  FuzzedDataProvider in(data, size);
  std::vector<std::string> texts;
  texts.reserve(64);  // the views of literals and text values must stay put
  std::vector<textio::FieldSpec> layout;
  std::vector<textio::OutputValue> values;
  const int specs = in.ConsumeIntegralInRange(0, 16);
  for (int i = 0; i < specs; ++i) layout.push_back(randomSpec(in, texts));
  const int count = in.ConsumeIntegralInRange(0, 16);
  for (int i = 0; i < count; ++i) values.push_back(randomValue(in, texts));

  // Into a text value, fenced on both sides.
  const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 400);
  std::vector<char> fenced(GUARD + length + GUARD, GUARD_BYTE);
  const int end = fuzz::untilProcessEnd(
      [&] { textio::writeRecordsToText(fenced.data() + GUARD, length, layout, values); });
  FUZZ_CHECK(end == -1 || end == 66);
  for (std::size_t i = 0; i < GUARD; ++i) {
    FUZZ_CHECK(fenced[i] == GUARD_BYTE);
    FUZZ_CHECK(fenced[GUARD + length + i] == GUARD_BYTE);
  }

  // To the console.
  fuzz::setWriteCheck(checkWrite);
  maxWrite = textio::MAX_RECORD_LENGTH + 2;
  freeFormLines = false;
  const int consoleEnd = fuzz::untilProcessEnd([&] { textio::writeRecords(fileio::consoleConnection(), layout, values); });
  FUZZ_CHECK(consoleEnd == -1 || consoleEnd == 66);

  // Free-form items.
  maxWrite = textio::FREE_FORM_LINE_WIDTH + 2;
  freeFormLines = true;
  GuardedLine line;
  std::memset(line.before, GUARD_BYTE, GUARD);
  std::memset(line.after, GUARD_BYTE, GUARD);
  const int freeEnd = fuzz::untilProcessEnd([&] {
    textio::beginGroup(line.writer, fileio::consoleConnection());
    const int items = in.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < items; ++i) textio::addText(line.writer, in.ConsumeRandomLengthString(200));
    textio::endGroup(line.writer);
  });
  FUZZ_CHECK(freeEnd == -1);
  for (std::size_t i = 0; i < GUARD; ++i) FUZZ_CHECK(line.before[i] == GUARD_BYTE && line.after[i] == GUARD_BYTE);
  return 0;
}
