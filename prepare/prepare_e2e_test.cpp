// End-to-end: the built tweenfab-prepare in a temporary folder of the harness, on inputs in the shapes users bring
// (written here by the tests), then its outputs through the built tweenfab; the fit on a structure
// moved by a known motion; every refusal with its line, its status and nothing left behind.

#include "tests/e2e/e2e_harness.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Running a program in a folder of its own, through the shared end-to-end harness.

using e2e::Files;
using e2e::readFile;
using e2e::readFolder;
using e2e::TempDir;

// Writes small structures into a temporary folder, runs the built program there and compares its
// exit status, its two output streams and the files left in the folder with what is expected. The
// builders make lists of atoms, which pdb() and cif() turn into file text, and runIn() returns the
// folder's files after the run. One table holds input shapes that must be accepted, one refusals,
// and one further commands with their exact results. A pair accepted from the shapes table goes on
// through tweenfab. Many atom indices in the tests rest on the order in which protein() lists its
// atoms.
struct RunResult {
  std::string out, err;
  int status = -1;  // the exit status, or 128 plus the signal that ended the run
  Files files;      // every file in the folder afterwards, inputs included
};

// Runs `program` with `args` in `dir` after writing `inputs` there.
RunResult runIn(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                const Files& inputs = {}) {
  // The program's path is the first element and the arguments follow it, since the harness takes
  // one list for the whole command.
  std::vector<std::string> command{program};
  command.insert(command.end(), args.begin(), args.end());
  e2e::RunResult run = e2e::finish(dir, e2e::startCommand(dir, command, inputs));
  RunResult r;
  r.out = std::move(run.out);
  r.err = std::move(run.err);
  // Both ways of ending share one number, as in a shell: a run ended by signal 15 gives 143, so a
  // table row can expect a signal and an exit status in the same field.
  r.status = run.signal != 0 ? 128 + run.signal : run.exitCode;
  r.files = std::move(run.files);
  return r;
}

// Without `inputs` the call writes nothing first, so a second run in the same folder works on the
// files the earlier one left there.
RunResult prepare(const TempDir& dir, const std::vector<std::string>& args, const Files& inputs = {}) {
  return runIn(dir, e2e::PROGRAM_UNDER_TEST, args, inputs);
}

// Splits at line feeds and drops one carriage return before each, so CR LF and LF texts compare
// alike. A final line end adds no line: "END\n" gives one line, and an empty last line shows up
// only where the text holds a second line end.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Compresses by way of a file, since gzopen works on a path. The name is fixed and overwritten by
// the next call, which does no harm because the bytes are read back before returning. The caller
// hands in a separate scratch folder so that packed.gz does not turn up among the files of the run
// being checked.
std::string gzip(const std::string& bytes, const TempDir& scratch) {
  const std::string path = scratch.file("packed.gz");
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(f);
  return readFile(path);
}

// ---------------------------------------------------------------------------------------------
// Structures written by the tests.

struct Atom {
  // Either "ATOM" or "HETATM" in these tests. pdb() also reads it to decide where a chain of ATOM
  // lines ends and a TER line may go.
  std::string record = "ATOM";
  std::string name;
  // A blank stands for no alternate location. PDB lines print the blank itself, while cif() must
  // write a dot, because a blank there would be a missing value.
  char altLoc = ' ';
  std::string residue;
  std::string chain;
  int resSeq = 0;
  // A blank stands for no insertion code; cif() writes it as a question mark.
  char iCode = ' ';
  double x = 0, y = 0, z = 0;
  double occupancy = 1, tempFactor = 10;
  std::string element;
};

using Structure = std::vector<Atom>;

// Two chains, A (ALA, GLY, SER) and B (LYS, VAL), heavy backbone atoms and CB, on a winding path.
// Coordinates are whole thousandths, so that a PDB file holds them exactly.
Structure protein() {
  struct Residue {
    const char* chain;
    int number;
    const char* name;
  };
  const Residue residues[] = {{"A", 1, "ALA"}, {"A", 2, "GLY"}, {"A", 3, "SER"}, {"B", 1, "LYS"}, {"B", 2, "VAL"}};
  Structure s;
  // Counts atoms through the whole structure, not within a residue, so that no two atoms get the
  // same place or the same temperature factor.
  int k = 0;
  for (const Residue& r : residues) {
    std::vector<const char*> names{"N", "CA", "C", "O"};
    // Glycine has no CB and gets four atoms where the others get five. The indices are therefore
    // 0-4 for A 1, 5-8 for A 2, 9-13 for A 3, 14-18 for B 1 and 19-23 for B 2; tests that pick an
    // atom by number depend on this.
    if (std::string(r.name) != "GLY") names.push_back("CB");
    for (const char* name : names) {
      Atom a;
      a.name = name;
      a.residue = r.name;
      a.chain = r.chain;
      a.resSeq = r.number;
      // The first letter is the element here because the names used are N, CA, C, O and CB; a name
      // with a two-letter element would need its own rule.
      a.element = std::string(1, name[0]);
      // For k = 1 this is 4.0 cos 0.7 + 0.9 = 3.959 after rounding, the x of the first CA that the
      // byte-for-byte test spells out. Changing a formula here changes the expected texts there.
      a.x = std::round(1000 * (4.0 * std::cos(0.7 * k) + 0.9 * k)) / 1000;
      a.y = std::round(1000 * (3.5 * std::sin(0.7 * k) - 0.3 * k)) / 1000;
      a.z = std::round(1000 * (1.7 * k - 0.02 * k * k + 2.0 * std::sin(1.3 * k))) / 1000;
      // Runs from 10 to 33, a different value for each atom, so an output line that took this
      // column from the wrong atom shows.
      a.tempFactor = 10 + k;
      s.push_back(a);
      ++k;
    }
  }
  return s;
}

// The same structure moved a little: a small shift of every atom by its index, then one rigid shift.
Structure moved(const Structure& s) {
  Structure m = s;
  for (std::size_t i = 0; i < m.size(); ++i) {
    // The sine and cosine terms differ from atom to atom, so no rigid motion brings the two states
    // exactly together and a fit leaves a deviation that can be measured. The result is rounded
    // again so that a PDB line still holds it exactly.
    m[i].x = std::round(1000 * (m[i].x + 0.31 * std::sin(static_cast<double>(i)) + 1.5)) / 1000;
    m[i].y = std::round(1000 * (m[i].y + 0.27 * std::cos(static_cast<double>(i)) - 2.0)) / 1000;
    m[i].z = std::round(1000 * (m[i].z - 0.19 * std::sin(2.0 * static_cast<double>(i)) + 0.5)) / 1000;
  }
  return m;
}

// Prints one fixed-column line without its line end, which the callers add. The widths are
// minimums, so a value too wide for its field pushes the later columns to the right; callers keep
// the serial within five digits and the chain to one character.
std::string pdbAtomLine(const Atom& a, int serial) {
  // A one-letter element's name starts in column 14.
  const std::string name = a.name.size() < 4 && a.element.size() == 1 ? " " + a.name : a.name;
  char line[96];
  std::snprintf(line, sizeof line, "%-6s%5d %-4s%c%3s %1s%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f          %2s",
                a.record.c_str(), serial, name.c_str(), a.altLoc, a.residue.c_str(), a.chain.c_str(), a.resSeq,
                a.iCode, a.x, a.y, a.z, a.occupancy, a.tempFactor, a.element.c_str());
  return line;
}

// The defaults give bare atom lines and an END with LF line ends. Designated initializers must
// name the fields in the order declared here, so moving a field breaks the cases that set several.
struct PdbShape {
  std::vector<std::string> before = {};  // header records
  bool ter = false;                 // a TER line after each chain of ATOM lines
  std::vector<std::string> after = {};   // records after the atoms (CONECT, MASTER)
  bool end = true;
  const char* eol = "\n";
};

// Serials count from 1 over the atoms alone; a TER line takes no number.
std::string pdb(const Structure& s, const PdbShape& shape = {}) {
  std::string text;
  for (const std::string& line : shape.before) text += line + shape.eol;
  for (std::size_t i = 0; i < s.size(); ++i) {
    text += pdbAtomLine(s[i], static_cast<int>(i + 1)) + shape.eol;
    // A chain also ends where the record changes from ATOM to HETATM under the same chain name.
    // The test for the last atom comes first and keeps s[i + 1] from being read past the end.
    const bool chainEnds = i + 1 == s.size() || s[i + 1].chain != s[i].chain || s[i + 1].record != s[i].record;
    if (shape.ter && chainEnds && s[i].record == "ATOM") text += "TER" + std::string(shape.eol);
  }
  for (const std::string& line : shape.after) text += line + shape.eol;
  if (shape.end) text += std::string("END") + shape.eol;
  return text;
}

// Model numbers count from 1, as --first-model and --last-model give them, and the serials start
// again at 1 in each model.
std::string pdbModels(const std::vector<Structure>& models) {
  std::string text = "HEADER    TEST ENSEMBLE\n";
  for (std::size_t m = 0; m < models.size(); ++m) {
    char line[32];
    std::snprintf(line, sizeof line, "MODEL     %4zu\n", m + 1);
    text += line;
    for (std::size_t i = 0; i < models[m].size(); ++i) text += pdbAtomLine(models[m][i], static_cast<int>(i + 1)) + "\n";
    text += "ENDMDL\n";
  }
  return text + "END\n";
}

