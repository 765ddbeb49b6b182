/*
 * Runs a command in a given folder as a child process and gathers its exit status, output streams
 * and the files left in the folder. A run has two halves: a start function writes the inputs,
 * forks and returns the process id, and finish() reaps that process and reads the results. Both
 * halves derive the output file names from the folder, so a folder holds one run at a time, and
 * its results must be collected before the next start there. An environment variable, read at each
 * call, chooses between the native program and Wine.
 */
#include "tests/e2e/e2e_harness.h"

#include <grp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace e2e {

namespace {

const char* windowsProgram() {
  // A variable that is set but empty counts as not set, so the native program is run.
  const char* exe = std::getenv("TWEENFAB_E2E_WINDOWS_PROGRAM");
  return exe != nullptr && *exe != '\0' ? exe : nullptr;
}

}  // namespace

bool underWine() { return windowsProgram() != nullptr; }

std::string binary() { return underWine() ? windowsProgram() : PROGRAM_UNDER_TEST; }

namespace {

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// True when the user nobody may run (or, under Wine, read) `path`: asked of a child that becomes nobody.
bool nobodyCanUse(const std::string& path) {
  // The identity change cannot be undone once root is given up, so a child makes it and answers
  // through its exit status.
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The groups go first: after setuid the process no longer has the privilege to change them. As
    // root, setuid also changes the real user id, which is the one access() checks.
    if (setgroups(0, nullptr) != 0 || setgid(NOGROUP) != 0 || setuid(NOBODY) != 0) _exit(1);
    _exit(access(path.c_str(), underWine() ? R_OK : X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  // A child ended by a signal counts as a no.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The program as an unprivileged run starts it: a copy in a folder of its own (mode 755) under the
// temporary folder, removed at exit; empty, with `why` set, when none can be made.
struct UnprivilegedProgram {
  std::optional<testsupport::TempDir> folder;
  std::string path, why;

  UnprivilegedProgram() {
    if (geteuid() != 0) {
      path = binary();  // the run is made as this user, who built or was given the program
      return;
    }
    try {
      folder.emplace();
    } catch (const std::exception& e) {
      why = std::string("no folder for a copy of the program: ") + e.what();
      return;
    }
    const std::string copy = folder->file(std::filesystem::path(binary()).filename().string());
    std::error_code ec;
    std::filesystem::copy_file(binary(), copy, ec);
    // Both modes matter: nobody needs search permission on the folder as well as execute
    // permission on the copy.
    if (ec || chmod(folder->path().c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0) {
      why = "the program could not be copied to " + folder->path();
    } else if (!nobodyCanUse(copy)) {
      why = "the user nobody cannot reach " + copy + " (a private temporary folder?)";
    } else {
      path = copy;
    }
  }
};

const UnprivilegedProgram& unprivilegedProgram() {
  static const UnprivilegedProgram program;
  return program;
}

}  // namespace

std::string unprivilegedRunsImpossible() { return unprivilegedProgram().why; }

namespace {

// Where the standard output (".out") or error (".err") of a run in `dir` goes.
std::string outputPath(const TempDir& dir, const char* stream) {
  // The folder's last path component names the files, so a run in /x/abc writes abc.out and
  // abc.err, and a later run in the same folder overwrites them.
  static const testsupport::TempDir outputs;
  return outputs.file(std::filesystem::path(dir.path()).filename().string() + stream);
}

}  // namespace

std::string standardOutputPath(const TempDir& dir) { return outputPath(dir, ".out"); }

std::string windowsPath(const std::string& linuxPath) {
  // Wine shows the Linux root as drive Z:.
  std::string shown = "Z:" + linuxPath;
  for (char& ch : shown)
    if (ch == '/') ch = '\\';
  return shown;
}

std::string shownPath(const TempDir& dir, const std::string& name) {
  const std::string path = dir.path() + "/" + name;
  return underWine() ? windowsPath(path) : path;
}

int start(const TempDir& dir, const std::vector<std::string>& args, const Files& inputs, bool unprivileged) {
  std::vector<std::string> command;
  if (underWine()) command.push_back("wine");
  if (!unprivileged) {
    command.push_back(binary());
  } else if (unprivilegedRunsImpossible().empty()) {
    command.push_back(unprivilegedProgram().path);
  } else {
    throw std::runtime_error("no unprivileged run: " + unprivilegedRunsImpossible());
  }
  command.insert(command.end(), args.begin(), args.end());
  return startCommand(dir, command, inputs, unprivileged);
}

int startCommand(const TempDir& dir, const std::vector<std::string>& command, const Files& inputs,
                 bool unprivileged) {
  for (const auto& [name, bytes] : inputs) writeFile(dir.file(name), bytes);
  // Both paths are worked out before the fork, so that the static output folder is created in this
  // process, where finish() looks for it.
  const std::string outPath = outputPath(dir, ".out");
  const std::string errPath = outputPath(dir, ".err");
  std::vector<std::string> argvStrings = command;
  const std::string program = argvStrings.front();
  std::vector<char*> argv;
  // These pointers lead into argvStrings, which must not change from here to the exec. The list
  // ends with a null pointer, as execvp requires.
  for (auto& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Opened before the change of user, so the output folder need not be writable for nobody; the
    // open descriptors stay usable afterwards.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (unprivileged && geteuid() == 0) {
      // Status 126 marks a failed change of user or a missing Wine prefix, 127 a failed setup or
      // exec. finish() reports both as ordinary exit codes.
      if (setgroups(0, nullptr) != 0 || setgid(NOGROUP) != 0 || setuid(NOBODY) != 0) _exit(126);
      // Wine runs only in a prefix its user owns.
      if (underWine()) {
        const char* prefix = std::getenv("TWEENFAB_E2E_WINE_PREFIX_UNPRIVILEGED");
        if (prefix == nullptr || *prefix == '\0' || setenv("WINEPREFIX", prefix, 1) != 0) _exit(126);
      }
    }
    // The program's own signal handling is under test: start it with default dispositions.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    // A blocked signal stays blocked across exec, so the inherited mask is emptied too.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(program.c_str(), argv.data());
    // _exit skips the destructors of static objects; a plain exit here would remove the parent's
    // temporary folders.
    _exit(127);
  }
  return pid;
}

RunResult finish(const TempDir& dir, int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  RunResult r;
  // Just one of the two applies to an ended process; the other field keeps its default, -1 or 0.
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = readFile(outputPath(dir, ".out"));
  r.err = readFile(outputPath(dir, ".err"));
  r.files = readFolder(dir.path());
  return r;
}

RunResult runIn(const TempDir& dir, const std::vector<std::string>& args, const Files& inputs,
                bool unprivileged) {
  return finish(dir, start(dir, args, inputs, unprivileged));
}

RunResult run(const std::vector<std::string>& args, const Files& inputs) {
  TempDir dir;
  return runIn(dir, args, inputs);
}

Files written(const RunResult& result, const Files& inputs) {
  Files out;
  // Only files present after the run are looked at, so an input that the run deleted does not show
  // up here.
  for (const auto& [name, bytes] : result.files) {
    auto it = inputs.find(name);
    if (it == inputs.end() || it->second != bytes) out[name] = bytes;
  }
  return out;
}

std::string checkFatalReportAfterSystemLine(const std::string& err, const std::string& linuxText,
                                            const std::string& conditionLines) {
  const std::string tag = "tweenfab: ";
  if (!underWine()) return checkFatalReport(err, tag + linuxText + "\r\n" + conditionLines);
  // The tag is 10 characters long, so a line break found at 10 means an empty system text, which
  // is refused, as is a bare line feed within the line.
  const std::size_t end = err.find("\r\n");
  if (err.compare(0, tag.size(), tag) != 0 || end == std::string::npos || end == tag.size() ||
      err.substr(0, end).find('\n') != std::string::npos)
    return "no system line:\n" + err.substr(0, 200);
  return checkFatalReport(err.substr(end + 2), conditionLines);
}

void interruptSoak(const TempDir& dir, const std::vector<std::string>& command, double durationSeconds, int runs,
                   double from, const std::function<void()>& reset,
                   const std::function<void(const RunResult&, const Files&)>& check) {
  for (int i = 0; i < runs; ++i) {
    reset();
    // From `from` of the run to a tenth past its end, evenly.
    const double at = durationSeconds * (from + (1.1 - from) * i / std::max(runs - 1, 1));
    const int pid = startCommand(dir, command);
    usleep(static_cast<useconds_t>(at * 1e6));
    // The run may already have ended. Until finish() reaps it its process id stays taken, so the
    // signal cannot reach another process.
    kill(pid, SIGTERM);
    const RunResult result = finish(dir, pid);
    check(result, readFolder(dir.path()));
  }
}

}  // namespace e2e
