// Putting the waypoint files in place together.

#include "path/output_set.h"

#include "path/pair_input.h"
#include "path/run_segments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace path {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
  throw Refusal{EXIT_FAILED, "tweenfab-path: " + path + ": " + what + ": " + std::strerror(error) + " (no output written)"};
}

// Signals are held while the set is written and put in place, so that an interrupt never leaves half
// a set: it takes effect when the set is whole or gone.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

void writeWhole(const std::string& name, const std::string& bytes, const std::string& target) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) fail(target, "cannot be created", errno);
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      ::close(fd);
      fail(target, "cannot be written", e);
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) fail(target, "cannot be written", errno);
}

}  // namespace

void writeOutputSet(const std::string& folder, const std::vector<OutputFile>& files) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (::mkdir(folder.c_str(), 0777) != 0) fail(folder, "cannot be made", errno);
  } else if (!S_ISDIR(st.st_mode)) {
    throw Refusal{EXIT_USAGE, "tweenfab-path: " + folder + ": is not a folder"};
  }
  const std::string prefix = folder + "/";
  const std::string tag = ".tweenfab-path." + std::to_string(::getpid());
  SignalsHeld held;
  std::vector<std::string> temporaries;
  auto removeTemporaries = [&] {
    for (const std::string& t : temporaries) ::unlink(t.c_str());
  };
  try {
    for (const OutputFile& f : files) {
      temporaries.push_back(prefix + "." + f.name + tag);
      writeWhole(temporaries.back(), f.bytes, prefix + f.name);
    }
  } catch (...) {
    removeTemporaries();
    throw;
  }
  for (std::size_t i = 0; i < files.size(); ++i)
    if (::rename(temporaries[i].c_str(), (prefix + files[i].name).c_str()) != 0) {
      const int e = errno;
      // The files put in place already are taken away again: the folder holds no mixed set.
      for (std::size_t j = 0; j < i; ++j) ::unlink((prefix + files[j].name).c_str());
      for (std::size_t j = i; j < files.size(); ++j) ::unlink(temporaries[j].c_str());
      fail(prefix + files[i].name, "cannot be put in place", e);
    }
  // An earlier run with more waypoints left files that do not belong to this set.
  for (std::size_t k = files.size(); k <= 999; ++k) {
    ::unlink((prefix + pathName(static_cast<int>(k))).c_str());
  }
}

}  // namespace path