// Writes the models into one _atom_site loop, told apart by the model number in the last column.
// With `decimals` above 3 the file holds coordinates finer than a PDB line can, which the fit test
// uses to keep rounding out of its input.
std::string cif(const std::vector<Structure>& models, int decimals = 3) {
  std::string text =
      "data_TEST\n#\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
      "_atom_site.label_alt_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.label_entity_id\n"
      "_atom_site.label_seq_id\n_atom_site.pdbx_PDB_ins_code\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
      "_atom_site.Cartn_z\n_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n_atom_site.auth_seq_id\n"
      "_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n";
  // Runs on across the models, because the atom ids of one loop should not repeat; pdbModels()
  // starts again instead.
  int serial = 0;
  for (std::size_t m = 0; m < models.size(); ++m) {
    for (const Atom& a : models[m]) {
      char line[256];
      // The 18 values must stand in the order of the 18 tags above, since a loop has nothing else
      // to tell its columns apart. The residue number and the chain are printed twice, once for
      // the label tags and once for the auth tags.
      std::snprintf(line, sizeof line, "%s %d %s %s %c %s %s 1 %d %c %.*f %.*f %.*f %.2f %.2f %d %s %zu\n",
                    a.record.c_str(), ++serial, a.element.c_str(), a.name.c_str(), a.altLoc == ' ' ? '.' : a.altLoc,
                    a.residue.c_str(), a.chain.c_str(), a.resSeq, a.iCode == ' ' ? '?' : a.iCode, decimals, a.x,
                    decimals, a.y, decimals, a.z, a.occupancy, a.tempFactor, a.resSeq, a.chain.c_str(), m + 1);
      text += line;
    }
  }
  return text + "#\n";
}

// One number places the atom, at (x, -x, 2x). For x = 2.5 that is 2.5, -2.5, 5.0, so different x
// values give different places without three arguments.
Atom hetero(const char* residue, const char* chain, int number, const char* name, const char* element, double x) {
  Atom a;
  a.record = "HETATM";
  a.residue = residue;
  a.chain = chain;
  a.resSeq = number;
  a.name = name;
  a.element = element;
  a.x = x;
  a.y = -x;
  a.z = 2 * x;
  return a;
}

// ---------------------------------------------------------------------------------------------
// What every prepared pair must be.

// The atom lines of an output, after checking its shape: one header line, 80-column ATOM or HETATM
// lines with serials 1, 2, ..., END, nothing else.
std::vector<std::string> atomLinesOf(const std::string& bytes, const std::string& state) {
  // The lines come without carriage returns, so the check for '\r' further down has to look at the
  // raw bytes.
  const std::vector<std::string> lines = linesOf(bytes);
  std::vector<std::string> atoms;
  EXPECT_GE(lines.size(), 2u);
  if (lines.size() < 2) return atoms;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // model number and the path after it are left open.
  EXPECT_EQ(0u, lines[0].rfind("REMARK   tweenfab-prepare 1.0: " + state + " state, model ", 0)) << lines[0];
  EXPECT_EQ("END", lines.back());
  // Leaves out the header at index 0 and the END line. The index is then also the serial expected
  // on the line, so a gap or a restart in the numbering fails at its own line.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_EQ(80u, line.size()) << line;
    EXPECT_TRUE(line.rfind("ATOM  ", 0) == 0 || line.rfind("HETATM", 0) == 0) << line;
    EXPECT_EQ(std::to_string(i), line.substr(6, 5).substr(line.substr(6, 5).find_first_not_of(' '))) << line;
    atoms.push_back(line);
  }
  EXPECT_EQ(std::string::npos, bytes.find('\r'));
  return atoms;
}

// `from` counts from 1 as the PDB column tables do: column(line, 31, 8) reads the characters at 30
// to 37, the x field.
double column(const std::string& line, std::size_t from, std::size_t width) {
  return std::strtod(line.substr(from - 1, width).c_str(), nullptr);
}

// Runs the pair through the built tweenfab (two frames) and checks what it made of it.
void throughTweenfab(const std::string& firstBytes, const std::string& lastBytes, std::size_t atoms) {
  const std::vector<std::string> firstLines = atomLinesOf(firstBytes, "first");
  const std::vector<std::string> lastLines = atomLinesOf(lastBytes, "last");
  // A failed assertion in a void helper leaves only the helper. The count is checked before the
  // loop because the loop indexes both lists up to `atoms`.
  ASSERT_EQ(atoms, firstLines.size());
  ASSERT_EQ(atoms, lastLines.size());
  for (std::size_t i = 0; i < atoms; ++i) {  // the same atom on the same line: its names, columns 13-27
    EXPECT_EQ(firstLines[i].substr(12, 4), lastLines[i].substr(12, 4)) << i;
    EXPECT_EQ(firstLines[i].substr(17, 10), lastLines[i].substr(17, 10)) << i;  // not the alternate location
  }

  TempDir dir;
  const RunResult run = runIn(dir, TWEENFAB_BINARY, {"first.pdb", "last.pdb", "1", "1"},
                              {{"first.pdb", firstBytes}, {"last.pdb", lastBytes}});
  ASSERT_EQ(0, run.status) << run.out << run.err;
  const std::string count = std::to_string(atoms);
  // The count is set right in five columns, so 24 gets three blanks before it. The minimum keeps
  // the subtraction from wrapping around when a count has more than five digits.
  const std::string countLine = " Number of atoms:" + std::string(5 - std::min<std::size_t>(5, count.size()), ' ') + count;
  EXPECT_NE(std::string::npos, run.out.find(countLine)) << run.out;
  for (const char* name : {"001-00001.pdb", "001-00002.pdb"}) {
    ASSERT_EQ(1u, run.files.count(name)) << name;
    const std::vector<std::string> lines = linesOf(run.files.at(name));
    ASSERT_EQ(atoms + 3, lines.size()) << name;  // header, atoms, END, an empty line
    EXPECT_EQ("END", lines[atoms + 1]);
  }
  // The last frame carries the last state's coordinates and the first state's other columns.
  const std::vector<std::string> frame = linesOf(run.files.at("001-00002.pdb"));
  for (std::size_t i = 0; i < atoms; ++i) {
    const std::string& line = frame[i + 1];
    // The first 30 columns hold the record, the serial and the names, and those from 55 on the
    // occupancy and what follows. Both must come from the first state, although this frame has the
    // coordinates of the last.
    EXPECT_EQ(firstLines[i].substr(0, 30), line.substr(0, 30));
    EXPECT_EQ(firstLines[i].substr(54), line.substr(54));
    // Visits columns 31, 39 and 47, the starts of x, y and z. The tolerance lets a value differ by
    // one thousandth, the last digit printed, but not by two.
    for (std::size_t c = 31; c < 55; c += 8)
      EXPECT_NEAR(column(lastLines[i], c, 8), column(line, c, 8), 0.0015) << line;
  }
}

// ---------------------------------------------------------------------------------------------
// The table of input shapes.

struct ShapeCase {
  const char* name;
  // A plain function pointer, which a lambda without captures converts to. The inputs are thus
  // built when the case runs, and the scratch folder it gets is not the folder whose files are
  // compared.
  Files (*inputs)(const TempDir& scratch);
  std::vector<std::string> args;  // before the two output names
  // Atoms expected in each output; the count line of the report and the run through tweenfab are
  // both checked against it.
  std::size_t matched;
  const char* leftOutFirst;  // the report's lines, after "Left out of the ... state: "
  const char* leftOutLast;
};

// Adds three ligand atoms and two waters, five atoms in three residues, which is what the reports
// and the --strict refusal list. They stand after chain B, so the chain name A occurs in two
// separate stretches of the file.
std::string withLigandAndWaters(const Structure& s) {
  Structure t = s;
  t.push_back(hetero("ATP", "A", 101, "PG", "P", 11.5));
  t.push_back(hetero("ATP", "A", 101, "O1G", "O", 12.25));
  t.push_back(hetero("ATP", "A", 101, "O2G", "O", 13.125));
  t.push_back(hetero("HOH", "W", 1, "O", "O", -5.5));
  t.push_back(hetero("HOH", "W", 2, "O", "O", -7.5));
  return pdb(t, {.before = {"REMARK   1 WITH LIGAND"}, .ter = true});
}

Structure withAltLocs(const Structure& s) {
  Structure t;
  for (const Atom& a : s) {
    if (a.name == "CB" && a.residue == "SER") {
      Atom alt = a;
      alt.altLoc = 'A';
      alt.occupancy = 0.6;
      t.push_back(alt);
      alt.altLoc = 'B';
      alt.occupancy = 0.4;
      alt.x += 1.25;
      t.push_back(alt);
    } else {
      t.push_back(a);
    }
  }
  return t;
}

// Residue A 3 as SER (with an OG) in location A and as THR in location B: a mutation modelled in place.
Structure withMutantLocation(const Structure& s) {
  Structure t;
  for (const Atom& a : s) {
    // Atoms outside residue A 3 pass through without an alternate location, so a choice of
    // location must not drop them.
    if (a.chain != "A" || a.resSeq != 3) {
      t.push_back(a);
      continue;
    }
    Atom serine = a;
    serine.altLoc = 'A';
    serine.occupancy = 0.5;
    t.push_back(serine);
    // The OG is added straight after the CB and is made from it, which leaves it as the last atom
    // of the serine. The threonine part below relies on that.
    if (a.name == "CB") {
      serine.name = "OG";
      serine.element = "O";
      serine.x += 1.25;
      t.push_back(serine);
    }
  }
  Structure threonine;
  for (const Atom& a : t)
    if (a.chain == "A" && a.resSeq == 3) {
      // A copy of the serine atom under another name and location, moved by 0.5 along y. Location
      // A ends with six atoms (N, CA, C, O, CB, OG) and location B with seven, once CG2 joins OG1
      // below.
      Atom b = a;
      b.altLoc = 'B';
      b.residue = "THR";
      b.y += 0.5;
      if (b.name == "OG") b.name = "OG1";
      threonine.push_back(b);
    }
  // The last atom copied is the OG1, so CG2 starts from its place and only the name, the element
  // and z change.
  Atom cg2 = threonine.back();
  cg2.name = "CG2";
  cg2.element = "C";
  cg2.z += 1.5;
  threonine.push_back(cg2);
  // Finds where residue A 3 ends. Nothing in chain A comes after it in protein(), so the search
  // fails and the next line falls back to the first atom of chain B; the threonine atoms then
  // directly follow the serine atoms.
  const auto after = std::find_if(t.begin(), t.end(), [](const Atom& a) { return a.chain == "A" && a.resSeq > 3; });
  const auto at = after == t.end() ? std::find_if(t.begin(), t.end(), [](const Atom& a) { return a.chain != "A"; }) : after;
  t.insert(at, threonine.begin(), threonine.end());
  return t;
}

