#pragma once
// A fixed set of threads that run the parts of jobs together: the caller of a job runs its parts too,
// and a job returns when every part has ended. Two or more threads may each run a job on the same
// workers at once; the workers take parts of whichever job has parts left. What a part computes never
// depends on which thread runs it, so the results are the same for any number of threads.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace path {

class Workers {
 public:
  /// `threads` in all, one caller's included (1: no thread is made). The threads are made with the
  /// interrupts held (the shell's SignalsHeld), so that one is always taken by the program's own thread.
  explicit Workers(int threads);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  int size() const { return static_cast<int>(threads_.size()) + 1; }

  /// Runs part(0) ... part(parts - 1), each once; the first exception a part throws is thrown here
  /// once every part has ended. Between jobs the threads wait a little while awake, then asleep, so
  /// that the many short jobs of a minimiser's iterations start without a wake-up's delay.
  void run(int parts, const std::function<void(int)>& part);

  /// The threads a run uses by default: the processors the process may run on, at most 8.
  static int defaultCount();

 private:
  // One job under way. Its parts are cut into as many ranges as there are threads, each thread's own
  // first (the caller's the first range), so that a part is mostly taken by the same thread from one
  // job to the next and finds its data in that thread's cache; a thread whose range is done takes
  // parts of the next ranges. A range's parts are taken by counting its `next` up. A thread looks at
  // a job only while counted in `visitors`, so that the job's caller hands the slot on only once none
  // is looking.
  struct alignas(64) Range {
    std::atomic<int> next{0};
    int end = 0;
  };
  struct Job {
    std::atomic<bool> taken{false};  // a caller holds the slot
    std::atomic<bool> open{false};   // its parts may be taken
    std::atomic<int> visitors{0};
    const std::function<void(int)>* part = nullptr;
    std::vector<Range> ranges;
    alignas(64) std::atomic<int> left{0};  // parts not yet ended
    std::atomic<int> waiting{0};           // its caller asleep for its end
    std::mutex failureMutex;
    std::exception_ptr failure;
  };
  static constexpr std::size_t JOBS = 4;  // jobs at once; a further one runs on its caller alone

  void work(int home);
  // Takes and runs parts of `job`, from range `home` on, until none is left; true when it ran one.
  bool runParts(Job& job, int home);
  void ended(Job& job);

  std::vector<std::thread> threads_;
  std::array<Job, JOBS> jobs_;
  std::mutex sleepMutex_;
  std::condition_variable posted_, ended_;
  std::atomic<unsigned long> postings_{0};  // jobs posted so far (and one more at the end)
  std::atomic<int> sleepers_{0};            // threads asleep waiting for a job
  std::atomic<bool> stopping_{false};
};

/// Runs fn(begin, end) over [0, count) cut into ranges of `chunk`, on `workers` when given.
void forRanges(Workers* workers, std::size_t count, std::size_t chunk,
               const std::function<void(std::size_t, std::size_t)>& fn);

}  // namespace path
