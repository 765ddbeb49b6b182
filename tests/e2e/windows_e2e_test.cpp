// What only the Windows program has: share modes that hold between processes, and 32-bit exit statuses.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "tests/e2e/e2e_harness.h"
#include "tests/e2e/fixtures.h"

namespace e2e {
namespace {

TEST(Windows, FileHeldByAnotherRunIsRefusedByItsShareMode) {
  if (!underWine()) GTEST_SKIP() << "share modes between processes exist only on Windows (run under Wine)";
  // A long run holds dir/002-00001.pdb as its first frame for as long as it generates frames.
  const Files big = largePair();
  TempDir holderDir, dir;
  writeFile(dir.path() + "/002-00001.pdb", big.at("a.pdb"));
  const int holder = start(holderDir, {dir.path() + "/002-00001.pdb", "b.pdb", "1000", "1"}, {{"b.pdb", big.at("b.pdb")}});
  struct stat st{};
  for (int i = 0; i < 2000 && stat((holderDir.path() + "/001-00003.pdb").c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Another run whose first frame file has that name may not open it for writing.
  const Files inputs = {{"c.pdb", FIRST_TWO_ATOMS}, {"d.pdb", LAST_TWO_ATOMS}};
  const RunResult r = runIn(dir, {"c.pdb", "d.pdb", "0", "2"}, inputs);
  kill(holder, SIGINT);
  const RunResult held = finish(holderDir, holder);

  EXPECT_NE(r.out.find("Generating file: 002-00001.pdb       \r\n"), std::string::npos) << r.out;
  EXPECT_EQ(checkFatalReportAfterSystemLine(r.err, "",
                                            "tweenfab: severe (30): open failure, unit 12, file " +
                                                shownPath(dir, "002-00001.pdb") + "\r\n"),
            "");
  EXPECT_EQ(r.exitCode, 30);
  EXPECT_EQ(r.files.at("002-00001.pdb"), big.at("a.pdb"));
  EXPECT_EQ(held.err, "tweenfab: error (200): program aborting due to control-C event\r\n");
  EXPECT_EQ(held.exitCode, 0x3A);
}

TEST(Windows, ExitStatusIsTheWholeConditionValue) {
  if (!underWine()) GTEST_SKIP() << "32-bit exit statuses exist only on Windows (run under Wine)";
  // Linux sees only the low 8 bits of a Windows exit status; the Windows command interpreter sees it all.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* status;
  } cases[] = {
      {"normal end", {"a.pdb", "b.pdb", "0", "1"}, "0"},
      {"missing file", {"missing.pdb", "b.pdb", "0", "1"}, "1"},
      {"condition 59, 0xC000003B", {"a.pdb", "b.pdb", "0", "abc"}, "-1073741765"},
      {"condition 9 for a directory, 0xC0000009", {"sub", "b.pdb", "0", "1"}, "-1073741815"},
      {"condition 43 for a frame name holding asterisks, 0xC000002B", {"a.pdb", "b.pdb", "0", "1000"}, "-1073741781"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(mkdir((dir.path() + "/sub").c_str(), 0755), 0);
    // Run from the folder, so that no path needs quoting on the command interpreter's line.
    writeFile(dir.path() + "/tweenfab.exe", readFile(binary()));
    std::string line = "tweenfab.exe";
    for (const std::string& a : c.args) line += " " + a;
    line += " >NUL 2>NUL & echo %ERRORLEVEL%";
    const RunResult r = finish(dir, startCommand(dir, {"wine", "cmd", "/c", line},
                                                {{"a.pdb", FIRST_TWO_ATOMS}, {"b.pdb", LAST_TWO_ATOMS}}));
    EXPECT_EQ(r.out, std::string(c.status) + "\r\n");
  }
}

}  // namespace
}  // namespace e2e
