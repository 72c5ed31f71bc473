/*
 * Translates between the texts in the settings and the values of the features. Reading goes from
 * the preset and the stored text to a raw number, which is then fitted to the feature's choices
 * and to its exclusive neighbours. Nothing is cached: the passed Ini holds the state, so each call
 * sees what the previous one stored, and SetFeature has to read the old values before it changes
 * the preset.
 */
#include "common/features.h"

#include <cstdlib>

namespace razori {
namespace {

constexpr char kSection[] = "features";
constexpr char kMenuSection[] = "menu";
constexpr char kPresetKey[] = "preset";

// A decimal number as strtol reads it (leading white space and a sign allowed, stops at the
// first non-digit); false when there are no digits.
bool ParseDecimal(const std::string& text, long& number) {
  const char* start = text.c_str();
  char* end = nullptr;
  // A number too big for long comes back as the nearest limit and still counts as read.
  number = std::strtol(start, &end, 10);
  return end != start;
}

bool Has(const FeatureInfo& feature, uint32_t flag) { return (feature.flags & flag) != 0; }

bool SameGroup(const FeatureInfo& a, const FeatureInfo& b) {
  return Has(a, kFeatureExclusive) && Has(b, kFeatureExclusive) && a.page == b.page;
}

// The value a feature's stored text asks for, before it is fitted to the feature.
long RawValue(const std::string& text, bool enhanced, const FeatureInfo& feature) {
  if (text.empty()) return enhanced && Has(feature, kFeatureEnhanced) ? 1 : 0;
  if (SettingOff(text)) return 0;
  long number = 0;
  ParseDecimal(text, number);
  // A failed parse leaves the number at 0, so "yes", "-3" and even "00" come out as 1; among
  // non-empty texts only the exact off words give 0.
  return number < 1 ? 1 : number;
}

}  // namespace

std::string Preset(const Ini& settings) {
  std::string name = settings.get(kSection, kPresetKey);
  return name.empty() ? std::string("pure") : name;
}

bool SettingOff(const std::string& text) {
  return text == "0" || text == "off" || text == "false" || text == "no";
}

std::vector<int32_t> FeatureValues(const Ini& settings, const std::vector<FeatureInfo>& features) {
  const bool enhanced = Preset(settings) == "enhanced";
  std::vector<int32_t> values;
  values.reserve(features.size());
  for (size_t i = 0; i < features.size(); ++i) {
    const FeatureInfo& feature = features[i];
    long raw = 0;
    if (!Has(feature, kFeatureHidden)) {
      raw = RawValue(settings.get(kSection, feature.key), enhanced, feature);
    }
    int32_t value = 0;
    // With three choices a raw 2 stays 2 and a raw 3 becomes 0; without choices a raw 3 becomes 1.
    // RawValue gives nothing negative, so the cast to unsigned keeps the number.
    if (feature.choices.empty()) {
      value = raw != 0 ? 1 : 0;
    } else if (static_cast<unsigned long>(raw) < feature.choices.size()) {
      value = static_cast<int32_t>(raw);
    }
    if (value != 0 && Has(feature, kFeatureExclusive)) {
      // Compares with final values, so an earlier feature that was itself set to 0, by the group
      // or by a choice past the end, does not block this one.
      for (size_t j = 0; j < i; ++j) {
        if (values[j] != 0 && SameGroup(features[j], feature)) {
          value = 0;
          break;
        }
      }
    }
    // Hidden features get their 0 here too, which keeps values[i] matched to features[i].
    values.push_back(value);
  }
  return values;
}

std::vector<std::pair<std::string, size_t>> UnknownFeatureKeys(
    const Ini& settings, const std::vector<FeatureInfo>& features) {
  std::vector<std::pair<std::string, size_t>> unknown;
  for (const auto& [key, line] : settings.keys(kSection)) {
    if (key == kPresetKey) continue;
    bool known = false;
    // Hidden features count as known, so their keys are not reported.
    for (const FeatureInfo& f : features) known = known || f.key == key;
    if (!known) unknown.emplace_back(key, line);
  }
  return unknown;
}

void SetPreset(Ini& settings, const std::vector<FeatureInfo>& features, const std::string& name) {
  settings.set(kSection, kPresetKey, name);
  // Stored values stay under "custom"; a feature with an empty text is then off, since only
  // "enhanced" turns such a feature on.
  if (name == "custom") return;
  for (const FeatureInfo& feature : features) {
    if (!settings.get(kSection, feature.key).empty()) settings.set(kSection, feature.key, "");
  }
}

void SetFeature(Ini& settings, const std::vector<FeatureInfo>& features, size_t index,
                int32_t value) {
  if (index >= features.size()) return;
  const FeatureInfo& changed = features[index];
  if (Has(changed, kFeatureHidden)) return;
  if (Preset(settings) != "custom") {
    // Pin what the old preset gave, so that leaving it changes no other feature.
    const std::vector<int32_t> shown = FeatureValues(settings, features);
    for (size_t i = 0; i < features.size(); ++i) {
      const FeatureInfo& feature = features[i];
      // A stored text means the same under every preset, so only empty ones need pinning.
      if (Has(feature, kFeatureHidden) || !settings.get(kSection, feature.key).empty()) continue;
      settings.set(kSection, feature.key, std::to_string(shown[i]));
    }
    // Comes after FeatureValues has run: an empty text that gives 1 under "enhanced" would already
    // give 0 under "custom".
    settings.set(kSection, kPresetKey, "custom");
  }
  // Stored without a range check; FeatureValues fits it on reading, so 9 for a feature with three
  // choices reads as 0.
  settings.set(kSection, changed.key, std::to_string(value));
  if (value == 0 || !Has(changed, kFeatureExclusive)) return;
  for (size_t i = 0; i < features.size(); ++i) {
    const FeatureInfo& other = features[i];
    // The key is compared as well as the index, because another entry with the same key would
    // overwrite the value just stored with "0".
    if (i == index || other.key == changed.key || !SameGroup(other, changed)) continue;
    if (!SettingOff(settings.get(kSection, other.key))) settings.set(kSection, other.key, "0");
  }
}

std::vector<bool> MenuChoices(const Ini& settings, const FeatureInfo& feature) {
  const size_t count = feature.choices.size();
  std::vector<bool> offered(count, true);
  if (count == 0) return offered;
  if (Has(feature, kFeatureMenuSubset)) {
    const std::string text = settings.get(kMenuSection, feature.key);
    if (!text.empty()) {
      offered.assign(count, false);
      size_t start = 0;
      for (;;) {
        const size_t comma = text.find(',', start);
        long number = 0;
        // Pieces without a number or out of range are passed over: with four choices "1,x,7"
        // offers choice 1 beside choice 0. After the last comma the count is huge and substr stops
        // at the end of the text.
        if (ParseDecimal(text.substr(start, comma - start), number) && number >= 1 &&
            static_cast<unsigned long>(number) < count) {
          offered[static_cast<size_t>(number)] = true;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
  }
  offered[0] = true;
  return offered;
}

void SetMenuChoices(Ini& settings, const FeatureInfo& feature, const std::vector<bool>& offered) {
  std::string value;
  if (feature.choices.size() >= 2) {
    std::string joined;
    bool all = true;
    for (size_t choice = 1; choice < feature.choices.size(); ++choice) {
      if (choice < offered.size() && offered[choice]) {
        if (!joined.empty()) joined += ',';
        joined += std::to_string(choice);
      } else {
        all = false;
      }
    }
    // With four choices, offering 1 and 3 stores "1,3". "0" differs from the empty text:
    // MenuChoices takes it as a list naming nothing above 0, while an empty text offers
    // everything. Choices beyond the end of `offered` count as not offered.
    if (!all) value = joined.empty() ? std::string("0") : joined;
  }
  settings.set(kMenuSection, feature.key, value);
}

}  // namespace razori
