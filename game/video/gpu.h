#pragma once
// The GPU back end: draws the renderer's frame records on an SDL GPU device at a multiple of the
// Saturn's resolution, and presents or reads back the picture.

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_rect.h>

#include <cstddef>
#include <vector>

#include "game/video/gpu_frame.h"

namespace quorvalin::video {

class Gpu {
 public:
  bool Init(SDL_GPUDevice* device);
  void Shutdown();
  SDL_GPUShader* Shader(SDL_GPUShaderStage stage, const unsigned char* spirv,
                        unsigned long spirvSize, const char* msl, unsigned samplers,
                        unsigned uniformBuffers);
  SDL_GPUTexture* Texture(SDL_GPUTextureFormat format, unsigned width, unsigned height,
                          bool target);
  void Release(SDL_GPUTexture*& texture);

  // Frame drawing.
  bool Prepare(const Frame& frame);
  void Draw(const Frame& frame);
  void CopySprites(SDL_GPUTexture* const* from, SDL_GPUTexture* const* to);
  void KeepSprites();
  void PutSpritesBack();
  bool Download(SDL_GPUTexture* texture, unsigned width, unsigned height, unsigned bytesPerPixel,
                void* out);
  bool ReadSprites(std::vector<unsigned short>& out, unsigned& width, unsigned& height);

  // Fitting, presenting, overlay, HUD and read-back.
  SDL_FRect Fit(int windowWidth, int windowHeight) const;
  void SizeFor(int windowWidth, int windowHeight);
  void SetOutputSize(unsigned width, unsigned height);
  void Present(SDL_Window* window);
  void SetOverlay(const unsigned* pixels, unsigned width, unsigned height);
  void SetHudLayer(const unsigned* pixels, unsigned width, unsigned height);
  void ApplyHud();
  bool Read(std::vector<unsigned>& out);
  bool ReadShown(std::vector<unsigned>& out);

  // The scale of the sprite textures for a frame of `spriteHeight` lines (never 0).
  unsigned ScaleFor(unsigned spriteHeight) const;

  SDL_GPUGraphicsPipeline* hudPipeline = nullptr;
  SDL_GPUSampler* hudSampler = nullptr;
  SDL_GPUTexture* hudTexture = nullptr;
  unsigned hudWidth = 0;
  unsigned hudHeight = 0;
  bool hudPresent = false;
  bool hudApplied = false;
  SDL_GPUTexture* cleanTexture = nullptr;
  unsigned cleanWidth = 0;
  unsigned cleanHeight = 0;
  bool hudChanged = false;
  SDL_GPUDevice* device = nullptr;
  SDL_GPUGraphicsPipeline* quadPipeline = nullptr;
  SDL_GPUGraphicsPipeline* composePipeline = nullptr;
  SDL_GPUSampler* pointSampler = nullptr;
  SDL_GPUTexture* sprites[2] = {};
  SDL_GPUTexture* keptSprites[2] = {};
  unsigned keptWidth = 0;
  unsigned keptHeight = 0;
  unsigned keptScale = 0;
  SDL_GPUTexture* vdp1Texture = nullptr;
  SDL_GPUTexture* colorTexture = nullptr;
  SDL_GPUTexture* backTexture = nullptr;
  SDL_GPUTexture* windowTexture = nullptr;
  SDL_GPUTexture* vdp2Texture = nullptr;
  SDL_GPUTexture* floorTexture = nullptr;
  SDL_GPUTexture* layerTextures[5] = {};
  SDL_GPUTexture* pictureTexture = nullptr;
  SDL_GPUBuffer* vertexBuffer = nullptr;
  SDL_GPUTransferBuffer* uploadBuffer = nullptr;
  SDL_GPUTransferBuffer* downloadBuffer = nullptr;
  unsigned vertexCapacity = 0;
  unsigned uploadCapacity = 0;
  unsigned downloadCapacity = 0;
  unsigned spriteWidth = 0;
  unsigned spriteHeight = 0;
  unsigned scale = 0;
  unsigned internalScale = 0;  // 0 = automatic
  unsigned layerWidth = 0;
  unsigned layerHeight = 0;
  unsigned pictureWidth = 0;
  unsigned pictureHeight = 0;
  unsigned outputWidth = 640;
  unsigned outputHeight = 480;
  float pictureAspect = 4.0f / 3.0f;
  int scaling = 0;
  int shape = 0;
  bool shaderPreset = false;
  SDL_GPUTexture* overlayTexture = nullptr;
  unsigned overlayWidth = 0;
  unsigned overlayHeight = 0;
  bool overlayShown = false;

 private:
  // Uploads a straight RGBA picture into `texture` (made or remade at its size); false when the
  // texture or the upload failed.
  bool UploadPicture(SDL_GPUTexture*& texture, unsigned& width, unsigned& height,
                     const unsigned* pixels, unsigned newWidth, unsigned newHeight);
  void ClearSprites(SDL_GPUCommandBuffer* commands);
  // Uploads width x height texels at `offset` of `buffer` into the whole texture.
  static void Upload(SDL_GPUCopyPass* pass, SDL_GPUTransferBuffer* buffer, size_t offset,
                     SDL_GPUTexture* texture, unsigned width, unsigned height, bool cycle);
};

}  // namespace quorvalin::video
