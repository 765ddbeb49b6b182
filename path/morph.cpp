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
    groups_[gi].planBegin = plan_.size();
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
    groups_[gi].planEnd = plan_.size();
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

Coords PathModel::base(double f, Workers* workers) const {
  Coords y(first_.size());
  // Every residue on its own: its atoms on straight lines in its frame, the placed ones from three
  // placed before them, all moved by its screw.
  forRanges(workers, groups_.size(), 64, [&](std::size_t from, std::size_t to) {
    for (std::size_t gi = from; gi < to; ++gi) {
      const Group& g = groups_[gi];
      for (const int k : g.atoms) {
        const auto i = static_cast<std::size_t>(k);
        y[i] = (1 - f) * first_[i] + f * lastBack_[i];
      }
      for (std::size_t q = g.planBegin; q < g.planEnd; ++q) {
        const Placement& p = plan_[q];
        double dt = p.tor1 - p.tor0;
        dt = std::remainder(dt, 2 * M_PI);  // the short arc
        y[static_cast<std::size_t>(p.atom)] = placeAtom(
            y[static_cast<std::size_t>(p.a1)], y[static_cast<std::size_t>(p.a2)], y[static_cast<std::size_t>(p.a3)],
            (1 - f) * p.l0 + f * p.l1, (1 - f) * p.ang0 + f * p.ang1, p.tor0 + f * dt);
      }
      Eigen::Matrix3d r;
      Vec3 t;
      g.screw.at(f, r, t);
      for (const int k : g.atoms) y[static_cast<std::size_t>(k)] = r * y[static_cast<std::size_t>(k)] + t;
    }
  });
  return y;
}

namespace {

// The repair's atoms are cut into parts of a fixed size, which the threads take in turn. For the
// energy, a part sets the gradient of its own atoms from the terms that touch them, in the order of
// one pass over the terms, and sums the energy of the terms whose first atom is its own; the parts'
// sums are added in their order. The minimiser's vector work is done part by part too: a part makes
// its own atoms' share of every vector and of every dot product, and the parts' shares of a dot
// product are added in their order. So every result is the same bits for any number of threads.
constexpr int PART_ATOMS = 512;

// Limited-memory BFGS: the last MEMORY pairs of steps s and gradient changes y, in MEMORY + 1 slots
// (the one more for the pair of the step under way).
constexpr int MEMORY = 8;
constexpr std::size_t SLOTS = MEMORY + 1;

// The dot products the minimiser takes from one pass over a part, by slot a: y.s_a and y.y_a of the
// new pair (s, y) with each pair held; s.y, y.y, g.s and g.y of the new pair (in its own slot) and the
// new gradient g; then g.g.
enum SlotSum : std::size_t { S_Y, Y_S, Y_Y, G_S, G_Y, PER_SLOT };
constexpr std::size_t G_G = PER_SLOT * SLOTS;
constexpr std::size_t SUMS = G_G + 1;

using Flat = Eigen::VectorXd;

Eigen::Map<const Vec3> atomOf(const Flat& v, int i) { return Eigen::Map<const Vec3>(v.data() + 3 * static_cast<Eigen::Index>(i)); }

// The point the energy is evaluated at: x itself, or x + step dir (a trial of the line search).
struct AtX {
  const Flat& x;
  Vec3 operator()(int i) const { return atomOf(x, i); }
};
struct AtStep {
  const Flat& x;
  const Flat& dir;
  double step;
  Vec3 operator()(int i) const { return atomOf(x, i) + step * atomOf(dir, i); }
};

}  // namespace

struct RepairSpace::Space {
  // The terms of each kind that touch a part's atoms, in their order.
  struct Part {
    int lo = 0, hi = 0;
    std::vector<int> pairs, centres, torsions, clashes;
  };
  const PathModel* model = nullptr;
  std::vector<Part> parts;
  std::vector<double> pairTarget, volumeTarget, torsionCos, torsionSin;  // cos and sin of the torsions' targets
  std::vector<std::array<int, 2>> clashPairs;
  Flat x, g, xNew, gNew, dir;
  std::array<Flat, SLOTS> s, y;
  std::vector<double> partEnergy, partLongest;
  std::vector<std::array<double, SUMS>> partSums;

