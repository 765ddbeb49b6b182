// Reading one state through gemmi: the file, the model and the atoms that take part.

#include "prepare/structure_input.h"

#include "prepare/refusal.h"

#include <gemmi/gz.hpp>
#include <gemmi/mmread.hpp>
#include <gemmi/select.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  throw Refusal(EXIT_INPUT_REFUSED, "tweenfab-prepare: " + path + ": " + reason);
}

bool endsWithGz(const std::string& path) {
  return path.size() >= 3 && (path.compare(path.size() - 3, 3, ".gz") == 0 || path.compare(path.size() - 3, 3, ".GZ") == 0);
}

// What the system says of a file before gemmi reads it: the system's reason first, so that a missing
// file or a directory reads as such rather than in the parser's words. A pipe or other stream, which
// gemmi's file reading cannot take (it measures files), is read here whole into `bytes`.
struct Opened {
  bool stream = false;
  std::vector<char> bytes;
};

Opened checkReadable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) refuse(path, std::string("cannot be read: ") + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    refuse(path, std::string("cannot be read: ") + std::strerror(error));
  }
  Opened opened;
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    refuse(path, "cannot be read: Is a directory");
  }
  unsigned char magic[2] = {0, 0};
  if (S_ISREG(st.st_mode)) {
    const ssize_t n = ::read(fd, magic, sizeof magic);
    ::close(fd);
    if (st.st_size == 0) refuse(path, "is empty");
    if (n == 2 && magic[0] == 0x1f && magic[1] == 0x8b && !endsWithGz(path))
      refuse(path, "is gzip-compressed, but its name does not end in .gz");
    return opened;
  }
  opened.stream = true;
  char block[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      refuse(path, std::string("cannot be read: ") + std::strerror(error));
    }
    if (n == 0) break;
    opened.bytes.insert(opened.bytes.end(), block, block + n);
  }
  ::close(fd);
  if (opened.bytes.empty()) refuse(path, "is empty");
  if (opened.bytes.size() >= 2 && static_cast<unsigned char>(opened.bytes[0]) == 0x1f &&
      static_cast<unsigned char>(opened.bytes[1]) == 0x8b)
    refuse(path, "is gzip-compressed data from a pipe, which is read only from a file named .gz");
  return opened;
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

std::shared_ptr<const gemmi::Structure> readStructureFile(const std::string& path) {
  Opened opened = checkReadable(path);
  try {
    if (opened.stream)
      return std::make_shared<const gemmi::Structure>(
          gemmi::read_structure_from_char_array(opened.bytes.data(), opened.bytes.size(), path));
    return std::make_shared<const gemmi::Structure>(
        gemmi::read_structure(gemmi::MaybeGzipped(path), gemmi::CoorFormat::Detect));
  } catch (const std::exception& e) {
    refuse(path, "cannot be parsed: " + oneLine(e.what()));
  }
}

const gemmi::Model& pickModel(const gemmi::Structure& structure, const std::string& path, int number) {
  const std::string name = std::to_string(number);
  for (const gemmi::Model& model : structure.models)
    if (model.name == name) return model;
  const std::size_t count = structure.models.size();
  refuse(path, "has no model " + name + " (it holds " + std::to_string(count) +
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
      throw Refusal(EXIT_USAGE, "tweenfab-prepare: --select " + *filter.selection + ": " + oneLine(e.what()));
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
