// The fit, through gemmi's quaternion superposition.

#include "prepare/superpose.h"

#include <gemmi/qcp.hpp>
#include <gemmi/resinfo.hpp>

#include <Eigen/LU>
#include <Eigen/SVD>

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

// The least-squares fit of `b` onto `a` through the singular value decomposition of their covariance
// (Kabsch), which stays optimal where the atoms of a state lie on a line; `collinear` tells when the
// covariance has rank one (the turn about that line is then not fixed by the atoms).
gemmi::Transform svdFit(const std::vector<gemmi::Position>& a, const std::vector<gemmi::Position>& b, bool& collinear) {
  Eigen::Vector3d ca = Eigen::Vector3d::Zero(), cb = Eigen::Vector3d::Zero();
  for (std::size_t i = 0; i < a.size(); ++i) {
    ca += Eigen::Vector3d(a[i].x, a[i].y, a[i].z);
    cb += Eigen::Vector3d(b[i].x, b[i].y, b[i].z);
  }
  ca /= static_cast<double>(a.size());
  cb /= static_cast<double>(b.size());
  Eigen::Matrix3d h = Eigen::Matrix3d::Zero();
  for (std::size_t i = 0; i < a.size(); ++i)
    h += (Eigen::Vector3d(b[i].x, b[i].y, b[i].z) - cb) * (Eigen::Vector3d(a[i].x, a[i].y, a[i].z) - ca).transpose();
  Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
  const Eigen::Vector3d sv = svd.singularValues();
  collinear = sv(1) <= 1e-9 * std::max(sv(0), 1e-300);
  Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
  if ((svd.matrixV() * svd.matrixU().transpose()).determinant() < 0) d(2, 2) = -1;
  const Eigen::Matrix3d r = svd.matrixV() * d * svd.matrixU().transpose();
  const Eigen::Vector3d t = ca - r * cb;
  gemmi::Transform transform;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) transform.mat[i][j] = r(i, j);
    transform.vec.at(i) = t(i);
  }
  return transform;
}

bool finite(const gemmi::Transform& t) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(t.vec.at(i))) return false;
    for (int j = 0; j < 3; ++j)
      if (!std::isfinite(t.mat[i][j])) return false;
  }
  return true;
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
      // gemmi's quaternion fit, unless it is not the least-squares one: with the atoms of a state on a
      // line it can return a far worse transform, or NaN (and it then writes to standard error), so
      // there it is not called at all; elsewhere the SVD's fit is taken when it is better.
      const gemmi::Transform svd = svdFit(fitFirst, fitLast, fit.collinear);
      const double svdAfter = rmsd(fitFirst, fitLast, svd);
      double quaternionAfter = NAN;
      gemmi::Transform quaternion;
      if (!fit.collinear) {
        quaternion = gemmi::superpose_positions(fitFirst.data(), fitLast.data(), fit.fitted, nullptr).transform;
        if (finite(quaternion)) quaternionAfter = rmsd(fitFirst, fitLast, quaternion);
      }
      fit.transform = std::isfinite(quaternionAfter) && quaternionAfter <= svdAfter + 1e-4 ? quaternion : svd;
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