// Needs the O to be the last atom of A 2, as it is for a glycine; otherwise the new residue would
// split the old one.
Structure withInsertion(const Structure& s) {
  Structure t;
  for (const Atom& a : s) {
    t.push_back(a);
    if (a.chain == "A" && a.resSeq == 2 && a.name == "O") {  // residue 2A after residue 2
      for (const char* name : {"N", "CA", "C", "O"}) {
        Atom b = a;
        b.name = name;
        b.residue = "THR";
        b.iCode = 'A';
        b.element = std::string(1, name[0]);
        // The size grows with each atom pushed, so the four offsets differ: with 9 atoms in the
        // list the N gets 2.0, then the CA 0, the C 0.5 and the O 1.0.
        b.x += 0.5 * static_cast<double>(t.size() % 5);
        t.push_back(b);
      }
    }
  }
  return t;
}

// Two passes keep the order within each chain and change only which chain comes first. A pairing
// by position would join the N of A 1 with the N of B 1.
Structure chainsSwapped(const Structure& s) {
  Structure t;
  for (const Atom& a : s)
    if (a.chain == "B") t.push_back(a);
  for (const Atom& a : s)
    if (a.chain != "B") t.push_back(a);
  return t;
}

// Four residues of five atoms and one glycine of four. Cases with more or fewer atoms are written
// as a difference from it; for example, location B of the mutated residue has seven atoms in place
// of five, which gives PROTEIN + 2.
const std::size_t PROTEIN = 24;  // atoms of protein()

// The left-out texts cover only what the selection and the choice of location have kept. With
// --select B the ligand and the waters are gone before the pairing, so that case expects "none"
// though the last state lacks them, and its 10 atoms are the five of B 1 and the five of B 2. The
// two cases with a mutated residue use the same first file: by default its serine OG finds no
// partner, while --altloc B pairs the seven threonine atoms of both files.
const ShapeCase SHAPES[] = {
    {"header records as gemmi writes them",
     [](const TempDir&) {
       const PdbShape shape{
           .before = {"REMARK   1 CREATED WITH GEMMI", "CRYST1    1.000    1.000    1.000  90.00  90.00  90.00 P 1"},
           .ter = true};
       return Files{{"a.pdb", pdb(protein(), shape)}, {"b.pdb", pdb(moved(protein()), shape)}};
     },
     {"a.pdb", "b.pdb"}, PROTEIN, "none", "none"},
    {"header records as MDAnalysis writes them",
     [](const TempDir&) {
       const PdbShape shape{.before = {"HEADER    ", "TITLE     MDANALYSIS FRAME 0: Created by PDBWriter",
                                       "REMARK     285 UNITARY VALUES",
                                       "CRYST1    0.000    0.000    0.000  90.00  90.00  90.00 P 1           1"}};
       return Files{{"a.pdb", pdb(protein(), shape)}, {"b.pdb", pdb(moved(protein()), shape)}};
     },
     {"a.pdb", "b.pdb"}, PROTEIN, "none", "none"},
    {"header and trailer records as Open Babel writes them",
     [](const TempDir&) {
       const PdbShape shape{.before = {"COMPND    a.pdb", "AUTHOR    GENERATED BY OPEN BABEL 3.1.0"},
                            .after = {"CONECT    1    2", "CONECT    2    1    3",
                                      "MASTER        0    0    0    0    0    0    0    0   24    0   24    0"}};
       return Files{{"a.pdb", pdb(protein(), shape)}, {"b.pdb", pdb(moved(protein()), shape)}};
     },
     {"a.pdb", "b.pdb"}, PROTEIN, "none", "none"},
    {"no header line, with and without END",
     [](const TempDir&) {
       return Files{{"a.pdb", pdb(protein())}, {"b.pdb", pdb(moved(protein()), {.end = false})}};
     },
     {"a.pdb", "b.pdb"}, PROTEIN, "none", "none"},
    {"tweenfab's own frames (one header line, CR LF)",
     [](const TempDir&) {
       const PdbShape shape{.before = {" Generated by tweenfab v1.0"}, .eol = "\r\n"};
       return Files{{"a.pdb", pdb(protein(), shape)}, {"b.pdb", pdb(moved(protein()), shape)}};
     },
     {"a.pdb", "b.pdb"}, PROTEIN, "none", "none"},
    {"the same chains in another order",
     [](const TempDir&) {
       return Files{{"a.pdb", pdb(protein())}, {"b.pdb", pdb(chainsSwapped(moved(protein())), {.ter = true})}};
     },
     {"a.pdb", "b.pdb"}, PROTEIN, "none", "none"},
    {"waters and a ligand in the first state only",
     [](const TempDir&) { return Files{{"a.pdb", withLigandAndWaters(protein())}, {"b.pdb", pdb(moved(protein()))}}; },
     {"a.pdb", "b.pdb"}, PROTEIN, "5 atoms: A 101 ATP (all 3 atoms), W 1 HOH (all 1 atom), W 2 HOH (all 1 atom)", "none"},
    {"a residue with fewer atoms in the last state",
     [](const TempDir&) {
       Structure last = moved(protein());
       last.erase(last.begin() + 4);  // the CB of A 1 ALA
       return Files{{"a.pdb", pdb(protein())}, {"b.pdb", pdb(last)}};
     },
     {"a.pdb", "b.pdb"}, PROTEIN - 1, "1 atom: A 1 ALA (CB)", "none"},
    {"alternate locations in the first state: the first kept",
     [](const TempDir&) { return Files{{"a.pdb", pdb(withAltLocs(protein()))}, {"b.pdb", pdb(moved(protein()))}}; },
     {"a.pdb", "b.pdb"}, PROTEIN, "none", "none"},
    {"alternate locations in both states: the one asked for",
     [](const TempDir&) {
       return Files{{"a.pdb", pdb(withAltLocs(protein()))}, {"b.pdb", pdb(withAltLocs(moved(protein())))}};
     },
     {"--altloc", "B", "a.pdb", "b.pdb"}, PROTEIN, "none", "none"},
    {"a residue of another name in another location: the first location's atoms",
     [](const TempDir&) { return Files{{"a.pdb", pdb(withMutantLocation(protein()))}, {"b.pdb", pdb(moved(protein()))}}; },
     {"a.pdb", "b.pdb"}, PROTEIN, "1 atom: A 3 SER (OG)", "none"},
    {"a residue of another name in another location: the one asked for",
     [](const TempDir&) {
       return Files{{"a.pdb", pdb(withMutantLocation(protein()))}, {"b.pdb", pdb(withMutantLocation(moved(protein())))}};
     },
     {"--altloc", "B", "a.pdb", "b.pdb"}, PROTEIN + 2, "none", "none"},
    {"insertion codes",
     [](const TempDir&) {
       return Files{{"a.pdb", pdb(withInsertion(protein()))}, {"b.pdb", pdb(withInsertion(moved(protein())))}};
     },
     {"a.pdb", "b.pdb"}, PROTEIN + 4, "none", "none"},
    {"an insertion in the first state only",
     [](const TempDir&) { return Files{{"a.pdb", pdb(withInsertion(protein()))}, {"b.pdb", pdb(moved(protein()))}}; },
     {"a.pdb", "b.pdb"}, PROTEIN, "4 atoms: A 2A THR (all 4 atoms)", "none"},
    {"mmCIF first, PDB last",
     [](const TempDir&) { return Files{{"a.cif", cif({protein()})}, {"b.pdb", pdb(moved(protein()))}}; },
     {"a.cif", "b.pdb"}, PROTEIN, "none", "none"},
    {"gzip-compressed mmCIF and PDB",
     [](const TempDir& scratch) {
       return Files{{"a.cif.gz", gzip(cif({protein()}), scratch)}, {"b.pdb.gz", gzip(pdb(moved(protein())), scratch)}};
     },
     {"a.cif.gz", "b.pdb.gz"}, PROTEIN, "none", "none"},
    {"two models in one PDB file",
     [](const TempDir&) { return Files{{"ens.pdb", pdbModels({protein(), moved(protein())})}}; },
     {"--last-model", "2", "ens.pdb", "ens.pdb"}, PROTEIN, "none", "none"},
    {"two models in one mmCIF file, the second first",
     [](const TempDir&) { return Files{{"ens.cif", cif({moved(protein()), protein()})}}; },
     {"--first-model", "2", "--last-model", "1", "ens.cif", "ens.cif"}, PROTEIN, "none", "none"},
    {"a selection",
     [](const TempDir&) { return Files{{"a.pdb", withLigandAndWaters(protein())}, {"b.pdb", pdb(moved(protein()))}}; },
     {"--select", "B", "a.pdb", "b.pdb"}, 10, "none", "none"},
};

