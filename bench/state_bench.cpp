// The cost of a save state and of a load, in microseconds, and the frame cost of run-ahead 1 and
// 2 as a multiple of a plain frame, on a disc played with random input. Each figure is measured
// for at least a second, side by side in one run. Prints figures; not a test.
//
//   state_bench [DISC]   (default: the state test disc)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/port/port.h"
#include "game/runtime/game.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Starts a port on the disc with the feature list, booted for 150 frames with random input.
bool Start(port::Port& game, const std::string& disc, const std::string& features) {
  game.disc = disc;
  game.headless = true;
  game.features = features;
  game.autoSeed = 7;
  if (!game.Init()) return false;
  for (int i = 0; i < 150; ++i) game.RunFrame();
  return true;
}

// Seconds per frame with run-ahead 0, 1 and 2, in alternating rounds of 20 frames on one game
// (so that a change in the machine's load falls on all three alike), each for at least a second.
void FrameCosts(const std::string& disc, double cost[3]) {
  port::Port game;
  double seconds[3] = {};
  uint64_t frames[3] = {};
  if (!Start(game, disc, "")) return;
  while (seconds[0] < 1.0 || seconds[1] < 1.0 || seconds[2] < 1.0) {
    for (int n = 0; n < 3; ++n) {
      quorvalin::SetFeatureValue("run_ahead", n);
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < 20; ++i) game.RunFrame();
      seconds[n] += Seconds(start);
      frames[n] += 20;
    }
  }
  game.Shutdown();
  for (int n = 0; n < 3; ++n) cost[n] = seconds[n] / static_cast<double>(frames[n]);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string disc =
      argc > 1 ? argv[1] : std::string(QUORVALIN_FIXTURE_DIR) + "/discs/states.iso";

  double saveSeconds = 0, loadSeconds = 0;
  uint64_t saves = 0, loads = 0;
  size_t size = 0;
  {
    port::Port game;
    if (!Start(game, disc, "")) return 1;
    std::vector<uint8_t> state;
    Clock::time_point start = Clock::now();
    do {
      for (int i = 0; i < 50; ++i) game.SaveStateData(state);
      saves += 50;
      saveSeconds = Seconds(start);
    } while (saveSeconds < 1.0);
    size = state.size();
    std::string error;
    start = Clock::now();
    do {
      for (int i = 0; i < 50; ++i)
        if (!game.LoadStateData(state, error)) {
          std::fprintf(stderr, "state_bench: %s\n", error.c_str());
          return 1;
        }
      loads += 50;
      loadSeconds = Seconds(start);
    } while (loadSeconds < 1.0);
    game.Shutdown();
  }
  double cost[3] = {};
  FrameCosts(disc, cost);
  const double plain = cost[0], one = cost[1], two = cost[2];
  std::printf("save states, %s (%zu bytes):\n", disc.c_str(), size);
  std::printf("  save: %8.1f us (%llu in %.2f s)\n", 1e6 * saveSeconds / saves,
              static_cast<unsigned long long>(saves), saveSeconds);
  std::printf("  load: %8.1f us (%llu in %.2f s)\n", 1e6 * loadSeconds / loads,
              static_cast<unsigned long long>(loads), loadSeconds);
  std::printf(
      "frame: %.1f us plain; run-ahead 1: %.1f us = %.2f x; run-ahead 2: %.1f us = %.2f x\n",
      1e6 * plain, 1e6 * one, plain > 0 ? one / plain : 0, 1e6 * two, plain > 0 ? two / plain : 0);
  return 0;
}
