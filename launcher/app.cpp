#include "launcher/app.h"

#include <imgui.h>

#include <algorithm>
#include <system_error>

#include "launcher/folders.h"
#include "launcher/ui.h"
#include "launcher/wake.h"

namespace fs = std::filesystem;

fs::path App::Slot::program() const { return launcher::program_path(id, base); }

bool App::Slot::has_program() const {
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
  return version.empty() || version == own_version();
}

App::App(SDL_Window* window_, Setup setup)
    : window(window_),
      folder(setup.games.empty() ? launcher::player_folder(setup.base) : setup.games[0].folder),
      launcher_ini(folder / "launcher.ini"),
      base(setup.base),
      description(launcher::describe()),
      features_timeout_ms_(setup.features_timeout_ms) {
  launcher_ini.load();
  for (const launcher::Target& target : setup.games) {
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
    if (launcher_ini.get("launcher", seen).empty()) {
      if (s.ini.get("features", "preset").empty()) {
        s.ini.set("features", "preset", "enhanced");
        s.ini.save();
      }
      launcher_ini.set("launcher", seen, "1");
      launcher_ini.save();
    }
    load_features(s);
    if (s.description->has_game_page) {
      const std::string stored = launcher_ini.get(s.game_section, s.description->file_key);
      if (!stored.empty()) use_game_file(i, stored);
      if (s.description->file_beside && !s.checking.load() && check_of(i).level == 2) {
        const std::string beside = s.description->file_beside(base);
        if (!beside.empty()) use_game_file(i, beside);
      }
    }
  }
}

App::~App() {
  for (auto& s : slots) {
    if (s->checker.joinable()) s->checker.join();
  }
}

launcher::FileCheck App::check_of(size_t index) const {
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
  return false;
}

bool App::ready_for_keys() const { return !busy(); }

bool App::any_running() const {
  return std::any_of(slots.begin(), slots.end(),
                     [](const auto& s) { return s->process.running(); });
}

void App::set_interactive() {
  interactive = true;
  refocus = SDL_HasGamepad();
}

bool App::navigation_paused() const { return any_running(); }

int App::page_count() const {
  return static_cast<int>(description->own_pages.size()) + (description->has_game_page ? 1 : 0) + 2;
}

int App::own_page(int index) const {
  const int own = static_cast<int>(description->own_pages.size());
  if (index < own) return 8;
  return index - own + (description->has_game_page ? 0 : 1);
}

void App::set_page(const std::string&) {
  // Only a collection of games has pages named on the command line.
}

void App::use_game_file(size_t index, const std::string& path) {
  Slot& s = *slots[index];
  if (s.checking.load()) return;
  if (s.checker.joinable()) s.checker.join();
  {
    std::lock_guard<std::mutex> lock(mutex);
    s.file = path;
  }
  launcher_ini.set(s.game_section, s.description->file_key, path);
  launcher_ini.save();
  if (s.description->slow_check) {
    s.checking.exchange(true);
    s.checker = std::thread([this, &s, path, check = s.description->check_file] {
      launcher::FileCheck result = check(path);
      {
        std::lock_guard<std::mutex> lock(mutex);
        s.check = std::move(result);
      }
      s.checking.exchange(false);
      launcher::wake();
    });
  } else {
    launcher::FileCheck result = s.description->check_file(path);
    std::lock_guard<std::mutex> lock(mutex);
    s.check = std::move(result);
  }
}

void App::choose_game_file(size_t index) {
  const Slot& s = *slots[index];
  std::string start;
  {
    std::lock_guard<std::mutex> lock(mutex);
    chosen_slot = index;
    if (!s.file.empty()) start = fs::path(s.file).parent_path().string();
  }
  static SDL_DialogFileFilter filter;
  filter.name = s.description->file_kind;
  filter.pattern = s.description->extensions;
  SDL_ShowOpenFileDialog(
      [](void* user, const char* const* files, int) {
        App* app = static_cast<App*>(user);
        if (files != nullptr && files[0] != nullptr) {
          std::lock_guard<std::mutex> lock(app->mutex);
          app->chosen_path = files[0];
          app->chosen_is_folder = false;
        }
        launcher::wake();
      },
      this, window, &filter, 1, start.empty() ? nullptr : start.c_str(), false);
}

bool App::consume(const SDL_Event& event) {
  if (event.type == SDL_EVENT_GAMEPAD_ADDED) {
    if (interactive && SDL_GetTicks() <= 1999) refocus = true;
    return false;
  }
  if (event.type == SDL_EVENT_DROP_FILE) {
    if (event.drop.data == nullptr) return false;
    const std::string file = event.drop.data;
    if (description->has_game_page && !slots.empty()) {
      use_game_file(0, file);
      page_index = static_cast<int>(description->own_pages.size());
    }
    return true;
  }
  return false;
}

void App::navigation() {
  if (navigation_paused() || popup_open) return;
  const bool next =
      ImGui::IsKeyPressed(ImGuiKey_GamepadR1, false) && !ImGui::IsKeyDown(ImGuiKey_GamepadL1);
  const bool previous =
      ImGui::IsKeyPressed(ImGuiKey_GamepadL1, false) && !ImGui::IsKeyDown(ImGuiKey_GamepadR1);
  if (next || previous) {
    page_index = std::clamp(page_index + (next ? 1 : -1), 0, page_count() - 1);
    to_sidebar = true;
  }
}