// A case's words as a test name.
std::string testName(const char* words) {
  // GoogleTest takes only letters, digits and underscores in a parameterized test's name, and the
  // names within one suite must differ. Two cases whose words differ only in punctuation would
  // therefore clash.
  std::string name;
  // The cast matters because isalnum is undefined for a negative char, which a byte beyond ASCII
  // can be.
  for (const char* p = words; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// GoogleTest finds this through the argument's namespace and prints the case's words; without it a
// failure would show the struct as raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class PrepareShapes : public testing::TestWithParam<ShapeCase> {};

// Runs one row from its inputs to tweenfab's frames. The report is checked by line number, so its
// length is asserted before the lines are read.
TEST_P(PrepareShapes, PairedWrittenAndReadByTweenfab) {
  const ShapeCase& c = GetParam();
  TempDir dir, scratch;
  const Files inputs = c.inputs(scratch);
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"out-first.pdb", "out-last.pdb"});
  const RunResult r = prepare(dir, args, inputs);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  const std::vector<std::string> report = linesOf(r.out);
  // With a fit the report has ten lines, among them one for the deviation over the fitted atoms;
  // under --fit none that line is missing and there are nine.
  ASSERT_EQ(10u, report.size()) << r.out;
  EXPECT_EQ("Matched: " + std::to_string(c.matched) + " atoms", report[2]);
  EXPECT_EQ(std::string("Left out of the first state: ") + c.leftOutFirst, report[3]);
  EXPECT_EQ(std::string("Left out of the last state: ") + c.leftOutLast, report[4]);
  EXPECT_EQ("Next, 10 frames into the current folder: tweenfab out-first.pdb out-last.pdb 9 1", report[9]);
  Files expected = inputs;
  // A missing output gets an empty text here, so the comparison below fails and shows the folder
  // instead of at() throwing.
  expected["out-first.pdb"] = r.files.count("out-first.pdb") ? r.files.at("out-first.pdb") : "";
  expected["out-last.pdb"] = r.files.count("out-last.pdb") ? r.files.at("out-last.pdb") : "";
  EXPECT_EQ(expected, r.files);  // the inputs unchanged, the two outputs, nothing else
  throughTweenfab(expected["out-first.pdb"], expected["out-last.pdb"], c.matched);
}

INSTANTIATE_TEST_SUITE_P(Inputs, PrepareShapes, testing::ValuesIn(SHAPES),
                         [](const testing::TestParamInfo<ShapeCase>& param) { return testName(param.param.name); });

// Runs the same pair four times in one folder, each run replacing the outputs of the one before.
// Without a fit the coordinates stay as in the file and can be compared as text.
TEST(Prepare, WhatIsKeptOfAlternateLocationsAndWhere) {
  TempDir dir;
  const Files inputs{{"a.pdb", pdb(withAltLocs(protein()))}, {"b.pdb", pdb(moved(protein()))}};
  for (const char* altloc : {"", "A", "B", "C"}) {
    std::vector<std::string> args{"--fit", "none", "a.pdb", "b.pdb", "o1.pdb", "o2.pdb"};
    // The empty string stands for a run without the option; it is not passed on as an empty value.
    if (*altloc) args.insert(args.begin(), {"--altloc", altloc});
    const RunResult r = prepare(dir, args, inputs);
    ASSERT_EQ(0, r.status) << r.err;
    const std::vector<std::string> lines = linesOf(r.files.at("o1.pdb"));
    const Atom cb = withAltLocs(protein())[std::string(altloc) == "B" ? 14 : 13];  // A 3 SER CB
    // In the place of the atom's first location; C is not there, so the first is kept.
    EXPECT_EQ(pdbAtomLine(cb, 14).substr(12, 42), lines[14].substr(12, 42)) << altloc;
  }
}

// ---------------------------------------------------------------------------------------------
// The fit.

// Rotation by `degrees` about the axis (1, 2, 3), then a shift.
Structure rigidlyMoved(const Structure& s, double degrees, double dx, double dy, double dz) {
  // The axis is divided by its length, the root of 1 + 4 + 9 = 14, because the matrix below is a
  // rotation only for a unit vector.
  const double n = std::sqrt(14.0), ux = 1 / n, uy = 2 / n, uz = 3 / n;
  const double t = degrees * M_PI / 180, c = std::cos(t), si = std::sin(t), v = 1 - c;
  // The usual axis-angle matrix, row by row. A wrong sign in one of the sine terms would make it
  // something other than a rotation, and the fit could then not bring the atoms back.
  const double r[3][3] = {{c + ux * ux * v, ux * uy * v - uz * si, ux * uz * v + uy * si},
                          {uy * ux * v + uz * si, c + uy * uy * v, uy * uz * v - ux * si},
                          {uz * ux * v - uy * si, uz * uy * v + ux * si, c + uz * uz * v}};
  Structure m = s;
  for (Atom& a : m) {
    // The old coordinates are copied first because a.x is overwritten before the rows for y and z
    // use it. The results are not rounded, unlike those of moved().
    const double x = a.x, y = a.y, z = a.z;
    a.x = r[0][0] * x + r[0][1] * y + r[0][2] * z + dx;
    a.y = r[1][0] * x + r[1][1] * y + r[1][2] * z + dy;
    a.z = r[2][0] * x + r[2][1] * y + r[2][2] * z + dz;
  }
  return m;
}

// Works on the printed fields, so what is measured is what the files hold, with three decimals for
// each coordinate.
double distanceOfLines(const std::string& a, const std::string& b) {
  double sum = 0;
  for (std::size_t c = 31; c < 55; c += 8) sum += std::pow(column(a, c, 8) - column(b, c, 8), 2);
  return std::sqrt(sum);
}

// Three runs share one folder: the default fit, --fit all and --fit none. The first must undo the
// known motion except for the one displaced atom, the second must be visibly pulled by that atom,
// and the third must leave the coordinates alone.
TEST(PrepareFit, AKnownRotationAndShiftComeBackWithinAThousandthOfAnAngstrom) {
  TempDir dir;
  Structure last = rigidlyMoved(protein(), 73, 12.5, -31.25, 7.75);
  // One side-chain atom off by 1 Å in the first state's frame: the backbone fit does not see it.
  Structure displaced = protein();
  displaced[9].x += 1;  // the N of A 3 SER
  ASSERT_NE("CA", displaced[9].name);
  // The atom is displaced in the first state's frame and then moved like the rest, so after a
  // correct fit it stands 1 Å from its partner along x. Displacing it after the motion would leave
  // the same distance but another direction.
  last[9] = rigidlyMoved({displaced[9]}, 73, 12.5, -31.25, 7.75)[0];
  // The last state is written with nine decimals. With three, the rounding of the file would add
  // to that of the output and could exceed the tolerance of 0.001.
  const Files inputs{{"first.pdb", pdb(protein())}, {"last.cif", cif({last}, 9)}};

  const RunResult r = prepare(dir, {"first.pdb", "last.cif", "o1.pdb", "o2.pdb"}, inputs);
  ASSERT_EQ(0, r.status) << r.err;
  const std::vector<std::string> report = linesOf(r.out);
  ASSERT_EQ(10u, report.size()) << r.out;
  EXPECT_EQ("Fit: over 5 backbone atoms (CA, P)", report[5]);
  EXPECT_EQ(0u, report[6].rfind("RMSD over the fitted atoms: "));
  EXPECT_NE(std::string::npos, report[6].find(" Å before the fit, 0.000 Å after")) << report[6];
  const std::vector<std::string> first = atomLinesOf(r.files.at("o1.pdb"), "first");
  const std::vector<std::string> fitted = atomLinesOf(r.files.at("o2.pdb"), "last");
  ASSERT_EQ(PROTEIN, fitted.size());
  for (std::size_t i = 0; i < PROTEIN; ++i) {
    const double d = distanceOfLines(first[i], fitted[i]);
    if (i == 9) EXPECT_NEAR(1.0, d, 0.001) << fitted[i];
    else EXPECT_LE(d, 0.001) << fitted[i];
  }
  EXPECT_NE(std::string::npos, r.files.at("o2.pdb").find("superposed onto the first over 5 backbone atoms (CA, P)\n"));

  // Over all atoms the displaced one pulls the rest off; without a fit the file's frame stays.
  const RunResult all = prepare(dir, {"--fit", "all", "first.pdb", "last.cif", "o1.pdb", "o2.pdb"});
  ASSERT_EQ(0, all.status) << all.err;
  const std::vector<std::string> allFitted = atomLinesOf(all.files.at("o2.pdb"), "last");
  double worst = 0;
  // The displaced atom itself is left out, as it would be far off in either fit. What counts is
  // that the others no longer land on their partners.
  for (std::size_t i = 0; i < PROTEIN; ++i)
    if (i != 9) worst = std::max(worst, distanceOfLines(first[i], allFitted[i]));
  EXPECT_GT(worst, 0.01);
  EXPECT_EQ("Fit: over all 24 atoms", linesOf(all.out)[5]);

  const RunResult none = prepare(dir, {"--fit", "none", "first.pdb", "last.cif", "o1.pdb", "o2.pdb"});
  ASSERT_EQ(0, none.status) << none.err;
  const std::vector<std::string> asGiven = atomLinesOf(none.files.at("o2.pdb"), "last");
  // The 24 characters from 30 on are the three coordinate fields. They must equal the unrounded
  // values as this file's own formatter prints them.
  for (std::size_t i = 0; i < PROTEIN; ++i)
    EXPECT_EQ(pdbAtomLine(last[i], static_cast<int>(i + 1)).substr(30, 24), asGiven[i].substr(30, 24));
}

