// tweenfab-prepare: two structures of any common shape in, a pair tweenfab reads out.

#include "prepare/prepare_job.h"
#include "shell/report.h"
#include "shell/status.h"

#include <CLI/CLI.hpp>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

namespace {

constexpr const char* PROGRAM = "tweenfab-prepare";

// A value that must not be empty (CLI11 would read an empty number as 0).
CLI::Validator notEmpty(const char* what) {
  return CLI::Validator([what](std::string& value) { return value.empty() ? std::string(what) + ", not empty" : std::string(); },
                        "");
}

}  // namespace

int main(int argc, char** argv) {
  // Memory given back is kept for the allocations that follow (the first file's text buffer for the
  // second file's atoms) instead of returned to the system and faulted in afresh: on large inputs
  // the page faults of the second structure were a tenth of the run.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  using prepare::FitMode;
  prepare::JobOptions options;
  CLI::App app{
      "Reads two states of one structure (PDB with any records, mmCIF, either gzip-compressed), pairs their "
      "atoms, superposes the last onto the first and writes both as tweenfab reads them.",
      "tweenfab-prepare"};
  app.set_version_flag("--version", "tweenfab-prepare " TWEENFAB_PREPARE_VERSION);
  app.add_option("FIRST", options.first, "the first state's structure file")->required();
  app.add_option("LAST", options.last, "the last state's structure file (may be FIRST again, with another model)")
      ->required();
  app.add_option("OUT_FIRST", options.outFirst, "where the first state goes")->required();
  app.add_option("OUT_LAST", options.outLast, "where the last state goes")->required();
  app.add_option("--first-model", options.firstModel, "the model of FIRST, by its number in the file")
      ->check(notEmpty("a model number"))
      ->capture_default_str();
  app.add_option("--last-model", options.lastModel, "the model of LAST, by its number in the file")
      ->check(notEmpty("a model number"))
      ->capture_default_str();
  std::string altloc;
  app.add_option("--altloc", altloc, "the alternate location to keep (default: the first of each atom)")
      ->check(CLI::Validator(
          [](std::string& value) { return value.size() == 1 && value != " " ? std::string() : "one character"; },
          "CHAR"));
  app.add_option("--select", options.select,
                 "keep only the atoms of this gemmi selection, e.g. A (chain A), A/10-50, '*/*/CA' (every CA)")
      ->check(notEmpty("a selection (leave --select out to keep every atom)"));
  app.add_flag("--strict", options.strict, "refuse atoms found in one state only instead of leaving them out");
  std::string fit = "backbone";
  const std::map<std::string, FitMode> fits{{"backbone", FitMode::Backbone}, {"all", FitMode::All}, {"none", FitMode::None}};
  app.add_option("--fit", fit, "superpose the last state over the backbone (CA of amino acids, P of nucleotides), "
                               "all matched atoms, or not at all")
      ->check(CLI::IsMember({"backbone", "all", "none"}))
      ->capture_default_str();
  app.add_option("--max-input-bytes", options.maxInputBytes,
                 "refuse an input larger than this after decompression (default 2000000000)")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 50));
  // An argument that starts with - and names no option is likely a file: it goes after --.
  bool dashedFile = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-') continue;
    const std::string name = arg.substr(0, arg.find('='));
    if (name != "-h" && name != "--help" && app.get_option_no_throw(name) == nullptr) dashedFile = true;
  }
  // A usage error is one line, as a refusal is.
  app.failure_message([dashedFile](const CLI::App*, const CLI::Error& e) {
    std::string line = e.what();
    if (dashedFile) line += "; a file name that starts with - goes after --";
    return std::string(PROGRAM) + ": " + shell::oneLine(line) + " (see --help)\n";
  });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : shell::STATUS_USAGE;
  }
  options.fit = fits.at(fit);
  if (app.count("--altloc")) options.altloc = altloc[0];

  std::shared_ptr<const void> work;
  return shell::runReporting(PROGRAM, "these inputs", [&]() -> int {
    shell::Report report;
    report.text(prepare::runJob(options, work));
    // The outputs are in place and the report is written (unbuffered): the process ends without
    // taking the two structures apart, which would cost as much as a tenth of the run on large
    // inputs; the system takes the memory back at once.
    std::_Exit(shell::finishRun(report, PROGRAM));
  });
}
