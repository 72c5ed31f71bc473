/*
 * Describes the one game served and turns launcher.ini into its command line. arguments_for()
 * packs the stored file, the player folder and two lookups into a Launch, lets the description's
 * command_line build the list from it, then appends the mute and folder options. Switches are
 * resolved through toggle_on(), which follows their dependencies. The remaining functions find the
 * program file and prepare or check addresses.
 */
#include "launcher/targets.h"

#include <cstdio>
#include <system_error>

#include "launcher/folders.h"

namespace launcher {

namespace fs = std::filesystem;

std::vector<Target> targets() {
  Target target;
  target.description = describe();
  target.title = "Korvane Drifthawk";
  target.id = "korvane_drifthawk";
  target.game_section = "game";
  target.display_section = "video";
  target.folder = player_folder(base_path());
  return {target};
}

fs::path program_path(const std::string& id, const fs::path& base) {
  const fs::path app = base / (id + "_app");
  // An error while looking counts as absent and falls back to the plain name.
  std::error_code ec;
  if (fs::exists(app, ec)) return app;
  return base / id;
}

bool toggle_state(const razori::Ini& launcher_ini, const std::string& section,
                  const Toggle& toggle) {
  const std::string value = launcher_ini.get(section, toggle.key);
  // A missing or odd value leaves the default: "" is on for a default-on switch and off for any
  // other.
  return toggle.on_by_default ? value != "0" : value == "1";
}

bool toggle_on(const razori::Ini& launcher_ini, const Description& description,
               const std::string& section, const std::string& key) {
  // A chain of `needs` longer than the list of switches loops back on itself.
  std::string current = key;
  // Every switch on the chain must be on; an unknown key counts as off. With two switches needing
  // each other, the passes visit a, b, a and then give false, while a chain without a loop ends by
  // the second pass.
  for (size_t depth = 0; depth <= description.toggles.size(); ++depth) {
    const Toggle* toggle = nullptr;
    for (const Toggle& t : description.toggles) {
      if (current == t.key) {
        toggle = &t;
        break;
      }
    }
    if (toggle == nullptr || !toggle_state(launcher_ini, section, *toggle)) return false;
    if (toggle->needs == nullptr) return true;
    current = toggle->needs;
  }
  return false;
}

std::vector<std::string> arguments_for(const razori::Ini& launcher_ini, const Target& target) {
  const Description& description = *target.description;
  Launch launch;
  launch.file = launcher_ini.get(target.game_section, description.file_key);
  launch.folder = target.folder;
  // Both lookups hold references to this call's variables, so a Launch must not be kept after the
  // call returns.
  launch.is_on = [&](const char* key) {
    return toggle_on(launcher_ini, description, target.display_section, key);
  };
  launch.file_of = [&](const char* name) {
    for (const Target& other : targets()) {
      if (other.name == name) {
        return launcher_ini.get(other.game_section, other.description->file_key);
      }
    }
    return std::string();
  };
  std::vector<std::string> list = description.command_line(launch);
  if (description.mute_option != nullptr && launcher_ini.get("audio", "muted") == "1") {
    list.push_back(description.mute_option);
  }
  for (const FolderOption& option : description.folders) {
    const std::string value = launcher_ini.get(target.game_section, option.key);
    // An unset folder adds neither the option nor an empty argument.
    if (value.empty()) continue;
    list.push_back(option.option);
    list.push_back(value);
  }
  return list;
}

std::vector<std::string> arguments(const Launch& launch) {
  std::vector<std::string> list = {"--disc",     launch.file,
                                   "--backup",   (launch.folder / "saves" / "backup.bin").string(),
                                   "--settings", (launch.folder / "settings.ini").string()};
  if (launch.is_on("fullscreen")) list.push_back("--fullscreen");
  // Widescreen is asked about only with high resolution on; otherwise the software renderer is
  // chosen and the widescreen switch has no effect.
  if (launch.is_on("high_resolution")) {
    if (launch.is_on("widescreen")) list.push_back("--widescreen");
  } else {
    list.push_back("--video");
    list.push_back("software");
  }
  return list;
}

std::string file_url(const fs::path& path) {
  std::string url = "file://";
  const std::string text = path.generic_string();
  if (text.empty() || text[0] != '/') url += '/';
  static constexpr char kKept[] = "/-_.~:";
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool alnum = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= 'A' && byte <= 'Z');
    bool kept = alnum;
    for (const char* k = kKept; *k != '\0' && !kept; ++k) kept = c == *k;
    if (kept) {
      url += c;
    } else {
      // Room for %, two digits and the ending null. The unsigned byte matters: a negative char
      // would print as more than two digits.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      url += escaped;
    }
  }
  return url;
}

}  // namespace launcher

namespace launcher {

bool openable_address(const std::string& address) {
  if (address.size() <= 8 || address.compare(0, 8, "https://") != 0) return false;
  for (const char c : address) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Refuses spaces, control characters and DEL anywhere in the address; bytes above 127 pass.
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace launcher