// A small pair, every byte of the report and of both outputs.
TEST(PrepareOutputs, EveryByteOfASmallPair) {
  // The last state lacks the water and has its CA moved by 3 along x; nothing else differs. Each
  // expected text can therefore be worked out by hand.
  TempDir dir;
  Structure first = protein();
  first.resize(5);  // A 1 ALA
  first.push_back(hetero("HOH", "W", 1, "O", "O", 2.5));
  // Copied after the water was added and then cut by one, which leaves the five atoms of the
  // alanine.
  Structure last = first;
  last.pop_back();
  last[1].x += 3;
  const RunResult r = prepare(dir, {"--fit", "none", "one.pdb", "two.pdb", "o1.pdb", "o2.pdb"},
                              {{"one.pdb", pdb(first)}, {"two.pdb", pdb(last)}});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  // Only one of five atoms is off, by 3, so the deviation is the root of 9 / 5 = 1.342. It is the
  // same before and after because nothing is moved.
  EXPECT_EQ(
      "First state: model 1 of one.pdb, 6 atoms\n"
      "Last state:  model 1 of two.pdb, 5 atoms\n"
      "Matched: 5 atoms\n"
      "Left out of the first state: 1 atom: W 1 HOH (all 1 atom)\n"
      "Left out of the last state: none\n"
      "Fit: none (--fit none): the last state is written where its file has it\n"
      "RMSD over all matched atoms: 1.342 Å before the fit, 1.342 Å after\n"
      "Wrote o1.pdb and o2.pdb\n"
      "Next, 10 frames into the current folder: tweenfab o1.pdb o2.pdb 9 1\n",
      r.out);
  // The water is absent, as it has no partner in the other file, and the header counts the matched
  // atoms, not the six in the file.
  EXPECT_EQ(
      "REMARK   tweenfab-prepare 1.0: first state, model 1 of one.pdb; 5 atoms matched with model 1 of two.pdb\n"
      "ATOM      1  N   ALA A   1       4.000   0.000   0.000  1.00 10.00           N  \n"
      "ATOM      2  CA  ALA A   1       3.959   1.955   3.607  1.00 11.00           C  \n"
      "ATOM      3  C   ALA A   1       2.480   2.849   4.351  1.00 12.00           C  \n"
      "ATOM      4  O   ALA A   1       0.681   2.121   3.544  1.00 13.00           O  \n"
      "ATOM      5  CB  ALA A   1      -0.169  -0.028   4.713  1.00 14.00           C  \n"
      "END\n",
      r.files.at("o1.pdb"));
  // The CA shows x = 6.959, its 3.959 plus the shift of 3; the header names the two files the
  // other way round and adds that no fit was made.
  EXPECT_EQ(
      "REMARK   tweenfab-prepare 1.0: last state, model 1 of two.pdb; 5 atoms matched with model 1 of one.pdb; "
      "not superposed\n"
      "ATOM      1  N   ALA A   1       4.000   0.000   0.000  1.00 10.00           N  \n"
      "ATOM      2  CA  ALA A   1       6.959   1.955   3.607  1.00 11.00           C  \n"
      "ATOM      3  C   ALA A   1       2.480   2.849   4.351  1.00 12.00           C  \n"
      "ATOM      4  O   ALA A   1       0.681   2.121   3.544  1.00 13.00           O  \n"
      "ATOM      5  CB  ALA A   1      -0.169  -0.028   4.713  1.00 14.00           C  \n"
      "END\n",
      r.files.at("o2.pdb"));
}

// ---------------------------------------------------------------------------------------------
// Refusals: the line, the status, and nothing written (an output that was there stays as it was).

struct RefusalCase {
  const char* name;
  Files (*inputs)();
  std::vector<std::string> args;
  const char* line;  // standard error, without its line end (none: any one line, checked apart)
  int status;
  // A case that gives output names of its own in `args` sets this to an empty list, or the default
  // pair would follow as two extra arguments.
  std::vector<std::string> outputs = {"o1.pdb", "o2.pdb"};  // after `args`
};

// The plain pair from which many cases start, adding the one bad file they need. That way the
// other input is known to be readable.
Files pair() { return {{"a.pdb", pdb(protein())}, {"b.pdb", pdb(moved(protein()))}}; }

// A coordinate that only mmCIF can hold.
Structure farOut(double x) {
  // Index 3 is the O of A 1, the atom the refusal names. For -1234.5 the text "-1234.500" takes
  // nine characters, one more than the field has.
  Structure s = protein();
  s[3].x = x;
  return s;
}

// Four CA atoms in the same shape in both states, near the top of the x range in the first, and a CB
// that the fit carries past it.
Files pastTheEdgeAfterTheFit() {
  // Every x in the first state lies inside the field, the CB at 9999.5 included, so the file
  // itself can be read. The CA atoms of the two states differ by 9970 along x alone, and the fit
  // moves the last state by that much. Its CB starts at -0.169 + 30.5 = 30.331 and ends at
  // 10000.331, beyond 9999.999.
  Structure first = protein();
  for (Atom& a : first) a.x += 9970;
  first[4].x = 9999.5;  // A 1 ALA CB
  Structure last = protein();
  last[4].x += 30.5;
  return {{"a.pdb", pdb(first)}, {"b.pdb", pdb(last)}};
}

// Ten chains of 2500 residues with four atoms each make 100000 atoms. The residue numbers stay
// within their four columns, and the chains A to J keep each atom's names different from all the
// others.
std::string bigPdb() {
  std::string text;
  int serial = 0;
  for (int chain = 0; chain < 10; ++chain)
    for (int residue = 1; residue <= 2500; ++residue)
      for (const char* name : {"N", "CA", "C", "O"}) {
        Atom a;
        a.name = name;
        a.residue = "GLY";
        a.chain = std::string(1, static_cast<char>('A' + chain));
        a.resSeq = residue;
        a.element = std::string(1, name[0]);
        a.x = residue * 0.01;
        a.y = chain;
        a.z = name[0] * 0.1;
        // The serial field has five columns, so the last atom is numbered 0 and not 100000; a
        // sixth digit would shift the rest of the line.
        text += pdbAtomLine(a, ++serial % 100000) + "\n";
      }
  return text + "END\n";
}

