// The game program's headless run as shipped (translated code linked, software pictures and
// sound): emulated frames per second and the multiple of real time, with translations and with
// QUORVALIN_NO_BLOCKS side by side; the frame's time split into the CPUs, the runtime, sound,
// video and the rest by a sampling profiler of the main thread in wall-clock time (so time the
// main thread waits for helper threads counts in the phase that waits), with the processor time
// of helper threads given apart; the state hash (--hash-log) timed apart. Prints figures to
// track; not a test.
//
//   game_bench [DISC [FRAMES]]   (default: the demo disc; FRAMES after the first 120, at least
//                                 a second of running; default 600)

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

timer_t g_timer;
bool g_timerMade = false;

// Every half millisecond of wall-clock time, delivered to the calling (main) thread only.
void StartProfiler() {
  for (auto& s : g_samples) s = 0;
  struct sigaction action = {};
  action.sa_handler = OnProfileTick;
  action.sa_flags = SA_RESTART;
  sigaction(SIGPROF, &action, nullptr);
  sigevent event = {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGPROF;
#ifdef sigev_notify_thread_id
  event.sigev_notify_thread_id = static_cast<pid_t>(syscall(SYS_gettid));
#else
  event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
#endif
  g_timerMade = timer_create(CLOCK_MONOTONIC, &event, &g_timer) == 0;
  if (!g_timerMade) {
    std::fprintf(stderr, "game_bench: no profiling timer; the split is left empty\n");
    return;
  }
  const itimerspec every{{0, 500'000}, {0, 500'000}};
  timer_settime(g_timer, 0, &every, nullptr);
}

void StopProfiler() {
  if (!g_timerMade) return;
  timer_delete(g_timer);
  g_timerMade = false;
}

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Result {
  uint64_t frames = 0;
  double seconds = 0;
  double hashSeconds = 0;  // per hash
  double helperSeconds = 0;  // processor time of threads other than the main one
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
  const double processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double mainStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const auto start = Clock::now();
  while (out.frames < frames || out.seconds < 1.0) {
    game.RunFrame();
    ++out.frames;
    out.seconds = Since(start);
  }
  // The two clocks are read one after the other: without helpers the difference is noise.
  out.helperSeconds = std::max(0.0, (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart) -
                                        (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainStart));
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
  std::printf(" | helper threads %.3f ms processor time/frame | hash log +%.3f ms/frame\n",
              1000.0 * r.helperSeconds / static_cast<double>(r.frames), 1000.0 * r.hashSeconds);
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
