#include "frames/frame_rules.h"

#include "textio/field_output.h"

namespace tweenfab::frames {

std::int32_t frameTotal(std::int32_t frameCount) {
  // The count wraps around like the 32-bit arithmetic it is made in: 2147483647 gives no frame.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(frameCount) + 1u);
}

float frameDivisor(std::int32_t total) { return static_cast<float>(total); }

fileio::TextValue buildFrameName(std::int32_t prefixNumber, std::int32_t g) {
  fileio::TextValue name = fileio::blankTextValue();
  const textio::OutputValue values[] = {textio::integerValue(prefixNumber), textio::integerValue(g)};
  // The name's columns always fit a text value, so the status form never meets an overflow here.
  static_assert(textio::layoutReach(FrameNameLayout) <= static_cast<int>(fileio::TEXT_VALUE_LENGTH));
  textio::formatRecordsToText(name.data(), name.size(), FrameNameLayout, values);
  return name;
}

}  // namespace tweenfab::frames