// The statuses fall into three groups: 1 for inputs that cannot be read, matched or written as
// atom lines, 2 for the command line, including outputs that may not be used, and 3 for an output
// that cannot be created. The whole line is compared, so a changed wording must be changed here
// too.
const RefusalCase REFUSALS[] = {
    {"a file that is not there", pair, {"a.pdb", "missing.pdb"},
     "tweenfab-prepare: missing.pdb: cannot be read: No such file or directory", 1},
    {"a folder given as a file", pair, {"sub", "b.pdb"},
     "tweenfab-prepare: sub: cannot be read: Is a directory", 1},
    {"an empty file", [] { Files f = pair(); f["empty.pdb"] = ""; return f; }, {"a.pdb", "empty.pdb"},
     "tweenfab-prepare: empty.pdb: is empty", 1},
    {"an atom line cut short", [] { Files f = pair(); f["cut.pdb"] = "ATOM      1  CA  ALA A   1\nEND\n"; return f; },
     {"cut.pdb", "b.pdb"},
     "tweenfab-prepare: cut.pdb: cannot be parsed: Problem in line 1: The line is too short to be correct: "
     "ATOM      1  CA  ALA A   1",
     1},
    {"a broken mmCIF file", [] { Files f = pair(); f["bad.cif"] = "data_x\nloop_\n_atom_site.id\n'open\n"; return f; },
     {"a.pdb", "bad.cif"}, "tweenfab-prepare: bad.cif: cannot be parsed: bad.cif:4:6: unterminated 'string'", 1},
    {"a file that is no structure", [] { Files f = pair(); f["notes.txt"] = "some notes\nno atoms\n"; return f; },
     {"notes.txt", "b.pdb"}, "tweenfab-prepare: notes.txt: model 1 holds no atoms", 1},
    {"a gzip name on bytes that are not", [] { Files f = pair(); f["x.pdb.gz"] = pdb(protein()); return f; },
     {"a.pdb", "x.pdb.gz"}, "tweenfab-prepare: x.pdb.gz: its name ends in .gz, but it is not gzip-compressed", 1},
    {"gzip-compressed bytes under another name",
     [] {
       // This table's input functions get no scratch folder, so the compression makes its own,
       // which lasts until the bytes have been returned.
       TempDir scratch;
       Files f = pair();
       f["packed.pdb"] = gzip(pdb(protein()), scratch);
       return f;
     },
     {"packed.pdb", "b.pdb"}, "tweenfab-prepare: packed.pdb: is gzip-compressed, but its name does not end in .gz", 1},
    {"a model that does not exist", [] { return Files{{"ens.pdb", pdbModels({protein(), moved(protein())})}}; },
     {"--last-model", "3", "ens.pdb", "ens.pdb"}, "tweenfab-prepare: ens.pdb: has no model 3 (it holds 2 models: 1, 2)", 1},
    {"a selection that keeps nothing", pair, {"--select", "Z", "a.pdb", "b.pdb"},
     "tweenfab-prepare: a.pdb: no atom of model 1 matches --select Z", 1},
    {"no atoms in common",
     [] {
       Structure other = protein();
       // Chain A becomes C and B becomes D. Everything else, the coordinates included, still
       // agrees, so the refusal rests on the chain name alone.
       for (Atom& a : other) a.chain[0] = a.chain == "A" ? 'C' : 'D';
       return Files{{"a.pdb", pdb(protein())}, {"b.pdb", pdb(other)}};
     },
     {"a.pdb", "b.pdb"},
     "tweenfab-prepare: a.pdb and b.pdb: no atoms in common (24 atoms and 24 atoms; chain, residue number, "
     "insertion code, residue name and atom name must all agree)",
     1},
    {"an atom without a partner under --strict",
     [] { return Files{{"a.pdb", withLigandAndWaters(protein())}, {"b.pdb", pdb(moved(protein()))}}; },
     {"--strict", "a.pdb", "b.pdb"},
     "tweenfab-prepare: a.pdb: 5 atoms of model 1 of a.pdb have no partner in model 1 of b.pdb (A 101 ATP (all 3 "
     "atoms), W 1 HOH (all 1 atom), W 2 HOH (all 1 atom)); --strict refuses them",
     1},
    {"more atoms in common than a frame holds", [] { return Files{{"big.pdb", bigPdb()}}; },
     {"--fit", "none", "big.pdb", "big.pdb"},
     "tweenfab-prepare: big.pdb and big.pdb: 100000 atoms in common, more than the 99998 a frame of tweenfab holds; "
     "--select can keep fewer (for example --select 'A' for chain A)",
     1},
    {"a coordinate the 8.3 field cannot hold",
     [] { return Files{{"a.cif", cif({farOut(-1234.5)})}, {"b.pdb", pdb(protein())}}; },
     {"a.cif", "b.pdb"},
     "tweenfab-prepare: a.cif: atom A 1 ALA O: x is -1234.500, outside the 8.3 coordinate field (-999.999 to 9999.999)", 1},
    {"a coordinate the fit carries out of the field", pastTheEdgeAfterTheFit, {"a.pdb", "b.pdb"},
     "tweenfab-prepare: b.pdb: atom A 1 ALA CB: x after the fit is 10000.331, outside the 8.3 coordinate field "
     "(-999.999 to 9999.999); --fit none keeps the file's own frame",
     1},
    {"a chain name of two characters",
     [] {
       Structure s = protein();
       for (Atom& a : s) a.chain = "AA";
       return Files{{"a.cif", cif({s})}, {"b.cif", cif({moved(s)})}};
     },
     {"a.cif", "b.cif"},
     "tweenfab-prepare: a.cif: atom AA 1 ALA N: its chain \"AA\" does not fit the columns of an atom line; --select "
     "can leave it out",
     1},
    {"an unknown fit", pair, {"--fit", "rigid", "a.pdb", "b.pdb"},
     "tweenfab-prepare: --fit: rigid not in {backbone,all,none} (see --help)", 2},
    {"an alternate location of two characters", pair, {"--altloc", "AB", "a.pdb", "b.pdb"},
     "tweenfab-prepare: --altloc: one character (see --help)", 2},
    {"a selection that does not parse", pair, {"--select", "A/1/[", "a.pdb", "b.pdb"},
     "tweenfab-prepare: --select A/1/[: Invalid selection syntax (no matching ']'): A/1/[", 2},
    {"a missing output", pair, {"a.pdb", "b.pdb", "o1.pdb"}, "tweenfab-prepare: OUT_LAST is required (see --help)", 2, {}},
    {"one output for both", pair, {"a.pdb", "b.pdb", "o.pdb", "o.pdb"},
     "tweenfab-prepare: o.pdb: is given for both outputs", 2, {}},
    {"an output that is an input", pair, {"a.pdb", "b.pdb", "o1.pdb", "./b.pdb"},
     "tweenfab-prepare: ./b.pdb: is an input too; an output never replaces an input", 2, {}},
    {"an output that is a folder", pair, {"a.pdb", "b.pdb", "o1.pdb", "sub"},
     "tweenfab-prepare: sub: is a directory, not an output file", 2, {}},
    {"an output in a folder that is not there", pair, {"a.pdb", "b.pdb", "o1.pdb", "nowhere/o2.pdb"},
     "tweenfab-prepare: nowhere/o2.pdb: cannot be created: No such file or directory (no output written)", 3, {}},
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PrepareRefusals : public testing::TestWithParam<RefusalCase> {};

// The earlier o1.pdb is part of the expected files, and the folder must hold exactly those
// afterwards. This catches an output replaced too early, a lone second output and a leftover
// temporary file with one comparison.
TEST_P(PrepareRefusals, OneLineAStatusAndNothingWritten) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  Files inputs = c.inputs();
  inputs["o1.pdb"] = "an output of an earlier run\n";  // stays as it is
  ::mkdir(dir.file("sub").c_str(), 0755);  // a folder, for the cases that name one
  std::vector<std::string> args = c.args;
  args.insert(args.end(), c.outputs.begin(), c.outputs.end());
  const RunResult r = prepare(dir, args, inputs);
  EXPECT_EQ(c.status, r.status) << r.err;
  EXPECT_EQ("", r.out);
  if (c.line) {
    EXPECT_EQ(std::string(c.line) + "\n", r.err);
  } else {
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    EXPECT_EQ(0u, r.err.rfind("tweenfab-prepare: x.pdb.gz: cannot be parsed: ", 0)) << r.err;
  }
  EXPECT_EQ(inputs, r.files);
}

INSTANTIATE_TEST_SUITE_P(Inputs, PrepareRefusals, testing::ValuesIn(REFUSALS),
                         [](const testing::TestParamInfo<RefusalCase>& param) { return testName(param.param.name); });

