#pragma once
// The measures of a sequence of frames against the two states: worst bond, angle and CA-CA deviation,
// the most clashes, progress towards the last state and continuity.

#include "path/geometry.h"

#include <functional>
#include <string>
#include <vector>

namespace path {

class Workers;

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
  /// What a frame's measures are on their own, whatever the frames before it (safe to call from
  /// several threads at once).
  struct FrameFacts {
    FrameMeasure measure;
    int clashes = 0;
  };
  FrameFacts facts(const Coords& x, double f) const;
  /// The next frame (numbered from 1) at fraction f, its step from the frame before `df` of the way.
  void add(const Coords& x, double f, double df) { add(x, df, facts(x, f)); }
  /// The same with the frame's facts made already.
  void add(const Coords& x, double df, const FrameFacts& facts);
  const SequenceMeasure& result() const { return m_; }

 private:
  const std::vector<AtomInfo>& atoms_;
  const Topology& topo_;
  const Coords& first_;
  const Coords& last_;
  EndValues ends_;
  Coords previous_;
  double previousRmsd_;
  std::vector<double> previousVolume_;
  SequenceMeasure m_;
};

/// Frames 0 .. count - 1 into `meter` in order: frame i is make(i), at fraction at(i), its step from
/// the one before step(i). A few are made and measured at a time on the workers' threads.
void measureFrames(SequenceMeter& meter, int count, const std::function<Coords(int)>& make,
                   const std::function<double(int)>& at, const std::function<double(int)>& step, Workers& workers);

/// "chain A residue 12 DG, O3'-P" for bond b.
std::string describeBond(const std::vector<AtomInfo>& atoms, const Topology& topo, int b);

}  // namespace path
