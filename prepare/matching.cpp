// Pairing the atoms of two states by their names.

#include "prepare/matching.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace prepare {
namespace {

// The names an atom is matched by, and which of its kind in its state it is (0 for the first).
struct AtomKey {
  std::string_view chain;
  int seqnum;
  char icode;
  std::string_view residueName;
  std::string_view atomName;
  unsigned occurrence;
  bool operator==(const AtomKey&) const = default;
};

struct AtomKeyHash {
  static void mix(std::size_t& h, std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }
  std::size_t operator()(const AtomKey& k) const noexcept {
    std::hash<std::string_view> text;
    std::size_t h = text(k.atomName);
    mix(h, text(k.residueName));
    mix(h, text(k.chain));
    mix(h, static_cast<std::size_t>(static_cast<unsigned>(k.seqnum)) * 257u + static_cast<unsigned char>(k.icode));
    mix(h, k.occurrence);
    return h;
  }
};

AtomKey keyOf(const Site& site, unsigned occurrence) {
  return AtomKey{site.chain->name, site.residue->seqid.num.value, site.residue->seqid.icode,
                 site.residue->name, site.name(), occurrence};
}

// A site of the last state and whether it is taken yet.
struct Candidate {
  std::size_t index;
  bool taken;
};

}  // namespace

namespace {

// Pairs first[from...] with last[from...] by the rule above, counting occurrences from `from` on.
void matchByKey(const std::vector<Site>& first, const std::vector<Site>& last, std::size_t from, Matching& m) {
  std::unordered_map<AtomKey, Candidate, AtomKeyHash> byKey;
  byKey.reserve(last.size() - from);
  for (std::size_t i = from; i < last.size(); ++i) {
    unsigned occurrence = 0;
    while (!byKey.try_emplace(keyOf(last[i], occurrence), Candidate{i, false}).second) ++occurrence;
  }
  for (std::size_t i = from; i < first.size(); ++i) {
    // The n-th atom of a kind in the first state takes the n-th of that kind in the last: the
    // earlier ones of the kind are taken by then.
    for (unsigned occurrence = 0;; ++occurrence) {
      auto it = byKey.find(keyOf(first[i], occurrence));
      if (it == byKey.end()) break;
      if (it->second.taken) continue;
      it->second.taken = true;
      m.first.push_back(i);
      m.last.push_back(it->second.index);
      m.firstPaired[i] = true;
      m.lastPaired[it->second.index] = true;
      break;
    }
  }
}

Matching start(const std::vector<Site>& first, const std::vector<Site>& last) {
  Matching m;
  m.firstPaired.assign(first.size(), false);
  m.lastPaired.assign(last.size(), false);
  m.first.reserve(first.size());
  m.last.reserve(first.size());
  return m;
}

}  // namespace

Matching matchSitesByKey(const std::vector<Site>& first, const std::vector<Site>& last) {
  Matching m = start(first, last);
  matchByKey(first, last, 0, m);
  return m;
}

Matching matchSites(const std::vector<Site>& first, const std::vector<Site>& last) {
  // Two states of one structure mostly list the same atoms in the same order. While they do, the
  // i-th atom of each is the same occurrence of the same kind in both, so they pair without a
  // look-up; from the first difference on, the look-up pairs the rest (the prefixes hold the same
  // atoms, so counting occurrences afresh from there gives the same pairs).
  Matching m = start(first, last);
  std::size_t same = 0;
  const std::size_t shorter = std::min(first.size(), last.size());
  while (same < shorter && keyOf(first[same], 0) == keyOf(last[same], 0)) {
    m.first.push_back(same);
    m.last.push_back(same);
    m.firstPaired[same] = true;
    m.lastPaired[same] = true;
    ++same;
  }
  if (same < first.size() && same < last.size()) matchByKey(first, last, same, m);
  return m;
}

std::size_t unpairedCount(const std::vector<bool>& paired) {
  std::size_t n = 0;
  for (bool p : paired) n += p ? 0 : 1;
  return n;
}

namespace {

std::string residueName(const Site& site) {
  std::string name = site.chain->name;
  name += ' ';
  name += site.residue->seqid.num.str();
  if (site.residue->seqid.icode != ' ') name += site.residue->seqid.icode;
  name += ' ';
  name += site.residue->name;
  return name;
}

}  // namespace

std::string siteName(const Site& site) { return residueName(site) + " " + std::string(site.name()); }

std::string summariseUnpaired(const std::vector<Site>& sites, const std::vector<bool>& paired,
                              std::size_t residueLimit) {
  std::string text;
  std::size_t named = 0, more = 0;
  std::size_t i = 0;
  while (i < sites.size()) {
    // One residue: the run of sites that share it.
    std::size_t end = i + 1;
    while (end < sites.size() && sites[end].residue == sites[i].residue) ++end;
    std::vector<std::size_t> unpaired;
    for (std::size_t k = i; k < end; ++k)
      if (!paired[k]) unpaired.push_back(k);
    if (!unpaired.empty()) {
      if (named == residueLimit) {
        ++more;
      } else {
        if (named) text += ", ";
        ++named;
        text += residueName(sites[i]);
        const std::size_t total = end - i;
        if (unpaired.size() == total) {
          text += total == 1 ? " (all 1 atom)" : " (all " + std::to_string(total) + " atoms)";
        } else if (unpaired.size() <= 3) {
          text += " (";
          for (std::size_t k = 0; k < unpaired.size(); ++k) {
            if (k) text += ", ";
            text += sites[unpaired[k]].name();
          }
          text += ')';
        } else {
          text += " (" + std::to_string(unpaired.size()) + " of " + std::to_string(total) + " atoms)";
        }
      }
    }
    i = end;
  }
  if (more) text += " and " + std::to_string(more) + (more == 1 ? " more residue" : " more residues");
  return text;
}

}  // namespace prepare
