#pragma once
// Helper threads for work the caller splits and waits for. The caller stays in charge: every
// call returns only when the work it handed out is finished (Run), or when asked (Background
// Wait), so nothing outside sees a difference from doing the work in place.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvalin {

// Runs the parts of one job side by side on `helpers` threads and the caller.
class WorkPool {
 public:
  explicit WorkPool(unsigned helpers);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Parts that run at once, the caller included.
  unsigned Width() const { return unsigned(threads.size()) + 1; }

  // Calls part(i) once for every i in [0, parts) and returns when all have returned. The caller
  // takes parts too; with no helpers, or one part, everything runs on the caller in order.
  void Run(unsigned parts, const std::function<void(unsigned)>& part);

  // Helper count for a job worth splitting: QUORVALIN_THREADS when set (0 = none), else the
  // processors beyond the first, at most `most`.
  static unsigned DefaultHelpers(unsigned most);

 private:
  void Loop();
  void TakeParts();

  std::vector<std::thread> threads;
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable finished;
  const std::function<void(unsigned)>* job = nullptr;
  uint64_t generation = 0;
  unsigned jobParts = 0;
  std::atomic<unsigned> next{0};
  std::atomic<unsigned> done{0};
  unsigned busy = 0;  // helpers inside the current job
  bool stopping = false;
};

// One job at a time on a thread of its own, while the caller goes on.
class Background {
 public:
  Background();
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Waits for the job before, then starts `work` on the thread.
  void Start(std::function<void()> work);
  // Returns once the job started last has finished (at once when none runs).
  void Wait();
  bool Busy() const { return running.load(std::memory_order_acquire); }

 private:
  void Loop();

  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable finished;
  std::function<void()> pending;
  std::atomic<bool> running{false};
  bool stopping = false;
  std::thread thread;  // last: it starts once the rest is built
};

}  // namespace quorvalin
