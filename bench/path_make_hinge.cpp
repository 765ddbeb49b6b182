// Writes a pair for tweenfab-path's benchmark: first.pdb and last.pdb in a folder, ATOMS atoms of real
// chemistry with a hinge motion.
//
// The first state is copies of a structure in tweenfab's input shape (the example's model 1: protein
// with hydrogens and DNA), laid on a grid 70 A apart, each copy's chains named afresh, cut at ATOMS
// atoms. The last state turns, in every copy, the protein's residues after HINGE (and the carbonyl O
// of HINGE) about the CA-C bond of residue HINGE by ANGLE degrees: every bond and angle is kept, the
// hinge's torsion changes, and the far end of the chain travels tens of Angstroms on an arc that a
// straight line cuts across.
//
// Usage: bench_path_hinge ATOMS FOLDER SOURCE [HINGE [ANGLE]]   (defaults: residue 25, -60 degrees)

#include <Eigen/Geometry>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Line {
  std::string text;
  Eigen::Vector3d at;
  int resSeq;
  std::string name;
  char chain;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: bench_path_hinge ATOMS FOLDER SOURCE [HINGE [ANGLE]]\n";
    return 2;
  }
  const long atoms = std::strtol(argv[1], nullptr, 10);
  const std::string folder = argv[2];
  const int hinge = argc > 4 ? std::atoi(argv[4]) : 25;
  const double angle = (argc > 5 ? std::atof(argv[5]) : -60.0) * M_PI / 180;
  std::ifstream in(argv[3]);
  std::vector<Line> source;
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("ATOM", 0) != 0 && l.rfind("HETATM", 0) != 0) continue;
    l.resize(80, ' ');
    std::string name = l.substr(12, 4);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    source.push_back({l, {std::stod(l.substr(30, 8)), std::stod(l.substr(38, 8)), std::stod(l.substr(46, 8))},
                      std::stoi(l.substr(22, 4)), name, l[21]});
  }
  if (source.empty() || atoms < 1 || atoms > 99998) {
    std::cerr << "bench_path_hinge: no atoms in " << argv[3] << " or ATOMS outside 1 to 99998\n";
    return 1;
  }
  Eigen::Vector3d ca = Eigen::Vector3d::Zero(), c = Eigen::Vector3d::Zero();
  for (const Line& l : source)
    if (l.chain == 'A' && l.resSeq == hinge) {
      if (l.name == "CA") ca = l.at;
      if (l.name == "C") c = l.at;
    }
  const Eigen::AngleAxisd turn(angle, (c - ca).normalized());
  const char* chainNames = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::ostringstream first, last;
  first << std::string("REMARK   tweenfab-path benchmark pair, first state").append(29, ' ') << "\n";
  last << std::string("REMARK   tweenfab-path benchmark pair, last state ").append(29, ' ') << "\n";
  for (long k = 0; k < atoms; ++k) {
    const std::size_t copy = static_cast<std::size_t>(k) / source.size();
    const Line& l = source[static_cast<std::size_t>(k) % source.size()];
    const Eigen::Vector3d shift(70.0 * static_cast<double>(copy % 5), 70.0 * static_cast<double>((copy / 5) % 5),
                                70.0 * static_cast<double>(copy / 25));
    const bool moves = l.chain == 'A' && (l.resSeq > hinge || (l.resSeq == hinge && l.name == "O"));
    const Eigen::Vector3d a = l.at + shift, b = (moves ? Eigen::Vector3d(ca + turn * (l.at - ca)) : l.at) + shift;
    // Each copy's chains get names of their own: three chains a copy, 62 names.
    const int chainIndex = static_cast<int>((copy * 3 + (l.chain == 'A' ? 0 : l.chain == 'B' ? 1 : 2)) % 62);
    std::string text = l.text;
    char serial[24];  // five columns: the pair holds at most 99 998 atoms
    std::snprintf(serial, sizeof serial, "%5ld", k + 1);
    text.replace(6, 5, serial);
    text[21] = chainNames[chainIndex];
    char xyz[32];
    std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", a.x(), a.y(), a.z());
    first << text.substr(0, 30) << xyz << text.substr(54) << "\n";
    std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", b.x(), b.y(), b.z());
    last << text.substr(0, 30) << xyz << text.substr(54) << "\n";
  }
  first << "END\n";
  last << "END\n";
  std::ofstream(folder + "/first.pdb") << first.str();
  std::ofstream(folder + "/last.pdb") << last.str();
  return 0;
}
