#pragma once
// The launcher's self-updater: checks the release list for a newer version, reads its update
// manifest, downloads and verifies the release archive and puts the changed files in place,
// undoing everything on a failure. All network and file work runs on one worker thread; the
// interface only starts jobs and polls `status`.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace launcher {

class Updater {
 public:
  enum State {
    idle,
    checking,
    newest,
    available,
    not_updatable,
    working,
    restarting,
    failed,
  };

  struct Status {
    State state = idle;
    std::string new_version;
    std::string message;
    std::string release_page;
    std::string download_page;
    double progress = 0;
  };

  struct Entry {
    std::string sha256;
    std::string path;
    uint64_t size = 0;
    bool executable = false;
  };

  struct Manifest {
    std::string version;
    std::string archive;
    std::string archive_sha256;
    std::string top;
    uint64_t archive_size = 0;
    std::vector<Entry> entries;
  };

  Updater(std::filesystem::path program_folder, std::string program_name, std::string version,
          std::string repository, std::function<void()> wake);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  Status status() const;
  bool busy() const { return job_running.load(); }
  void check();
  void install();
  bool relaunch(const std::vector<std::string>& arguments) const;

  const std::filesystem::path& folder() const { return install_folder; }

  static const char* platform() { return "linux-x86_64"; }
  static int compare_versions(const std::string& a, const std::string& b);
  static bool parse_manifest(const std::string& text, Manifest& manifest);
  static std::string sha256_of_file(const std::filesystem::path& path);
  // The largest archive a manifest may name.
  static constexpr uint64_t max_archive_size = uint64_t(4) << 30;

 private:
  void set(State state, std::string message);
  void run(void (Updater::*job)());
  void check_work();
  void install_work();
  bool do_check();
  bool do_install();

  std::filesystem::path program_folder;
  std::filesystem::path install_folder;
  std::string program_name;
  std::string version;
  std::string repository;
  std::function<void()> wake;
  mutable std::mutex mutex;
  State state = idle;
  std::string new_version;
  std::string message;
  std::string release_page;
  std::string download_page;
  double progress = 0;
  std::thread worker;
  std::atomic<bool> job_running{false};
  Manifest release_manifest;
  Manifest installed_manifest;
  std::string archive_url;
  std::vector<size_t> changed;
};

// Helpers the updater shares between its check and its install; exposed for the tests.
namespace update_detail {
// True for a relative path of non-empty components other than "." and "..", joined by "/",
// with no backslash or colon.
bool safe_path(const std::string& text);
std::string plain_version(std::string version);
std::string size_text(uint64_t bytes);
std::string curl_problem(int code);
// The address rule of every download: no quotes or whitespace, https (or file: while
// RAZORI_UPDATE_RELEASES is set).
bool address_allowed(const std::string& address);
// The curl options every fetch starts with: no ~/.curlrc, https only (file: too while
// RAZORI_UPDATE_RELEASES is set), for redirects as well.
std::vector<std::string> curl_base_arguments();
std::string sha256_hex(const void* data, size_t size);
// Puts back what a crashed install moved aside, from the journal in `work`; true when all of it
// is back (the journal is then removed), false when there is no journal or something stayed.
bool restore_journal(const std::filesystem::path& install, const std::filesystem::path& work);
}  // namespace update_detail

}  // namespace launcher
