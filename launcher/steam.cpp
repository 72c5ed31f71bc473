/*
 * Writes desktop entries for a game and for the launcher, then has an outside program pass them to
 * Steam. SteamShortcuts::start() runs add_to_steam() on a worker thread; that finds the launcher's
 * own path, builds the Exec lines with desktop_exec(), writes the files and calls add() for each.
 * The result sentence travels back through the shared State, where take() collects it once. Both
 * entries are written before Steam is asked for anything, so a failed write hands over nothing.
 */
#include "launcher/steam.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/replace_file.h"
#include "launcher/wake.h"

extern char** environ;

namespace launcher {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "Korvane Drifthawk";
constexpr const char* kId = "korvane_drifthawk";
// The same file name for every game, which is how add_to_steam() notices that a launcher entry is
// already there.
constexpr const char* kLauncherEntry = "korvane_drifthawk-launcher.desktop";

// Unset and empty variables look the same to callers; building a std::string from a null pointer
// would be undefined.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Empty pieces of the PATH are skipped. The last piece ends at path.size(), so start then passes
// it and the loop stops: for "/usr/bin:/bin" start goes 0, 9, 14 against a size of 13.
bool on_path(const char* name) {
  const char* value = std::getenv("PATH");
  const std::string path = value != nullptr ? value : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      std::error_code ec;
      if (fs::exists(fs::path(path.substr(start, end - start)) / name, ec)) return true;
    }
    start = end + 1;
  }
  return false;
}

// A desktop entry string value: backslashes doubled, line breaks and tabs escaped.
std::string string_value(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One argument between double quotes, with the characters reserved there escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// An empty word is not plain, and neither is one with a space, a % or a byte above 127.
bool plain_word(const std::string& word) {
  for (const unsigned char c : word) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == '=' || c == '/';
    if (!ok) return false;
  }
  return !word.empty();
}

// `command` must come from desktop_exec(), already escaped as a string value; escaping it here
// again would double its backslashes. The other texts arrive raw.
bool write_entry(const fs::path& file, const std::string& name, const std::string& comment,
                 const std::string& command, const std::string& icon) {
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + string_value(name) + "\n";
  text += "Comment=" + string_value(comment) + "\n";
  text += "Exec=" + command + "\n";
  if (!icon.empty()) text += "Icon=" + string_value(icon) + "\n";
  text += "Terminal=false\nCategories=Game;\n";
  return razori::ReplaceFile(file.string(), text.data(), text.size());
}

