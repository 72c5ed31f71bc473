/*
 * Runs the launcher's window, with one Slot per game holding its settings, file check and process.
 * The constructor loads the settings and bindings; after that frame() does the work, first taking
 * what dialogs and workers left under the mutex, then handling games that ended, then navigation,
 * and at last drawing the sidebar and the chosen page. Navigation comes before drawing because it
 * leaves requests, such as to_sidebar and enter_page, that the drawing carries out. Focus facts
 * found while drawing, such as in_sidebar and popup_open, serve the next frame's navigation.
 */
#include "launcher/app.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "launcher/folders.h"
#include "launcher/layout.h"
#include "launcher/ui.h"
#include "launcher/updater_card.h"
#include "launcher/wake.h"

namespace fs = std::filesystem;

fs::path App::Slot::program() const { return launcher::program_path(id, base); }

bool App::Slot::has_program() const {
  // The error_code form does not throw; a path that cannot be examined counts as no program.
  std::error_code ec;
  return fs::exists(program(), ec);
}

App::Setup App::default_setup() {
  Setup setup;
  setup.base = launcher::base_path();
  setup.games = launcher::targets();
  return setup;
}

const char* App::own_version() { return "0.1.0"; }

bool App::version_matches(const std::string& version) {
  // An empty version counts as a match, so an unknown one is not treated as a difference.
  return version.empty() || version == own_version();
}

// launcher_ini is built from `folder`, and members are initialised in the order the class declares
// them, so `folder` has to be declared first. Without games the player's folder is used.
App::App(SDL_Window* window_, Setup setup)
    : window(window_),
      folder(setup.games.empty() ? launcher::player_folder(setup.base) : setup.games[0].folder),
      launcher_ini(folder / "launcher.ini"),
      base(setup.base),
      description(launcher::describe()),
      collection(setup.collection),
      features_timeout_ms_(setup.features_timeout_ms) {
  launcher_ini.load();
  for (const launcher::Target& target : setup.games) {
    // Slots are held by pointer, so their addresses stay the same while the vector grows.
    auto s = std::make_unique<Slot>();
    s->description = target.description;
    s->name = target.name;
    s->title = target.title;
    s->series = target.series;
    s->id = target.id;
    s->game_section = target.game_section;
    s->display_section = target.display_section;
    s->folder = target.folder;
    s->ini = razori::Ini(target.folder / "settings.ini");
    s->base = base;
    slots.push_back(std::move(s));
  }
  if (!slots.empty()) description = slots[0]->description;
  for (size_t i = 0; i < slots.size(); ++i) {
    Slot& s = *slots[i];
    s.ini.load();
    // First sight of a game: the enhanced preset, once.
    const std::string seen = s.name.empty() ? "preset_chosen" : "preset_chosen." + s.name;
    // The mark is kept in launcher.ini, not in the game's settings. A preset already there is left
    // alone but the mark is still set, so a preset cleared later is not filled in again.
    if (launcher_ini.get("launcher", seen).empty()) {
      if (s.ini.get("features", "preset").empty()) {
        s.ini.set("features", "preset", "enhanced");
        s.ini.save();
      }
      launcher_ini.set("launcher", seen, "1");
      launcher_ini.save();
    }
    // Comes after the preset has been chosen, so a first start already has it.
    load_features(s);
    if (s.description->has_game_page) {
      const std::string stored = launcher_ini.get(s.game_section, s.description->file_key);
      if (!stored.empty()) use_game_file(i, stored);
      // The stored file goes first: the one beside the launcher is tried when no check is running
      // and the check's level is 2.
      if (s.description->file_beside && !s.checking.load() && check_of(i).level == 2) {
        const std::string beside = s.description->file_beside(base);
        if (!beside.empty()) use_game_file(i, beside);
      }
    }
  }
  find_shared();
  load_order();
  if (!slots.empty()) {
    // The shared layout comes from the first game that has a program, or from the first game if
    // none has.
    const Slot* first = slots[0].get();
    for (const auto& s : slots) {
      if (s->has_program()) {
        first = s.get();
        break;
      }
    }
    shared_layout = razori::LoadBindings(first->ini.path.string(), shared_table());
  }
  // Runs parallel to `slots`; games without a layout of their own keep a default entry.
  own_layouts.resize(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    if (own_layout(i)) {
      own_layouts[i] =
          razori::LoadBindings(slots[i]->ini.path.string(), slots[i]->description->buttons);
    }
  }
}

App::~App() {
  close_gamepads();
  // Destroying a std::thread that is still joinable ends the program, so the checkers and the
  // search are joined before the members go.
  for (auto& s : slots) {
    if (s->checker.joinable()) s->checker.join();
  }
  if (search_thread.joinable()) search_thread.join();
}

