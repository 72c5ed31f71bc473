// The launcher's processor time while its window is idle, beside the same launcher drawing
// every frame (a press script of blanks keeps it drawing). Runs the shipped program on SDL's
// offscreen video driver (unless SDL_VIDEO_DRIVER names another) with a private player folder.
//   launcher_idle_bench [SECONDS]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// utime + stime of a process, in clock ticks.
long long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long utime = 0;
  long long stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) {
      stime = std::atoll(field.c_str());
      break;
    }
  }
  return utime + stime;
}

// The share of one core the launcher used over `seconds`, after a second to settle.
double measure(const std::vector<std::string>& args, double seconds) {
  std::vector<std::string> texts = {LAUNCHER_PROGRAM};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, LAUNCHER_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "launcher_idle_bench: cannot start %s\n", LAUNCHER_PROGRAM);
    std::exit(1);
  }
  usleep(1000000);
  const long long start = cpu_ticks(pid);
  usleep(static_cast<useconds_t>(seconds * 1e6));
  const long long end = cpu_ticks(pid);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return double(end - start) / double(sysconf(_SC_CLK_TCK)) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  char folder[] = "/tmp/launcher-idle-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  setenv("KORVANE_DRIFTHAWK_HOME", folder, 1);
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);  // a display given by the caller is kept
  const double idle = measure({}, seconds);
  const double drawing = measure({"--press", std::string(4000, ' ')}, seconds);
  std::printf("launcher over %.1f s: idle %.2f %% of one core, drawing every frame %.2f %%\n",
              seconds, idle * 100.0, drawing * 100.0);
  std::filesystem::remove_all(folder);
  return 0;
}
