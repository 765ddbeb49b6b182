// tweenfab-view end to end: the built program in a fresh temporary folder per case, its standard output,
// standard error, exit status and every file compared byte for byte.


#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::Files;
using e2e::readFile;
using e2e::TempDir;
using e2e::writeFile;

// These two overloads take an fs::path, so a test can join folder and name with the slash operator
// and pass the result straight on. Each calls the harness function by its qualified name with
// path.string(), which keeps the call from resolving to the overload itself.
void writeFile(const fs::path& path, const std::string& bytes) { e2e::writeFile(path.string(), bytes); }
std::string readFile(const fs::path& path) { return e2e::readFile(path.string()); }

struct RunResult {
  std::string out, err;
  // The -1 is never a result: runCommand sets all three fields. A run that exits with 143 and one
  // ended by signal 15 look the same here, so a test that must tell them apart takes
  // e2e::RunResult and reads its signal field.
  int status = -1;  ///< the exit status, or 128 + the signal that ended the run
};

// Runs `command` (the program's path first) in `dir`.
RunResult runCommand(const TempDir& dir, const std::vector<std::string>& command) {
  // Starting and finishing are separate harness steps. Here they follow each other directly; the
  // SIGTERM test calls them itself, to send its signal in between.
  e2e::RunResult r = e2e::finish(dir, e2e::startCommand(dir, command));
  // Folds a death by signal into one number as a shell does, so a table row needs a single status
  // column: SIGTERM (15) becomes 143, which a row writes as 128 + 15.
  return {r.out, r.err, r.signal != 0 ? 128 + r.signal : r.exitCode};
}

// A snapshot of a folder, file name to bytes. Two snapshots compare equal only when names and
// contents both agree, so one comparison finds a changed file, a missing output and a leftover
// temporary file alike.
Files filesIn(const fs::path& dir) { return e2e::readFolder(dir.string()); }

const std::string VIEW = e2e::PROGRAM_UNDER_TEST;
const std::string TWEENFAB = TWEENFAB_BINARY;
// Must stay above the two example paths built from it: variables at namespace scope in one source
// file are initialised from top to bottom, so a path placed earlier would be joined to a folder
// not yet constructed.
const fs::path EXAMPLES = fs::path(TWEENFAB_SOURCE_DIR) / "examples";
const std::string FIRST_EXAMPLE = (EXAMPLES / "1lcd-model1.pdb").string();
const std::string LAST_EXAMPLE = (EXAMPLES / "1lcd-model2.pdb").string();

// The lines of `bytes` cut at CR LF; `clean` is cleared when a line ends otherwise.
std::vector<std::string> crlfLines(const std::string& bytes, bool& clean) {
  std::vector<std::string> lines;
  clean = true;
  std::size_t at = 0;
  // A closing CR LF adds no empty line: "a\r\n" gives {"a"} with clean still true. A last piece
  // without CR LF is kept as a line but clears the flag: "a\r\nb" gives {"a", "b"} and false.
  // Empty input gives no lines and true.
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      clean = false;
      lines.push_back(bytes.substr(at));
      break;
    }
    std::string line = bytes.substr(at, end - at);
    // A CR or LF left inside a piece is a line end of another kind. "a\nb\r\n" stays one line,
    // "a\nb", and clears the flag; it is not cut in two.
    if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) clean = false;
    lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

// The atom lines of a frame file: between the header line and END.
std::vector<std::string> atomLinesOf(const std::string& bytes) {
  // The flag is filled in but not read here: this helper only extracts lines. Where the line ends
  // matter, modelsOf checks them.
  bool clean = false;
  std::vector<std::string> lines = crlfLines(bytes, clean);
  std::vector<std::string> atoms;
  // Starting at 1 skips the header line, and the loop also ends at once for an empty file. The
  // stop is a bare three-letter END, as frame files have it; the 80-column END of a multi-model
  // file would not match. Lines after END, such as the empty one that closes a frame file, are
  // left out.
  for (std::size_t i = 1; i < lines.size() && lines[i] != "END"; ++i) atoms.push_back(lines[i]);
  return atoms;
}

// Resizing works both ways: a short text is filled with blanks to 80 columns, and a longer one
// would be cut there. The parameter is taken by value, so the caller's string keeps its length.
std::string padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

std::string frameName(int prefix, int frame) {
  // The widths are minimums with leading zeros: prefix 2 and frame 10 give 002-00010.pdb, 13
  // characters. The zeros also make the names sort in frame order inside a Files map.
  char name[32];
  std::snprintf(name, sizeof name, "%03d-%05d.pdb", prefix, frame);
  return name;
}

// The models of a multi-model file, each as its atom lines; checks the MODEL, ENDMDL and END records.
std::vector<std::vector<std::string>> modelsOf(const std::string& bytes) {
  bool clean = false;
  // The checks in this function are EXPECT and not ASSERT, because a fatal GoogleTest assertion
  // needs a function that returns void. The code after each check must therefore stay within
  // bounds even when the check has failed.
  std::vector<std::string> lines = crlfLines(bytes, clean);
  EXPECT_TRUE(clean) << "every line ends in CR LF";
  std::vector<std::vector<std::string>> models;
  std::size_t i = 0;
  // Matching at position 0 only is a starts-with test. The blank after MODEL belongs to the
  // pattern. The loop leaves at the first line that does not open a model, which in a whole file
  // is the END record.
  while (i < lines.size() && lines[i].rfind("MODEL ", 0) == 0) {
    char expected[16];
    // The serial is right-aligned in eight columns after the six of the record name, so it ends in
    // column 14, as the writer's layout has it. It is counted from the models read so far: a
    // skipped or repeated serial fails here. The text is 14 characters plus the terminator, which
    // fits the 16 bytes.
    std::snprintf(expected, sizeof expected, "MODEL %8zu", models.size() + 1);
    EXPECT_EQ(lines[i], padded(expected));
    ++i;
    models.emplace_back();
    while (i < lines.size() && lines[i] != padded("ENDMDL")) models.back().push_back(lines[i++]);
    // Without an ENDMDL the inner loop stops at the end of the lines. The step after this check
    // then moves i past the end, which also fails the check on the last record.
    EXPECT_LT(i, lines.size()) << "model " << models.size() << " ends with ENDMDL";
    ++i;
  }
  // Exactly one line may be left after the models. Two models of two atoms make 2 x 4 = 8 lines,
  // so i is 8, and with END there are 9.
  EXPECT_EQ(i + 1, lines.size()) << "END is the last record";
  // Guards the index: i can lie at or beyond the end when END or an ENDMDL is absent.
  if (i < lines.size()) {
    EXPECT_EQ(lines[i], padded("END"));
  }
  return models;
}

