// HUD records, their change count and the picture hooks.

#include "game/runtime/hud.h"

#include <cstdio>
#include <cstdlib>

namespace quorvalin {

namespace {

std::vector<HudLine> g_hud;
std::vector<HudCircle> g_circles;
HudDiagram g_diagram;
// Shared by lines, circles and diagram, so one comparison tells a reader whether any of them
// changed.
uint64_t g_hudSerial = 0;
float g_aspect = 4.0f / 3.0f;

bool Equal(const HudLine& a, const HudLine& b) {
  return a.x == b.x && a.y == b.y && a.align == b.align && a.text == b.text;
}

bool Equal(const HudCircle& a, const HudCircle& b) {
  return a.x == b.x && a.y == b.y && a.radius == b.radius && a.red == b.red &&
         a.green == b.green && a.blue == b.blue && a.filled == b.filled;
}

// Order counts: the same records in another order are a change.
template <typename T>
bool Equal(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!Equal(a[i], b[i])) return false;
  return true;
}

bool Equal(const HudDiagram& a, const HudDiagram& b) {
  return a.x == b.x && a.y == b.y && a.align == b.align && a.width == b.width &&
         a.height == b.height && a.rangeX == b.rangeX && a.rangeY == b.rangeY &&
         Equal(a.points, b.points);
}

bool HudLog() {
  // The environment is read once, at the first call; any value switches the log on, even an empty
  // one.
  static const bool on = std::getenv("QUORVALIN_HUD_LOG") != nullptr;
  return on;
}

}  // namespace

void SetHud(std::vector<HudLine> lines) {
  // Leaving here keeps both the serial and the log still when the same lines are set again each
  // frame.
  if (Equal(lines, g_hud)) return;
  g_hud = std::move(lines);
  ++g_hudSerial;
  if (!HudLog()) return;
  std::string joined;
  for (const HudLine& line : g_hud) {
    // The separator goes in only after some text, so lines "A" and "B" print as "hud: A | B".
    if (!joined.empty()) joined += " | ";
    joined += line.text;
  }
  std::fprintf(stderr, "hud: %s\n", joined.c_str());
}

const std::vector<HudLine>& Hud() { return g_hud; }

void SetHudCircles(std::vector<HudCircle> circles) {
  if (Equal(circles, g_circles)) return;
  g_circles = std::move(circles);
  ++g_hudSerial;
}

const std::vector<HudCircle>& HudCircles() { return g_circles; }

void SetHudDiagram(HudDiagram diagram) {
  if (Equal(diagram, g_diagram)) return;
  g_diagram = std::move(diagram);
  ++g_hudSerial;
}

const HudDiagram& TheHudDiagram() { return g_diagram; }

uint64_t HudSerial() { return g_hudSerial; }

LookInput& Look() {
  // One object for the whole run: callers write and read it through the reference, and the HUD
  // serial does not move.
  static LookInput look;
  return look;
}

float PictureAspect() { return g_aspect; }
// A new aspect does not move the serial either.
void SetPictureAspect(float aspect) { g_aspect = aspect; }

}  // namespace quorvalin
