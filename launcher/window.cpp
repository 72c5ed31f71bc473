/*
 * Brings up SDL, the window, its renderer and Dear ImGui in that order, and takes them down in
 * reverse. A frame runs through begin_frame, the caller's drawing, render and present; a
 * screenshot reads the back buffer between render and present. Flags and null pointers record how
 * far open got, so close can also clean up after a failed open and may run twice.
 */
#include "launcher/window.h"

#include <backends/imgui_impl_sdl3.h>
#include <backends/imgui_impl_sdlrenderer3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/port/png.h"
#include "launcher/ui.h"
#include "launcher/wake.h"

namespace launcher {

Window::~Window() { close(); }

bool Window::open(int width, int height, std::string& error) {
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    error = SDL_GetError();
    return false;
  }
  // Set as soon as SDL runs, so close shuts it down even if a later step fails.
  sdl_ = true;
  set_waking(true);
  const SDL_DisplayID display = SDL_GetPrimaryDisplay();
  float scale = SDL_GetDisplayContentScale(display);
  // SDL reports 0 when it cannot tell the scale. The negated test would catch NaN as well.
  if (!(scale > 0.0f)) scale = 1.0f;
  int w = static_cast<int>(width * scale);
  int h = static_cast<int>(height * scale);
  int min_w = static_cast<int>(600 * scale);
  int min_h = static_cast<int>(400 * scale);
  SDL_Rect usable;
  // Keeps the window on the screen: 1200 design pixels at scale 1.5 ask for 1800, but a usable
  // width of 1600 gives 1600. The minimum size is capped too, or it could exceed the window's
  // size.
  if (SDL_GetDisplayUsableBounds(display, &usable)) {
    w = std::min(w, usable.w);
    h = std::min(h, usable.h);
    min_w = std::min(min_w, usable.w);
    min_h = std::min(min_h, usable.h);
  }
  window =
      SDL_CreateWindow("Korvane Drifthawk", w, h,
                       SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
  if (window == nullptr) {
    error = SDL_GetError();
    return false;
  }
  renderer = SDL_CreateRenderer(window, nullptr);
  if (renderer == nullptr) {
    error = SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window, min_w, min_h);
  SDL_SetRenderVSync(renderer, 1);
  SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  imgui_ = true;
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  io.ConfigNavEscapeClearFocusItem = false;
  // Dear ImGui then writes no settings or log file of its own.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImGuiContext& context = *ImGui::GetCurrentContext();
  context.ConfigNavWindowingWithGamepad = false;
  // No key combination opens ImGui's window switcher.
  context.ConfigNavWindowingKeyNext = 0;
  context.ConfigNavWindowingKeyPrev = 0;
  // Needs the context created above.
  ui::load_fonts();
  ImGui_ImplSDL3_InitForSDLRenderer(window, renderer);
  ImGui_ImplSDLRenderer3_Init(renderer);
  ImGui_ImplSDL3_SetGamepadMode(ImGui_ImplSDL3_GamepadMode_AutoAll, nullptr, -1);
  // An unknown system theme counts as dark.
  ui::set_dark(SDL_GetSystemTheme() != SDL_SYSTEM_THEME_LIGHT);
  ui::apply_style(SDL_GetWindowDisplayScale(window));
  return true;
}

void Window::close() {
  if (imgui_) {
    // The back ends go before the context they belong to, and before the renderer and window they
    // use.
    ImGui_ImplSDLRenderer3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    imgui_ = false;
  }
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (window != nullptr) SDL_DestroyWindow(window);
  // Cleared so that a second close, such as the destructor's, destroys nothing twice.
  renderer = nullptr;
  window = nullptr;
  if (sdl_) {
    // No thread may push an event once SDL is gone.
    set_waking(false);
    SDL_Quit();
    sdl_ = false;
  }
}

void Window::begin_frame(float delta_seconds) {
  ui::begin_frame(delta_seconds);
  ImGui_ImplSDLRenderer3_NewFrame();
  ImGui_ImplSDL3_NewFrame();
  // The SDL back end has just written its measured time here, and NewFrame reads it, so the
  // override must stand between the two.
  if (fixed_delta) ImGui::GetIO().DeltaTime = delta_seconds;
  ImGui::NewFrame();
}

void Window::render() {
  ImGui::Render();
  const ImGuiIO& io = ImGui::GetIO();
  // Maps ImGui's coordinates to real pixels on high-density displays.
  SDL_SetRenderScale(renderer, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
  const ImVec4 bg = ImGui::ColorConvertU32ToFloat4(ui::palette().background);
  SDL_SetRenderDrawColorFloat(renderer, bg.x, bg.y, bg.z, 1.0f);
  SDL_RenderClear(renderer);
  ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);
}

void Window::present() { SDL_RenderPresent(renderer); }

// Call after render and before present, as the back buffer's content is not dependable once
// presented.
bool Window::read_pixels(std::vector<uint32_t>& pixels, int& width, int& height) {
  SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
  if (shot == nullptr) return false;
  SDL_Surface* rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGBA32);
  SDL_DestroySurface(shot);
  if (rgba == nullptr) return false;
  width = rgba->w;
  height = rgba->h;
  pixels.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    // SDL rows may be padded, so pitch can exceed width * 4. Copying row by row leaves the padding
    // out.
    const auto* row = static_cast<const uint8_t*>(rgba->pixels) + size_t(y) * size_t(rgba->pitch);
    std::memcpy(pixels.data() + size_t(y) * size_t(width), row, size_t(width) * 4);
  }
  SDL_DestroySurface(rgba);
  return true;
}

bool save_screenshot(Window& window, const std::string& path) {
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  if (!window.read_pixels(pixels, width, height) || width <= 0 || height <= 0) return false;
  port::WritePng(path.c_str(), pixels.data(), unsigned(width), unsigned(height));
  std::FILE* check = std::fopen(path.c_str(), "rb");
  if (check == nullptr) return false;
  std::fclose(check);
  return true;
}

}  // namespace launcher