// Read back through tweenfab's own reader: each model as a file of its own, morphed to itself, comes out
// with the same atom lines.
void expectTweenfabReadsBack(const std::vector<std::vector<std::string>>& models) {
  for (std::size_t m = 0; m < models.size(); ++m) {
    TempDir back;
    // A model holds atom lines only, so a header line and an END are put around them to make a
    // structure file that tweenfab accepts.
    std::string file = " one model\r\n";
    for (const auto& line : models[m]) file += line + "\r\n";
    file += "END\r\n";
    writeFile(fs::path(back.path()) / "a.pdb", file);
    writeFile(fs::path(back.path()) / "b.pdb", file);
    // An N of 0 makes a single frame, as N gives N + 1 of them, and prefix 7 names it
    // 007-00001.pdb. Both ends hold the same coordinates, so that frame must repeat the input. The
    // assertion returns from this helper only; the test that called it goes on.
    RunResult again = runCommand(back, {TWEENFAB, "a.pdb", "b.pdb", "0", "7"});
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(atomLinesOf(readFile(fs::path(back.path()) / "007-00001.pdb")), models[m]) << "model " << m + 1;
  }
}

// gemmi reads the models of dir/001-morph.pdb in the order of `sources` (files of dir or full paths), with
// the same atoms and coordinates (the example's 990 atoms that are not TER lines).
void expectGemmiReadsBack(const TempDir& dir, const std::vector<std::string>& sources) {
#ifdef TWEENFAB_VIEW_GEMMI_PYTHON
  std::string script = std::string(TWEENFAB_SOURCE_DIR) + "/view/tests/gemmi_read_back.py";
  std::vector<std::string> command = {TWEENFAB_VIEW_GEMMI_PYTHON, script, "001-morph.pdb"};
  // The order of the sources is part of the check: the n-th source is compared with the n-th
  // model, so callers list them in model order, with the first state in front when it was given.
  command.insert(command.end(), sources.begin(), sources.end());
  RunResult gemmi = runCommand(dir, command);
  EXPECT_EQ(gemmi.status, 0) << gemmi.out << gemmi.err;
  // The whole standard output is compared, so one model or atom too many fails as well. The 990 is
  // fixed to the example pair; this helper fits no other input.
  EXPECT_EQ(gemmi.out, "gemmi read " + std::to_string(sources.size()) + " models of 990 atoms\n") << gemmi.err;
#else
  (void)dir;
  (void)sources;
#endif
}

// Makes the example morph with N frames in `dir` (prefix 1).
void makeExampleFrames(const TempDir& dir, int frameCount) {
  // tweenfab's N counts one less than the files it writes: a frameCount of 9 leaves frames 1 to 10
  // in the folder, and 19 leaves 20.
  RunResult made = runCommand(dir, {TWEENFAB, FIRST_EXAMPLE, LAST_EXAMPLE, std::to_string(frameCount), "1"});
  ASSERT_EQ(made.status, 0) << made.out;
}

TEST(MultiModelFile, ExamplePairWithTheFirstStateAsFrameZero) {
  TempDir dir;
  makeExampleFrames(dir, 9);
  // Taken before the viewer runs, so that the frame files can be compared afterwards and the
  // outputs counted as what was added.
  Files frames = filesIn(dir.path());
  RunResult run = runCommand(dir, {VIEW, "1", FIRST_EXAMPLE});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The page's size depends on the embedded library, so it is cut from the output after the last
  // colon and blank and put back into the expected text. That alone would prove nothing about it;
  // the test compares it with the real file's length further down.
  std::string pageSize = run.out.substr(run.out.rfind(": ") + 2);
  EXPECT_EQ(run.out,
            "found 10 frames: 001-00001.pdb to 001-00010.pdb\n"
            "wrote 001-morph.pdb: 11 models (frames 0 to 10)\n"
            "wrote 001-morph.html: " + pageSize);
  Files after = filesIn(dir.path());
  // The count has to come before the loop under it: indexing a map with a name it lacks inserts an
  // empty entry, which would raise the size.
  EXPECT_EQ(after.size(), frames.size() + 2) << "the two outputs and nothing else";
  for (const auto& [name, bytes] : frames) EXPECT_EQ(after[name], bytes) << name << " is left as it was";

  // Frame 0 is the first state as tweenfab writes it: its own frame of a morph from the first state
  // to itself.
  TempDir zero;
  // (Two copies: tweenfab refuses one file given twice.)
  writeFile(fs::path(zero.path()) / "a.pdb", readFile(FIRST_EXAMPLE));
  writeFile(fs::path(zero.path()) / "b.pdb", readFile(FIRST_EXAMPLE));
  // This run supplies an expected value made by tweenfab itself, so frame 0 is not judged by the
  // viewer's own formatting.
  ASSERT_EQ(runCommand(zero, {TWEENFAB, "a.pdb", "b.pdb", "0", "5"}).status, 0);
  std::vector<std::string> firstState = atomLinesOf(readFile(fs::path(zero.path()) / "005-00001.pdb"));
  ASSERT_EQ(firstState.size(), 993u);

  std::vector<std::vector<std::string>> models = modelsOf(after["001-morph.pdb"]);
  ASSERT_EQ(models.size(), 11u);
  EXPECT_EQ(models[0], firstState);
  // Frame 0 takes index 0, so here frame g is models[g] and carries model serial g + 1. Without a
  // first state the indexes shift by one, as in the discovery test.
  for (int g = 1; g <= 10; ++g) EXPECT_EQ(models[static_cast<std::size_t>(g)], atomLinesOf(frames[frameName(1, g)])) << "model " << g + 1;

  expectTweenfabReadsBack(models);

  // The page holds the library, its licence and nothing it would fetch.
  const std::string& page = after["001-morph.html"];
  char size[64];
  std::snprintf(size, sizeof size, "%.1f MB, open it in a web browser\n", static_cast<double>(page.size()) / 1e6);
  // Closes the loop on the size cut from the output: megabytes are counted as 1,000,000 bytes and
  // shown with one decimal, from the length of the page on disk.
  EXPECT_EQ(pageSize, size);
  EXPECT_NE(page.find("3dmol v2.5.5"), std::string::npos);
  EXPECT_NE(page.find("Copyright (c) 2014, University of Pittsburgh"), std::string::npos);
  // A script with a source attribute or a link element would make the browser load something from
  // outside the page, which has to work as a single file.
  EXPECT_EQ(page.find("<script src"), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);

  std::vector<std::string> sources = {FIRST_EXAMPLE};
  for (int g = 1; g <= 10; ++g) sources.push_back(frameName(1, g));
  expectGemmiReadsBack(dir, sources);
}

// A tiny frame file in tweenfab's shape.
std::string frameFile(const std::vector<std::string>& atoms) {
  // The pieces follow the files tweenfab writes: a header line, atom lines of 80 columns, a bare
  // END and one empty line, all with CR LF. An empty list gives a frame without atoms, which a
  // refusal row uses.
  std::string text = " Generated by tweenfab v1.0\r\n";
  for (const auto& a : atoms) text += padded(a) + "\r\n";
  return text + "END\r\n\r\n";
}

// Only the first 30 columns of these keys are used; they identify the atom, and the viewer
// compares them between frames. CA1 differs from N1 in serial and atom name, so swapping the two
// is noticed.
const std::string N1 = "ATOM      1  N   GLY A   1      ";
const std::string CA1 = "ATOM      2  CA  GLY A   1      ";
std::string at(const std::string& key, double x) {
  char xyz[32];
  // All three coordinates follow from x, so a frame taken from the wrong place shows in each of
  // them. For x = 1 the text is "   1.000   9.000   2.000": three fields of 8, the 24 bytes of
  // columns 31 to 54.
  std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", x, 10 - x, 2 * x);
  // 30 key columns, 24 of coordinates and 24 for the rest make 78, so padded has two blanks to add
  // where a full record is wanted.
  return key.substr(0, 30) + xyz + "  1.00  0.00           C";
}
// Frames 1 ... n of two atoms, x moving by one per frame.
Files twoAtomFrames(int prefix, int n) {
  Files files;
  // In frame g the first atom has x = g and the second x = g + 0.5, so no two frames of a set have
  // the same lines.
  for (int g = 1; g <= n; ++g) files[frameName(prefix, g)] = frameFile({at(N1, g), at(CA1, g + 0.5)});
  return files;
}

