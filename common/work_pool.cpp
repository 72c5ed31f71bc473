/*
 * Splits a job into numbered parts shared between helper threads and the caller, and runs single
 * jobs on a separate background thread. `Run` publishes a job under the lock, takes parts itself
 * and returns when all are done. The pool holds one job at a time, so calls that use helpers must
 * not overlap or nest.
 */
#include "common/work_pool.h"

#include <cstdlib>
#include <string>

namespace quorvalin {

WorkPool::WorkPool(unsigned helpers) {
  threads.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) threads.emplace_back([this] { Loop(); });
}

WorkPool::~WorkPool() {
  {
    // Set under the lock, so a helper about to sleep cannot miss it.
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
  }
  wake.notify_all();
  for (std::thread& t : threads) t.join();
}

unsigned WorkPool::DefaultHelpers(unsigned most) {
  if (const char* v = std::getenv("QUORVALIN_THREADS")) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    // With `most` 7, "12" gives 7 and "0" gives no helpers; "4x" falls through to the processor
    // count.
    if (end != v && *end == '\0') return unsigned(n < most ? n : most);
  }
  const unsigned cpus = std::thread::hardware_concurrency();
  const unsigned extra = cpus > 1 ? cpus - 1 : 0;
  return extra < most ? extra : most;
}

void WorkPool::TakeParts() {
  for (;;) {
    // Each thread's last claim overshoots, so `next` ends above `jobParts` until `Run` resets it.
    const unsigned i = next.fetch_add(1, std::memory_order_relaxed);
    if (i >= jobParts) return;
    (*job)(i);
    done.fetch_add(1, std::memory_order_acq_rel);
  }
}

void WorkPool::Run(unsigned parts, const std::function<void(unsigned)>& part) {
  if (parts == 0) return;
  if (threads.empty() || parts == 1) {
    for (unsigned i = 0; i < parts; ++i) part(i);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    job = &part;
    jobParts = parts;
    next.store(0, std::memory_order_relaxed);
    done.store(0, std::memory_order_relaxed);
    ++generation;
  }
  wake.notify_all();
  TakeParts();
  std::unique_lock<std::mutex> hold(lock);
  // Every part done and every helper out of the job before `part` goes out of scope.
  finished.wait(hold, [&] { return done.load(std::memory_order_acquire) == parts && busy == 0; });
  job = nullptr;
}

void WorkPool::Loop() {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    wake.wait(hold, [&] { return stopping || generation != seen; });
    if (stopping) return;
    seen = generation;
    // A helper that wakes after the job has ended finds it cleared and sleeps again.
    if (!job) continue;
    ++busy;
    hold.unlock();
    TakeParts();
    hold.lock();
    --busy;
    // Finishing a part signals nobody; the last helper to leave wakes `Run`.
    if (busy == 0) finished.notify_all();
  }
}

Background::Background() { thread = std::thread([this] { Loop(); }); }

Background::~Background() {
  {
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
  }
  wake.notify_all();
  thread.join();
}

void Background::Start(std::function<void()> work) {
  // There is one `pending` slot, so earlier work must finish first.
  Wait();
  {
    std::lock_guard<std::mutex> hold(lock);
    pending = std::move(work);
    running.store(true, std::memory_order_release);
  }
  wake.notify_one();
}

void Background::Wait() {
  if (!running.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> hold(lock);
  finished.wait(hold, [&] { return !running.load(std::memory_order_acquire); });
}

void Background::Loop() {
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    wake.wait(hold, [&] { return stopping || pending; });
    // Tested before `stopping`, so work already handed over still runs during destruction.
    if (pending) {
      std::function<void()> work = std::move(pending);
      pending = nullptr;
      hold.unlock();
      work();
      hold.lock();
      running.store(false, std::memory_order_release);
      finished.notify_all();
      continue;
    }
    if (stopping) return;
  }
}

}  // namespace quorvalin
