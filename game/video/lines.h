#pragma once
// The helper threads that draw software lines, the sets of line buffers the parts of a batch
// take while they draw (the last part of a batch drawn on the caller draws with the renderer's
// own), and the run of lines drawn behind the machine while it goes on.

#include <mutex>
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

struct LinePool {
  explicit LinePool(unsigned helpers);
  // A set of buffers no other part holds, and its return.
  LineBuffers& Take();
  void Give(LineBuffers& buffers);

  WorkPool threads;
  std::vector<LineBuffers> buffers;  // one for each part that can run at once
  std::mutex lock;
  std::vector<LineBuffers*> unused;
  // Lines drawn on a thread of their own while the machine goes on: those handed over and not
  // yet taken, whether the newest of them is drawn with the renderer's own buffers, whether the
  // thread's job runs (all under behindLock), the batch the job draws and the counts of every
  // batch since the job started (the renderer's own buffers count into the renderer's).
  std::mutex behindLock;
  std::vector<Renderer::LineState> behindQueue;
  bool behindOwn = false;
  bool behindRunning = false;
  std::vector<Renderer::LineState> behindLines;
  LineCounts behindCounts;
  Background behind;  // last: its thread starts once the rest is built
};

}  // namespace quorvalin::video
