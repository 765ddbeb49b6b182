#pragma once
// A structure file in the shape tweenfab reads, read as tweenfab reads it but refused, not ended, on
// anything it cannot take.

#include "path/geometry.h"
#include "path/waypoints.h"
#include "shell/status.h"
#include "structure/atom_record.h"

#include <string>
#include <vector>

namespace path {

/// One structure file: its bytes, its atom lines and their records.
struct StructureFile {
  std::string path;
  std::string bytes;
  std::vector<std::string_view> atomLines;  ///< the lines between the header and END, as in the file
  std::vector<tweenfab::structure::AtomRecord> records;
  Values values;  ///< x, y, z of every atom, as tweenfab reads them
};

/// Reads `path`; throws shell::Failure (status 1) for a file tweenfab refuses or a line that does not convert.
StructureFile readStructure(const std::string& path);

/// Refuses (shell::Failure, status 1) two files whose atoms are not the same: their counts, or columns 1-30 of a line.
void checkSameAtoms(const StructureFile& first, const StructureFile& other);

/// The geometry's view of the atoms.
std::vector<AtomInfo> atomInfo(const StructureFile& file);

}  // namespace path
