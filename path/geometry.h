#pragma once
// The chemistry a morph is judged by: bonds, angles and CA-CA pairs inferred from the first state, and
// the deviations of a frame from the values interpolated between the two states.

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <Eigen/LU>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace path {

using Vec3 = Eigen::Vector3d;
using Coords = std::vector<Vec3>;

/// What the geometry needs to know of one atom (from the first state's columns).
struct AtomInfo {
  std::string name;      ///< columns 13-16, trimmed
  std::string resName;   ///< columns 18-20, trimmed
  char chain = ' ';
  std::int32_t resSeq = 0;
  char iCode = ' ';
  std::string element;   ///< columns 77-78 (upper case, trimmed) or guessed from the atom name
  int residue = 0;       ///< index of its residue (consecutive atoms of one chain, number, code and name)
};

/// Bonds closer than the sum of covalent radii + this in the first state.
inline constexpr double BOND_TOLERANCE = 0.40;
/// Heavy atoms closer than this, neither bonded nor 1-3, clash.
inline constexpr double CLASH_DISTANCE = 2.2;

/// The element of an atom from its columns: columns 77-78 when given, else guessed from the name.
std::string elementOf(const std::string& nameColumns, const std::string& elementColumns);

/// The covalent radius used for bonds (Cordero 2008, carbon sp3), 0 for metal ions and unknowns.
double bondRadius(const std::string& element);

/// Bonds, angles, CA-CA pairs and the pairs a clash never counts, all from the first state.
struct Topology {
  std::vector<std::array<int, 2>> bonds;   ///< i < j
  std::vector<std::array<int, 3>> angles;  ///< i, centre, k
  std::vector<std::array<int, 2>> caPairs; ///< consecutive CA of one chain, under 4.3 A apart
  std::vector<std::array<int, 2>> excluded;  ///< 1-2 and 1-3 pairs, i < j, sorted
  std::vector<std::vector<int>> neighbours;
  std::vector<bool> heavy;
  /// Chiral centres: an atom with three or more neighbours whose first three make a signed volume of
  /// the same sign, at least 0.5 A^3, in both states.
  std::vector<std::array<int, 4>> chiral;
  bool isExcluded(int i, int j) const;
};

Topology inferTopology(const std::vector<AtomInfo>& atoms, const Coords& first, const Coords& last);

/// The signed volume (a - c) . ((b - c) x (d - c)) of centre c and neighbours a, b, d.
double signedVolume(const Coords& x, const std::array<int, 4>& centre);

class Workers;

/// Pairs i < j of the selected atoms closer than `radius` for which `keep` (when given) holds, sorted,
/// by a cell grid; with `workers` the atoms are taken in parts on their threads (the same pairs).
std::vector<std::array<int, 2>> pairsWithin(const Coords& x, const std::vector<int>& selected, double radius,
                                            const std::function<bool(int, int)>& keep = {},
                                            Workers* workers = nullptr);

/// The worst deviations of one frame at fraction f, with the bond that has the worst.
struct FrameMeasure {
  double bondMax = 0, angleMax = 0, caMax = 0;
  int worstBond = -1;
  double rmsdToLast = 0;
};

/// The bond lengths, angles (degrees) and CA-CA distances of the two states, every frame's reference.
struct EndValues {
  std::vector<double> bond0, bond1, angle0, angle1, ca0, ca1;
};

EndValues endValues(const Coords& first, const Coords& last, const Topology& topo);

FrameMeasure measureFrame(const Coords& x, double f, const EndValues& ends, const Coords& last, const Topology& topo);

/// Heavy atoms closer than CLASH_DISTANCE, neither bonded nor 1-3.
int countClashes(const Coords& x, const Topology& topo);

/// The deviation of bond b at fraction f: |d - ((1 - f) d0 + f d1)|.
inline double bondDeviation(const Coords& x, double f, double d0, double d1, int i, int j) {
  return std::abs((x[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(j)]).norm() - ((1 - f) * d0 + f * d1));
}

double rmsd(const Coords& a, const Coords& b);

/// The rigid transform x -> R x + t that takes `from` onto `to` by least squares over `sel`.
void kabsch(const Coords& from, const Coords& to, const std::vector<int>& sel, Eigen::Matrix3d& r, Vec3& t);

}  // namespace path
