#pragma once
// Pairing the atoms of two states, and what was left out of each.

#include "prepare/structure_input.h"

#include <cstddef>
#include <string>
#include <vector>

namespace prepare {

/// The atoms of two states paired: chain name, residue number and insertion code, residue name and
/// atom name agree. An atom that appears more than once in a state under the same names is paired
/// in order of appearance (the first with the first).
struct Matching {
  /// For each pair, in the first state's order: the index of its atom in each state's sites.
  std::vector<std::size_t> first;
  std::vector<std::size_t> last;
  /// Whether each site of each state has a partner.
  std::vector<bool> firstPaired;
  std::vector<bool> lastPaired;
};

Matching matchSites(const std::vector<Site>& first, const std::vector<Site>& last);

/// The same pairs by look-up alone: the definition matchSites is checked against.
Matching matchSitesByKey(const std::vector<Site>& first, const std::vector<Site>& last);

/// How many sites have no partner.
std::size_t unpairedCount(const std::vector<bool>& paired);

/// The unpaired sites summarised by residue in file order, at most `residueLimit` residues named:
/// "A 301 HOH (all 1 atom), A 12 LYS (NZ, CE), B 5 ATP (12 of 31 atoms) and 3 more residues".
std::string summariseUnpaired(const std::vector<Site>& sites, const std::vector<bool>& paired,
                              std::size_t residueLimit);

/// How one site is named in messages: "A 12 LYS NZ" (with the insertion code after the number).
std::string siteName(const Site& site);

}  // namespace prepare
