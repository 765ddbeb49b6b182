#pragma once
// A structure file in the shape tweenfab reads, read as tweenfab reads it but refused, not ended, on
// anything it cannot take.

#include "path/geometry.h"
#include "path/waypoints.h"
#include "structure/atom_record.h"

#include <string>
#include <vector>

namespace path {

/// Exit statuses of tweenfab-path.
enum ExitStatus : int {
  EXIT_DONE = 0,
  EXIT_REFUSED = 1,     ///< an input refused, or the bound not met within the waypoints allowed
  EXIT_USAGE = 2,       ///< a wrong command line
  EXIT_FAILED = 3,      ///< an output could not be written, or tweenfab failed for a segment
  EXIT_BEST_EFFORT = 4, ///< --best-effort wrote waypoints that do not meet the bound
};

/// The reason a run stops: one line and a status.
struct Refusal {
  int status;
  std::string line;
};

/// One structure file: its bytes, its atom lines and their records.
struct StructureFile {
  std::string path;
  std::string bytes;
  std::vector<std::string_view> atomLines;  ///< the lines between the header and END, as in the file
  std::vector<tweenfab::structure::AtomRecord> records;
  Values values;  ///< x, y, z of every atom, as tweenfab reads them
};

/// Reads `path`; throws Refusal (status 1) for a file tweenfab refuses or a line that does not convert.
StructureFile readStructure(const std::string& path);

/// Refuses (status 1) two files whose atoms are not the same: their counts, or columns 1-30 of a line.
void checkSameAtoms(const StructureFile& first, const StructureFile& other);

/// The geometry's view of the atoms.
std::vector<AtomInfo> atomInfo(const StructureFile& file);

}  // namespace path
