/*
 * Checks the exact text of condition lines, the exit status taken from a condition value, and the
 * two ways a condition ends: as a returned status or as a report that ends the process. The status
 * cases run in the test process itself, which works only because they ask for a status. The
 * failing closes end the process, so each runs in a death test's child.
 */
#include "fileio/report.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "fileio/units.h"
#include "tests/support/test_support.h"

namespace tweenfab::fileio {
namespace {

TEST(ConditionLine, FillsTheTemplate) {
  // Unit and name show only where the template has a place for them: the last case passes unit 0,
  // and its line has none.
  const struct {
    Condition condition;
    UnitNumber unit;
    const char* fileName;
    const char* line;
  } cases[] = {
      {Condition::FileNotFound, 10, "/home/u/a.pdb", "tweenfab: severe (29): file not found, unit 10, file /home/u/a.pdb\r\n"},
      {Condition::ListDirectedSyntax, INTERNAL_UNIT, "Internal List-Directed Read",
       "tweenfab: severe (59): list-directed I/O syntax error, unit -5, file Internal List-Directed Read\r\n"},
      {Condition::WriteError, CONSOLE_UNIT, "CONOUT$", "tweenfab: severe (38): error during write, unit -1, file CONOUT$\r\n"},
      {Condition::ProgramAborting, 0, "control-BREAK", "tweenfab: error (200): program aborting due to control-BREAK event\r\n"},
  };
  for (const auto& c : cases) {
    // The returned length bounds the text, as no NUL is written after it.
    char line[200];
    const std::size_t n = formatConditionLine(line, sizeof line, conditionValue(c.condition), c.unit, c.fileName);
    EXPECT_EQ(std::string(line, n), c.line);
  }
}

TEST(ExitStatus, IsTheConditionNumber) {
  // The low bits 0x1D give 29; the severity in the top two bits does not reach the status.
  EXPECT_EQ(exitStatusOf(0xC000001Du), 29);
  EXPECT_EQ(exitStatusOf(conditionValue(Condition::InputConversion)), 64);
  EXPECT_EQ(exitStatusOf(conditionValue(Condition::PermissionDenied)), 9);
}

TEST(RaiseIoCondition, StatusWantedPrintsNothingAndClearsTheSystemError) {
  UnitConnection& c = internalConnection("Internal List-Directed Read");
  // A fresh connection holds 0 here, so a nonzero value is needed to show the clearing.
  c.systemError = 5;
  testing::internal::CaptureStderr();
  EXPECT_EQ(raiseIoCondition(conditionValue(Condition::EndOfFile), c, true), -1);
  EXPECT_EQ(c.systemError, 0u);
  EXPECT_EQ(raiseIoCondition(conditionValue(Condition::InputConversion), c, true), 64);
  EXPECT_EQ(raiseIoCondition(conditionValue(Condition::ReadError), c, true), 39);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A unit whose handle is released behind the file layer's back cannot be closed again.
class CloseFailureDeathTest : public testing::Test {
 protected:
  void SetUp() override {
    testsupport::writeFile("a.pdb", "header\n");
    testsupport::writeFile("b.pdb", "header\n");
  }
  // Both units open before the descriptor is closed: a later open could reuse its number, and the
  // unit's own close would then succeed.
  static void openBothAndLoseFirst() {
    openExisting(FIRST_FRAME_UNIT, makeTextValue("a.pdb"));
    openExisting(LAST_FRAME_UNIT, makeTextValue("b.pdb"));
    ::close(static_cast<int>(fileUnit(FIRST_FRAME_UNIT).handle));
  }
  std::string path(const char* name) const { return dir_.file(name); }

  testsupport::CurrentTempDir dir_;
};

TEST_F(CloseFailureDeathTest, FailingCloseReportsTheSystemLineAndCondition28) {
  EXPECT_EXIT(
      {
        openBothAndLoseFirst();
        closeUnit(FIRST_FRAME_UNIT);
      },
      testing::ExitedWithCode(28),
      testsupport::isFatalReport("tweenfab: Bad file descriptor\r\ntweenfab: severe (28): CLOSE error, unit 10, file " +
                                 path("a.pdb") + "\r\n"));
}

// The shutdown passes 0 as the system error, so no system line precedes the report, and 28
// replaces the orderly stop's status 1.
TEST_F(CloseFailureDeathTest, FailingCloseDuringTheShutdownIsReportedOnceWithItsOwnStatus) {
  // The orderly stop's shutdown meets the failing unit; its report does not start the shutdown again.
  EXPECT_EXIT(
      {
        openBothAndLoseFirst();
        orderlyStop();
      },
      testing::ExitedWithCode(28),
      testsupport::isFatalReport("tweenfab: severe (28): CLOSE error, unit 10, file " + path("a.pdb") + "\r\n"));
}

}  // namespace
}  // namespace tweenfab::fileio
