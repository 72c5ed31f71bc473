#pragma once
// The HUD drawn over the game picture: the port's one-line note (paused, speed, a state saved,
// the reset point) and the game's HUD records (text lines, circles, one diagram). Main thread
// only.

#include <cstdint>
#include <string>

namespace port {

// The note; an empty text removes it. Setting the same text again changes nothing.
void SetHudNote(const std::string& text);
const std::string& HudNote();

// Changes whenever anything the HUD shows changes.
unsigned long HudShownSerial();

// Whether there is anything to draw.
bool HudShows();

// Draws the HUD over a picture of 0xAABBGGRR words (straight alpha), clipped to it.
void DrawHud(unsigned* pixels, int width, int height);

}  // namespace port
