#pragma once
/// The frame generation loop: names, announces and writes every frame file.

#include <cstdint>

#include "structure/atom_record.h"
#include "textio/record_layout.h"

namespace tweenfab::frames {

// "Generating file: 001-00001.pdb       ": the name's first 20 characters.
inline constexpr textio::FieldSpec ANNOUNCEMENT_SPECS[] = {
    textio::literal("Generating file: "),
    textio::textField(20),
};

// "END", then an empty line.
inline constexpr textio::FieldSpec TRAILER_SPECS[] = {
    textio::literal("END"),
    textio::recordBreak(),
};

/// Writes frames 1 ... frameCount + 1, each holding `atomCount` atoms of `first` with coordinates
/// moved towards `last`. Every failure ends the run with its condition. Before the first frame the
/// stores' atoms are replaced with the parts of their lines (keepAtomLineParts): they hold no atom
/// records afterwards.
void generateFrames(std::int32_t frameCount, std::int32_t prefixNumber, int atomCount, structure::FrameStore& first,
                    structure::FrameStore& last);

}  // namespace tweenfab::frames
