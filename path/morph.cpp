// The per-residue screw motion, the internal-coordinate placement and the repair minimiser.

#include "path/morph.h"

#include "path/workers.h"

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <set>
#include <unordered_set>

namespace path {

namespace {

const char* const BACKBONE_FRAME[] = {"N", "CA", "C", "O", "CB"};
const char* const SUGAR_FRAME[] = {"C1'", "C2'", "C3'", "C4'", "O4'", "C5'"};

bool named(const std::string& name, const char* const* begin, const char* const* end) {
  return std::any_of(begin, end, [&](const char* n) { return name == n; });
}

bool isAminoName(const std::string& r) {
  static const std::set<std::string> amino{"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
                                           "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL",
                                           "MSE", "HSD", "HSE", "HSP", "HIE", "HID", "ASY", "CYX", "SEC"};
  return amino.count(r) != 0;
}

// The atoms whose fit gives a residue its frame: N CA C O CB of an amino acid, the sugar ring and C5'
// of a nucleotide, else every atom of the residue.
std::vector<int> frameAtoms(const std::vector<AtomInfo>& atoms, const std::vector<int>& g) {
  std::vector<int> sel;
  const bool amino = isAminoName(atoms[static_cast<std::size_t>(g[0])].resName);
  for (int k : g) {
    const std::string& nm = atoms[static_cast<std::size_t>(k)].name;
    if (amino ? named(nm, std::begin(BACKBONE_FRAME), std::end(BACKBONE_FRAME))
              : named(nm, std::begin(SUGAR_FRAME), std::end(SUGAR_FRAME)))
      sel.push_back(k);
  }
  return sel.size() >= 3 ? sel : g;
}

Eigen::Matrix3d rotationAbout(const Vec3& axis, double angle) {
  return Eigen::AngleAxisd(angle, axis).toRotationMatrix();
}

void internalCoordinates(const Coords& x, int a0, int a1, int a2, int a3, double& l, double& ang, double& tor) {
  const Vec3& p0 = x[static_cast<std::size_t>(a0)];
  const Vec3& p1 = x[static_cast<std::size_t>(a1)];
  const Vec3& p2 = x[static_cast<std::size_t>(a2)];
  l = (p0 - p1).norm();
  const Vec3 u = p0 - p1, v = p2 - p1;
  ang = std::acos(std::clamp(u.dot(v) / (u.norm() * v.norm()), -1.0, 1.0));
  tor = dihedralOf(p0, p1, p2, x[static_cast<std::size_t>(a3)]);
}

}  // namespace

Screw Screw::of(const Eigen::Matrix3d& r, const Vec3& t, const Vec3& centre) {
  Screw s;
  const double cosA = std::clamp((r.trace() - 1) / 2, -1.0, 1.0);
  const double angle = std::acos(cosA);
  if (angle < 1e-4) {
    // A (near) pure translation: the group's centre goes straight.
    s.translation = r * centre + t - centre;
    return s;
  }
  Vec3 axis;
  if (angle > M_PI - 1e-6) {
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig((r + r.transpose()) / 2);
    axis = eig.eigenvectors().col(2);
  } else {
    axis = Vec3(r(2, 1) - r(1, 2), r(0, 2) - r(2, 0), r(1, 0) - r(0, 1)) / (2 * std::sin(angle));
  }
  axis.normalize();
  s.axis = axis;
  s.angle = angle;
  s.shift = axis.dot(t);
  const Vec3 tPerp = t - s.shift * axis;
  // A point on the axis: (I - R) p = t_perp, in the plane through the centre perpendicular to the axis.
  Eigen::Matrix<double, 4, 3> a;
  a.topRows<3>() = Eigen::Matrix3d::Identity() - r;
  a.row(3) = axis.transpose();
  Eigen::Vector4d b;
  b.head<3>() = tPerp;
  b(3) = axis.dot(centre);
  s.point = a.colPivHouseholderQr().solve(b);
  return s;
}

void Screw::at(double f, Eigen::Matrix3d& r, Vec3& t) const {
  if (angle == 0.0) {
    r = Eigen::Matrix3d::Identity();
    t = f * translation;
    return;
  }
  r = rotationAbout(axis, f * angle);
  t = point - r * point + f * shift * axis;
}

double dihedralOf(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3) {
  const Vec3 b0 = p0 - p1, b1 = (p2 - p1).normalized(), b2 = p3 - p2;
  const Vec3 v = b0 - b0.dot(b1) * b1, w = b2 - b2.dot(b1) * b1;
  return std::atan2(b1.cross(v).dot(w), v.dot(w));
}

Vec3 placeAtom(const Vec3& p1, const Vec3& p2, const Vec3& p3, double length, double angle, double torsion) {
  const Vec3 bc = (p1 - p2).normalized();
  Vec3 nrm = (p2 - p3).cross(bc);
  if (nrm.norm() < 1e-8) {
    const Vec3 tmp = std::abs(bc.x()) < 0.9 ? Vec3::UnitX() : Vec3::UnitY();
    nrm = tmp.cross(bc);
  }
  nrm.normalize();
  const Vec3 m = nrm.cross(bc);
  return p1 - length * std::cos(angle) * bc + length * std::sin(angle) * std::cos(torsion) * m +
         length * std::sin(angle) * std::sin(torsion) * nrm;
}

PathModel::PathModel(const std::vector<AtomInfo>& atoms, const Topology& topo, const Coords& first,
                     const Coords& last)
    : topo_(topo), first_(first), last_(last), lastBack_(last) {
  const int n = static_cast<int>(atoms.size());
  std::vector<int> groupOf(atoms.size());
  for (int start = 0; start < n;) {
    int end = start + 1;
    while (end < n && atoms[static_cast<std::size_t>(end)].residue == atoms[static_cast<std::size_t>(start)].residue) ++end;
    Group g;
    for (int k = start; k < end; ++k) {
      g.atoms.push_back(k);
      groupOf[static_cast<std::size_t>(k)] = static_cast<int>(groups_.size());
    }
    const std::vector<int> fa = frameAtoms(atoms, g.atoms);
    Eigen::Matrix3d r = Eigen::Matrix3d::Identity();
    Vec3 t = Vec3::Zero(), centre = Vec3::Zero();
    for (int k : g.atoms) centre += first[static_cast<std::size_t>(k)];
    centre /= static_cast<double>(g.atoms.size());
    if (fa.size() >= 3) {
      kabsch(first, last, fa, r, t);
    } else {
      Vec3 cl = Vec3::Zero();
      for (int k : g.atoms) cl += last[static_cast<std::size_t>(k)];
      t = cl / static_cast<double>(g.atoms.size()) - centre;
    }
    g.screw = Screw::of(r, t, centre);
    for (int k : g.atoms) lastBack_[static_cast<std::size_t>(k)] = r.transpose() * (last[static_cast<std::size_t>(k)] - t);
    groups_.push_back(std::move(g));
    start = end;
  }
  // Inside each residue: the atoms bonded to another residue stay on straight lines in the residue's
  // frame; every other atom is placed, breadth first, from three atoms already placed.
  const auto& nb = topo.neighbours;
  for (std::size_t gi = 0; gi < groups_.size(); ++gi) {
    const std::vector<int>& g = groups_[gi].atoms;
    std::vector<int> fixed;
    for (int a : g)
      for (int b : nb[static_cast<std::size_t>(a)])
        if (groupOf[static_cast<std::size_t>(b)] != static_cast<int>(gi)) {
          fixed.push_back(a);
          break;
        }
    if (fixed.empty()) fixed.push_back(g[0]);
    std::unordered_set<int> done(fixed.begin(), fixed.end());
    std::deque<std::pair<int, int>> queue;
    for (int a : fixed)
      for (int b : nb[static_cast<std::size_t>(a)])
        if (groupOf[static_cast<std::size_t>(b)] == static_cast<int>(gi) && !done.count(b)) queue.emplace_back(b, a);
    while (!queue.empty()) {
      const auto [na, a] = queue.front();
      queue.pop_front();
      if (done.count(na)) continue;
      std::vector<int> anchors;
      for (int x : nb[static_cast<std::size_t>(a)])
        if (done.count(x) && x != na) anchors.push_back(x);
      int a2 = -1, a3 = -1;
      if (anchors.size() >= 2) {
        a2 = anchors[0];
        a3 = anchors[1];
      } else if (anchors.size() == 1) {
        for (int x : nb[static_cast<std::size_t>(anchors[0])])
          if (done.count(x) && x != a && x != na) {
            a2 = anchors[0];
            a3 = x;
            break;
          }
      }
      if (a2 >= 0) {
        Placement p{na, a, a2, a3, 0, 0, 0, 0, 0, 0};
        internalCoordinates(first_, na, a, a2, a3, p.l0, p.ang0, p.tor0);
        internalCoordinates(lastBack_, na, a, a2, a3, p.l1, p.ang1, p.tor1);
        plan_.push_back(p);
      }
      done.insert(na);
      for (int b : nb[static_cast<std::size_t>(na)])
        if (groupOf[static_cast<std::size_t>(b)] == static_cast<int>(gi) && !done.count(b)) queue.emplace_back(b, na);
    }
  }
  // The repair's terms.
  pairs_ = topo.bonds;
  for (const auto& a : topo.angles) pairs_.push_back({std::min(a[0], a[2]), std::max(a[0], a[2])});
  std::sort(pairs_.begin(), pairs_.end());
  pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
  for (const auto& p : pairs_) {
    pairFirst_.push_back((first[static_cast<std::size_t>(p[0])] - first[static_cast<std::size_t>(p[1])]).norm());
    pairLast_.push_back((last[static_cast<std::size_t>(p[0])] - last[static_cast<std::size_t>(p[1])]).norm());
  }
  for (std::size_t j = 0; j < nb.size(); ++j)
    if (nb[j].size() >= 3) {
      const std::array<int, 4> c{static_cast<int>(j), nb[j][0], nb[j][1], nb[j][2]};
      centres_.push_back(c);
      volumeFirst_.push_back(signedVolume(first, c));
      volumeLast_.push_back(signedVolume(last, c));
    }
  for (const auto& [j, k] : topo.bonds) {
    const auto& nj = nb[static_cast<std::size_t>(j)];
    const auto& nk = nb[static_cast<std::size_t>(k)];
    const auto i = std::find_if(nj.begin(), nj.end(), [&](int x) { return x != k; });
    if (i == nj.end()) continue;
    const auto l = std::find_if(nk.begin(), nk.end(), [&](int x) { return x != j && x != *i; });
    if (l == nk.end()) continue;
    const std::array<int, 4> t{*i, j, k, *l};
    auto at = [](const Coords& x, int a) { return x[static_cast<std::size_t>(a)]; };
    // A straight angle in either state leaves the torsion undefined.
    auto defined = [&](const Coords& x) {
      return (at(x, t[0]) - at(x, t[1])).cross(at(x, t[1]) - at(x, t[2])).norm() > 0.1 &&
             (at(x, t[3]) - at(x, t[2])).cross(at(x, t[1]) - at(x, t[2])).norm() > 0.1;
    };
    if (!defined(first) || !defined(last)) continue;
    const double t0 = torsionWithGradient(at(first, t[0]), at(first, t[1]), at(first, t[2]), at(first, t[3]), nullptr);
    const double t1 = torsionWithGradient(at(last, t[0]), at(last, t[1]), at(last, t[2]), at(last, t[3]), nullptr);
    torsions_.push_back(t);
    torsionFirst_.push_back(t0);
    torsionTurn_.push_back(std::remainder(t1 - t0, 2 * M_PI));
  }
}

// cos and sin of the dihedral p0-p1-p2-p3 of torsionWithGradient, without the angle itself.
bool torsionCosSin(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, double& c, double& s, Vec3* gradient) {
  const Vec3 fv = p0 - p1, gv = p1 - p2, hv = p3 - p2;
  const Vec3 a = fv.cross(gv), b = hv.cross(gv);
  const double a2 = a.squaredNorm(), b2 = b.squaredNorm(), g = gv.norm();
  if (a2 < 1e-12 || b2 < 1e-12 || g < 1e-9) return false;
  const double ab = std::sqrt(a2 * b2);
  c = a.dot(b) / ab;
  s = b.cross(a).dot(gv) / (g * ab);
  gradient[0] = -g / a2 * a;
  gradient[3] = g / b2 * b;
  gradient[1] = g / a2 * a + fv.dot(gv) / (a2 * g) * a - hv.dot(gv) / (b2 * g) * b;
  gradient[2] = -(gradient[0] + gradient[1] + gradient[3]);
  return true;
}

double torsionWithGradient(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, Vec3* gradient) {
  const Vec3 fv = p0 - p1, gv = p1 - p2, hv = p3 - p2;
  const Vec3 a = fv.cross(gv), b = hv.cross(gv);
  const double a2 = a.squaredNorm(), b2 = b.squaredNorm(), g = gv.norm();
  const double phi = std::atan2(b.cross(a).dot(gv) / g, a.dot(b));
  if (gradient != nullptr) {
    if (a2 < 1e-12 || b2 < 1e-12 || g < 1e-9) {
      for (int i = 0; i < 4; ++i) gradient[i].setZero();
      return phi;
    }
    gradient[0] = -g / a2 * a;
    gradient[3] = g / b2 * b;
    gradient[1] = g / a2 * a + fv.dot(gv) / (a2 * g) * a - hv.dot(gv) / (b2 * g) * b;
    gradient[2] = -(gradient[0] + gradient[1] + gradient[3]);
  }
  return phi;
}

Coords PathModel::base(double f) const {
  Coords y(first_.size());
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = (1 - f) * first_[i] + f * lastBack_[i];
  for (const Placement& p : plan_) {
    double dt = p.tor1 - p.tor0;
    dt = std::remainder(dt, 2 * M_PI);  // the short arc
    y[static_cast<std::size_t>(p.atom)] =
        placeAtom(y[static_cast<std::size_t>(p.a1)], y[static_cast<std::size_t>(p.a2)], y[static_cast<std::size_t>(p.a3)],
                  (1 - f) * p.l0 + f * p.l1, (1 - f) * p.ang0 + f * p.ang1, p.tor0 + f * dt);
  }
  for (const Group& g : groups_) {
    Eigen::Matrix3d r;
    Vec3 t;
    g.screw.at(f, r, t);
    for (int k : g.atoms) y[static_cast<std::size_t>(k)] = r * y[static_cast<std::size_t>(k)] + t;
  }
  return y;
}

namespace {

// The energy of the repair and its gradient, over flat coordinates. The atoms are cut into parts of
// a fixed size, which the threads take in turn: a part sets the gradient of its own atoms from the
// terms that touch them, in the order of one pass over the terms, and sums the energy of the terms
// whose first atom is its own; the parts' sums are added in their order. So the result is the same
// bits for any number of threads (and, for one part, those of a single pass).
struct Energy {
  const std::vector<std::array<int, 2>>& pairs;
  std::vector<double> pairTarget;
  const std::vector<std::array<int, 4>>& centres;
  std::vector<double> volumeTarget;
  std::vector<std::array<int, 2>> clashPairs;
  const std::vector<std::array<int, 4>>& torsions;
  std::vector<double> torsionCos, torsionSin;  // of the targets
  double clashWeight, clashDistance, volumeWeight, torsionWeight, anchorWeight;
  const Coords& anchor;
  Workers* workers;

