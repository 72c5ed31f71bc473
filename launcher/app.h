#pragma once
// The launcher's application object: the games it serves, launcher.ini, the pages and
// everything the worker threads hand back.

#include <SDL3/SDL.h>
#include <imgui.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/bindings.h"
#include "common/features.h"
#include "common/settings.h"
#include "launcher/collection.h"
#include "launcher/description.h"
#include "launcher/game_process.h"
#include "launcher/online_room.h"
#include "launcher/library.h"
#include "launcher/series.h"
#include "launcher/steam.h"
#include "launcher/targets.h"

class App {
 public:
  // One game the launcher serves.
  struct Slot {
    const launcher::Description* description = nullptr;
    std::string name;
    std::string title;
    std::string series;
    std::string id;
    std::string game_section;
    std::string display_section;
    std::filesystem::path folder;
    razori::Ini ini{""};
    std::vector<razori::FeatureInfo> features;
    std::string features_note;
    std::string file;           // under App::mutex
    launcher::FileCheck check;  // under App::mutex
    std::atomic<bool> checking{false};
    std::thread checker;
    std::vector<int32_t> baseline;
    // Shared values other games' ends left while this game ran.
    std::vector<std::pair<std::string, int32_t>> pending;
    launcher::GameProcess process;
    bool was_running = false;
    std::string message;
    std::filesystem::path base;  // the launcher's folder, where the game program lies

    std::filesystem::path program() const;
    bool has_program() const;
  };

  // What the App is built from; tests give their own folder and targets.
  struct Setup {
    std::filesystem::path base;                        // the launcher's folder
    std::vector<launcher::Target> games;               // one slot each
    int features_timeout_ms = 5000;                    // how long --list-features may take
    const launcher::Collection* collection = nullptr;  // several games; none in this build
  };
  static Setup default_setup();

  explicit App(SDL_Window* window, Setup setup = default_setup());
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  void frame();
  bool busy() const;
  bool ready_for_keys() const;
  bool any_running() const;
  void set_interactive();
  bool navigation_paused() const;
  bool consume(const SDL_Event& event);
  void set_page(const std::string& name);
  int page_count() const;
  // 0 the game page, 1 features, 2 controllers.
  int own_page(int index) const;

  // Display switches (launcher.ini, the slot's display section).
  bool toggle_on(const Slot& slot, const launcher::Toggle& toggle) const;
  void set_toggle(Slot& slot, const launcher::Toggle& toggle, bool on);

  // Features: presets, single values, the in-game menu's choices, shared features.
  struct FeatureRow {
    const razori::FeatureInfo* feature = nullptr;
    int32_t value = 0;
    std::string note;
    size_t index = 0;
  };
  struct Shared {
    razori::FeatureInfo feature;
    std::vector<std::pair<size_t, size_t>> games;  // (slot, feature index)
  };
  void set_preset(const std::string& name);
  void set_feature(Slot& slot, size_t index, int32_t value);
  void set_menu_choices(Slot& slot, size_t index, const std::vector<bool>& offered);
  void set_shared(size_t row, int32_t value);
  void find_shared();
  void after_game(Slot& slot);
  // Whether every word of the search text occurs in the feature's texts, case aside.
  static bool matches_filter(const razori::FeatureInfo& feature, const char* filter);

  // Controllers: bindings and their capture.
  bool capture(const SDL_Event& event);
  void bind(int player, bool gamepad, int action, SDL_Scancode key, razori::PadInput input);
  void save_bindings();
  void write_bindings(Slot& slot, const razori::BindTable& table, const razori::Bindings& bindings);
  void set_own_layout(size_t slot, bool on);
  bool own_layout(size_t slot) const;
  bool has_own_layout(size_t slot) const;
  const razori::BindTable& shared_table() const;
  const razori::BindTable& bind_table() const;
  razori::Bindings& bind_layout();
  void back_to_usual_layout();

  // Game files: the system dialog, the own browser and the folder search.
  struct BrowseEntry {
    std::string name;
    bool is_folder = false;
  };
  void find_in(const std::string& folder);
  void open_browser(size_t slot, bool for_folder);
  void list_folder(const std::filesystem::path& folder);
  void browser();
  void file_card(size_t slot, float width);
  void files_card(float width);
  void display_cards(size_t slot, float width);
  void update_card(float width, bool top, bool always);
  bool update_news() const;
  bool scroll_sidebar(float x, float dy);

  void play(size_t slot, const std::vector<std::string>& extra);
  bool play_button(size_t slot, float width);
  // The line under the Play button: why the game cannot start or how it ended; empty for none.
  std::string play_note(size_t slot) const;
  bool can_play(size_t slot) const;
  void load_features(Slot& slot);
  void use_game_file(size_t slot, const std::string& path);
  void choose_game_file(size_t slot);
  // The slot's check, copied under the lock.
  launcher::FileCheck check_of(size_t slot) const;

  // Steam shortcuts: the card, and Add to Steam started on a worker.
  void steam_card(size_t slot, float width, bool ready);
  void add_to_steam(size_t slot);