// Runs a program found on the PATH and waits for it: its exit code, or -1 when it cannot be
// started or waited for or a signal ended it. The argument vector is made before the child
// exists, and the child gets the standard streams and no other descriptor of the launcher.
int run(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return -1;
  // posix_spawnp takes pointers to writable characters, hence the copy. The vector is complete
  // before its pointers are taken and must not grow afterwards, as moved strings would leave argv
  // dangling.
  std::vector<std::string> texts = arguments;
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  pid_t result;
  // A signal handled by the launcher can interrupt the wait; without the retry the child would
  // stay unreaped and its exit code be lost.
  do {
    result = ::waitpid(pid, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Blocks until the outside program exits. Only exit code 0 counts as taken; the -1 of a program
// that could not start is a failure like any other.
bool add(const fs::path& entry) {
  if (on_path("steamos-add-to-steam")) return run({"steamos-add-to-steam", entry.string()}) == 0;
  const int fd = ::open("/tmp/addnonsteamgamefile",
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  return run({"steam", steam_link(entry.string())}) == 0;
}

// In an AppImage /proc/self/exe points into a mount that vanishes when the program ends, so
// APPIMAGE, the path of the image file itself, comes first. An empty path means neither was found.
fs::path launcher_path() {
  const std::string appimage = env("APPIMAGE");
  if (!appimage.empty()) return appimage;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

}  // namespace

bool can_add_to_steam() { return on_path("steam") || on_path("steamos-add-to-steam"); }

std::string desktop_exec(const std::string& program, const std::string& option) {
  std::string line = quoted(program);
  size_t start = 0;
  while (start < option.size()) {
    size_t end = option.find(' ', start);
    if (end == std::string::npos) end = option.size();
    const std::string word = option.substr(start, end - start);
    if (!word.empty()) line += " " + (plain_word(word) ? word : quoted(word));
    start = end + 1;
  }
  std::string out;
  // Escaping runs in layers, innermost first: a backslash in the path becomes two in quoted() and
  // four in string_value(). The % is doubled last; a word such as a%b is quoted and ends as
  // "a%%b".
  for (const char c : string_value(line)) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string steam_link(const std::string& entry_path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string link = "steam://addnonsteamgame/";
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127. A slash, 0x2F, gives
  // kHex[2] and kHex[15], so "/home" becomes "%2Fhome".
  for (const unsigned char c : entry_path) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      link += static_cast<char>(c);
    } else {
      link += '%';
      link += kHex[c >> 4];
      link += kHex[c & 15];
    }
  }
  return link;
}

bool add_to_steam(std::string& message) { return add_to_steam(message, kTitle, kId, "--play"); }

bool add_to_steam(std::string& message, const std::string& title, const std::string& id,
                  const std::string& option) {
  if (std::getenv("HOME") == nullptr) {
    message = "No home folder.";
    return false;
  }
  const fs::path self = launcher_path();
  if (self.empty()) {
    message = "Can't tell where the launcher is.";
    return false;
  }
  const fs::path data = fs::path(env("HOME")) / ".local/share";
  const fs::path applications = data / "applications";
  const fs::path icons = data / "icons";
  std::error_code ec;
  // Errors are not looked at here: without the applications folder write_entry() fails below and
  // sets the message.
  fs::create_directories(applications, ec);
  fs::create_directories(icons, ec);

  // The picture is copied out because the AppImage's own folder is gone after exit. Without APPDIR
  // or the picture, icon stays empty and the entries get no Icon line.
  std::string icon;
  const std::string appdir = env("APPDIR");
  if (!appdir.empty() && fs::exists(fs::path(appdir) / "korvane_drifthawk.png", ec)) {
    const fs::path destination = icons / "korvane_drifthawk.png";
    fs::copy_file(fs::path(appdir) / "korvane_drifthawk.png", destination,
                  fs::copy_options::overwrite_existing, ec);
    icon = destination.string();
  }

  const bool own = id == kId;
  const fs::path game_entry = applications / (id + ".desktop");
  const fs::path launcher_entry = applications / kLauncherEntry;
  // This game's identifier rewrites the launcher entry each time. Any other one adds it only when
  // the file is absent, so a second game of a collection hands over just its own entry.
  const bool with_launcher = own || !fs::exists(launcher_entry, ec);
  const std::string launcher_name = own ? title + " Launcher" : kTitle;
  const std::string launcher_comment =
      own ? "Game file, features and controllers for " + title : "Games, features and controllers";

  bool written =
      write_entry(game_entry, title, "Play " + title, desktop_exec(self.string(), option), icon);
  if (written && with_launcher) {
    // With an empty option the Exec line is the program alone, which opens the launcher.
    written = write_entry(launcher_entry, launcher_name, launcher_comment,
                          desktop_exec(self.string(), ""), icon);
  }
  if (!written) {
    message = "Can't write the shortcuts in " + applications.string() + ".";
    return false;
  }
  bool added = add(game_entry);
  if (added && with_launcher) added = add(launcher_entry);
  if (!added) {
    message = "Steam didn't take the shortcuts. Is Steam running? You can add " +
              self.filename().string() +
              " with Steam's \"Add a Non-Steam Game\" instead (launch option " + option +
              " to skip the launcher).";
    return false;
  }
  message = "Added \"" + title + "\"";
  if (with_launcher) message += " and \"" + launcher_name + "\"";
  message += " to Steam (Library, Non-Steam). If you move this file, add them again.";
  return true;
}

// Owned jointly by SteamShortcuts and the worker, so a detached job can still store its result
// after the object is gone. `mutex` guards done and message; running is atomic and read without
// it.
struct SteamShortcuts::State {
  std::atomic<bool> running{false};
  std::mutex mutex;
  bool done = false;
  std::string message;
};

SteamShortcuts::SteamShortcuts() : state_(std::make_shared<State>()) {}

SteamShortcuts::~SteamShortcuts() {
  // Destroying a joinable std::thread ends the process, and joining would hold up the exit for as
  // long as Steam takes.
  if (worker_.joinable()) worker_.detach();
}

// The test of running and the store after it are separate steps, so calls must come from one
// thread.
bool SteamShortcuts::start(const std::string& title, const std::string& id,
                           const std::string& option) {
  if (state_->running.load()) return false;
  // The earlier job has already cleared running, so this wait is short. It is needed: assigning
  // over a joinable thread would end the process.
  if (worker_.joinable()) worker_.join();
  state_->running.store(true);
  // Captures the state and copies of the texts, never `this`, which may be destroyed first.
  worker_ = std::thread([state = state_, title, id, option] {
    std::string message;
    if (id.empty()) {
      add_to_steam(message);
    } else {
      add_to_steam(message, title, id, option);
    }
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->message = std::move(message);
      state->done = true;
    }
    // Cleared after the message is stored, so whoever sees running() turn false can already take()
    // it. wake() comes last, with both changes in place.
    state->running.store(false);
    wake();
  });
  return true;
}

bool SteamShortcuts::running() const { return state_->running.load(); }

bool SteamShortcuts::take(std::string& message) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->done) return false;
  state_->done = false;
  message = std::move(state_->message);
  return true;
}

}  // namespace launcher
