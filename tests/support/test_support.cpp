/*
 * Gives tests a scratch folder, byte-exact file access and a strict check of fatal reports. Files
 * are opened in binary mode, so the CR LF endings the tests compare arrive unchanged. Folder
 * cleanup takes error codes instead of exceptions, because it runs in destructors. A report is
 * checked front to back, condition lines, then header, then call levels, and the first difference
 * comes back as text; the matcher hands that text to GoogleTest, so both ways of checking agree.
 */
#include "tests/support/test_support.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir(Access access) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tweenfab-test-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkdtemp needs a terminated, writable buffer: it replaces the six X's in place, and the
  // finished name is read back from there.
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = name.data();
  // mkdtemp creates the folder with mode 0700, and chmod, unlike mkdir, is not narrowed by the
  // umask.
  if (access == Access::Everyone) chmod(path_.c_str(), 0777);
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (!ec) return;
  // A test took permissions away somewhere inside: give every folder back to its owner, then remove.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // The walk yields a folder before descending into it, and descends only on increment, so the
  // permissions granted in the body come in time for the folder to be opened.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

// The base class is built first, so path() already exists here, and saved_ is taken before the
// body changes directory.
CurrentTempDir::CurrentTempDir() : saved_(fs::current_path().string()) { fs::current_path(path()); }

// Runs before ~TempDir, so the process has left the folder by the time it is removed.
CurrentTempDir::~CurrentTempDir() {
  std::error_code ec;
  fs::current_path(saved_, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write failure also shows in the stream state tested
  // below.
  out.close();
  // Without its input a test would read another file, or none: it stops here instead.
  if (!out) throw std::runtime_error("could not write " + path);
}

Files readFolder(const std::string& dir) {
  Files files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = readFile(entry.path().string());
  return files;
}

namespace {

// Lowercase digits are refused.
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// One call level: the module in 17 columns, 2 blanks, the offset in 8 hex digits, 2 blanks, then
// "Unknown" in 17 columns, 2 blanks, "Unknown" right-justified in 10, 2 blanks and "Unknown".
bool isLevelLine(std::string_view line) {
  constexpr std::string_view TAIL = "  Unknown               Unknown  Unknown";
  // The length is fixed at 17 + 2 + 8 + 40 = 67, which keeps the indexing below in range; the
  // offset fills positions 19 to 26.
  if (line.size() != 17 + 2 + 8 + TAIL.size()) return false;
  if (line.substr(17, 2) != "  ") return false;
  for (std::size_t i = 19; i < 27; ++i)
    if (!isHex(line[i])) return false;
  return line.substr(27) == TAIL;
}

}  // namespace

std::string checkFatalReport(std::string_view err, std::string_view conditionLines) {
  // substr clamps at the end, so a report shorter than the condition lines compares unequal
  // instead of throwing.
  if (err.substr(0, conditionLines.size()) != conditionLines)
    return "condition lines differ:\n" + std::string(err.substr(0, conditionLines.size() + 80));
  constexpr std::string_view HEADER =
      "Image              PC        Routine            Line        Source             \n";
  std::size_t pos = conditionLines.size();
  if (err.substr(pos, HEADER.size()) != HEADER) return "traceback header differs:\n" + std::string(err.substr(pos));
  pos += HEADER.size();
  int levels = 0;
  while (pos < err.size()) {
    const std::size_t lf = err.find('\n', pos);
    if (lf == std::string_view::npos) return "traceback ends without a line feed";
    const std::string_view line = err.substr(pos, lf - pos);
    if (!isLevelLine(line)) return "traceback line of the wrong shape: [" + std::string(line) + "]";
    ++levels;
    pos = lf + 1;
  }
  // A header with no level under it fails too.
  if (levels < 1 || levels > 20) return "traceback holds " + std::to_string(levels) + " levels";
  return "";
}

namespace {

class FatalReportMatcher {
 public:
  using is_gtest_matcher = void;
  explicit FatalReportMatcher(std::string conditionLines) : conditionLines_(std::move(conditionLines)) {}

  bool MatchAndExplain(const std::string& err, std::ostream* why) const {
    const std::string difference = checkFatalReport(err, conditionLines_);
    if (why != nullptr) *why << difference;
    return difference.empty();
  }
  void DescribeTo(std::ostream* os) const {
    *os << "is a fatal report: " << testing::PrintToString(conditionLines_) << " and a traceback";
  }
  void DescribeNegationTo(std::ostream* os) const { *os << "is not such a fatal report"; }

 private:
  std::string conditionLines_;
};

}  // namespace

testing::Matcher<const std::string&> isFatalReport(std::string conditionLines) {
  return FatalReportMatcher(std::move(conditionLines));
}

}  // namespace testsupport
