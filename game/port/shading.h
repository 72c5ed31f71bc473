#pragma once
// The picture drawn through a RetroArch slang shader preset (".slangp") with librashader,
// which is loaded at run time when present, on an OpenGL context of the game window.

#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_video.h>

#include <cstdint>
#include <string>
#include <vector>

namespace port {

// A zoomed view: a rectangle of the picture (picture pixels) and regions of a second picture
// drawn unshaded over it.
struct Zoomed {
  float x = 0, y = 0, w = 0, h = 0;
  struct Region {
    int x = 0, y = 0, w = 0, h = 0;
  };
  std::vector<Region> regions;
};

class Shading {
 public:
  Shading() = default;
  ~Shading();
  Shading(const Shading&) = delete;
  Shading& operator=(const Shading&) = delete;

  // Loads the library once; false with the reason when it cannot be used.
  static bool Available(std::string& why);
  // An OpenGL 3.3 context on a window made with SDL_WINDOW_OPENGL.
  bool Open(SDL_Window* window, std::string& error);
  // A preset in a new filter chain; the old chain stays when this fails.
  bool Load(const std::string& preset, std::string& error);
  // Draws the picture (0xAABBGGRR words) into rect (window pixels) and swaps the window. With
  // shade the filter chain draws it; without, it is scaled plainly.
  void Show(const unsigned* pixels, int width, int height, const SDL_FRect& rect, bool shade,
            const Zoomed* zoomed);
  // The window's size in pixels.
  void Size(int& width, int& height) const;
  // The kept window picture, top row first; false when none is kept.
  bool ReadBack(std::vector<unsigned>& out, int& width, int& height);
  // Keeps a copy of what the window shows now.
  void Keep();
  // A picture blended over the whole window after the game's; null pixels remove it.
  void SetOverlay(const unsigned* pixels, int width, int height);
  void DrawOverlay(int width, int height);
  // Frees the filter chain and every OpenGL object and destroys the context.
  void Close();

  const std::string& preset() const { return preset_; }
  uint64_t frames() const { return frameCounter_; }

  bool keep = false;  // every Show keeps a copy of the window

 private:
  void MakeTarget(unsigned& texture, unsigned& framebuffer, int width, int height, int filter);

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  void* chain_ = nullptr;
  std::string preset_;
  unsigned inputTexture_ = 0;
  unsigned outputTexture_ = 0;
  unsigned secondTexture_ = 0;
  unsigned inputFramebuffer_ = 0;
  unsigned outputFramebuffer_ = 0;
  unsigned secondFramebuffer_ = 0;
  int inputWidth_ = 0;
  int inputHeight_ = 0;
  int outputWidth_ = 0;
  int outputHeight_ = 0;
  uint64_t frameCounter_ = 0;  // frames given to the chain since the last Load
  std::vector<unsigned> kept_;
  int keptWidth_ = 0;
  int keptHeight_ = 0;
  unsigned overlayTexture_ = 0;
  unsigned overlayProgram_ = 0;
  unsigned overlayVertexArray_ = 0;
  int overlayWidth_ = 0;
  int overlayHeight_ = 0;
};

}  // namespace port
