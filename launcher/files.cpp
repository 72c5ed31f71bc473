// Choosing the game file: the system dialog, the own file browser, dropped files and the folder
// search, and the two cards that show the result (GAME DISC, YOUR FILES).
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "launcher/app.h"
#include "launcher/folders.h"
#include "launcher/layout.h"
#include "launcher/ui.h"
#include "launcher/wake.h"

namespace fs = std::filesystem;

namespace {

// The patterns of a description's extensions, lower-cased: "cue;iso" gives {"cue", "iso"}.
std::vector<std::string> patterns_of(const char* extensions) {
  // `extensions` must not be null, since the loop ends only at its terminator, which also closes
  // the last piece. Empty pieces are dropped, so "cue;;ISO;" gives {"cue", "iso"}.
  std::vector<std::string> patterns;
  std::string piece;
  for (const char* c = extensions;; ++c) {
    if (*c == ';' || *c == '\0') {
      if (!piece.empty()) patterns.push_back(launcher::lower(piece));
      piece.clear();
      if (*c == '\0') break;
    } else {
      piece += *c;
    }
  }
  // With no pattern left, "*" makes matches() accept every name, so an empty list filters nothing.
  if (patterns.empty()) patterns.push_back("*");
  return patterns;
}

// Compares without regard to case: "Disc.CUE" has the extension ".CUE", becomes "cue" and is found
// in {"cue", "iso"}. This relies on patterns_of() having lower-cased the patterns. "*" is tested
// first because it also admits names without an extension.
bool matches(const std::vector<std::string>& patterns, const fs::path& name) {
  const std::string extension = name.extension().string();
  for (const std::string& p : patterns) {
    if (p == "*") return true;
  }
  // A name without an extension gives "", and one ending in a dot gives "."; neither has letters
  // left to compare once the dot is cut off.
  if (extension.size() < 2) return false;
  const std::string bare = launcher::lower(extension.substr(1));
  return std::find(patterns.begin(), patterns.end(), bare) != patterns.end();
}

}  // namespace

// Stores the path, saves it to the ini and then checks the file, on a thread of its own when the
// description calls the check slow. The path is saved before the verdict is known, so a file that
// fails the check is remembered too. While a check of this slot is running, the call does nothing.
void App::use_game_file(size_t index, const std::string& path) {
  Slot& s = *slots[index];
  if (s.checking.load()) return;
  // The last check has finished but its thread may still be joinable, and assigning to a joinable
  // std::thread ends the program.
  if (s.checker.joinable()) s.checker.join();
  {
    std::lock_guard<std::mutex> lock(mutex);
    s.file = path;
  }
  launcher_ini.set(s.game_section, s.description->file_key, path);
  launcher_ini.save();
  if (s.description->slow_check) {
    // Raised before the thread starts, so the worker's own reset cannot come first and leave the
    // slot marked as checking.
    s.checking.exchange(true);
    // The worker takes the path and the check function by value, but the slot by reference, so the
    // slot has to outlive the thread.
    s.checker = std::thread([this, &s, path, check = s.description->check_file] {
      // The check runs without the mutex, so drawing code such as file_card() is not held up while
      // a large file is read.
      launcher::FileCheck result = check(path);
      {
        std::lock_guard<std::mutex> lock(mutex);
        s.check = std::move(result);
      }
      // Lowered after the result is stored, so code that sees the check as finished and then takes
      // the mutex reads the new verdict. The wake comes last, to have that verdict drawn.
      s.checking.exchange(false);
      launcher::wake();
    });
  } else {
    launcher::FileCheck result = s.description->check_file(path);
    std::lock_guard<std::mutex> lock(mutex);
    s.check = std::move(result);
  }
}

// Opens the system dialog and returns without waiting for an answer. The callback leaves the
// choice in chosen_path, and chosen_slot, noted here beforehand, tells which slot it is for.
void App::choose_game_file(size_t index) {
  const Slot& s = *slots[index];
  std::string start;
  {
    std::lock_guard<std::mutex> lock(mutex);
    chosen_slot = index;
    if (!s.file.empty()) start = fs::path(s.file).parent_path().string();
  }
  // Static because SDL reads the filter until the callback has run, which can be long after this
  // method has returned.
  static SDL_DialogFileFilter filter;
  filter.name = s.description->file_kind;
  filter.pattern = s.description->extensions;
  SDL_ShowOpenFileDialog(
      [](void* user, const char* const* files, int) {
        App* app = static_cast<App*>(user);
        // SDL passes a null list on an error and a list starting with null when the player
        // cancels; in both cases chosen_path stays as it was. The lock is needed because SDL may
        // run the callback on another thread.
        if (files != nullptr && files[0] != nullptr) {
          std::lock_guard<std::mutex> lock(app->mutex);
          app->chosen_path = files[0];
          app->chosen_is_folder = false;
        }
        launcher::wake();
      },
      this, window, &filter, 1, start.empty() ? nullptr : start.c_str(), false);
}

