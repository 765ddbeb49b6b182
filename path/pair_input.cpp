// Reading the pair through the atom layout's conversions in their status form.

#include "path/pair_input.h"

#include "shell/read_input.h"
#include "textio/field_input.h"

namespace path {

namespace {

// The largest file read: 99 998 atom lines of 80 columns with room for long lines and a header.
constexpr std::uint64_t MAX_FILE_BYTES = std::uint64_t{1} << 28;

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw shell::Failure(shell::STATUS_INPUT, path + ": " + why);
}

// Pads with blanks to exactly `count` characters, so reading past a short line's end is no error
// and a line cut after column 27 equals the same line with blanks up to column 30.
std::string columns(std::string_view line, std::size_t from, std::size_t count) {
  std::string s(count, ' ');
  for (std::size_t i = 0; i < count && from + i < line.size(); ++i) s[i] = line[from + i];
  return s;
}

}  // namespace

// Walks the bytes once, line by line, filling `atomLines`, `records` and `values` in step. The
// entries of `atomLines` are views into `file.bytes`, so those bytes must stay unchanged while the
// lines are used, and a copied StructureFile still has views into the bytes of the one it was
// copied from.
StructureFile readStructure(const std::string& path) {
  StructureFile file;
  file.path = path;
  const shell::ReadResult read = shell::readRegularFile(path, MAX_FILE_BYTES, file.bytes);
  if (!read.ok()) refuse(path, shell::reasonOf(read, MAX_FILE_BYTES));
  const std::string_view all(file.bytes);
  std::size_t at = 0;
  int lineNumber = 0;
  bool ended = false;
  while (at < all.size()) {
    std::size_t end = all.find('\n', at);
    // A last line without a newline is still read: `next` becomes the size of the file, which ends
    // the loop after it.
    const std::size_t next = end == std::string_view::npos ? all.size() : end + 1;
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = next;
    if (++lineNumber == 1) continue;  // the header, never looked at
    tweenfab::structure::AtomRecord record{};
    const tweenfab::structure::AtomDestinations destinations = tweenfab::structure::atomDestinations(record);
    // The END test below looks at the converted record, so the conversion has to come first and
    // the END line must pass it too.
    if (tweenfab::textio::convertRecord(line.data(), line.size(), tweenfab::structure::AtomLineLayout, destinations) !=
        tweenfab::textio::READ_OK)
      refuse(path, "line " + std::to_string(lineNumber) + " does not convert in the atom layout: " + std::string(line));
    if (tweenfab::structure::isEndRecord(record)) {
      ended = true;
      break;
    }
    // Tested before the push, so a file of exactly MAX_ATOM_COUNT atoms followed by END is
    // accepted and one more atom line is refused.
    if (static_cast<int>(file.records.size()) == tweenfab::structure::MAX_ATOM_COUNT)
      refuse(path, "has more than " + std::to_string(tweenfab::structure::MAX_ATOM_COUNT) +
                       " atom lines before its END line");
    file.atomLines.push_back(line);
    file.records.push_back(record);
    for (float v : {record.x, record.y, record.z}) file.values.push_back(v);
  }
  // An empty file lacks END and atoms as well; this test comes first so that the refusal names the
  // real cause.
  if (lineNumber == 0) refuse(path, "is empty");
  if (!ended) refuse(path, "has no END line");
  if (file.records.empty()) refuse(path, "holds no atoms");
  return file;
}

// Compares the counts first, so that one index is valid in both files. Columns 1 to 30 are what
// stands before the coordinates; differences from column 31 on are accepted here.
void checkSameAtoms(const StructureFile& first, const StructureFile& other) {
  if (first.records.size() != other.records.size())
    throw shell::Failure(shell::STATUS_INPUT, other.path + " has " + std::to_string(other.records.size()) + " atoms, " +
                                                  first.path + " " + std::to_string(first.records.size()));
  for (std::size_t i = 0; i < first.records.size(); ++i)
    if (columns(first.atomLines[i], 0, 30) != columns(other.atomLines[i], 0, 30))
      throw shell::Failure(shell::STATUS_INPUT, other.path + " line " + std::to_string(i + 2) +
                                                    " is not the same atom as " + first.path + " line " +
                                                    std::to_string(i + 2) + " (columns 1 to 30 differ)");
}

// Numbers the residues from 0 by comparing each atom with the one before it. A residue whose atoms
// are split by another's therefore gets two numbers.
std::vector<AtomInfo> atomInfo(const StructureFile& file) {
  std::vector<AtomInfo> atoms(file.records.size());
  int residue = -1;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const auto& r = file.records[i];
    AtomInfo& a = atoms[i];
    // `elementOf` gets the name with its blanks, all four columns of it, while `a.name` is
    // trimmed. A blank name trims to an empty one.
    const std::string name(r.atomName.data(), 4);
    a.name = name;
    a.name.erase(0, a.name.find_first_not_of(' '));
    a.name.erase(a.name.find_last_not_of(' ') + 1);
    a.resName = std::string(r.resName.data(), 3);
    a.resName.erase(0, a.resName.find_first_not_of(' '));
    a.resName.erase(a.resName.find_last_not_of(' ') + 1);
    a.chain = r.chainID[0];
    a.resSeq = r.resSeq;
    a.iCode = r.iCode[0];
    a.element = elementOf(name, std::string(r.element.data(), 2));
    if (i == 0 || a.chain != atoms[i - 1].chain || a.resSeq != atoms[i - 1].resSeq || a.iCode != atoms[i - 1].iCode ||
        a.resName != atoms[i - 1].resName)
      ++residue;
    a.residue = residue;
  }
  return atoms;
}

}  // namespace path
