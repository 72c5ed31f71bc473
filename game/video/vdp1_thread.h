#pragma once
// The thread a renderer draws its VDP1 walks on, with the VDP1 memory and commands of the walk
// being drawn. A copy or a move of a renderer waits for both sides' walks and keeps its own
// thread: the thread never goes with the renderer's data.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "common/work_pool.h"
#include "game/video/vdp1.h"

namespace quorvalin::video {

class Vdp1Thread {
 public:
  Vdp1Thread() = default;
  Vdp1Thread(const Vdp1Thread& other) { other.Finish(); }
  Vdp1Thread(Vdp1Thread&& other) noexcept { other.Finish(); }
  Vdp1Thread& operator=(const Vdp1Thread& other) {
    Finish();
    other.Finish();
    whole = true;  // the memory the copy was made from is another's now
    return *this;
  }
  Vdp1Thread& operator=(Vdp1Thread&& other) noexcept {
    Finish();
    other.Finish();
    whole = true;
    return *this;
  }
  ~Vdp1Thread() { Finish(); }

  // True while a walk may still be drawing.
  bool Pending() const { return pending; }
  // Returns once the walk started last is drawn.
  void Finish() const {
    if (!pending) return;
    thread->Wait();
    pending = false;
  }
  // Starts `work` after the walk before; the thread is made on first use.
  void Start(std::function<void()> work) {
    Finish();
    if (!thread) thread = std::make_unique<Background>();
    pending = true;
    thread->Start(std::move(work));
  }
  // QUORVALIN_THREADS=0 or a single processor: every walk is drawn in place. Read once.
  static bool Wanted();

  std::vector<uint8_t> vram;      // VDP1 memory as the walk ended
  bool whole = true;              // the next copy is made whole, not only the pages written
  std::vector<Command> commands;  // the walk

 private:
  std::unique_ptr<Background> thread;
  mutable bool pending = false;
};

}  // namespace quorvalin::video
