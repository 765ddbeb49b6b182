// The threads that run the parts of jobs.

#include "path/workers.h"

#include "shell/system.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <chrono>
#include <system_error>

namespace path {

namespace {

// Tells the processor that this is a spin loop; on other architectures it does nothing and the
// loop merely spins.
void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Waits until `done()`: awake for a while (spinning, then giving the processor up to other threads
// between looks), then by `sleep()`.
template <class Done, class Sleep>
void waitFor(Done done, Sleep sleep) {
  using Clock = std::chrono::steady_clock;
  constexpr auto SPINNING = std::chrono::microseconds(100), AWAKE = std::chrono::microseconds(300);
  const Clock::time_point start = Clock::now();
  for (unsigned i = 0;; ++i) {
    if (done()) return;
    // The clock is read only on every 64th look, so that most looks cost no more than `done()` and
    // a pause.
    if (i % 64 == 63) {
      const Clock::duration waited = Clock::now() - start;
      if (waited > AWAKE) break;
      if (waited > SPINNING) std::this_thread::yield();
    }
    pause();
  }
  sleep();
}

}  // namespace

Workers::Workers(int threads) {
  // The ranges must stand before the first thread starts, since `work` goes through them. Their
  // number stays as asked even when fewer threads can be made; `runParts` goes round all ranges,
  // so those without a thread are still emptied.
  for (Job& job : jobs_) job.ranges = std::vector<Range>(static_cast<std::size_t>(std::max(1, threads)));
  const shell::sys::SignalsHeld held;
  try {
    for (int t = 1; t < threads; ++t) threads_.emplace_back([this, t] { work(t); });
  } catch (const std::system_error&) {
    // Fewer threads than asked: the parts run on those there are.
  }
}

Workers::~Workers() {
  // Set before the count goes up: a thread that reads the new count in `work` then also finds
  // `stopping_` set, and one that read the old count has its wait ended.
  stopping_.store(true);
  postings_.fetch_add(1);
  {
    // Held for a moment only: a thread that has just found nothing posted keeps this mutex until
    // it really waits, so the notification cannot fall in between and be lost.
    const std::lock_guard<std::mutex> lock(sleepMutex_);
  }
  posted_.notify_all();
  for (std::thread& t : threads_) t.join();
}

int Workers::defaultCount() {
  unsigned count = std::thread::hardware_concurrency();
#ifdef __linux__
  // The processors this process may run on (taskset, a container's share), not all the machine's:
  // threads that wait awake between jobs must not outnumber them.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) count = static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
  // `hardware_concurrency` may give 0 when the number is unknown; the clamp makes that 1.
  return static_cast<int>(std::clamp(count, 1U, 8U));
}

void Workers::ended(Job& job) {
  if (job.left.fetch_sub(1) == 1 && job.waiting.load() > 0) {
    {
      const std::lock_guard<std::mutex> lock(sleepMutex_);
    }
    ended_.notify_all();
  }
}

bool Workers::runParts(Job& job, int home) {
  bool ran = false;
  const std::size_t count = job.ranges.size();
  for (std::size_t k = 0; k < count; ++k) {
    Range& range = job.ranges[(static_cast<std::size_t>(home) + k) % count];
    // `next` may run past `end`, as each thread that finds the range done still adds one; such a
    // number is simply not run.
    for (int i = range.next.fetch_add(1); i < range.end; i = range.next.fetch_add(1)) {
      try {
        (*job.part)(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(job.failureMutex);
        // A part that throws still counts as ended below; otherwise `left` would never reach 0 and
        // the caller would wait forever.
        if (!job.failure) job.failure = std::current_exception();
      }
      ended(job);
      ran = true;
    }
  }
  return ran;
}

void Workers::run(int parts, const std::function<void(int)>& part) {
  Job* job = nullptr;
  if (!threads_.empty() && parts > 1)
    for (Job& j : jobs_) {
      bool free = false;
      if (j.taken.compare_exchange_strong(free, true)) {
        job = &j;
        break;
      }
    }
  // With all slots taken the caller does not wait for one but runs its parts itself.
  if (job == nullptr) {
    for (int i = 0; i < parts; ++i) part(i);
    return;
  }
  job->part = &part;
  const std::size_t count = job->ranges.size();
  for (std::size_t r = 0; r < count; ++r) {
    // Rounded down, so the ranges meet without gap or overlap: 10 parts on 4 ranges give 0-2, 2-5,
    // 5-7 and 7-10, ends excluded. With fewer parts than ranges some are empty.
    job->ranges[r].next.store(static_cast<int>(static_cast<std::size_t>(parts) * r / count));
    job->ranges[r].end = static_cast<int>(static_cast<std::size_t>(parts) * (r + 1) / count);
  }
  job->left.store(parts);
  job->open.store(true);
  postings_.fetch_add(1);
  if (sleepers_.load() > 0) {
    {
      const std::lock_guard<std::mutex> lock(sleepMutex_);
    }
    posted_.notify_all();
  }
  runParts(*job, 0);
  waitFor([&] { return job->left.load() == 0; },
          [&] {
            std::unique_lock<std::mutex> lock(sleepMutex_);
            job->waiting.fetch_add(1);
            ended_.wait(lock, [&] { return job->left.load() == 0; });
            job->waiting.fetch_sub(1);
          });
  // No thread may still be looking at the job when the slot goes to the next.
  job->open.store(false);
  while (job->visitors.load() != 0) pause();
  std::exception_ptr failure;
  {
    const std::lock_guard<std::mutex> lock(job->failureMutex);
    failure = job->failure;
    job->failure = nullptr;
  }
  job->part = nullptr;
  // Given back last, since another caller may claim the slot at once, and before the rethrow, so
  // that a failed job does not keep it.
  job->taken.store(false);
  if (failure) std::rethrow_exception(failure);
}

void Workers::work(int home) {
  for (;;) {
    // Read before the slots are looked at: a job posted during the look changes the count, and the
    // wait below ends at once.
    const unsigned long seen = postings_.load();
    if (stopping_.load()) return;
    bool ran = false;
    for (Job& job : jobs_) {
      // Counted before `open` is read: either this thread finds the job closed, or the caller in
      // `run` sees the visitor and waits.
      job.visitors.fetch_add(1);
      if (job.open.load()) ran = runParts(job, home) || ran;
      job.visitors.fetch_sub(1);
    }
    if (ran) continue;
    // Nothing to take: wait for the next job.
    waitFor([&] { return postings_.load() != seen; },
            [&] {
              std::unique_lock<std::mutex> lock(sleepMutex_);
              sleepers_.fetch_add(1);
              posted_.wait(lock, [&] { return postings_.load() != seen; });
              sleepers_.fetch_sub(1);
            });
  }
}

void forRanges(Workers* workers, std::size_t count, std::size_t chunk,
               const std::function<void(std::size_t, std::size_t)>& fn) {
  // Rounded up: 10 items in chunks of 4 make 0-4, 4-8 and 8-10. A count of 0 makes no call;
  // `chunk` must not be 0.
  const std::size_t ranges = (count + chunk - 1) / chunk;
  auto one = [&](int r) {
    const std::size_t begin = static_cast<std::size_t>(r) * chunk;
    fn(begin, std::min(count, begin + chunk));
  };
  if (workers != nullptr) workers->run(static_cast<int>(ranges), one);
  else
    for (std::size_t r = 0; r < ranges; ++r) one(static_cast<int>(r));
}

}  // namespace path
