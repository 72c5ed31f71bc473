// The windowed game program on the demo disc under a private Xvfb display, with SDL's disk
// audio driver playing in real time: frames per second and their spread over each 60-frame
// stretch, paced at 100 percent and unthrottled, and how far ahead the sound was queued.
// Prints figures to track; not a test.
//
//   window_bench [DISC [FRAMES]]   (default: the demo disc, 600 frames)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

// What one run yields. The vectors grow only from log lines that Measure could parse, and ok is
// set last. Check ok before averaging rates, because only ok tells that rates is not empty.
struct Figures {
  std::vector<double> rates;  // frames a second over each 60-frame stretch
  std::vector<double> ahead;  // ms of sound queued at each print
  // Time from the first logged multiple of 60 to the last one, so the frames before the first are
  // not counted.
  double seconds = 0;
  unsigned long long frames = 0;
  bool ok = false;
};

// Runs the game program once to its end with its stderr sent to a log file, then works the figures
// out of that log. The call blocks for the whole run. Both temporary file names depend only on
// this process's id, so calls must follow one another, as they do in main.
Figures Measure(const std::string& disc, unsigned long long frames, bool unthrottled) {
  Figures f;
  const std::string err = "/tmp/window_bench_" + std::to_string(getpid()) + ".log";
  const std::string sound = "/tmp/window_bench_" + std::to_string(getpid()) + ".raw";
  std::vector<std::string> args = {
      QUORVALIN_WITH_DISPLAY, QUORVALIN_GAME_PROGRAM, "--disc", disc, "--frames",
      std::to_string(frames)};
  if (unthrottled) args.push_back("--unthrottled");
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("QUORVALIN_WINDOW_LOG=1");
  env.push_back("SDL_AUDIO_DRIVER=disk");
  env.push_back("SDL_AUDIO_DISK_OUTPUT_FILE=" + sound);
  // These arrays hold bare pointers into args and env, so both must be complete by now: a later
  // push_back could move the strings and leave the pointers dangling. posix_spawn needs a null
  // entry at the end of each array.
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The log is read only after the child has ended, so no line is still to come.
  if (started) waitpid(pid, &status, 0);
  std::ifstream in(err);
  std::string line;
  double lastMs = -1;
  unsigned long long lastFrame = 0;
  double firstMs = -1;
  while (std::getline(in, line)) {
    unsigned long long pass = 0, frame = 0;
    double ms = 0;
    if (std::sscanf(line.c_str(), "window: pass %llu frame %llu at %lf ms:", &pass, &frame, &ms) !=
        3)
      continue;
    // The searched text is 8 characters long, so the number starts at + 8. This is sampled before
    // the 60-frame filter below.
    const size_t at = line.find("; audio ");
    if (at != std::string::npos) f.ahead.push_back(std::atof(line.c_str() + at + 8));
    if (frame == 0 || frame % 60 != 0) continue;
    if (firstMs < 0) firstMs = ms;
    // The first multiple of 60 only sets the starting point. Frame 60 at 2000 ms and frame 120 at
    // 3000 ms give 60 / 1.0 = 60 frames/s.
    if (lastMs >= 0 && frame > lastFrame)
      f.rates.push_back((frame - lastFrame) / ((ms - lastMs) / 1000.0));
    lastMs = ms;
    lastFrame = frame;
    f.frames = frame;
    f.seconds = (ms - firstMs) / 1000.0;
  }
  std::remove(err.c_str());
  std::remove(sound.c_str());
  // status means something only when a child was started. Fewer than two logged multiples of 60
  // leave no rate, and the run counts as failed, which keeps Print from dividing by zero.
  f.ok = started && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !f.rates.empty();
  return f;
}

void Print(const char* name, const Figures& f) {
  if (!f.ok) {
    std::printf("%-12s the run failed\n", name);
    return;
  }
  double sum = 0, squares = 0;
  for (double r : f.rates) sum += r;
  const double mean = sum / f.rates.size();
  for (double r : f.rates) squares += (r - mean) * (r - mean);
  const double spread = std::sqrt(squares / f.rates.size());
  const auto [lo, hi] = std::minmax_element(f.rates.begin(), f.rates.end());
  double aheadSum = 0;
  for (double a : f.ahead) aheadSum += a;
  // On an empty vector max_element returns end(), which must not be dereferenced.
  const double aheadMax = f.ahead.empty() ? 0 : *std::max_element(f.ahead.begin(), f.ahead.end());
  // One frame lasts about 16.73 ms, so 33.5 ms of queued sound prints as 2.00 frames.
  const double frameMs = 1000.0 / 59.765;
  std::printf(
      "%-12s %7.3f frames/s (min %7.3f, max %7.3f, spread %.3f) over %.1f s; sound queued ahead "
      "%.2f frames on average, %.2f at most\n",
      name, mean, *lo, *hi, spread, f.seconds,
      f.ahead.empty() ? 0.0 : aheadSum / f.ahead.size() / frameMs, aheadMax / frameMs);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string disc =
      argc > 1 ? argv[1] : std::string(QUORVALIN_FIXTURE_DIR) + "/discs/demo.iso";
  const unsigned long long frames = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 600;
  std::printf("window_bench: %s, %llu frames a run (the Saturn's 320-dot rate: 59.765/s)\n",
              disc.c_str(), frames);
  const Figures paced = Measure(disc, frames, false);
  // Starts after the paced run has ended, with twice the frames: 1200 by default.
  const Figures fast = Measure(disc, frames * 2, true);
  Print("100 %", paced);
  Print("unthrottled", fast);
  return paced.ok && fast.ok ? 0 : 1;
}
