#pragma once
// The launcher window: SDL video, the window and its renderer, Dear ImGui with its SDL back
// ends, and one drawn frame at a time.

#include <SDL3/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace launcher {

class Window {
 public:
  Window() = default;
  ~Window();  // close()
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Starts SDL's video and gamepads, opens the (hidden) window of width x height design pixels
  // and Dear ImGui. False with `error` filled when SDL or the window cannot start.
  bool open(int width, int height, std::string& error);
  // Shuts Dear ImGui, the window and SDL down.
  void close();

  // Before App::frame: the new frame of the back ends and of Dear ImGui.
  // A frame of `delta_seconds`; ImGui's own clock (key repeat, caret) advances by the same
  // time when `fixed_delta` is set, so scripted runs do not depend on how fast frames come.
  void begin_frame(float delta_seconds);
  bool fixed_delta = false;
  // After App::frame: renders into the back buffer (not yet presented).
  void render();
  void present();
  // The rendered back buffer as 0xAABBGGRR words; false when it cannot be read.
  bool read_pixels(std::vector<uint32_t>& pixels, int& width, int& height);

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;

 private:
  bool imgui_ = false;
  bool sdl_ = false;
};

// Writes the rendered back buffer as a PNG file; false when nothing could be read or written.
bool save_screenshot(Window& window, const std::string& path);

}  // namespace launcher
