// Emulated frames per second of the game program's headless run on a test disc (the whole
// port: machine, runtime, software drawing, state hash), and the multiple of real time.
// Prints figures to track; not a test.
//
//   game_bench [DISC [FRAMES]]   (default: the boot test disc, 3000 frames)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/port/port.h"

int main(int argc, char** argv) {
  const std::string disc =
      argc > 1 ? argv[1] : std::string(QUORVALIN_FIXTURE_DIR) + "/discs/boot.iso";
  const uint64_t frames = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 3000;
  constexpr double kFramesPerSecond = 59.83;

  port::Port game;
  game.disc = disc;
  game.headless = true;
  if (!game.Init()) return 1;
  uint64_t hash = 0;
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < frames; ++i) {
    game.RunFrame();
    hash ^= game.StateHash();  // what --hash-log costs
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  game.Shutdown();
  const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
  std::printf(
      "game program, headless, %s: %llu frames in %.3f s: %.1f frames/s, %.2f x real "
      "time (hash %016llx)\n",
      disc.c_str(), static_cast<unsigned long long>(frames), seconds, fps, fps / kFramesPerSecond,
      static_cast<unsigned long long>(hash));
  return 0;
}
