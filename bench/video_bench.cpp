// The software renderer alone: frames per second of the picture tests' scenes, and, when the
// demo disc was built, the share of a headless frame's time spent in video; each with the lines
// drawn on the caller alone and with the default helper threads (QUORVALIN_THREADS), side by
// side. Prints figures to track; not a test.
//
//   video_bench [DEMO_DISC]   (default: the build's demo disc, when it exists)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "common/work_pool.h"
#include "game/machine/machine.h"
#include "game/port/port.h"
#include "tests/video/scenes.h"

namespace {

constexpr double kFramesPerSecond = 59.83;

using Clock = std::chrono::steady_clock;

// Runs `frame` until at least a second has passed; frames per second.
double Rate(const std::function<void(unsigned)>& frame) {
  unsigned n = 0;
  const auto start = Clock::now();
  double seconds = 0;
  do {
    for (unsigned i = 0; i < 16; ++i) frame(n++);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } while (seconds < 1.0);
  return n / seconds;
}

// Helper threads of the lines as shipped.
unsigned DefaultHelpers() {
  return quorvalin::WorkPool::DefaultHelpers(quorvalin::video::Renderer::kLineHelpers);
}

void MeasureScene(const char* name,
                  const std::function<void(quorvalin::video::test::Scene&)>& build, bool sprites) {
  // Alternating runs, the best of each side.
  double best[2] = {0, 0};
  const unsigned helpers[2] = {0, DefaultHelpers()};
  for (int i = 0; i < 2; ++i) {
    for (unsigned side = 0; side < 2; ++side) {
      quorvalin::video::test::Scene s;
      s.r.SetLineHelpers(helpers[side]);
      build(s);
      const double fps = Rate([&](unsigned frame) {
        if (sprites) quorvalin::video::test::SpriteField(s, frame);
        s.Render();
      });
      best[side] = std::max(best[side], fps);
    }
  }
  for (unsigned side = 0; side < 2; ++side)
    std::printf("renderer alone, %-34s %2u helpers %8.1f frames/s  %6.1f x real time\n", name,
                helpers[side], best[side], best[side] / kFramesPerSecond);
}

// Headless frames of the game program on the disc, drawn in software and with the renderer off.
void Headless(const std::string& disc) {
  // video: -1 the renderer off, else the lines' helper threads.
  auto run = [&](int video) {
    port::Port game;
    game.disc = disc;
    game.headless = true;
    if (!game.Init()) return 0.0;
    if (video < 0)
      game.machine->renderer->SetMode(quorvalin::video::Renderer::Mode::Off, {}, nullptr);
    else
      game.machine->renderer->SetLineHelpers(unsigned(video));
    for (unsigned i = 0; i < 120; ++i) game.RunFrame();  // past the start-up
    const double fps = Rate([&](unsigned) { game.RunFrame(); });
    game.Shutdown();
    return fps;
  };
  // Alternating runs, the best of each side: a busy machine slows single runs unevenly.
  const unsigned helpers[2] = {0, DefaultHelpers()};
  double drawn[2] = {0, 0};
  double dark = 0;
  for (int i = 0; i < 3; ++i) {
    for (unsigned side = 0; side < 2; ++side)
      drawn[side] = std::max(drawn[side], run(int(helpers[side])));
    dark = std::max(dark, run(-1));
  }
  if (drawn[0] <= 0 || drawn[1] <= 0 || dark <= 0) {
    std::printf("demo disc %s: could not start\n", disc.c_str());
    return;
  }
  std::printf("game program, headless, demo disc: %.1f frames/s with the renderer off\n", dark);
  for (unsigned side = 0; side < 2; ++side) {
    const double frame = 1.0 / drawn[side];
    const double video = frame - 1.0 / dark;
    std::printf(
        "  %2u helpers: %.1f frames/s drawn (%.3f ms a frame); video's share %.1f %%, the "
        "renderer alone at %.1f x real time\n",
        helpers[side], drawn[side], 1000.0 * frame, video > 0 ? 100.0 * video / frame : 0.0,
        video > 0 ? 1.0 / video / kFramesPerSecond : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures in order with the program's own lines
  using quorvalin::video::test::Floor;
  using quorvalin::video::test::FourLayers;
  MeasureScene("four cell layers:", FourLayers, false);
  MeasureScene("rotation floor:", Floor, false);
  MeasureScene("51 VDP1 commands over four layers:", FourLayers, true);

  const std::string disc =
      argc > 1 ? argv[1] : std::string(QUORVALIN_FIXTURE_DIR) + "/discs/demo.iso";
  if (std::filesystem::exists(disc))
    Headless(disc);
  else
    std::printf("no demo disc at %s: build the target demo_disc for the headless figures\n",
                disc.c_str());
  return 0;
}