// Neither option needs the four file names. The empty folder at the end shows that answering them
// creates no file.
TEST(PrepareCommandLine, HelpAndVersion) {
  TempDir dir;
  const RunResult version = prepare(dir, {"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("tweenfab-prepare 1.0\n", version.out);
  const RunResult help = prepare(dir, {"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_NE(std::string::npos, help.out.find("Usage: tweenfab-prepare [OPTIONS] FIRST LAST OUT_FIRST OUT_LAST"));
  for (const char* option : {"--first-model", "--last-model", "--altloc", "--select", "--strict", "--fit"})
    EXPECT_NE(std::string::npos, help.out.find(option)) << option;
  EXPECT_TRUE(readFolder(dir.path()).empty());
}

// ---------------------------------------------------------------------------------------------
// The defects found in use, each a row: its command, its exact status and standard error, and every
// file afterwards. An earlier run's outputs o1.pdb and o2.pdb are there before each run.

const std::string PREPARE_SEAMED = TWEENFAB_PREPARE_SEAMED;
// No real output has this text, so a file left alone can be told from one that was written again.
const std::string EARLIER = "an output of an earlier run\n";

// Four atoms on a line along x in both states, the last turned a quarter about z and moved.
Files onALine() {
  // The first state has its atoms at x = 0, 1.5, 3 and 4.5, the last at y = 20, 21.5, 23 and 24.5
  // with x = 10 and z = 3. The squared distances are 509, 543.5, 587 and 639.5; their mean is
  // 569.75, whose root is the 23.869 the report must give before the fit.
  Structure first, last;
  for (int i = 0; i < 4; ++i) {
    Atom a;
    a.name = "CA";
    a.residue = "GLY";
    a.chain = "A";
    a.resSeq = i + 1;
    a.element = "C";
    a.x = 1.5 * i;
    Atom b = a;
    b.x = 10;
    b.y = 20 + 1.5 * i;
    b.z = 3;
    first.push_back(a);
    last.push_back(b);
  }
  return {{"a.pdb", pdb(first)}, {"b.pdb", pdb(last)}};
}

// The defaults suit a row on the plain pair that is refused. A row whose outputs depend on other
// options or other input names must set `cleanArgs` to match, or its expected outputs would come
// from a different run.
struct DefectRow {
  const char* defect;
  std::vector<std::string> command;  // the program (or a shell around it) and its arguments
  int status;
  std::string err;
  enum After { Unchanged, Written, WrittenAs } after;  // the earlier outputs as they were, or both new
  std::vector<std::string> outputs = {"o1.pdb", "o2.pdb"};  // the names of the new outputs (WrittenAs)
  Files (*inputs)() = pair;
  // May hold several lines, joined by line feeds; they must then follow one another in the report.
  const char* outLine = nullptr;  // a line the report holds
  std::vector<std::string> cleanArgs = {"a.pdb", "b.pdb"};  // a plain run that writes the same outputs
};

// For each row a plain run in a second folder first makes the outputs to expect, then the row's
// own command runs beside the earlier outputs. A refused row thus also shows that the plain inputs
// were good and that the refusal comes from what the row changed.
TEST(PrepareDefects, EachWithItsStatusLineAndFiles) {
  const std::string P = e2e::PROGRAM_UNDER_TEST;
  // Leaves no room for a temporary file named by adding to the target's name, since that would
  // exceed the limit of 255.
  const std::string longName = std::string(251, 'n') + ".pdb";  // 255 characters, the longest a name can be
  // The argument after the script becomes $0, here the program, and the rest become $@, quoted so
  // that each stays whole. With exec the program takes the shell's place, so its status is the one
  // seen. Writes to /dev/full fail with "No space left on device".
  const std::string atFull = "exec \"$0\" \"$@\" >/dev/full";
  // The first two rows start the program through env, which replaces itself by it, so a signal or
  // an exit status reaches the harness unchanged. In the rows with one output under two spellings
  // o.pdb does not exist beforehand, so the two names cannot be told to be one file by looking at
  // the file. The row with the long name expects it and o1.pdb to be new while the earlier o2.pdb
  // stays. The rows with -x.pdb and a.pdb.Gz give the same names to the plain run, because the
  // header of an output holds the path.
  const std::vector<DefectRow> rows = {
      {"1 an interrupt between the renames ends the run after the last",
       {"env", "TWEENFAB_RENAME_SEAM=signal 2 15", PREPARE_SEAMED, "a.pdb", "b.pdb", "o1.pdb", "o2.pdb"}, 128 + 15, "",
       DefectRow::Written},
      {"2 a failed second rename gives the earlier first output back",
       {"env", "TWEENFAB_RENAME_SEAM=fail 2 1", PREPARE_SEAMED, "a.pdb", "b.pdb", "o1.pdb", "o2.pdb"}, 3,
       "tweenfab-prepare: o2.pdb: cannot be put in place: Operation not permitted (the earlier files are as they were)\n",
       DefectRow::Unchanged},
      {"3 one output under two spellings", {P, "a.pdb", "b.pdb", "o.pdb", "./o.pdb"}, 2,
       "tweenfab-prepare: ./o.pdb: is given for both outputs\n", DefectRow::Unchanged},
      {"3 ... through a folder and back", {P, "a.pdb", "b.pdb", "sub/../o.pdb", "o.pdb"}, 2,
       "tweenfab-prepare: o.pdb: is given for both outputs\n", DefectRow::Unchanged},
      {"3 ... through a linked folder", {P, "a.pdb", "b.pdb", "link/o.pdb", "o.pdb"}, 2,
       "tweenfab-prepare: o.pdb: is given for both outputs\n", DefectRow::Unchanged},
      {"5 a newline in a selection stays in one line", {P, "--select", "A\nB", "a.pdb", "b.pdb", "o1.pdb", "o2.pdb"}, 1,
       "tweenfab-prepare: a.pdb: no atom of model 1 matches --select A\\nB\n", DefectRow::Unchanged},
      {"6 an input beyond the limit", {P, "--max-input-bytes", "1000", "a.pdb", "b.pdb", "o1.pdb", "o2.pdb"}, 1,
       "tweenfab-prepare: a.pdb: holds more than the limit of 1000 bytes; --max-input-bytes can raise it\n",
       DefectRow::Unchanged},
      {"6 a compressed input that decompresses beyond the limit",
       {P, "--max-input-bytes", "1000", "a.pdb.gz", "b.pdb", "o1.pdb", "o2.pdb"}, 1,
       "tweenfab-prepare: a.pdb.gz: decompresses to more than the limit of 1000 bytes; --max-input-bytes can raise it\n",
       DefectRow::Unchanged},
      {"6 a device as an input", {P, "/dev/zero", "b.pdb", "o1.pdb", "o2.pdb"}, 1,
       "tweenfab-prepare: /dev/zero: cannot be read: it is a device, not a file or a pipe\n", DefectRow::Unchanged},
      {"8 an output name of 255 characters", {P, "a.pdb", "b.pdb", "o1.pdb", longName}, 0, "", DefectRow::WrittenAs,
       {"o1.pdb", longName}},
      {"9 fit atoms on a line get the least-squares fit", {P, "--fit", "all", "a.pdb", "b.pdb", "o1.pdb", "o2.pdb"}, 0,
       "", DefectRow::WrittenAs, {"o1.pdb", "o2.pdb"}, onALine,
       "Fit: over all 4 atoms; they lie on a line, which fixes no turn about it\n"
       "RMSD over all matched atoms: 23.869 Å before the fit, 0.000 Å after",
       {"--fit", "all", "a.pdb", "b.pdb"}},
      {"10 a report that cannot be written", {"sh", "-c", atFull, P, "a.pdb", "b.pdb", "o1.pdb", "o2.pdb"}, 3,
       "tweenfab-prepare: the report could not be written to standard output (No space left on device); the files "
       "are in place\n",
       DefectRow::Written},
      {"11 an empty model number", {P, "--last-model", "", "a.pdb", "b.pdb", "o1.pdb", "o2.pdb"}, 2,
       "tweenfab-prepare: --last-model: a model number, not empty (see --help)\n", DefectRow::Unchanged},
      {"11 an empty selection", {P, "--select", "", "a.pdb", "b.pdb", "o1.pdb", "o2.pdb"}, 2,
       "tweenfab-prepare: --select: a selection (leave --select out to keep every atom), not empty (see --help)\n",
       DefectRow::Unchanged},
      {"11 an input named like an option", {P, "-x.pdb", "b.pdb", "o1.pdb", "o2.pdb"}, 2,
       "tweenfab-prepare: OUT_LAST is required; a file name that starts with - goes after -- (see --help)\n",
       DefectRow::Unchanged},
      {"11 ... after --", {P, "--", "-x.pdb", "b.pdb", "o1.pdb", "o2.pdb"}, 0, "", DefectRow::Written, {"o1.pdb", "o2.pdb"},
       pair, nullptr, {"--", "-x.pdb", "b.pdb"}},
      {"11 gemmi's .gz rule takes any case", {P, "a.pdb.Gz", "b.pdb", "o1.pdb", "o2.pdb"}, 0, "", DefectRow::Written,
       {"o1.pdb", "o2.pdb"}, pair, nullptr, {"a.pdb.Gz", "b.pdb"}},
      {"12 a CIF without atoms", {P, "e.cif", "b.pdb", "o1.pdb", "o2.pdb"}, 1,
       "tweenfab-prepare: e.cif: holds no atoms (no atom records, no _atom_site table)\n", DefectRow::Unchanged},
  };
  TempDir scratch;
  for (const DefectRow& row : rows) {
    SCOPED_TRACE(row.defect);
    TempDir dir;
    Files inputs = row.inputs();
    // Each row gets all these extra files, needed or not, so one list of inputs serves the whole
    // table. The name ending in .Gz holds the same compressed bytes as the one ending in .gz.
    inputs["a.pdb.gz"] = inputs["a.pdb.Gz"] = gzip(inputs["a.pdb"], scratch);
    inputs["-x.pdb"] = inputs["a.pdb"];
    inputs["e.cif"] = "data_x\n_cell.length_a 1\n";
    inputs["o1.pdb"] = inputs["o2.pdb"] = EARLIER;
    ::mkdir(dir.file("sub").c_str(), 0755);
    // The link leads back to the folder it is in, which makes link/o.pdb and o.pdb the same
    // target.
    ASSERT_EQ(0, ::symlink(".", dir.file("link").c_str()));
    // The outputs a plain run makes of these inputs.
    TempDir cleanDir;
    std::vector<std::string> cleanArgs = row.cleanArgs;
    cleanArgs.insert(cleanArgs.end(), {"o1.pdb", "o2.pdb"});
    Files cleanInputs = inputs;
    // The plain run starts without the earlier outputs, so what it leaves under those names can
    // only be its own.
    cleanInputs.erase("o1.pdb");
    cleanInputs.erase("o2.pdb");
    const RunResult clean = prepare(cleanDir, cleanArgs, cleanInputs);
    ASSERT_EQ(0, clean.status) << clean.err;
    const RunResult r = runIn(dir, row.command[0], std::vector<std::string>(row.command.begin() + 1, row.command.end()), inputs);
    EXPECT_EQ(row.status, r.status);
    EXPECT_EQ(row.err, r.err);
    if (row.outLine) {
      // The line end added to the text makes sure that the report's line stops there and holds
      // nothing more.
      EXPECT_NE(std::string::npos, r.out.find(std::string(row.outLine) + "\n")) << r.out;
    }
    // Starts from the inputs, the earlier outputs included, and replaces only the names the row
    // writes. A file too many, one missing or one changed then fails the comparison.
    Files expected = inputs;
    if (row.after != DefectRow::Unchanged) {
      expected[row.outputs[0]] = clean.files.at("o1.pdb");
      expected[row.outputs[1]] = clean.files.at("o2.pdb");
    }
    EXPECT_EQ(expected, r.files);
  }
}

// The header of each output is one line, whatever the input's path holds.
TEST(PrepareDefects, AControlCharacterInAPathKeepsTheHeaderOneLine) {
  TempDir dir;
  Files inputs = pair();
  inputs["a\nb.pdb"] = inputs["a.pdb"];
  const RunResult r = prepare(dir, {"a\nb.pdb", "b.pdb", "o1.pdb", "o2.pdb"}, inputs);
  ASSERT_EQ(0, r.status) << r.err;
  for (const char* output : {"o1.pdb", "o2.pdb"}) {
    const std::vector<std::string> lines = linesOf(r.files.at(output));
    EXPECT_EQ(0u, lines[0].find("REMARK")) << output;
    EXPECT_NE(std::string::npos, lines[0].find("model 1 of a\\nb.pdb")) << output;
    EXPECT_EQ(0u, lines[1].find("ATOM  ")) << output;
  }
  EXPECT_NE(std::string::npos, r.out.find("First state: model 1 of a\\nb.pdb, 24 atoms\n")) << r.out;
}

// ---------------------------------------------------------------------------------------------
// Kinds of fault a reviewer planted that no test caught: each held by one lean case.

// The x, y, z of the atom lines of an output.
std::vector<std::array<double, 3>> coordinatesOf(const std::string& output) {
  // Keeps the order of the atom lines and skips the header and END, so entry i belongs to line i +
  // 1 of an output.
  std::vector<std::array<double, 3>> xyz;
  for (const std::string& line : linesOf(output))
    if (line.rfind("ATOM", 0) == 0 || line.rfind("HETATM", 0) == 0)
      xyz.push_back({std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8))});
  return xyz;
}

// Needs two lists of the same length, since the second is read by the indices of the first. The
// pairs are taken in order, with no fitting, so it measures the coordinates just as they stand.
double rmsdOf(const std::vector<std::array<double, 3>>& a, const std::vector<std::array<double, 3>>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k) sum += (a[i][k] - b[i][k]) * (a[i][k] - b[i][k]);
  return std::sqrt(sum / static_cast<double>(a.size()));
}

// The number after `label` in the report.
double reported(const std::string& out, const std::string& label) {
  const std::size_t at = out.find(label);
  EXPECT_NE(at, std::string::npos) << label << " in " << out;
  return at == std::string::npos ? NAN : std::stod(out.substr(at + label.size()));
}

// The four atoms differ in pairs only by the insertion code. In the first state their x values are
// 1 to 4, in the last 11 to 14 before the residues change places. The output must follow the first
// file's order and read 11, 12, 13, 14; a match that ignored the code or went by position would
// begin with 13.
TEST(PreparePlanted, TheInsertionCodeIsPartOfTheMatch) {
  Structure first, last;
  for (char icode : {' ', 'A'})
    for (const char* name : {"N", "CA"}) {
      Atom a;
      a.name = name;
      a.residue = "GLY";
      a.chain = "A";
      a.resSeq = 1;
      a.iCode = icode;
      a.element = std::string(1, name[0]);
      a.x = static_cast<double>(first.size() + 1);
      first.push_back(a);
      // Changes the copy only after it has gone into `first`, so each partner has the same names
      // and an x larger by 10.
      a.x += 10;
      last.push_back(a);
    }
  std::rotate(last.begin(), last.begin() + 2, last.end());  // 1A before 1 in the last file
  TempDir dir;
  const RunResult r = prepare(dir, {"--fit", "none", "a.pdb", "b.pdb", "o1.pdb", "o2.pdb"},
                              {{"a.pdb", pdb(first)}, {"b.pdb", pdb(last)}});
  ASSERT_EQ(0, r.status) << r.err;
  const auto moved = coordinatesOf(r.files.at("o2.pdb"));
  ASSERT_EQ(4u, moved.size());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(moved[i][0], static_cast<double>(i + 11)) << "atom " << i + 1;
}

// Here the water is in both files and must be written, unlike in the cases that leave it out. It
// is atom 25, after the 24 of the protein; with the header and END that makes 27 lines, and its
// line has index 25.
TEST(PreparePlanted, HeteroAtomsStayHetero) {
  Structure s = protein();
  s.push_back(hetero("HOH", "W", 1, "O", "O", -5.5));
  Structure m = moved(protein());
  m.push_back(hetero("HOH", "W", 1, "O", "O", -6.5));
  TempDir dir;
  const RunResult r = prepare(dir, {"a.pdb", "b.pdb", "o1.pdb", "o2.pdb"}, {{"a.pdb", pdb(s)}, {"b.pdb", pdb(m)}});
  ASSERT_EQ(0, r.status) << r.err;
  for (const char* output : {"o1.pdb", "o2.pdb"}) {
    const std::vector<std::string> lines = linesOf(r.files.at(output));
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_EQ(lines[25].substr(0, 26), "HETATM   25  O   HOH W   1") << output;
    EXPECT_EQ(lines[24].substr(0, 6), "ATOM  ") << output;
  }
}

// Both atoms are shifted by (1, 2, 3), so the deviation before is the root of 1 + 4 + 9 = 3.742.
// Moving the centre takes off just that shift, which is why the two outputs must then have equal
// coordinates.
TEST(PreparePlanted, TwoAtomsAreFittedByMovingTheLastCentreOntoTheFirst) {
  Structure first = protein(), last;
  first.resize(2);
  last = first;
  for (Atom& a : last) {
    a.x += 1;
    a.y += 2;
    a.z += 3;
  }
  TempDir dir;
  const RunResult r = prepare(dir, {"--fit", "all", "a.pdb", "b.pdb", "o1.pdb", "o2.pdb"},
                              {{"a.pdb", pdb(first)}, {"b.pdb", pdb(last)}});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Fit: over all 2 atoms, the centres only (fewer than 3 atoms fix no rotation)\n"
                                          "RMSD over all matched atoms: 3.742 Å before the fit, 0.000 Å after\n"))
      << r.out;
  EXPECT_EQ(coordinatesOf(r.files.at("o1.pdb")), coordinatesOf(r.files.at("o2.pdb")));
}