// Looks for a file for each slot that has a program, on a background thread. `folder` may also be
// a file: browser() passes one when no slot was named, and then that path is the sole candidate. A
// call during a running search is ignored.
void App::find_in(const std::string& folder) {
  if (searching.load()) return;
  if (search_thread.joinable()) search_thread.join();
  searching.exchange(true);
  search_message.clear();
  // The slot numbers and description pointers are gathered here and copied into the thread, so the
  // search does not have to walk `slots` itself.
  std::vector<std::pair<size_t, const launcher::Description*>> games;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i]->has_program()) games.emplace_back(i, slots[i]->description);
  }
  search_thread = std::thread([this, folder, games] {
    std::vector<std::pair<size_t, std::string>> results;
    for (const auto& [index, description] : games) {
      // The folder itself, then what the game names in it, else every file in the folder and
      // one level of folders below whose extension the game's file may have.
      std::vector<std::string> candidates = {folder};
      std::error_code ec;
      if (fs::is_directory(folder, ec)) {
        if (description->files_in) {
          for (const std::string& f : description->files_in(folder)) candidates.push_back(f);
        } else {
          const std::vector<std::string> patterns = patterns_of(description->extensions);
          std::vector<std::string> files;
          for (fs::recursive_directory_iterator
                   it(folder, fs::directory_options::skip_permission_denied, ec),
               end;
               !ec && it != end; it.increment(ec)) {
            if (it.depth() > 1) {
              it.disable_recursion_pending();
              continue;
            }
            // Entries of the folder have depth 0 and those of its subfolders depth 1, where the
            // descent stops. From /g, both /g/a.cue and /g/sub/b.cue are considered, but
            // /g/sub/x/c.cue is not reached.
            if (it.depth() == 1) it.disable_recursion_pending();
            std::error_code type_error;
            if (it->is_regular_file(type_error) && matches(patterns, it->path().filename())) {
              files.push_back(it->path().string());
            }
          }
          // Directory iteration has no defined order. Sorting makes the same folder give the same
          // pick each time, as the first accepted candidate wins.
          std::sort(files.begin(), files.end());
          candidates.insert(candidates.end(), files.begin(), files.end());
        }
      }
      for (const std::string& candidate : candidates) {
        std::error_code status_error;
        const fs::file_status status = fs::status(candidate, status_error);
        if (status.type() == fs::file_type::none || status.type() == fs::file_type::not_found) {
          continue;
        }
        // Level 2 is a rejection; a file of another level is accepted and ends the search for this
        // game. At most one result per slot is reported, and none when nothing fits.
        if (description->check_file(candidate).level != 2) {
          results.emplace_back(index, candidate);
          break;
        }
      }
    }
    {
      // The results and search_done are published together under the mutex, and `searching` falls
      // after that, so a new search cannot begin before these results are in place.
      std::lock_guard<std::mutex> lock(mutex);
      found = std::move(results);
      search_done = true;
    }
    searching.exchange(false);
    launcher::wake();
  });
}

// Picks a starting folder and asks for the popup. It prefers the folder of the slot's own file,
// then that of the first slot with a file, then the home folder. `index` may lie past the last
// slot, which stands for no particular game.
void App::open_browser(size_t index, bool for_folder) {
  browse_slot = index;
  browse_for_folder = for_folder;
  fs::path start;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (index < slots.size() && !slots[index]->file.empty()) {
      start = fs::path(slots[index]->file).parent_path();
    } else {
      for (const auto& s : slots) {
        if (!s->file.empty()) {
          start = fs::path(s->file).parent_path();
          break;
        }
      }
    }
  }
  std::error_code ec;
  // The remembered folder may be gone by now, for instance on a drive that has been unplugged.
  if (start.empty() || !fs::is_directory(start, ec)) {
    const char* home = SDL_GetUserFolder(SDL_FOLDER_HOME);
    start = home != nullptr ? fs::path(home) : fs::current_path(ec);
  }
  list_folder(start);
  // This is a request: browser() opens the popup on its next call and clears the flag.
  browse_open = true;
}

