// The GPU picture in a window: fitting, presenting, the menu overlay, the HUD layer and the
// read-back of the picture.
#include <algorithm>
#include <cstring>

#include "game/video/fit.h"
#include "game/video/gpu.h"

namespace quorvalin::video {

namespace {

void BasePicture(const Gpu& gpu, float& width, float& height) {
  width = gpu.layerWidth ? float(gpu.layerWidth) : 352.0f;
  height = gpu.layerHeight ? float(gpu.layerHeight) : 224.0f;
}

}  // namespace

// The base size comes from the layers, and each dimension that is still zero falls back on its
// own, to 352 or 224, so fitting has a usable size before any layer exists.
SDL_FRect Gpu::Fit(int windowWidth, int windowHeight) const {
  float w, h;
  BasePicture(*this, w, h);
  return FitPicture(windowWidth, windowHeight, w, h, pictureAspect, scaling, shape);
}

// Picks the output size in three ways: the picture's own height with an aspect-corrected width,
// the same times internalScale, or the fitted rectangle. With height 224 and aspect 4/3 the width
// is 298.67, rounded to 299; a scale of 3 then gives 897 by 672, since rounding comes before the
// multiplication.
void Gpu::SizeFor(int windowWidth, int windowHeight) {
  float w, h;
  BasePicture(*this, w, h);
  const unsigned lh = unsigned(h);
  unsigned ow, oh;
  if (shaderPreset) {
    ow = unsigned(float(lh) * pictureAspect + 0.5f);
    oh = lh;
  } else if (scaling == kScaleSmooth && internalScale != 0) {
    ow = unsigned(float(lh) * pictureAspect + 0.5f) * internalScale;
    oh = lh * internalScale;
  } else {
    // Fractions are cut off here, and a negative size becomes 0, because converting a negative
    // float to unsigned is undefined.
    const SDL_FRect r = Fit(windowWidth, windowHeight);
    ow = r.w > 0 ? unsigned(r.w) : 0;
    oh = r.h > 0 ? unsigned(r.h) : 0;
  }
  SetOutputSize(ow, oh);
}

void Gpu::SetOutputSize(unsigned width, unsigned height) {
  // An empty window rectangle would otherwise ask for a zero-sized output.
  outputWidth = std::max(width, 16u);
  outputHeight = std::max(height, 16u);
}

void Gpu::Present(SDL_Window* window) {
  if (!device) return;
  const bool overlay = overlayShown && overlayTexture;
  // ApplyHud submits command buffers of its own, so it has to finish before the buffer that blits
  // the picture is submitted. The overlay replaces the picture, so a changed HUD waits until the
  // overlay is gone.
  if (!overlay) ApplyHud();
  SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
  if (!commands) return;
  SDL_GPUTexture* swapchain = nullptr;
  Uint32 sw = 0, sh = 0;
  if (!SDL_WaitAndAcquireGPUSwapchainTexture(commands, window, &swapchain, &sw, &sh) ||
      !swapchain) {
    // The swapchain texture may be null without an error, for instance while the window is
    // minimised, and the acquired command buffer still has to be handed back.
    SDL_SubmitGPUCommandBuffer(commands);
    return;
  }
  float w, h;
  BasePicture(*this, w, h);
  const SDL_FRect fit = FitPicture(int(sw), int(sh), w, h, pictureAspect, scaling, shape);
  SizeFor(int(sw), int(sh));
  SDL_GPUColorTargetInfo target{};
  target.texture = swapchain;
  target.clear_color = SDL_FColor{0, 0, 0, 1};
  target.load_op = SDL_GPU_LOADOP_CLEAR;
  target.store_op = SDL_GPU_STOREOP_STORE;
  // A pass with no draws: its clear paints the whole window black, which leaves the bars around
  // the picture. The blit below loads instead of clearing so that they survive.
  SDL_EndGPURenderPass(SDL_BeginGPURenderPass(commands, &target, 1, nullptr));
  SDL_GPUTexture* source = overlay ? overlayTexture : pictureTexture;
  if (source) {
    SDL_GPUBlitInfo blit{};
    blit.source.texture = source;
    // The source region must match the chosen texture. The overlay is stretched to the picture's
    // rectangle whatever its own size.
    blit.source.w = overlay ? overlayWidth : pictureWidth;
    blit.source.h = overlay ? overlayHeight : pictureHeight;
    blit.destination.texture = swapchain;
    blit.destination.x = fit.x > 0 ? Uint32(fit.x) : 0;
    blit.destination.y = fit.y > 0 ? Uint32(fit.y) : 0;
    blit.destination.w = fit.w > 0 ? Uint32(fit.w) : 0;
    blit.destination.h = fit.h > 0 ? Uint32(fit.h) : 0;
    blit.load_op = SDL_GPU_LOADOP_LOAD;
    blit.filter = SDL_GPU_FILTER_LINEAR;
    if (blit.destination.w > 0 && blit.destination.h > 0) SDL_BlitGPUTexture(commands, &blit);
  }
  SDL_SubmitGPUCommandBuffer(commands);
}

// Reuses the texture while the size stays the same. After a failed creation the texture is null,
// so the next call tries again even though the new size is already stored.
bool Gpu::UploadPicture(SDL_GPUTexture*& texture, unsigned& width, unsigned& height,
                        const unsigned* pixels, unsigned newWidth, unsigned newHeight) {
  if (!texture || width != newWidth || height != newHeight) {
    Release(texture);
    width = newWidth;
    height = newHeight;
    texture = Texture(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, newWidth, newHeight, false);
    if (!texture) return false;
  }
  // Four bytes per pixel: 352 by 224 needs 315392 bytes.
  const size_t bytes = size_t(newWidth) * newHeight * 4;
  SDL_GPUTransferBufferCreateInfo info{};
  info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
  info.size = Uint32(bytes);
  SDL_GPUTransferBuffer* buffer = SDL_CreateGPUTransferBuffer(device, &info);
  if (!buffer) return false;
  void* data = SDL_MapGPUTransferBuffer(device, buffer, false);
  if (!data) {
    SDL_ReleaseGPUTransferBuffer(device, buffer);
    return false;
  }
  std::memcpy(data, pixels, bytes);
  SDL_UnmapGPUTransferBuffer(device, buffer);
  SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
  if (!commands) {
    SDL_ReleaseGPUTransferBuffer(device, buffer);
    return false;
  }
  SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
  Upload(pass, buffer, 0, texture, newWidth, newHeight, false);
  SDL_EndGPUCopyPass(pass);
  SDL_SubmitGPUCommandBuffer(commands);
  // SDL puts off the real release until the GPU has finished with the buffer, so this may follow
  // the submission directly.
  SDL_ReleaseGPUTransferBuffer(device, buffer);
  return true;
}

// The pixels are copied before the call returns, so the caller may reuse them. A failed upload
// leaves overlayShown as it was.
void Gpu::SetOverlay(const unsigned* pixels, unsigned width, unsigned height) {
  if (!device || width == 0 || height == 0 || !pixels) return;
  if (UploadPicture(overlayTexture, overlayWidth, overlayHeight, pixels, width, height))
    overlayShown = true;
}

void Gpu::SetHudLayer(const unsigned* pixels, unsigned width, unsigned height) {
  if (!device || !hudPipeline || width == 0 || height == 0 || !pixels) return;
  if (UploadPicture(hudTexture, hudWidth, hudHeight, pixels, width, height)) {
    hudPresent = true;
    // Makes the next ApplyHud redraw a picture that already carries the older layer.
    hudChanged = true;
  } else if (!hudTexture) {
    hudPresent = false;
  }
}

// Draws the HUD into the picture itself and keeps the untouched picture in cleanTexture. When the
// layer changes, the clean copy is put back first; otherwise the new HUD would be blended over the
// old one.
void Gpu::ApplyHud() {
  if (!pictureTexture || !hudPipeline) {
    hudChanged = false;
    return;
  }
  auto copy = [&](SDL_GPUTexture* from, SDL_GPUTexture* to) {
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
    if (!commands) return;
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    SDL_GPUTextureLocation source{};
    source.texture = from;
    SDL_GPUTextureLocation destination{};
    destination.texture = to;
    SDL_CopyGPUTextureToTexture(pass, &source, &destination, pictureWidth, pictureHeight, 1, false);
    SDL_EndGPUCopyPass(pass);
    SDL_SubmitGPUCommandBuffer(commands);
  };
  if (hudApplied) {
    // The picture already shows this HUD, so presenting it again costs no GPU work.
    if (!hudChanged) return;
    hudChanged = false;
    // Without a clean copy of the same size the old HUD can't be taken out, so the picture stays
    // as it is.
    if (!cleanTexture || cleanWidth != pictureWidth || cleanHeight != pictureHeight) return;
    copy(cleanTexture, pictureTexture);
  } else {
    if (!hudPresent) {
      hudChanged = false;
      return;
    }
    hudApplied = true;
    hudChanged = false;
    if (!cleanTexture || cleanWidth != pictureWidth || cleanHeight != pictureHeight) {
      Release(cleanTexture);
      cleanTexture =
          Texture(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, pictureWidth, pictureHeight, true);
      if (!cleanTexture) return;
      cleanWidth = pictureWidth;
      cleanHeight = pictureHeight;
    }
    copy(pictureTexture, cleanTexture);
  }
  // If the layer has gone, the restored clean picture is the result.
  if (!hudPresent || !hudTexture) return;
  SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
  if (!commands) return;
  SDL_GPUColorTargetInfo target{};
  target.texture = pictureTexture;
  // Loading keeps the picture beneath the HUD.
  target.load_op = SDL_GPU_LOADOP_LOAD;
  target.store_op = SDL_GPU_STOREOP_STORE;
  SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &target, 1, nullptr);
  SDL_BindGPUGraphicsPipeline(pass, hudPipeline);
  SDL_GPUTextureSamplerBinding binding{hudTexture, hudSampler};
  SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
  SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
  SDL_EndGPURenderPass(pass);
  SDL_SubmitGPUCommandBuffer(commands);
}

// Returns what the texture holds now, one 32-bit value per pixel, including a HUD that ApplyHud
// has already drawn. The overlay has its own texture and is not part of it.
bool Gpu::Read(std::vector<unsigned>& out) {
  if (!pictureTexture) return false;
  out.resize(size_t(pictureWidth) * pictureHeight);
  return Download(pictureTexture, pictureWidth, pictureHeight, 4, out.data());
}

bool Gpu::ReadShown(std::vector<unsigned>& out) {
  ApplyHud();
  return Read(out);
}

}  // namespace quorvalin::video