launcher::FileCheck App::check_of(size_t index) const {
  // Returns a copy made under the lock, so the caller can read it while a worker stores a new
  // result.
  std::lock_guard<std::mutex> lock(mutex);
  return slots[index]->check;
}

bool App::busy() const {
  for (const launcher::OwnPage& own : description->own_pages) {
    if (own.busy && own.busy()) return true;
  }
  for (const auto& s : slots) {
    if (s->checking.load() || s->process.running()) return true;
  }
  return searching.load();
}

bool App::ready_for_keys() const { return !busy(); }

bool App::any_running() const {
  return std::any_of(slots.begin(), slots.end(),
                     [](const auto& s) { return s->process.running(); });
}

void App::set_interactive() {
  interactive = true;
  // Focus is asked for at the start only if a gamepad is already connected.
  refocus = SDL_HasGamepad();
}

bool App::navigation_paused() const { return any_running() || capture_row >= 0 || wait_release; }

int App::page_count() const {
  // The 2 stands for the features and controllers pages. Two own pages, a game page and an online
  // page make 2 + 1 + 2 + 1 = 6. own_page() must follow the same order.
  return static_cast<int>(description->own_pages.size()) + (description->has_game_page ? 1 : 0) + 2 +
         (has_online_page() ? 1 : 0);
}

// Turns a position into a page kind: 8 own, 0 game, 1 features, 2 controllers, 6 online. Without a
// game page the kinds move up by one, so with no own pages position 0 is features (1) and position
// 2 is online (6).
int App::own_page(int index) const {
  const int own = static_cast<int>(description->own_pages.size());
  if (index < own) return 8;
  const int kind = index - own + (description->has_game_page ? 0 : 1);
  return kind > 2 ? 6 : kind;
}

bool App::has_online_page() const {
  return collection != nullptr && !collection->online.lobby.empty();
}

void App::set_page(const std::string&) {
  // Only a collection of games has pages named on the command line.
}

bool App::consume(const SDL_Event& event) {
  // A running capture sees the event first, so a press meant for a binding does nothing else.
  if (capture_row >= 0 && capture(event)) return true;
  if (event.type == SDL_EVENT_GAMEPAD_ADDED) {
    // SDL also reports pads that were already plugged in as added, so one arriving in the first
    // two seconds takes the focus like one present at the start. False leaves the event to other
    // handlers.
    if (interactive && SDL_GetTicks() <= 1999) refocus = true;
    return false;
  }
  if (event.type == SDL_EVENT_DROP_FILE) {
    if (event.drop.data == nullptr) return false;
    // Copied at once, as SDL owns the event's text.
    const std::string file = event.drop.data;
    if (description->has_game_page && !slots.empty()) {
      use_game_file(0, file);
      // The game page follows the own pages, so their count is its position.
      page_index = static_cast<int>(description->own_pages.size());
    }
    return true;
  }
  return false;
}

