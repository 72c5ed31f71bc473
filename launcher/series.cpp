/*
 * Reads and saves a mode's options in launcher.ini and drives one run through the chosen games.
 * The option functions cache nothing, so a change in the Ini counts at the next call. start()
 * fills the state of a run and after() moves it on when a game exits; both launch through
 * play_next(). A run is active while mode_ is 0 or more; ending it leaves games_ and position_
 * alone, so current() still answers.
 */
#include "launcher/series.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>

#include "launcher/library.h"

namespace launcher {

std::string multi_section(const MultiMode& mode) { return std::string("multi.") + mode.key; }

int multi_value(const razori::Ini& ini, const MultiMode& mode, size_t setting) {
  const MultiSetting& s = mode.settings[setting];
  const std::string text = ini.get(multi_section(mode), s.key);
  long value = text.empty() ? s.default_value : std::strtol(text.c_str(), nullptr, 10);
  // The upper limit goes first: with three choices "7" becomes 2, and with none last is -1, which
  // the second test lifts to 0. Text that is no number reads as 0.
  const long last = static_cast<long>(s.choices.size()) - 1;
  if (value > last) value = last;
  if (value < 0) value = 0;
  return static_cast<int>(value);
}

bool multi_shuffled(const razori::Ini& ini, const MultiMode& mode) {
  return ini.get(multi_section(mode), "order") == "1";
}

// Only games left out are stored, so one the list has never named takes part.
bool multi_chosen(const razori::Ini& ini, const MultiMode& mode, const std::string& game) {
  const std::vector<std::string> off = split_list(ini.get(multi_section(mode), "off"));
  return std::find(off.begin(), off.end(), game) == off.end();
}

void set_multi_chosen(razori::Ini& ini, const MultiMode& mode, const std::string& game, bool on) {
  ini.set(multi_section(mode), "off", list_with(ini.get(multi_section(mode), "off"), game, !on));
  ini.save();
}

bool multi_setting_shown(const razori::Ini& ini, const MultiMode& mode, size_t setting) {
  const char* key = mode.settings[setting].shown_if;
  if (key == nullptr) return true;
  for (size_t i = 0; i < mode.settings.size(); ++i) {
    if (std::string(mode.settings[i].key) == key) {
      return multi_value(ini, mode, i) == mode.settings[setting].shown_if_value;
    }
  }
  return true;
}

void MultiRun::shuffle() {
  std::random_device device("default");
  std::mt19937 generator(device());
  std::shuffle(games_.begin(), games_.end(), generator);
}

bool MultiRun::start(int mode, const MultiMode& spec, std::vector<size_t> games,
                     const std::vector<int>& values, bool shuffled, const Play& play,
                     const Running& running) {
  mode_ = -1;
  games_ = std::move(games);
  message_.clear();
  position_ = 0;
  turns_ = 0;
  if (games_.empty()) return false;
  // Only the address is kept, so the mode must outlive the run.
  spec_ = &spec;
  values_ = values;
  shuffled_ = shuffled;
  if (shuffled_) shuffle();
  mode_ = mode;
  return play_next(play, running);
}

bool MultiRun::play_next(const Play& play, const Running& running) {
  const std::vector<std::string> extra =
      spec_->arguments ? spec_->arguments(values_) : std::vector<std::string>{};
  const size_t n = games_.size();
  for (size_t tries = 0; tries < n; ++tries) {
    const size_t slot = games_[position_];
    // Play returns nothing, so running() asked again afterwards is the test of success. A game
    // already running is not started twice but counts as a turn.
    if (!running(slot)) play(slot, extra);
    if (running(slot)) {
      ++turns_;
      return true;
    }
    position_ = (position_ + 1) % n;
  }
  message_ = "None of the games would start.";
  mode_ = -1;
  return false;
}

void MultiRun::after(int exit_code, const std::string& title, const Play& play,
                     const Running& running) {
  if (mode_ < 0) return;
  // Compared before the zero test below, so a mode whose turn-over code is 0 goes on after a plain
  // exit.
  if (exit_code == spec_->turn_over_code) {
    if (++position_ >= games_.size()) {
      position_ = 0;
      // A new round must not open with the game just played. A single game is left out, as its
      // front would equal last forever.
      if (shuffled_ && games_.size() > 1) {
        const size_t last = games_.back();
        do {
          shuffle();
        } while (games_.front() == last);
      }
    }
    play_next(play, running);
    return;
  }
  message_ = exit_code != 0
                 ? title + " stopped with code " + std::to_string(exit_code) + ": the run is over."
                 : title + " was quit: the run is over.";
  mode_ = -1;
}

void MultiRun::stop_after(const std::string& title) {
  mode_ = -1;
  message_ = "Stopped: " + title + " is the last.";
}

std::string MultiRun::help(const std::string& title) const {
  const size_t n = games_.size();
  std::string text = title + ": game " + std::to_string(position_ + 1) + " of " + std::to_string(n);
  // With three games, turn 3 adds nothing and turn 4 gives (4 - 1) / 3 + 1 = round 2.
  if (n > 0 && turns_ > n) text += " (round " + std::to_string((turns_ - 1) / n + 1) + ")";
  return text +
         ". Quit the game (its menu's Quit game, or close its window) to stop, or stop after "
         "this game.";
}

}  // namespace launcher