// Rebuilds the list for one folder, so browse_slot has to be set first: it decides whose
// extensions filter the files. Without a valid slot the launcher's own description is used. A
// folder that cannot be read gives an empty list, not an error.
void App::list_folder(const fs::path& folder) {
  const launcher::Description* d =
      browse_slot < slots.size() ? slots[browse_slot]->description : description;
  const std::vector<std::string> patterns = patterns_of(d->extensions);
  browse_folder = folder.lexically_normal();
  // A trailing separator leaves an empty last component, and the parent of "/games/" is just
  // "/games", so the ".." row would seem to do nothing. Stripping it here avoids that; the root
  // itself is left alone.
  if (!browse_folder.has_filename() && browse_folder.has_parent_path() &&
      browse_folder != browse_folder.root_path()) {
    browse_folder = browse_folder.parent_path();
  }
  browse_entries.clear();
  std::error_code ec;
  for (fs::directory_iterator it(browse_folder, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Names starting with a dot, hidden by custom on Unix, are left out for files and folders
    // alike.
    if (name.empty() || name[0] == '.') continue;
    std::error_code type_error;
    const bool is_folder = fs::is_directory(it->path(), type_error);
    if (!is_folder && !matches(patterns, it->path().filename())) continue;
    browse_entries.push_back({name, is_folder});
  }
  // Folders come before files, and each group is sorted without regard to case.
  std::sort(browse_entries.begin(), browse_entries.end(),
            [](const BrowseEntry& a, const BrowseEntry& b) {
              if (a.is_folder != b.is_folder) return a.is_folder;
              return launcher::lower(a.name) < launcher::lower(b.name);
            });
  browse_refocus = true;
}

// Draws the popup for one frame, and has to be called every frame while it is to stay up. A click
// on a folder lists it, a click on a file uses it and closes the popup.
void App::browser() {
  if (browse_open) {
    ImGui::OpenPopup("##browse");
    browse_open = false;
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float w = std::min(viewport->Size.x - ui::px(48), ui::px(640));
  const float h = std::min(viewport->Size.y - ui::px(48), ui::px(520));
  ImGui::SetNextWindowSize(ImVec2(w, h));
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui::px(18), ui::px(18)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, ui::px(14));
  const bool open =
      ImGui::BeginPopupModal("##browse", nullptr,
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  // Both styles are popped before the early return, so the push and pop counts match whether or
  // not the popup is open. EndPopup, by contrast, may be called only when it is open.
  ImGui::PopStyleVar(2);
  if (!open) return;
  const ui::Palette& p = ui::palette();
  ui::text(browse_for_folder ? "Choose the folder your games are in" : "Choose the file",
           ui::semibold, 17, p.text);
  ui::gap(4);
  ui::text(ui::fit_start(browse_folder.string(), ui::regular, 12.5f, w - ui::px(36)).c_str(),
           ui::regular, 12.5f, p.text_secondary);
  ui::gap(12);
  bool close = false;
  // The folder to go to is only noted while the rows are drawn. list_folder() clears
  // browse_entries, so calling it inside the loop would leave `entry` dangling.
  fs::path go_to;
  ImGui::BeginChild("##list", ImVec2(w - ui::px(36), ImGui::GetContentRegionAvail().y - ui::px(48)),
                    0, ImGuiWindowFlags_NavFlattened);
  // The flag is cleared at once so that the refocus happens in a single frame, but the rows below
  // still need its value. The first row drawn takes the focus: ".." where there is one, else the
  // first entry.
  const bool refocus_now = browse_refocus;
  if (browse_refocus) {
    browse_refocus = false;
    ImGui::SetScrollY(0);
  }
  // The row width is in unscaled units, hence the division here and the ui::px(row) further down.
  const float row = (w - ui::px(36) - ui::px(14)) / ui::scale();
  bool focused = false;
  // The parent of the root is the root itself, so no ".." row is offered there.
  if (browse_folder.has_parent_path() && browse_folder.parent_path() != browse_folder) {
    if (ui::list_item("..", false, row)) go_to = browse_folder.parent_path();
    if (refocus_now) {
      ui::focus_item();
      focused = true;
    }
  }
  for (size_t i = 0; i < browse_entries.size(); ++i) {
    const BrowseEntry& entry = browse_entries[i];
    // Labels may be shortened until two look the same, so the index keeps their ImGui ids apart.
    ImGui::PushID(static_cast<int>(i));
    const std::string shown = ui::fit_start(entry.name + (entry.is_folder ? "/" : ""), ui::regular,
                                            14, ui::px(row) - ui::px(24));
    if (ui::list_item(shown.c_str(), false, row)) {
      if (entry.is_folder) {
        go_to = browse_folder / entry.name;
      } else {
        const std::string file = (browse_folder / entry.name).string();
        // With a valid slot the file goes straight to that slot. Otherwise find_in() tries it
        // against the games and reports which of them accept it.
        if (browse_slot < slots.size()) {
          use_game_file(browse_slot, file);
        } else {
          find_in(file);
        }
        close = true;
      }
    }
    if (refocus_now && !focused) {
      ui::focus_item();
      focused = true;
    }
    ImGui::PopID();
  }
  if (browse_entries.empty()) {
    ui::gap(8);
    ui::text("Nothing here to choose.", ui::regular, 14, p.text_secondary);
  }
  ImGui::EndChild();
  ui::gap(12);
  if (ui::button("Cancel", ui::secondary, 110, true, 36) ||
      ImGui::IsKeyPressed(ImGuiKey_Escape, false) ||
      ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false)) {
    close = true;
  }
  if (browse_for_folder) {
    ImGui::SameLine(0, ui::px(10));
    if (ui::button("Use this folder", ui::primary, 160, true, 36)) {
      find_in(browse_folder.string());
      close = true;
    }
  }
  // The rows are finished, so the list can now be replaced; the new folder shows from the next
  // frame.
  if (!go_to.empty()) list_folder(go_to);
  if (close) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void App::file_card(size_t index, float width) {
  const Slot& s = *slots[index];
  std::string file;
  launcher::FileCheck check;
  {
    // The checker thread writes s.check under this mutex, so copies are taken and the lock is
    // released before drawing.
    std::lock_guard<std::mutex> lock(mutex);
    file = s.file;
    check = s.check;
  }
  const bool checking = s.checking.load();
  layout::label(s.description->file_title);
  layout::Card card(width);
  const std::string shown = ui::fit_start(file.empty() ? s.description->no_file : file, ui::regular,
                                          14, width - ui::px(200));
  const char* help = checking ? "Checking…" : file.empty() ? nullptr : check.message.c_str();
  layout::setting_row(width, shown.c_str(), help, 130, 36, [&] {
    // Disabled during a check, because use_game_file() would ignore a new choice then.
    if (ui::button("Choose…", ui::secondary, 130, !checking, 36)) {
      // The launcher's own browser can be worked with the gamepad, so it replaces the system
      // dialog while one is in use.
      if (ui::gamepad_in_use()) {
        open_browser(index, false);
      } else {
        choose_game_file(index);
      }
    }
  });
  if (!file.empty() && !checking) {
    const ImVec2 mark(card.start.x - ui::px(14), card.start.y + ui::px(24));
    const ui::Palette& p = ui::palette();
    // These are the levels find_in() goes by: 0 and 1 get a tick in different colours and would be
    // accepted, while 2 gets the cross.
    if (check.level == 0) {
      ui::check_mark(mark, ui::px(12), p.success);
    } else if (check.level == 1) {
      ui::check_mark(mark, ui::px(12), p.accent);
    } else {
      ui::cross_mark(mark, ui::px(12), p.danger);
    }
  }
  card.end();
}

void App::files_card(float width) {
  const char* home = std::getenv("KORVANE_DRIFTHAWK_HOME");
  // A variable that is set but empty counts as unset, as in player_folder(). When it is set it
  // wins over portable.txt, so the card must not say portable then.
  const bool home_set = home != nullptr && *home != '\0';
  const fs::path portable = razori::PortableFolder(base);
  const bool is_portable = !portable.empty() && !home_set;
  const fs::path shown_folder = is_portable ? portable : folder;
  ui::gap(36);
  layout::label("YOUR FILES");
  layout::Card card(width);
  const std::string help =
      ui::fit_start(shown_folder.string(), ui::regular, 12.5f, width - ui::px(170));
  layout::setting_row(
      width, is_portable ? "Kept with the launcher (portable)" : "Kept in your user folder",
      help.c_str(), 110, 36, [&] {
        // Without `interactive` the button is still drawn, but pressing it opens nothing.
        if (ui::button("Show", ui::secondary, 110, true, 36) && interactive) {
          SDL_OpenURL(launcher::file_url(shown_folder).c_str());
        }
      });
  card.end();
  ui::gap(10);
  const std::string sentence =
      is_portable
          ? "Settings, saves, save states and the logs. Take portable.txt away from beside the "
            "launcher to use your user folder again; nothing is moved."
          : "Settings, saves, save states and the logs. To keep them with the launcher instead, on "
            "a drive you carry, put a file named portable.txt beside the launcher.";
  ui::text(sentence.c_str(), ui::regular, 12.5f, ui::palette().text_secondary, width);
}
