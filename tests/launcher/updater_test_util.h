#pragma once
// Releases for the updater tests: a folder of release lists, manifests and archives served as
// file: addresses (or by release_server.py over https on loopback), and an install folder laid
// out as a release's download.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "launcher/game_process.h"
#include "launcher/updater.h"
#include "launcher_test_util.h"
#include "tests/support/temp_dir.h"

namespace updater_test {

namespace fs = std::filesystem;
using launcher::Updater;
using launcher_test::read_file;
using launcher_test::write_file;

inline const char* kProgram = "korvane_drifthawk-launcher";

struct File {
  std::string bytes;
  bool executable = false;
};
using Files = std::map<std::string, File>;

inline std::string digest(const std::string& bytes) {
  return launcher::update_detail::sha256_hex(bytes.data(), bytes.size());
}

// One release: its files, and what goes wrong with it.
struct Release {
  std::string tag{};
  Files files{};
  bool prerelease = false;
  bool draft = false;
  bool with_manifest = true;
  std::string manifest_version{};  // empty: the tag without its v
  // Runs over the unpacked tree before it is packed (an extra file, a link, a missing one).
  std::function<void(const fs::path& top)> tamper{};
  std::vector<std::string> tar_extra{};  // more tar options when packing
  std::string manifest_extra{};          // lines appended to the manifest
  long long size_offset = 0;             // added to the archive size the manifest states
  bool corrupt_archive = false;          // one byte of the archive changed after hashing
  std::string archive_name = "release.tar.gz";
};

inline void run_tar(const std::vector<std::string>& args) {
  ASSERT_EQ(launcher::run_program("/usr/bin/tar", args), 0);
}

class Releases {
 public:
  Releases() : dir_("updater-releases") {}
  const fs::path& path() const { return dir_.path(); }

  // The base of every address: file: or the https server's.
  std::string base = "file://";

  void add(Release r) { releases_.push_back(std::move(r)); }
  void clear() { releases_.clear(); }

  // Writes every release's folder and the list; returns the list's address.
  std::string publish() {
    std::string list = "[";
    for (const Release& r : releases_) {
      const std::string version = r.tag.substr(r.tag[0] == 'v' ? 1 : 0);
      const fs::path folder = path() / r.tag;
      const fs::path top = folder / "stage" / "release";
      fs::remove_all(folder);
      std::string lines;
      for (const auto& [name, file] : r.files) {
        write_file(top / name, file.bytes);
        lines += "file " + digest(file.bytes) + " " + std::to_string(file.bytes.size()) +
                 (file.executable ? " x " : " - ") + name + "\n";
      }
      if (r.tamper) r.tamper(top);
      std::vector<std::string> args = r.tar_extra;
      for (const std::string& a :
           {std::string("-czf"), (folder / r.archive_name).string(), std::string("-C"),
            (folder / "stage").string(), std::string("release")}) {
        args.push_back(a);
      }
      run_tar(args);
      std::string archive = read_file(folder / r.archive_name);
      const std::string sum = digest(archive);
      if (r.corrupt_archive) {
        archive[archive.size() / 2] ^= 1;
        write_file(folder / r.archive_name, archive);
      }
      const std::string manifest = "razori-update 2\nversion " +
                                   (r.manifest_version.empty() ? version : r.manifest_version) +
                                   "\narchive " + sum + " " +
                                   std::to_string(archive.size() + r.size_offset) + " " +
                                   r.archive_name + "\ntop release\n" + lines + r.manifest_extra;
      write_file(folder / "update-linux-x86_64.txt", manifest);
      if (list.size() > 1) list += ",";
      list += "{\"tag_name\":\"" + r.tag + "\",\"html_url\":\"https://example.org/" + r.tag +
              "\",\"draft\":" + (r.draft ? "true" : "false") +
              ",\"prerelease\":" + (r.prerelease ? "true" : "false") + ",\"assets\":[";
      if (r.with_manifest) {
        list += "{\"name\":\"update-linux-x86_64.txt\",\"browser_download_url\":\"" + base +
                (folder / "update-linux-x86_64.txt").string() + "\"}";
      }
      list += "]}";
    }
    list += "]";
    write_file(path() / "releases.json", list);
    return base + (path() / "releases.json").string();
  }

 private:
  quorvalin::test::TempDir dir_;
  std::vector<Release> releases_;
};

// The files of a release laid out in `folder` as its download would be.
inline void lay_out(const fs::path& folder, const Files& files) {
  for (const auto& [name, file] : files) {
    write_file(folder / name, file.bytes);
    fs::permissions(folder / name, file.executable ? fs::perms(0755) : fs::perms(0644));
  }
}

// Every file, link and folder under `folder` with its bytes and mode, for exact comparisons.
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string rel = entry.path().lexically_relative(folder).generic_string();
    const fs::file_status s = entry.symlink_status();
    std::string value = std::to_string(static_cast<int>(s.permissions())) + ":";
    if (fs::is_symlink(s)) {
      value += "link " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(s)) {
      value += "folder";
    } else {
      value += read_file(entry.path());
    }
    tree[rel] = value;
  }
  return tree;
}

inline void wait_idle(const Updater& updater) {
  while (updater.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

inline Updater::Status check(Updater& updater) {
  updater.check();
  wait_idle(updater);
  return updater.status();
}

}  // namespace updater_test
