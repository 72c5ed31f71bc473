// Game description, feature values and their write-back.

#include "game/runtime/game.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "common/settings.h"
#include "game/runtime/razori.h"

namespace quorvalin {

namespace {

// Keyed by text instead of by feature, so command-line names without a registration are kept as
// well.
std::map<std::string, int> g_on;
// LoadFeatures empties this set and refills it from the feature flags, so a key that has no
// flagged feature does not outlast that call.
std::set<std::string> g_aids;
std::string g_settingsPath;
bool g_runningAhead = false;

// Building a std::string from a null pointer is undefined, so null becomes the empty string here.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

bool Same(const char* a, const char* b) { return Text(a) == Text(b); }

const Feature* Registered(const char* key) {
  for (const Feature& f : TheGame().features)
    if (Same(f.key, key)) return &f;
  return nullptr;
}

bool Save(const razori::Ini& ini) {
  if (ini.save()) return true;
  std::fprintf(stderr, "quorvalin: cannot write %s\n", ini.path.string().c_str());
  return false;
}

std::string Trim(const std::string& s) {
  size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return std::string();
  size_t end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

// For "a,-b,c=3" this stores a = 1, b = 0 and c = 3. The last item has no comma behind it, so the
// end of the text serves as one; start then becomes size + 1 and ends the loop. Blank items are
// skipped.
void ApplyList(const std::string& list) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string item = Trim(list.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;
    size_t equals = item.find('=');
    // A name the game does not have is most likely mistyped: say so, and keep it.
    const std::string name = equals != std::string::npos ? item.substr(0, equals)
                             : item[0] == '-'             ? item.substr(1)
                                                          : item;
    if (Registered(name.c_str()) == nullptr)
      std::fprintf(stderr, "quorvalin: no feature is named '%s' (--list-features lists them)\n",
                   name.c_str());
    if (equals != std::string::npos) {
      std::string number = item.substr(equals + 1);
      // strtol stops at the first character that is no digit, so "c=" and "c=x" both store 0.
      g_on[item.substr(0, equals)] = static_cast<int>(std::strtol(number.c_str(), nullptr, 10));
    } else if (item[0] == '-') {
      g_on[item.substr(1)] = 0;
    } else {
      g_on[item] = 1;
    }
  }
}

}  // namespace

Game& TheGame() {
  static Game game;
  return game;
}

std::vector<razori::FeatureInfo> FeatureList() {
  std::vector<razori::FeatureInfo> list;
  for (const Feature& f : TheGame().features) {
    razori::FeatureInfo info;
    info.key = Text(f.key);
    info.page = Text(f.page);
    info.title = Text(f.title);
    info.help = Text(f.help);
    info.flags = f.flags;
    for (const char* choice : f.choices) info.choices.push_back(Text(choice));
    list.push_back(std::move(info));
  }
  return list;
}

void LoadFeatures(const std::string& settingsPath, const std::string& list) {
  g_settingsPath = settingsPath;
  g_on.clear();
  g_aids.clear();
  // The flags are the lasting record of training aids; the set is only a quick lookup made from
  // them.
  for (const Feature& f : TheGame().features)
    if ((f.flags & kTrainingAidFeature) != 0) g_aids.insert(Text(f.key));

  std::vector<razori::FeatureInfo> features = FeatureList();
  razori::Ini ini(settingsPath);
  ini.load();
  for (const auto& [key, line] : razori::UnknownFeatureKeys(ini, features))
    std::fprintf(stderr, "quorvalin: %s line %zu: no feature is named '%s'\n",
                 settingsPath.c_str(), line, key.c_str());
  std::vector<int32_t> values = razori::FeatureValues(ini, features);
  // Values are matched to features by position, and the shorter of the two lists ends the loop.
  for (size_t i = 0; i < features.size() && i < values.size(); ++i)
    g_on[features[i].key] = values[i];

  // Applied last, so that the command line overrides the settings file.
  ApplyList(list);
}

bool SetFeatureValue(const char* key, int value) {
  const std::string name = Text(key);
  g_on[name] = value;

  const Feature* feature = Registered(key);
  // Only a non-zero value clears the rest of the page; switching an exclusive feature off leaves
  // the others as they are.
  if (value != 0 && feature != nullptr && (feature->flags & kExclusiveFeature) != 0) {
    for (const Feature& other : TheGame().features) {
      if (&other == feature || (other.flags & kExclusiveFeature) == 0) continue;
      if (Same(other.page, feature->page)) g_on[Text(other.key)] = 0;
    }
  }

  // Without a settings path there is nothing to write, and the change in memory counts as success.
  if (g_settingsPath.empty()) return true;
  bool written = true;
  std::vector<razori::FeatureInfo> list = FeatureList();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].key != name) continue;
    // Loaded again for each change, so the entry is set in the file's present content and not in a
    // copy from the start.
    razori::Ini ini(g_settingsPath);
    ini.load();
    razori::SetFeature(ini, list, i, value);
    // Save stands on the left of && so that it still runs after an earlier write has failed.
    written = Save(ini) && written;
  }
  for (const Feature& f : TheGame().features) {
    if ((f.flags & kLauncherFeature) == 0 || !Same(f.key, key)) continue;
    std::filesystem::path launcher =
        std::filesystem::path(g_settingsPath).parent_path() / "launcher.ini";
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined is treated
    // like a missing file.
    if (!std::filesystem::exists(launcher, error)) continue;
    razori::Ini ini(launcher);
    ini.load();
    // This file receives on or off only: a value of 3 is written as "1".
    ini.set("video", name, value != 0 ? "1" : "0");
    written = Save(ini) && written;
  }
  return written;
}

