// The run in the surroundings a shell gives it: closed standard streams, inputs that are pipes, a
// frame file that is the run's own standard output or error, signals ignored at start, a limit on
// virtual memory, a launcher that names the program anything. Each case is a bash script around the
// program ("$TWEENFAB"), run in the case's folder, with the exact outcome it must have.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/fixtures.h"

namespace e2e {
namespace {

const Files TWO_FILES = {{"a.pdb", FIRST_TWO_ATOMS}, {"b.pdb", LAST_TWO_ATOMS}};

// Sends the signal to the shell that is about to become the program (exec) once generation is under
// way, or after ten seconds whatever happened; the script goes on with what it holds after "&&".
std::string signalDuringGeneration(const std::string& signalName, const std::string& frame,
                                   const std::string& pause = "0") {
  return "( for i in $(seq 1000); do [ -e " + frame + " ] && break; sleep 0.01; done; sleep " + pause + "; kill -" +
         signalName + " $$ ) & ";
}

// Runs `script` with bash in `dir`; TWEENFAB names the program.
RunResult runScript(const TempDir& dir, const std::string& script, const Files& inputs) {
  setenv("TWEENFAB", binary().c_str(), 1);
  RunResult r = finish(dir, startCommand(dir, {"bash", "-c", script}, inputs));
  unsetenv("TWEENFAB");
  return r;
}

const std::string TRANSCRIPT_TO_COUNT = BANNER +
                                        " \r\n"
                                        " First pdb:a.pdb\r\n"
                                        " Last pdb:b.pdb\r\n"
                                        " Output filename prefix:1\r\n"
                                        "    1 frames will be generated\r\n"
                                        "\r\n"
                                        " Number of atoms:    2\r\n";

struct Case {
  const char* what;
  std::string script;
  int exitCode;  ///< -1 when the run must end by `signal`
  int signal;
  std::string err;  ///< standard error exactly, or the condition lines of a fatal report (`fatal`)
  bool fatal;
  bool largePair = false;  ///< on the large pair, whose generation takes a while
};

TEST(Surroundings, ClosedStreamsPipesAndSignalsIgnoredAtStart) {
  if (underWine()) GTEST_SKIP() << "shell surroundings of the Linux program";
  const Case cases[] = {
      // Closed standard streams: the report has nowhere to go, and no input takes its descriptor.
      {"2>&-", "exec \"$TWEENFAB\" a.pdb b.pdb 1 1000 2>&-", 43, 0, "", false},
      {"<&- 2>&-", "exec \"$TWEENFAB\" a.pdb b.pdb 1 1000 <&- 2>&-", 43, 0, "", false},
      {"<&- >&- 2>&-", "exec \"$TWEENFAB\" a.pdb b.pdb 1 1000 <&- >&- 2>&-", 43, 0, "", false},
      {"interrupted, 2>&-", signalDuringGeneration("HUP", "001-00003.pdb") + "exec \"$TWEENFAB\" a.pdb b.pdb 1000 1 2>&-",
       -1, SIGHUP, "", false, true},
      // A transcript that can never be written does not hold the ending: standard output is a pipe
      // nobody reads, full after some 1 670 announcements, and the signal comes once it is.
      {"standard output a full pipe nobody reads",
       "mkfifo out; exec 3<>out; " + signalDuringGeneration("INT", "001-01600.pdb", "0.5") +
           "exec \"$TWEENFAB\" a.pdb b.pdb 3000 1 > out",
       -1, SIGINT, "tweenfab: error (200): program aborting due to control-C event\r\n", false},
      // Inputs that are pipes end at their end of file: no END line there is condition 24.
      {"last file a FIFO without END",
       "mkfifo fifo.pdb && { head -n 3 b.pdb > fifo.pdb & } && exec timeout -s KILL 10 \"$TWEENFAB\" a.pdb fifo.pdb 1 1",
       24, 0, "tweenfab: severe (24): end-of-file during read, unit 11, file @/fifo.pdb\r\n", true},
      {"first file an empty FIFO",
       "mkfifo fifo.pdb && { : > fifo.pdb & } && exec timeout -s KILL 10 \"$TWEENFAB\" fifo.pdb b.pdb 1 1", 24, 0,
       "tweenfab: severe (24): end-of-file during read, unit 10, file @/fifo.pdb\r\n", true},
      {"last file /dev/stdin on a pipe without END",
       "head -n 3 b.pdb | timeout -s KILL 10 \"$TWEENFAB\" a.pdb /dev/stdin 1 1", 24, 0,
       "tweenfab: severe (24): end-of-file during read, unit 11, file /dev/stdin\r\n", true},
      // Signals ignored at start are no console events of this run: it ends normally.
      {"nohup, SIGHUP",
       signalDuringGeneration("HUP", "001-00002.pdb") + "exec nohup \"$TWEENFAB\" a.pdb b.pdb 19 1", 0, 0, "", false,
       true},
      {"trap '' INT, SIGINT",
       "trap '' INT; " + signalDuringGeneration("INT", "001-00002.pdb") + "exec \"$TWEENFAB\" a.pdb b.pdb 19 1", 0, 0,
       "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Files inputs = c.largePair ? largePair() : TWO_FILES;
    const RunResult r = runScript(dir, c.script, inputs);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.signal, c.signal);
    std::string err = c.err;
    if (const std::size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, dir.path());
    if (c.fatal)
      EXPECT_EQ(checkFatalReport(r.err, err), "");
    else
      EXPECT_EQ(r.err, err);
    for (const auto& [name, bytes] : inputs)
      EXPECT_TRUE(r.files.at(name) == bytes) << name << " must stay as it was; it holds " << r.files.at(name).size()
                                             << " bytes";
    if (c.exitCode == 0) {
      // Every frame file complete: 20 frames of the large pair, each ending in its END line.
      const Files frames = written(r, inputs);
      EXPECT_EQ(frames.size(), 20u);
      for (const auto& [name, bytes] : frames) EXPECT_EQ(bytes.size(), 29u + 20000u * 82u + 7u) << name;
    }
  }
}

TEST(Surroundings, FrameFileThatIsStandardOutputOrErrorIsRefused) {
  if (underWine()) GTEST_SKIP() << "shell surroundings of the Linux program";
  {
    // The transcript goes to the file the first frame would replace: the file keeps the transcript.
    TempDir dir;
    const RunResult r = runScript(dir, "exec \"$TWEENFAB\" a.pdb b.pdb 1 1 > 001-00001.pdb", TWO_FILES);
    EXPECT_EQ(r.exitCode, 30);
    EXPECT_EQ(checkFatalReport(r.err, "tweenfab: Device or resource busy\r\n"
                                      "tweenfab: severe (30): open failure, unit 12, file " +
                                          dir.path() + "/001-00001.pdb\r\n"),
              "");
    EXPECT_EQ(written(r, TWO_FILES),
              (Files{{"001-00001.pdb", TRANSCRIPT_TO_COUNT + "Generating file: 001-00001.pdb       \r\n"}}));
  }
  {
    // The error stream goes to it: the file holds the report and nothing else.
    TempDir dir;
    const RunResult r = runScript(dir, "exec \"$TWEENFAB\" a.pdb b.pdb 1 1 2> 001-00001.pdb", TWO_FILES);
    EXPECT_EQ(r.exitCode, 30);
    EXPECT_EQ(r.err, "");
    const Files frames = written(r, TWO_FILES);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(checkFatalReport(frames.at("001-00001.pdb"), "tweenfab: Device or resource busy\r\n"
                                                           "tweenfab: severe (30): open failure, unit 12, file " +
                                                               dir.path() + "/001-00001.pdb\r\n"),
              "");
  }
}

TEST(Surroundings, InterruptUnderAVirtualMemoryLimit) {
  if (underWine()) GTEST_SKIP() << "shell surroundings of the Linux program";
  const std::string limit = "ulimit -v 24000 && ";
  TempDir plain;
  const RunResult works = runScript(plain, limit + "exec \"$TWEENFAB\" a.pdb b.pdb 1 1", TWO_FILES);
  if (works.exitCode != 0) GTEST_SKIP() << "this build does not run in 24000 KiB of address space: " << works.err;
  TempDir dir;
  const Files inputs = largePair();
  const RunResult r = runScript(
      dir, signalDuringGeneration("INT", "001-00003.pdb") + limit + "exec \"$TWEENFAB\" a.pdb b.pdb 1000 1", inputs);
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_EQ(r.err, "tweenfab: error (200): program aborting due to control-C event\r\n");
  EXPECT_GE(written(r, inputs).size(), 3u);
}

TEST(Surroundings, TracebackNamesTheExecutableItself) {
  if (underWine()) GTEST_SKIP() << "shell surroundings of the Linux program";
  const std::string condition =
      "tweenfab: severe (43): file name specification error, unit 12, file @/***-00001.pdb\r\n";
  for (const char* script : {"exec -a launcher \"$TWEENFAB\" a.pdb b.pdb 1 1000",
                             "ln -s \"$TWEENFAB\" other && exec ./other a.pdb b.pdb 1 1000"}) {
    SCOPED_TRACE(script);
    TempDir dir;
    const RunResult r = runScript(dir, script, TWO_FILES);
    EXPECT_EQ(r.exitCode, 43);
    std::string lines = condition;
    lines.replace(lines.find('@'), 1, dir.path());
    EXPECT_EQ(checkFatalReport(r.err, lines), "");
    // The innermost level is the program's own code; no level names the name it was started by.
    const std::string header = "Source" + std::string(13, ' ') + "\n";
    const std::size_t first = r.err.find(header);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(r.err.compare(first + header.size(), 19, "tweenfab" + std::string(11, ' ')), 0) << r.err;
    EXPECT_EQ(r.err.find("\nlauncher "), std::string::npos);
    EXPECT_EQ(r.err.find("\nother "), std::string::npos);
    // A level in the program gives its offset in the program's image, which lies within the file,
    // never an address the process happened to be loaded at.
    const auto fileSize = static_cast<unsigned long>(std::filesystem::file_size(binary()));
    for (std::size_t at = r.err.find("\ntweenfab "); at != std::string::npos; at = r.err.find("\ntweenfab ", at + 1)) {
      const unsigned long offset = std::stoul(r.err.substr(at + 1 + 19, 8), nullptr, 16);
      EXPECT_LT(offset, fileSize) << r.err;
    }
  }
}

}  // namespace
}  // namespace e2e
