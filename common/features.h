#pragma once
// Feature choices in a settings file. Section "features" holds the preset ("pure", the default,
// "enhanced" or "custom") and one value per feature: empty follows the preset, "0", "off",
// "false" or "no" is off, a decimal number is that choice. Section "menu" holds, per feature,
// which choices the in-game menu offers. The functions work on a loaded razori::Ini; the caller
// saves it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/settings.h"

namespace razori {

// One feature as both programs see it.
struct FeatureInfo {
  std::string key;   // its key in sections "features" and "menu"
  std::string page;  // the page it is shown on
  std::string title;
  std::string help;
  uint32_t flags = 0;
  std::vector<std::string> choices;  // in value order, choice 0 (off) first; empty for on/off

  bool operator==(const FeatureInfo&) const = default;
};

inline constexpr uint32_t kFeatureEnhanced = 0x02;     // on in the enhanced preset
inline constexpr uint32_t kFeatureExclusive = 0x04;    // at most one on per page
inline constexpr uint32_t kFeatureHidden = 0x08;       // always 0, never set, never listed
inline constexpr uint32_t kFeatureLauncher = 0x10;     // switched by the launcher
inline constexpr uint32_t kFeatureTrainingAid = 0x20;  // the game may refuse it
inline constexpr uint32_t kFeatureOwnGame = 0x40;      // never grouped with other games
inline constexpr uint32_t kFeatureMenuSubset = 0x80;   // the menu offers the listed choices only

// The value of "preset" in "features", or "pure" when it is empty.
std::string Preset(const Ini& settings);

// True exactly for "0", "off", "false" and "no".
bool SettingOff(const std::string& text);

// One value per feature, in list order: 0 is off, n >= 1 is choice n (1 is on for a feature
// without choices). An empty value follows the preset, a value without a number above 0 is 1, a
// choice past the last is 0; of the exclusive features of a page the first one on wins.
std::vector<int32_t> FeatureValues(const Ini& settings, const std::vector<FeatureInfo>& features);

// Keys of the settings file's feature section that name none of `features` (the preset aside),
// with their line numbers: most likely mistyped.
std::vector<std::pair<std::string, size_t>> UnknownFeatureKeys(
    const Ini& settings, const std::vector<FeatureInfo>& features);

// Stores the preset; unless it is "custom", empties every stored feature value so that all
// features follow it.
void SetPreset(Ini& settings, const std::vector<FeatureInfo>& features, const std::string& name);

// Stores one feature's value, switching to preset "custom" first with every feature that
// followed the old preset pinned to the value it had, and switching the other exclusive
// features of its page off. An index past the end or a hidden feature changes nothing.
void SetFeature(Ini& settings, const std::vector<FeatureInfo>& features, size_t index,
                int32_t value);

// One entry per choice: whether the in-game menu offers it. Choice 0 is always offered.
std::vector<bool> MenuChoices(const Ini& settings, const FeatureInfo& feature);

// Stores the offered choices in "menu": "" for all, "0" for none above 0, else e.g. "1,3".
void SetMenuChoices(Ini& settings, const FeatureInfo& feature, const std::vector<bool>& offered);

}  // namespace razori