TEST(MultiModelFile, EveryKthFrameKeepsTheFirstAndTheLast) {
  struct Row {
    std::vector<std::string> options;
    bool first;
    std::vector<int> frames;
    std::string summary;
  };
  // The step counts from the first frame kept, not from 1: with the first state, --every 4 gives
  // 0, 4, 8, without it 1, 5, 9. The last frame is added when the step misses it and is not
  // doubled when the step lands on it, as 10 with --every 3. The summary lists the numbers, or
  // gives a range when they run without a gap.
  const Row rows[] = {
      {{"--every", "3"}, false, {1, 4, 7, 10}, "4 models (frames 1, 4, 7 and 10)"},
      {{"-e", "4"}, false, {1, 5, 9, 10}, "4 models (frames 1, 5, 9 and 10)"},
      {{"-e", "4"}, true, {0, 4, 8, 10}, "4 models (frames 0, 4, 8 and 10)"},
      {{"-e", "20"}, false, {1, 10}, "2 models (frames 1 and 10)"},
      {{"-e", "1"}, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "10 models (frames 1 to 10)"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    Files frames = twoAtomFrames(2, 10);
    for (const auto& [name, bytes] : frames) writeFile(fs::path(dir.path()) / name, bytes);
    // The first state is written with LF ends and lines of 78 columns, unlike a frame file. Its
    // model must still come out as 80-column records with CR LF, which is why the expected lines
    // for frame 0 are padded.
    writeFile(fs::path(dir.path()) / "a.pdb", "HEADER\n" + at(N1, 0) + "\n" + at(CA1, 0.5) + "\nEND\n");
    std::vector<std::string> command = {VIEW, "2"};
    if (row.first) command.push_back("a.pdb");
    command.insert(command.end(), row.options.begin(), row.options.end());
    RunResult run = runCommand(dir, command);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote 002-morph.pdb: " + row.summary + "\n"), std::string::npos) << run.out;
    std::vector<std::vector<std::string>> models = modelsOf(readFile(fs::path(dir.path()) / "002-morph.pdb"));
    ASSERT_EQ(models.size(), row.frames.size());
    for (std::size_t m = 0; m < models.size(); ++m) {
      // row.frames gives the expected frame number for each model position, so the contents are
      // checked as well as the printed summary: in the first row the third model must be frame 7.
      int g = row.frames[m];
      std::vector<std::string> expected = g == 0 ? std::vector<std::string>{padded(at(N1, 0)), padded(at(CA1, 0.5))}
                                                 : atomLinesOf(frames[frameName(2, g)]);
      EXPECT_EQ(models[m], expected) << "model " << m + 1;
    }
  }
}

TEST(Discovery, FrameNumberOrderUpToTheFirstMissingNumber) {
  TempDir dir;
  Files frames = twoAtomFrames(1, 12);
  // With 4 and 9 gone, 10 files are left: 1 to 3 are used, and 5, 6, 7, 8, 10, 11 and 12 lie
  // beyond the gap. The warning names the first of those seven and counts the other 6; the second
  // gap at 9 is not mentioned.
  frames.erase(frameName(1, 4));
  frames.erase(frameName(1, 9));
  fs::create_directory(fs::path(dir.path()) / "sub");
  for (const auto& [name, bytes] : frames) writeFile(fs::path(dir.path()) / "sub" / name, bytes);
  // A frame with LF line ends gives the same model: the morph's lines all end in CR LF.
  std::string lf = frames[frameName(1, 2)];
  // Erases one byte at each match, the CR, and leaves the LF. The loop ends when no pair is left.
  // The map keeps the CR LF version, which the models are compared with below.
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  writeFile(fs::path(dir.path()) / "sub" / frameName(1, 2), lf);
  // The prefix is given in a signed real form: +1.7 counts as prefix 1, its fraction dropped.
  RunResult run = runCommand(dir, {VIEW, "--dir", "sub", "+1.7"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "tweenfab-view: 001-00005.pdb and 6 more frame files come after the missing 001-00004.pdb and are left out\n");
  EXPECT_EQ(run.out.substr(0, run.out.rfind(": ") + 2),
            "found 3 frames: 001-00001.pdb to 001-00003.pdb\n"
            "wrote sub/001-morph.pdb: 3 models (frames 1 to 3)\n"  // the wrote lines name the --dir folder
            "wrote sub/001-morph.html: ");
  std::vector<std::vector<std::string>> models = modelsOf(readFile(fs::path(dir.path()) / "sub" / "001-morph.pdb"));
  ASSERT_EQ(models.size(), 3u);
  for (int g = 1; g <= 3; ++g) EXPECT_EQ(models[static_cast<std::size_t>(g - 1)], atomLinesOf(frames[frameName(1, g)]));
  EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "001-morph.pdb")) << "the outputs go beside the frames";
}

