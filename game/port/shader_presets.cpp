/*
 * Picks the shader preset to draw through and checks the files it names before it is loaded.
 * Port::ShaderPreset gathers the option, the feature value, the settings path, the environment and
 * the program's folder, and ChooseShaderPreset turns them into a path, with a folder limit just
 * for the player's own preset. CheckShaderPreset reads a preset and, when given a folder, follows
 * the presets it refers to and tests where each named file lies. Choosing does not check, so a
 * chosen path may still turn out to be unreadable.
 */
#include "game/port/shader_presets.h"

#include <SDL3/SDL_filesystem.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <vector>

#include "game/port/port.h"
#include "game/runtime/game.h"

namespace port {

namespace {

namespace fs = std::filesystem;

// No preset comes near this; a larger file is not read.
constexpr uintmax_t kLargestPreset = uintmax_t{1} << 20;
// Presets referring to presets, at most this deep.
constexpr int kDeepestReference = 16;

// The carriage return counts as blank, so a file with CR LF line ends reads like one with LF
// alone.
std::string_view Trim(std::string_view s) {
  const size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const size_t end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

// A value as the preset format writes it: in double quotes, or up to the first blank.
std::string Unquote(std::string_view s) {
  s = Trim(s);
  // Inside quotes, blanks and '#' are kept; without quotes '#' ends the value too, so a.slang#x
  // gives a.slang. A missing closing quote takes the rest of the line.
  if (!s.empty() && s.front() == '"') {
    const size_t close = s.find('"', 1);
    return std::string(s.substr(1, close == std::string_view::npos ? s.npos : close - 1));
  }
  return std::string(s.substr(0, s.find_first_of(" \t#")));
}

struct Named {
  std::string path;
  bool preset = false;  // a preset the file refers to
};

// The files a preset names: its passes (shaderN), its textures and the presets it refers to.
std::vector<Named> NamedFiles(const std::string& text) {
  std::vector<Named> named;
  // A key given twice keeps its last value. std::less<> allows the lookup by string_view below.
  std::map<std::string, std::string, std::less<>> values;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = Trim(std::string_view(text).substr(at, end - at));
    at = end + 1;
    bool directive = false;
    for (std::string_view word : {std::string_view("#reference"), std::string_view("#include")})
      if (line.substr(0, word.size()) == word) {
        named.push_back({Unquote(line.substr(word.size())), true});
        directive = true;
      }
    if (directive || line.empty() || line.front() == '#' || line.substr(0, 2) == "//") continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    values[std::string(Trim(line.substr(0, eq)))] = Unquote(line.substr(eq + 1));
  }
  for (const auto& [key, value] : values) {
    // A pass is 'shader' followed by digits alone: shader0 and shader12 count, shader and shaders
    // do not.
    const bool pass =
        key.size() > 6 && key.compare(0, 6, "shader") == 0 &&
        std::all_of(key.begin() + 6, key.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (pass) named.push_back({value, false});
  }
  // The value of textures lists keys, not files: for "A;B" the files are the values of the keys A
  // and B. A name without such a key is passed over.
  if (const auto textures = values.find("textures"); textures != values.end()) {
    std::string_view list = textures->second;
    while (!list.empty()) {
      const size_t semi = list.find(';');
      const std::string_view name = Trim(list.substr(0, semi));
      if (const auto file = values.find(name); !name.empty() && file != values.end())
        named.push_back({file->second, false});
      list = semi == std::string_view::npos ? std::string_view() : list.substr(semi + 1);
    }
  }
  return named;
}

// The preset's text; false with the problem when it is no readable file of a preset's size.
bool ReadPreset(const fs::path& path, std::string& text, std::string& problem) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    problem = "it does not exist";
    return false;
  }
  if (fs::is_directory(status)) {
    problem = "it is a folder, not a preset file";
    return false;
  }
  if (!fs::is_regular_file(status)) {
    problem = "it is not a regular file";
    return false;
  }
  // The size is tested before the buffer is made, so an oversized file costs no memory.
  const uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kLargestPreset) {
    problem = "it is larger than 1 MiB, too large for a preset";
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
    return false;
  }
  text.assign(static_cast<size_t>(size), '\0');
  const size_t got = std::fread(text.data(), 1, text.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    problem = "it cannot be read";
    return false;
  }
  text.resize(got);
  return true;
}

