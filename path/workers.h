#pragma once
// A fixed set of threads that run the parts of one job together: the caller runs parts too, and a job
// returns when every part has ended. What a part computes never depends on which thread runs it, so
// the results are the same for any number of threads.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace path {

class Workers {
 public:
  /// `threads` in all, the caller's included (1: no thread is made). The threads are made with the
  /// interrupts held (the shell's SignalsHeld), so that one is always taken by the program's own thread.
  explicit Workers(int threads);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  int size() const { return static_cast<int>(threads_.size()) + 1; }

  /// Runs part(0) ... part(parts - 1), each once; the first exception a part throws is thrown here
  /// once every part has ended.
  void run(int parts, const std::function<void(int)>& part);

  /// The threads a run uses by default: the machine's, at most 8.
  static int defaultCount();

 private:
  void work();
  void runParts();

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_, finished_;
  const std::function<void(int)>* part_ = nullptr;
  int parts_ = 0, next_ = 0, running_ = 0;
  unsigned long generation_ = 0;
  bool stopping_ = false;
  bool heraldWoken_ = false;  // the first thread woken for a job has woken the others
  std::exception_ptr failure_;
};

}  // namespace path
