// tweenfab-prepare: two structures of any common shape in, a pair tweenfab reads out.

#include "prepare/prepare_job.h"
#include "prepare/refusal.h"

#include <CLI/CLI.hpp>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

namespace {

void writeAll(int fd, const std::string& text) {
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n <= 0) return;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
}

int refuse(int status, const std::string& line) {
  writeAll(STDERR_FILENO, line + "\n");
  return status;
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
      ->capture_default_str();
  app.add_option("--last-model", options.lastModel, "the model of LAST, by its number in the file")
      ->capture_default_str();
  std::string altloc;
  app.add_option("--altloc", altloc, "the alternate location to keep (default: the first of each atom)")
      ->check(CLI::Validator(
          [](std::string& value) { return value.size() == 1 && value != " " ? std::string() : "one character"; },
          "CHAR"));
  std::string select;
  app.add_option("--select", select,
                 "keep only the atoms of this gemmi selection, e.g. A (chain A), A/10-50, '*/*/CA' (every CA)");
  app.add_flag("--strict", options.strict, "refuse atoms found in one state only instead of leaving them out");
  std::string fit = "backbone";
  const std::map<std::string, FitMode> fits{{"backbone", FitMode::Backbone}, {"all", FitMode::All}, {"none", FitMode::None}};
  app.add_option("--fit", fit, "superpose the last state over the backbone (CA of amino acids, P of nucleotides), "
                               "all matched atoms, or not at all")
      ->check(CLI::IsMember({"backbone", "all", "none"}))
      ->capture_default_str();
  // A usage error is one line, as a refusal is.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("tweenfab-prepare: ") + e.what() + " (see --help)\n";
  });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : prepare::EXIT_USAGE;
  }
  options.fit = fits.at(fit);
  if (app.count("--altloc")) options.altloc = altloc[0];
  if (app.count("--select")) options.select = select;

  std::shared_ptr<const void> work;
  try {
    writeAll(STDOUT_FILENO, prepare::runJob(options, work));
    // The outputs are in place and the report is written (unbuffered): the process ends without
    // taking the two structures apart, which would cost as much as a tenth of the run on large
    // inputs; the system takes the memory back at once.
    std::_Exit(prepare::EXIT_PREPARED);
  } catch (const prepare::Refusal& refusal) {
    return refuse(refusal.status, refusal.line);
  } catch (const std::bad_alloc&) {
    return refuse(prepare::EXIT_INPUT_REFUSED, "tweenfab-prepare: not enough memory for these inputs");
  } catch (const std::exception& e) {
    return refuse(prepare::EXIT_INPUT_REFUSED, std::string("tweenfab-prepare: ") + e.what());
  }
  return prepare::EXIT_PREPARED;
}
