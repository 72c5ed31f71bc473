// Runs SDL 3 and Dear ImGui together for two frames on SDL's dummy video driver, with the
// software renderer, and checks that the linked SDL is the one the headers describe.
#include <SDL3/SDL.h>

#include <cstdio>

#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_impl_sdlrenderer3.h"

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "deps_check: %s: %s\n", what, SDL_GetError());
  return 1;
}

}  // namespace

int main() {
  const int linked = SDL_GetVersion();
  std::printf("deps_check: SDL %d.%d.%d (headers %d.%d.%d), Dear ImGui %s\n",
              SDL_VERSIONNUM_MAJOR(linked), SDL_VERSIONNUM_MINOR(linked),
              SDL_VERSIONNUM_MICRO(linked), SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_MICRO_VERSION,
              ImGui::GetVersion());
  if (linked != SDL_VERSION) {
    std::fprintf(stderr, "deps_check: the SDL library loaded at run time is not the one built\n");
    return 1;
  }
  if (!IMGUI_CHECKVERSION()) return 1;

  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
  if (!SDL_Init(SDL_INIT_VIDEO)) return Fail("SDL_Init");
  SDL_Window* window = SDL_CreateWindow("deps_check", 320, 240, 0);
  if (window == nullptr) return Fail("SDL_CreateWindow");
  SDL_Renderer* renderer = SDL_CreateRenderer(window, SDL_SOFTWARE_RENDERER);
  if (renderer == nullptr) return Fail("SDL_CreateRenderer");

  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  if (!ImGui_ImplSDL3_InitForSDLRenderer(window, renderer)) return Fail("ImGui SDL3 back end");
  if (!ImGui_ImplSDLRenderer3_Init(renderer)) return Fail("ImGui SDL_Renderer back end");

  // A new window stays hidden on its first frame while ImGui measures it: draw two.
  int vertices = 0;
  for (int frame = 0; frame < 2; ++frame) {
    ImGui_ImplSDLRenderer3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    ImGui::Begin("check");
    ImGui::TextUnformatted("Korvane Drifthawk");
    ImGui::End();
    ImGui::Render();
    vertices = ImGui::GetDrawData()->TotalVtxCount;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);
    SDL_RenderPresent(renderer);
  }

  ImGui_ImplSDLRenderer3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();

  if (vertices == 0) {
    std::fprintf(stderr, "deps_check: ImGui produced no geometry\n");
    return 1;
  }
  std::printf("deps_check: ok (%d vertices drawn)\n", vertices);
  return 0;
}