void App::navigation() {
  bool pad_held = false;
  for (int k = ImGuiKey_GamepadStart; k <= ImGuiKey_GamepadRStickDown; ++k) {
    if (ImGui::IsKeyDown(static_cast<ImGuiKey>(k))) {
      // Asks for more frames while a pad key is down, so holding it keeps being handled.
      ui::request_frames(2);
      pad_held = true;
      break;
    }
  }
  // After a capture the pad must be let go once; until then navigation is paused, so the captured
  // button does not also move the focus.
  if (wait_release && capture_row < 0 && !pad_held) {
    wait_release = false;
    ui::show_focus();
  }
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // Waits until ImGui has a focused item; before that there is nothing to show the ring on.
  if (refocus && g.NavId != 0) {
    ui::show_focus();
    refocus = false;
    play_focus = refocus_play ? g.NavId : 0;
    refocus_play = false;
  }
  // The arrow keys belong to the text field now, so half-finished moves are forgotten.
  if (ImGui::GetIO().WantTextInput) {
    left_from = 0;
    enter_page = right_pending = false;
    return;
  }
  // A left press notes the focused item. If the same item has the focus a frame later, ImGui found
  // nothing further left and the focus goes to the sidebar; if it moved, nothing more happens.
  const bool at_left_edge = left_from != 0 && left_from == g.NavId;
  // The mirror case: a right press in the sidebar enters the page if the focus is still in the
  // sidebar a frame later.
  enter_page = right_pending && in_sidebar;
  const bool go_to_sidebar = at_left_edge && !in_sidebar;
  // Cleared once read, so a press counts for one following frame, also when navigation is paused
  // below.
  left_from = 0;
  right_pending = false;
  if (navigation_paused() || popup_open) {
    enter_page = false;
    return;
  }
  const bool ring = ui::focus_shown();
  if (in_sidebar && ring &&
      (ImGui::IsKeyPressed(ImGuiKey_RightArrow) || ImGui::IsKeyPressed(ImGuiKey_GamepadDpadRight) ||
       ImGui::IsKeyPressed(ImGuiKey_GamepadLStickRight))) {
    right_pending = true;
    ui::request_frames(3);
  }
  if (go_to_sidebar) to_sidebar = true;
  if (ring &&
      (ImGui::IsKeyPressed(ImGuiKey_LeftArrow) || ImGui::IsKeyPressed(ImGuiKey_GamepadDpadLeft) ||
       ImGui::IsKeyPressed(ImGuiKey_GamepadLStickLeft))) {
    left_from = g.NavId;
    ui::request_frames(3);
  }
  // A shoulder button counts at the press itself and not while the other is held; the clamp below
  // stops at the first and last page.
  const bool next =
      ImGui::IsKeyPressed(ImGuiKey_GamepadR1, false) && !ImGui::IsKeyDown(ImGuiKey_GamepadL1);
  const bool previous =
      ImGui::IsKeyPressed(ImGuiKey_GamepadL1, false) && !ImGui::IsKeyDown(ImGuiKey_GamepadR1);
  if (next || previous) {
    page_index = std::clamp(page_index + (next ? 1 : -1), 0, page_count() - 1);
    to_sidebar = true;
  }
  if (ImGui::IsKeyPressed(ImGuiKey_Escape, false) ||
      ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false)) {
    to_sidebar = true;
  }
}

