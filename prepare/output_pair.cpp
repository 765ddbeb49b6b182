// The two outputs: new files beside the targets, renamed into place together.

#include "prepare/output_pair.h"

#include "prepare/refusal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace prepare {
namespace {

// The error number comes as an argument, so building the message cannot change it. The throw
// unwinds through the PendingFile objects, whose destructors remove their temporary files.
[[noreturn]] void failOutput(const std::string& path, const std::string& what, int error) {
  throw Refusal(EXIT_OUTPUT_FAILED,
                "tweenfab-prepare: " + path + ": " + what + ": " + std::strerror(error) + " (no output written)");
}

// The files made but not yet renamed, for the signal handler to remove: fixed buffers, so that the
// handler touches nothing but them.
constexpr int TEMPORARY_SLOTS = 2;
// The constructor of PendingFile refuses a name that would not fit here with its terminating zero,
// so the copy cannot overrun.
char temporaryNames[TEMPORARY_SLOTS][PATH_MAX + 64];
volatile sig_atomic_t temporaryInUse[TEMPORARY_SLOTS];

constexpr std::array<int, 4> CLEANUP_SIGNALS{SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Calls nothing but functions allowed in a signal handler. With the default action restored, the
// raised signal stays blocked until the handler returns and then ends the process, so the parent
// sees a death by that signal and not an ordinary exit.
extern "C" void removeTemporariesAndDie(int signal) {
  for (int i = 0; i < TEMPORARY_SLOTS; ++i)
    if (temporaryInUse[i]) ::unlink(temporaryNames[i]);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Signals are held back while a slot changes, so that the handler never sees half a name.
class SignalsHeld {
 public:
  // Keeps the previous mask and restores that, so a signal the caller had already blocked stays
  // blocked afterwards.
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : CLEANUP_SIGNALS) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

void installCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int s : CLEANUP_SIGNALS) {
    struct sigaction old {};
    sigaction(s, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // ignored at start (nohup): stays ignored
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    // The four signals block one another while the handler runs, so a second one cannot interrupt
    // the removal.
    for (int t : CLEANUP_SIGNALS) sigaddset(&action.sa_mask, t);
    sigaction(s, &action, nullptr);
  }
}

// Keeps the slash: "out/a.pdb" gives "out/", and "a.pdb" gives "", so that folder and base name
// simply join up again.
std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// One output on its way: a new file beside the target, written through a buffer, removed unless it
// was renamed into place.
class PendingFile {
 public:
  PendingFile(int slot, const std::string& target) : slot_(slot), target_(target) {
    buffer_.reserve(BUFFER_SIZE);
    for (int attempt = 0; fd_ < 0; ++attempt) {
      // For the target "out/a.pdb" the first name is "out/.a.pdb.tweenfab-prepare.<pid>.0". It
      // lies in the target's own folder because rename cannot move a file across file systems.
      name_ = folderOf(target_) + "." + baseOf(target_) + ".tweenfab-prepare." + std::to_string(::getpid()) + "." +
              std::to_string(attempt);
      if (name_.size() >= sizeof temporaryNames[0]) failOutput(target_, "cannot be created", ENAMETOOLONG);
      // Held from before the file exists until its slot is filled: a signal in between would end
      // the process and leave the file behind.
      SignalsHeld held;
      // O_EXCL makes the call fail with EEXIST if the name is taken, and the loop then tries the
      // next number, up to 100. Another file is not overwritten this way.
      fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0) {
        if (errno == EEXIST && attempt < 100) continue;
        failOutput(target_, "cannot be created", errno);
      }
      std::memcpy(temporaryNames[slot_], name_.c_str(), name_.size() + 1);
      temporaryInUse[slot_] = 1;
    }
  }

  // The slot tells whether the temporary file is still ours to remove. A successful commit clears
  // it, so after that nothing is unlinked here.
  ~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    SignalsHeld held;
    if (temporaryInUse[slot_]) {
      ::unlink(temporaryNames[slot_]);
      temporaryInUse[slot_] = 0;
    }
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  void append(std::string_view bytes) {
    // A piece that does not fit sends out the held bytes first. One larger than BUFFER_SIZE is
    // then held whole, the buffer growing for it.
    if (buffer_.size() + bytes.size() > BUFFER_SIZE) flush();
    buffer_.append(bytes);
  }

  // Writes what is held and closes the file.
  void finish() {
    flush();
    const int fd = fd_;
    // Cleared before the close, so that the destructor does not close the same number again when
    // the close fails and failOutput throws.
    fd_ = -1;
    if (::close(fd) != 0) failOutput(target_, "cannot be written", errno);
  }

  // Renames the new file over the target; the error number, or 0.
  int commit() {
    // The rename and the clearing of the slot are one step to the signal handler. When the rename
    // fails the slot stays in use, and the destructor removes the temporary file.
    SignalsHeld held;
    if (::rename(name_.c_str(), target_.c_str()) != 0) return errno;
    temporaryInUse[slot_] = 0;
    committed_ = true;
    return 0;
  }

  // Removes the target again after a commit (when the other output could not be put in place).
  void withdraw() {
    if (committed_) ::unlink(target_.c_str());
  }

  const std::string& target() const { return target_; }

 private:
  static constexpr std::size_t BUFFER_SIZE = 1 << 18;

  void flush() {
    const char* at = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
      // A write may take fewer bytes than asked, so the loop goes on from where it stopped. A
      // return of 0 sets no errno and is reported as EIO.
      const ssize_t n = ::write(fd_, at, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) failOutput(target_, "cannot be written", n < 0 ? errno : EIO);
      at += n;
      left -= static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

  int slot_;
  std::string target_;
  std::string name_;
  int fd_ = -1;
  std::string buffer_;
  bool committed_ = false;
};

namespace {

// Device and inode together identify a file, so links and different spellings of one path are
// recognised.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

void checkOutputTargets(const std::string& first, const std::string& last, const std::string& outFirst,
                        const std::string& outLast) {
  auto refuse = [](const std::string& path, const std::string& reason) {
    throw Refusal(EXIT_USAGE, "tweenfab-prepare: " + path + ": " + reason);
  };
  struct stat outStat[2] {};
  const std::string* outs[2] = {&outFirst, &outLast};
  bool exists[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    exists[i] = ::stat(outs[i]->c_str(), &outStat[i]) == 0;
    if (exists[i] && !S_ISREG(outStat[i].st_mode))
      refuse(*outs[i], S_ISDIR(outStat[i].st_mode) ? "is a directory, not an output file"
                                                   : "is not a regular file, so it cannot be an output");
  }
  // Comparing the paths catches one new name given twice, when there is no file yet to compare;
  // sameFile catches two paths that lead to one existing file.
  if (outFirst == outLast || (exists[0] && exists[1] && sameFile(outStat[0], outStat[1])))
    refuse(outLast, "is given for both outputs");
  for (const std::string* input : {&first, &last}) {
    struct stat inStat {};
    if (::stat(input->c_str(), &inStat) != 0) continue;  // the reading says why
    for (int i = 0; i < 2; ++i)
      if (exists[i] && sameFile(inStat, outStat[i]))
        refuse(*outs[i], "is an input too; an output never replaces an input");
  }
}

OutputPair::OutputPair(const std::string& outFirst, const std::string& outLast) {
  // Installed before the first temporary file is made. If the second file cannot be created, the
  // exception destroys first_, which removes its own.
  installCleanup();
  first_ = std::make_unique<PendingFile>(0, outFirst);
  last_ = std::make_unique<PendingFile>(1, outLast);
}

// Defined here because destroying the two files needs the complete PendingFile.
OutputPair::~OutputPair() = default;

void OutputPair::appendFirst(std::string_view bytes) { first_->append(bytes); }
void OutputPair::appendLast(std::string_view bytes) { last_->append(bytes); }

void OutputPair::commit() {
  // Both files are flushed and closed before either is renamed, so a full disk shows up while both
  // targets are still untouched. After this nothing more can be appended, as the descriptors are
  // closed.
  first_->finish();
  last_->finish();
  if (int error = first_->commit()) failOutput(first_->target(), "cannot be put in place", error);
  if (int error = last_->commit()) {
    first_->withdraw();
    failOutput(last_->target(), "cannot be put in place", error);
  }
}

}  // namespace prepare
