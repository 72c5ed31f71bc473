// Software lines drawn side by side: the line's own drawing with a set of buffers, and the
// lines handed to helper threads that take them one by one while the machine goes on.
#include "game/video/lines.h"

#include <algorithm>
#include <chrono>

namespace quorvalin::video {

namespace {

// A widened line: 704 pixels and 256 widescreen columns on each side.
constexpr size_t kLineMax = 1216;
// Lines that wait before they are handed to the helpers; towards the frame's last line they
// are handed in shorter runs, so that little is left to draw when the frame ends.
constexpr size_t kBehindLines = 32;
constexpr size_t kTailLines = 8;
// How long a helper that finds no line looks again before it sleeps.
constexpr std::chrono::microseconds kHelperSpin{10};

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Counts added to others or the renderer's, which name them alike.
template <typename Counts>
void AddCounts(Counts& to, const LineCounts& c) {
  for (unsigned i = 0; i < 6; ++i) {
    to.layerStats[i].pixelsDiffer += c.layerStats[i].pixelsDiffer;
    to.layerStats[i].linesToReference += c.layerStats[i].linesToReference;
    to.layerStats[i].linesDrawn += c.layerStats[i].linesDrawn;
    to.layerStats[i].linesUnsupported += c.layerStats[i].linesUnsupported;
  }
  to.linesComposed += c.linesComposed;
  to.linesWithoutColorCalc += c.linesWithoutColorCalc;
}

}  // namespace

void LineCounts::Add(const LineCounts& c) { AddCounts(*this, c); }

void Renderer::AddLineCounts(const LineCounts& c) { AddCounts(*this, c); }

LineBuffers::LineBuffers() {
  for (Renderer::LayerLine& l : layerLines) {
    l.color.assign(kLineMax, 0);
    l.priority.assign(kLineMax, 0);
  }
  for (std::vector<uint8_t>& w : windowLines) w.assign(kLineMax, 0);
}

LinePool::LinePool(unsigned helpers)
    : slots(kSlots), owners(kSlots, nullptr), buffers(helpers + 1), counts(helpers + 1) {
  threads.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) threads.emplace_back([this, i] { Loop(i); });
}

LinePool::~LinePool() {
  {
    std::lock_guard<std::mutex> hold(lock);
    stopping.store(true);
  }
  wake.notify_all();
  for (std::thread& t : threads) t.join();
}

void LinePool::Hand(Renderer& r, const Renderer::LineState* lines, unsigned count) {
  const uint64_t first = handed.load(std::memory_order_relaxed);
  for (unsigned k = 0; k < count; ++k) {
    slots[(first + k) % kSlots] = lines[k];
    owners[(first + k) % kSlots] = &r;
  }
  handed.store(first + count);
  WakeOne();  // a helper that wakes wakes the next while lines are left
}

void LinePool::WakeOne() {
  // A helper that still looks for lines takes them (and wakes the next), or sees them when it
  // is about to sleep.
  if (lookers.load() != 0 || sleepers.load() == 0) return;
  // A helper between its last look and its sleep holds the lock: it sees the new lines.
  { std::lock_guard<std::mutex> hold(lock); }
  wake.notify_one();
}

bool LinePool::DrawOne(unsigned index) {
  uint64_t i = next.load(std::memory_order_relaxed);
  do {
    if (i >= handed.load(std::memory_order_acquire)) return false;
  } while (!next.compare_exchange_weak(i, i + 1, std::memory_order_acq_rel,
                                       std::memory_order_relaxed));
  if (i + 1 < handed.load(std::memory_order_acquire)) WakeOne();
  const Renderer::LineState& line = slots[i % kSlots];
  Renderer& r = *owners[i % kSlots];
  Renderer::LineWork work = buffers[index].Work(line);
  LineCounts& c = counts[index];
  work.layerStats = c.layerStats;
  work.linesComposed = &c.linesComposed;
  work.linesWithoutColorCalc = &c.linesWithoutColorCalc;
  r.DrawLine(work);
  const uint64_t d = done.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (d == handed.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(lock);
    if (waiting) allDone.notify_all();
  }
  return true;
}

void LinePool::Loop(unsigned index) {
  for (;;) {
    if (DrawOne(index)) continue;
    // A short look before sleeping: lines often come one run after another.
    lookers.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + kHelperSpin;
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < until) {
      for (unsigned k = 0; k < 16; ++k) Pause();
      found = next.load(std::memory_order_relaxed) < handed.load(std::memory_order_acquire);
    }
    lookers.fetch_sub(1);
    if (found) continue;
    std::unique_lock<std::mutex> hold(lock);
    sleepers.fetch_add(1);
    wake.wait(hold, [&] { return stopping.load() || next.load() < handed.load(); });
    sleepers.fetch_sub(1);
    if (stopping.load()) return;
  }
}

