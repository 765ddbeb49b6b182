// The job, from two files to two outputs and the report.

#include "prepare/prepare_job.h"

#include "prepare/atom_line.h"
#include "prepare/output_targets.h"
#include "shell/pending_outputs.h"
#include "shell/report.h"
#include "shell/status.h"
#include "shell/system.h"

#include <charconv>
#include <cmath>

namespace prepare {
namespace {

// Both names read from one file given twice share one reading.
bool sameFile(const std::string& a, const std::string& b) {
  // Comparing device and inode instead of the spelling means ./a.pdb, a.pdb and a link to it count
  // as one file. If either stat fails the answer is false, and runJob then reads each name
  // separately.
  shell::sys::FileInfo sa, sb;
  return shell::sys::statPath(a, sa) == 0 && shell::sys::statPath(b, sb) == 0 && sa.device == sb.device &&
         sa.inode == sb.inode;
}

std::string fixed(double value, int decimals) {
  char text[64];
  // to_chars ignores the locale, so the decimal separator is a point everywhere. It writes no
  // terminating zero, which is why the string is built from the range up to result.ptr.
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, result.ptr);
}

std::string atoms(std::size_t n) { return std::to_string(n) + (n == 1 ? " atom" : " atoms"); }

// A state of the job: its file, model and the atoms that take part.
struct State {
  std::string path;
  // Owns the structure that model points into, so it has to live as long as model is used. Both
  // states hold the same structure when the two inputs are one file.
  std::shared_ptr<const gemmi::Structure> file;
  const gemmi::Model* model = nullptr;
  int modelNumber = 0;
  // Matching refers to these atoms by index, so the vector must not be reordered or shortened once
  // matchSites has run.
  std::vector<Site> sites;

