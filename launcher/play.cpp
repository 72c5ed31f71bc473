// Starting a game: the Play button, the feature list of the game program, and "--play".
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <system_error>

#include "common/feature_list.h"
#include "launcher/app.h"
#include "launcher/folders.h"
#include "launcher/ui.h"
#include "launcher/updater_card.h"

namespace fs = std::filesystem;

namespace {

constexpr char kNoProgram[] = "The game program wasn't found next to the launcher.";

// Missing parents are made too and existing folders are fine. Errors go into a code nobody reads,
// so a failure here doesn't stop the start.
void make_folders(const launcher::Description& description, const fs::path& folder) {
  std::error_code ec;
  if (description.wants_saves) fs::create_directories(folder / "saves", ec);
  fs::create_directories(folder / "logs", ec);
}

}  // namespace

// Check level 2 is the one that rules out playing; other levels let the game start. Games in other
// slots aren't looked at here, while play_button also refuses when any is running.
bool App::can_play(size_t index) const {
  const Slot& s = *slots[index];
  return check_of(index).level != 2 && !s.checking.load() && s.has_program() &&
         !s.process.running() && !launcher::updating();
}

// Tests again for a running game or update, but not for the check level or a missing program, so
// callers look at those first. A failed start leaves its reason in the slot's message, which
// play_note shows.
void App::play(size_t index, const std::vector<std::string>& extra) {
  Slot& s = *slots[index];
  if (s.process.running() || launcher::updating()) return;
  s.message.clear();
  make_folders(*s.description, s.folder);
  // Saved before the process starts, so the file on disk holds the current settings while the game
  // runs. The baseline then records the feature values of this start.
  s.ini.save();
  s.baseline = razori::FeatureValues(s.ini, s.features);
  launcher::Target target;
  target.description = s.description;
  target.game_section = s.game_section;
  target.display_section = s.display_section;
  target.folder = s.folder;
  std::vector<std::string> args = launcher::arguments_for(launcher_ini, target);
  args.insert(args.end(), extra.begin(), extra.end());
  // Seen as running from now, so an end before the next frame is still noticed.
  if (s.process.start(s.program(), args, s.folder, s.message, s.folder / "logs" / "game.log")) {
    s.was_running = true;
  }
}

// Returns whether the button was usable this frame, not whether it was pressed. The value is taken
// before play runs, so it is still true in the frame that starts the game.
bool App::play_button(size_t index, float width) {
  Slot& s = *slots[index];
  const int level = check_of(index).level;
  const bool enabled = !s.checking.load() && level != 2 && s.has_program() &&
                       !s.process.running() && !any_running() && !launcher::updating();
  const ui::Palette& p = ui::palette();
  if (s.description->feature_summary) {
    const std::string preset = razori::Preset(s.ini);
    const std::string line =
        preset == "pure" ? std::string("Features: Pure (exactly as ") + s.description->pure_as + ")"
        : preset == "enhanced" ? "Features: Enhanced"
                               : "Features: Custom";
    ui::text(line.c_str(), ui::regular, 12.5f, p.text_secondary);
    ui::gap(12);
  }
  // ImGui takes the ID from "###" on, so the button keeps its identity when the label changes.
  const char* label = s.process.running() ? "Playing…###play" : "Play###play";
  if (ui::button(label, ui::primary, 200, enabled, 48)) play(index, {});
  // A pending focus request: it waits while the button is disabled, moves the focus here once it
  // is enabled, and is dropped if the navigation focus has gone to another item meanwhile.
  if (play_focus != 0) {
    if (ImGui::GetCurrentContext()->NavId == play_focus) {
      if (enabled) {
        ui::focus_item();
        play_focus = 0;
      }
    } else {
      play_focus = 0;
    }
  }
  // Read after the button, so a start that failed just now shows its message in the same frame.
  const std::string line = play_note(index);
  if (!line.empty()) {
    ui::gap(10);
    ui::text(line.c_str(), ui::regular, 12.5f, p.danger, width);
  }
  return enabled;
}

// The first reason that applies wins: no program, then a message from the last start, then a
// nonzero exit code of a game that has ended. Empty means there is nothing to tell.
std::string App::play_note(size_t index) const {
  const Slot& s = *slots[index];
  if (!s.has_program()) return kNoProgram;
  if (!s.message.empty()) return s.message;
  if (!s.process.running() && s.process.exit_code() != 0) {
    return "The game stopped with code " + std::to_string(s.process.exit_code()) + ".";
  }
  return {};
}

void App::load_features(Slot& s) {
  s.features.clear();
  s.features_note.clear();
  if (!s.has_program()) {
    s.features_note = kNoProgram;
    return;
  }
  bool complete = false;
  const std::string text = launcher::GameProcess::output_of(s.program(), {"--list-features"},
                                                            features_timeout_ms_, &complete);
  // Output cut off by the timeout is dropped whole, so a partial list is never taken for the full
  // one.
  if (!complete) {
    s.features_note = "The game program didn't list its features in time.";
    return;
  }
  s.features = razori::ParseFeatureList(text);
  bool blank = true;
  // Blank output counts as a program without features and gives no note. Only other text that
  // yields no feature is reported as unreadable.
  for (const char c : text) blank = blank && (c == '\n' || c == '\r' || c == ' ' || c == '\t');
  if (s.features.empty() && !blank) {
    s.features_note = "The game program's list of features couldn't be read.";
  }
}

// Starts a game without the launcher's window and waits for it. Returns the game's exit code, or 1
// if it isn't set up or can't start.
int play_directly(const std::string& name, const std::vector<std::string>& extra,
                  const fs::path& base) {
  const std::vector<launcher::Target> all = launcher::targets();
  // An empty or unknown name falls back to the first target, so the list must not be empty. The
  // pointer leads into this list, which has to live until the end of the function.
  const launcher::Target* target = &all.front();
  for (const launcher::Target& t : all) {
    if (t.name == name) target = &t;
  }
  const launcher::Description& description = *target->description;
  razori::Ini launcher_ini(launcher::player_folder(base) / "launcher.ini");
  launcher_ini.load();
  // Only a description with a game page has its file checked; others go straight to the start.
  if (description.has_game_page) {
    const std::string file = launcher_ini.get(target->game_section, description.file_key);
    if (description.check_file(file).level == 2) {
      std::fprintf(stderr, "%s: %s\n", target->title.c_str(), description.not_set_up);
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, target->title.c_str(),
                               description.not_set_up, nullptr);
      return 1;
    }
  }
  make_folders(description, target->folder);
  std::vector<std::string> args = launcher::arguments_for(launcher_ini, *target);
  args.insert(args.end(), extra.begin(), extra.end());
  launcher::GameProcess process;
  std::string message;
  if (!process.start(launcher::program_path(target->id, base), args, target->folder, message,
                     target->folder / "logs" / "game.log")) {
    std::fprintf(stderr, "%s: %s\n", target->title.c_str(), message.c_str());
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, target->title.c_str(), message.c_str(), nullptr);
    return 1;
  }
  while (process.running()) SDL_Delay(100);
  return process.exit_code();
}
