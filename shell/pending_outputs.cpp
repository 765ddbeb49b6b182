// The pending-output set: new files beside their targets, all put in place together or none.

#include "shell/pending_outputs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "shell/system.h"

namespace shell {
namespace {

/// The temporaries an interrupt removes. Changed only with the interrupts held, so the handler never
/// sees it half changed; during a commit the interrupts are held throughout.
std::vector<const char*>& registry() {
  static std::vector<const char*> names;
  return names;
}

extern "C" void removeTemporariesAndDie(int signal) {
  for (const char* name : registry()) ::unlink(name);
  sys::dieOfSignal(signal);
}

void enlist(const std::string& name) {
  sys::SignalsHeld held;
  registry().push_back(name.c_str());
}

void unlist(const std::string& name) {
  sys::SignalsHeld held;
  auto& names = registry();
  names.erase(std::remove(names.begin(), names.end(), name.c_str()), names.end());
}

testing::RenameSeam renameSeam = nullptr;
bool exchangeUnavailable = false;

[[noreturn]] void fail(const std::string& target, const char* what, int error, const char* after) {
  throw Failure(STATUS_OUTPUT, target + ": " + what + ": " + sys::errorText(error) + " (" + after + ")");
}

constexpr std::size_t SHORT_NAME_ROOM = 32;
/// The set's one write buffer: the outputs are written one after another, so one buffer serves them all.
constexpr std::size_t BUFFER_SIZE = std::size_t{1} << 20;
// Copying a stretch this long costs more than the system write of its own that it would spare.
constexpr std::size_t DIRECT_FROM = std::size_t{1} << 16;

}  // namespace

namespace testing {
void setRenameSeam(RenameSeam seam) { renameSeam = seam; }
void setExchangeUnavailable(bool unavailable) { exchangeUnavailable = unavailable; }
}  // namespace testing

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string lastNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameTarget(const std::string& a, const std::string& b) {
  if (a == b) return true;
  sys::FileInfo fa, fb;
  if (sys::statPath(a, fa) == 0 && sys::statPath(b, fb) == 0 && fa.device == fb.device && fa.inode == fb.inode)
    return true;
  const std::string nameA = lastNameOf(a), nameB = lastNameOf(b);
  if (nameA != nameB) return false;
  const std::string folderA = folderOf(a), folderB = folderOf(b);
  if (sys::statPath(folderA.empty() ? "." : folderA, fa) != 0) return false;
  if (sys::statPath(folderB.empty() ? "." : folderB, fb) != 0) return false;
  return fa.device == fb.device && fa.inode == fb.inode;
}

std::string outputTargetProblem(const std::string& target) {
  sys::FileInfo info;
  if (sys::statPath(target, info) != 0 || info.regular) return {};
  return info.folder ? "is a directory, not an output file" : "is not a regular file, so it cannot be an output";
}

std::string temporaryNameFor(const std::string& target, int attempt) {
  const std::string folder = folderOf(target);
  const std::string name = lastNameOf(target);
  const std::size_t room = std::min(std::max(name.size(), SHORT_NAME_ROOM), sys::nameMaxOf(folder));
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on a literal added to a temporary string.
  std::string suffix(1, '~');
  suffix += std::to_string(sys::processId());
  suffix += '-';
  suffix += std::to_string(attempt);
  std::size_t keep = room > suffix.size() + 1 ? room - suffix.size() - 1 : 0;
  keep = std::min(keep, name.size());
  // Cut at a character boundary of UTF-8, for file systems that take only whole characters.
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  std::string temporary = folder;
  temporary += '.';
  temporary.append(name, 0, keep);
  temporary += suffix;
  return temporary;
}

/// One output on its way.
struct PendingOutputs::Output {
  std::string target;
  std::string temporary;  ///< registered for removal while it exists
  int fd = -1;

  void write(std::string_view bytes) const {
    if (int error = sys::writeAll(fd, bytes.data(), bytes.size()))
      fail(target, "cannot be written", error, "no output written");
  }

  void finish() {
    const int descriptor = fd;
    fd = -1;
    if (int error = sys::closeFile(descriptor)) fail(target, "cannot be written", error, "no output written");
  }