void LinePool::Finish(LineCounts& total) {
  const unsigned mine = Helpers();
  while (DrawOne(mine)) {
  }
  const uint64_t all = handed.load(std::memory_order_relaxed);
  if (done.load(std::memory_order_acquire) != all) {
    std::unique_lock<std::mutex> hold(lock);
    waiting = true;
    allDone.wait(hold, [&] { return done.load(std::memory_order_acquire) == all; });
    waiting = false;
  }
  // Every line handed is drawn: the helpers write their counts again only for lines handed
  // after this.
  for (LineCounts& c : counts) {
    total.Add(c);
    c = LineCounts{};
  }
  finishedAt = all;
}

Renderer::LineWork LineBuffers::Work(const Renderer::LineState& state) {
  return Renderer::LineWork{&state,
                            layerLines,
                            windowLines,
                            &spriteColor,
                            &spritePriorityLine,
                            &spriteSpecial,
                            &spriteMsb,
                            &best,
                            &candidates,
                            patternCaches,
                            {&planeX[0], &planeX[1]},
                            {&planeY[0], &planeY[1]},
                            {&transparent[0], &transparent[1]},
                            nullptr,
                            nullptr,
                            nullptr};
}

Renderer::LineWork Renderer::OwnWork(const LineState& state) {
  return LineWork{&state,
                  layerLines,
                  windowLines,
                  &spriteColor,
                  &spritePriorityLine,
                  &spriteSpecial,
                  &spriteMsb,
                  &best,
                  &candidates,
                  patternCaches,
                  {&rotations[0].planeX, &rotations[1].planeX},
                  {&rotations[0].planeY, &rotations[1].planeY},
                  {&rotations[0].transparent, &rotations[1].transparent},
                  layerStats,
                  &linesComposed,
                  &linesWithoutColorCalc};
}

void Renderer::DrawLine(LineWork& work) {
  if (vdp2.latchedDisplayOn) {
    for (unsigned i = 0; i < 6; ++i) {
      PatternCache& c = work.patternCaches[i];
      c = PatternCache{};
      c.key = -1;
      c.cellColumn = 255;
    }
  }
  ComposeLine(work, work.state->line);
}

void Renderer::SetLineHelpers(unsigned helpers) {
  FinishLines();
  linePool = std::make_shared<LinePool>(helpers);
}

void Renderer::DrawPendingLines() {
  if (!linePool) linePool = std::make_shared<LinePool>(WorkPool::DefaultHelpers(kLineHelpers));
  LinePool& pool = *linePool;
  LineCounts counts;
  // Every line but the newest to the helpers, the newest here with the renderer's own buffers
  // (so that they hold it after), then the helpers' lines left.
  if (pool.Helpers() != 0 && pendingLines.size() > 1 && pool.Room() >= pendingLines.size() - 1) {
    pool.Hand(*this, pendingLines.data(), unsigned(pendingLines.size() - 1));
    pendingLines.erase(pendingLines.begin(), pendingLines.end() - 1);
    linesBehind = true;
  }
  for (const LineState& line : pendingLines) {
    LineWork work = OwnWork(line);
    DrawLine(work);
  }
  pendingLines.clear();
  if (linesBehind) pool.Finish(counts);
  linesBehind = false;
  AddLineCounts(counts);
}

void Renderer::DrawLinesBehind() {
  const size_t waiting = pendingLines.size();
  if (waiting <= 1) return;
  // The lines of a field: half the picture's rows in interlace, where a line is two rows.
  const bool rowPairs = (vdp2.lsmd == 2 || vdp2.lsmd == 3) && !exclusive;
  const unsigned fieldLines = rowPairs ? height / 2 : height;
  const unsigned line = pendingLines.back().line;
  const unsigned left = line + 1 < fieldLines ? fieldLines - 1 - line : 0;
  if (left != 0 && waiting <= kBehindLines && (left > kBehindLines || waiting <= kTailLines))
    return;
  if (!linePool) linePool = std::make_shared<LinePool>(WorkPool::DefaultHelpers(kLineHelpers));
  LinePool& pool = *linePool;
  if (pool.Helpers() == 0) return;  // no helpers: everything on the caller
  // Every line but the newest, which stays for the renderer's own buffers.
  const unsigned count = unsigned(waiting - 1);
  if (pool.Room() < count) return;  // the lines wait for the next Finish
  pool.Hand(*this, pendingLines.data(), count);
  pendingLines.erase(pendingLines.begin(), pendingLines.end() - 1);
  linesBehind = true;
}

}  // namespace quorvalin::video
