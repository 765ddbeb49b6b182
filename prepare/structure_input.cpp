// Reading one state through gemmi: the file, the model and the atoms that take part.

#include "prepare/structure_input.h"

#include "shell/read_input.h"
#include "shell/report.h"
#include "shell/status.h"

#include <gemmi/gz.hpp>
#include <gemmi/mmread.hpp>
#include <gemmi/select.hpp>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace prepare {
namespace {

// gemmi's messages may run over several lines (a bad PDB line is quoted on the next one): one line,
// with the line breaks as "; " and no trailing blanks.
std::string oneLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty() && line.back() != ';') line += line.back() == ':' ? " " : "; ";
    } else {
      line += c;
    }
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.pop_back();
  return line;
}

[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
  throw shell::Failure(shell::STATUS_INPUT, path + ": " + reason);
}

bool gzipMagic(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f && static_cast<unsigned char>(bytes[1]) == 0x8b;
}

std::string limitAdvice(std::uint64_t limit) {
  return "more than the limit of " + std::to_string(limit) + " bytes; --max-input-bytes can raise it";
}

// The gzip members of `packed`, decompressed, at most `limit` bytes.
void inflateBounded(const std::string& path, std::string_view packed, std::uint64_t limit, shell::InputBuffer& out) {
  out.clear();
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(packed.size(), UINT32_MAX));
  std::size_t fed = z.avail_in;
  constexpr std::size_t BLOCK = std::size_t{1} << 20;
  for (;;) {
    if (out.size() > limit) {
      inflateEnd(&z);
      refuse(path, "decompresses to " + limitAdvice(limit));
    }
    z.next_out = reinterpret_cast<Bytef*>(out.room(BLOCK));
    z.avail_out = static_cast<uInt>(BLOCK);
    int result = inflate(&z, Z_NO_FLUSH);
    out.commit(BLOCK - z.avail_out);
    if (z.avail_in == 0 && fed < packed.size()) {
      const std::size_t more = std::min<std::size_t>(packed.size() - fed, UINT32_MAX);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + fed));
      z.avail_in = static_cast<uInt>(more);
      fed += more;
    }
    if (result == Z_STREAM_END) {
      if (z.avail_in == 0 && fed == packed.size()) break;
      inflateReset(&z);  // a further member follows
      continue;
    }
    if (result == Z_BUF_ERROR && z.avail_in == 0) {
      inflateEnd(&z);
      refuse(path, "is cut short: its gzip data ends before the end of the compressed stream");
    }
    if (result != Z_OK) {
      inflateEnd(&z);
      refuse(path, std::string("is not valid gzip data (") + (z.msg != nullptr ? z.msg : "a corrupt stream") + ")");
    }
  }
  inflateEnd(&z);
  if (out.size() > limit) refuse(path, "decompresses to " + limitAdvice(limit));
}

// The bytes of one input, read through the shell within the limit: a regular file, or a pipe or other
// stream; a file whose name ends in .gz (gemmi's rule: any case) decompressed. The system's reason
// comes first, so that a missing file or a directory reads as such rather than in the parser's words.
// `bytes` holds them; `packed` is where a compressed file is read first.
void readInputBytes(const std::string& path, std::uint64_t limit, shell::InputBuffer& bytes) {
  shell::InputBuffer packed;
  bool regular = false;
  const bool namedGz = gemmi::MaybeGzipped(path).is_compressed();
  shell::InputBuffer& read = namedGz ? packed : bytes;
  const shell::ReadResult r = shell::readFileOrStream(path, limit, read, regular);
  if (r.problem == shell::ReadProblem::TooLarge) refuse(shell::oneLine(path), "holds " + limitAdvice(limit));
  if (!r.ok()) refuse(shell::oneLine(path), "cannot be read: " + shell::reasonOf(r, limit));
  if (read.empty()) refuse(shell::oneLine(path), "is empty");
  if (gzipMagic(read.view()) && !regular)
    refuse(shell::oneLine(path), "is gzip-compressed data from a pipe, which is read only from a file named .gz");
  if (gzipMagic(read.view()) && !namedGz)
    refuse(shell::oneLine(path), "is gzip-compressed, but its name does not end in .gz");
  if (!namedGz) return;
  if (!gzipMagic(read.view())) refuse(shell::oneLine(path), "its name ends in .gz, but it is not gzip-compressed");
  inflateBounded(shell::oneLine(path), packed.view(), limit, bytes);
}

