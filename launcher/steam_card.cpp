// The game page's Steam card: Add to Steam runs on a worker thread and its result sentence
// replaces the card's help once it is back.
#include <imgui.h>

#include "launcher/app.h"
#include "launcher/layout.h"
#include "launcher/steam.h"
#include "launcher/ui.h"

// Outside a collection start() gets no identifier and uses the short form. In one, a slot named
// "abc" gives "korvane_drifthawk-abc" and "--play abc".
void App::add_to_steam(size_t index) {
  if (collection == nullptr) {
    steam.start();
  } else {
    const Slot& s = *slots[index];
    steam.start(s.title, "korvane_drifthawk-" + s.name, "--play " + s.name);
  }
}

void App::steam_card(size_t index, float width, bool ready) {
  // Looked up once per process, as this code runs for every drawn frame; a Steam installed
  // meanwhile shows after a restart.
  static const bool can_add = launcher::can_add_to_steam();
  // With no result waiting, steam_message is untouched, so the last sentence stays on the card.
  steam.take(steam_message);
  if (!can_add) return;
  ui::gap(28);
  layout::label("STEAM");
  ui::gap(10);
  layout::Card card(width);
  const std::string first = collection == nullptr ? "Korvane Drifthawk" : slots[index]->title;
  const std::string second =
      collection == nullptr ? "Korvane Drifthawk Launcher" : "Korvane Drifthawk";
  const std::string help = !steam_message.empty()
                               ? steam_message
                               : "Adds \"" + first + "\" (straight into the game) and \"" + second +
                                     "\" to your Steam library, to play from Game Mode.";
  layout::setting_row(width, "Play from Steam", help.c_str(), 150, 36, [&] {
    const bool adding = steam.running();
    // ImGui builds the widget's identity from the part after ###, so the button stays the same one
    // while its label changes.
    if (ui::button(adding ? "Adding…###steam" : "Add to Steam###steam", ui::secondary, 150,
                   ready && !adding, 36)) {
      add_to_steam(index);
    }
  });
  card.end();
}
