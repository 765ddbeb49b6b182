// The threads that run the parts of a job.

#include "path/workers.h"

#include "shell/system.h"

#include <algorithm>
#include <system_error>

namespace path {

Workers::Workers(int threads) {
  const shell::sys::SignalsHeld held;
  try {
    for (int t = 1; t < threads; ++t) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked: the parts run on those there are.
  }
}

Workers::~Workers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

int Workers::defaultCount() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1U, 8U));
}

void Workers::run(int parts, const std::function<void(int)>& part) {
  if (threads_.empty() || parts <= 1) {
    for (int i = 0; i < parts; ++i) part(i);
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    part_ = &part;
    parts_ = parts;
    next_ = 0;
    running_ = parts;
    failure_ = nullptr;
    heraldWoken_ = false;
    ++generation_;
  }
  // One thread is woken here, and it wakes the others, so that the caller does not pay for waking
  // them all.
  start_.notify_one();
  runParts();
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [this] { return running_ == 0; });
  part_ = nullptr;
  if (failure_) std::rethrow_exception(failure_);
}

void Workers::runParts() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (part_ != nullptr && next_ < parts_) {
    const int i = next_++;
    const std::function<void(int)>& part = *part_;
    lock.unlock();
    std::exception_ptr failed;
    try {
      part(i);
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    if (failed && !failure_) failure_ = failed;
    if (--running_ == 0) finished_.notify_all();
  }
}

void Workers::work() {
  unsigned long seen = 0;
  for (;;) {
    bool partsLeft = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      partsLeft = part_ != nullptr && next_ + 1 < parts_ && !heraldWoken_;
      heraldWoken_ = true;
    }
    if (partsLeft) start_.notify_all();
    runParts();
  }
}

}  // namespace path