  // The terms of each kind that touch a part's atoms, in their order.
  struct Part {
    int lo = 0, hi = 0;
    std::vector<int> pairs, centres, torsions, clashes;
  };
  std::vector<Part> parts{};
  std::vector<double> partEnergy{};

  static constexpr int PART_ATOMS = 512;

  void cut() {
    const int n = static_cast<int>(anchor.size());
    const int size = PART_ATOMS;
    const int count = std::max(1, (n + size - 1) / size);
    parts.assign(static_cast<std::size_t>(count), {});
    for (int p = 0; p < count; ++p) {
      parts[static_cast<std::size_t>(p)].lo = std::min(n, p * size);
      parts[static_cast<std::size_t>(p)].hi = std::min(n, (p + 1) * size);
    }
    auto file = [&](std::vector<int> Part::*list, int term, const int* atoms, int atomCount) {
      int seen[4];
      int distinct = 0;
      for (int q = 0; q < atomCount; ++q) {
        const int p = atoms[q] / size;
        if (std::find(seen, seen + distinct, p) == seen + distinct) {
          seen[distinct++] = p;
          (parts[static_cast<std::size_t>(p)].*list).push_back(term);
        }
      }
    };
    for (std::size_t k = 0; k < pairs.size(); ++k) file(&Part::pairs, static_cast<int>(k), pairs[k].data(), 2);
    for (std::size_t k = 0; k < centres.size(); ++k) file(&Part::centres, static_cast<int>(k), centres[k].data(), 4);
    for (std::size_t k = 0; k < torsions.size(); ++k) file(&Part::torsions, static_cast<int>(k), torsions[k].data(), 4);
    for (std::size_t k = 0; k < clashPairs.size(); ++k)
      file(&Part::clashes, static_cast<int>(k), clashPairs[k].data(), 2);
    partEnergy.assign(parts.size(), 0.0);
  }

