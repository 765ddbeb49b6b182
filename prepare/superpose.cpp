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
  // The positions of the pairs the fit is made over, copied for gemmi's superposition.
  std::vector<gemmi::Position> fitFirst, fitLast;
  if (mode == FitMode::Backbone)
    for (std::size_t p = 0; p < pairs; ++p)
      if (isBackbone(first[matching.first[p]])) {
        fitFirst.push_back(first[matching.first[p]].pos);
        fitLast.push_back(last[matching.last[p]].pos);
      }
  fit.overBackbone = !fitFirst.empty();
  if (!fit.overBackbone) {
    fitFirst.resize(pairs);
    fitLast.resize(pairs);
    for (std::size_t p = 0; p < pairs; ++p) {
      fitFirst[p] = first[matching.first[p]].pos;
      fitLast[p] = last[matching.last[p]].pos;
    }
  }
  fit.fitted = fitFirst.size();
  const gemmi::Transform identity;
  fit.fittedBefore = rmsd(fitFirst, fitLast, identity);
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
  // Over all pairs, straight from the sites.
  double before = 0, after = 0;
  for (std::size_t p = 0; p < pairs; ++p) {
    const gemmi::Position& a = first[matching.first[p]].pos;
    const gemmi::Position& b = last[matching.last[p]].pos;
    before += a.dist_sq(b);
    after += a.dist_sq(gemmi::Position(fit.transform.apply(b)));
  }
  fit.allBefore = pairs ? std::sqrt(before / static_cast<double>(pairs)) : 0;
  fit.allAfter = pairs ? std::sqrt(after / static_cast<double>(pairs)) : 0;
  return fit;
}

}  // namespace prepare
