// The game program's headless run as shipped (translated code linked, software pictures and
// sound): emulated frames per second and the multiple of real time, with translations and with
// QUORVALIN_NO_BLOCKS side by side; the frame's time split into the CPUs, the runtime, sound,
// video and the rest by a sampling profiler; the state hash (--hash-log) timed apart. Prints
// figures to track; not a test.
//
//   game_bench [DISC [FRAMES]]   (default: the demo disc; FRAMES after the first 120, at least
//                                 a second of running; default 600)

#include <sys/time.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/machine/profile_phase.h"
#include "game/port/port.h"

namespace {

using quorvalin::machine::kPhaseCount;
using Clock = std::chrono::steady_clock;

constexpr double kFramesPerSecond = 59.83;
constexpr unsigned kWarmUpFrames = 120;

volatile uint64_t g_samples[kPhaseCount];

void OnProfileTick(int) {
  const uint8_t phase = quorvalin::machine::g_phase;
  g_samples[phase] = g_samples[phase] + 1;
}

void StartProfiler() {
  for (auto& s : g_samples) s = 0;
  struct sigaction action = {};
  action.sa_handler = OnProfileTick;
  action.sa_flags = SA_RESTART;
  sigaction(SIGPROF, &action, nullptr);
  const itimerval every{{0, 500}, {0, 500}};  // every half millisecond of processor time
  setitimer(ITIMER_PROF, &every, nullptr);
}

void StopProfiler() {
  const itimerval off{};
  setitimer(ITIMER_PROF, &off, nullptr);
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Result {
  uint64_t frames = 0;
  double seconds = 0;
  double hashSeconds = 0;  // per hash
  uint64_t samples[kPhaseCount] = {};
  bool ok = false;
};

Result Measure(const std::string& disc, uint64_t frames, bool translated) {
  Result out;
  if (translated)
    unsetenv("QUORVALIN_NO_BLOCKS");
  else
    setenv("QUORVALIN_NO_BLOCKS", "1", 1);
  port::Port game;
  game.disc = disc;
  game.headless = true;
  if (!game.Init()) return out;
  for (unsigned i = 0; i < kWarmUpFrames; ++i) game.RunFrame();

  StartProfiler();
  const auto start = Clock::now();
  while (out.frames < frames || out.seconds < 1.0) {
    game.RunFrame();
    ++out.frames;
    out.seconds = Since(start);
  }
  StopProfiler();
  for (unsigned p = 0; p < kPhaseCount; ++p) out.samples[p] = g_samples[p];

  // The hash log's cost: the state hash of the last frame, repeated for a second.
  uint64_t hash = 0, hashes = 0;
  const auto hashStart = Clock::now();
  double hashTime = 0;
  while (hashTime < 1.0) {
    for (int i = 0; i < 20; ++i, ++hashes) hash ^= game.StateHash() + hashes;
    hashTime = Since(hashStart);
  }
  out.hashSeconds = hashTime / static_cast<double>(hashes);
  if (hash == 1) std::printf("(hash %016llx)\n", static_cast<unsigned long long>(hash));
  game.Shutdown();
  out.ok = true;
  return out;
}

void Print(const char* name, const Result& r) {
  const double frameMs = 1000.0 * r.seconds / static_cast<double>(r.frames);
  const double fps = static_cast<double>(r.frames) / r.seconds;
  std::printf("%-12s %7.1f frames/s %7.2f x real time %7.3f ms/frame |", name, fps,
              fps / kFramesPerSecond, frameMs);
  uint64_t total = 0;
  for (uint64_t s : r.samples) total += s;
  static const char* const kNames[kPhaseCount] = {"rest", "CPUs", "runtime", "sound", "video"};
  const unsigned order[] = {quorvalin::machine::kPhaseCpus, quorvalin::machine::kPhaseRuntime,
                            quorvalin::machine::kPhaseSound, quorvalin::machine::kPhaseVideo,
                            quorvalin::machine::kPhaseRest};
  for (unsigned p : order) {
    const double share = total != 0 ? static_cast<double>(r.samples[p]) / total : 0;
    std::printf(" %s %.3f ms (%.0f%%)", kNames[p], share * frameMs, 100 * share);
  }
  std::printf(" | hash log +%.3f ms/frame\n", 1000.0 * r.hashSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string disc =
      argc > 1 ? argv[1] : std::string(QUORVALIN_FIXTURE_DIR) + "/discs/demo.iso";
  const uint64_t frames = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 600;
  std::printf("game program, headless, %s: %llu frames after %u (at least 1 s each side)\n",
              disc.c_str(), static_cast<unsigned long long>(frames), kWarmUpFrames);
  const Result translated = Measure(disc, frames, true);
  const Result interpreted = Measure(disc, frames, false);
  if (!translated.ok || !interpreted.ok) return 1;
  Print("translated", translated);
  Print("interpreted", interpreted);
  const double ratio = (static_cast<double>(translated.frames) / translated.seconds) /
                       (static_cast<double>(interpreted.frames) / interpreted.seconds);
  const double realTime =
      static_cast<double>(translated.frames) / translated.seconds / kFramesPerSecond;
  std::printf("translated / interpreted: %.2fx; aim 20x real time with translations: %s\n", ratio,
              realTime >= 20 ? "met" : "not met");
  return 0;
}
