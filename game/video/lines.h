#pragma once
// The helper threads that draw software lines while the machine goes on, each with its own set
// of line buffers (the newest line, drawn on the caller, draws with the renderer's own).

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/work_pool.h"
#include "game/video/renderer.h"

namespace quorvalin::video {

struct LineBuffers {
  LineBuffers();
  Renderer::LineWork Work(const Renderer::LineState& state);

  Renderer::LayerLine layerLines[6];
  std::vector<uint8_t> windowLines[7];
  std::vector<uint32_t> spriteColor;
  std::vector<uint8_t> spritePriorityLine;
  std::vector<uint8_t> spriteSpecial;
  std::vector<uint8_t> spriteMsb;
  std::vector<uint8_t> best;
  std::vector<uint8_t> candidates;
  Renderer::PatternCache patternCaches[6];
  std::vector<int32_t> planeX[2];
  std::vector<int32_t> planeY[2];
  std::vector<uint8_t> transparent[2];
};

// The counts a batch of lines makes, added to the renderer's once it is drawn.
struct LineCounts {
  Renderer::LayerStats layerStats[6] = {};
  uint64_t linesComposed = 0;
  uint64_t linesWithoutColorCalc = 0;

  void Add(const LineCounts& other);
};

// The helper threads and the lines handed to them. A line handed is taken by the first thread
// free, in the order handed, and drawn with that thread's buffers; the caller takes those left
// when it needs them all drawn (Finish).
struct LinePool {
  explicit LinePool(unsigned helpers);
  ~LinePool();
  LinePool(const LinePool&) = delete;
  LinePool& operator=(const LinePool&) = delete;

  unsigned Helpers() const { return unsigned(threads.size()); }
  // Lines that can still be handed before the next Finish.
  unsigned Room() const { return kSlots - unsigned(handed - finishedAt); }
  // Hands lines of `r` to the helpers (at most Room()).
  void Hand(Renderer& r, const Renderer::LineState* lines, unsigned count);
  // Draws on the caller the lines no helper has taken, waits for the rest, and adds the counts
  // of every line handed since the last Finish to `total`.
  void Finish(LineCounts& total);

  static constexpr unsigned kSlots = 1024;

 private:
  void Loop(unsigned index);
  // Takes and draws one line handed with the buffers and counts of `index`; false when none.
  bool DrawOne(unsigned index);
  void WakeOne();

  std::vector<Renderer::LineState> slots;  // line i handed is slot i % kSlots
  std::vector<Renderer*> owners;
  std::vector<LineBuffers> buffers;  // one for each helper, the caller's last
  std::vector<LineCounts> counts;
  std::atomic<uint64_t> handed{0};  // written by the caller only
  std::atomic<uint64_t> next{0};    // the next line to take
  std::atomic<uint64_t> done{0};
  uint64_t finishedAt = 0;  // handed at the last Finish
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable allDone;
  std::atomic<unsigned> sleepers{0};  // changed under `lock`
  std::atomic<unsigned> lookers{0};   // helpers looking for lines before they sleep
  bool waiting = false;               // the caller waits in Finish (under `lock`)
  std::atomic<bool> stopping{false};
  std::vector<std::thread> threads;  // last: they start once the rest is built
};

}  // namespace quorvalin::video
