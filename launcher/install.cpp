// Installing an update: download, verify, unpack, put the new files in place with a journal
// that undoes everything on a failure or after a crash, and start the new launcher program.

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "launcher/game_process.h"
#include "launcher/updater.h"

// POSIX leaves this declaration to the program. relaunch hands the variable on, so the new
// launcher inherits this one's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace launcher {

namespace {

std::string tar_program() {
  std::error_code ec;
  return fs::exists("/usr/bin/tar", ec) ? "/usr/bin/tar" : "/bin/tar";
}

// True when `base`/`rel` names the same place once every symbolic link is resolved, so no
// existing component of it is a link.
bool direct_path(const fs::path& base, const std::string& rel) {
  // The base is resolved first, so a link leading to the folder itself is accepted and only links
  // below it count. A path whose last parts don't exist yet still passes, since weakly_canonical
  // resolves just the existing part. With "bin" linked to /opt, "bin/x" resolves to /opt/x and is
  // refused.
  std::error_code ec;
  const fs::path root = fs::canonical(base, ec);
  if (ec) return false;
  const fs::path real = fs::weakly_canonical(root / rel, ec);
  return !ec && real == (root / rel).lexically_normal();
}

// Appends a line to the install journal and makes it durable before the move it describes.
bool journal(const fs::path& file, const std::string& line) {
  FILE* f = std::fopen(file.c_str(), "ae");
  if (f == nullptr) return false;
  // fflush hands the line to the system and fsync then pushes it to the disk, so the two can't
  // change places.
  bool ok =
      std::fputs((line + "\n").c_str(), f) >= 0 && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  // fclose stands before `ok` so that the file is closed even after a failed write.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

// A member name from `tar -t` that stays inside `top`.
bool member_inside(const std::string& name, const std::string& top) {
  // tar lists a directory with a trailing slash, which must go before the comparison with `top`.
  // The slash added to the prefix below keeps "app-2/x" from passing for a `top` of "app".
  std::string n = name;
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  if (n == top) return true;
  if (n.rfind(top + "/", 0) != 0) return false;
  return update_detail::safe_path(n);
}

}  // namespace

namespace update_detail {

// Works from the last line to the first, so a new file is taken away before the old one returns to
// its place. False means that there was no journal or that an old file couldn't be renamed back;
// in the second case the journal stays.
bool restore_journal(const fs::path& install, const fs::path& work) {
  std::ifstream in(work / "journal");
  if (!in) return false;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::error_code ec;
  bool restored = true;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string& line = *it;
    if (line.rfind("placed ", 0) == 0) {
      const std::string rel = line.substr(7);
      if (safe_path(rel) && direct_path(install, rel)) fs::remove(install / rel, ec);
    } else if (line.rfind("aside ", 0) == 0) {
      // Only the first space after the number splits the line, so a path may contain spaces:
      // "aside 12 bin/my game" gives the counter "12" and the path "bin/my game".
      const size_t space = line.find(' ', 6);
      if (space == std::string::npos) continue;
      const std::string counter = line.substr(6, space - 6), rel = line.substr(space + 1);
      // A counter of digits alone can't name anything outside work/old.
      if (counter.empty() || counter.find_first_not_of("0123456789") != std::string::npos ||
          !safe_path(rel) || !direct_path(install, rel)) {
        continue;
      }
      const fs::path aside = work / "old" / counter;
      // The line is written before the move it describes, so a crash between the two leaves
      // nothing under this number. The old file is then still in its place and must not be
      // removed.
      if (!fs::exists(fs::symlink_status(aside, ec))) continue;
      fs::remove(install / rel, ec);
      fs::rename(aside, install / rel, ec);
      restored = restored && !ec;
    }
  }
  if (restored) fs::remove(work / "journal", ec);
  return restored;
}

}  // namespace update_detail

