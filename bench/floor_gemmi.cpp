// The floor of tweenfab-prepare: gemmi's own reading of the two input files, exactly as the program
// reads them (content-detected format, gzip when the name ends in .gz), and nothing else.
//
// Usage: bench_floor_gemmi FIRST LAST

#include <gemmi/gz.hpp>
#include <gemmi/mmread.hpp>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FIRST LAST\n", argv[0]);
    return 2;
  }
  try {
    std::size_t atoms = 0;
    for (int i = 1; i <= 2; ++i) {
      const gemmi::Structure st = gemmi::read_structure(gemmi::MaybeGzipped(argv[i]), gemmi::CoorFormat::Detect);
      for (const gemmi::Model& model : st.models)
        for (const gemmi::Chain& chain : model.chains)
          for (const gemmi::Residue& residue : chain.residues) atoms += residue.atoms.size();
    }
    std::printf("%zu atoms\n", atoms);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
