/*
 * Starts other programs with posix_spawn and collects their exit code or output.
 * GameProcess::start() leaves the game running and has a thread wait for it, while output_of() and
 * run_program() block and read the child's standard output through a pipe. The waiting thread and
 * the GameProcess share a State object, through which the end of the game is reported before the
 * launcher is woken. Each child that was started is waited for, so none stays behind as a zombie
 * while the launcher runs.
 */
#include "launcher/game_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "launcher/wake.h"

// Handed to each spawn, so children inherit the launcher's environment.
extern char** environ;

namespace launcher {
namespace {

namespace fs = std::filesystem;

// The argument vector: the program, the arguments, a null end. Points into `texts`.
std::vector<char*> argument_vector(const std::string& program, const std::vector<std::string>& args,
                                   std::vector<std::string>& texts) {
  texts.clear();
  texts.push_back(program);
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken once `texts` is complete, since adding a string could move the others.
  // `texts` has to outlive the returned vector and stay unchanged until the spawn.
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  return argv;
}

// The child's exit code, -1 for a signal or when waiting fails.
int wait_for(pid_t pid) {
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result != pid) return -1;
  // The low seven bits hold the signal that ended the child and the next byte its exit code:
  // exit(3) gives 0x0300 and so 3, while SIGKILL gives 9 in the low bits and so -1.
  if ((status & 0x7f) != 0) return -1;
  return (status >> 8) & 0xff;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

GameProcess::GameProcess() : state_(std::make_shared<State>()) {}

GameProcess::~GameProcess() {
  // The game may outlive this object. The thread can be let go because it holds its own reference
  // to the State and does not touch the GameProcess.
  if (waiter_.joinable()) waiter_.detach();
}

bool GameProcess::start(const fs::path& program, const std::vector<std::string>& args,
                        const fs::path& folder, std::string& message, const fs::path& log) {
  if (state_->running.load()) {
    message = "The game is already running.";
    return false;
  }
  // The previous game has ended, but its thread must be joined before waiter_ can be assigned
  // again.
  if (waiter_.joinable()) waiter_.join();

  std::vector<std::string> texts;
  std::vector<char*> argv = argument_vector(program.string(), args, texts);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in order in the child, so a relative log path is resolved from `folder`.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  if (!log.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error becomes a copy of standard output, so both share one file position and do not
    // overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    message = "The game could not be started (" + std::to_string(error) + ").";
    return false;
  }
  // Set before the thread starts; otherwise a game that ends at once could have its reset
  // overwritten and seem to run for ever.
  state_->running.exchange(true);
  waiter_ = std::thread([pid, state = state_] {
    // The exit code is stored before `running` falls, so whoever sees the game ended can read its
    // code.
    state->exit_code.exchange(wait_for(pid));
    state->running.exchange(false);
    wake();
  });
  return true;
}

// Returns the whole output or nothing: on a timeout, or with more than `limit` bytes, the child is
// killed and the result is empty. `complete` tells an empty output from a failure.
std::string GameProcess::output_of(const fs::path& program, const std::vector<std::string>& args,
                                   int timeout_ms, bool* complete, size_t limit) {
  if (complete != nullptr) *complete = false;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of other children; the copy made as descriptor 1 stays
  // open in this one.
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  std::vector<std::string> texts;
  std::vector<char*> argv = argument_vector(program.string(), args, texts);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to be closed, or the read below would never see the end of the
  // output.
  close_fd(fds[1]);
  if (error != 0) {
    close_fd(fds[0]);
    return {};
  }

  std::string output;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[4096];
  // Exactly `limit` bytes are still allowed: with a limit of 10, the loop goes on at 10 to look
  // for the end and stops at 11.
  while (output.size() <= limit) {
    // The time left is worked out anew each round, so neither a signal nor a slow trickle of
    // output extends the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = true;
      break;
    }
    output.append(buffer, static_cast<size_t>(n));
  }
  close_fd(fds[0]);
  if (!ended || output.size() > limit) {
    ::kill(pid, SIGKILL);
    output.clear();
    ended = false;
  }
  wait_for(pid);
  if (complete != nullptr) *complete = ended;
  return output;
}

// Has no time limit. It returns -1 when the pipe or the start fails, leaving `output` untouched,
// and also when a signal ends the child. Standard error is discarded.
int run_program(const std::string& program, const std::vector<std::string>& args,
                std::string* output) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> texts;
  std::vector<char*> argv = argument_vector(program, args, texts);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Unlike posix_spawn, this searches PATH, so a bare name such as "curl" works.
  const int error = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close_fd(fds[1]);
  std::string collected;
  if (error == 0) {
    char buffer[16384];
    // The output is read to its end before waiting, because a child facing a full pipe would block
    // and never exit.
    for (;;) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      collected.append(buffer, static_cast<size_t>(n));
    }
  }
  close_fd(fds[0]);
  if (error != 0) return -1;
  const int code = wait_for(pid);
  if (output != nullptr) *output = std::move(collected);
  return code;
}

std::string curl_program() {
  std::error_code ec;
  return fs::exists("/usr/bin/curl", ec) ? "/usr/bin/curl" : "curl";
}

}  // namespace launcher
