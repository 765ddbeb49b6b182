#pragma once
// Small structure files for the end-to-end cases. Atom lines are written out in full, 80 columns.

#include <string>

#include "tests/e2e/e2e_harness.h"

namespace e2e {

// Two atoms, LF line ends; the first state.
inline const std::string FIRST_TWO_ATOMS =
    "REMARK first state\n"
    "ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00      PROT N  \n"
    "ATOM      2  CA  ALA A   1      11.639   6.071  -5.147  1.00  0.00      PROT C  \n"
    "END\n";

// The same two atoms moved; CR LF line ends.
inline const std::string LAST_TWO_ATOMS =
    "REMARK last state\r\n"
    "ATOM      1  N   ALA A   1      13.104   6.134  -6.504  1.00  0.00      PROT N  \r\n"
    "ATOM      2  CA  ALA A   1      12.639   8.071  -1.147  1.00  0.00      PROT C  \r\n"
    "END\r\n";

// A pair large enough that generation is still running a moment after it has begun.
inline Files largePair() {
  std::string first = "REMARK big\n", last = "REMARK big\n";
  for (int i = 0; i < 20000; ++i) {
    first += "ATOM      1  N   ALA A   1      11.104   6.134  -6.504  1.00  0.00      PROT N  \n";
    last += "ATOM      1  N   ALA A   1      21.104  16.134   3.496  1.00  0.00      PROT N  \n";
  }
  return {{"a.pdb", first + "END\n"}, {"b.pdb", last + "END\n"}};
}

}  // namespace e2e