// Works the deviations out anew from the written files and the last input, so a report that came
// from other numbers than the files would fail. The 0.002 allows for the three decimals in both.
TEST(PreparePlanted, TheReportedDeviationsAreThoseOfTheFilesWritten) {
  TempDir dir;
  const Files inputs = pair();
  const RunResult r = prepare(dir, {"a.pdb", "b.pdb", "o1.pdb", "o2.pdb"}, inputs);
  ASSERT_EQ(0, r.status) << r.err;
  const auto first = coordinatesOf(r.files.at("o1.pdb")), fitted = coordinatesOf(r.files.at("o2.pdb"));
  const auto last = coordinatesOf(inputs.at("b.pdb"));
  // Over all matched atoms, before and after the fit, from the coordinates themselves.
  const std::string allLine = r.out.substr(r.out.find("RMSD over all matched atoms: "));
  EXPECT_NEAR(reported(allLine, "RMSD over all matched atoms: "), rmsdOf(first, last), 0.002);
  EXPECT_NEAR(reported(allLine, "Å before the fit, "), rmsdOf(first, fitted), 0.002);
  // Over the fitted atoms (the five CA), which differ from all of them.
  std::vector<std::array<double, 3>> caFirst, caFitted;
  const std::vector<std::string> lines = linesOf(r.files.at("o1.pdb"));
  for (std::size_t i = 1; i + 1 < lines.size(); ++i)
    if (lines[i].substr(12, 4) == " CA ") {
      caFirst.push_back(first[i - 1]);
      caFitted.push_back(fitted[i - 1]);
    }
  ASSERT_EQ(5u, caFirst.size());
  const std::string fittedLine = r.out.substr(r.out.find("RMSD over the fitted atoms: "));
  EXPECT_NEAR(reported(fittedLine, " before the fit, "), rmsdOf(caFirst, caFitted), 0.002);
  // If the two deviations were nearly equal, a report that mixed them up would pass the checks
  // above; this makes sure the inputs can show such a mistake.
  EXPECT_GT(std::fabs(rmsdOf(caFirst, caFitted) - rmsdOf(first, fitted)), 0.01) << "the fixture tells them apart";
}

// Shows the limit from the allowed side, while the refusal table has a pair of 100000 atoms. A
// limit that is one too low would fail only here.
TEST(PreparePlanted, APairOfExactlyTheLargestFrameIsWritten) {
  std::string big = bigPdb();
  // Two atom lines fewer than bigPdb's 100000: 99998, the most a frame holds.
  for (int i = 0; i < 2; ++i) big.erase(big.rfind('\n', big.size() - 6) + 1, 81);
  TempDir dir;
  const RunResult r = prepare(dir, {"--fit", "none", "big.pdb", "big.pdb", "o1.pdb", "o2.pdb"}, {{"big.pdb", big}});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Matched: 99998 atoms\n")) << r.out;
}

// ---------------------------------------------------------------------------------------------
// The interrupt soak: SIGTERM at points spread over the later part of a run never leaves one new and
// one earlier output, nor a temporary file.

TEST(PrepareInterrupts, ASoakNeverLeavesOneNewAndOneEarlierOutput) {
  std::string big = bigPdb();
  big.resize(big.find('\n', 20000 * 81 - 1) + 1);  // 20000 atom lines
  big += "END\n";
  const std::vector<std::string> args = {"--fit", "none", "big.pdb", "big.pdb", "o1.pdb", "o2.pdb"};
  TempDir dir;
  // The outputs of a whole run, and how long one takes (the longest of three).
  double duration = 0;
  RunResult whole;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    whole = prepare(dir, args, {{"big.pdb", big}});
    // The time covers the whole call to prepare(), with the writing of the input and the reading
    // of the folder, so it is an upper bound for the run itself.
    duration = std::max(duration, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  ASSERT_EQ(0, whole.status) << whole.err;
  const Files earlier = {{"big.pdb", big}, {"o1.pdb", EARLIER}, {"o2.pdb", EARLIER}};
  // The two folder states accepted below differ in both outputs, so a mix of one new and one
  // earlier file equals neither.
  Files written = earlier;
  written["o1.pdb"] = whole.files.at("o1.pdb");
  written["o2.pdb"] = whole.files.at("o2.pdb");
  int before = 0, after = 0;
  std::vector<std::string> command = {e2e::PROGRAM_UNDER_TEST};
  command.insert(command.end(), args.begin(), args.end());
  e2e::interruptSoak(
      dir, command, duration, 40, 0.2,
      [&] {
        // Puts both earlier outputs back, because a run that got as far as its renames has
        // replaced them.
        e2e::writeFile(dir.file("o1.pdb"), EARLIER);
        e2e::writeFile(dir.file("o2.pdb"), EARLIER);
      },
      [&](const e2e::RunResult& r, const Files& files) {
        // A run may finish before the signal reaches it, and then it must have ended normally. Any
        // other signal or status is a failure.
        if (r.signal != 0) EXPECT_EQ(SIGTERM, r.signal);
        else EXPECT_EQ(0, r.exitCode) << r.err;
        // Compares the complete contents of the folder, so an extra file fails as surely as a
        // wrong output.
        EXPECT_TRUE(files == earlier || files == written) << "one new and one earlier output, or a temporary left";
        (files == earlier ? before : after)++;
      });
  // The counts are recorded and not checked, since how many runs stop on either side depends on
  // the speed of the machine.
  RecordProperty("stopped_before_the_renames", before);
  RecordProperty("ended_after_them", after);
}

}  // namespace
