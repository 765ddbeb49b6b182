// Pairing: the lockstep way the program takes against the look-up that defines the pairs.

#include "prepare/matching.h"

#include <gemmi/pdb.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace prepare {
namespace {

// A PDB text of atoms given as "chain residue-number residue-name atom-name", one per entry.
std::string pdbOf(const std::vector<std::string>& atoms) {
  // Gives the atoms serial numbers and x coordinates 1, 2, 3 and so on, so that two entries with
  // the same names still stand at different places.
  std::string text;
  int serial = 0;
  for (const std::string& a : atoms) {
    char chain[4], residue[8], name[8];
    int number = 0;
    // The widths leave room for the terminating zero: 3 characters in chain[4], 7 in residue[8]
    // and name[8].
    if (std::sscanf(a.c_str(), "%3s %d %7s %7s", chain, &number, residue, name) != 4) ADD_FAILURE() << a;
    char line[96];
    ++serial;
    // The name starts in column 14, so "CA" reads as a carbon alpha, and its first letter goes to
    // the element column 78: C for "CA", N for "NZ".
    std::snprintf(line, sizeof line, "ATOM  %5d  %-3s %3s %1s%4d    %8.3f%8.3f%8.3f  1.00  0.00           %c\n", serial,
                  name, residue, chain, number, 1.0 * serial, 2.0, 3.0, name[0]);
    text += line;
  }
  return text;
}

struct Pair {
  std::vector<std::size_t> first, last;
  bool operator==(const Pair&) const = default;
};

Pair pairsOf(const Matching& m) { return {m.first, m.last}; }

TEST(Matching, LockstepGivesThePairsOfTheLookUp) {
  const std::vector<std::string> base{"A 1 ALA N", "A 1 ALA CA", "A 2 GLY CA", "B 1 LYS CA", "B 1 LYS NZ", "B 2 HOH O"};
  struct Case {
    const char* name;
    std::vector<std::string> first, last;
  };
  // The cases differ in where the lockstep stops: at index 0 for the reordered chains, at 2 for
  // the extra CB, at the end of the shorter list for the missing atom, which leaves nothing to
  // look up. The check after the loop takes the repeated names as cases[4], so keep that index
  // right when adding cases.
  const std::vector<Case> cases{
      {"the same atoms in the same order", base, base},
      {"chains in another order", base, {"B 1 LYS CA", "B 1 LYS NZ", "B 2 HOH O", "A 1 ALA N", "A 1 ALA CA", "A 2 GLY CA"}},
      {"an atom more in the middle of the last", base,
       {"A 1 ALA N", "A 1 ALA CA", "A 1 ALA CB", "A 2 GLY CA", "B 1 LYS CA", "B 1 LYS NZ", "B 2 HOH O"}},
      {"an atom fewer at the end of the last", base, {base.begin(), base.end() - 1}},
      // The same names twice (a chain given in two parts): the first with the first.
      {"names that repeat", {"A 1 ALA CA", "C 5 HOH O", "A 1 ALA CA", "C 5 HOH O"},
       {"A 1 ALA CA", "C 5 HOH O", "C 5 HOH O", "A 1 ALA CA", "A 1 ALA CA"}},
      {"nothing in common", base, {"Z 9 ALA CA"}},
  };
  for (const Case& c : cases) {
    // The structures must outlive the sites, which point to their chains and residues.
    const gemmi::Structure first = gemmi::read_pdb_string(pdbOf(c.first), "first");
    const gemmi::Structure last = gemmi::read_pdb_string(pdbOf(c.last), "last");
    const std::vector<Site> a = collectSites(first.models.at(0), {});
    const std::vector<Site> b = collectSites(last.models.at(0), {});
    ASSERT_EQ(c.first.size(), a.size()) << c.name;
    const Matching usual = matchSites(a, b), byKey = matchSitesByKey(a, b);
    EXPECT_EQ(pairsOf(byKey), pairsOf(usual)) << c.name;
    EXPECT_EQ(byKey.firstPaired, usual.firstPaired) << c.name;
    EXPECT_EQ(byKey.lastPaired, usual.lastPaired) << c.name;
    for (std::size_t p = 0; p < usual.first.size(); ++p)
      EXPECT_EQ(siteName(a[usual.first[p]]), siteName(b[usual.last[p]])) << c.name;
  }
  // The repeated names pair in order of appearance.
  const gemmi::Structure first = gemmi::read_pdb_string(pdbOf(cases[4].first), "first");
  const gemmi::Structure last = gemmi::read_pdb_string(pdbOf(cases[4].last), "last");
  const Matching m = matchSites(collectSites(first.models.at(0), {}), collectSites(last.models.at(0), {}));
  // The lockstep pairs 0 and 1, then meets ALA against HOH at 2. The look-up counts afresh from
  // there: the first state's 2 takes 3, its 3 takes 2, and the last state's 4 stays unpaired.
  EXPECT_EQ((Pair{{0, 1, 2, 3}, {0, 1, 3, 2}}), pairsOf(m));
}

}  // namespace
}  // namespace prepare
