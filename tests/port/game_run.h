#pragma once
// The game program started as a child with its standard error in a file, its environment
// without the caller's QUORVALIN_ and SDL_AUDIO variables plus the ones given.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace quorvalin::test {

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct GameRun {
  pid_t pid = -1;
  std::filesystem::path err;

  GameRun(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& env, std::filesystem::path errPath)
      : err(std::move(errPath)) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The variables `env` sets replace inherited ones of the same name.
    const auto setHere = [&env](const std::string& item) {
      const std::string name = item.substr(0, item.find('=') + 1);
      for (const std::string& e : env)
        if (e.rfind(name, 0) == 0) return true;
      return false;
    };
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string item = *e;
      if (item.rfind("QUORVALIN_", 0) != 0 && item.rfind("SDL_AUDIO", 0) != 0 && !setHere(item))
        envText.push_back(item);
    }
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
      pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  GameRun(const GameRun&) = delete;
  GameRun& operator=(const GameRun&) = delete;
  // The exit code; -1 for a signal or a failed start.
  int Wait() {
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~GameRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      Wait();
    }
  }
  std::string Err() const { return ReadText(err); }
};

}  // namespace quorvalin::test
