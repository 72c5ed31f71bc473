/*
 * Owns the launcher's single updater and draws the card that shows its state. The card is redrawn
 * from a fresh status snapshot on each call, and its buttons only start jobs on the updater's
 * worker. Drawing also drives two one-time steps: the check on opening, and the relaunch once an
 * install has finished. The worker's wake callback pushes an SDL event, so that a waiting frame
 * loop gets to show the new state.
 */
#include "launcher/updater_card.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <memory>

#include "launcher/app.h"
#include "launcher/layout.h"
#include "launcher/ui.h"
#include "launcher/wake.h"

#ifndef KORVANE_UPDATE_REPOSITORY
#define KORVANE_UPDATE_REPOSITORY ""
#endif

namespace launcher {

namespace {

std::unique_ptr<Updater> the_updater;
// Both flags go from false to true once and are never reset, so their steps happen once per run.
bool checked_on_open = false;
bool relaunched = false;

}  // namespace

const char* update_repository() { return KORVANE_UPDATE_REPOSITORY; }

Updater& app_updater(const std::filesystem::path& base) {
  // base matters only on the first call; later calls return the same updater whatever they pass.
  if (!the_updater) {
    the_updater = std::make_unique<Updater>(base, "korvane_drifthawk-launcher", App::own_version(),
                                            update_repository(), [] { launcher::wake(); });
    if (std::getenv("RAZORI_UPDATE_RELEASES") != nullptr) the_updater->check();
  }
  return *the_updater;
}

bool update_news(const Updater::Status& status) {
  // A failed check or install is not news, so its message appears on the ordinary card with "Check
  // now".
  return status.state == Updater::available || status.state == Updater::not_updatable ||
         status.state == Updater::working || status.state == Updater::restarting;
}

bool updating() {
  // Asks without creating the updater, so a call before the first draw starts nothing.
  if (!the_updater) return false;
  const Updater::State state = the_updater->status().state;
  return state == Updater::working || state == Updater::restarting;
}

void draw_update_card(App& app, float width, bool top, bool always) {
  Updater& updater = app_updater(app.base);
  // The check when the launcher opens, once it is interactive and the switch is on.
  if (!checked_on_open && app.interactive) {
    // Set before the switch is read, so turning the switch on later does not start a check in this
    // session.
    checked_on_open = true;
    const bool can_check =
        *update_repository() != '\0' || std::getenv("RAZORI_UPDATE_RELEASES") != nullptr;
    // The state is no longer idle if app_updater has already started a check.
    if (can_check && app.launcher_ini.get("update", "check") != "0" &&
        updater.status().state == Updater::idle) {
      updater.check();
    }
  }
  const Updater::Status s = updater.status();
  // Stands before the early return below, so the relaunch does not depend on which card is drawn.
  if (s.state == Updater::restarting && !relaunched) {
    relaunched = true;
    if (updater.relaunch({})) {
      // The launcher quits through the event queue only if the new one started; otherwise it stays
      // open.
      SDL_Event quit{};
      quit.type = SDL_EVENT_QUIT;
      SDL_PushEvent(&quit);
    }
  }
  const bool news = update_news(s);
  // The card has two possible places: with news it is drawn at the top, without news at the lower
  // one. always draws it in either.
  if (!always && top != news) return;
  if (!top) ui::gap(36);
  layout::label(news ? "NEW VERSION" : "UPDATES",
                news ? ui::palette().accent : ui::palette().text_secondary);
  layout::Card card(width, news);
  const bool running = app.any_running();
  std::string label;
  if (s.state == Updater::restarting) {
    label = "Version " + s.new_version + ", installed";
  } else if (news) {
    label = "Version " + s.new_version + " is out";
  } else {
    label = std::string("Version ") + App::own_version();
  }
  std::string help = s.state == Updater::idle ? "Not checked yet." : s.message;
  if (s.state == Updater::available && running) help += " Quit the games that are running first.";
  layout::setting_row(width, label.c_str(), help.c_str(), news ? 250.0f : 150.0f, 36, [&] {
    switch (s.state) {
      case Updater::available:
      case Updater::not_updatable:
        if (ui::button(s.state == Updater::available ? "What's new" : "Releases", ui::secondary,
                       120, !s.release_page.empty(), 36) &&
            app.interactive) {
          SDL_OpenURL(s.release_page.c_str());
        }
        ImGui::SameLine(0, ui::px(10));
        // Disabled while a game runs, as the help text above explains.
        if (ui::button("Update", ui::primary, 120, s.state == Updater::available && !running, 36)) {
          updater.install();
        }
        break;
      case Updater::working:
      case Updater::restarting:
        // Centres the 6-high bar in the 36-high row: (36 - 6) / 2 = 15.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ui::px(15));
        ui::progress_bar(ImHashStr("update-progress"), static_cast<float>(s.progress), 250, 6);
        break;
      default:
        // Dear ImGui takes the id from "###" on, so the button keeps its identity when its label
        // changes.
        if (ui::button(s.state == Updater::checking ? "Checking…###check" : "Check now###check",
                       ui::secondary, 150, !updater.busy(), 36)) {
          updater.check();
        }
        break;
    }
  });
  if (!news) {
    layout::inset_separator(width);
    // Any value but "0" counts as on, the same test as for the check on opening.
    const bool check = app.launcher_ini.get("update", "check") != "0";
    layout::setting_row(width, "Check when the launcher opens",
                        "Asks GitHub for the list of releases, once each time the launcher "
                        "opens. Nothing is downloaded until you choose Update.",
                        42, 24, [&] {
                          if (ui::toggle("##update-check", check)) {
                            app.launcher_ini.set("update", "check", check ? "0" : "1");
                            app.launcher_ini.save();
                          }
                        });
  }
  card.end();
  if (top) ui::gap(24);
}

}  // namespace launcher