// Chained runs: PREFIX-LASTPREFIX plays runs PREFIX ... LASTPREFIX one after the other, the frames
// numbered across the chain (frame j of run k is (k - 1) * (N + 1) + j), and refuses a chain whose runs
// do not fit together, naming the run and the frame. The chain is the example there and back: run 1 from
// model 1 to model 2, run 2 back, run 3 there again, each with N = 3 (4 frames).
TEST(ChainedRuns, TableOfCases) {
  TempDir made;
  for (int run = 1; run <= 3; ++run) {
    // Odd runs go from model 1 to model 2 and even runs back, so each run starts from the state
    // where the one before it ended.
    const std::string& from = run % 2 == 1 ? FIRST_EXAMPLE : LAST_EXAMPLE;
    const std::string& to = run % 2 == 1 ? LAST_EXAMPLE : FIRST_EXAMPLE;
    ASSERT_EQ(runCommand(made, {TWEENFAB, from, to, "3", std::to_string(run)}).status, 0);
  }
  // The snapshot must come before the viewer runs in the same folder: after that, 001-morph.pdb
  // and its page would become part of every row's input and upset the count of 12.
  const Files chain = filesIn(made.path());
  ASSERT_EQ(chain.size(), 12u);
  // Frame 0, the first state as tweenfab-view writes it for one run.
  ASSERT_EQ(runCommand(made, {VIEW, "1", FIRST_EXAMPLE}).status, 0);
  const std::vector<std::string> firstState = modelsOf(readFile(fs::path(made.path()) / "001-morph.pdb")).at(0);

  const std::string missing = "run 2 of 3 (prefix 002) is missing frame 3 of 4 (002-00003.pdb), with 002-00004.pdb after it";
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> removed;  // frame files taken out of the chain
    Files added;                       // frame files put in (or in place of the chain's)
    int status;
    std::string out;                   // up to the page's size for a run that writes
    std::string err;
    std::vector<int> frames;           // the frames of the models written, across the chain
  };
  std::string fewerAtoms = chain.at(frameName(2, 1));
  // 82 bytes are one whole record, 80 columns and its CR LF, starting just behind the header's
  // line end. The rest stays well formed, so the refusal is about the count, 992 against 993, and
  // not about a damaged file.
  fewerAtoms.erase(fewerAtoms.find("\r\n") + 2, 82);  // the first atom line
  const std::string found3 = "found 3 runs of 4 frames: 001-00001.pdb to 003-00004.pdb\n";
  const std::string otherAtoms = "tweenfab-view: run 2 of 3: 002-00001.pdb holds 992 atom lines, 001-00001.pdb 993: "
                                 "the frames do not hold the same atoms\n";
  // One row has --every 11 over 12 frames, which keeps 1 and 12 only. Run 2 holds frames 5 to 8,
  // so none of its frames is shown, yet its differing atoms still refuse the chain. In the row for
  // runs 2 to 3 the printed numbers start again at 1, while its last column keeps the chain's own
  // 5 to 12 to find the source files.
  const std::vector<Row> rows = {
      {"2 runs", {"1-2"}, {}, {}, 0,
       "found 2 runs of 4 frames: 001-00001.pdb to 002-00004.pdb\nwrote 001-morph.pdb: 8 models (frames 1 to 8)\n"
       "wrote 001-morph.html: ", "", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"3 runs with the first state", {"+1.2-3", FIRST_EXAMPLE}, {}, {}, 0,
       found3 + "wrote 001-morph.pdb: 13 models (frames 0 to 12)\nwrote 001-morph.html: ", "",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"--every over the whole chain", {"1-3", FIRST_EXAMPLE, "--every", "5"}, {}, {}, 0,
       found3 + "wrote 001-morph.pdb: 4 models (frames 0, 5, 10 and 12)\nwrote 001-morph.html: ", "", {0, 5, 10, 12}},
      {"runs 2 to 3 alone", {"2-3"}, {}, {}, 0,
       "found 2 runs of 4 frames: 002-00001.pdb to 003-00004.pdb\nwrote 002-morph.pdb: 8 models (frames 1 to 8)\n"
       "wrote 002-morph.html: ", "", {5, 6, 7, 8, 9, 10, 11, 12}},
      {"a missing middle frame", {"1-3"}, {frameName(2, 3)}, {}, 1, "",
       "tweenfab-view: " + missing + ": every run of a chain holds frames 1 to 4 without a gap\n", {}},
      {"a run cut short", {"1-3"}, {frameName(3, 4)}, {}, 1, "",
       "tweenfab-view: run 3 of 3 (prefix 003) is missing frame 4 of 4 (003-00004.pdb): every run of a chain holds "
       "frames 1 to 4 without a gap\n", {}},
      {"a run not there", {"1-4"}, {}, {}, 1, "",
       "tweenfab-view: run 4 of 4 (prefix 004) is missing frame 1 of 4 (004-00001.pdb): every run of a chain holds "
       "frames 1 to 4 without a gap\n", {}},
      {"a gap in the first run", {"1-3"}, {frameName(1, 2)}, {}, 1, "",
       "tweenfab-view: run 1 of 3 (prefix 001) is missing frame 2 (001-00002.pdb), with 001-00003.pdb after it: every "
       "run of a chain holds frames 1 to its last without a gap\n", {}},
      {"a run with a frame more", {"1-3"}, {}, {{frameName(3, 5), chain.at(frameName(3, 4))}}, 1, "",
       "tweenfab-view: run 3 of 3 (prefix 003) holds more frames than the 4 of run 1 (003-00005.pdb): every run of a "
       "chain holds as many frames as run 1\n", {}},
      {"a run of other atoms", {"1-3"}, {}, {{frameName(2, 1), fewerAtoms}}, 1, found3, otherAtoms, {}},
      {"a run of other atoms, all its frames left out by --every", {"1-3", "--every", "11"}, {},
       {{frameName(2, 1), fewerAtoms}}, 1, found3, otherAtoms, {}},
      {"the last prefix below the first", {"3-1"}, {}, {}, 2, "",
       "tweenfab-view: LASTPREFIX must be greater than PREFIX in \"3-1\" (1 is not above 3)\n", {}},
      {"the last prefix the first", {"2-2.5"}, {}, {}, 2, "",
       "tweenfab-view: LASTPREFIX must be greater than PREFIX in \"2-2.5\" (2 is not above 2)\n", {}},
      {"a last prefix above 999", {"1-1000"}, {}, {}, 2, "",
       "tweenfab-view: LASTPREFIX in PREFIX-LASTPREFIX must be a whole number from 0 to 999, not \"1000\"\n", {}},
      {"a negative prefix", {"-1"}, {}, {}, 2, "", "tweenfab-view: PREFIX must be a whole number from 0 to 999, not \"-1\"\n", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    Files files = chain;
    // Removals come before additions, so a row could take a file out and put another in under the
    // same name. The chain itself is copied for each row and stays as it was made.
    for (const std::string& name : row.removed) files.erase(name);
    for (const auto& [name, bytes] : row.added) files[name] = bytes;
    for (const auto& [name, bytes] : files) writeFile(fs::path(dir.path()) / name, bytes);
    std::vector<std::string> command = {VIEW};
    command.insert(command.end(), row.args.begin(), row.args.end());
    RunResult run = runCommand(dir, command);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.err, row.err);
    Files after = filesIn(dir.path());
    // In a refused run the output is compared whole: it is empty when the chain's shape is wrong,
    // and holds the found line when the fault shows only once the frames are read.
    if (row.status != 0) {
      EXPECT_EQ(run.out, row.out);
      EXPECT_EQ(after, files) << "nothing written, nothing changed";
      continue;
    }
    EXPECT_EQ(run.out.substr(0, run.out.rfind(": ") + 2), row.out);
    // The outputs are named after the first prefix of the chain. Among the rows that write, only
    // the one for runs 2 to 3 has an argument starting with 2.
    const std::string morph = row.args[0][0] == '2' ? "002-morph.pdb" : "001-morph.pdb";
    EXPECT_EQ(after.size(), files.size() + 2) << "the two outputs, named after the first prefix";
    std::vector<std::vector<std::string>> models = modelsOf(after[morph]);
    ASSERT_EQ(models.size(), row.frames.size());
    std::vector<std::string> sources;
    for (std::size_t m = 0; m < models.size(); ++m) {
      const int g = row.frames[m];
      // Turns a chain-wide number back into run and frame, with 4 frames to a run. Frame 7 gives
      // (7 - 1) / 4 + 1 = run 2 and (7 - 1) % 4 + 1 = frame 3, hence 002-00003.pdb. Taking 1 off
      // first keeps frame 4 in run 1.
      const std::string source = g == 0 ? FIRST_EXAMPLE : frameName((g - 1) / 4 + 1, (g - 1) % 4 + 1);
      EXPECT_EQ(models[m], g == 0 ? firstState : atomLinesOf(files[source])) << "model " << m + 1 << ", frame " << g;
      sources.push_back(source);
    }
    // 13 models are the 3 x 4 frames plus frame 0, so only the row with the full chain and the
    // first state goes through both outside readers.
    if (row.frames.size() == 13) {
      expectTweenfabReadsBack(models);
      expectGemmiReadsBack(dir, sources);
    }
  }
}

