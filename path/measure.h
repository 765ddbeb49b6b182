#pragma once
// The measures of a sequence of frames against the two states: worst bond, angle and CA-CA deviation,
// the most clashes, progress towards the last state and continuity.

#include "path/geometry.h"

#include <string>
#include <vector>

namespace path {

struct SequenceMeasure {
  int frames = 0;
  double bondMax = 0, angleMax = 0, caMax = 0;
  int worstBond = -1, worstBondFrame = 0;
  int clashesMax = 0, clashesFrame = 0;
  bool rmsdMonotone = true;
  double rmsdRise = 0;  ///< the largest rise of the RMSD to the last state from one frame to the next
  bool continuous = true;
  std::string continuityBreak;  ///< the first break, described
};

/// Takes frames one at a time (frame 0 is the first state, which is not measured but moved from).
class SequenceMeter {
 public:
  SequenceMeter(const std::vector<AtomInfo>& atoms, const Topology& topo, const Coords& first, const Coords& last);
  /// Frame number `index` (from 1) at fraction f, its step from the frame before `df` of the way.
  void add(const Coords& x, double f, double df);
  const SequenceMeasure& result() const { return m_; }

 private:
  const std::vector<AtomInfo>& atoms_;
  const Topology& topo_;
  const Coords& first_;
  const Coords& last_;
  Coords previous_;
  double previousRmsd_;
  std::vector<double> previousVolume_;
  SequenceMeasure m_;
};

/// "chain A residue 12 DG, O3'-P" for bond b.
std::string describeBond(const std::vector<AtomInfo>& atoms, const Topology& topo, int b);

}  // namespace path
