/*
 * Works out where the player's data is kept and gets that place ready. An environment variable
 * comes first, then a portable folder next to the installed launcher, then the per-user folder
 * from SDL. player_folder() and prepare_folders() both follow that order and have to stay in step,
 * or the folder made ready would not be the one used. prepare_folders() goes on to test that the
 * portable folder can be written to and, on its first use, offers to copy existing data into it,
 * talking to the player through the callbacks it is given.
 */
#include "launcher/folders.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Serves as the name of the data folder as well as the title of the messages, so changing it would
// make the launcher look for its data elsewhere.
constexpr char kTitle[] = "Korvane Drifthawk";

// Gives "" for an unset variable, so callers treat unset and empty alike.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Whether a new file can be made in the folder. The probe file has a name of its own
// (O_EXCL), so no file of the player's is ever emptied or removed.
bool writable(const fs::path& folder) {
  // mkostemp writes the final name over the X's, so it needs a string it may change, and unlink
  // then gets the real name.
  std::string name = (folder / ".writable-XXXXXX").string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(name.c_str());
  return true;
}

bool empty_folder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::is_empty(folder, ec) && !ec;
}

// Opening the iterator is the test: it fails for a missing folder as well as for one without read
// permission.
bool readable_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return !ec;
}

}  // namespace

namespace razori {

fs::path InstallFolder(const fs::path& launcher_folder) {
  // A running AppImage is mounted at a temporary place, so the launcher's own path says nothing
  // about where the player put it. APPIMAGE holds the path of the image file.
  const std::string appimage = environment("APPIMAGE");
  if (!appimage.empty()) return fs::path(appimage).parent_path();
  fs::path folder = launcher_folder.lexically_normal();
  // Drops the empty last component left by a trailing separator, so that the walk below starts at
  // a real folder name.
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  // Climbs until it finds "Contents" inside a folder ending in ".app". From
  // /Applications/X.app/Contents/MacOS the second step matches and gives /Applications. Without a
  // match the launcher folder itself is returned.
  for (fs::path at = folder; at.has_relative_path(); at = at.parent_path()) {
    const fs::path up = at.parent_path();
    if (at.filename() == "Contents" && up.extension() == ".app") return up.parent_path();
    if (up == at) break;
  }
  return folder;
}

fs::path PortableFolder(const fs::path& launcher_folder) {
  const fs::path install = InstallFolder(launcher_folder);
  std::error_code ec;
  // The disk is asked on each call, and an error counts as no portable.txt. The folder returned
  // need not exist yet; prepare_folders() creates it.
  if (!fs::is_regular_file(install / "portable.txt", ec)) return {};
  return install / kPortableFolder;
}

}  // namespace razori

namespace launcher {

fs::path base_path() {
  if (const char* base = SDL_GetBasePath(); base != nullptr && *base != '\0') return base;
  std::error_code ec;
  return fs::current_path(ec);
}

fs::path system_folder(const std::string& name, const fs::path& launcher_folder) {
  if (char* pref = SDL_GetPrefPath("", name.c_str()); pref != nullptr) {
    // SDL hands over ownership of this string, so it is copied into the path before being freed.
    fs::path folder = pref;
    SDL_free(pref);
    return folder;
  }
  return launcher_folder / razori::kPortableFolder / name;
}

fs::path player_folder(const fs::path& launcher_folder) {
  const std::string home = environment("KORVANE_DRIFTHAWK_HOME");
  // The variable names the player folder itself, so no title is added, unlike in the portable
  // case.
  if (!home.empty()) return home;
  const fs::path portable = razori::PortableFolder(launcher_folder);
  if (!portable.empty()) return portable / kTitle;
  return system_folder(kTitle, launcher_folder);
}

FolderPrompts message_box_prompts() {
  FolderPrompts prompts;
  prompts.error = [](const std::string& title, const std::string& text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
  };
  prompts.warning = [](const std::string& title, const std::string& text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title.c_str(), text.c_str(), nullptr);
  };
  prompts.ask_copy = [](const std::string& title, const std::string& text) {
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Copy them"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Start afresh"},
    };
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.title = title.c_str();
    data.message = text.c_str();
    data.numbuttons = 2;
    data.buttons = buttons;
    // Stays -1 when the box is closed without a button. That, a box that cannot be shown and
    // "Start afresh" all mean no copy.
    int chosen = -1;
    return SDL_ShowMessageBox(&data, &chosen) && chosen == 1;
  };
  return prompts;
}

bool prepare_folders(bool interactive, const fs::path& launcher_folder,
                     const FolderPrompts& prompts) {
  if (!environment("KORVANE_DRIFTHAWK_HOME").empty()) return true;
  const fs::path portable = razori::PortableFolder(launcher_folder);
  if (portable.empty()) return true;

  std::error_code ec;
  // Has to be asked before the folder is created, because it tells first use from later ones.
  // After "Start afresh" the folder exists, so the question does not come again.
  const bool existed = fs::exists(portable, ec);
  fs::create_directories(portable, ec);
  if (ec || !fs::is_directory(portable) || !writable(portable)) {
    const std::string text =
        "portable.txt is beside the launcher, so your settings and saves go in " +
        portable.string() +
        ", but that folder cannot be written to.\n\nMove the launcher's folder somewhere you "
        "can write to (not a read-only drive or Program Files), or take portable.txt away to "
        "keep them in your user folder.";
    // Also written to stderr, as the callback may be empty.
    std::fprintf(stderr, "%s: %s\n", kTitle, text.c_str());
    if (prompts.error) prompts.error(kTitle, text);
    return false;
  }
  if (existed || !interactive) return true;

  // First use: what the user folders hold could come along.
  std::vector<std::pair<fs::path, fs::path>> pairs;
  // Notes one source and target for copying, and skips a target already noted, a source that is
  // empty and one that cannot be read.
  const auto gather = [&](const std::string& name) {
    const fs::path to = portable / name;
    for (const auto& pair : pairs) {
      if (pair.second == to) return;
    }
    const fs::path from = system_folder(name, launcher_folder);
    if (empty_folder(from)) {
      std::error_code ignored;
      fs::remove(from, ignored);  // made by asking SDL for it
      return;
    }
    if (!readable_folder(from)) return;
    pairs.emplace_back(from, to);
  };
  gather(kTitle);
  if (pairs.empty()) return true;

  std::string text =
      "portable.txt is beside the launcher: your settings, save states and the "
      "boards' memory are kept in " +
      portable.string() + " from now on.\n\nCopy what you have in your user folder there?\n";
  for (const auto& pair : pairs) text += "\n" + pair.first.string();
  text +=
      "\n\nNothing is taken away from it. Without portable.txt the launcher uses it again, as it "
      "was.";
  if (!prompts.ask_copy || !prompts.ask_copy(kTitle, text)) return true;

  std::string errors;
  for (const auto& [from, to] : pairs) {
    std::error_code copy_error;
    fs::create_directories(to, copy_error);
    // Files already in the target are kept, so the copy overwrites nothing. A failure is noted and
    // the next pair still gets its turn; the player is warned at the end, but the launcher goes
    // on.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::skip_existing, copy_error);
    if (copy_error) errors += "\n" + from.string() + ": " + copy_error.message();
  }
  if (!errors.empty()) {
    const std::string warning = "Not everything could be copied:" + errors;
    std::fprintf(stderr, "%s: %s\n", kTitle, warning.c_str());
    if (prompts.warning) prompts.warning(kTitle, warning);
  }
  return true;
}

}  // namespace launcher