  std::string described() const { return "model " + std::to_string(modelNumber) + " of " + shell::oneLine(path); }
};

State loadState(const std::string& path, std::shared_ptr<const gemmi::Structure> file, int modelNumber,
                const JobOptions& options) {
  State state;
  // The path is flattened to one line here, so messages built from state.path can use it directly.
  // The raw parameter is still what pickModel receives below.
  state.path = shell::oneLine(path);
  state.file = std::move(file);
  state.modelNumber = modelNumber;
  // The model is taken through state.file because the file parameter was emptied by the move
  // above.
  state.model = &pickModel(*state.file, path, modelNumber);
  SiteFilter filter;
  // The filter holds a pointer into options, not a copy, so options must outlive the filter.
  if (options.select) filter.selection = &*options.select;
  filter.altloc = options.altloc;
  state.sites = collectSites(*state.model, filter);
  // An empty state stops here, where the message can still tell a selection that matched nothing
  // from a model without atoms.
  if (state.sites.empty()) {
    const std::string model = "model " + std::to_string(modelNumber);
    throw shell::Failure(shell::STATUS_INPUT, state.path + ": " +
                                          (options.select ? "no atom of " + model + " matches --select " + shell::oneLine(*options.select)
                                                          : model + " holds no atoms"));
  }
  return state;
}

// The fields of a site as an atom line, at the given position.
AtomLine lineOf(const Site& site, int serial, const gemmi::Position& at, std::string& paddedName) {
  // The buffer belongs to the caller, and writeOutput passes the same string for every atom. A
  // short name comes already padded with the site; any other is padded by gemmi.
  if (site.shortName())
    paddedName.assign(site.paddedName, site.paddedLength);
  else
    paddedName = site.atom->padded_name();
  AtomLine line;
  line.hetero = site.residue->het_flag == 'H';
  line.serial = serial;
  line.atomName = paddedName;
  // A zero altloc means no alternate location, and its column then has to hold a blank.
  line.altLoc = site.altloc ? site.altloc : ' ';
  line.residueName = site.residue->name;
  line.chain = site.chain->name;
  // A residue without a number leaves resSeq at the default of AtomLine.
  if (site.residue->seqid.num.has_value()) line.resSeq = site.residue->seqid.num.value;
  line.iCode = site.residue->seqid.icode;
  // The coordinates come from the position passed in, not from site.pos, because the last state
  // may have been moved by the fit.
  line.x = at.x;
  line.y = at.y;
  line.z = at.z;
  line.occupancy = site.occupancy;
  line.tempFactor = site.tempFactor;
  line.segment = site.residue->segment;
  line.element = site.element.uname();
  line.charge = site.charge;
  return line;
}

[[noreturn]] void refuseField(const std::string& path, const Site& site, const AtomLine& line, RefusedField field,
                              bool moved) {
  std::string reason = "atom " + siteName(site) + ": ";
  const std::string name = fieldName(field);
  std::string value;
  switch (field) {
    case RefusedField::X:
    case RefusedField::Y:
    case RefusedField::Z: {
      const double coordinate = field == RefusedField::X ? line.x : field == RefusedField::Y ? line.y : line.z;
      // The limits follow from eight columns with three decimals: -999.999 and 9999.999 both fill
      // all eight, while -1000.000 would need nine.
      reason += name + (moved ? " after the fit is " : " is ") + fixed(asHeld(coordinate), 3) +
                ", outside the 8.3 coordinate field (-999.999 to 9999.999)";
      // Only a moved atom gets this hint, since without a transform the coordinate is already the
      // one in the file.
      if (moved) reason += "; --fit none keeps the file's own frame";
      throw shell::Failure(shell::STATUS_INPUT, path + ": " + reason);
    }
    case RefusedField::Occupancy:
    case RefusedField::TemperatureFactor:
      // Six columns with two decimals hold -99.99 and 999.99; 1000.00 would take seven.
      reason += "its " + name + " " + fixed(field == RefusedField::Occupancy ? line.occupancy : line.tempFactor, 2) +
                " does not fit its 6.2 field (-99.99 to 999.99)";
      throw shell::Failure(shell::STATUS_INPUT, path + ": " + reason);
    case RefusedField::Chain: value = site.chain->name; break;
    case RefusedField::ResidueName: value = site.residue->name; break;
    // The name is quoted from the atom itself, because line.atomName carries the padding.
    case RefusedField::AtomName: value = site.atom->name; break;
    case RefusedField::Segment: value = site.residue->segment; break;
    case RefusedField::ResidueNumber: value = site.residue->seqid.num.str(); break;
    case RefusedField::Element: value = site.atom->element.uname(); break;
    case RefusedField::SerialNumber: value = std::to_string(line.serial); break;
    // None shares this branch only to complete the switch: writeOutput calls here for real
    // refusals alone.
    case RefusedField::Charge:
    case RefusedField::None: value = std::to_string(line.charge); break;
  }
  // Coordinates, occupancy and temperature factor have thrown above, so this wording serves the
  // remaining fields, which are quoted as text.
  reason += "its " + name + " \"" + shell::oneLine(value) + "\" does not fit the columns of an atom line";
  reason += "; --select can leave it out";
  throw shell::Failure(shell::STATUS_INPUT, path + ": " + reason);
}

// One output: its header line, the atom lines of the pairs in order, END.
template <class Append>
void writeOutput(const State& state, const std::vector<std::size_t>& order, const gemmi::Transform* move,
                 const std::string& header, Append append) {
  append(header + "\n");
  char text[ATOM_LINE_WIDTH + 1];
  // The newline is set once and sits behind the columns of the atom line. The buffer has no
  // terminating zero, so it is passed on with its full size, newline included.
  text[ATOM_LINE_WIDTH] = '\n';
  std::string paddedName;
  int serial = 0;
  // The order lists indices into state.sites. runJob passes the two halves of the matching, so the
  // nth atom line of one output is the partner of the nth in the other, and both carry serial n.
  for (std::size_t index : order) {
    const Site& site = state.sites[index];
    const gemmi::Position at = move ? gemmi::Position(move->apply(site.pos)) : site.pos;
    const AtomLine line = lineOf(site, ++serial, at, paddedName);
    // A refusal throws halfway through the output, which is harmless to the targets as long as
    // commit comes after both calls.
    if (const RefusedField field = formatAtomLine(line, text); field != RefusedField::None)
      refuseField(state.path, site, line, field, move != nullptr);
    append(std::string_view(text, sizeof text));
  }
  append("END\n");
}

std::string fitDescription(const Fit& fit, FitMode mode, std::size_t pairs) {
  // Returns before any field of fit is looked at. The other texts must also read well after
  // "superposed onto the first " in the header.
  if (mode == FitMode::None) return "none (--fit none): the last state is written where its file has it";
  std::string text = fit.overBackbone ? "over " + std::to_string(fit.fitted) + " backbone atoms (CA, P)"
                                      : "over all " + atoms(pairs);
  // Backbone mode without a backbone atom falls back to every pair, for example "over all 12 atoms
  // (no backbone atom among them)".
  if (!fit.overBackbone && mode == FitMode::Backbone) text += " (no backbone atom among them)";
  if (fit.translationOnly) text += ", the centres only (fewer than 3 atoms fix no rotation)";
  if (fit.collinear) text += "; they lie on a line, which fixes no turn about it";
  return text;
}

}  // namespace

