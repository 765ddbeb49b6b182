// The fit, through gemmi's quaternion superposition.

#include "prepare/superpose.h"

#include <gemmi/qcp.hpp>
#include <gemmi/resinfo.hpp>

#include <cmath>

namespace prepare {

bool isBackbone(const Site& site) {
  const std::string_view name = site.name();
  if (name != "CA" && name != "P") return false;
  const gemmi::ResidueInfo info = gemmi::find_tabulated_residue(site.residue->name);
  return name == "CA" ? info.is_amino_acid() : info.is_nucleic_acid();
}

namespace {

double rmsd(const std::vector<gemmi::Position>& a, const std::vector<gemmi::Position>& b,
            const gemmi::Transform& moveB) {
  if (a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i].dist_sq(gemmi::Position(moveB.apply(b[i])));
  return std::sqrt(sum / static_cast<double>(a.size()));
}

}  // namespace

Fit superpose(const std::vector<Site>& first, const std::vector<Site>& last, const Matching& matching,
              FitMode mode) {
  Fit fit;
  const std::size_t pairs = matching.first.size();
  std::vector<gemmi::Position> allFirst(pairs), allLast(pairs);
  std::vector<gemmi::Position> fitFirst, fitLast;
  for (std::size_t p = 0; p < pairs; ++p) {
    allFirst[p] = first[matching.first[p]].pos;
    allLast[p] = last[matching.last[p]].pos;
    if (mode == FitMode::Backbone && isBackbone(first[matching.first[p]])) {
      fitFirst.push_back(allFirst[p]);
      fitLast.push_back(allLast[p]);
    }
  }
  fit.overBackbone = !fitFirst.empty();
  if (!fit.overBackbone) {
    fitFirst = allFirst;
    fitLast = allLast;
  }
  fit.fitted = fitFirst.size();
  const gemmi::Transform identity;
  fit.fittedBefore = rmsd(fitFirst, fitLast, identity);
  fit.allBefore = rmsd(allFirst, allLast, identity);
  if (mode != FitMode::None && fit.fitted > 0) {
    if (fit.fitted < 3) {
      fit.translationOnly = true;
      gemmi::Vec3 shift;
      for (std::size_t i = 0; i < fit.fitted; ++i) shift += fitFirst[i] - fitLast[i];
      fit.transform.vec = shift / static_cast<double>(fit.fitted);
    } else {
      fit.transform = gemmi::superpose_positions(fitFirst.data(), fitLast.data(), fit.fitted, nullptr).transform;
    }
  }
  fit.fittedAfter = rmsd(fitFirst, fitLast, fit.transform);
  fit.allAfter = rmsd(allFirst, allLast, fit.transform);
  return fit;
}

}  // namespace prepare
