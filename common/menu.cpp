/*
 * Keeps the rows, page and cursor of the menu and turns button flags into moves, callback calls or
 * a result code. Buttons acts on the row under the cursor: speed and slot change here, features
 * and mute go through the configured callbacks, and saving, loading, quitting, actions and
 * commands are returned for the owner to carry out. Enter and Leave switch pages and rebuild the
 * rows through Fill. Rows hold indices into the configuration and flat_rows, so they have to be
 * refilled when either changes.
 */
#include "common/menu.h"

#include <algorithm>
#include <utility>

namespace razori {

namespace {

// Toggling reads one callback and calls the other, so mute rows appear only when both are set.
bool MuteOffered(const MenuConfig& config) { return config.is_muted && config.set_muted; }

}  // namespace

void Menu::Configure(MenuConfig newConfig) {
  config = std::move(newConfig);
  // Only an unset speed takes the default; a later Configure keeps the current speed as far as the
  // new names reach.
  if (speed < 0) speed = config.default_speed < 0 ? 0 : config.default_speed;
  // The default index may name no speed either: keep the index inside the names.
  speed = std::min(speed, LastSpeed());
  if (open) Fill();
}

void Menu::Open() {
  message.clear();
  Fill();
  open = true;
}

int32_t Menu::LastSpeed() const {
  return config.speeds.empty() ? 0 : static_cast<int32_t>(config.speeds.size() - 1);
}

void Menu::SetSpeed(int value) { speed = std::clamp(value, 0, LastSpeed()); }

// The first record of that name wins. The pointer leads into config.pages and does not outlive a
// change of that list.
const MenuPage* Menu::PageOf(const std::string& name) const {
  for (const MenuPage& p : config.pages)
    if (p.name == name) return &p;
  return nullptr;
}

std::string Menu::Parent(const std::string& name) const {
  const MenuPage* p = PageOf(name);
  return p != nullptr ? p->parent : std::string();
}

bool Menu::HasItems(const std::string& name) const {
  for (const MenuFeature& f : config.features)
    if (f.page == name) return true;
  for (const MenuCommand& c : config.commands)
    if (c.page == name) return true;
  return false;
}

bool Menu::Exists(const std::string& name) const {
  if (name.empty() || HasItems(name)) return true;
  for (const MenuPage& p : config.pages)
    if (p.name == name && !p.extras.empty()) return true;
  // Looks one level down only: a page counts when a direct subpage has features or commands.
  // Without recursion, pages that name each other as parent cannot loop here.
  for (const MenuPage& p : config.pages)
    if (p.parent == name && p.name != name && HasItems(p.name)) return true;
  return false;
}

void Menu::Enter(const std::string& name) {
  cursor_stack.push_back(cursor);
  page = name;
  cursor = 0;
  Fill();
}

void Menu::Leave() {
  // Goes to the configured parent, which need not be the page Enter was called from. The stack can
  // therefore run empty before the top level is reached, and the cursor then starts at 0.
  page = Parent(page);
  if (cursor_stack.empty()) {
    cursor = 0;
  } else {
    cursor = cursor_stack.back();
    cursor_stack.pop_back();
  }
  // Saved cursors left over at the top level would otherwise be handed to the wrong page later.
  if (page.empty()) cursor_stack.clear();
  Fill();
}

void Menu::Fill() {
  rows.clear();
  flat_rows.clear();
  // A new configuration may have emptied the current page. The menu then falls back to the top
  // level with the oldest saved cursor, normally the one from there.
  if (!page.empty() && !Exists(page)) {
    page.clear();
    cursor = cursor_stack.empty() ? 0 : cursor_stack.front();
    cursor_stack.clear();
  }
  if (page.empty())
    FillTop();
  else
    FillPage();
  const int32_t count = static_cast<int32_t>(rows.size());
  // std::clamp needs its lower bound not above its upper one, which fails for no rows.
  cursor = count == 0 ? 0 : std::clamp(cursor, 0, count - 1);
}

void Menu::FillTop() {
  for (const std::vector<MenuRow>& group : config.groups) {
    // The gap goes on the first row a group really shows; a group that shows nothing adds no
    // separator.
    const bool separate = !rows.empty();
    bool first = true;
    auto show = [&](int32_t kind, uint64_t index, std::string text = std::string()) {
      rows.push_back(Row{kind, index, std::move(text), first && separate});
      first = false;
    };
    for (const MenuRow& configured : group) {
      const uint64_t index = flat_rows.size();
      // Stored even when the row is not shown, so the index counts configured rows: after a save
      // row and an unavailable mute row, a quit row has index 2 though it is shown second.
      flat_rows.push_back(configured);
      switch (configured.kind) {
        case kRowSaveState:
          show(kSave, index);
          break;
        case kRowLoadState:
          show(kLoad, index);
          break;
        case kRowSlot:
          show(kSlot, index);
          break;
        case kRowSpeed:
          if (!config.speeds.empty()) show(kSpeed, index);
          break;
        case kRowAllPages: {
          for (size_t c = 0; c < config.commands.size(); ++c)
            if (config.commands[c].page.empty()) show(kCommand, c);
          // Pages linked by hand in any group, including later ones, count as seen from the start
          // and are not linked a second time.
          std::vector<std::string> seen;
          for (const std::vector<MenuRow>& g : config.groups)
            for (const MenuRow& r : g)
              if (r.kind == kRowPageLink) seen.push_back(r.text);
          auto link = [&](const std::string& name) {
            if (name.empty() || std::find(seen.begin(), seen.end(), name) != seen.end()) return;
            seen.push_back(name);
            const MenuPage* record = PageOf(name);
            // A page with a parent is reached through that parent and gets no link here.
            if (record == nullptr || record->parent.empty()) show(kPageLink, 0, name);
          };
          for (const MenuFeature& f : config.features) link(f.page);
          for (const MenuCommand& c : config.commands) link(c.page);
          break;
        }
        case kRowPageLink:
          if (!configured.text.empty() && Exists(configured.text))
            show(kPageLink, index, configured.text);
          break;
        case kRowAction:
          show(kAction, index);
          break;
        case kRowQuit:
          show(kQuit, index);
          break;
        case kRowResume:
          show(kResume, index);
          break;
        case kRowMute:
          if (MuteOffered(config)) show(kMute, index);
          break;
        default:
          break;
      }
    }
  }
}

void Menu::FillPage() {
  for (const MenuPage& p : config.pages) {
    if (p.name != page) continue;
    for (const int32_t extra : p.extras) {
      if (extra == kRowSpeed && !config.speeds.empty()) rows.push_back(Row{kSpeed, 0, {}, false});
      if (extra == kRowMute && MuteOffered(config)) rows.push_back(Row{kMute, 0, {}, false});
    }
  }
  for (size_t c = 0; c < config.commands.size(); ++c)
    if (config.commands[c].page == page) rows.push_back(Row{kCommand, c, {}, false});
  for (const MenuPage& p : config.pages)
    if (p.parent == page && p.name != page && Exists(p.name))
      rows.push_back(Row{kPageLink, 0, p.name, false});
  for (size_t f = 0; f < config.features.size(); ++f)
    if (config.features[f].page == page) rows.push_back(Row{kFeature, f, {}, false});
  // Present on every page, so rows is never empty there; Buttons ignores all input, Back included,
  // when there are no rows.
  rows.push_back(Row{kBack, 0, {}, false});
}

void Menu::ToggleMute() {
  if (MuteOffered(config)) config.set_muted(!config.is_muted());
}

// Confirm wraps around the choices, while Left and Right stop at the ends. The setter is called
// even when the search comes back to the current value.
void Menu::ChoiceStep(uint64_t feature, int step, bool confirm) {
  if (feature >= config.features.size()) return;
  const int64_t current = config.feature_value ? config.feature_value(feature) : 0;
  if (!config.set_feature_value) return;
  const int64_t n = static_cast<int64_t>(config.features[feature].choices.size());
  auto offered = [&](int64_t h) {
    return !config.choice_offered || config.choice_offered(feature, static_cast<int32_t>(h));
  };
  int64_t h = current;
  if (n == 0) {
    if (!confirm) return;
    h = current == 0 ? 1 : 0;
  } else if (confirm) {
    // Forward with a wrap, whatever the step; a stored value outside the choices starts the
    // search inside them.
    do {
      // The double modulo keeps the result in 0 to n - 1 for negative values too. With n = 4, a
      // stored 3 goes to 0, a stored 9 to 2 and a stored -6 to 3. Reaching 0 ends the search at
      // the latest.
      h = ((h + 1) % n + n) % n;
    } while (h != 0 && h != current && !offered(h));
  } else {
    h = current + step;
    if (h >= n || h < 0) {
      h = current;
    } else {
      // With five choices of which 0, 1 and 4 are offered, a step up from 1 passes 2 and 3 and
      // lands on 4; were 4 not offered, 5 would be reached and the value stays 1. Downwards the
      // search stops at 0, so no lower check is needed.
      while (h != 0 && h != current && !offered(h)) {
        h += step;
        if (h >= n) {
          h = current;
          break;
        }
      }
    }
  }
  config.set_feature_value(feature, static_cast<int32_t>(h));
}

uint64_t Menu::Buttons(uint32_t flags) {
  if (!open || flags == 0 || rows.empty()) return kMenuNothing;
  message.clear();
  // Back wins over all other flags of the same call.
  if ((flags & kMenuBack) != 0) {
    if (!page.empty())
      Leave();
    else
      open = false;
    return kMenuNothing;
  }
  const int32_t count = static_cast<int32_t>(rows.size());
  // Adding count keeps the sum from going negative: with five rows, Up from 0 gives 4. Up and Down
  // together cancel out.
  if ((flags & kMenuUp) != 0) cursor = (cursor + count - 1) % count;
  if ((flags & kMenuDown) != 0) cursor = (cursor + 1) % count;

  // A copy, because Enter and Leave refill rows and a reference would then dangle.
  const Row row = rows[static_cast<size_t>(cursor)];
  const bool confirm = (flags & kMenuConfirm) != 0;
  const int32_t speeds = static_cast<int32_t>(config.speeds.size());
  auto nextSpeed = [&] {
    if (speeds > 0) speed = (speed + 1) % speeds;
  };
  auto hasChoices = [&] {
    return row.index < config.features.size() && !config.features[row.index].choices.empty();
  };

  // Confirm on the row under the cursor.
  auto choose = [&]() -> uint64_t {
    switch (row.kind) {
      case kSlot:
        // Forward with a wrap: 3 gives 4 and 9 gives 1.
        slot = (slot + 9) % 9 + 1;
        break;
      case kMute:
        ToggleMute();
        break;
      case kSpeed:
        nextSpeed();
        break;
      case kFeature:
        ChoiceStep(row.index, +1, true);
        break;
      case kSave:
        return kMenuSave;
      case kLoad:
        return kMenuLoad;
      case kQuit:
        return kMenuQuit;
      case kAction: {
        const int32_t value = row.index < flat_rows.size() ? flat_rows[row.index].value : 0;
        // Action code 7 is returned as 0x700000004: the kind in the low half, the code in the high
        // half.
        return kMenuActionRow | uint64_t{static_cast<uint32_t>(value)} << 32;
      }
      case kCommand:
        return kMenuCommandRow | row.index << 32;
      case kResume:
        // The page and cursor stay, so the next Open continues here.
        open = false;
        break;
      case kPageLink:
        Enter(row.text);
        break;
      case kBack:
        Leave();
        break;
      default:
        break;
    }
    return kMenuNothing;
  };

  // Left is handled before a plain Confirm or Right; on the row kinds below, Confirm changes what
  // Left does or replaces it.
  if ((flags & kMenuLeft) != 0) {
    switch (row.kind) {
      case kSlot:
        // Backward with a wrap: 5 gives 4 and 1 gives 9.
        slot = (slot + 7) % 9 + 1;
        break;
      case kMute:
        ToggleMute();
        break;
      case kSpeed:
        if (confirm)
          nextSpeed();
        else
          SetSpeed(speed - 1);
        break;
      case kFeature:
        // Left steps down through choices, but on an on/off switch it leaves the page unless
        // Confirm is held too.
        if (confirm || hasChoices())
          ChoiceStep(row.index, -1, confirm);
        else if (!page.empty())
          Leave();
        break;
      default:
        // On other rows Confirm wins and Left otherwise leaves the page. At the top level there is
        // nothing to leave, so Left with Right still follows a page link.
        if (confirm) return choose();
        if (!page.empty())
          Leave();
        else if (row.kind == kPageLink && (flags & kMenuRight) != 0)
          Enter(row.text);
        break;
    }
    return kMenuNothing;
  }
  if (confirm) return choose();
  if ((flags & kMenuRight) != 0) {
    switch (row.kind) {
      case kSlot:
        slot = slot % 9 + 1;
        break;
      case kMute:
        ToggleMute();
        break;
      case kSpeed:
        // Stops at the last speed, whereas Confirm wraps to the first.
        SetSpeed(speed + 1);
        break;
      case kFeature:
        if (hasChoices()) ChoiceStep(row.index, +1, false);
        break;
      case kPageLink:
        Enter(row.text);
        break;
      default:
        break;
    }
  }
  return kMenuNothing;
}

}  // namespace razori