  // Files term `term` with every part that holds one of its atoms, once each.
  void file(std::vector<int> Part::*list, int term, const int* atoms, int atomCount) {
    int seen[4];
    int distinct = 0;
    for (int q = 0; q < atomCount; ++q) {
      const int p = atoms[q] / PART_ATOMS;
      if (std::find(seen, seen + distinct, p) == seen + distinct) {
        seen[distinct++] = p;
        (parts[static_cast<std::size_t>(p)].*list).push_back(term);
      }
    }
  }
};

RepairSpace::RepairSpace() : space_(std::make_unique<Space>()) {}
RepairSpace::~RepairSpace() = default;

namespace {

using Space = RepairSpace::Space;

// The repair energy and its gradient.
struct Energy {
  const Space& sp;
  const std::vector<std::array<int, 2>>& pairs;
  const std::vector<std::array<int, 4>>& centres;
  const std::vector<std::array<int, 4>>& torsions;
  double clashWeight, clashDistance, volumeWeight, torsionWeight, anchorWeight;
  const Coords& anchor;

  template <class At>
  double evaluate(const Space::Part& part, const At& at, Flat& g) const {
    double e = 0;
    const int lo = part.lo, hi = part.hi;
    auto mine = [&](int i) { return i >= lo && i < hi; };
    auto grad = [&](int i) { return g.segment<3>(3 * static_cast<Eigen::Index>(i)); };
    g.segment(3 * static_cast<Eigen::Index>(lo), 3 * static_cast<Eigen::Index>(hi - lo)).setZero();
    for (const int k : part.pairs) {
      const auto& pk = pairs[static_cast<std::size_t>(k)];
      const Vec3 d = at(pk[0]) - at(pk[1]);
      const double r = d.norm();
      const double u = r - sp.pairTarget[static_cast<std::size_t>(k)];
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
      const double u = v - sp.volumeTarget[static_cast<std::size_t>(k)];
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
      if (mine(t[0])) e += torsionWeight * (1 - (c * sp.torsionCos[uk] + sn * sp.torsionSin[uk]));
      const double s = torsionWeight * (sn * sp.torsionCos[uk] - c * sp.torsionSin[uk]);
      for (std::size_t q = 0; q < 4; ++q)
        if (mine(t[q])) grad(t[q]) += s * tg[q];
    }
    for (const int k : part.clashes) {
      const auto& p = sp.clashPairs[static_cast<std::size_t>(k)];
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
};

void runParts(Workers* workers, std::size_t count, const std::function<void(int)>& part) {
  if (workers != nullptr) workers->run(static_cast<int>(count), part);
  else
    for (std::size_t p = 0; p < count; ++p) part(static_cast<int>(p));
}

}  // namespace

int PathModel::repair(Coords& xs, const Coords& baseAt, double f, const RepairSettings& s, RepairSpace& space,
                      Workers* workers, const std::function<void(const Eigen::VectorXd&)>& onStep) const {
  Space& sp = *space.space_;
  const std::size_t n = xs.size();
  const auto dim = static_cast<Eigen::Index>(3 * n);
  if (sp.model != this) {
    // The parts and the terms that touch them, but for the clashes: the same for every repair.
    sp.model = this;
    const int atoms = static_cast<int>(n);
    const int count = std::max(1, (atoms + PART_ATOMS - 1) / PART_ATOMS);
    sp.parts.assign(static_cast<std::size_t>(count), {});
    for (int p = 0; p < count; ++p) {
      sp.parts[static_cast<std::size_t>(p)].lo = std::min(atoms, p * PART_ATOMS);
      sp.parts[static_cast<std::size_t>(p)].hi = std::min(atoms, (p + 1) * PART_ATOMS);
    }
    for (std::size_t k = 0; k < pairs_.size(); ++k) sp.file(&Space::Part::pairs, static_cast<int>(k), pairs_[k].data(), 2);
    for (std::size_t k = 0; k < centres_.size(); ++k)
      sp.file(&Space::Part::centres, static_cast<int>(k), centres_[k].data(), 4);
    for (std::size_t k = 0; k < torsions_.size(); ++k)
      sp.file(&Space::Part::torsions, static_cast<int>(k), torsions_[k].data(), 4);
    sp.pairTarget.resize(pairs_.size());
    sp.volumeTarget.resize(centres_.size());
    sp.torsionCos.resize(torsions_.size());
    sp.torsionSin.resize(torsions_.size());
    for (Flat* v : {&sp.x, &sp.g, &sp.xNew, &sp.gNew, &sp.dir}) v->resize(dim);
    for (std::size_t a = 0; a < SLOTS; ++a) {
      sp.s[a].resize(dim);
      sp.y[a].resize(dim);
    }
    sp.partEnergy.assign(sp.parts.size(), 0.0);
    sp.partLongest.assign(sp.parts.size(), 0.0);
    sp.partSums.assign(sp.parts.size(), {});
  }
  const std::size_t partCount = sp.parts.size();

  // The targets at f.
  forRanges(workers, pairs_.size(), 8192, [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) sp.pairTarget[k] = (1 - f) * pairFirst_[k] + f * pairLast_[k];
  });
  forRanges(workers, centres_.size(), 8192, [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) sp.volumeTarget[k] = (1 - f) * volumeFirst_[k] + f * volumeLast_[k];
  });
  forRanges(workers, torsions_.size(), 2048, [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      sp.torsionCos[k] = std::cos(torsionFirst_[k] + f * torsionTurn_[k]);
      sp.torsionSin[k] = std::sin(torsionFirst_[k] + f * torsionTurn_[k]);
    }
  });
  const Energy energy{sp,          pairs_,         centres_,         torsions_, 4 * f * (1 - f) * s.clashWeight,
                      s.clashDistance, s.volumeWeight, s.torsionWeight, s.anchorWeight, baseAt};
  sp.clashPairs.clear();
  if (energy.clashWeight > 0) {
    std::vector<int> heavy;
    for (std::size_t i = 0; i < n; ++i)
      if (topo_.heavy[i]) heavy.push_back(static_cast<int>(i));
    // Pairs as close in either state are contacts the morph is meant to make, not clashes.
    auto apart = [&](const Coords& x, const std::array<int, 2>& p) {
      return (x[static_cast<std::size_t>(p[0])] - x[static_cast<std::size_t>(p[1])]).norm() >= s.clashDistance;
    };
    sp.clashPairs = pairsWithin(
        xs, heavy, s.clashDistance + 0.5,
        [&](int i, int j) { return !topo_.isExcluded(i, j) && apart(first_, {i, j}) && apart(last_, {i, j}); },
        workers);
  }
  for (Space::Part& part : sp.parts) part.clashes.clear();
  for (std::size_t k = 0; k < sp.clashPairs.size(); ++k)
    sp.file(&Space::Part::clashes, static_cast<int>(k), sp.clashPairs[k].data(), 2);

  Flat &x = sp.x, &g = sp.g, &xNew = sp.xNew, &gNew = sp.gNew, &dir = sp.dir;
  for (std::size_t i = 0; i < n; ++i) x.segment<3>(3 * static_cast<Eigen::Index>(i)) = xs[i];
  if (onStep) onStep(x);

  // The pairs held, oldest first: slot order[k] holds pair k, order[held] is the next free slot.
  std::array<int, SLOTS> order{};
  for (std::size_t k = 0; k < SLOTS; ++k) order[k] = static_cast<int>(k);
  std::array<double, SLOTS> rho{}, alpha{}, cs{}, cy{};
  std::size_t held = 0;
  // The dot products among the slots' vectors and the gradient: sy[a][b] = s_a.y_b, yy[a][b] = y_a.y_b,
  // gs[a] = g.s_a, gy[a] = g.y_a, gg = g.g.
  std::array<std::array<double, SLOTS>, SLOTS> sy{}, yy{};
  std::array<double, SLOTS> gs{}, gy{};
  double gg = 0;
  double cg = -1;  // dir = cg g + sum over k of cy[k] y_order[k] + cs[k] s_order[k]
  double step = 0;
  auto blockOf = [&](int p, const Flat& v) {
    const Space::Part& part = sp.parts[static_cast<std::size_t>(p)];
    return v.segment(3 * static_cast<Eigen::Index>(part.lo), 3 * static_cast<Eigen::Index>(part.hi - part.lo));
  };
  auto ownBlockOf = [&](int p, Flat& v) {
    const Space::Part& part = sp.parts[static_cast<std::size_t>(p)];
    return v.segment(3 * static_cast<Eigen::Index>(part.lo), 3 * static_cast<Eigen::Index>(part.hi - part.lo));
  };
  // The jobs of an iteration, made once (so that no iteration allocates).
  const std::function<void(int)> start = [&](int p) {
    sp.partEnergy[static_cast<std::size_t>(p)] = energy.evaluate(sp.parts[static_cast<std::size_t>(p)], AtX{x}, g);
    const auto gb = blockOf(p, g);
    sp.partSums[static_cast<std::size_t>(p)][G_G] = gb.dot(gb);
    sp.partLongest[static_cast<std::size_t>(p)] = gb.size() > 0 ? gb.lpNorm<Eigen::Infinity>() : 0.0;
  };
  const std::function<void(int)> direction = [&](int p) {
    auto d = ownBlockOf(p, dir);
    d = cg * blockOf(p, g);
    for (std::size_t k = 0; k < held; ++k) d += cy[k] * blockOf(p, sp.y[static_cast<std::size_t>(order[k])]);
    for (std::size_t k = 0; k < held; ++k) d += cs[k] * blockOf(p, sp.s[static_cast<std::size_t>(order[k])]);
    sp.partLongest[static_cast<std::size_t>(p)] = d.size() > 0 ? d.lpNorm<Eigen::Infinity>() : 0.0;
  };
  // A trial point x + step dir: its energy and gradient, and, for the step's pair should it be taken,
  // the pair itself in the free slot and its dot products with the pairs held and with itself.
  const std::function<void(int)> trial = [&](int p) {
    const Space::Part& part = sp.parts[static_cast<std::size_t>(p)];
    const AtStep at{x, dir, step};
    for (int i = part.lo; i < part.hi; ++i) xNew.segment<3>(3 * static_cast<Eigen::Index>(i)) = at(i);
    sp.partEnergy[static_cast<std::size_t>(p)] = energy.evaluate(part, at, gNew);
    const auto free = static_cast<std::size_t>(order[held]);
    auto sb = ownBlockOf(p, sp.s[free]);
    auto yb = ownBlockOf(p, sp.y[free]);
    sb = blockOf(p, xNew) - blockOf(p, x);
    yb = blockOf(p, gNew) - blockOf(p, g);
    const auto gb = blockOf(p, gNew);
    std::array<double, SUMS>& sums = sp.partSums[static_cast<std::size_t>(p)];
    for (std::size_t k = 0; k < held; ++k) {
      const auto a = static_cast<std::size_t>(order[k]);
      sums[PER_SLOT * a + Y_S] = yb.dot(blockOf(p, sp.s[a]));
      sums[PER_SLOT * a + Y_Y] = yb.dot(blockOf(p, sp.y[a]));
    }
    sums[PER_SLOT * free + S_Y] = sb.dot(yb);
    sums[PER_SLOT * free + Y_Y] = yb.dot(yb);
    sums[PER_SLOT * free + G_S] = gb.dot(sb);
    sums[PER_SLOT * free + G_Y] = gb.dot(yb);
    sums[G_G] = gb.dot(gb);
    sp.partLongest[static_cast<std::size_t>(p)] = gb.size() > 0 ? gb.lpNorm<Eigen::Infinity>() : 0.0;
  };
  auto total = [&](std::size_t index) {
    double t = 0;
    for (std::size_t p = 0; p < partCount; ++p) t += sp.partSums[p][index];
    return t;
  };
  auto energySum = [&] {
    double e = 0;
    for (const double v : sp.partEnergy) e += v;
    return e;
  };
  auto longest = [&] { return *std::max_element(sp.partLongest.begin(), sp.partLongest.end()); };

  runParts(workers, partCount, start);
  double e = energySum();
  gg = total(G_G);
  double gLongest = longest();
  int it = 0;
  for (; it < s.maxIterations; ++it) {
    if (gLongest < s.gradientTolerance) break;
    // The two-loop recursion of L-BFGS on the coefficients of dir over g and the pairs, from the dot
    // products held: the same direction as on the vectors themselves, with one pass over them.
    cg = -1;
    cs.fill(0);
    cy.fill(0);
    auto slot = [&](std::size_t k) { return static_cast<std::size_t>(order[k]); };
    for (std::size_t k = held; k-- > 0;) {
      // s_k . q, q = cg g + sum of cy[j] y_j
      double sq = cg * gs[slot(k)];
      for (std::size_t j = 0; j < held; ++j) sq += cy[j] * sy[slot(k)][slot(j)];
      alpha[k] = rho[k] * sq;
      cy[k] -= alpha[k];
    }
    if (held > 0) {
      const double scale = sy[slot(held - 1)][slot(held - 1)] / yy[slot(held - 1)][slot(held - 1)];
      cg *= scale;
      for (std::size_t j = 0; j < held; ++j) cy[j] *= scale;
    }
    for (std::size_t k = 0; k < held; ++k) {
      // y_k . r, r = cg g + sum of cy[j] y_j + cs[j] s_j
      double yr = cg * gy[slot(k)];
      for (std::size_t j = 0; j < held; ++j) yr += cy[j] * yy[slot(k)][slot(j)] + cs[j] * sy[slot(j)][slot(k)];
      const double beta = rho[k] * yr;
      cs[k] += alpha[k] - beta;
    }
    double slope = cg * gg;
    for (std::size_t j = 0; j < held; ++j) slope += cy[j] * gy[slot(j)] + cs[j] * gs[slot(j)];
    if (slope >= 0) {
      cg = -1;
      cs.fill(0);
      cy.fill(0);
      slope = -gg;
      held = 0;
    }
    runParts(workers, partCount, direction);
    // No step moves an atom more than 0.3 A.
    step = 1.0;
    const double most = longest();
    if (most * step > 0.3) step = 0.3 / most;
    double eNew = 0;
    bool accepted = false;
    for (int tries = 0; tries < 30; ++tries) {
      runParts(workers, partCount, trial);
      eNew = energySum();
      if (eNew <= e + 1e-4 * step * slope) {
        accepted = true;
        break;
      }
      step *= 0.5;
    }
    if (!accepted) break;
    // The new pair's dot products with itself and the pairs held; the new gradient's with the pairs
    // held come from the old one's: g'.s_a = g.s_a + y.s_a (and the same with y_a), as y = g' - g.
    const std::size_t fresh = slot(held);
    for (std::size_t k = 0; k < held; ++k) {
      const std::size_t a = slot(k);
      sy[a][fresh] = total(PER_SLOT * a + Y_S);
      yy[fresh][a] = yy[a][fresh] = total(PER_SLOT * a + Y_Y);
      gs[a] += sy[a][fresh];
      gy[a] += yy[a][fresh];
    }
    sy[fresh][fresh] = total(PER_SLOT * fresh + S_Y);
    yy[fresh][fresh] = total(PER_SLOT * fresh + Y_Y);
    gs[fresh] = total(PER_SLOT * fresh + G_S);
    gy[fresh] = total(PER_SLOT * fresh + G_Y);
    gg = total(G_G);
    gLongest = longest();
    const double curvature = sy[fresh][fresh];
    if (curvature > 1e-12) {
      rho[held] = 1.0 / curvature;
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