// Every refusal: its exact line, its exit status, and nothing left behind.
TEST(Refusals, EachWithItsLineAndStatus) {
  const std::string good1 = frameFile({at(N1, 1), at(CA1, 1.5)});
  const std::string good2 = frameFile({at(N1, 2), at(CA1, 2.5)});
  std::string otherAtom = CA1;
  // Index 13 is column 14, where the atom name starts. The change lies inside columns 1 to 30, so
  // it makes a different atom of the same residue.
  otherAtom.replace(13, 2, "CB");
  struct Row {
    const char* what;
    Files files;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The statuses form a scheme: 1 for input that is refused, 2 for a command line that is, 3 for
  // an output that cannot be placed. Where a bad frame and a blocked page occur together, the
  // frame is reported with status 1, so the frames are checked before the page's target is.
  const std::vector<Row> rows = {
      {"no frame files", {}, {"7"}, 1,
       "tweenfab-view: no frame files of prefix 007 in the current folder (007-00001.pdb is missing)\n"},
      {"no frame files in --dir", {}, {"--dir", "elsewhere", "7"}, 1,
       "tweenfab-view: no frame files of prefix 007 in elsewhere (007-00001.pdb is missing)\n"},
      {"a frame with an atom fewer", {{"001-00001.pdb", good1}, {"001-00002.pdb", good2},
                                      {"001-00003.pdb", frameFile({at(N1, 3)})}}, {"1"}, 1,
       "tweenfab-view: 001-00003.pdb holds 1 atom line, 001-00001.pdb 2: the frames do not hold the same atoms\n"},
      {"a frame with another atom", {{"001-00001.pdb", good1}, {"001-00002.pdb", frameFile({at(N1, 2), at(otherAtom, 2)})}},
       {"1"}, 1,
       "tweenfab-view: 001-00002.pdb line 3 is not the same atom as 001-00001.pdb line 3 (columns 1 to 30 differ): "
       "\"ATOM      2  CB  GLY A   1    \" against \"ATOM      2  CA  GLY A   1    \"\n"},
      {"a frame cut short", {{"001-00001.pdb", good1}, {"001-00002.pdb", good2.substr(0, good2.find("END"))}}, {"1"}, 1,
       "tweenfab-view: 001-00002.pdb has no END line: not a whole frame file\n"},
      {"a frame without atoms", {{"001-00001.pdb", frameFile({})}}, {"1"}, 1,
       "tweenfab-view: 001-00001.pdb holds no atom lines: nothing to show\n"},
      {"a frame that cannot be read", {{"001-00001.pdb", good1}, {"001-00002.pdb/", ""}}, {"1"}, 1,
       "tweenfab-view: cannot read 001-00002.pdb: Is a directory\n"},
      {"no first state", {{"001-00001.pdb", good1}}, {"1", "a.pdb"}, 1,
       "tweenfab-view: cannot read the first state a.pdb: No such file or directory\n"},
      {"a first state without END", {{"001-00001.pdb", good1}, {"a.pdb", "H\n" + at(N1, 0) + "\n" + at(CA1, 0) + "\n"}},
       {"1", "a.pdb"}, 1, "tweenfab-view: a.pdb has no END line: not a structure file tweenfab reads\n"},
      {"a first state with an atom fewer", {{"001-00001.pdb", good1}, {"a.pdb", "H\n" + at(N1, 0) + "\nEND\n"}},
       {"1", "a.pdb"}, 1, "tweenfab-view: a.pdb holds 1 atom line, the frames 2: it is not the first state of these frames\n"},
      {"a first state of other atoms", {{"001-00001.pdb", good1}, {"a.pdb", "H\n" + at(CA1, 0) + "\n" + at(CA1, 0) + "\nEND\n"}},
       {"1", "a.pdb"}, 1,
       "tweenfab-view: a.pdb line 2 is not the same atom as 001-00001.pdb line 2 (columns 1 to 30 differ): "
       "\"ATOM      2  CA  GLY A   1    \" against \"ATOM      1  N   GLY A   1    \"\n"},
      {"a first state with a bad number", {{"001-00001.pdb", good1},
                                           {"a.pdb", "H\n" + at(N1, 0) + "\n" + CA1.substr(0, 30) + "   1.x00   0.000   0.000\nEND\n"}},
       {"1", "a.pdb"}, 1, "tweenfab-view: a.pdb line 3 does not read as an atom line (a number does not convert)\n"},
      {"an output in the way", {{"001-00001.pdb", good1}, {"001-morph.pdb/", ""}}, {"1"}, 3,
       "tweenfab-view: 001-morph.pdb: is a directory, not an output file\n"},
      {"the page in the way", {{"001-00001.pdb", good1}, {"001-00002.pdb", good2}, {"001-morph.html/", ""}}, {"1"}, 3,
       "tweenfab-view: 001-morph.html: is a directory, not an output file\n"},
      {"the page in the way and a frame refused",
       {{"001-00001.pdb", good1}, {"001-00002.pdb", frameFile({at(N1, 2), at(otherAtom, 2)})}, {"001-morph.html/", ""}},
       {"1"}, 1,
       "tweenfab-view: 001-00002.pdb line 3 is not the same atom as 001-00001.pdb line 3 (columns 1 to 30 differ): "
       "\"ATOM      2  CB  GLY A   1    \" against \"ATOM      2  CA  GLY A   1    \"\n"},
      {"a prefix that is no number", {}, {"abc"}, 2,
       "tweenfab-view: PREFIX must be a whole number from 0 to 999, not \"abc\"\n"},
      {"a prefix above 999", {}, {"1000"}, 2, "tweenfab-view: PREFIX must be a whole number from 0 to 999, not \"1000\"\n"},
      {"no prefix", {}, {}, 2, "tweenfab-view: PREFIX is required\nRun tweenfab-view --help for the options.\n"},
      {"--every 0", {}, {"1", "--every", "0"}, 2,
       "tweenfab-view: --every: Value 0 not in range 1 to 99999\nRun tweenfab-view --help for the options.\n"},
      {"an unknown option", {}, {"--fast", "1"}, 2,
       "tweenfab-view: The following argument was not expected: --fast\nRun tweenfab-view --help for the options.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    for (const auto& [name, bytes] : row.files) {
      // A key ending in a slash stands for a folder: the slash is cut off and a directory of that
      // name made, its value unused. This is how a row puts a folder where a frame or an output
      // should be.
      if (name.back() == '/') fs::create_directory(fs::path(dir.path()) / name.substr(0, name.size() - 1));
      else writeFile(fs::path(dir.path()) / name, bytes);
    }
    Files before = filesIn(dir.path());
    std::vector<std::string> command = {VIEW};
    command.insert(command.end(), row.args.begin(), row.args.end());
    RunResult run = runCommand(dir, command);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(filesIn(dir.path()), before) << "nothing written, nothing left behind";
  }
}

// The page's size bound: the refusal names the size and the --every that fits.
TEST(Refusals, APageAboveTheLimitSuggestsEvery) {
  TempDir dir;
  makeExampleFrames(dir, 9);
  // Runs the viewer and measures the page it leaves. Each call overwrites the page of the one
  // before, so the size has to be read before the next run.
  auto pageBytes = [&](const std::string& every) {
    RunResult run = runCommand(dir, {VIEW, "1", "--every", every});
    EXPECT_EQ(run.status, 0);
    return readFile(fs::path(dir.path()) / "001-morph.html").size();
  };
  // Of 10 frames, --every 1 keeps 10, 2 keeps six (1, 3, 5, 7, 9, 10) and 3 keeps four (1, 4, 7,
  // 10). The three sizes therefore fall, and each can serve as the limit that the next wider step
  // meets.
  std::size_t all = pageBytes("1"), half = pageBytes("2"), third = pageBytes("3");
  // The measuring runs left outputs behind. They go before the snapshot, so that the last check
  // shows that the refused runs wrote nothing.
  fs::remove(fs::path(dir.path()) / "001-morph.pdb");
  fs::remove(fs::path(dir.path()) / "001-morph.html");
  Files before = filesIn(dir.path());
  auto mb = [](std::size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return std::string(text);
  };
  // The limit is set to exactly the size with --every 2. That the message suggests 2, and not 3,
  // shows that a page equal to the limit fits.
  RunResult run = runCommand(dir, {VIEW, "1", "--max-page-bytes", std::to_string(half)});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tweenfab-view: the page would be " + mb(all) + ", above the limit of " + mb(half) +
                         ": keep fewer frames with --every 2 (" + mb(half) + ")\n");
  // One byte less, and --every 2 no longer fits, so the suggestion moves on to 3. The two sizes in
  // this message can print alike, as they differ by one byte and are rounded to a tenth of a
  // megabyte.
  run = runCommand(dir, {VIEW, "1", "--every", "2", "--max-page-bytes", std::to_string(half - 1)});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tweenfab-view: the page would be " + mb(half) + ", above the limit of " + mb(half - 1) +
                         ": keep fewer frames with --every 3 (" + mb(third) + ")\n");
  // Below the size of a page with just two frames no step helps, so the message suggests none. The
  // 1000 bytes are printed as 0.0 MB.
  run = runCommand(dir, {VIEW, "1", "--max-page-bytes", "1000"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tweenfab-view: the page would be " + mb(all) +
                         ", above the limit of 0.0 MB: even the first and last frames alone would pass it\n");
  EXPECT_EQ(filesIn(dir.path()), before);
}