  double evaluate(const Part& part, const Eigen::VectorXd& x, Eigen::VectorXd& g) const {
    double e = 0;
    const int lo = part.lo, hi = part.hi;
    auto mine = [&](int i) { return i >= lo && i < hi; };
    auto at = [&](int i) { return x.segment<3>(3 * static_cast<Eigen::Index>(i)); };
    auto grad = [&](int i) { return g.segment<3>(3 * static_cast<Eigen::Index>(i)); };
    g.segment(3 * static_cast<Eigen::Index>(lo), 3 * static_cast<Eigen::Index>(hi - lo)).setZero();
    for (const int k : part.pairs) {
      const auto& pk = pairs[static_cast<std::size_t>(k)];
      const Vec3 d = at(pk[0]) - at(pk[1]);
      const double r = d.norm();
      const double u = r - pairTarget[static_cast<std::size_t>(k)];
      if (mine(pk[0])) e += u * u;
      const Vec3 gd = (2 * u / std::max(r, 1e-9)) * d;
      if (mine(pk[0])) grad(pk[0]) += gd;
      if (mine(pk[1])) grad(pk[1]) -= gd;
    }
    for (const int k : part.centres) {
      const auto& c = centres[static_cast<std::size_t>(k)];
      const Vec3 o = at(c[0]);
      const Vec3 a = at(c[1]) - o, b = at(c[2]) - o, dd = at(c[3]) - o;
      const double v = a.dot(b.cross(dd));
      const double u = v - volumeTarget[static_cast<std::size_t>(k)];
      if (mine(c[0])) e += volumeWeight * u * u;
      const double s = 2 * volumeWeight * u;
      const Vec3 ga = b.cross(dd), gb = dd.cross(a), gc = a.cross(b);
      if (mine(c[1])) grad(c[1]) += s * ga;
      if (mine(c[2])) grad(c[2]) += s * gb;
      if (mine(c[3])) grad(c[3]) += s * gc;
      if (mine(c[0])) grad(c[0]) -= s * (ga + gb + gc);
    }
    for (const int k : part.torsions) {
      const auto& t = torsions[static_cast<std::size_t>(k)];
      const auto uk = static_cast<std::size_t>(k);
      Vec3 tg[4];
      double c = 0, sn = 0;
      if (!torsionCosSin(at(t[0]), at(t[1]), at(t[2]), at(t[3]), c, sn, tg)) continue;
      // 1 - cos(phi - target) and its derivative sin(phi - target), from the cos and sin of each.
      if (mine(t[0])) e += torsionWeight * (1 - (c * torsionCos[uk] + sn * torsionSin[uk]));
      const double s = torsionWeight * (sn * torsionCos[uk] - c * torsionSin[uk]);
      for (std::size_t q = 0; q < 4; ++q)
        if (mine(t[q])) grad(t[q]) += s * tg[q];
    }
    for (const int k : part.clashes) {
      const auto& p = clashPairs[static_cast<std::size_t>(k)];
      const Vec3 d = at(p[0]) - at(p[1]);
      const double r = d.norm();
      if (r >= clashDistance) continue;
      const double u = r - clashDistance;
      if (mine(p[0])) e += clashWeight * u * u;
      const Vec3 gd = (2 * clashWeight * u / std::max(r, 1e-9)) * d;
      if (mine(p[0])) grad(p[0]) += gd;
      if (mine(p[1])) grad(p[1]) -= gd;
    }
    for (int i = lo; i < hi; ++i) {
      const Vec3 d = at(i) - anchor[static_cast<std::size_t>(i)];
      e += anchorWeight * d.squaredNorm();
      grad(i) += 2 * anchorWeight * d;
    }
    return e;
  }

