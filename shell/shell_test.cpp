// The program shell: the pending outputs (the window between renames through the seam, interrupts,
// restoring on failure, names that fit, one target under two spellings), the bounded readers, the
// checked report and the one-line quoting.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/pending_outputs.h"
#include "shell/read_input.h"
#include "shell/report.h"
#include "shell/status.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::Files;
using testsupport::readFolder;
using testsupport::TempDir;
using testsupport::writeFile;

// Runs `body` in a child process; its wait status.
int inChild(const std::function<void()>& body) {
  // The signal tests need a process that may die; the parent lives on to inspect the status and
  // the folder.
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    // Leaves without unwinding, so the child does not destroy its copies of the caller's objects,
    // such as the TempDir the parent still has to look at. Reaching this line also gives a normal
    // exit, which fails the WIFSIGNALED checks.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Writes new contents to each name of `names` in one set and commits.
void commitSet(const TempDir& dir, const std::vector<std::string>& names, const std::string& contents,
               const std::vector<std::string>& removals = {}) {
  shell::PendingOutputs outputs;
  // The name is part of the contents, so a.pdb receives "newa.pdb" and a file put in place under
  // the wrong name would show.
  for (const std::string& name : names) outputs.append(outputs.add(dir.file(name)), contents + name);
  for (const std::string& name : removals) outputs.removeAtCommit(dir.file(name));
  outputs.commit();
}

// The 1-based number of the rename that both seams below act on. With failAt = 3 they act when two
// renames are done.
std::size_t failAt = 0;
// EACCES is the source of the "Permission denied" that the failure message is checked for.
int failRenameAt(std::size_t done) { return done + 1 == failAt ? EACCES : 0; }
int interruptAt(std::size_t done) {
  // The seam still returns 0 after raising the signal, so the rename itself goes ahead and the
  // signal is the one disturbance.
  if (done + 1 == failAt) raise(SIGTERM);
  return 0;
}

struct WindowCase {
  const char* what;
  std::vector<std::string> earlier;  ///< the names that exist before (holding "old" + name)
  std::vector<std::string> removals;
  std::size_t renameThatFails;       ///< 1-based
};

// Compares snapshots of the whole folder from before and after the failed commit, so a changed
// file, a lost one, a new target left in place and a forgotten temporary all show in one check.
TEST(PendingOutputs, AFailedRenameLeavesEveryEarlierFileAsItWasAndNoTemporary) {
  const std::vector<std::string> names{"a.pdb", "b.pdb", "c.html"};
  // The three names take renames 1 to 3. Number 4 in the last row is therefore the removal of
  // old-9.pdb, when the outputs have already been renamed and must be undone.
  const WindowCase cases[] = {
      {"the first rename", {"a.pdb", "b.pdb", "c.html"}, {}, 1},
      {"the second, after an exchange", {"a.pdb", "b.pdb", "c.html"}, {}, 2},
      {"the last, after two exchanges", {"a.pdb", "b.pdb", "c.html"}, {}, 3},
      {"the last, after a new name", {"b.pdb", "c.html"}, {}, 3},
      {"the second, none existed", {}, {}, 2},
      {"a removal after every output", {"a.pdb", "old-9.pdb"}, {"old-9.pdb"}, 4},
  };
  // Each case runs both ways of keeping the earlier files, since they restore by different means.
  for (const bool exchange : {true, false}) {
    for (const WindowCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (exchange ? "" : ", the earlier files kept by hard links"));
      shell::testing::setExchangeUnavailable(!exchange);
      TempDir dir;
      Files before;
      for (const std::string& name : c.earlier) writeFile(dir.file(name), "old" + name);
      before = readFolder(dir.path());
      failAt = c.renameThatFails;
      shell::testing::setRenameSeam(failRenameAt);
      try {
        commitSet(dir, names, "new", c.removals);
        ADD_FAILURE() << "the commit went through";
      } catch (const shell::Failure& failure) {
        EXPECT_EQ(failure.status, shell::STATUS_OUTPUT);
        EXPECT_NE(
            failure.message.find("cannot be put in place: Permission denied (the earlier files are as they were)"),
            std::string::npos)
            << failure.message;
      }
      // The seam and the exchange switch are global to the program, so they are put back before
      // the next case or test commits anything.
      shell::testing::setRenameSeam(nullptr);
      shell::testing::setExchangeUnavailable(false);
      EXPECT_EQ(readFolder(dir.path()), before);
    }
  }
}

