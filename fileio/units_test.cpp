/*
 * Checks unit handling from the outside: how path texts become file names, how units open, read,
 * write and close, and how a failing open ends the run. Tests on real files run in a temporary
 * current directory and close the three file units afterwards, because the unit table is state
 * shared by the whole process. Failures that end the run are provoked inside EXPECT_EXIT, in a
 * child process, where exit status and report are compared and the parent's table stays as it was.
 * The permission cases also drop root's rights in such a child, after a probe has shown that the
 * folder can still be reached.
 */
#include "fileio/units.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fileio/os.h"
#include "tests/support/test_support.h"

namespace tweenfab::fileio {
namespace {

namespace fs = std::filesystem;

// The string is built from the returned length, not up to the first NUL, so a wrong length or a
// stray NUL inside the name shows in the comparison.
std::string resolved(std::string_view text) {
  char out[MAX_FILE_NAME_LENGTH + 1];
  const std::size_t n = resolveFileName(makeTextValue(text), out);
  EXPECT_EQ(out[n], '\0');
  return std::string(out, n);
}

std::string currentDirectory() { return fs::current_path().string(); }

// The system line when there is one, the condition line, then a traceback, and nothing else.
testing::Matcher<const std::string&> fatalReport(std::string_view systemLine, std::string_view conditionLine) {
  std::string lines;
  // An empty system line is left out altogether: condition 29 is expected with its condition line
  // first, while a refused second open has "Device or resource busy" before it.
  if (!systemLine.empty()) lines += "tweenfab: " + std::string(systemLine) + "\r\n";
  return testsupport::isFatalReport(lines + "tweenfab: " + std::string(conditionLine) + "\r\n");
}

using testsupport::readFile;
using testsupport::writeFile;

// Runs each test in a fresh temporary folder, which is the current directory meanwhile.
class TempDirTest : public testing::Test {
 protected:
  // Closes all three units without asking which are open, since closing an unconnected unit does
  // nothing. It runs before dir_ is destroyed, and a unit left connected would carry over into the
  // next test of the same process.
  void TearDown() override {
    for (UnitNumber u : {FIRST_FRAME_UNIT, LAST_FRAME_UNIT, FRAME_FILE_UNIT}) closeUnit(u);
  }
  std::string path(std::string_view name) const { return dir_.file(name); }

