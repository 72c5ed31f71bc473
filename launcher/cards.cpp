// The game page's display and update cards, and the display switches they change.
#include <imgui.h>

#include "launcher/app.h"
#include "launcher/layout.h"
#include "launcher/ui.h"
#include "launcher/updater_card.h"

bool App::toggle_on(const Slot& s, const launcher::Toggle& toggle) const {
  return launcher::toggle_on(launcher_ini, *s.description, s.display_section, toggle.key);
}

// Keeps linked switches consistent in launcher.ini. If B needs A, turning B on also writes A as
// "1", and turning A off also writes B as "0". Links are matched by key text within the slot's
// display section, and one save at the end stores the whole change.
void App::set_toggle(Slot& s, const launcher::Toggle& toggle, bool on) {
  launcher_ini.set(s.display_section, toggle.key, on ? "1" : "0");
  for (const launcher::Toggle& other : s.description->toggles) {
    if (on && toggle.needs != nullptr && std::string(other.key) == toggle.needs) {
      launcher_ini.set(s.display_section, other.key, "1");
    }
    if (!on && other.needs != nullptr && std::string(other.needs) == toggle.key) {
      launcher_ini.set(s.display_section, other.key, "0");
    }
  }
  launcher_ini.save();
}

void App::display_cards(size_t index, float width) {
  Slot& s = *slots[index];
  const launcher::Description& d = *s.description;
  if (!d.toggles.empty()) {
    ui::gap(24);
    layout::label("DISPLAY");
    layout::Card card(width);
    for (size_t i = 0; i < d.toggles.size(); ++i) {
      const launcher::Toggle& toggle = d.toggles[i];
      if (i > 0) layout::inset_separator(width);
      // A switch whose needed switch is off is drawn as off, whatever value is stored for it;
      // otherwise its own state decides.
      const bool shown =
          toggle.needs != nullptr &&
                  !launcher::toggle_on(launcher_ini, d, s.display_section, toggle.needs)
              ? false
              : launcher::toggle_state(launcher_ini, s.display_section, toggle);
      layout::setting_row(width, toggle.label, toggle.help, 42, 24, [&] {
        const std::string id = std::string("##") + toggle.key;
        // A click asks for the opposite of what is drawn, so a switch drawn off because its need
        // is off comes on together with that need.
        if (ui::toggle(id.c_str(), shown)) set_toggle(s, toggle, !shown);
      });
    }
    card.end();
  }
  if (d.mute_option != nullptr) {
    ui::gap(24);
    layout::label("SOUND");
    layout::Card card(width);
    // The value sits in the "audio" section, not in the slot's display section, and anything but
    // "1" counts as not muted.
    const bool muted = launcher_ini.get("audio", "muted") == "1";
    layout::setting_row(width, "Muted",
                        "Start the game with no sound. The game's menu switches it back on.", 42,
                        24, [&] {
                          if (ui::toggle("##muted", muted)) {
                            launcher_ini.set("audio", "muted", muted ? "0" : "1");
                            launcher_ini.save();
                          }
                        });
    card.end();
  }
}

void App::update_card(float width, bool top, bool always) {
  launcher::draw_update_card(*this, width, top, always);
}
