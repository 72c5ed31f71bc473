#pragma once
// Where the player's data lives: one player folder per game, beside the launcher when
// portable.txt lies in the install folder, else the system's per-user folder, unless
// KORVANE_DRIFTHAWK_HOME names the folder itself.

#include <filesystem>
#include <functional>
#include <string>

namespace razori {

inline constexpr char kPortableFolder[] = "user";

// The folder the player installed the launcher into: the AppImage's folder, the folder holding
// an application bundle, else the launcher folder.
std::filesystem::path InstallFolder(const std::filesystem::path& launcher_folder);

// The install folder's "user" folder while portable.txt is a regular file there, else empty.
std::filesystem::path PortableFolder(const std::filesystem::path& launcher_folder);

}  // namespace razori

namespace launcher {

// The launcher program's folder, or the working folder when SDL cannot tell.
std::filesystem::path base_path();

// The per-user data folder SDL gives for an application name (created), or the launcher
// folder's user/<name> when SDL gives none.
std::filesystem::path system_folder(const std::string& name,
                                    const std::filesystem::path& launcher_folder);

// The player folder of this game.
std::filesystem::path player_folder(const std::filesystem::path& launcher_folder);

// How prepare_folders talks to the player; the default uses SDL's message boxes.
struct FolderPrompts {
  std::function<void(const std::string& title, const std::string& text)> error;
  std::function<void(const std::string& title, const std::string& text)> warning;
  // Whether the player chose to copy the user folder's data.
  std::function<bool(const std::string& title, const std::string& text)> ask_copy;
};
FolderPrompts message_box_prompts();

// Creates and probes the portable folder, offering on its first use to copy the player's data
// into it. False when the launcher must stop (the player has been told).
bool prepare_folders(bool interactive, const std::filesystem::path& launcher_folder,
                     const FolderPrompts& prompts);

}  // namespace launcher