void App::frame() {
  // What dialogs and workers left.
  std::string path;
  size_t path_slot = 0;
  bool is_folder = false;
  std::vector<std::pair<size_t, std::string>> results;
  bool done = false;
  {
    // Under the lock the results are only taken out. The calls that use them come after its
    // release, since functions such as check_of lock the same mutex.
    std::lock_guard<std::mutex> lock(mutex);
    path.swap(chosen_path);
    path_slot = chosen_slot;
    is_folder = chosen_is_folder;
    results.swap(found);
    done = search_done;
    search_done = false;
  }
  if (!path.empty()) {
    // A folder, or a file whose slot does not exist, goes to the search instead.
    if (!is_folder && path_slot < slots.size()) {
      use_game_file(path_slot, path);
    } else {
      find_in(path);
    }
  }
  if (done) {
    size_t with_program = 0;
    for (const auto& s : slots) with_program += s->has_program() ? 1 : 0;
    std::vector<std::string> titles;
    for (const auto& [index, file] : results) {
      use_game_file(index, file);
      titles.push_back(slots[index]->title);
    }
    if (titles.empty()) {
      search_message = "None of the games was found there.";
    } else {
      std::string joined;
      for (size_t i = 0; i < titles.size(); ++i) {
        // Gives "A, B and C" for three titles and "A and B" for two.
        if (i > 0) joined += i + 1 == titles.size() ? " and " : ", ";
        joined += titles[i];
      }
      search_message = "Found " + joined + " (" + std::to_string(titles.size()) + " of " +
                       std::to_string(with_program) + ").";
    }
  }

  // Games that ended: the game may have changed its settings and launcher.ini.
  for (size_t i = 0; i < slots.size(); ++i) {
    Slot* s = slots[i].get();
    const bool running = s->process.running();
    // True in the one frame where the process is first seen to have ended, because was_running
    // still holds the last frame's answer.
    if (s->was_running && !running) {
      // Loaded again before anything here can save the older values over what the game wrote.
      s->ini.load();
      launcher_ini.load();
      after_game(*s);
      multi_after(i);
      refocus = interactive && SDL_HasGamepad();
    }
    s->was_running = running;
  }

  navigation();

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  constexpr ImGuiWindowFlags kRoot =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("##root", nullptr, kRoot);
  const float w = sidebar_width();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 origin = viewport->Pos;
  draw->AddRectFilled(origin, ImVec2(origin.x + w, origin.y + viewport->Size.y),
                      ui::palette().sidebar);
  draw->AddRectFilled(ImVec2(origin.x + w - 1, origin.y),
                      ImVec2(origin.x + w, origin.y + viewport->Size.y), ui::palette().separator);
  sidebar(viewport->Size.y);
  ImGui::SetCursorPos(ImVec2(w, 0));
  page(viewport->Size.x - w, viewport->Size.y);
  ImGui::End();
  // Read after all pages are drawn, for the next frame's navigation and stick scrolling.
  popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// Measured in unscaled units: 1400 pixels at scale 2 are 700 and count as narrow.
bool App::narrow() const { return ImGui::GetMainViewport()->Size.x / ui::scale() < 760.0f; }

float App::sidebar_width() const { return narrow() ? ui::px(180) : ui::px(220); }

bool App::scroll_sidebar(float x, float dy) {
  if (x - ImGui::GetMainViewport()->Pos.x >= sidebar_width()) return false;
  sidebar_scroll += dy;
  // Marks the shown page as already followed, so sidebar() does not scroll straight back to it.
  // sidebar() also clamps the new offset.
  sidebar_last = page_index;
  return true;
}

bool App::update_news() const {
  return launcher::update_news(launcher::app_updater(base).status());
}

void App::sidebar(float height) {
  const ImVec2 origin = ImGui::GetMainViewport()->Pos;
  const ui::Palette& p = ui::palette();
  const float lw = narrow() ? 140 : 180;
  ImGui::SetCursorScreenPos(ImVec2(origin.x + ui::px(24), origin.y + ui::px(28)));
  ui::text("Korvane Drifthawk", ui::semibold, 17, p.text);
  ImGui::SetCursorScreenPos(ImVec2(origin.x + ui::px(24), origin.y + ui::px(50)));
  ui::text(description->subtitle, ui::regular, 12.5f, p.text_secondary);
  ui::gap(4);
  ImGui::SetCursorScreenPos(ImVec2(origin.x + ui::px(24), ImGui::GetCursorScreenPos().y));
  ui::text("Version 0.1.0", ui::regular, 11.5f, p.text_tertiary);
  const float top = std::max(ImGui::GetCursorScreenPos().y - origin.y + ui::px(24), ui::px(100));
  const float bottom = height - ui::px(56);
  const int n = page_count();
  const auto row_y = [&](int i) { return ui::px(38) * i + top; };
  // At scale 1 with top 100 and height 400, bottom is 344. Eight rows put the last at 366, and 366
  // + 36 + 4 - 344 leaves 62 to scroll.
  const float max_scroll = std::max(0.0f, row_y(n - 1) + ui::px(36) + ui::px(4) - bottom);

  // Scrolling: the wheel over the sidebar, else the focused or shown row kept in view.
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  if (mouse.x - origin.x < sidebar_width() && ImGui::IsWindowHovered() && max_scroll > 0 &&
      ImGui::GetIO().MouseWheel != 0) {
    sidebar_scroll -= ui::px(38) * ImGui::GetIO().MouseWheel;
  } else {
    const int t = in_sidebar && ui::focus_shown() && sidebar_row >= 0 ? sidebar_row : page_index;
    // Scrolls when the followed row changes, not in every frame; otherwise a wheel scroll would be
    // undone at once.
    if (t != sidebar_last) {
      // Scrolls up if the row's top is hidden; the next line scrolls down if its bottom is.
      sidebar_scroll = std::min(sidebar_scroll, row_y(t) - (top - ui::px(4)));
      sidebar_scroll = std::max(sidebar_scroll, row_y(t) + ui::px(36) - bottom);
    }
    sidebar_last = t;
  }
  sidebar_scroll = std::clamp(sidebar_scroll, 0.0f, max_scroll);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImGui::PushClipRect(ImVec2(origin.x, origin.y + top - ui::px(4)),
                      ImVec2(origin.x + sidebar_width() - 1, origin.y + bottom), true);
  // Drawn before the rows, so the highlight lies under their text as it glides to the chosen one.
  const float indicator = ui::animate(ImGui::GetID("nav-indicator"), row_y(page_index), 18);
  const ImVec2 at(origin.x + ui::px(20), origin.y + indicator - sidebar_scroll);
  draw->AddRectFilled(at, ImVec2(at.x + ui::px(lw), at.y + ui::px(36)), p.control_hover,
                      ui::px(10));

  // Indexed by the page kinds 0 to 2 that own_page() returns.
  const char* names[] = {"Game", description->features_title, "Controllers"};
  const ImGuiID focused = ImGui::GetCurrentContext()->NavId;
  bool any_focused = false;
  sidebar_row = -1;
  for (int i = 0; i < n; ++i) {
    const int kind = own_page(i);
    const char* name = kind >= 0 && kind <= 2 ? names[kind]
                       : kind == 6 ? "Online"
                       : kind == 8 && i < static_cast<int>(description->own_pages.size())
                           ? description->own_pages[i].name.c_str()
                           : "";
    ImGui::PushID(i);
    ImGui::SetCursorScreenPos(ImVec2(origin.x + ui::px(20), origin.y + row_y(i) - sidebar_scroll));
    const bool selected = i == page_index;
    if (ui::nav_item(name, selected, lw, in_sidebar || selected)) page_index = i;
    // GetItemID means the item drawn last, so this has to follow nav_item directly.
    if (ImGui::GetItemID() == focused && focused != 0) {
      sidebar_row = i;
      any_focused = true;
      // Moving along the sidebar opens the row's page. in_sidebar is still the last frame's, so a
      // focus just arriving from the page does not switch it.
      if (focused != last_nav_id && in_sidebar && ui::focus_shown()) page_index = i;
    }
    if (to_sidebar && selected) {
      ui::focus_item();
      to_sidebar = false;
    }
    ImGui::PopID();
  }
  in_sidebar = any_focused;
  ImGui::PopClipRect();
  const float t = std::max(1.0f, std::floor(ui::scale()));
  // A line at the top or bottom edge shows that rows are hidden beyond it.
  if (sidebar_scroll > 0) {
    draw->AddRectFilled(ImVec2(origin.x, origin.y + top - ui::px(4)),
                        ImVec2(origin.x + sidebar_width() - 1, origin.y + top - ui::px(4) + t),
                        p.separator);
  }
  if (sidebar_scroll < max_scroll) {
    draw->AddRectFilled(ImVec2(origin.x, origin.y + bottom - t),
                        ImVec2(origin.x + sidebar_width() - 1, origin.y + bottom), p.separator);
  }
  last_nav_id = focused;
}

void App::page(float width, float height) {
  // The number of pages can shrink between frames, so the index is brought back into range first.
  page_index = std::clamp(page_index, 0, page_count() - 1);
  const ImVec2 margin = narrow() ? ImVec2(ui::px(24), ui::px(26)) : ImVec2(ui::px(44), ui::px(40));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margin);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::palette().background);
  // The id depends on the page, so each keeps its own scroll position.
  ImGui::BeginChild(ImGui::GetID(page_index + 100), ImVec2(width, height),
                    ImGuiChildFlags_AlwaysUseWindowPadding, ImGuiWindowFlags_NavFlattened);
  const float m = ImGui::GetKeyData(ImGuiKey_GamepadRStickDown)->AnalogValue -
                  ImGui::GetKeyData(ImGuiKey_GamepadRStickUp)->AnalogValue;
  // Entering from the sidebar starts at the top with the focus on the first item; the request is
  // used up here.
  if (enter_page) {
    ImGui::SetScrollY(0);
    ui::focus_next_item();
    enter_page = false;
  }
  if (m != 0 && !popup_open) {
    // Scaled by the frame time, so the speed does not depend on the frame rate: half a stick at 60
    // frames a second moves about 9 units a frame.
    ImGui::SetScrollY(std::clamp(ImGui::GetScrollY() + ui::px(1100) * m * ImGui::GetIO().DeltaTime,
                                 0.0f, ImGui::GetScrollMaxY()));
  }
  const float content = std::min(ui::px(720), width - 2 * margin.x);
  slot = 0;
  // A room is followed whichever page is open; the argument tells whether the online page is
  // showing and no game runs.
  if (collection != nullptr && !collection->online.room.empty()) {
    follow_room(own_page(page_index) == 6 && !any_running());
  }
  const int own = static_cast<int>(description->own_pages.size());
  // Own pages draw themselves; their kind, 8, then falls to the switch's default.
  if (page_index < own && description->own_pages[page_index].draw) {
    description->own_pages[page_index].draw();
  }
  switch (own_page(page_index)) {
    case 0:
      game_page(content);
      break;
    case 1:
      features_page(content);
      break;
    case 2:
      controllers_page(content);
      break;
    case 6:
      online_page(content);
      break;
    default:
      break;
  }
  browser();
  ui::gap(40);
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

void App::game_page(float width) {
  ui::text("Korvane Drifthawk", ui::semibold, 28, ui::palette().text);
  if (description->intro != nullptr && *description->intro != '\0') {
    ui::gap(8);
    ui::text(description->intro, ui::regular, 15, ui::palette().text_secondary,
             std::min(ui::px(620), width));
  }
  ui::gap(26);
  // Everything below uses slot 0, so without games the page ends after the heading.
  if (slots.empty()) return;
  // The play button's answer is handed on to the online and Steam cards, so it is drawn before
  // them.
  const bool ready = play_button(0, width);
  ui::gap(28);
  online_card(0, width, ready);
  update_card(width, true, false);
  file_card(0, width);
  display_cards(0, width);
  steam_card(0, width, ready);
  files_card(width);
  update_card(width, false, false);
}
