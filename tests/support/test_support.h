#pragma once
// What every test shares: a temporary folder of its own, whole files written and read, and the check
// of a fatal report (its condition lines, then a traceback of the designed layout).

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <string_view>

namespace testsupport {

/// A fresh folder made with mkdtemp under TMPDIR (default /tmp), removed with everything in it when
/// the object goes (also where a test took permissions away).
class TempDir {
 public:
  enum class Access {
    Owner,     ///< mode 0700
    Everyone,  ///< mode 0777: a run as an unprivileged user can write there too
  };
  explicit TempDir(Access access = Access::Owner);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// The path of `name` in the folder.
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

/// A TempDir that is the current directory for as long as it lives (the one before comes back).
class CurrentTempDir : public TempDir {
 public:
  CurrentTempDir();
  ~CurrentTempDir();

 private:
  std::string saved_;
};

/// The bytes of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

/// Makes `path` a file holding exactly `bytes`; throws when it cannot.
void writeFile(const std::string& path, std::string_view bytes);

/// The bytes of a set of files, by name.
using Files = std::map<std::string, std::string>;

/// The regular files of a folder (not those of its subfolders), by name.
Files readFolder(const std::string& dir);

/// Empty when `err` is `conditionLines` (the system line, if any, and the condition line, each
/// ending in CR LF) followed by a traceback of the designed layout and nothing else; otherwise what
/// differs.
std::string checkFatalReport(std::string_view err, std::string_view conditionLines);

/// checkFatalReport as a matcher, for the standard error of death tests.
testing::Matcher<const std::string&> isFatalReport(std::string conditionLines);

}  // namespace testsupport