  // A collection: the sidebar order, the Games library, series and multi-game runs.
  std::vector<launcher::OrderedGame> ordered_games() const;
  void load_order();
  std::vector<size_t> titled() const;
  bool installed_only() const;
  bool shown(size_t slot) const;
  void reorder(const std::vector<size_t>& titled_order);
  void move_unit(size_t from, int to);
  void move_game(size_t slot, int to);
  bool series_open(const std::string& name) const;
  void open_series(const std::string& name, bool open);
  void library_page(float width);
  void series_page(size_t slot, float width);
  void multi_page(float width);
  std::vector<size_t> multi_games(size_t mode) const;
  void start_multi(size_t mode);
  // Called when a game ends: the run's next turn when it was the run's game.
  void multi_after(size_t slot);

  static const char* own_version();
  static bool version_matches(const std::string& version);

  // Online play: the Online page, the online cards and the game arguments they start.
  bool has_online_page() const;
  void follow_room(bool wanted);
  void block(const std::string& id);
  uint64_t online_every() const;
  std::vector<std::string> host_arguments(const launcher::Online& game) const;
  std::vector<std::string> join_arguments(const launcher::Online& game,
                                          const std::string& target) const;
  std::vector<std::string> invite_arguments(const launcher::Online& game,
                                            const launcher::RoomPlayer& player) const;
  void online_page(float width);
  void online_card(size_t slot, float width, bool can_start);
  void lobby_card(size_t slot, float width, bool can_start);
  void room_card(float width, const std::vector<size_t>& hostable);
  void invitations_card(float width);
  void live_label(const char* label, float width, bool busy);
  void arcade_row(float width, const launcher::Online& game);

  SDL_Window* window = nullptr;
  int page_index = 0;
  std::filesystem::path folder;
  razori::Ini launcher_ini;
  std::filesystem::path base;
  std::vector<std::unique_ptr<Slot>> slots;
  size_t slot = 0;
  const launcher::Description* description = nullptr;
  mutable std::mutex mutex;
  std::string chosen_path;
  size_t chosen_slot = 0;
  bool chosen_is_folder = false;
  std::atomic<bool> searching{false};
  std::thread search_thread;
  std::vector<std::pair<size_t, std::string>> found;
  bool search_done = false;
  std::string search_message;
  bool interactive = false;
  bool refocus = false;
  bool refocus_play = true;
  ImGuiID play_focus = 0;
  bool to_sidebar = false;
  bool in_sidebar = false;
  int sidebar_row = -1;
  float sidebar_scroll = 0;
  int sidebar_last = -1;
  ImGuiID last_nav_id = 0;
  bool enter_page = false;
  bool right_pending = false;
  ImGuiID left_from = 0;
  bool popup_open = false;
  bool browse_open = false;
  bool browse_refocus = false;
  bool browse_for_folder = false;
  size_t browse_slot = 0;
  std::filesystem::path browse_folder;
  std::vector<BrowseEntry> browse_entries;
  const launcher::Collection* collection = nullptr;
  launcher::OnlineRoom online;
  char join_code[32] = {};
  std::future<launcher::CodeLookup> code_lookup;
  std::string looked_up_code;  // the code of the running lookup
  std::string code_message;
  int code_add_slot = -1;
  std::vector<size_t> order;  // every slot once, as the sidebar shows them
  launcher::MultiRun run;
  std::string steam_message;  // the last Add to Steam's result
  launcher::SteamShortcuts steam;
  std::vector<Shared> shared;
  char feature_filter[128] = {};
  bool filter_focus = false;
  std::vector<std::string> open_choices;
  razori::Bindings shared_layout;
  std::vector<razori::Bindings> own_layouts;
  int layout_for = -1;
  int bind_player = 0;
  int capture_row = -1;
  bool capture_pad = false;
  bool wait_release = false;
  int test_pad = 0;
  std::vector<SDL_JoystickID> opened_pads;
  SDL_Gamepad* test_gamepad = nullptr;  // the TEST card's, opened once per tested gamepad
  SDL_JoystickID test_gamepad_id = 0;

 private:
  void library_row(size_t slot, float width);
  void multi_card(size_t mode, float width);
  void multi_buttons(const launcher::MultiMode& mode, float width, bool separator_first);
  void page(float width, float height);
  void sidebar(float height);
  void game_page(float width);
  void features_page(float width);
  void controllers_page(float width);
  launcher::OnlineRoom::Context online_context();
  void empty_online_row(const char* text, float width, bool waiting);
  void take_code_lookup();
  bool slot_ready(size_t slot) const;
  int slot_named(const std::string& name) const;
  template <typename Choice, typename OfferedOf, typename SetOffered>
  void feature_list(float width, const std::vector<FeatureRow>& rows, const char* empty_text,
                    Choice on_choice, OfferedOf offered_of, SetOffered set_offered,
                    bool searchable);
  void open_gamepads();
  void close_gamepads();
  void navigation();
  bool narrow() const;
  float sidebar_width() const;

  int features_timeout_ms_ = 5000;
};

// Runs the game without a window ("--play"); returns the launcher's exit status.
int play_directly(const std::string& name, const std::vector<std::string>& extra,
                  const std::filesystem::path& base);