std::string runJob(const JobOptions& options, std::shared_ptr<const void>& keep) {
  checkOutputTargets(options.first, options.last, options.outFirst, options.outLast);
  // Everything the job builds lives in one object that the caller may keep to the end of the process.
  struct Work {
    State first, last;
    Matching matching;
  };
  auto work = std::make_shared<Work>();
  // Handed over before anything is loaded, so the caller holds the object even if a later step
  // throws. The shared_ptr to void still destroys it as a Work.
  keep = work;
  auto firstFile = readStructureFile(options.first, options.maxInputBytes);
  // This must come before the loadState calls, because the first of them moves firstFile away.
  auto lastFile =
      sameFile(options.first, options.last) ? firstFile : readStructureFile(options.last, options.maxInputBytes);
  work->first = loadState(options.first, std::move(firstFile), options.firstModel, options);
  work->last = loadState(options.last, std::move(lastFile), options.lastModel, options);
  const State& first = work->first;
  const State& last = work->last;

  work->matching = matchSites(first.sites, last.sites);
  const Matching& matching = work->matching;
  const std::size_t pairs = matching.first.size();
  const std::size_t firstLeft = unpairedCount(matching.firstPaired);
  const std::size_t lastLeft = unpairedCount(matching.lastPaired);
  // Past this check superpose has at least one pair to work with.
  if (pairs == 0)
    throw shell::Failure(shell::STATUS_INPUT, first.path + " and " + last.path + ": no atoms in common (" +
                      atoms(first.sites.size()) + " and " + atoms(last.sites.size()) +
                      "; chain, residue number, insertion code, residue name and atom name must all agree)");
  if (options.strict && (firstLeft || lastLeft)) {
    // One side is reported at a time, the first state taking precedence: with 2 atoms left over in
    // the first and 5 in the last, only the 2 are named.
    const bool inFirst = firstLeft != 0;
    const State& from = inFirst ? first : last;
    const State& other = inFirst ? last : first;
    throw shell::Failure(shell::STATUS_INPUT, from.path + ": " + atoms(inFirst ? firstLeft : lastLeft) + " of " + from.described() +
                      " have no partner in " + other.described() + " (" +
                      summariseUnpaired(from.sites, inFirst ? matching.firstPaired : matching.lastPaired, 3) +
                      "); --strict refuses them");
  }
  if (pairs > MAX_FRAME_ATOMS)
    throw shell::Failure(shell::STATUS_INPUT, first.path + " and " + last.path + ": " + std::to_string(pairs) +
                      " atoms in common, more than the " + std::to_string(MAX_FRAME_ATOMS) +
                      " a frame of tweenfab holds; --select can keep fewer (for example --select 'A' for chain A)");

  // Called for FitMode::None too, because the report below reads its RMSD values in every mode.
  const Fit fit = superpose(first.sites, last.sites, matching, options.fit);

  const std::string version = "tweenfab-prepare " TWEENFAB_PREPARE_VERSION;
  std::string matched = std::to_string(pairs) + " atoms";
  if (options.select) matched += " of --select " + shell::oneLine(*options.select);
  if (options.altloc) matched += std::string(" (alternate location ") + *options.altloc + ")";
  matched += " matched";
  shell::PendingOutputs outputs;
  const std::size_t outFirst = outputs.add(options.outFirst);
  const std::size_t outLast = outputs.add(options.outLast);
  // The first state is the frame of reference and is written without a transform.
  writeOutput(first, matching.first, nullptr,
              "REMARK   " + version + ": first state, " + first.described() + "; " + matched + " with " +
                  last.described(),
              [&](std::string_view bytes) { outputs.append(outFirst, bytes); });
  // With no fit the pointer is null, which leaves the coordinates untouched and keeps refuseField
  // from speaking of a fit.
  writeOutput(last, matching.last, options.fit == FitMode::None ? nullptr : &fit.transform,
              "REMARK   " + version + ": last state, " + last.described() + "; " + matched + " with " +
                  first.described() +
                  (options.fit == FitMode::None ? "; not superposed"
                                                : "; superposed onto the first " + fitDescription(fit, options.fit, pairs)),
              [&](std::string_view bytes) { outputs.append(outLast, bytes); });
  // Reached only when both outputs are complete, so a refused atom in the last state also leaves
  // the first output uncommitted.
  outputs.commit();

  std::string report;
  report += "First state: " + first.described() + ", " + atoms(first.sites.size()) + "\n";
  report += "Last state:  " + last.described() + ", " + atoms(last.sites.size()) + "\n";
  report += "Matched: " + atoms(pairs) + "\n";
  report += "Left out of the first state: " +
            (firstLeft ? atoms(firstLeft) + ": " + summariseUnpaired(first.sites, matching.firstPaired, 8) : "none") + "\n";
  report += "Left out of the last state: " +
            (lastLeft ? atoms(lastLeft) + ": " + summariseUnpaired(last.sites, matching.lastPaired, 8) : "none") + "\n";
  report += "Fit: " + fitDescription(fit, options.fit, pairs) + "\n";
  // When every pair was fitted, this line would cover the same atoms as the next one. With 40
  // backbone atoms fitted out of 300 pairs, both lines appear.
  if (options.fit != FitMode::None && fit.fitted != pairs)
    report += "RMSD over the fitted atoms: " + fixed(fit.fittedBefore, 3) + " Å before the fit, " +
              fixed(fit.fittedAfter, 3) + " Å after\n";
  report += "RMSD over all matched atoms: " + fixed(fit.allBefore, 3) + " Å before the fit, " +
            fixed(fit.allAfter, 3) + " Å after\n";
  report += "Wrote " + shell::oneLine(options.outFirst) + " and " + shell::oneLine(options.outLast) + "\n";
  report += "Next, 10 frames into the current folder: tweenfab " + shell::shellWord(options.outFirst) + " " +
            shell::shellWord(options.outLast) + " 9 1\n";
  // The size is counted in bytes, so 80 stays silent and 81 adds the note. Both outputs are
  // already committed, so this is advice and not a refusal.
  if (options.outFirst.size() > 80 || options.outLast.size() > 80)
    report += "(tweenfab takes paths of at most 80 characters: run it from a folder nearer the outputs)\n";
  return report;
}

}  // namespace prepare
