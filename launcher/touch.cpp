/*
 * Turns the vertical drag of one finger into scrolling of the sidebar or of an ImGui window, and
 * lets it coast after release. event() picks the target once the finger has moved far enough and
 * follows it; frame() takes over when `touching` is false while `dragging` is still true. That
 * overlap is the fling, which ends when it has slowed enough or a new finger lands.
 */
#include "launcher/touch.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "launcher/app.h"
#include "launcher/ui.h"

namespace launcher {
namespace {

void scroll_by(ImGuiWindow* window, float delta) {
  ImGui::SetScrollY(window, std::clamp(window->Scroll.y + delta, 0.0f, window->ScrollMax.y));
}

}  // namespace

bool TouchScroll::event(const SDL_Event& e, float width, float height, App& app) {
  switch (e.type) {
    case SDL_EVENT_FINGER_DOWN:
      if (!touching) {
        touching = true;
        finger = e.tfinger.fingerID;
        start_x = e.tfinger.x * width;
        start_y = last_y = e.tfinger.y * height;
        ImGui::GetIO().MouseDragThreshold = 24 * ui::scale();
        dragging = sidebar = false;
        window = nullptr;
        velocity = 0;
      }
      return false;
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_CANCELED:
      if (touching && e.tfinger.fingerID == finger) touching = false;
      return false;
    case SDL_EVENT_FINGER_MOTION: {
      if (!touching || e.tfinger.fingerID != finger) return dragging;
      const float y = e.tfinger.y * height;
      if (!dragging) {
        if (std::fabs(y - start_y) <= 10 * ui::scale()) return false;
        if (app.scroll_sidebar(start_x, 0)) {
          sidebar = true;
        } else {
          ImGuiWindow* w = ImGui::GetCurrentContext()->HoveredWindow;
          while (w != nullptr && !(w->ScrollMax.y > 0)) w = w->ParentWindow;
          if (w == nullptr) return false;
          window = w;
        }
        dragging = true;
        // Moves ImGui's pointer off every widget. This must follow the HoveredWindow lookup, which
        // needs the old position.
        ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
        last_y = y;
        return true;
      }
      const float delta = last_y - y;
      if (sidebar) {
        app.scroll_sidebar(start_x, delta);
      } else {
        scroll_by(window, delta);
      }
      // Averages out jitter: from rest, two deltas of 8 give 4, then 6.
      velocity = 0.5f * velocity + 0.5f * delta;
      last_y = y;
      return true;
    }
    case SDL_EVENT_MOUSE_MOTION:
      // SDL's touch-made mouse motion would bring the pointer back, so it is swallowed during a
      // drag.
      return dragging && e.motion.which == SDL_TOUCH_MOUSEID;
    default:
      return false;
  }
}

void TouchScroll::frame(App& app) {
  if (touching || !dragging) return;
  if (sidebar) {
    app.scroll_sidebar(start_x, velocity);
  } else if (window != nullptr) {
    scroll_by(window, velocity);
  }
  velocity *= 0.92f;
  // A release at 20 pixels a frame takes 45 frames to get here.
  if (std::fabs(velocity) < 0.5f) {
    dragging = sidebar = false;
    window = nullptr;
  }
  ui::request_frames(2);
}

}  // namespace launcher
