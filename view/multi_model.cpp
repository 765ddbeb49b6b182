// The multi-model file, its records written by tweenfab's column engine.

#include "view/multi_model.h"

#include "textio/field_output.h"

namespace view {
namespace {

namespace textio = tweenfab::textio;

// MODEL, ENDMDL and END are 80-column records, as the atom lines are, each with CR LF, written by the
// same engine. The model serial ends in column 14: up to 9999 in columns 11-14, above that it reaches
// left into the blanks after the record name.
constexpr textio::FieldSpec MODEL_LINE_SPECS[] = {textio::literal("MODEL "), textio::intField(8), textio::skipColumns(66)};
constexpr textio::FieldSpec ENDMDL_LINE_SPECS[] = {textio::literal("ENDMDL"), textio::skipColumns(74)};
constexpr textio::FieldSpec END_LINE_SPECS[] = {textio::literal("END"), textio::skipColumns(77)};
static_assert(textio::layoutReach(MODEL_LINE_SPECS) == ATOM_LINE && textio::layoutReach(ENDMDL_LINE_SPECS) == ATOM_LINE &&
              textio::layoutReach(END_LINE_SPECS) == ATOM_LINE);

std::string recordLine(textio::RecordLayout layout, std::span<const textio::OutputValue> values = {}) {
  std::string text(ATOM_LINE, ' ');
  // Each layout reaches exactly the line's columns (above), so the status form never overflows here.
  textio::formatRecordsToText(text.data(), text.size(), layout, values);
  return text + "\r\n";
}

}  // namespace

void MultiModelFile::put(std::string_view bytes) {
  outputs_.append(index_, bytes);
  bytes_ += bytes.size();
}

void MultiModelFile::beginModel() {
  const textio::OutputValue value = textio::integerValue(static_cast<std::int32_t>(++serial_));
  put(recordLine(MODEL_LINE_SPECS, {&value, 1}));
}

void MultiModelFile::addModel(const FrameLines& frame) {
  beginModel();
  if (frame.blockInCrLf) {
    put(frame.block);  // the usual frame file: its atom lines as they stand
  } else {
    for (std::string_view line : frame.atoms) {
      put(line);
      put("\r\n");
    }
  }
  static const std::string modelEnd = recordLine(ENDMDL_LINE_SPECS);
  put(modelEnd);
}

void MultiModelFile::addModel(const std::vector<std::string>& lines) {
  beginModel();
  for (const std::string& line : lines) {
    put(line);
    put("\r\n");
  }
  put(recordLine(ENDMDL_LINE_SPECS));
}

void MultiModelFile::finish() { put(recordLine(END_LINE_SPECS)); }

}  // namespace view
