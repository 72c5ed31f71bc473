#pragma once
// Heads-up display records the port draws over the picture, the look input it fills each frame
// and the picture aspect it presents. The serial number counts real changes, so the port redraws
// its HUD layer only when it moved. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvalin {

struct HudLine {
  float x = 0;     // anchor, fraction of the picture width
  float y = 0;     // top, fraction of the picture height
  int align = 0;   // < 0 starts at x, 0 centred on x, > 0 ends at x
  std::string text;
};

struct HudCircle {
  float x = 0;  // centre, fractions of the picture width and height
  float y = 0;
  float radius = 0;  // fraction of the picture height
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t filled = 0;  // not 0: a disc, 0: a ring
};

struct HudDiagram {
  float x = 0;      // anchor, fraction of the picture width
  float y = 0;      // top, fraction of the picture height
  int align = 0;    // as for lines
  float width = 0;  // fractions of the picture height; <= 0 means no diagram
  float height = 0;
  float rangeX = 1.0f;  // diagram units across the panel
  float rangeY = 1.0f;
  std::vector<HudCircle> points;  // in diagram units, y upwards from the bottom
};

struct LookInput {
  float x = 0;
  float y = 0;
  float z = 0;
};

// The setters keep the new record and count a change only when it differs from the kept one
// (a NaN never equals anything). The getters' references stay valid until the next setter call.
void SetHud(std::vector<HudLine> lines);
const std::vector<HudLine>& Hud();
void SetHudCircles(std::vector<HudCircle> circles);
const std::vector<HudCircle>& HudCircles();
void SetHudDiagram(HudDiagram diagram);
const HudDiagram& TheHudDiagram();
uint64_t HudSerial();

// The look input: two analog axes in -1 .. 1 and a third of -1, 0 or 1.
LookInput& Look();

// Width-to-height ratio of the presented picture; 4/3 until the port sets it.
float PictureAspect();
void SetPictureAspect(float aspect);

}  // namespace quorvalin
