#pragma once
/// The structure file reader: fills one frame store from one input file.

#include <cstddef>

#include "fileio/memory.h"
#include "fileio/text_value.h"
#include "fileio/units.h"
#include "structure/atom_record.h"

namespace tweenfab::structure {

/// Bytes from which a file has the whole of its store on large pages from the start.
inline constexpr std::size_t WHOLE_STORE_LARGE_FROM = fileio::LARGE_STORE_ALIGNMENT / 8;

/// Reads the file named by `path` on `unit` into slots 1, 2, ... of `store` up to and including its END
/// line and returns the number of atoms before it. The first file (`tolerant` false) must convert
/// line for line; in the last file (`tolerant` true) a line that does not convert is passed over.
/// The file stays connected when this returns.
int readFrame(const fileio::TextValue& path, fileio::UnitNumber unit, FrameStore& store, bool tolerant);

}  // namespace tweenfab::structure
