#pragma once
// What the launcher knows of the one game it serves: the texts of its pages, the kind of file the
// player chooses and how it is checked, the display switches and how the command line is built.

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/bindings.h"
#include "launcher/online.h"

namespace launcher {

// The result of a game-file check. Only level 2 keeps the game from starting.
struct FileCheck {
  int level = 2;  // 0 the known release, 1 another release, 2 not usable
  std::string message;
};

// One display switch, stored as "1" or "0" under the game's display section of launcher.ini.
struct Toggle {
  const char* key = "";
  const char* label = "";
  const char* help = "";
  bool on_by_default = false;
  const char* needs = nullptr;  // key of a switch that must be on for this one to count
};

struct Launch;

// A page the game adds in front of the standard ones (none for this game).
struct OwnPage {
  std::string name;
  std::function<void()> draw;
  std::function<void(const std::string&)> on_drop;
  std::function<bool()> busy;
};

// A folder the player may choose for the game, passed with its own option (none for this game).
struct FolderOption {
  std::string key;
  std::string label;
  std::string empty_text;
  std::string option;
};

struct Description {
  const char* subtitle = "";
  std::vector<OwnPage> own_pages;
  bool has_game_page = false;
  const char* features_title = "";
  const char* features_text = nullptr;
  bool has_presets = false;
  const char* pure_as = "";
  const char* file_title = "";
  const char* intro = "";
  const char* no_file = "";
  const char* not_set_up = "";
  const char* file_kind = "";
  const char* extensions = "";
  const char* file_key = "";
  std::function<FileCheck(const std::string&)> check_file;
  bool slow_check = false;
  std::function<std::string(const std::filesystem::path&)> file_beside;
  std::function<std::vector<std::string>(const std::filesystem::path&)> files_in;
  std::function<std::vector<std::string>(const Launch&)> command_line;
  bool wants_saves = false;
  const char* mute_option = nullptr;
  std::vector<FolderOption> folders;
  bool feature_summary = false;
  std::vector<Toggle> toggles;
  razori::BindTable buttons;  // the bindable actions and their defaults
  const char* help_title = "";
  std::vector<std::pair<std::string, std::string>> help;
  Online online;  // none for this game

  Description() = default;
  Description(const Description&) = delete;
  Description& operator=(const Description&) = delete;
};

// The one description, built on the first call.
const Description* describe();

// Whether "fullscreen" is on by default: on a console-like desktop only.
bool fullscreen_by_default();

// The disc check: whether the file is a disc image of this game's known release.
FileCheck check_disc(const std::string& path);

// The n bytes without their trailing NUL and space bytes.
std::string trimmed(const char* bytes, size_t n);

// Every byte passed through tolower.
std::string lower(const std::string& text);

// The source revision the build records (none).
std::string source_revision();

}  // namespace launcher
