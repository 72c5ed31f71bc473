// The updater against a release service on loopback over https, with its own certificate.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>

#include "updater_test_util.h"

// POSIX leaves it to the program to declare environ. Server hands it to posix_spawn, so the Python
// child gets this process's environment.
extern char** environ;

namespace {

using namespace updater_test;
using launcher_test::ScopedEnv;

// release_server.py serving `root`, with a certificate for 127.0.0.1 made for this run.
class Server {
 public:
  // Makes the certificate, starts the server and blocks until the child has written one line,
  // which is kept as the port. base() can therefore be used as soon as the constructor returns.
  explicit Server(const fs::path& root) : keys_("updater-keys") {
    cert_ = (keys_ / "cert.pem").string();
    const std::string key = (keys_ / "key.pem").string();
    // The certificate signs itself, so the same cert.pem can serve as the CA file in the tests.
    // The subjectAltName is needed because the client connects to an IP address, and -nodes leaves
    // the key without a passphrase nobody could type.
    EXPECT_EQ(launcher::run_program(
                  "/usr/bin/openssl",
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert_}),
              0);
    int in[2], out[2];
    // Close-on-exec keeps the child from inheriting the raw pipe ends; the copies that dup2 puts
    // on 0 and 1 stay open. If the child held its own in[1], closing stdin_ here would never give
    // it end of file.
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string python = "/usr/bin/python3", script = RELEASE_SERVER, folder = root.string();
    char* argv[] = {
        python.data(), script.data(), folder.data(), cert_.data(), const_cast<char*>(key.c_str()),
        nullptr};
    EXPECT_EQ(posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed before the read below. With out[1] still open here, a child
    // that died before printing would leave the loop waiting forever instead of ending it with an
    // empty port.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = line;
    EXPECT_FALSE(port_.empty()) << "the release server did not start";
  }
  // Closing the pipe is the only stop signal sent; waitpid then blocks until the child has exited.
  // The server must therefore end when its input does, or the test hangs here.
  ~Server() {
    close(stdin_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  // `how` is "", "/cut" or "/slow" (see release_server.py).
  std::string base(const char* how = "") const { return "https://127.0.0.1:" + port_ + how; }
  const std::string& cert() const { return cert_; }

 private:
  quorvalin::test::TempDir keys_;
  std::string cert_, port_;
  pid_t pid_ = 0;
  int stdin_ = -1;
};

class UpdaterHttps : public ::testing::Test {
 protected:
  UpdaterHttps() : install_("updater-install"), server_(releases_.path()) {}

  Files v1() { return {{kProgram, {"#!/bin/sh\necho one\n", true}}, {"a.txt", {"one"}}}; }
  Files v2() { return {{kProgram, {"#!/bin/sh\necho two\n", true}}, {"a.txt", {"two"}}}; }

  // One check, and one install if `install` is set and the check found a release. The environment
  // is set before the updater exists and restored after it is destroyed, so its whole life runs
  // under these values.
  Updater::Status run(const std::string& list, bool install) {
    ScopedEnv ca("CURL_CA_BUNDLE", server_.cert().c_str());
    ScopedEnv home("HOME", install_.path().c_str());  // a ~/.curlrc there is never read
    ScopedEnv releases("RAZORI_UPDATE_RELEASES", list.c_str());
    Updater updater(install_.path(), kProgram, "0.1.0", "o/r", nullptr);
    Updater::Status s = check(updater);
    if (install && s.state == Updater::available) {
      updater.install();
      wait_idle(updater);
      s = updater.status();
    }
    return s;
  }

  // Declared before server_, which takes its path in the constructor; members are built in this
  // order and destroyed in reverse, so the server stops first.
  Releases releases_;
  quorvalin::test::TempDir install_;
  Server server_;
};

TEST_F(UpdaterHttps, ChecksDownloadsAndInstalls) {
  lay_out(install_.path(), v1());
  // HOME is the install folder during run(). A curl that read this file would go through the proxy
  // on port 9 instead of straight to the server.
  write_file(install_ / ".curlrc", "proxy = \"http://127.0.0.1:9\"\n");
  // Has to come before publish(), which writes the base into the list and manifest addresses.
  releases_.base = server_.base();
  releases_.add({.tag = "v0.2.0", .files = v2()});
  const Updater::Status s = run(releases_.publish(), true);
  ASSERT_EQ(s.state, Updater::restarting) << s.message;
  EXPECT_EQ(read_file(install_ / "a.txt"), "two");
}

TEST_F(UpdaterHttps, DownloadCutShortOrMissingChangesNothing) {
  lay_out(install_.path(), v1());
  // Taken before any attempt, with the bytes and mode of each entry, so even a left-over work
  // folder would make the later comparisons fail.
  const auto before = snapshot(install_.path());
  releases_.base = server_.base("/cut");
  releases_.add({.tag = "v0.2.0", .files = v2()});
  Updater::Status s = run(releases_.publish(), true);
  EXPECT_EQ(s.state, Updater::failed);
  EXPECT_EQ(s.message, "Couldn't update: the download failed (curl 18). Nothing was changed.");
  EXPECT_EQ(snapshot(install_.path()), before);

  releases_.base = server_.base();
  const std::string list = releases_.publish();
  // Only the archive goes. The list and manifest are still served, so the check succeeds and the
  // failure falls in the install.
  fs::remove(releases_.path() / "v0.2.0/release.tar.gz");
  s = run(list, true);
  EXPECT_EQ(s.message,
            "Couldn't update: the file was not found on the server. Nothing was changed.");
  EXPECT_EQ(snapshot(install_.path()), before);

  EXPECT_EQ(run(server_.base() + "/nowhere.json", false).message,
            "Couldn't check for a new version: the file was not found on the server.");
}

TEST_F(UpdaterHttps, DownloadProgressIsReported) {
  lay_out(install_.path(), v1());
  Files files = v2();
  // Random bytes hardly compress, so the archive stays near 300000 bytes and its size is shown in
  // KB. The fixed seed gives the same bytes in each run.
  std::mt19937 rng(7);
  std::string noise(300000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  files["noise.bin"] = {noise};
  releases_.base = server_.base("/slow");
  releases_.add({.tag = "v0.2.0", .files = files});
  ScopedEnv ca("CURL_CA_BUNDLE", server_.cert().c_str());
  ScopedEnv releases("RAZORI_UPDATE_RELEASES", releases_.publish().c_str());
  Updater updater(install_.path(), kProgram, "0.1.0", "o/r", nullptr);
  ASSERT_EQ(check(updater).state, Updater::available);
  updater.install();
  // While the server pauses half way, the reporter shows part of the archive on disk.
  std::string partial;
  // Polls every 10 ms and keeps the last message seen strictly between start and end. If none is
  // seen, partial stays empty and the last expectation fails.
  while (updater.busy()) {
    const Updater::Status s = updater.status();
    if (s.progress > 0 && s.progress < 1 && s.message.rfind("Downloading ", 0) == 0) {
      partial = s.message;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(updater.status().state, Updater::restarting) << updater.status().message;
  const std::string total =
      launcher::update_detail::size_text(fs::file_size(releases_.path() / "v0.2.0/release.tar.gz"));
  EXPECT_NE(partial.find(" KB of " + total + "…"), std::string::npos) << partial;
}

}  // namespace
