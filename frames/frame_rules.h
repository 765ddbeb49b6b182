#pragma once
/// The rules that make the frames: how many, where each atom stands, and what each file is called.

#include <cstdint>

#include "fileio/text_value.h"
#include "textio/record_layout.h"

namespace tweenfab::frames {

/// The number of frame files: frameCount + 1 in 32-bit arithmetic (wrapping); none when not positive.
std::int32_t frameTotal(std::int32_t frameCount);

/// The divisor of the interpolation: the frame total as a single.
float frameDivisor(std::int32_t total);

/// interpolateCoordinate from the product on, given a and b - a already in double precision (the
/// generation loop keeps them so for every atom), and g and the divisor as doubles.
inline float interpolateFromDifference(double a, double difference, double g, double divisor) {
  const double product = difference * g;
  const double quotient = product / divisor;
  const double sum = a + quotient;
  return static_cast<float>(sum);
}

/// a + ((b - a) * g) / divisor, every step in double precision, rounded once to single at the end.
/// Defined here so that the generation loop makes it in line. No product feeds a sum directly, so
/// no fused multiply-add can change a step, whatever the contraction setting of the caller.
inline float interpolateCoordinate(float a, float b, std::int32_t g, float divisor) {
  const double da = a;
  return interpolateFromDifference(da, static_cast<double>(b) - da, static_cast<double>(g),
                                   static_cast<double>(divisor));
}

// The frame file name, "001-00001.pdb":
inline constexpr textio::FieldSpec FRAME_NAME_SPECS[] = {
    textio::zeroFilledIntField(3, 3),  // prefixNumber
    textio::literal("-"),
    textio::zeroFilledIntField(5, 5),  // frame index g
    textio::literal(".pdb"),
};
inline constexpr textio::RecordLayout FrameNameLayout{FRAME_NAME_SPECS};

/// The 80-character name of frame g: prefix and index zero-filled, asterisks when they do not fit.
fileio::TextValue buildFrameName(std::int32_t prefixNumber, std::int32_t g);

}  // namespace tweenfab::frames