  void discard() {
    if (fd >= 0) sys::closeFile(fd);
    fd = -1;
    if (!temporary.empty()) {
      sys::unlinkPath(temporary);
      unlist(temporary);
      temporary.clear();
    }
  }
};

PendingOutputs::PendingOutputs() { sys::catchInterrupts(removeTemporariesAndDie); }

PendingOutputs::~PendingOutputs() {
  for (auto& output : outputs_) output->discard();
}

std::size_t PendingOutputs::add(const std::string& target) {
  for (const auto& output : outputs_)
    if (sameTarget(output->target, target)) throw Failure(STATUS_USAGE, target + " is given twice");
  if (std::string problem = outputTargetProblem(target); !problem.empty())
    throw Failure(STATUS_OUTPUT, target + ": " + problem);
  auto output = std::make_unique<Output>();
  output->target = target;
  for (int attempt = 0;; ++attempt) {
    std::string name = temporaryNameFor(target, attempt);
    // The name is listed before it is made, so that an interrupt in between finds it.
    sys::SignalsHeld held;
    output->temporary = std::move(name);
    enlist(output->temporary);
    const int error = sys::createExclusive(output->temporary, output->fd);
    if (error == 0) break;
    unlist(output->temporary);
    output->temporary.clear();
    if (error != EEXIST || attempt >= 100) {
      fail(target, "cannot be created", error, "no output written");
    }
  }
  outputs_.push_back(std::move(output));
  return outputs_.size() - 1;
}

void PendingOutputs::flushBuffer() {
  if (!buffer_.empty()) outputs_.at(bufferOwner_)->write(buffer_);
  buffer_.clear();
}

void PendingOutputs::append(std::size_t index, std::string_view bytes) {
  outputs_.at(index);  // an index of the set
  if (bufferOwner_ != index) flushBuffer();
  bufferOwner_ = index;
  // A large stretch goes out as it is, without a copy, after what the buffer holds.
  if (bytes.size() >= DIRECT_FROM) {
    flushBuffer();
    outputs_[index]->write(bytes);
    return;
  }
  if (buffer_.size() + bytes.size() > BUFFER_SIZE) flushBuffer();
  if (buffer_.capacity() == 0) buffer_.reserve(BUFFER_SIZE);
  buffer_.append(bytes);
}

void PendingOutputs::removeAtCommit(const std::string& path) { removals_.push_back(path); }

std::vector<std::string> PendingOutputs::targets() const {
  std::vector<std::string> names;
  for (const auto& output : outputs_) names.push_back(output->target);
  return names;
}

void PendingOutputs::commit() {
  flushBuffer();
  for (auto& output : outputs_) output->finish();

  // What each step did, so that it can be undone. The interrupts are held from the first rename to
  // the last, so the handler never runs in between; the names kept here are not in its registry.
  enum class Done { Exchanged, Linked, Created, Removed };
  struct Step {
    Done done;
    std::string target;
    std::string kept;  ///< where the earlier file is kept (after an exchange: the temporary's name)
  };
  std::vector<Step> steps;

  sys::SignalsHeld held;
  auto failed = [&](const std::string& target, int error) {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
      switch (step->done) {
        case Done::Exchanged:
          sys::exchangePaths(step->kept, step->target);
          sys::unlinkPath(step->kept);
          break;
        case Done::Linked:
        case Done::Removed: sys::renamePath(step->kept, step->target); break;
        case Done::Created: sys::unlinkPath(step->target); break;
      }
    }
    for (auto& output : outputs_) output->discard();
    fail(target, "cannot be put in place", error, "the earlier files are as they were");
  };
  // A free name beside `target` for keeping its earlier file.
  auto keepName = [](const std::string& target) {
    for (int attempt = 100;; ++attempt) {
      std::string name = temporaryNameFor(target, attempt);
      if (!sys::nameExists(name) || attempt > 200) return name;
    }
  };
  auto seam = [&]() -> int { return renameSeam != nullptr ? renameSeam(steps.size()) : 0; };

  for (auto& output : outputs_) {
    if (int error = seam()) failed(output->target, error);
    Step step{Done::Created, output->target, {}};
    if (sys::nameExists(output->target)) {
      int error = exchangeUnavailable ? EINVAL : sys::exchangePaths(output->temporary, output->target);
      if (error == 0) {
        step = {Done::Exchanged, output->target, output->temporary};
      } else if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
        // No exchange here: the earlier file is kept under a second name while the new one goes in.
        step = {Done::Linked, output->target, keepName(output->target)};
        if ((error = sys::linkPath(output->target, step.kept)) != 0) failed(output->target, error);
        if ((error = sys::renamePath(output->temporary, output->target)) != 0) {
          sys::unlinkPath(step.kept);
          failed(output->target, error);
        }
      } else {
        failed(output->target, error);
      }
    } else if (int error = sys::renamePath(output->temporary, output->target)) {
      failed(output->target, error);
    }
    steps.push_back(std::move(step));
    unlist(output->temporary);
    output->temporary.clear();
  }
  for (const std::string& path : removals_) {
    if (!sys::nameExists(path)) continue;
    if (int error = seam()) failed(path, error);
    Step step{Done::Removed, path, keepName(path)};
    if (int error = sys::renamePath(path, step.kept)) failed(path, error);
    steps.push_back(std::move(step));
  }
  // Every output is in place: the earlier files go.
  for (const Step& step : steps)
    if (step.done != Done::Created) sys::unlinkPath(step.kept);
}

}  // namespace shell
