#pragma once
// A collection of several games served by one launcher: their shared bind table. This build
// serves one game and has none; the launcher's shared-feature and layout rules take it as given.

#include "common/bindings.h"

namespace launcher {

struct Collection {
  razori::BindTable buttons;  // the layout every game shares
};

}  // namespace launcher