std::string modelList(const gemmi::Structure& structure) {
  std::string list;
  for (const gemmi::Model& model : structure.models) {
    if (!list.empty()) list += ", ";
    if (list.size() > 60) {
      list += "...";
      break;
    }
    list += model.name;
  }
  return list;
}

}  // namespace

std::shared_ptr<const gemmi::Structure> readStructureFile(const std::string& path, std::uint64_t limit) {
  shell::InputBuffer bytes;
  readInputBytes(path, limit, bytes);
  try {
    auto structure = std::make_shared<const gemmi::Structure>(
        gemmi::read_structure_from_char_array(bytes.data(), bytes.size(), path));
    if (structure->models.empty()) refuse(shell::oneLine(path), "holds no atoms (no atom records, no _atom_site table)");
    return structure;
  } catch (const shell::Failure&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    refuse(shell::oneLine(path), "cannot be parsed: " + oneLine(e.what()));
  }
}

const gemmi::Model& pickModel(const gemmi::Structure& structure, const std::string& path, int number) {
  const std::string name = std::to_string(number);
  for (const gemmi::Model& model : structure.models)
    if (model.name == name) return model;
  const std::size_t count = structure.models.size();
  refuse(shell::oneLine(path), "has no model " + name + " (it holds " + std::to_string(count) +
                   (count == 1 ? " model: " : " models: ") + modelList(structure) + ")");
}

