#pragma once
// The game services: the game description (features, widescreen split rules, hooks), the
// current value of every feature, the run-ahead flag and a few conveniences for game code.
// Main thread only.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/features.h"
#include "game/runtime/hud.h"  // HUD records, look input, picture aspect
#include "game/video/renderer.h"

namespace quorvalin {

struct Archive;

// One optional feature as a registrant declares it; all texts are static and owned by the
// registrant.
struct Feature {
  const char* key;    // identifier in the settings file and on the command line
  const char* page;   // in-game menu page (may be empty)
  const char* title;  // label shown
  const char* help;   // help line
  uint32_t flags;     // 0x04 exclusive on its page, 0x10 mirrored into launcher.ini,
                      // 0x20 training aid; every other bit goes to the settings side unchanged
  std::vector<const char*> choices;  // choice names; empty for a plain on/off feature
};

struct Game {
  std::vector<Feature> features;  // registration order = order of every feature list
  std::vector<video::Renderer::WideSplit> wideSplits;  // handed to the renderer at start
  void (*onFrame)() = nullptr;                          // after every emulated frame
  void (*onState)(Archive& archive) = nullptr;          // after the music section of a state
  bool (*trainingAidsAllowed)() = nullptr;              // null: always allowed
  bool (*holdRunAhead)() = nullptr;                     // true skips run-ahead for the frame
};

inline constexpr uint32_t kExclusiveFeature = 0x04;
inline constexpr uint32_t kLauncherFeature = 0x10;
inline constexpr uint32_t kTrainingAidFeature = 0x20;

// The game description; lives until exit.
Game& TheGame();

// One entry per feature, in order. A null text or choice gives an empty string.
std::vector<razori::FeatureInfo> FeatureList();

// Loads every feature's value from the settings file, then applies the command line's feature
// list ("a,-b,c=3"; a later item wins; keys need not be registered). Called once at start.
void LoadFeatures(const std::string& settingsPath, const std::string& list);

// Changes a value while the game runs and writes it to the settings file (and, for features
// with flag 0x10, to an existing launcher.ini beside it). Switching on an exclusive feature
// switches the others of its page off in memory. False when a file could not be written; the
// value in memory stands and the failure is printed with the file's path.
bool SetFeatureValue(const char* key, int value);
bool SetFeature(const char* key, bool on);

// The value as the game and the port use it: training aids read 0 while the game's hook
// refuses them. 0 for a key without an entry.
int FeatureValue(const char* key);
bool FeatureOn(const char* key);

// The stored value, without the training-aid hook (the in-game menu shows it).
int FeatureSetting(const char* key);

// Marks features as training aids; must come before LoadFeatures.
void TrainingAids(std::initializer_list<const char*> keys);

// Set by the port while it runs run-ahead frames.
bool RunningAhead();
void SetRunningAhead(bool on);

// The byte of high or low work RAM at a guest address (guest byte order), or null for any other
// address or before the runtime has published the memories.
unsigned char* Ram(uint32_t guestAddress);

// `name` in the settings file's folder; "" before LoadFeatures.
std::string DataFilePath(const std::string& name);

}  // namespace quorvalin
