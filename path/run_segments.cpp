// Running tweenfab for each segment.

#include "path/run_segments.h"

#include "shell/report.h"
#include "shell/status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace path {

namespace {

// Locates the tweenfab executable and starts it once per pair of neighbouring waypoint files, or
// writes the equivalent shell commands as text. Both routes build file names with the same
// function, so they agree on inputs and prefixes. Segments run one after another, each child being
// waited for before the next fork, and the first failure throws and ends the run.
bool executable(const std::string& p) {
  struct stat st {};
  // The regular-file test matters because a directory can also pass the X_OK check.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::string folderOf(const std::string& p) {
  const auto slash = p.rfind('/');
  // For "/tweenfab" this gives an empty string, which still works because callers append a slash
  // and a name.
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

std::string pathName(int k) {
  // Three digits is a minimum width: 7 gives path-007.pdb and 1000 gives path-1000.pdb.
  char name[32];
  std::snprintf(name, sizeof name, "path-%03d.pdb", k);
  return name;
}

std::string findTweenfab(const std::string& given, const char* argv0) {
  if (!given.empty()) {
    if (!executable(given)) throw shell::Failure(shell::STATUS_USAGE, "--tweenfab " + given + ": no such program to run");
    if (given[0] == '/') return given;
    // A relative path is made absolute here because the child in runSegments changes folder before
    // execv, which would otherwise resolve it from there.
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return given;
    return std::string(here) + "/" + given;
  }
  // This program's own folder: where it is installed beside tweenfab, or path/ inside the build.
  std::string self;
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink adds no terminating null, so the length it returns sets the string's end.
  if (n > 0) self.assign(buffer, static_cast<std::size_t>(n));
  else self = argv0;
  const std::string folder = folderOf(self);
  for (const std::string& candidate : {folder + "/tweenfab", folder + "/../tweenfab"})
    if (executable(candidate)) {
      char* resolved = ::realpath(candidate.c_str(), nullptr);
      const std::string found = resolved ? resolved : candidate;
      std::free(resolved);
      return found;
    }
  throw shell::Failure(shell::STATUS_USAGE, "--run finds no tweenfab beside " + self + "; name it with --tweenfab");
}

std::string segmentCommands(const std::string& folder, int segments, int frames) {
  std::string r = "cd " + shell::shellWord(folder) + "\n";
  // Two segments of 9 frames give "path-000.pdb path-001.pdb 9 1", then "path-001.pdb path-002.pdb
  // 9 2".
  for (int k = 1; k <= segments; ++k)
    r += "tweenfab " + pathName(k - 1) + " " + pathName(k) + " " + std::to_string(frames) + " " + std::to_string(k) +
         "\n";
  return r;
}

std::string runSegments(const std::string& program, const std::string& folder, int segments, int frames) {
  for (int k = 1; k <= segments; ++k) {
    const std::string a = pathName(k - 1), b = pathName(k), n = std::to_string(frames), prefix = std::to_string(k);
    const pid_t pid = ::fork();
    if (pid < 0) throw shell::Failure(shell::STATUS_OUTPUT, "cannot start " + program + ": " + std::strerror(errno));
    if (pid == 0) {
      const int devnull = ::open("/dev/null", O_WRONLY);
      if (devnull >= 0) ::dup2(devnull, STDOUT_FILENO);
      // The child leaves through _exit so it never returns into the parent's code; 127 reaches the
      // parent as an ordinary failed exit status.
      if (::chdir(folder.c_str()) != 0) ::_exit(127);
      std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(a.c_str()),
                              const_cast<char*>(b.c_str()), const_cast<char*>(n.c_str()),
                              const_cast<char*>(prefix.c_str()), nullptr};
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR means wait again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                : "signal " + std::to_string(WTERMSIG(status));
      throw shell::Failure(shell::STATUS_OUTPUT, "segment " + std::to_string(k) + " (" + a + " to " + b + "): " +
                                                     program + " failed (" + how +
                                                     "); the frames of the segments before it are in " + folder);
    }
  }
  char last[32];
  // Each segment counts frames + 1 files: 3 segments of 9 end at 003-00010.pdb, 30 in total.
  std::snprintf(last, sizeof last, "%03d-%05d.pdb", segments, frames + 1);
  return "Ran " + program + " in " + folder + " for " + std::to_string(segments) + " segments: " +
         std::to_string(segments * (frames + 1)) + " frames, 001-00001.pdb to " + last + "\n";
}

}  // namespace path
