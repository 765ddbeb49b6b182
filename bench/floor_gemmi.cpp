// The floor of tweenfab-prepare: gemmi's own reading of the two input files, exactly as the program
// reads them (content-detected format, gzip when the name ends in .gz), and nothing else. Both
// structures are kept to the end, as the job needs them at once, and the process ends without taking
// them apart, as the program does.
//
// Usage: bench_floor_gemmi FIRST LAST

#include <gemmi/gz.hpp>
#include <gemmi/mmread.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FIRST LAST\n", argv[0]);
    return 2;
  }
  try {
    std::unique_ptr<gemmi::Structure> structures[2];
    std::size_t atoms = 0;
    for (int i = 0; i < 2; ++i) {
      structures[i] = std::make_unique<gemmi::Structure>(
          gemmi::read_structure(gemmi::MaybeGzipped(argv[i + 1]), gemmi::CoorFormat::Detect));
      for (const gemmi::Model& model : structures[i]->models)
        for (const gemmi::Chain& chain : model.chains)
          for (const gemmi::Residue& residue : chain.residues) atoms += residue.atoms.size();
    }
    std::printf("%zu atoms\n", atoms);
    std::fflush(stdout);
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
}
