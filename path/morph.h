#pragma once
// The geometric path between the two states: every residue moved along the screw of its own
// least-squares fit, the atoms inside it placed by interpolated internal coordinates, then repaired by
// a minimiser over bond and 1-3 distances, signed volumes (chirality and planarity) and, away from the
// ends, heavy-atom clashes.

#include "path/geometry.h"

#include <Eigen/Core>

#include <functional>
#include <memory>
#include <vector>

namespace path {

class Workers;

/// x -> R x + t as a screw: a turn by `angle` about the line through `point` along `axis`, and a shift
/// along it. at(f) turns by f angle and shifts by f shift; at(1) is the map itself.
struct Screw {
  Vec3 axis = Vec3::UnitZ();
  double angle = 0;
  Vec3 point = Vec3::Zero();
  double shift = 0;
  Vec3 translation = Vec3::Zero();  ///< for a (near) pure translation
  static Screw of(const Eigen::Matrix3d& r, const Vec3& t, const Vec3& centre);
  void at(double f, Eigen::Matrix3d& r, Vec3& t) const;
};

/// The point p0 with |p0 p1| = length, angle p0-p1-p2 and dihedral p0-p1-p2-p3 as given (radians).
Vec3 placeAtom(const Vec3& p1, const Vec3& p2, const Vec3& p3, double length, double angle, double torsion);

double dihedralOf(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3);

/// Weights and limits of the repair.
struct RepairSettings {
  double volumeWeight = 0.1;
  double clashWeight = 0.02;     ///< at f = 1/2; scaled by 4 f (1 - f), so none at either end
  double clashDistance = 2.4;     ///< heavy pairs pushed apart to this
  double torsionWeight = 0.02;    ///< each bond's torsion towards its interpolated value (short arc)
  double anchorWeight = 0.002;    ///< keeps the repair near the interpolation it starts from
  int maxIterations = 100;
  double gradientTolerance = 1e-4;
};

class RepairSpace;

class PathModel {
 public:
  PathModel(const std::vector<AtomInfo>& atoms, const Topology& topo, const Coords& first, const Coords& last);

  /// The screw-and-internal-coordinate interpolation at f. With `workers` the residues are placed on
  /// their threads (the same bits).
  Coords base(double f, Workers* workers = nullptr) const;

  /// Moves `x` (started from the previous frame) to the minimum of the repair energy at f, working in
  /// `space` (made for the first repair, used again by the next ones). Returns the number of iterations
  /// taken. With `workers` the energy and the minimiser's vector work are computed on their threads,
  /// to the same bits. `onStep`, when given, sees the minimiser's own way down: the start and every
  /// accepted step, as flat coordinates (x, y, z of each atom).
  int repair(Coords& x, const Coords& base, double f, const RepairSettings& s, RepairSpace& space,
             Workers* workers = nullptr, const std::function<void(const Eigen::VectorXd&)>& onStep = {}) const;

  const Coords& first() const { return first_; }
  const Coords& last() const { return last_; }
  const Topology& topology() const { return topo_; }

 private:
  struct Group {
    std::vector<int> atoms;
    Screw screw;
    std::size_t planBegin = 0, planEnd = 0;  // its atoms' placements in plan_
  };
  struct Placement {
    int atom, a1, a2, a3;
    double l0, ang0, tor0, l1, ang1, tor1;
  };
  const Topology& topo_;
  Coords first_, last_, lastBack_;
  std::vector<Group> groups_;
  std::vector<Placement> plan_;
  std::vector<std::array<int, 2>> pairs_;  // bonds and 1-3 pairs
  std::vector<double> pairFirst_, pairLast_;
  std::vector<std::array<int, 4>> centres_;  // every atom with three or more neighbours
  std::vector<double> volumeFirst_, volumeLast_;
  std::vector<std::array<int, 4>> torsions_;  // one about every bond whose two atoms have other neighbours
  std::vector<double> torsionFirst_, torsionTurn_;
};

/// What the repairs of one path work in: the repair energy's terms cut into parts of the atoms, their
/// targets, and the minimiser's vectors, made by the first repair and used again by the later ones.
class RepairSpace {
 public:
  RepairSpace();
  ~RepairSpace();
  RepairSpace(const RepairSpace&) = delete;
  RepairSpace& operator=(const RepairSpace&) = delete;
  struct Space;  // what is in it: morph.cpp's own

 private:
  friend class PathModel;
  std::unique_ptr<Space> space_;
};

/// The dihedral angle p0-p1-p2-p3 of the repair's torsion term (radians) and its gradient.
double torsionWithGradient(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, Vec3* gradient);

}  // namespace path