TEST(PendingOutputs, AnInterruptBetweenRenamesEndsTheRunAfterTheLast) {
  const std::vector<std::string> names{"a.pdb", "b.pdb", "c.html"};
  // One run for each of the three renames. The signal arrives before rename k, yet the folder must
  // end up the same for each k.
  for (std::size_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    TempDir dir;
    writeFile(dir.file("a.pdb"), "olda.pdb");
    writeFile(dir.file("c.html"), "oldc.html");
    const int status = inChild([&] {
      // Set in the child, so the parent's copies of failAt and of the seams stay as they were and
      // need no reset.
      failAt = k;
      shell::testing::setExchangeUnavailable(k == 2);  // the earlier files kept by hard links, once
      shell::testing::setRenameSeam(interruptAt);
      commitSet(dir, names, "new");
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // b.pdb did not exist before, so this covers a created target as well as two replaced ones.
    EXPECT_EQ(readFolder(dir.path()), (Files{{"a.pdb", "newa.pdb"}, {"b.pdb", "newb.pdb"}, {"c.html", "newc.html"}}));
  }
}

TEST(PendingOutputs, AnInterruptBeforeTheCommitRemovesTheTemporaries) {
  TempDir dir;
  writeFile(dir.file("a.pdb"), "olda.pdb");
  const int status = inChild([&] {
    shell::PendingOutputs outputs;
    outputs.append(outputs.add(dir.file("a.pdb")), "new");
    outputs.append(outputs.add(dir.file("b.pdb")), "new");
    // Raised while the set is still alive and uncommitted: the cleanup has to come from the
    // handling of the signal, as the destructor does not get to run.
    raise(SIGINT);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  // The old a.pdb is untouched, and neither b.pdb nor a temporary exists.
  EXPECT_EQ(readFolder(dir.path()), (Files{{"a.pdb", "olda.pdb"}}));
}

TEST(PendingOutputs, ACommitReplacesCreatesAndRemovesTogether) {
  for (const bool exchange : {true, false}) {
    shell::testing::setExchangeUnavailable(!exchange);
    TempDir dir;
    writeFile(dir.file("a.pdb"), "olda.pdb");
    writeFile(dir.file("path-3.pdb"), "old");
    // path-4.pdb was not created above, so it checks that a missing removal is passed over without
    // failing the commit.
    commitSet(dir, {"a.pdb", "b.pdb"}, "new", {"path-3.pdb", "path-4.pdb"});
    EXPECT_EQ(readFolder(dir.path()), (Files{{"a.pdb", "newa.pdb"}, {"b.pdb", "newb.pdb"}}));
    // Without a commit nothing changes and nothing is left.
    {
      // The inner block ends the set's life without a commit, so its destructor has run before the
      // folder is read.
      shell::PendingOutputs outputs;
      outputs.append(outputs.add(dir.file("a.pdb")), "newer");
    }
    EXPECT_EQ(readFolder(dir.path()), (Files{{"a.pdb", "newa.pdb"}, {"b.pdb", "newb.pdb"}}));
    shell::testing::setExchangeUnavailable(false);
  }
}

TEST(PendingOutputs, StretchesOfEverySizeToTwoOutputsArriveInTheirOrder) {
  // Small stretches go through the one buffer, large ones out as they are: either way each file gets
  // its own bytes in the order given, whichever output was written to before.
  TempDir dir;
  // Output and size of each stretch: runs of one output mixing sizes below and above the buffer's
  // and the direct write's thresholds, then switches between the outputs.
  const std::pair<int, std::size_t> stretches[] = {
      {0, 80},      {0, 1 << 16}, {0, 3},       {0, (1 << 16) - 1}, {0, 240000},        {1, 1},
      {1, 240000},  {0, 82},      {1, 7},       {1, (1 << 20) - 5}, {1, 9},             {1, (1 << 20) + 1},
      {0, 1 << 20}, {1, 80},      {0, 5},       {0, 1 << 17},       {1, (1 << 16) + 1}, {0, 1}};
  std::string expected[2];
  {
    shell::PendingOutputs outputs;
    // Both outputs are open at once, so a switch from one to the other has to write out what the
    // shared buffer holds for the first.
    const std::size_t index[2] = {outputs.add(dir.file("a.pdb")), outputs.add(dir.file("b.html"))};
    char fill = 'a';
    for (const auto& [to, size] : stretches) {
      const std::string stretch(size, fill);
      // Each stretch gets the next letter, a to r for the eighteen here, so bytes that change
      // places or land in the other file make the contents differ.
      fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
      outputs.append(index[to], stretch);
      expected[to] += stretch;
    }
    outputs.commit();
  }
  EXPECT_EQ(readFolder(dir.path()), (Files{{"a.pdb", expected[0]}, {"b.html", expected[1]}}));
}

TEST(PendingOutputs, TemporaryNamesFitWhateverTheTargetsNameFits) {
  TempDir dir;
  // 31 and 32 lie around the bound where the rule for the length changes, and 255 bytes is the
  // longest name common Linux file systems take.
  for (std::size_t length : {1u, 31u, 32u, 200u, 254u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    // A one-byte name may have a temporary of up to 32 bytes, while a 200-byte name allows 200.
    EXPECT_LE(shell::lastNameOf(shell::temporaryNameFor(dir.file(name), 7)).size(), std::max<std::size_t>(length, 32));
    commitSet(dir, {name}, "x");
    EXPECT_EQ(testsupport::readFile(dir.file(name)), "x" + name);
  }
  // A name cut inside a character of UTF-8 keeps whole characters.
  const std::string accented = std::string(250, 'e') + "\xc3\xa9\xc3\xa9";
  const std::string temporary = shell::lastNameOf(shell::temporaryNameFor(accented, 0));
  // The byte before "~" must not begin a multi-byte character, as that character would have lost
  // its rest. Lead bytes have both top bits set: c3 & C0 is C0, while the continuation a9 gives 80
  // and the letter e gives 40.
  EXPECT_NE(static_cast<unsigned char>(temporary[temporary.find('~') - 1]) & 0xC0, 0xC0u);
}

TEST(PendingOutputs, OneTargetUnderTwoSpellingsIsOneTarget) {
  // The spellings are relative paths, so the test needs a current folder of its own.
  testsupport::CurrentTempDir here;
  ASSERT_EQ(mkdir("sub", 0700), 0);
  // The link points to its own folder, which makes link/o.pdb the same target as o.pdb although
  // the texts differ.
  ASSERT_EQ(symlink(".", "link"), 0);
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } const cases[] = {
      {"o.pdb", "./o.pdb", true},    {"sub/../o.pdb", "o.pdb", true}, {"link/o.pdb", "o.pdb", true},
      {"o.pdb", "sub/o.pdb", false}, {"o.pdb", "p.pdb", false},       {"o.pdb", "o.pdb", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    // No o.pdb exists at this point, so the answer must come from the folder and the last name,
    // not from comparing two files.
    EXPECT_EQ(shell::sameTarget(c.a, c.b), c.same);
    shell::PendingOutputs outputs;
    outputs.add(c.a);
    if (c.same) {
      try {
        outputs.add(c.b);
        ADD_FAILURE() << "two spellings of one target were taken";
      } catch (const shell::Failure& failure) {
        EXPECT_EQ(failure.status, shell::STATUS_USAGE);
        EXPECT_EQ(failure.message, std::string(c.b) + " is given twice");
      }
    } else {
      outputs.add(c.b);
    }
  }
  // Each set was dropped without a commit, so neither targets nor temporaries may remain.
  EXPECT_EQ(readFolder("."), Files{});
}

TEST(ReadInput, ARegularFileIsReadWithinItsLimitAndNothingElseIs) {
  TempDir dir;
  writeFile(dir.file("ten"), "0123456789");
  // The FIFO has no writer, so an open that waited for one would hang the test here.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::uint64_t limit;
    shell::ReadProblem problem;
    std::string reason;
  } const cases[] = {
      {dir.file("ten"), 10, shell::ReadProblem::None, "read"},
      {dir.file("ten"), 9, shell::ReadProblem::TooLarge, "it holds more than 9 bytes"},
      {dir.file("fifo"), 10, shell::ReadProblem::NotRegular, "it is not a regular file (a FIFO, a device or a socket)"},
      {"/dev/zero", 10, shell::ReadProblem::NotRegular, "it is not a regular file (a FIFO, a device or a socket)"},
      {dir.path(), 10, shell::ReadProblem::Folder, "Is a directory"},
      {dir.file("none"), 10, shell::ReadProblem::System, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    shell::InputBuffer bytes;
    // Puts old bytes into the buffer first, to show that they are gone after a refusal as well as
    // after a successful read.
    std::memcpy(bytes.room(4), "left", 4);
    bytes.commit(4);
    const shell::ReadResult r = shell::readRegularFile(c.path, c.limit, bytes);
    EXPECT_EQ(r.problem, c.problem);
    EXPECT_EQ(shell::reasonOf(r, c.limit), c.reason);
    EXPECT_EQ(bytes.view(), r.ok() ? "0123456789" : "");
    std::string text = "left";
    EXPECT_EQ(shell::readRegularFile(c.path, c.limit, text).problem, c.problem);
    EXPECT_EQ(text, r.ok() ? "0123456789" : "");
  }
}

TEST(ReadInput, AStreamIsReadToItsEndWithinItsLimit) {
  // The writer sends 100 blocks of 1000 bytes, 100000 in all: exactly the first limit, and one
  // byte more than the second.
  for (std::uint64_t limit : {100000u, 99999u}) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // A separate process writes, because 100000 bytes exceed the usual 64 KiB a Linux pipe holds
    // and a single process would block on its own write.
    const pid_t writer = fork();
    if (writer == 0) {
      close(pipeEnds[0]);
      const std::string block(1000, 'z');
      for (int i = 0; i < 100; ++i)
        if (write(pipeEnds[1], block.data(), block.size()) < 0) break;
      _exit(0);
    }
    // The end of a pipe is seen once no write end is open, so with this copy left open readStream
    // would wait forever.
    close(pipeEnds[1]);
    shell::InputBuffer bytes;
    const shell::ReadResult r = shell::readStream(pipeEnds[0], limit, bytes);
    // Closed before the wait: a writer still blocked on a full pipe is released by the loss of its
    // reader, where waiting first could hang.
    close(pipeEnds[0]);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(r.problem, limit == 100000 ? shell::ReadProblem::None : shell::ReadProblem::TooLarge);
    EXPECT_EQ(bytes.size(), r.ok() ? 100000u : 0u);
  }
}

TEST(Report, AReportThatCannotBeWrittenIsAnOutputFailureWithTheFilesInPlace) {
  // Linux answers writes to /dev/full with ENOSPC, which stands for a full disk behind standard
  // output.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  shell::Report report(full);
  report.line("wrote o.pdb");
  EXPECT_EQ(report.error(), ENOSPC);
  int errPipe[2];
  ASSERT_EQ(pipe(errPipe), 0);
  // finishRun complains on descriptor 2 itself, so the test points 2 at a pipe and keeps a copy to
  // restore it, before any check that might want to print there.
  const int savedErr = dup(2);
  dup2(errPipe[1], 2);
  const int status = shell::finishRun(report, "tweenfab-x");
  dup2(savedErr, 2);
  // With descriptor 2 restored, this was the last write end, so the read below returns even if
  // nothing was written.
  close(errPipe[1]);
  char text[512];
  const ssize_t n = read(errPipe[0], text, sizeof text);
  close(errPipe[0]);
  close(full);
  EXPECT_EQ(status, shell::STATUS_OUTPUT);
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
            "tweenfab-x: the report could not be written to standard output (No space left on device); the files "
            "are in place\n");
  EXPECT_EQ(shell::finishRun(shell::Report(), "tweenfab-x"), shell::STATUS_OK);
}

TEST(Report, AReaderThatWentAwayIsAFailedReportNotTheEndOfTheRun) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  // The reader is already gone here. Constructing the Report comes before the write because the
  // constructor is what turns SIGPIPE off.
  shell::Report report(ends[1]);
  report.line("found 3 frames");  // SIGPIPE would end the test program here
  EXPECT_EQ(report.error(), EPIPE);
  close(ends[1]);
}

TEST(Report, OneLineQuotesEveryControlCharacter) {
  // A backslash passes through unchanged, so the quoting keeps a text on one line but cannot be
  // reversed without doubt.
  EXPECT_EQ(shell::oneLine("a b/c\\d.pdb"), "a b/c\\d.pdb");
  EXPECT_EQ(shell::oneLine(std::string("x\ny\rz\t\x01\x7f\x1b", 9)), "x\\ny\\rz\\t\\x01\\x7f\\x1b");
  // The length is given because a string built from the bare literal would stop at the zero byte
  // and be empty.
  EXPECT_EQ(shell::oneLine(std::string("\0", 1)), "\\x00");
  EXPECT_TRUE(shell::hasControlCharacter("a\nb"));
  // The bytes c3 and a9 lie above 127, so accented names are left readable.
  EXPECT_FALSE(shell::hasControlCharacter("caf\xc3\xa9"));
}

TEST(Report, AShellWordIsQuotedOnlyWhenItMustBe) {
  // The empty word needs its quotes or the shell would drop the argument, and $HOME needs them to
  // stay unexpanded.
  const std::pair<std::string, std::string> cases[] = {
      {"prepared/first.pdb", "prepared/first.pdb"},
      {"", "''"},
      {"my runs/a.pdb", "'my runs/a.pdb'"},
      {"it's.pdb", "'it'\\''s.pdb'"},
      {"$HOME", "'$HOME'"},
  };
  for (const auto& [word, shown] : cases) EXPECT_EQ(shell::shellWord(word), shown) << word;
}

}  // namespace
