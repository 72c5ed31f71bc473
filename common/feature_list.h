#pragma once
// The feature-list text the game program prints for --list-features and the launcher reads: one
// line per feature, fields separated by single tabs, no header, quoting or escaping:
//   key  page  flags (decimal)  title  help  [choices joined by '|', only when there are any]

#include <string>
#include <vector>

#include "common/features.h"

namespace razori {

// The text of every feature that is not hidden, in list order. A tab or line end inside a text
// is written as a space and a '|' inside a choice as '/', so that each feature stays one line
// with its fields and choices in place.
std::string FeatureListText(const std::vector<FeatureInfo>& features);

// The features of the text, in line order. Lines of fewer than five fields are skipped; an
// unreadable flags field gives 0; fields past the sixth are ignored. Nothing is dropped by its
// flags.
std::vector<FeatureInfo> ParseFeatureList(const std::string& text);

}  // namespace razori
