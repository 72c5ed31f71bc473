#pragma once
// The helper threads that draw a batch of software lines, and the sets of line buffers the
// parts of a batch take while they draw (the last part draws with the renderer's own).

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

struct LinePool {
  explicit LinePool(unsigned helpers);
  // A set of buffers no other part holds, and its return.
  LineBuffers& Take();
  void Give(LineBuffers& buffers);

  WorkPool threads;
  std::vector<LineBuffers> buffers;  // one for each part that can run at once
  std::mutex lock;
  std::vector<LineBuffers*> unused;
};

}  // namespace quorvalin::video
