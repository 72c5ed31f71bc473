#pragma once
// Multi-game runs of a collection: its modes with their options, and the run that plays the
// chosen games one after another, each ended with the mode's turn-over code starting the next.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/settings.h"

namespace launcher {

struct MultiSetting {
  const char* key = "";
  const char* label = "";
  const char* help = nullptr;
  std::vector<const char*> choices;
  int default_value = 0;
  const char* shown_if = nullptr;  // another setting's key, or none
  int shown_if_value = 0;
};

struct MultiHint {
  const char* title = "";
  const char* help = nullptr;
  std::vector<const char*> keys;
};

struct MultiMode {
  const char* key = "";
  const char* title = "";
  const char* description = "";
  std::vector<const char*> games;  // slot names that can take part
  std::vector<MultiSetting> settings;
  std::vector<MultiHint> hints;
  std::function<std::vector<std::string>(const std::vector<int>&)> arguments;  // may be empty
  int turn_over_code = 0;
};

// The mode's launcher.ini section, "multi." + key.
std::string multi_section(const MultiMode& mode);
// A setting's chosen index: the saved decimal number or the default, limited to the choices.
int multi_value(const razori::Ini& ini, const MultiMode& mode, size_t setting);
bool multi_shuffled(const razori::Ini& ini, const MultiMode& mode);
bool multi_chosen(const razori::Ini& ini, const MultiMode& mode, const std::string& game);
// Rewrites the mode's "off" list and saves launcher.ini.
void set_multi_chosen(razori::Ini& ini, const MultiMode& mode, const std::string& game, bool on);
// Whether a setting's row shows: no shown_if, a shown_if naming no setting, or the value matches.
bool multi_setting_shown(const razori::Ini& ini, const MultiMode& mode, size_t setting);

// One run. The launcher gives it the games (in play order), a way to start one and to tell
// whether one runs, and tells it when the run's current game ends.
class MultiRun {
 public:
  using Play = std::function<void(size_t slot, const std::vector<std::string>& extra)>;
  using Running = std::function<bool(size_t slot)>;

  // Starts the run of `games` (shuffled first when asked) with the option values. False, with
  // the message, when nothing could start.
  bool start(int mode, const MultiMode& spec, std::vector<size_t> games,
             const std::vector<int>& values, bool shuffled, const Play& play,
             const Running& running);
  // The current game ended with `exit_code`: a turn over starts the next, anything else ends the
  // run with a message naming `title`.
  void after(int exit_code, const std::string& title, const Play& play, const Running& running);
  // "Stop after this game": the running game goes on, nothing starts after it.
  void stop_after(const std::string& title);
  // The NOW PLAYING row's help for the current game's title.
  std::string help(const std::string& title) const;

  bool active() const { return mode_ >= 0; }
  int mode() const { return mode_; }
  size_t current() const { return games_.empty() ? 0 : games_[position_]; }
  size_t position() const { return position_; }
  size_t turns() const { return turns_; }
  const std::vector<size_t>& games() const { return games_; }
  const std::string& message() const { return message_; }

 private:
  bool play_next(const Play& play, const Running& running);
  void shuffle();

  const MultiMode* spec_ = nullptr;
  int mode_ = -1;
  std::vector<size_t> games_;
  std::vector<int> values_;
  bool shuffled_ = false;
  size_t position_ = 0;
  size_t turns_ = 0;
  std::string message_;
};

}  // namespace launcher
