#pragma once
/// The frame generation loop: names, announces and writes every frame file.

#include <cstdint>

#include "structure/atom_record.h"

namespace tweenfab::frames {

/// Writes frames 1 ... frameCount + 1, each holding `atomCount` atoms of `first` with coordinates
/// moved towards `last`. Every failure ends the run with its condition.
void generateFrames(std::int32_t frameCount, std::int32_t prefixNumber, int atomCount,
                    const structure::FrameStore& first, const structure::FrameStore& last);

}  // namespace tweenfab::frames
