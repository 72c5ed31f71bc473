#pragma once
// The launcher's one updater and the update card that shows it.

#include <filesystem>

#include "launcher/updater.h"

class App;

namespace launcher {

// The release repository ("owner/name") the build names; empty when it names none, and then
// only RAZORI_UPDATE_RELEASES gives a release list.
const char* update_repository();

// The updater of the launcher in `base`, made on first use (checking at once when
// RAZORI_UPDATE_RELEASES is set) and kept until the program ends.
Updater& app_updater(const std::filesystem::path& base);

// A new version, one that cannot be installed by the launcher, or an install under way.
bool update_news(const Updater::Status& status);

// Whether an update is being installed or the new version is being started: no game starts then.
bool updating();

// The update card (see App::update_card); also starts the first check once the launcher is
// interactive and starts the new version once it is in place.
void draw_update_card(App& app, float width, bool top, bool always);

}  // namespace launcher