// Stopped by SIGTERM while it assembles: it ends by that signal and leaves no output and no temporary
// file, or it had already finished and both outputs are whole. Either way nothing is half-written.
TEST(Interrupts, StoppedWhileAssemblingLeavesNothingHalfWritten) {
  TempDir dir;
  std::string first = "HEADER\n", last = "HEADER\n";
  // 5000 atoms in 60 frames make 300,000 atom-frames and 7.2 MB of coordinates: enough work for a
  // signal to land in, yet under both default limits.
  for (int k = 1; k <= 5000; ++k) {
    char key[40];
    // The format fills exactly the 30 identity columns that at() keeps. The serial takes five
    // columns and the residue number four, and k stays at 5000 or below, so neither overflows its
    // field.
    std::snprintf(key, sizeof key, "ATOM  %5d  CA  GLY A%4d    ", k, k % 10000);
    first += at(key, k * 0.001) + "\n";
    last += at(key, k * 0.002) + "\n";
  }
  writeFile(fs::path(dir.path()) / "a.pdb", first + "END\n");
  writeFile(fs::path(dir.path()) / "b.pdb", last + "END\n");
  ASSERT_EQ(runCommand(dir, {TWEENFAB, "a.pdb", "b.pdb", "59", "3"}).status, 0);
  Files frames = filesIn(dir.path());

  // Started without waiting, so the test can watch the output file and choose when to send the
  // signal.
  int pid = e2e::startCommand(dir, {VIEW, "3"});
  // The line on the frames found comes before the outputs are begun.
  for (int waited = 0; readFile(e2e::standardOutputPath(dir)).find("found") == std::string::npos; ++waited) {
    // Each round sleeps at least a millisecond, so 20000 rounds are the 20 seconds named in the
    // message. Without the bound, a program that prints nothing would hang the test.
    ASSERT_LT(waited, 20000) << "no line from tweenfab-view in 20 s";
    usleep(1000);
  }
  kill(pid, SIGTERM);
  e2e::RunResult r = e2e::finish(dir, pid);
  Files after = filesIn(dir.path());
  // Which branch runs depends on timing, and both are correct endings. The raw signal field is
  // used so that the two cannot be mixed up.
  if (r.signal != 0) {
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(after, frames) << "no output, no temporary file";
  } else {
    EXPECT_EQ(r.exitCode, 0);
    // The 60 frames come from N = 59. Together with the closing html tag, which stands at the
    // page's end, this shows that neither output was cut short.
    EXPECT_EQ(modelsOf(after["003-morph.pdb"]).size(), 60u);
    EXPECT_NE(after["003-morph.html"].find("</html>"), std::string::npos);
    EXPECT_EQ(after.size(), frames.size() + 2);
  }
}