// Whether path lies inside folder (both absolute and normal); ".." steps and links out of the
// folder both count as outside.
bool Inside(const fs::path& path, const fs::path& folder, const fs::path& realFolder) {
  // The written path is tested first: against /p/shaders, /p/shaders/a gives a and passes, /p/x
  // gives ../x and fails. Then links are resolved and the result is compared with the folder's own
  // resolved path, as the folder may itself be reached through a link. weakly_canonical accepts a
  // path whose last parts do not exist, so a missing file can be judged too.
  const fs::path lexical = path.lexically_relative(folder);
  if (lexical.empty() || *lexical.begin() == "..") return false;
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path relative = real.lexically_relative(realFolder);
  return !relative.empty() && *relative.begin() != "..";
}

bool Check(const fs::path& preset, const fs::path& folder, const fs::path& realFolder, int depth,
           std::string& error) {
  std::string text, problem;
  if (!ReadPreset(preset, text, problem)) {
    error = "cannot use the shader preset '" + preset.string() + "': " + problem;
    return false;
  }
  // Without a folder limit the preset need only be readable; the files it names are not looked at.
  if (folder.empty()) return true;
  for (const Named& n : NamedFiles(text)) {
    if (n.path.empty()) continue;
    const fs::path named(n.path);
    // Names are relative to the preset that holds them, so a preset in a subfolder may step up
    // with '..' while it stays inside the folder.
    const fs::path full = (preset.parent_path() / named).lexically_normal();
    if (named.has_root_path() || !Inside(full, folder, realFolder)) {
      error = "cannot use the shader preset '" + preset.string() + "': it names '" + n.path +
              "', which lies outside its folder '" + folder.string() + "'";
      return false;
    }
    std::error_code ec;
    if (!n.preset || !fs::exists(full, ec)) continue;  // a missing one is the library's to report
    // The chosen preset has depth 0, so one at depth 16 is still read but may not refer to a
    // further existing one. The limit also ends a circle of presets referring to each other.
    if (depth >= kDeepestReference) {
      error = "cannot use the shader preset '" + preset.string() + "': it refers to presets " +
              "more than " + std::to_string(kDeepestReference) + " deep";
      return false;
    }
    if (!Check(full, folder, realFolder, depth + 1, error)) return false;
  }
  return true;
}

}  // namespace

ShaderPresetChoice ChooseShaderPreset(const ShaderPresetSources& s) {
  ShaderPresetChoice choice;
  if (!s.option.empty()) {
    choice.path = s.option;
    return choice;
  }
  std::error_code ec;
  if (s.value == kOwnShaderPreset) {
    if (s.settings.empty()) return choice;
    const fs::path folder = fs::path(s.settings).parent_path() / "shaders";
    std::vector<fs::path> presets;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".slangp") presets.push_back(it->path());
    if (presets.empty()) return choice;
    // Directory order is unspecified; sorting makes the same files give the same pick.
    std::sort(presets.begin(), presets.end());
    choice.path = presets.front().string();
    choice.folder = folder.string();
    return choice;
  }
  // Values 1 to 11 pass, the rows whose preset is not null; 0 and values out of range leave the
  // choice empty.
  if (s.value < 1 || s.value >= kOwnShaderPreset) return choice;
  const char* preset = kShaderPresets[s.value].preset;
  // This folder replaces the built-in places and is taken without a look at whether the preset is
  // there.
  if (s.shadersFolder != nullptr) {
    choice.path = (fs::path(s.shadersFolder) / preset).string();
    return choice;
  }
  const fs::path program(s.programFolder);
  // The second place fits a macOS bundle, with the program in Contents/MacOS and its data in
  // Contents/Resources.
  for (const fs::path& folder : {program / "shaders", program / ".." / "Resources" / "shaders"})
    if (fs::exists(folder / preset, ec)) {
      choice.path = (folder / preset).string();
      return choice;
    }
  return choice;
}

bool CheckShaderPreset(const std::string& preset, const std::string& folder, std::string& error) {
  error.clear();
  std::error_code ec;
  fs::path root;
  fs::path realRoot;
  if (!folder.empty()) {
    root = fs::absolute(folder, ec).lexically_normal();
    realRoot = fs::weakly_canonical(root, ec);
    if (ec) realRoot = root;
  }
  fs::path path = fs::absolute(preset, ec);
  if (ec) path = preset;
  return Check(path.lexically_normal(), root, realRoot, 0, error);
}

std::string Port::ShaderPreset(std::string* folder) const {
  ShaderPresetSources s;
  s.option = shader;
  s.value = quorvalin::FeatureValue("display_shader");
  s.settings = settings;
  s.shadersFolder = std::getenv("QUORVALIN_SHADERS");
  const char* base = SDL_GetBasePath();
  s.programFolder = base != nullptr ? base : ".";
  ShaderPresetChoice choice = ChooseShaderPreset(s);
  if (folder != nullptr) *folder = choice.folder;
  return choice.path;
}

}  // namespace port