  testsupport::CurrentTempDir dir_;
};

// Three rules show in the rows. NUL, CON, COM1, AUX and PRN are also recognised with one
// extension; USER, CONOUT$, CONIN$, ERR, LPT1 and LINE are not, though "ERR." with a bare dot is.
// A second dot ("con.a.b") or a folder ("a/NUL") makes an ordinary file name, and COM5 is no
// device although COM4 is.
TEST(ResolveFileName, ReservedDeviceNames) {
  // "@" stands for the current directory: the name is an ordinary file there.
  const struct {
    std::string_view text;
    std::string_view expected;
  } rows[] = {
      {"NUL", "NUL"},           {"nul", "NUL"},           {"NUL.", "NUL"},
      {"nul.txt", "NUL"},       {"  nul  ", "NUL"},       {"con.pdb", "CON"},
      {"Con", "CON"},           {"USER", "CON"},          {"user", "CON"},
      {"user.pdb", "@/user.pdb"}, {"conout$", "CONOUT$"}, {"CONOUT$.x", "@/CONOUT$.x"},
      {"CONIN$", "CONIN$"},     {"conin$.pdb", "@/conin$.pdb"}, {"ERR", "ERR"},
      {"err.pdb", "@/err.pdb"}, {"ERR.", "ERR"},          {"LPT1", "LPT1"},
      {"lpt1.pdb", "@/lpt1.pdb"}, {"line", "LINE"},       {"LINE.x", "@/LINE.x"},
      {"com1.pdb", "COM1"},     {"aux.x", "AUX"},         {"prn.pdb", "PRN"},
      {"COM4", "COM4"},         {"COM5", "@/COM5"},       {"a/NUL", "@/a/NUL"},
      {"/dev/nul", "/dev/nul"}, {"con.a.b", "@/con.a.b"}, {"conx", "@/conx"},
  };
  const std::string cwd = currentDirectory();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    std::string expected(row.expected);
    // Only the mark is replaced and the slash after it stays: in /tmp/t, "@/COM5" becomes
    // "/tmp/t/COM5".
    if (expected.front() == '@') expected = cwd + expected.substr(1);
    EXPECT_EQ(resolved(row.text), expected);
  }
}

// Normalising works on the text alone, so x in "x/../y" need not exist. Each ".." removes the part
// before it and stops at the root: "/a/b/../../../c" loses b, then a, then nothing, and gives
// "/c". Trailing NULs are trimmed along with blanks; that row states its length of 10 because a
// plain literal would end at its first NUL.
TEST(ResolveFileName, AbsoluteFormIsNormalisedTextually) {
  const std::string cwd = currentDirectory();
  const std::string parent = fs::path(cwd).parent_path().string();
  const struct {
    std::string_view text;
    std::string expected;
  } rows[] = {
      {"a.pdb", cwd + "/a.pdb"},
      {"   a.pdb      ", cwd + "/a.pdb"},
      {std::string_view("a.pdb \0\0 \0", 10), cwd + "/a.pdb"},
      {"\ta.pdb\t", cwd + "/\ta.pdb\t"},  // only blanks are trimmed
      {"./x/./y", cwd + "/x/y"},
      {"x/../y", cwd + "/y"},
      {"../y", parent + "/y"},
      {"/a/./b/../c/", "/a/c"},
      {"//a//b", "/a/b"},
      {"/a/b/../../../c", "/c"},
      {"/..", "/"},
      {"/", "/"},
      {"", ""},
      {"      ", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(resolved(row.text), row.expected);
  }
}

// The limit is 256, so the directory is made 246 long: a slash and 9 characters reach 256 exactly,
// while a slash and 10 make 257.
TEST_F(TempDirTest, ResolveFileNameKeepsTheTrimmedNameBeyond256Characters) {
  // Go deep enough that the current directory leaves room for exactly 10 more characters.
  const std::size_t wanted = MAX_FILE_NAME_LENGTH - 10;
  fs::path deep = dir_.path();
  while (deep.string().size() < wanted) {
    // The 1 is for the separator that the append adds. From a length of 40, three parts of 60 lead
    // to 101, 162 and 223; then room is 246 - 223 - 1 = 22, which ends at 246.
    const std::size_t room = wanted - deep.string().size() - 1;
    deep /= std::string(room < 60 ? room : 60, 'd');
  }
  fs::create_directories(deep);
  fs::current_path(deep);
  // The counts below hold only for this exact length. The system reports the directory with
  // symbolic links resolved, so the length can differ from that of the path built above, as it
  // also does when the temporary folder is too long from the start.
  ASSERT_EQ(currentDirectory().size(), wanted);

  EXPECT_EQ(resolved("123456789"), deep.string() + "/123456789");  // 256 characters
  EXPECT_EQ(resolved(" 1234567890 "), "1234567890");              // 257: left as trimmed
  // Joined to the directory, the text is 246 + 1 + 10 + 3 = 260 characters, over the limit, but it
  // normalises back to 246.
  EXPECT_EQ(resolved("1234567890/.."), deep.string());             // only the result counts
}

TEST_F(TempDirTest, FileExists) {
  writeFile("file.pdb", "x");
  writeFile("fi*e.pdb", "x");
  writeFile("fil?.pdb", "x");
  fs::create_directory("dir");
  // Device names count as existing without any such file being made here, and a path that leads
  // through a plain file ("file.pdb/x") is answered with false instead of ending the run.
  const struct {
    std::string_view text;
    bool exists;
  } rows[] = {
      {"", false},
      {"       ", false},
      {"file.pdb", true},
      {"  file.pdb  ", true},
      {"missing.pdb", false},
      {"dir", true},
      {"file.pdb/x", false},
      {"fi*e.pdb", false},  // wildcards never name a file, even one that exists
      {"fil?.pdb", false},
      {"NUL", true},
      {"con.pdb", true},
      {"a/NUL", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(fileExists(makeTextValue(row.text)), row.exists);
  }
  // The rows use names relative to the current directory; this one takes the absolute form.
  EXPECT_TRUE(fileExists(makeTextValue(path("file.pdb"))));
}

TEST_F(TempDirTest, OpenExistingReadsFromTheStartAndNamesTheAbsolutePath) {
  writeFile("a.pdb", "HEADER\r\nEND\r\n");
  openExisting(FIRST_FRAME_UNIT, makeTextValue("  a.pdb"));
  UnitConnection& c = fileUnit(FIRST_FRAME_UNIT);
  EXPECT_TRUE(c.connected);
  EXPECT_TRUE(c.readOnly);  // an input is opened for reading alone: nothing of the run may write it
  EXPECT_FALSE(c.busy.load());
  EXPECT_EQ(fileNameOf(c), path("a.pdb"));

  char block[64];
  const std::int64_t n = readBlock(c, block, sizeof block);
  // Both lines with their CR LF are 8 + 5 = 13 bytes, well under the capacity of 64, so one read
  // returns the whole file and the next one reports the end with 0.
  ASSERT_EQ(n, 13);
  EXPECT_EQ(std::string_view(block, 13), "HEADER\r\nEND\r\n");
  EXPECT_EQ(readBlock(c, block, sizeof block), 0);

  closeUnit(FIRST_FRAME_UNIT);
  // The reference stays usable after closing, because fileUnit returns the same table entry
  // whether connected or not.
  EXPECT_FALSE(c.connected);
  EXPECT_EQ(c.fileNameLength, 0u);
  closeUnit(FIRST_FRAME_UNIT);  // not connected: nothing happens
  EXPECT_TRUE(fs::exists("a.pdb"));
}

TEST_F(TempDirTest, ReadBlockStoresTheSystemErrorOfAFailedRead) {
  UnitConnection& c = fileUnit(FIRST_FRAME_UNIT);
  writeFile("a.pdb", "x");
  openExisting(FIRST_FRAME_UNIT, makeTextValue("a.pdb"));
  // Reading through a write-only descriptor fails; the connection keeps the reason.
  const int writeOnly = open("a.pdb", O_WRONLY);
  ASSERT_GE(writeOnly, 0);
  // The connection's own descriptor is set aside and put back below, so that TearDown releases
  // that one and not the number already closed here.
  const OsHandle kept = c.handle;
  c.handle = writeOnly;
  char block[8];
  EXPECT_EQ(readBlock(c, block, sizeof block), -1);
  EXPECT_EQ(c.systemError, static_cast<std::uint32_t>(EBADF));
  c.handle = kept;
  close(writeOnly);
  c.systemError = 0;
}

TEST_F(TempDirTest, OpenReplacingEmptiesInPlaceAndCreatesMissingFiles) {
  writeFile("old.pdb", "previous content\r\n");
  // Mode 0640 differs from the usual result of creating a file (0644 under a mask of 022), so
  // deleting and recreating it instead of emptying it would show in the mode as well as in the
  // inode.
  fs::permissions("old.pdb", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  struct stat before {};
  ASSERT_EQ(stat("old.pdb", &before), 0);

  openReplacing(FRAME_FILE_UNIT, makeTextValue("old.pdb"));
  UnitConnection& c = fileUnit(FRAME_FILE_UNIT);
  EXPECT_EQ(fileNameOf(c), path("old.pdb"));
  writeRecord(c, "ATOM\r\n", 6);  // each record goes on where the one before ended
  writeRecord(c, "END\r\n", 5);
  closeUnit(FRAME_FILE_UNIT);

  struct stat after {};
  ASSERT_EQ(stat("old.pdb", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(readFile("old.pdb"), "ATOM\r\nEND\r\n");

  // The mask belongs to the whole process, so it is fixed for a predictable result and restored
  // straight after the file is made. A requested mode of 0666 with 022 masked out leaves 0644.
  const mode_t mask = umask(022);
  openReplacing(FRAME_FILE_UNIT, makeTextValue("new.pdb"));
  closeUnit(FRAME_FILE_UNIT);
  umask(mask);
  struct stat created {};
  ASSERT_EQ(stat("new.pdb", &created), 0);
  EXPECT_EQ(created.st_mode & 0777, 0644u);
  EXPECT_EQ(created.st_size, 0);
}

TEST_F(TempDirTest, DeviceNamesOpenTheirDevices) {
  openExisting(FIRST_FRAME_UNIT, makeTextValue("nul.pdb"));
  UnitConnection& input = fileUnit(FIRST_FRAME_UNIT);
  EXPECT_EQ(fileNameOf(input), "NUL");
  EXPECT_FALSE(input.standardStream);
  char block[8];
  EXPECT_EQ(readBlock(input, block, sizeof block), 0);

  // The same device on a second unit is no sharing conflict.
  openReplacing(FRAME_FILE_UNIT, makeTextValue("NUL"));
  writeRecord(fileUnit(FRAME_FILE_UNIT), "x\r\n", 3);

  openExisting(LAST_FRAME_UNIT, makeTextValue("CONIN$"));
  UnitConnection& console = fileUnit(LAST_FRAME_UNIT);
  EXPECT_TRUE(console.standardStream);
  // The connection borrows the process's own standard input, so closing the unit must leave that
  // descriptor open for everyone else; fcntl would return -1 for a closed one.
  EXPECT_EQ(console.handle, os::standardInput());
  closeUnit(LAST_FRAME_UNIT);
  EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);  // a standard stream is never released
}

TEST(UnitTable, ConsoleAndInternalConnections) {
  UnitConnection& console = consoleConnection();
  EXPECT_EQ(console.unit, CONSOLE_UNIT);
  EXPECT_EQ(fileNameOf(console), "CONOUT$");
  EXPECT_EQ(console.handle, os::standardOutput());
  EXPECT_EQ(&consoleConnection(), &console);

  UnitConnection& read = internalConnection("Internal List-Directed Read");
  EXPECT_EQ(read.unit, INTERNAL_UNIT);
  EXPECT_EQ(fileNameOf(read), "Internal List-Directed Read");
  // A non-zero error is planted so that the next call can be seen to clear it. The first name was
  // checked before that call, so the test holds even if both calls return the same storage.
  read.systemError = 5;
  UnitConnection& write = internalConnection("Internal Formatted Write");
  EXPECT_EQ(fileNameOf(write), "Internal Formatted Write");
  EXPECT_EQ(write.systemError, 0u);
  // Reading up to the NUL proves the terminator. The second name has 24 characters and the first
  // 27, so a leftover tail would show here.
  EXPECT_EQ(std::string_view(write.fileName), "Internal Formatted Write");
}

TEST(OpenRefusal, SystemReasonsAreToldApart) {
  const struct {
    int code;
    os::OpenRefusal refusal;
  } rows[] = {
      {ENOENT, os::OpenRefusal::NotFound},          {ENOTDIR, os::OpenRefusal::NotFound},
      {EMFILE, os::OpenRefusal::TooManyOpenFiles},  {ENFILE, os::OpenRefusal::TooManyOpenFiles},
      {EACCES, os::OpenRefusal::AccessDenied},      {EPERM, os::OpenRefusal::AccessDenied},
      {EROFS, os::OpenRefusal::AccessDenied},       {EISDIR, os::OpenRefusal::AccessDenied},
      {ENXIO, os::OpenRefusal::NoSuchDevice},       {ENODEV, os::OpenRefusal::NoSuchDevice},
      {EEXIST, os::OpenRefusal::AlreadyExists},     {ENAMETOOLONG, os::OpenRefusal::MalformedName},
      {EINVAL, os::OpenRefusal::MalformedName},     {EBUSY, os::OpenRefusal::Other},
      {EIO, os::OpenRefusal::Other},                {ELOOP, os::OpenRefusal::Other},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(os::openRefusalOf(static_cast<os::ErrorCode>(row.code)), row.refusal);
  }
  // A file already connected to another unit falls under Other, the kind whose report is expected
  // to include the system line.
  EXPECT_EQ(os::openRefusalOf(os::fileInUseError()), os::OpenRefusal::Other);
}

using OpenFailureDeathTest = TempDirTest;

// Each open ends its own child process, so unit 10 can be tried repeatedly without being closed in
// between. The file name in the report is the normalised one: "dir/." is reported as "dir".
TEST_F(OpenFailureDeathTest, EachReasonRaisesItsCondition) {
  writeFile("a.pdb", "x");
  fs::create_directory("dir");
  EXPECT_EXIT(openExisting(FIRST_FRAME_UNIT, makeTextValue("missing.pdb")), testing::ExitedWithCode(29),
              fatalReport("", "severe (29): file not found, unit 10, file " + path("missing.pdb")));
  EXPECT_EXIT(openReplacing(FRAME_FILE_UNIT, makeTextValue("nodir/x.pdb")), testing::ExitedWithCode(29),
              fatalReport("", "severe (29): file not found, unit 12, file " + path("nodir/x.pdb")));
  EXPECT_EXIT(openExisting(LAST_FRAME_UNIT, makeTextValue("a.pdb/x")), testing::ExitedWithCode(29),
              fatalReport("", "severe (29): file not found, unit 11, file " + path("a.pdb/x")));
  EXPECT_EXIT(openExisting(FIRST_FRAME_UNIT, makeTextValue("dir")), testing::ExitedWithCode(9),
              fatalReport("", "severe (9): permission to access file denied, unit 10, file " + path("dir")));
  EXPECT_EXIT(openReplacing(FRAME_FILE_UNIT, makeTextValue("dir/.")), testing::ExitedWithCode(9),
              fatalReport("", "severe (9): permission to access file denied, unit 12, file " + path("dir")));
  EXPECT_EXIT(openReplacing(FRAME_FILE_UNIT, makeTextValue("***-00001.pdb")), testing::ExitedWithCode(43),
              fatalReport("", "severe (43): file name specification error, unit 12, file " +
                                         path("***-00001.pdb")));
  EXPECT_FALSE(fs::exists("***-00001.pdb"));
  const auto openWithNoDescriptorsLeft = [] {
    os::CallLevel level[1];
    os::walkCallLevels(level, 1);  // the call-level walk loads its helper library now, while it still can
    // With the limit at zero no new descriptor can be had, but those already open keep working, so
    // the report can still be written. The limit is set only in the child, as the parent could not
    // go on opening files under it.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_NOFILE, &none);
    openExisting(FIRST_FRAME_UNIT, makeTextValue("a.pdb"));
  };
  EXPECT_EXIT(openWithNoDescriptorsLeft(), testing::ExitedWithCode(30), fatalReport("", "severe (30): open failure, unit 10, file " + path("a.pdb")));
}

TEST_F(OpenFailureDeathTest, OneFileIsNeverConnectedToTwoUnits) {
  writeFile("a.pdb", "x");
  openExisting(FIRST_FRAME_UNIT, makeTextValue("a.pdb"));
  const std::string busy = "Device or resource busy";
  // The child inherits the parent's table with unit 10 connected. The text differs from the one
  // used there, but it leads to the same file.
  EXPECT_EXIT(openExisting(LAST_FRAME_UNIT, makeTextValue("./a.pdb")), testing::ExitedWithCode(30),
              fatalReport(busy, "severe (30): open failure, unit 11, file " + path("a.pdb")));
  // Another name for the same file is the same file.
  fs::create_hard_link("a.pdb", "b.pdb");
  EXPECT_EXIT(openReplacing(FRAME_FILE_UNIT, makeTextValue("b.pdb")), testing::ExitedWithCode(30),
              fatalReport(busy, "severe (30): open failure, unit 12, file " + path("b.pdb")));
  // The check for a second connection has to come before the emptying; in the other order the
  // refused open would already have destroyed the content that unit 10 is reading.
  EXPECT_EQ(readFile("a.pdb"), "x");  // the refused replacing did not empty it
  closeUnit(FIRST_FRAME_UNIT);
  openExisting(LAST_FRAME_UNIT, makeTextValue("a.pdb"));  // free again once closed
}

// Root ignores permission bits, so these cases run as an unprivileged user (in the child only).
constexpr uid_t UNPRIVILEGED = 65534;

void becomeUnprivileged() {
  // The group goes first, because after setuid the process no longer has the right to change it.
  // Status 99 is expected by no test, so a failed drop shows as a wrong exit code.
  if (geteuid() == 0 && (setgid(UNPRIVILEGED) != 0 || setuid(UNPRIVILEGED) != 0)) _exit(99);
}

// Empty when a child made unprivileged can reach `folder`; otherwise why not (no such user, or a
// folder above it closed to others, as a private TMPDIR of mode 700 is).
std::string whyUnprivilegedCannotReach(const std::string& folder) {
  if (geteuid() != 0) return "";
  // Giving up root cannot be undone, so the probe does it in a child and reports by exit status: 0
  // when the folder can be reached, 1 when the rights could not be dropped, 2 when access is
  // refused. The child leaves through _exit, which skips the exit handlers and buffered output
  // copied from the parent.
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(UNPRIVILEGED) != 0 || setuid(UNPRIVILEGED) != 0) _exit(1);
    _exit(access(folder.c_str(), R_OK | W_OK | X_OK) == 0 ? 0 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
    return "the unprivileged user cannot reach " + folder + " (a private TMPDIR? set TMPDIR to a folder others can enter)";
  }
  return "no unprivileged user";
}

TEST_F(OpenFailureDeathTest, ReadOnlyFilesFallBackToReadAccess) {
  writeFile("locked.pdb", "old content\r\n");
  writeFile("hidden.pdb", "secret\r\n");
  // The empty name stands for the folder itself, which must also belong to the unprivileged user
  // so that the child can enter it and create files there.
  for (const char* name : {"", "locked.pdb", "hidden.pdb"}) {
    if (geteuid() == 0) {
      ASSERT_EQ(chown(path(name).c_str(), UNPRIVILEGED, UNPRIVILEGED), 0);
    }
  }
  // The probe follows the change of owner, since before it the folder itself could turn the child
  // away.
  if (const std::string why = whyUnprivilegedCannotReach(path("")); !why.empty()) {
    GTEST_SKIP() << "permission bits cannot be tested: " << why;
  }
  fs::permissions("locked.pdb", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions("hidden.pdb", fs::perms::none);

  // The child turns the readOnly mark into its exit status, and "^$" demands that nothing was
  // reported on the way.
  EXPECT_EXIT(
      {
        becomeUnprivileged();
        openExisting(FIRST_FRAME_UNIT, makeTextValue("locked.pdb"));
        _exit(fileUnit(FIRST_FRAME_UNIT).readOnly ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
  // Replacing finds read access only; the emptying fails and the file keeps its content.
  EXPECT_EXIT(
      {
        becomeUnprivileged();
        openReplacing(FRAME_FILE_UNIT, makeTextValue("locked.pdb"));
      },
      testing::ExitedWithCode(38),
      fatalReport("Permission denied", "severe (38): error during write, unit 12, file " + path("locked.pdb")));
  EXPECT_EQ(readFile(path("locked.pdb")), "old content\r\n");
  // With no permission bits at all, read access is refused too, so there is nothing to fall back
  // to and the open itself fails with condition 9.
  EXPECT_EXIT(
      {
        becomeUnprivileged();
        openExisting(FIRST_FRAME_UNIT, makeTextValue("hidden.pdb"));
      },
      testing::ExitedWithCode(9),
      fatalReport("", "severe (9): permission to access file denied, unit 10, file " + path("hidden.pdb")));
}

}  // namespace
}  // namespace tweenfab::fileio
