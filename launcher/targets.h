#pragma once
// The games the launcher serves, where their programs lie, and the game program's command line
// built from the description, launcher.ini and the player folder.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/settings.h"
#include "launcher/description.h"

namespace launcher {

// One game the launcher can serve.
struct Target {
  const Description* description = nullptr;
  std::string name;  // inside a collection of games; empty here
  std::string title;
  std::string id;  // also the game program's file name
  std::string series;
  std::string game_section;
  std::string display_section;
  std::filesystem::path folder;  // the player folder
};

// What the command-line builder is given.
struct Launch {
  std::string file;  // the game file as stored
  std::filesystem::path folder;
  std::function<bool(const char*)> is_on;           // a display switch counts as on
  std::function<std::string(const char*)> file_of;  // the game file of another target
};

// The targets of this build: the one game, in the player folder.
std::vector<Target> targets();

// The game program `id` in `base`: `id` + "_app" when that exists, else `id`.
std::filesystem::path program_path(const std::string& id, const std::filesystem::path& base);

// The stored state of a display switch: a default-on switch is off only for "0", any other only
// on for "1".
bool toggle_state(const razori::Ini& launcher_ini, const std::string& section,
                  const Toggle& toggle);

// Whether the switch `key` counts as on, its `needs` followed.
bool toggle_on(const razori::Ini& launcher_ini, const Description& description,
               const std::string& section, const std::string& key);

// The command line for a target, without the program itself.
std::vector<std::string> arguments_for(const razori::Ini& launcher_ini, const Target& target);

// This game's part of the command line: disc, backup, settings and the display switches.
std::vector<std::string> arguments(const Launch& launch);

// A file:// address for a path, every byte but letters, digits and "/-_.~:" escaped.
std::string file_url(const std::filesystem::path& path);

}  // namespace launcher

namespace launcher {

// Whether an address from the network may be opened in the browser: https only.
bool openable_address(const std::string& address);

}  // namespace launcher
