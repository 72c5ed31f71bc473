#pragma once
// Steam shortcuts: two desktop entries in the user's applications folder (one starts the game at
// once through the launcher, one opens the launcher), handed to Steam through
// steamos-add-to-steam when it is on the PATH, else through steam and a
// steam://addnonsteamgame/ link. The outside programs run on a worker thread of SteamShortcuts,
// never on the interface thread.

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace launcher {

// Whether `steam` or `steamos-add-to-steam` is a file in one of the PATH folders.
bool can_add_to_steam();

// This game: "Korvane Drifthawk", "korvane_drifthawk", "--play".
bool add_to_steam(std::string& message);

// Writes the game's entry (identifier `id`, launcher option `option`) and, for this game's
// identifier or when none exists yet, the launcher's entry, then hands them to Steam. The text
// for the player goes to `message`; true when Steam took every entry written.
bool add_to_steam(std::string& message, const std::string& title, const std::string& id,
                  const std::string& option);

// The value of a desktop entry's Exec key: the program as one quoted argument (", `, $ and
// backslash escaped), then the option's words, each quoted too when it holds more than letters,
// digits and -_.=/; the line then escaped as a string value (\ doubled, line breaks and tabs as \n,
// \r, \t) and every % doubled, so nothing is taken for a field code or ends the line.
std::string desktop_exec(const std::string& program, const std::string& option);

// "steam://addnonsteamgame/" and the path with every byte but letters, digits and -._~ as %XX.
std::string steam_link(const std::string& entry_path);

// One Add to Steam at a time on a worker thread; the interface polls for its message.
class SteamShortcuts {
 public:
  SteamShortcuts();
  ~SteamShortcuts();  // lets a running job finish by itself
  SteamShortcuts(const SteamShortcuts&) = delete;
  SteamShortcuts& operator=(const SteamShortcuts&) = delete;

  // False while a job runs; else starts one (empty `id` for this game's short form).
  bool start(const std::string& title = {}, const std::string& id = {},
             const std::string& option = {});
  bool running() const;
  // Moves a finished job's message into `message`; false when none is waiting.
  bool take(std::string& message);

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread worker_;
};

}  // namespace launcher