TEST(CommandLine, HelpAndVersion) {
  TempDir dir;
  RunResult help = runCommand(dir, {VIEW, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tweenfab-view [OPTIONS] PREFIX [FIRST]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--every"), std::string::npos);
  RunResult version = runCommand(dir, {VIEW, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tweenfab-view 1.0 (viewer library 3Dmol.js 2.5.5)\n");
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

// ---------------------------------------------------------------------------------------------
// The defects found in use, each a row: its command, its exact status and standard error, and every
// file afterwards. Frames 1 ... 3 of prefix 1 and the outputs of an earlier run are there before each.

const std::string VIEW_SEAMED = TWEENFAB_VIEW_SEAMED;
// A text the viewer would not write, so a comparison tells at once whether an output was replaced
// or left alone.
const std::string EARLIER = "an output of an earlier run\n";

// The last two members have defaults, so a row names them only when it needs them. setup is a
// plain function pointer: the lambdas given for it may capture nothing, but can still use the
// constants of this file.
struct ViewDefectRow {
  const char* defect;
  std::vector<std::string> command;
  int status;
  std::string err;
  bool written;                                   // both outputs new (as the plain run makes them), or as they were
  std::vector<std::string> cleanArgs = {"1"};     // the plain run
  void (*setup)(const TempDir&, Files&) = nullptr;  // more files, or other kinds of file
};

TEST(ViewDefects, EachWithItsStatusLineAndFiles) {
  // With sh -c the words after the script become $0 and $@, here the program and its arguments.
  // exec replaces the shell, so the status seen is the program's own. Writing to /dev/full fails
  // with "no space left", while the output files, which go elsewhere, are still put in place.
  const std::string atFull = "exec \"$0\" \"$@\" >/dev/full";
  // Two rows bracket the atom-frame limit: 2 atoms in 3 frames are 6, so a limit of 6 is met and
  // the page written. Under a limit of 3 even the first and last frames are too many, as 2 x 2 =
  // 4.
  const std::vector<ViewDefectRow> rows = {
      {"1 an interrupt between the renames ends the run after the last",
       {"env", "TWEENFAB_RENAME_SEAM=signal 2 15", VIEW_SEAMED, "1"}, 128 + 15, "", true},
      {"2 a failed second rename gives the earlier multi-model file back",
       {"env", "TWEENFAB_RENAME_SEAM=fail 2 1", VIEW_SEAMED, "1"}, 3,
       "tweenfab-view: 001-morph.html: cannot be put in place: Operation not permitted (the earlier files are as they "
       "were)\n",
       false},
      {"4 more atom-frames than a browser can open", {VIEW, "1", "--max-atom-frames", "3"}, 1,
       "tweenfab-view: the page would hold 6 atom-frames (2 atoms in 3 frames), above the limit of 3 a browser can "
       "open (it needs about 850 bytes of memory for each): even the first and last frames alone would pass it\n",
       false},
      {"4 a morph of exactly the limit", {VIEW, "1", "--max-atom-frames", "6"}, 0, "", true},
      {"6 a FIFO named like a frame", {VIEW, "1"}, 1,
       "tweenfab-view: cannot read 001-00002.pdb: it is not a regular file (a FIFO, a device or a socket)\n", false,
       {"1"}, [](const TempDir& dir, Files& files) {
         // The name has to leave the map, or the loop that writes the files would open the FIFO
         // for writing, and that waits for a reader.
         files.erase(frameName(1, 2));
         ASSERT_EQ(0, mkfifo((fs::path(dir.path()) / frameName(1, 2)).c_str(), 0600));
       }},
      {"6 a device as the first state", {VIEW, "1", "/dev/zero"}, 1,
       "tweenfab-view: cannot read the first state /dev/zero: it is not a regular file (a FIFO, a device or a "
       "socket)\n",
       false},
      {"6 a frame larger than any frame", {VIEW, "1"}, 1,
       "tweenfab-view: cannot read 001-00003.pdb: it holds more than 25600000 bytes, more than a frame of at most "
       "99998 atom lines\n",
       false, {"1"}, [](const TempDir& dir, Files& files) {
         files.erase(frameName(1, 3));
         writeFile(fs::path(dir.path()) / frameName(1, 3), "");
         // One byte above the 25,600,000 the message names. The file is stretched by setting its
         // length, with no data written, and its map entry is gone so that the later writes do not
         // put the small frame back.
         fs::resize_file(fs::path(dir.path()) / frameName(1, 3), 25600001);
       }},
      {"7 --dir naming a file", {VIEW, "--dir", "001-00001.pdb", "1"}, 1,
       "tweenfab-view: --dir 001-00001.pdb is not a folder\n", false},
      {"10 a report that cannot be written", {"sh", "-c", atFull, VIEW, "1"}, 3,
       "tweenfab-view: the report could not be written to standard output (No space left on device); the files are "
       "in place\n",
       true},
      {"11 a prefix with blanks around it", {VIEW, " 1 "}, 0, "", true},
      {"11 a prefix with a comma after it", {VIEW, "1,"}, 0, "", true},
      {"11 a prefix in a real form", {VIEW, " 1e0"}, 0, "", true},
      {"11 minus zero is prefix 0", {VIEW, "-0"}, 1,
       "tweenfab-view: no frame files of prefix 000 in the current folder (000-00001.pdb is missing)\n", false},
      {"11 an empty prefix, where tweenfab meets the end of its text", {VIEW, ""}, 2,
       "tweenfab-view: PREFIX must be a whole number from 0 to 999, not \"\"\n", false},
      {"11 a null prefix is prefix 0, as in tweenfab", {VIEW, ","}, 1,
       "tweenfab-view: no frame files of prefix 000 in the current folder (000-00001.pdb is missing)\n", false},
      {"11 a prefix tweenfab stops at", {VIEW, "1x"}, 2, "tweenfab-view: PREFIX must be a whole number from 0 to 999, not \"1x\"\n",
       false},
      {"11 prefix 999", {VIEW, "999"}, 0, "", true, {"999"}, [](const TempDir&, Files& files) {
         // Prefix 999 needs frames and earlier outputs of its own; the ones of prefix 1 stay in
         // the folder and must come through unchanged.
         for (const auto& [name, bytes] : twoAtomFrames(999, 2)) files[name] = bytes;
         files["999-morph.pdb"] = files["999-morph.html"] = EARLIER;
       }},
      {"13 the last state given as FIRST", {VIEW, "1", "last.pdb"}, 1,
       "tweenfab-view: last.pdb lies nearer the last frame 001-00003.pdb (RMSD 0.000 Å) than frame 1 001-00001.pdb "
       "(RMSD 4.899 Å): it is not the first state of these frames (the last, given as FIRST?)\n",
       false},
      {"13 the first state is taken", {VIEW, "1", "first.pdb"}, 0, "", true, {"1", "first.pdb"}},
      {"13 with two frames there is no check", {VIEW, "1", "last.pdb"}, 0, "", true, {"1", "last.pdb"},
       [](const TempDir& dir, Files& files) {
         // last.pdb was copied from frame 3 before setup ran, so it stays while the frame goes.
         // The frame files are written from the map after setup, so erasing the entry is what
         // leaves two frames.
         files.erase(frameName(1, 3));
         fs::remove(fs::path(dir.path()) / frameName(1, 3));
       }},
      {"planted: columns 25-30 are part of an atom's identity", {VIEW, "1"}, 1,
       "tweenfab-view: 001-00002.pdb line 3 is not the same atom as 001-00001.pdb line 3 (columns 1 to 30 differ): "
       "\"ATOM      2  CA  GLY A   1A   \" against \"ATOM      2  CA  GLY A   1    \"\n",
       false, {"1"}, [](const TempDir&, Files& files) {
         std::string other = CA1;
         other[26] = 'A';  // the insertion code, column 27
         files[frameName(1, 2)] = frameFile({at(N1, 2), at(other, 2.5)});
       }},
  };
  for (const ViewDefectRow& row : rows) {
    SCOPED_TRACE(row.defect);
    TempDir dir, cleanDir;
    Files files = twoAtomFrames(1, 3);
    files["first.pdb"] = frameFile({at(N1, 0), at(CA1, 0.5)});
    // The last frame again, so its distance to frame 3 is 0. Against frame 1 each atom moves by
    // (2, -2, 4), and the root of 4 + 4 + 16 = 24 is the 4.899 in the expected message.
    files["last.pdb"] = files[frameName(1, 3)];
    files["001-morph.pdb"] = files["001-morph.html"] = EARLIER;
    if (row.setup != nullptr) row.setup(dir, files);
    // Setup runs a second time on the same map for the second folder, so it must bear repeating:
    // erasing a missing name does nothing, and setting an entry again gives the same value. Both
    // calls come before the files are written, since setup decides what is in the map.
    if (row.setup != nullptr) row.setup(cleanDir, files);
    for (const auto& [name, bytes] : files) {
      writeFile(fs::path(dir.path()) / name, bytes);
      writeFile(fs::path(cleanDir.path()) / name, bytes);
    }
    // Read from the folder and not copied from the map, because setup may have put things there
    // directly.
    const Files before = filesIn(dir.path());
    Files expected = before;
    if (row.written) {
      std::vector<std::string> clean = {VIEW};
      clean.insert(clean.end(), row.cleanArgs.begin(), row.cleanArgs.end());
      // The expected outputs come from an ordinary run on the same input in the other folder, so
      // they must not depend on the folder's name. This run must succeed before its files can
      // serve as a measure, hence the fatal check.
      ASSERT_EQ(runCommand(cleanDir, clean).status, 0);
      expected = filesIn(cleanDir.path());
    }
    const RunResult run = runCommand(dir, row.command);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.err, row.err);
    EXPECT_EQ(filesIn(dir.path()), expected);
  }
}

// The page's data is safe inside its script elements whatever the frames hold: '<', '>' and '&' in the
// columns that name an atom are escaped, a '"' in the coordinate columns is blanked.
TEST(ViewDefects, ThePageEscapesWhatItCopies) {
  TempDir dir;
  std::string odd = N1;
  odd.replace(17, 3, "<&>");  // the residue name
  std::string quoted = at(odd, 2);
  // Index 35 is the sixth byte of the x field. In "   2.000" that is the first digit after the
  // point, so a quote there, once blanked, gives the "   2. 00" expected at the end.
  quoted[35] = '"';
  writeFile(fs::path(dir.path()) / frameName(1, 1), frameFile({at(odd, 1)}));
  writeFile(fs::path(dir.path()) / frameName(1, 2), frameFile({quoted}));
  ASSERT_EQ(runCommand(dir, {VIEW, "1"}).status, 0);
  const std::string page = readFile(fs::path(dir.path()) / "001-morph.html");
  const std::size_t data = page.find("\"topology\":\"");
  ASSERT_NE(data, std::string::npos);
  // Cutting at the first quote and brace works only because the data holds no raw quote of its
  // own: the topology has them escaped and the coordinates have them blanked.
  const std::string block = page.substr(data, page.find("\"}", data) - data);
  EXPECT_NE(block.find("\\u003c\\u0026\\u003e"), std::string::npos) << block;
  EXPECT_EQ(block.find('<'), std::string::npos);
  EXPECT_EQ(block.find('&'), std::string::npos);
  // 15 is the length of the searched text, the key with its quotes, the colon and the opening
  // quote, so the position is that of the first coordinate byte.
  const std::size_t coordinates = block.find("\"coordinates\":\"") + 15;
  EXPECT_EQ(block.substr(coordinates), "   1.000   9.000   2.000") << "the first frame's coordinates";
  // The other frames' coordinates, in their own element after the script.
  const std::string open = "<script type=\"text/plain\" id=\"morph-rest\">";
  const std::size_t rest = page.find(open);
  ASSERT_NE(rest, std::string::npos);
  EXPECT_EQ(page.substr(rest + open.size(), page.find("</script>", rest) - rest - open.size()),
            "   2. 00   8.000   4.000")
      << "the '\"' in the second frame's coordinates is a blank";
}

// A page of exactly the byte limit is written.
TEST(ViewDefects, APageOfExactlyTheLimitIsWritten) {
  TempDir dir;
  for (const auto& [name, bytes] : twoAtomFrames(1, 3)) writeFile(fs::path(dir.path()) / name, bytes);
  ASSERT_EQ(runCommand(dir, {VIEW, "1"}).status, 0);
  const std::size_t size = readFile(fs::path(dir.path()) / "001-morph.html").size();
  // Tests both sides of the bound: the page's own size as the limit is accepted, one byte less is
  // refused with status 1. The limit is inclusive.
  EXPECT_EQ(runCommand(dir, {VIEW, "1", "--max-page-bytes", std::to_string(size)}).status, 0);
  EXPECT_EQ(runCommand(dir, {VIEW, "1", "--max-page-bytes", std::to_string(size - 1)}).status, 1);
}

// The interrupt soak: SIGTERM at points spread over the later part of a run never leaves one new and
// one earlier output, nor a temporary file.
TEST(ViewInterrupts, ASoakNeverLeavesOneNewAndOneEarlierOutput) {
  TempDir dir;
  makeExampleFrames(dir, 19);
  double duration = 0;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runCommand(dir, {VIEW, "1"}).status, 0);
    // Keeps the longest of three runs, so the time span for the signals is not set too short by
    // one quick run.
    duration = std::max(duration, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  const Files written = filesIn(dir.path());
  // The two states allowed after an interrupt differ only in the outputs: both new, as in written,
  // or both the earlier text.
  Files earlier = written;
  earlier["001-morph.pdb"] = earlier["001-morph.html"] = EARLIER;
  int before = 0, after = 0;
  e2e::interruptSoak(
      dir, {VIEW, "1"}, duration, 40, 0.0,
      [&] {
        // Puts both outputs back to the earlier text, the state that the map named earlier
        // describes. Without this, a run that finished would leave new outputs, and the next could
        // not show whether it had replaced them.
        writeFile(fs::path(dir.path()) / "001-morph.pdb", EARLIER);
        writeFile(fs::path(dir.path()) / "001-morph.html", EARLIER);
      },
      [&](const e2e::RunResult& r, const Files& files) {
        if (r.signal != 0) EXPECT_EQ(r.signal, SIGTERM);
        else EXPECT_EQ(r.exitCode, 0) << r.err;
        // Comparing whole folders covers both faults at once: a mixed pair equals neither map, and
        // a temporary file adds a name that neither has. It relies on each finished run writing
        // the same bytes.
        EXPECT_TRUE(files == earlier || files == written) << "one new and one earlier output, or a temporary left";
        (files == earlier ? before : after)++;
      });
  // The counts are recorded in the test report and not checked, as the share of runs stopped early
  // depends on the machine's speed.
  RecordProperty("stopped_before_the_renames", before);
  RecordProperty("ended_after_them", after);
}

// Defect 7: a folder that cannot be searched counts no frames (stat failing with anything but "no such
// file" is the reason, not a frame). Run as the user nobody when the tests run as root.
TEST(ViewDefects, AFolderThatCannotBeSearchedCountsNoFrames) {
  TempDir dir;
  const fs::path locked = fs::path(dir.path()) / "locked";
  fs::create_directory(locked);
  // The frames go in while the folder is still open; once its mode is 0 an ordinary user could not
  // create them.
  for (const auto& [name, bytes] : twoAtomFrames(1, 2)) writeFile(locked / name, bytes);
  // As root the folder's bits would not hold: the run is made as the user nobody, from a copy of the
  // program that user can reach (the build may lie in a private folder).
  const e2e::UnprivilegedRun view = e2e::unprivilegedRunOf(VIEW);
  if (!view.why.empty()) GTEST_SKIP() << "permission bits cannot be tested: " << view.why;
  // Mode 0 takes away the search permission, so looking up any name inside fails with "permission
  // denied" and not with "no such file". The first must be reported as the reason, not taken for
  // an absent frame.
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  e2e::RunResult r =
      e2e::finish(dir, e2e::startCommand(dir, {view.path, "--dir", "locked", "1"}, {}, geteuid() == 0));
  // Given back right after the run and before the checks, so that the folder can be read and
  // removed again however they turn out.
  chmod(locked.c_str(), 0755);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tweenfab-view: cannot read 001-00001.pdb: Permission denied\n");
  EXPECT_EQ(filesIn(dir.path()), Files{});
}

}  // namespace
