#pragma once
// Child processes of the launcher: the game program, started with an argument vector in the
// player folder and watched by a thread of its own, and outside programs whose output is read.
// No shell is ever involved; every descriptor the launcher makes is close-on-exec.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace launcher {

class GameProcess {
 public:
  GameProcess();
  ~GameProcess();  // lets a running game's watcher go on by itself
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  // Starts the program with `args` in `folder`, its standard output and error going to `log`
  // (emptied first; none when empty). False with `message` filled when it cannot start.
  bool start(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::filesystem::path& folder, std::string& message,
             const std::filesystem::path& log);

  bool running() const { return state_->running.load(); }
  // The last ended game's exit code, -1 when a signal ended it or it could not be waited for.
  int exit_code() const { return state_->exit_code.load(); }

  // Whatever the program writes to its standard output until it ends, at most `limit` bytes.
  // A program still running after `timeout_ms` milliseconds, or writing more, is killed and
  // `complete` (when given) is false.
  static std::string output_of(const std::filesystem::path& program,
                               const std::vector<std::string>& args, int timeout_ms = 5000,
                               bool* complete = nullptr, size_t limit = size_t(4) << 20);

 private:
  struct State {
    std::atomic<bool> running{false};
    std::atomic<int> exit_code{0};
  };
  std::thread waiter_;
  std::shared_ptr<State> state_;
};

// Runs a program (a bare name is looked up in PATH) and collects its standard output into
// `output` when given. Returns its exit code, or -1 when it cannot be started, ends by a signal
// or cannot be waited for.
int run_program(const std::string& program, const std::vector<std::string>& args,
                std::string* output = nullptr);

// "/usr/bin/curl" when it exists, else "curl".
std::string curl_program();

}  // namespace launcher
