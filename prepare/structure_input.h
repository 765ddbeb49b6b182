#pragma once
// Reading one state: a structure file of any common shape through gemmi, one of its models, and the
// atoms of that model that take part (a selection, one alternate location of each atom).

#include <gemmi/model.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prepare {

/// One atom of a state, with the chain and residue it belongs to (all owned by the structure), and a
/// copy of what the pairing, the fit and the writing read of the atom itself: they then walk the
/// sites in order instead of visiting every atom of the structure again.
struct Site {
  const gemmi::Chain* chain;
  const gemmi::Residue* residue;
  const gemmi::Atom* atom;
  gemmi::Position pos;
  float occupancy;
  float tempFactor;
  gemmi::Element element;
  char altloc;  ///< '\0' when the atom has none
  signed char charge;
  /// The atom name as the PDB format aligns it (gemmi's padded name: a one-letter element's name
  /// after a blank), when it has at most 8 characters; `namePad` is that blank (0 or 1).
  std::uint8_t paddedLength;
  std::uint8_t namePad;
  char paddedName[8];

  static Site of(const gemmi::Chain& chain, const gemmi::Residue& residue, const gemmi::Atom& atom);
  bool shortName() const { return paddedLength <= sizeof paddedName; }
  /// The atom name as the file gives it.
  std::string_view name() const {
    return shortName() ? std::string_view(paddedName + namePad, paddedLength - namePad)
                       : std::string_view(atom->name);
  }
};

/// Most bytes of one input after decompression, unless --max-input-bytes says otherwise.
inline constexpr std::uint64_t DEFAULT_MAX_INPUT_BYTES = 2'000'000'000;

/// Reads `path` (PDB, mmCIF or mmJSON, told apart by their content; gzip-compressed when the name ends
/// in .gz, in any case, as gemmi has it), at most `limit` bytes after decompression; a regular file or a
/// pipe. A file that cannot be read, is too large or does not parse is a shell::Failure naming it.
std::shared_ptr<const gemmi::Structure> readStructureFile(const std::string& path, std::uint64_t limit);

/// The model numbered `number` in the file (MODEL records, or _atom_site.pdbx_PDB_model_num; a file
/// without them holds model 1). A model that does not exist is a shell::Failure naming the file `path`.
const gemmi::Model& pickModel(const gemmi::Structure& structure, const std::string& path, int number);

/// What of a model takes part.
struct SiteFilter {
  /// A gemmi selection (chains, residues, atoms; its model part is not used), or none.
  const std::string* selection = nullptr;
  /// The alternate location to keep where an atom has several; the first one otherwise.
  std::optional<char> altloc;
};

/// The atoms of `model` in file order that pass `filter`: of the alternate locations of one atom (same
/// chain, residue number, insertion code and atom name) only one. Where residues of different names
/// hold one position in different locations, one location is kept for the whole position (the one
/// asked for when an atom there has it, the first otherwise). A selection that does not parse is a
/// shell::Failure with the usage status.
std::vector<Site> collectSites(const gemmi::Model& model, const SiteFilter& filter);

}  // namespace prepare