bool SetFeature(const char* key, bool on) { return SetFeatureValue(key, on ? 1 : 0); }

int FeatureSetting(const char* key) {
  auto it = g_on.find(Text(key));
  return it == g_on.end() ? 0 : it->second;
}

int FeatureValue(const char* key) {
  int value = FeatureSetting(key);
  if (value == 0) return 0;
  // The hook is asked at each read and the stored value stays untouched, so an aid takes effect
  // again as soon as the hook allows it.
  bool (*allowed)() = TheGame().trainingAidsAllowed;
  if (allowed == nullptr || g_aids.empty() || g_aids.count(Text(key)) == 0) return value;
  return allowed() ? value : 0;
}

bool FeatureOn(const char* key) { return FeatureValue(key) != 0; }

void TrainingAids(std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    // Setting the flag as well as the set entry lets the mark survive the rebuild in LoadFeatures.
    for (Feature& f : TheGame().features)
      if (Same(f.key, key)) f.flags |= kTrainingAidFeature;
    g_aids.insert(Text(key));
  }
}

bool RunningAhead() { return g_runningAhead; }
void SetRunningAhead(bool on) { g_runningAhead = on; }

unsigned char* Ram(uint32_t guestAddress) {
  // The mask ignores bits 27 to 29 and bit 24, so 0x06012345 and 0x26012345 both give offset
  // 0x12345.
  if ((guestAddress & 0xC6000000u) == 0x06000000u)
    return g_ramHigh != nullptr ? g_ramHigh + (guestAddress & 0xFFFFFu) : nullptr;
  if ((guestAddress & 0xC7F00000u) == 0x00200000u)
    return g_ramLow != nullptr ? g_ramLow + (guestAddress & 0xFFFFFu) : nullptr;
  return nullptr;
}

std::string DataFilePath(const std::string& name) {
  if (g_settingsPath.empty()) return std::string();
  // The separator is kept: "cfg/a.ini" gives "cfg/" plus the name. Without a separator the bare
  // name is relative to the working directory.
  size_t slash = g_settingsPath.find_last_of("/\\");
  if (slash == std::string::npos) return name;
  return g_settingsPath.substr(0, slash + 1) + name;
}

}  // namespace quorvalin
