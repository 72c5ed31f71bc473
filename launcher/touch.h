#pragma once
// Kinetic scrolling of the pages and the sidebar by touch: a finger that moves far enough
// vertically drags, and on release the scroll goes on, slowing by 8 % a frame.

#include <SDL3/SDL.h>

struct ImGuiWindow;
class App;

namespace launcher {

class TouchScroll {
 public:
  // Before App::consume; true when the event is used up here. `width` and `height` are the
  // window's size, by which finger positions are scaled.
  bool event(const SDL_Event& event, float width, float height, App& app);
  // After Dear ImGui's new frame: a fling in progress scrolls on.
  void frame(App& app);

  bool touching = false;
  SDL_FingerID finger = 0;
  float start_x = 0;
  float start_y = 0;
  float last_y = 0;
  bool dragging = false;
  bool sidebar = false;
  ImGuiWindow* window = nullptr;  // the page being scrolled
  float velocity = 0;             // pixels per frame
};

}  // namespace launcher
