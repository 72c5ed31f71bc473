// Headless frames per second of the game program on the demo disc drawn by the GPU back end at
// internal scales 1, 2 and 4 (lavapipe here), beside the software renderer in the same run.
// Prints figures to track; not a test.
//
//   gpu_bench [DEMO_DISC]   (default: the build's demo disc)

#include <chrono>
#include <cstdio>
#include <string>

#include "game/port/port.h"

namespace {

using Clock = std::chrono::steady_clock;

// Frames per second of the disc's headless run, timed for at least a second after the start-up.
double Rate(const std::string& disc, const std::string& video, int scale) {
  port::Port game;
  game.disc = disc;
  game.headless = true;
  game.video = video;
  game.internalScale = scale;
  if (!game.Init()) return 0.0;
  for (unsigned i = 0; i < 120; ++i) game.RunFrame();
  unsigned n = 0;
  const auto start = Clock::now();
  double seconds = 0;
  do {
    game.RunFrame();
    ++n;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } while (seconds < 1.0);
  game.Shutdown();
  return n / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string disc =
      argc > 1 ? argv[1] : std::string(QUORVALIN_FIXTURE_DIR) + "/discs/demo.iso";
  std::printf("demo disc, headless, picture read back each frame as shipped\n");
  // The GPU first: a software run takes the widescreen choice out of the game's feature list.
  for (int scale : {1, 2, 4})
    std::printf("  gpu, internal x%d    %8.1f frames/s\n", scale, Rate(disc, "gpu", scale));
  std::printf("  software            %8.1f frames/s\n", Rate(disc, "software", 0));
  return 0;
}