namespace {

// One atom's alternate locations: same chain, residue number, insertion code and atom name.
struct AltGroupKey {
  const gemmi::Chain* chain;
  int seqnum;
  char icode;
  std::string_view atomName;
  bool operator==(const AltGroupKey&) const = default;
};

struct AltGroupHash {
  std::size_t operator()(const AltGroupKey& k) const noexcept {
    std::size_t h = std::hash<std::string_view>{}(k.atomName);
    h ^= std::hash<const void*>{}(k.chain) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<int>{}(k.seqnum * 256 + k.icode) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

// A residue position of a chain: residue number and insertion code.
struct PositionKey {
  const gemmi::Chain* chain;
  int seqnum;
  char icode;
  bool operator==(const PositionKey&) const = default;
};

struct PositionHash {
  std::size_t operator()(const PositionKey& k) const noexcept {
    std::size_t h = std::hash<const void*>{}(k.chain);
    h ^= std::hash<int>{}(k.seqnum * 256 + k.icode) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

PositionKey positionOf(const gemmi::Chain& chain, const gemmi::Residue& residue) {
  return PositionKey{&chain, residue.seqid.num.value, residue.seqid.icode};
}

// A position held by more than one residue with alternate locations is a residue of other names in
// other locations (a mutation modelled in place, say): there one location is kept for the whole
// position, the one asked for when an atom there has it and the first one otherwise, so that the
// atoms written are those of one residue and not a mixture. The map holds that location for each
// such position.
using MixedPositions = std::unordered_map<PositionKey, char, PositionHash>;

MixedPositions findMixedPositions(const gemmi::Model& model, const gemmi::Selection* selection,
                                  std::optional<char> wanted) {
  struct Seen {
    const gemmi::Residue* first;  // the first residue with alternate locations there
    bool several;                 // and another one after it
    char firstLocation;
    bool wantedThere;
  };
  std::unordered_map<PositionKey, Seen, PositionHash> seen;
  bool anySeveral = false;
  for (const gemmi::Chain& chain : model.chains) {
    if (selection && !selection->matches(chain)) continue;
    for (const gemmi::Residue& residue : chain.residues) {
      if (selection && !selection->matches(residue)) continue;
      for (const gemmi::Atom& atom : residue.atoms) {
        if (!atom.has_altloc() || (selection && !selection->matches(atom))) continue;
        auto [place, isNew] = seen.try_emplace(positionOf(chain, residue), Seen{&residue, false, atom.altloc, false});
        Seen& position = place->second;
        if (!isNew && position.first != &residue) position.several = anySeveral = true;
        if (wanted && atom.altloc == *wanted) position.wantedThere = true;
      }
    }
  }
  MixedPositions mixed;
  if (!anySeveral) return mixed;
  for (const auto& [key, position] : seen)
    if (position.several) mixed.emplace(key, position.wantedThere ? *wanted : position.firstLocation);
  return mixed;
}

}  // namespace

Site Site::of(const gemmi::Chain& chain, const gemmi::Residue& residue, const gemmi::Atom& atom) {
  Site site{&chain, &residue, &atom, atom.pos, atom.occ, atom.b_iso, atom.element, atom.altloc, atom.charge, 0, 0, {}};
  const std::string padded = atom.padded_name();
  site.paddedLength = static_cast<std::uint8_t>(std::min<std::size_t>(padded.size(), 255));
  site.namePad = static_cast<std::uint8_t>(padded.size() - atom.name.size());
  if (site.shortName()) std::memcpy(site.paddedName, padded.data(), padded.size());
  return site;
}

std::vector<Site> collectSites(const gemmi::Model& model, const SiteFilter& filter) {
  std::optional<gemmi::Selection> selection;
  if (filter.selection) {
    try {
      selection.emplace(*filter.selection);
    } catch (const std::exception& e) {
      throw shell::Failure(shell::STATUS_USAGE, "--select " + shell::oneLine(*filter.selection) + ": " + oneLine(e.what()));
    }
  }
  std::vector<Site> sites;
  std::size_t atoms = 0;
  for (const gemmi::Chain& chain : model.chains)
    for (const gemmi::Residue& residue : chain.residues) atoms += residue.atoms.size();
  sites.reserve(atoms);
  const MixedPositions mixed = findMixedPositions(model, selection ? &*selection : nullptr, filter.altloc);
  // Where each atom with alternate locations has its place in `sites`.
  std::unordered_map<AltGroupKey, std::size_t, AltGroupHash> altPlaces;
  for (const gemmi::Chain& chain : model.chains) {
    if (selection && !selection->matches(chain)) continue;
    for (const gemmi::Residue& residue : chain.residues) {
      if (selection && !selection->matches(residue)) continue;
      const char* mixedLocation = nullptr;  // the one location of a mixed position
      if (!mixed.empty()) {
        auto place = mixed.find(positionOf(chain, residue));
        if (place != mixed.end()) mixedLocation = &place->second;
      }
      for (const gemmi::Atom& atom : residue.atoms) {
        if (selection && !selection->matches(atom)) continue;
        if (mixedLocation && atom.has_altloc() && atom.altloc != *mixedLocation) continue;
        if (atom.has_altloc()) {
          const AltGroupKey key{&chain, residue.seqid.num.value, residue.seqid.icode, atom.name};
          auto [place, isNew] = altPlaces.try_emplace(key, sites.size());
          if (!isNew) {
            // A further location of an atom already kept: it takes the atom's place only when it is
            // the one asked for and the kept one is not.
            Site& kept = sites[place->second];
            if (filter.altloc && atom.altloc == *filter.altloc && kept.altloc != *filter.altloc)
              kept = Site::of(chain, residue, atom);
            continue;
          }
        }
        sites.push_back(Site::of(chain, residue, atom));
      }
    }
  }
  return sites;
}

}  // namespace prepare