  // The coordinates and gradient of the evaluation under way, for its parts.
  const Eigen::VectorXd* xNow = nullptr;
  Eigen::VectorXd* gNow = nullptr;
  std::function<void(int)> runPart = [this](int p) {
    partEnergy[static_cast<std::size_t>(p)] = evaluate(parts[static_cast<std::size_t>(p)], *xNow, *gNow);
  };

  double operator()(const Eigen::VectorXd& x, Eigen::VectorXd& g) {
    xNow = &x;
    gNow = &g;
    if (workers != nullptr) {
      workers->run(static_cast<int>(parts.size()), runPart);
    } else {
      for (int p = 0; p < static_cast<int>(parts.size()); ++p) runPart(p);
    }
    double e = 0;
    for (const double v : partEnergy) e += v;
    return e;
  }
};

}  // namespace

int PathModel::repair(Coords& xs, const Coords& baseAt, double f, const RepairSettings& s, Workers* workers,
                      const std::function<void(const Eigen::VectorXd&)>& onStep) const {
  const std::size_t n = xs.size();
  Energy energy{pairs_,          {},       centres_,        {},
                {},              torsions_, {},             {},
                4 * f * (1 - f) * s.clashWeight,
                s.clashDistance, s.volumeWeight, s.torsionWeight, s.anchorWeight,
                baseAt,          workers};
  for (std::size_t k = 0; k < torsions_.size(); ++k) {
    energy.torsionCos.push_back(std::cos(torsionFirst_[k] + f * torsionTurn_[k]));
    energy.torsionSin.push_back(std::sin(torsionFirst_[k] + f * torsionTurn_[k]));
  }
  energy.pairTarget.resize(pairs_.size());
  for (std::size_t k = 0; k < pairs_.size(); ++k) energy.pairTarget[k] = (1 - f) * pairFirst_[k] + f * pairLast_[k];
  energy.volumeTarget.resize(centres_.size());
  for (std::size_t k = 0; k < centres_.size(); ++k)
    energy.volumeTarget[k] = (1 - f) * volumeFirst_[k] + f * volumeLast_[k];
  if (energy.clashWeight > 0) {
    std::vector<int> heavy;
    for (std::size_t i = 0; i < n; ++i)
      if (topo_.heavy[i]) heavy.push_back(static_cast<int>(i));
    // Pairs as close in either state are contacts the morph is meant to make, not clashes.
    auto apart = [&](const Coords& x, const std::array<int, 2>& p) {
      return (x[static_cast<std::size_t>(p[0])] - x[static_cast<std::size_t>(p[1])]).norm() >= s.clashDistance;
    };
    energy.clashPairs = pairsWithin(
        xs, heavy, s.clashDistance + 0.5,
        [&](int i, int j) { return !topo_.isExcluded(i, j) && apart(first_, {i, j}) && apart(last_, {i, j}); },
        workers);
  }
  energy.cut();
  const auto dim = static_cast<Eigen::Index>(3 * n);
  Eigen::VectorXd x(dim), g(dim), xNew(dim), gNew(dim), dir(dim);
  for (std::size_t i = 0; i < n; ++i) x.segment<3>(3 * static_cast<Eigen::Index>(i)) = xs[i];
  if (onStep) onStep(x);
  double e = energy(x, g);
  // Limited-memory BFGS with a backtracking line search. The last pairs of steps and gradient changes
  // are held in slots allocated once, oldest first in `order`, so that no iteration allocates.
  constexpr int MEMORY = 8;
  std::array<Eigen::VectorXd, MEMORY + 1> sSlot, ySlot;
  for (auto& v : sSlot) v.resize(dim);
  for (auto& v : ySlot) v.resize(dim);
  std::array<double, MEMORY + 1> rho{}, alpha{};
  std::array<int, MEMORY + 1> order{};
  for (int k = 0; k <= MEMORY; ++k) order[static_cast<std::size_t>(k)] = k;
  std::size_t held = 0;
  auto sAt = [&](std::size_t k) -> Eigen::VectorXd& { return sSlot[static_cast<std::size_t>(order[k])]; };
  auto yAt = [&](std::size_t k) -> Eigen::VectorXd& { return ySlot[static_cast<std::size_t>(order[k])]; };
  int it = 0;
  for (; it < s.maxIterations; ++it) {
    if (g.lpNorm<Eigen::Infinity>() < s.gradientTolerance) break;
    dir = -g;
    for (std::size_t k = held; k-- > 0;) {
      alpha[k] = rho[k] * sAt(k).dot(dir);
      dir -= alpha[k] * yAt(k);
    }
    if (held > 0) dir *= sAt(held - 1).dot(yAt(held - 1)) / yAt(held - 1).squaredNorm();
    for (std::size_t k = 0; k < held; ++k) {
      const double beta = rho[k] * yAt(k).dot(dir);
      dir += (alpha[k] - beta) * sAt(k);
    }
    double slope = g.dot(dir);
    if (slope >= 0) {
      dir = -g;
      slope = -g.squaredNorm();
      held = 0;
    }
    // No step moves an atom more than 0.3 A.
    double step = 1.0;
    const double longest = dir.lpNorm<Eigen::Infinity>();
    if (longest * step > 0.3) step = 0.3 / longest;
    double eNew = 0;
    bool accepted = false;
    for (int tries = 0; tries < 30; ++tries) {
      xNew = x + step * dir;
      eNew = energy(xNew, gNew);
      if (eNew <= e + 1e-4 * step * slope) {
        accepted = true;
        break;
      }
      step *= 0.5;
    }
    if (!accepted) break;
    sAt(held) = xNew - x;
    yAt(held) = gNew - g;
    const double sy = sAt(held).dot(yAt(held));
    if (sy > 1e-12) {
      rho[held] = 1.0 / sy;
      ++held;
    }
    if (held > static_cast<std::size_t>(MEMORY)) {
      // The oldest pair goes; its slot is the next free one.
      std::rotate(order.begin(), order.begin() + 1, order.end());
      std::rotate(rho.begin(), rho.begin() + 1, rho.end());
      --held;
    }
    x.swap(xNew);
    g.swap(gNew);
    e = eNew;
    if (onStep) onStep(x);
  }
  for (std::size_t i = 0; i < n; ++i) xs[i] = x.segment<3>(3 * static_cast<Eigen::Index>(i));
  return it;
}

}  // namespace path
