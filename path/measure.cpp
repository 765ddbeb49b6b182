// Measuring frames one after another.

#include "path/measure.h"

#include "path/workers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace path {

namespace {

std::string residueOf(const AtomInfo& a) {
  std::string s = "chain " + std::string(1, a.chain) + " residue " + std::to_string(a.resSeq);
  // A blank insertion code is left out, so residue 12 with code 'A' reads "12A" and one without
  // reads "12".
  if (a.iCode != ' ') s += a.iCode;
  return s + " " + a.resName;
}

}  // namespace

// A negative b, the value worstBond holds before a frame is added, gives "none". A bond within one
// residue names that residue once; a bond between two names both.
std::string describeBond(const std::vector<AtomInfo>& atoms, const Topology& topo, int b) {
  if (b < 0) return "none";
  const AtomInfo& i = atoms[static_cast<std::size_t>(topo.bonds[static_cast<std::size_t>(b)][0])];
  const AtomInfo& j = atoms[static_cast<std::size_t>(topo.bonds[static_cast<std::size_t>(b)][1])];
  if (i.residue == j.residue) return residueOf(i) + ", " + i.name + "-" + j.name;
  return residueOf(i) + " " + i.name + " - " + residueOf(j) + " " + j.name;
}

// The atoms, topology and both states are held by reference, so they must outlive the meter. The
// first state seeds previous_ and previousRmsd_, so frame 1 is compared with it.
SequenceMeter::SequenceMeter(const std::vector<AtomInfo>& atoms, const Topology& topo, const Coords& first,
                             const Coords& last)
    : atoms_(atoms),
      topo_(topo),
      first_(first),
      last_(last),
      ends_(endValues(first, last, topo)),
      previous_(first),
      previousRmsd_(rmsd(first, last)) {
  for (const auto& c : topo.chiral) previousVolume_.push_back(signedVolume(first, c));
}

// Reads only what the constructor set and add() leaves alone, so its result doesn't depend on
// frame order.
SequenceMeter::FrameFacts SequenceMeter::facts(const Coords& x, double f) const {
  return {measureFrame(x, f, ends_, last_, topo_), countClashes(x, topo_)};
}

void SequenceMeter::add(const Coords& x, double df, const FrameFacts& facts) {
  const int index = ++m_.frames;
  const FrameMeasure& fm = facts.measure;
  // The test for a negative worstBond lets frame 1 fill these fields even when its deviation is 0.
  // Ties keep the earlier frame.
  if (fm.bondMax > m_.bondMax || m_.worstBond < 0) {
    m_.bondMax = fm.bondMax;
    m_.worstBond = fm.worstBond;
    m_.worstBondFrame = index;
  }
  m_.angleMax = std::max(m_.angleMax, fm.angleMax);
  m_.caMax = std::max(m_.caMax, fm.caMax);
  const int clashes = facts.clashes;
  if (clashes > m_.clashesMax || index == 1) {
    m_.clashesMax = clashes;
    m_.clashesFrame = index;
  }
  const double rise = fm.rmsdToLast - previousRmsd_;
  m_.rmsdRise = std::max(m_.rmsdRise, rise);
  // Rises up to 0.001 still count in rmsdRise but leave the sequence monotone.
  if (rise > 0.001) m_.rmsdMonotone = false;
  previousRmsd_ = fm.rmsdToLast;
  if (m_.continuous) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double moved = (x[i] - previous_[i]).norm();
      // Three times the atom's even share of its straight path, but at least 0.5. With df 0.05, an
      // atom travelling 20 Å may move 3 Å; one travelling 2 Å gets 0.5, not 0.3.
      const double allowed = std::max(0.5, 3 * df * (last_[i] - first_[i]).norm());
      if (moved > allowed) {
        m_.continuous = false;
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", moved);
        m_.continuityBreak = "frame " + std::to_string(index) + ": " + residueOf(atoms_[i]) + " " + atoms_[i].name +
                             " moves " + text + " Å from the frame before";
        break;
      }
    }
  }
  // Runs even after a break, to keep previousVolume_ current. A volume of exactly 0 counts as
  // negative.
  for (std::size_t c = 0; c < topo_.chiral.size(); ++c) {
    const double v = signedVolume(x, topo_.chiral[c]);
    if (m_.continuous && (v > 0) != (previousVolume_[c] > 0)) {
      m_.continuous = false;
      const AtomInfo& a = atoms_[static_cast<std::size_t>(topo_.chiral[c][0])];
      m_.continuityBreak = "frame " + std::to_string(index) + ": the chiral centre " + residueOf(a) + " " + a.name +
                           " turns inside out";
    }
    previousVolume_[c] = v;
  }
  previous_ = x;
}

void measureFrames(SequenceMeter& meter, int count, const std::function<Coords(int)>& make,
                   const std::function<double(int)>& at, const std::function<double(int)>& step, Workers& workers) {
  const int batch = 2 * workers.size();
  std::vector<Coords> frames(static_cast<std::size_t>(batch));
  std::vector<SequenceMeter::FrameFacts> facts(static_cast<std::size_t>(batch));
  for (int from = 0; from < count; from += batch) {
    const int here = std::min(batch, count - from);
    // make and at are called from the workers' threads, and each job writes only its own slot.
    workers.run(here, [&](int i) {
      const auto u = static_cast<std::size_t>(i);
      frames[u] = make(from + i);
      facts[u] = meter.facts(frames[u], at(from + i));
    });
    // Adding is serial and in frame order, because add() compares each frame with the one before.
    // With 4 workers and 10 frames, the batches are 8 and 2.
    for (int i = 0; i < here; ++i) meter.add(frames[static_cast<std::size_t>(i)], step(from + i), facts[static_cast<std::size_t>(i)]);
  }
}

}  // namespace path