bool Updater::do_install() {
  std::error_code ec;
  const fs::path work = install_folder / ".update";
  // This deletes a leftover journal together with the old files it refers to, so a restore_journal
  // that is still due has to run earlier.
  fs::remove_all(work, ec);
  ec.clear();
  // create_directories returns false for a folder that already exists, so leftovers that couldn't
  // be deleted end here too.
  if (!fs::create_directories(work / "old", ec) || ec) {
    set(failed, "Couldn't update: the launcher can't write to its folder (" +
                    install_folder.string() +
                    "). Move it to a folder of your own, or download the new version from the "
                    "releases page.");
    return false;
  }
  const Manifest& m = release_manifest;
  // Deletes the whole work folder, including the old files set aside there. Once files have been
  // moved, roll_back must therefore run before this.
  auto fail = [&](const std::string& reason) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
    set(failed, "Couldn't update: " + reason + " Nothing was changed.");
    return false;
  };
  const fs::path archive = work / m.archive;
  const fs::path unpack = work / "new";

  // The progress reporter looks at the archive's size four times a second until told to stop.
  std::mutex stop_mutex;
  std::condition_variable stop_signal;
  bool stop = false;
  // The thread uses this function's locals by reference, so it has to be joined before any return.
  std::thread reporter([&] {
    std::unique_lock<std::mutex> hold(stop_mutex);
    while (!stop) {
      hold.unlock();
      std::error_code e;
      const uintmax_t got = fs::file_size(archive, e);
      // Until curl has created the file the size can't be read and counts as 0.
      const uint64_t size = e ? 0 : got;
      {
        std::lock_guard<std::mutex> lock(mutex);
        progress =
            m.archive_size == 0
                ? 0
                : std::min(1.0, static_cast<double>(size) / static_cast<double>(m.archive_size));
        state = working;
        message = "Downloading " + update_detail::size_text(size) + " of " +
                  update_detail::size_text(m.archive_size) + "…";
      }
      // Neither mutex is held here, so the callback may take `mutex` to read the new progress.
      if (wake) wake();
      hold.lock();
      // The condition is tested before sleeping, so a stop set while the lock was released isn't
      // missed.
      stop_signal.wait_for(hold, std::chrono::milliseconds(250), [&] { return stop; });
    }
  });
  // Keeps this value when the address isn't allowed: nothing is downloaded, and the test of `code`
  // below ends the install.
  int code = 22;
  if (update_detail::address_allowed(archive_url)) {
    std::vector<std::string> args = update_detail::curl_base_arguments();
    for (const char* a : {"--connect-timeout", "15", "--speed-limit", "1024", "--speed-time", "60",
                          "--retry", "2", "--max-time", "3600"}) {
      args.emplace_back(a);
    }
    // Nothing much larger than the archive is taken in (an error page may be a little larger).
    args.emplace_back("--max-filesize");
    // An archive of 300000 bytes gets the floor of 1048576 as its limit, one of 5000000 bytes its
    // own size.
    args.push_back(std::to_string(std::max<uint64_t>(m.archive_size, 1 << 20)));
    for (const std::string& a : {std::string("-A"), std::string("razori-launcher"),
                                 std::string("-o"), archive.string(), archive_url}) {
      args.push_back(a);
    }
    code = run_program(curl_program(), args);
  }
  {
    std::lock_guard<std::mutex> hold(stop_mutex);
    stop = true;
  }
  stop_signal.notify_all();
  // Joined before any result is reported, so a late "Downloading" message can't overwrite it.
  reporter.join();
  if (code != 0) return fail(update_detail::curl_problem(code) + ".");
  const uintmax_t got = fs::file_size(archive, ec);
  // The cheap size test comes first; the hash is worked out only for a file of the right length.
  if (ec || got != m.archive_size || sha256_of_file(archive) != m.archive_sha256) {
    return fail("the download was not what the release says it is.");
  }

  set(working, "Unpacking…");
  fs::create_directories(unpack, ec);
  // Every member must lie inside the top folder before anything is written.
  std::string listing;
  int status = run_program(tar_program(), {"-tzf", archive.string()}, &listing);
  if (status == 0) {
    std::istringstream names(listing);
    for (std::string name; std::getline(names, name);) {
      if (!member_inside(name, m.top)) return fail("the download could not be unpacked (2).");
    }
    status = run_program(tar_program(), {"--no-same-owner", "--no-same-permissions", "-xzf",
                                         archive.string(), "-C", unpack.string()});
  }
  if (status != 0) {
    return fail("the download could not be unpacked (" + std::to_string(status) + ").");
  }
  fs::remove(archive, ec);
  const fs::path root = unpack / m.top;

  // The archive holds the release's files and nothing else: no links, no extra files.
  std::set<std::string> listed;
  for (const Entry& e : m.entries) listed.insert(e.path);
  // An error during the walk ends the loop through `ec`, which is tested after it, so a tree read
  // only in part doesn't pass.
  for (auto it = fs::recursive_directory_iterator(unpack, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const fs::file_status s = it->symlink_status(ec);
    const std::string rel = it->path().lexically_relative(root).generic_string();
    // Directories need no manifest entry, but one beside the top folder has a relative path such
    // as "../other" and is refused below.
    if (fs::is_directory(s) && (it->path() == root || rel.rfind("..", 0) != 0)) continue;
    if (!fs::is_regular_file(s) || listed.count(rel) == 0) {
      return fail(it->path().lexically_relative(unpack).generic_string() +
                  " was not what the release says it is.");
    }
  }
  if (ec) return fail("the download could not be unpacked (-1).");
  // The walk has ruled out extra files; this loop finds missing or altered ones, including those
  // that won't be moved.
  for (const Entry& e : m.entries) {
    const fs::path file = root / e.path;
    // The work folder is no place for a release's file.
    const bool own = e.path == ".update" || e.path.rfind(".update/", 0) == 0;
    const bool good = !own && direct_path(root, e.path) &&
                      fs::is_regular_file(fs::symlink_status(file, ec)) &&
                      fs::file_size(file, ec) == e.size && !ec && sha256_of_file(file) == e.sha256;
    if (!good) return fail(e.path + " was not what the release says it is.");
  }
  // All targets are tested before the first move, while the installation is still untouched.
  for (const size_t i : changed) {
    if (!direct_path(install_folder, m.entries[i].path)) {
      return fail(m.entries[i].path + " is reached through a symbolic link.");
    }
  }

  set(working, "Putting the new files in place…");
  const fs::path log = work / "journal";
  int counter = 0;
  std::vector<std::pair<fs::path, fs::path>> moved;
  std::vector<fs::path> placed;
  auto move_aside = [&](const std::string& rel) {
    const fs::path target = install_folder / rel;
    std::error_code e;
    const fs::file_status s = fs::symlink_status(target, e);
    // With nothing in the way there is no "aside" line, so undoing a newly added file only removes
    // it.
    if (e || !fs::exists(s)) return true;
    const fs::path aside = work / "old" / std::to_string(counter);
    if (!journal(log, "aside " + std::to_string(counter) + " " + rel)) return false;
    // Raised even if the rename then fails, so no number appears twice in the journal. Numbers
    // also let "bin/x" and "lib/x" share one flat folder.
    ++counter;
    fs::rename(target, aside, e);
    if (e) return false;
    moved.emplace_back(target, aside);
    return true;
  };
  // Undoes the moves from the lists in memory, which hold only renames that succeeded, without
  // reading the journal.
  auto roll_back = [&] {
    std::error_code e;
    for (const fs::path& p : placed) fs::remove(p, e);
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) fs::rename(it->second, it->first, e);
  };
  for (const size_t i : changed) {
    const Entry& e = m.entries[i];
    const fs::path target = install_folder / e.path;
    fs::create_directories(target.parent_path(), ec);
    // Tested again because the parent folders may have just been created.
    if (!direct_path(install_folder, e.path) || !move_aside(e.path)) {
      roll_back();
      return fail(e.path + " couldn't be moved aside.");
    }
    std::error_code e2;
    // A journal failure is turned into a rename error, so the file isn't moved without its line
    // and both cases share one way out.
    if (!journal(log, "placed " + e.path)) e2 = std::make_error_code(std::errc::io_error);
    if (!e2) fs::rename(root / e.path, target, e2);
    if (e2) {
      roll_back();
      return fail(e.path + " couldn't be put in place.");
    }
    placed.push_back(target);
    // The unpacked modes depend on the umask, so the manifest's executable flag decides the final
    // ones.
    fs::permissions(target, e.executable ? fs::perms(0755) : fs::perms(0644),
                    fs::perm_options::replace, ec);
  }
  std::set<std::string> kept;
  for (const Entry& e : m.entries) kept.insert(e.path);
  for (const Entry& e : installed_manifest.entries) {
    if (kept.count(e.path) != 0 || !direct_path(install_folder, e.path)) continue;
    const fs::path file = install_folder / e.path;
    // A file the new release no longer has is taken away only while its hash matches the installed
    // manifest; one that was edited stays.
    if (fs::is_regular_file(fs::symlink_status(file, ec)) && sha256_of_file(file) == e.sha256) {
      move_aside(e.path);
    }
  }
  // The journal goes first: from here on the new files stay.
  fs::remove(log, ec);
  // Were the old files deleted while the journal still existed, a later restore would remove the
  // new files with nothing to put back.
  fs::remove_all(work, ec);
  {
    std::lock_guard<std::mutex> lock(mutex);
    progress = 1;
  }
  set(restarting, "Starting the new version…");
  return true;
}

bool Updater::relaunch(const std::vector<std::string>& arguments) const {
  const std::string program = (program_folder / program_name).string();
  std::vector<std::string> texts;
  texts.push_back(program);
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // Pointers are taken only once `texts` is complete, since adding a string could move the others.
  // The copies exist because argv needs writable characters.
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Success means that the process was created, not that it goes on running; it isn't waited for.
  return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

}  // namespace launcher
