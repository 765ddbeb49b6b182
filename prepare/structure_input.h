#pragma once
// Reading one state: a structure file of any common shape through gemmi, one of its models, and the
// atoms of that model that take part (a selection, one alternate location of each atom).

#include <gemmi/model.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace prepare {

/// One atom of a state, with the chain and residue it belongs to (all owned by the structure).
struct Site {
  const gemmi::Chain* chain;
  const gemmi::Residue* residue;
  const gemmi::Atom* atom;
};

/// Reads `path` (PDB, mmCIF or mmJSON, told apart by their content; gzip-compressed when the name ends
/// in .gz). A file that cannot be opened or parsed is a Refusal naming it.
std::shared_ptr<const gemmi::Structure> readStructureFile(const std::string& path);

/// The model numbered `number` in the file (MODEL records, or _atom_site.pdbx_PDB_model_num; a file
/// without them holds model 1). A model that does not exist is a Refusal naming the file `path`.
const gemmi::Model& pickModel(const gemmi::Structure& structure, const std::string& path, int number);

/// What of a model takes part.
struct SiteFilter {
  /// A gemmi selection (chains, residues, atoms; its model part is not used), or none.
  const std::string* selection = nullptr;
  /// The alternate location to keep where an atom has several; the first one otherwise.
  std::optional<char> altloc;
};

/// The atoms of `model` in file order that pass `filter`: of the alternate locations of one atom (same
/// chain, residue number, insertion code and atom name) only one. A selection that does not parse is
/// a Refusal with the usage status.
std::vector<Site> collectSites(const gemmi::Model& model, const SiteFilter& filter);

}  // namespace prepare
