#pragma once
// The waypoint files, written beside their targets and put in place together; the path files of an
// earlier, larger run removed with the set.

#include <string>
#include <vector>

namespace path {

struct OutputFile {
  std::string name;   ///< inside the output folder
  std::string bytes;
};

/// Writes `files` into `folder` (made when missing) as one set: every file is written under a
/// temporary name first; only when all are whole are they renamed into place, and then the files
/// path-NNN.pdb numbered after the set's last are removed. Throws Refusal (status 3) when a file cannot
/// be written, leaving the folder as it was.
void writeOutputSet(const std::string& folder, const std::vector<OutputFile>& files);

}  // namespace path
