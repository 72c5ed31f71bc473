#pragma once
// A collection of several games served by one launcher: its texts, their shared bind table and
// its multi-game modes. This build serves one game and has none; the launcher's shared-feature
// and layout rules take it as given.

#include <vector>

#include "common/bindings.h"
#include "launcher/online_room.h"
#include "launcher/series.h"

namespace launcher {

struct Collection {
  const char* title = "";          // the sidebar's subtitle
  const char* library_intro = "";  // under the Games heading
  const char* find_text = "";      // the FIND YOUR GAMES card
  const char* find_hint = "";
  razori::BindTable buttons;  // the layout every game shares
  OnlineService online;             // its online service; the Online page needs a lobby
  const char* online_subtitle = "";  // under the Online heading
  const char* file_word = nullptr;   // its word for one game's files
  std::vector<MultiMode> multi_modes;
  const char* multi_intro = nullptr;
};

}  // namespace launcher