void App::frame() {
  // What dialogs and workers left.
  std::string path;
  size_t path_slot = 0;
  bool is_folder = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    path.swap(chosen_path);
    path_slot = chosen_slot;
    is_folder = chosen_is_folder;
  }
  if (!path.empty() && !is_folder && path_slot < slots.size()) use_game_file(path_slot, path);

  // Games that ended: the game may have changed its settings and launcher.ini.
  for (auto& s : slots) {
    const bool running = s->process.running();
    if (s->was_running && !running) {
      s->ini.load();
      launcher_ini.load();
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
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("##root", nullptr, kRoot);
  ImGui::PopStyleVar();
  const float w = viewport->Size.x / ui::scale() < 760.0f ? ui::px(180) : ui::px(220);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 origin = viewport->Pos;
  draw->AddRectFilled(origin, ImVec2(origin.x + w, origin.y + viewport->Size.y),
                      ImGui::GetColorU32(ui::palette().sidebar));
  draw->AddRectFilled(ImVec2(origin.x + w - 1, origin.y),
                      ImVec2(origin.x + w, origin.y + viewport->Size.y),
                      ImGui::GetColorU32(ui::palette().separator));
  sidebar(viewport->Size.y);
  ImGui::SetCursorPos(ImVec2(w, 0));
  page(viewport->Size.x - w, viewport->Size.y);
  ImGui::End();
  popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

void App::sidebar(float height) {
  const float w =
      ImGui::GetMainViewport()->Size.x / ui::scale() < 760.0f ? ui::px(180) : ui::px(220);
  ImGui::SetCursorPos(ImVec2(ui::px(18), ui::px(24)));
  ImGui::BeginChild("##sidebar", ImVec2(w - ui::px(30), height - ui::px(40)), 0,
                    ImGuiWindowFlags_NoBackground);
  ui::text(slots.empty() ? "Korvane Drifthawk" : slots[0]->title.c_str(), ui::palette().text);
  ui::text(description->subtitle, ui::palette().text_secondary);
  ui::gap(20);
  const char* names[] = {"Game", description->features_title, "Controllers"};
  for (int i = 0; i < page_count(); ++i) {
    const int kind = own_page(i);
    const char* name = kind >= 0 && kind <= 2 ? names[kind] : "";
    ImGui::PushID(i);
    if (ImGui::Selectable(name, page_index == i)) page_index = i;
    ImGui::PopID();
  }
  ImGui::EndChild();
}

void App::page(float width, float height) {
  page_index = std::clamp(page_index, 0, page_count() - 1);
  const bool narrow = ImGui::GetMainViewport()->Size.x / ui::scale() < 760.0f;
  const ImVec2 margin = narrow ? ImVec2(ui::px(24), ui::px(26)) : ImVec2(ui::px(44), ui::px(40));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margin);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::palette().background);
  ImGui::BeginChild(ImGui::GetID(page_index + 100), ImVec2(width, height),
                    ImGuiChildFlags_AlwaysUseWindowPadding);
  const float content = std::min(ui::px(720), width - 2 * margin.x);
  slot = 0;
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
    default:
      break;
  }
  ui::gap(40);
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

void App::game_page(float width) {
  ui::text("Korvane Drifthawk", ui::palette().text);
  if (description->intro != nullptr && *description->intro != '\0') {
    ui::gap(8);
    ui::text(description->intro, ui::palette().text_secondary, std::min(ui::px(620), width));
  }
  ui::gap(26);
  if (slots.empty()) return;
  play_button(0, width);
  ui::gap(28);
  file_card(0, width);
}

void App::file_card(size_t index, float width) {
  const Slot& s = *slots[index];
  std::string file;
  launcher::FileCheck check;
  {
    std::lock_guard<std::mutex> lock(mutex);
    file = s.file;
    check = s.check;
  }
  ui::text(s.description->file_title, ui::palette().text_secondary);
  ui::gap(8);
  ui::text(file.empty() ? s.description->no_file : file.c_str(), ui::palette().text, width);
  if (s.checking.load()) {
    ui::text("Checking…", ui::palette().text_secondary, width);
  } else if (!file.empty()) {
    const ImVec4 colour = check.level == 0   ? ui::palette().success
                          : check.level == 1 ? ui::palette().accent
                                             : ui::palette().danger;
    ui::text(check.message.c_str(), colour, width);
  }
  ui::gap(6);
  ImGui::BeginDisabled(s.checking.load());
  if (ImGui::Button("Choose…", ImVec2(ui::px(130), ui::px(36)))) choose_game_file(index);
  ImGui::EndDisabled();
}

void App::features_page(float width) {
  ui::text(description->features_title, ui::palette().text);
  ui::gap(16);
  if (slots.empty()) return;
  const Slot& s = *slots[0];
  if (!s.features_note.empty()) {
    ui::text(s.features_note.c_str(), ui::palette().text_secondary, width);
    return;
  }
  for (const razori::FeatureInfo& feature : s.features) {
    ui::text(feature.title.c_str(), ui::palette().text, width);
  }
}

void App::controllers_page(float width) {
  ui::text("Controllers", ui::palette().text);
  ui::gap(16);
  ui::text(description->help_title, ui::palette().text_secondary);
  for (const auto& [title, help] : description->help) {
    ui::gap(8);
    ui::text(title.c_str(), ui::palette().text);
    ui::text(help.c_str(), ui::palette().text_secondary, width);
  }
}
