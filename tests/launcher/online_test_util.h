#pragma once
// The online service of the tests (tests/launcher/online/lobby_server.py) on a port of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace online_test {

// lobby_server.py on a port of its own; its request lines are read as they come.
class LobbyServer {
 public:
  LobbyServer() {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string python = "/usr/bin/python3", script = LOBBY_SERVER;
    char* argv[] = {python.data(), script.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    port_ = line();
    EXPECT_FALSE(port_.empty()) << "the lobby server did not start";
  }
  ~LobbyServer() {
    close(stdin_);
    close(stdout_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + port_ + path; }
  // The next request the server took: "METHOD PATH BODY".
  std::string line() {
    std::string text;
    char c = 0;
    while (read(stdout_, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }
  void release() { ASSERT_EQ(write(stdin_, "release\n", 8), 8); }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1, stdout_ = -1;
  std::string port_;
};

}  // namespace online_test
