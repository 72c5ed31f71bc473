#pragma once
// A generic in-game menu: rows on a current page, navigated with six abstract buttons. Its owner
// hands it a MenuConfig (top-level row groups, the features grouped into pages, commands, page
// descriptions, speed names and callbacks); navigation returns what the owner has to carry out.
// It knows nothing of the game program and takes no lock.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace razori {

// Configured top-level row kinds.
enum MenuRowKind : int32_t {
  kRowSaveState = 0,
  kRowLoadState = 1,
  kRowSlot = 2,
  kRowSpeed = 3,
  kRowAllPages = 4,  // commands without a page, then links to the top-level pages
  kRowPageLink = 5,  // link to the page named by text
  kRowAction = 6,    // action with code value
  kRowQuit = 7,
  kRowResume = 8,
  kRowMute = 9,
};

// One configured top-level row.
struct MenuRow {
  int32_t kind = 0;
  int32_t value = 0;  // the action code of an action row
  std::string text;   // an action's label, a page link's page name
  std::string help;   // an action's help
};

// One feature as the menu offers it.
struct MenuFeature {
  std::string page;  // empty: not on a page
  std::string title;
  std::string help;
  std::vector<std::string> choices;  // empty: an on/off switch
};

// A command row the owner carries out.
struct MenuCommand {
  std::string page;  // empty: listed on the top level by kRowAllPages
  std::string title;
  std::string help;
};

// An optional description of a page.
struct MenuPage {
  std::string name;
  std::string parent;           // where Leave goes; empty: the top level
  std::string help;             // shown on links to the page; empty: a built-in text
  bool count_on = false;        // links show how many of the page's features are on
  std::vector<int32_t> extras;  // row kinds shown first: kRowSpeed and kRowMute
};

struct MenuConfig {
  std::vector<std::vector<MenuRow>> groups;  // a separator stands between groups
  std::vector<MenuFeature> features;
  std::vector<MenuCommand> commands;
  std::vector<MenuPage> pages;
  std::function<int32_t(uint64_t feature)> feature_value;
  std::function<void(uint64_t feature, int32_t choice)> set_feature_value;
  std::function<bool(uint64_t feature, int32_t choice)> choice_offered;  // empty: all offered
  std::vector<std::string> speeds;
  int32_t default_speed = 0;
  std::string speed_help;
  std::function<bool()> is_muted;
  std::function<void(bool)> set_muted;
  std::string choose_keys = "a button";
  std::string back_keys = "Esc";
};

// Navigation flags of Menu::Buttons.
inline constexpr uint32_t kMenuUp = 0x01;
inline constexpr uint32_t kMenuDown = 0x02;
inline constexpr uint32_t kMenuLeft = 0x04;
inline constexpr uint32_t kMenuRight = 0x08;
inline constexpr uint32_t kMenuConfirm = 0x10;
inline constexpr uint32_t kMenuBack = 0x20;

// Result kinds of Menu::Buttons (low 32 bits; the value is in the high 32 bits).
inline constexpr uint32_t kMenuNothing = 0;
inline constexpr uint32_t kMenuSave = 1;
inline constexpr uint32_t kMenuLoad = 2;
inline constexpr uint32_t kMenuQuit = 3;
inline constexpr uint32_t kMenuActionRow = 4;   // value: the row's action code
inline constexpr uint32_t kMenuCommandRow = 5;  // value: the index in commands

class Menu {
 public:
  // Shown row kinds.
  enum Kind : int32_t {
    kSave = 0,
    kLoad = 1,
    kSlot = 2,
    kSpeed = 3,
    kAction = 4,
    kQuit = 5,
    kResume = 6,
    kCommand = 7,
    kPageLink = 8,
    kFeature = 9,
    kBack = 10,
    kMute = 11,
  };

  struct Row {
    int32_t kind = 0;
    // The configured row's position in flat_rows for a top-level row made from one configured
    // row, the command index for kCommand, the feature index for kFeature; 0 otherwise.
    uint64_t index = 0;
    std::string text;  // the page name of kPageLink
    bool gap = false;  // a separator line goes above this row
  };

  // Replaces the configuration and settles the speed index; refills the rows when open.
  void Configure(MenuConfig config);
  // Clears the message and opens on the page and cursor it was closed at.
  void Open();
  // One navigation step; returns kind | value << 32.
  uint64_t Buttons(uint32_t flags);
  void Enter(const std::string& name);
  void Leave();
  // True for the top level and for a page that has something to show.
  bool Exists(const std::string& name) const;
  // The speed index, clamped to the speed names.
  void SetSpeed(int speed);
  const MenuPage* PageOf(const std::string& name) const;
  std::string Parent(const std::string& name) const;

  // Draws the open menu over a width x height picture of 0xAABBGGRR words, in place.
  void Draw(uint32_t* pixels, int width, int height) const;

  MenuConfig config;
  std::vector<MenuRow> flat_rows;  // every configured top-level row, in group order
  bool open = false;
  std::vector<Row> rows;  // the rows shown
  std::string page;       // empty: the top level
  int32_t cursor = 0;
  std::vector<int32_t> cursor_stack;  // cursors saved by Enter
  int32_t speed = -1;                 // index into config.speeds; -1 until Configure
  int32_t slot = 1;                   // state slot, 1 to 9
  std::string message;                // shown instead of the selected row's help

 private:
  void Fill();
  void FillTop();
  void FillPage();
  bool HasItems(const std::string& name) const;
  int32_t LastSpeed() const;
  void ChoiceStep(uint64_t feature, int step, bool confirm);
  void ToggleMute();
};

}  // namespace razori
