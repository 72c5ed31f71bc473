// GPU frame drawing: upload a frame record, replay its VDP1 events into the sprite textures,
// compose the picture.
#include <algorithm>
#include <cstring>

#include "game/video/gpu.h"

namespace quorvalin::video {

namespace {

// Draws one frame record in a single pass down Draw: Prepare sizes the textures, all frame data
// goes into one upload buffer, the VDP1 events are replayed into the two sprite textures, and a
// last pass composes the picture from sprites and layers. By index, sprites[0] is the one shown
// and erased and sprites[1] the one drawn to; a swap event exchanges the handles, and that order
// carries over to the next frame. KeepSprites and PutSpritesBack save and restore the pair by
// index, and Download copies a texture back to the CPU.
constexpr unsigned kVertexBytes = 104;
constexpr unsigned kQuadBytes = 6 * kVertexBytes;
constexpr unsigned kSnapshotBytes = 524288;
constexpr unsigned kRows = 512;

// Must match the compose shader's uniform block byte for byte. Every member is built from 16-byte
// rows, so no padding appears: five rows, seven offset rows, two floor rows and four rows of
// planes make 18 * 16 = 288 bytes.
struct ComposeUniforms {
  float size[4];
  int32_t sprite[4];
  int32_t lowPriorities[4];
  int32_t highPriorities[4];
  int32_t misc[4];
  float offsets[7][4];
  int32_t floorSize[4];
  int32_t floorMore[4];
  uint32_t floorPlanes[16];
};
static_assert(sizeof(ComposeUniforms) == 288);

// Rounds up to a multiple of 16, so 17 becomes 32 and 32 stays 32.
unsigned Round16(size_t n) { return unsigned((n + 15) & ~size_t(15)); }

}  // namespace

void Gpu::Upload(SDL_GPUCopyPass* pass, SDL_GPUTransferBuffer* buffer, size_t offset,
                 SDL_GPUTexture* texture, unsigned width, unsigned height, bool cycle) {
  SDL_GPUTextureTransferInfo source{};
  source.transfer_buffer = buffer;
  source.offset = Uint32(offset);
  source.pixels_per_row = width;
  source.rows_per_layer = height;
  SDL_GPUTextureRegion region{};
  region.texture = texture;
  region.w = width;
  region.h = height;
  region.d = 1;
  SDL_UploadToGPUTexture(pass, &source, &region, cycle);
}

// The automatic scale is twice the output height divided by the frame's lines, rounded up: 480
// output lines and 224 sprite lines give (224 + 960 - 1) / 224 = 5. A height of 0 takes 1 before
// the division, and a fixed internalScale is held to 1-8 as well.
unsigned Gpu::ScaleFor(unsigned height) const {
  unsigned s = internalScale;
  if (s == 0) s = height == 0 ? 1 : (height + 2 * outputHeight - 1) / height;
  return std::clamp(s, 1u, 8u);
}

void Gpu::ClearSprites(SDL_GPUCommandBuffer* commands) {
  for (SDL_GPUTexture* t : sprites) {
    if (!t) continue;
    SDL_GPUColorTargetInfo target{};
    target.texture = t;
    target.load_op = SDL_GPU_LOADOP_CLEAR;
    target.store_op = SDL_GPU_STOREOP_STORE;
    // An empty pass is enough, because the clear happens as the pass loads its target. The clear
    // colour is zero from the initialiser above.
    SDL_EndGPURenderPass(SDL_BeginGPURenderPass(commands, &target, 1, nullptr));
  }
}

// Remakes only what no longer fits the frame, the scale or the output size, and returns false when
// a texture it needs is missing. Changing outputHeight can change the automatic scale and so
// remake the sprite textures too, which loses what earlier frames drew in them.
bool Gpu::Prepare(const Frame& frame) {
  const unsigned s = ScaleFor(frame.spriteHeight);
  if (!sprites[0] || frame.spriteWidth != spriteWidth || frame.spriteHeight != spriteHeight ||
      s != scale) {
    spriteWidth = frame.spriteWidth;
    spriteHeight = frame.spriteHeight;
    scale = s;
    // A frame with no sprite area still gets 1x1 textures, since a texture cannot have a zero
    // side.
    const unsigned w = std::max(1u, s * spriteWidth);
    const unsigned h = std::max(1u, s * spriteHeight);
    for (SDL_GPUTexture*& t : sprites) {
      Release(t);
      t = Texture(SDL_GPU_TEXTUREFORMAT_R16_UNORM, w, h, true);
    }
    if (!sprites[0] || !sprites[1]) return false;
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
    if (!commands) return false;
    // New textures have undefined contents, and the event passes load what is there, so both are
    // cleared before the first use.
    ClearSprites(commands);
    SDL_SubmitGPUCommandBuffer(commands);
  }
  if (!layerTextures[0] || frame.layerWidth != layerWidth || frame.layerHeight != layerHeight) {
    layerWidth = frame.layerWidth;
    layerHeight = frame.layerHeight;
    for (SDL_GPUTexture*& t : layerTextures) {
      Release(t);
      t = Texture(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, layerWidth, layerHeight, false);
    }
    Release(windowTexture);
    windowTexture = Texture(SDL_GPU_TEXTUREFORMAT_R8_UNORM, layerWidth, layerHeight, false);
  }
  for (SDL_GPUTexture* t : layerTextures)
    if (!t) return false;
  if (!windowTexture) return false;
  if (pictureTexture && pictureWidth == outputWidth && pictureHeight == outputHeight) return true;
  Release(pictureTexture);
  pictureTexture = Texture(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, outputWidth, outputHeight, true);
  if (!pictureTexture) return false;
  // Recorded only once the texture exists; Draw derives its sample count from these sizes.
  pictureWidth = outputWidth;
  pictureHeight = outputHeight;
  return true;
}

void Gpu::Draw(const Frame& frame) {
  if (!device || frame.layerWidth == 0 || frame.layerHeight == 0 || !Prepare(frame)) return;
  // The compose pass below replaces the whole picture, so the flag set for the previous one no
  // longer holds.
  hudApplied = false;
  // The clear goes out in its own command buffer, submitted ahead of the main one, so it takes
  // effect before any event of this frame.
  if (frame.clearSprites) {
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
    if (commands) {
      ClearSprites(commands);
      SDL_SubmitGPUCommandBuffer(commands);
    }
  }

  // Staging layout.
  const size_t quads = frame.quads.size();
  // The buffer holds, in order, the vertices, the VDP1 snapshots, five layers, the window and a
  // fixed block at B. That block is 2048 bytes of back screen, 8192 of colours, 524288 of VDP2
  // memory and 16384 of floor lines, 550912 in all. The offsets used for writing and for uploading
  // must stay in step.
  const size_t vertexBytes = quads * kQuadBytes;
  const size_t snapshots = frame.snapshots.size();
  const size_t L = vertexBytes + snapshots * kSnapshotBytes;
  const size_t pixels = size_t(frame.layerWidth) * frame.layerHeight;
  const size_t e = Round16(pixels * 4);
  const size_t windowAt = L + 5 * e;
  const size_t B = windowAt + Round16(pixels);
  const size_t total = B + 550912;
  if (total > uploadCapacity) {
    if (uploadBuffer) SDL_ReleaseGPUTransferBuffer(device, uploadBuffer);
    // Half as much again is reserved, so a slowly growing frame does not remake the buffer each
    // time. The capacity drops to 0 on failure, which makes the next frame try again.
    const size_t capacity = total + total / 2;
    SDL_GPUTransferBufferCreateInfo info{};
    info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    info.size = Uint32(capacity);
    uploadBuffer = SDL_CreateGPUTransferBuffer(device, &info);
    uploadCapacity = uploadBuffer ? unsigned(capacity) : 0;
    if (!uploadBuffer) return;
  }
  if (vertexBytes > vertexCapacity) {
    if (vertexBuffer) SDL_ReleaseGPUBuffer(device, vertexBuffer);
    // Room for at least 1024 quads. With no quads the buffer may still be null; the checks on
    // vertexBytes and quadCount below keep it from being used then.
    const size_t capacity = std::max<size_t>(2 * vertexBytes, 1024 * kQuadBytes);
    SDL_GPUBufferCreateInfo info{};
    info.usage = SDL_GPU_BUFFERUSAGE_VERTEX;
    info.size = Uint32(capacity);
    vertexBuffer = SDL_CreateGPUBuffer(device, &info);
    vertexCapacity = vertexBuffer ? unsigned(capacity) : 0;
    if (!vertexBuffer) return;
  }

  // Cycling gives fresh memory if the GPU still reads the last frame's data. The old contents are
  // then gone, so everything uploaded below has to be written anew, zero padding included.
  auto* staging = static_cast<uint8_t*>(SDL_MapGPUTransferBuffer(device, uploadBuffer, true));
  if (!staging) return;
  for (size_t i = 0; i < quads; ++i) {
    const Quad& q = frame.quads[i];
    float minX = q.corners[0][0], maxX = minX, minY = q.corners[0][1], maxY = minY;
    for (const auto& c : q.corners) {
      minX = std::min(minX, c[0]);
      maxX = std::max(maxX, c[0]);
      minY = std::min(minY, c[1]);
      maxY = std::max(maxY, c[1]);
    }
    // The quad is drawn as the bounding box of its corners cut to the clip area. With clip 0-320,
    // a box from -10 to 20 becomes 0 to 20. A box from 330 to 340 lies outside: left is 330 and
    // right is raised from 320 to 330, so it has no width and draws nothing instead of turning
    // inside out.
    const float left = std::max(q.clip[0], minX);
    const float top = std::max(q.clip[1], minY);
    const float right = std::max(std::min(q.clip[2], maxX), left);
    const float bottom = std::max(std::min(q.clip[3], maxY), top);
    // Everything after the position is the same for all six vertices: corners at byte 8 of the
    // vertex, clip at 40, outer at 56 and the eight words at 72, ending at 104. The quad
    // pipeline's vertex attributes have to use the same offsets.
    uint8_t attributes[kVertexBytes - 8];
    std::memcpy(attributes, q.corners, 32);
    std::memcpy(attributes + 32, q.clip, 16);
    std::memcpy(attributes + 48, q.outer, 16);
    const uint32_t words[8] = {
        q.texture,
        uint32_t(q.textureWidth) | (uint32_t(q.textureHeight) << 10) | (uint32_t(q.spans) << 18),
        uint32_t(q.mode) | (uint32_t(q.kind) << 16),
        q.color,
        q.gouraud[0],
        q.gouraud[1],
        q.gouraud[2],
        q.gouraud[3]};
    std::memcpy(attributes + 64, words, 32);
    const float corners[6][2] = {{left, top}, {right, top},    {right, bottom},
                                 {left, top}, {right, bottom}, {left, bottom}};
    uint8_t* out = staging + i * kQuadBytes;
    for (unsigned v = 0; v < 6; ++v) {
      std::memcpy(out + v * kVertexBytes, corners[v], 8);
      std::memcpy(out + v * kVertexBytes + 8, attributes, sizeof attributes);
    }
  }
  for (size_t i = 0; i < snapshots; ++i) {
    const std::vector<uint8_t>& s = frame.snapshots[i];
    // A longer snapshot is cut, and a shorter one is filled with zeros because the mapped memory
    // may hold anything.
    const size_t n = std::min<size_t>(s.size(), kSnapshotBytes);
    std::memcpy(staging + vertexBytes + i * kSnapshotBytes, s.data(), n);
    if (n < kSnapshotBytes)
      std::memset(staging + vertexBytes + i * kSnapshotBytes + n, 0, kSnapshotBytes - n);
  }
  for (unsigned i = 0; i < 5; ++i) std::memcpy(staging + L + i * e, frame.layers[i], pixels * 4);
  // 255 reads as 1.0 in the R8_UNORM texture, whatever nonzero value the window row uses.
  for (size_t i = 0; i < pixels; ++i) staging[windowAt + i] = frame.window[i] ? 255 : 0;
  const unsigned backRows = std::min(frame.layerHeight, kRows);
  // Rows past the layer height stay 0, which means no picture on the row. For 224 lines, 896 bytes
  // are copied and 1152 stay zero.
  std::memset(staging + B, 0, 2048);
  std::memcpy(staging + B, frame.backScreen, backRows * 4);
  std::memcpy(staging + B + 2048, frame.colors, 8192);
  std::memcpy(staging + B + 10240, frame.vdp2Memory, 524288);
  std::memcpy(staging + B + 534528, frame.floorLines, 16384);
  SDL_UnmapGPUTransferBuffer(device, uploadBuffer);

  SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
  if (!commands) return;
  // Cycling suits these uploads because each replaces the whole texture. Textures have to be bound
  // after their upload, not before.
  auto upload = [&](SDL_GPUCopyPass* pass, size_t offset, SDL_GPUTexture* texture, unsigned w,
                    unsigned h) { Upload(pass, uploadBuffer, offset, texture, w, h, true); };
  SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
  if (vertexBytes) {
    SDL_GPUTransferBufferLocation source{uploadBuffer, 0};
    SDL_GPUBufferRegion region{vertexBuffer, 0, Uint32(vertexBytes)};
    SDL_UploadToGPUBuffer(copy, &source, &region, true);
  }
  for (unsigned i = 0; i < 5; ++i)
    upload(copy, L + i * e, layerTextures[i], frame.layerWidth, frame.layerHeight);
  upload(copy, windowAt, windowTexture, frame.layerWidth, frame.layerHeight);
  upload(copy, B, backTexture, 1, kRows);
  upload(copy, B + 2048, colorTexture, 2048, 1);
  upload(copy, B + 10240, vdp2Texture, 1024, 512);
  upload(copy, B + 534528, floorTexture, 2, kRows);
  SDL_EndGPUCopyPass(copy);

  // Sprite size in Saturn pixels, the unit of the vertex positions; the scale goes to the fragment
  // shader separately.
  const float vertexUniform[4] = {float(spriteWidth), float(spriteHeight), 0, 0};
  const float fragmentUniform[4] = {float(scale), 0, 0, 0};
  // Events run in recorded order. The swap happens while commands are being recorded, so each pass
  // keeps the texture it was given: a draw followed by a swap ends up in sprites[0], which the
  // compose pass reads.
  for (const Vdp1Event& event : frame.events) {
    if (event.type == Vdp1Event::kSwap) {
      std::swap(sprites[0], sprites[1]);
      continue;
    }
    if (event.type == Vdp1Event::kDraw && event.snapshot < snapshots) {
      // A copy pass cannot run inside a render pass, so the snapshot goes up before the event's
      // pass begins. A draw whose snapshot index is out of range uses the VDP1 memory uploaded
      // last.
      SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
      upload(pass, vertexBytes + size_t(event.snapshot) * kSnapshotBytes, vdp1Texture, 1024, 512);
      SDL_EndGPUCopyPass(pass);
    }
    // The sum is made in size_t so that a large firstQuad cannot wrap round on 64-bit systems and
    // pass the check.
    if (event.quadCount == 0 || size_t(event.firstQuad) + event.quadCount > quads) continue;
    SDL_GPUColorTargetInfo target{};
    target.texture = sprites[event.type == Vdp1Event::kErase ? 0 : 1];
    // Loading keeps the pixels of earlier events and frames that these quads do not cover.
    target.load_op = SDL_GPU_LOADOP_LOAD;
    target.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &target, 1, nullptr);
    SDL_BindGPUGraphicsPipeline(pass, quadPipeline);
    SDL_GPUBufferBinding binding{vertexBuffer, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &binding, 1);
    SDL_GPUTextureSamplerBinding memory{vdp1Texture, pointSampler};
    SDL_BindGPUFragmentSamplers(pass, 0, &memory, 1);
    SDL_PushGPUVertexUniformData(commands, 0, vertexUniform, sizeof vertexUniform);
    SDL_PushGPUFragmentUniformData(commands, 0, fragmentUniform, sizeof fragmentUniform);
    // Six vertices per quad, so three quads from quad 10 are 18 vertices starting at vertex 60.
    SDL_DrawGPUPrimitives(pass, 6 * event.quadCount, 1, 6 * event.firstQuad, 0);
    SDL_EndGPURenderPass(pass);
  }

  ComposeUniforms u{};
  const unsigned spriteTexHeight = scale * spriteHeight;
  // Sprite texture lines per picture line, rounded to the nearest: 1120 lines on a picture of 480
  // give (240 + 1120) / 480 = 2. The result is held to 1-4 where it is stored.
  const int samples =
      pictureHeight == 0 ? 1 : int((pictureHeight / 2 + spriteTexHeight) / pictureHeight);
  u.size[0] = float(frame.layerWidth);
  u.size[1] = float(frame.layerHeight);
  u.size[2] = float(scale * spriteWidth);
  u.size[3] = float(spriteTexHeight);
  u.sprite[0] = int(frame.spriteType);
  u.sprite[1] = int(frame.spriteFlags & 1);
  // Gathers the lowest bit of flag bytes 1, 2 and 3 into bits 0-2 and puts spriteShown in bit 3.
  // Flags of 0x01000101 with sprites shown give 1 + 4 + 8 = 13.
  u.sprite[2] = int(((frame.spriteFlags >> 8) & 1) | (((frame.spriteFlags >> 16) & 1) << 1) |
                    (((frame.spriteFlags >> 24) & 1) << 2) | ((frame.spriteShown ? 1 : 0) << 3));
  u.sprite[3] = int(frame.spriteColorRamOffset);
  for (unsigned i = 0; i < 4; ++i) {
    u.lowPriorities[i] = frame.spritePriority[i];
    u.highPriorities[i] = frame.spritePriority[4 + i];
  }
  u.misc[0] = 0;
  // One bit per layer in the order of Frame::shadow, so the sprite and the back screen alone give
  // 1 + 64 = 65.
  for (int i = 0; i < 7; ++i)
    if (frame.shadow[i]) u.misc[0] |= 1 << i;
  u.misc[1] = std::clamp(samples, 1, 4);
  u.misc[2] = int(frame.extraColumns);
  for (unsigned i = 0; i < 7; ++i)
    for (unsigned c = 0; c < 3; ++c) u.offsets[i][c] = float(frame.colorOffset[i][c]) / 255.0f;
  const FloorSettings& f = frame.floor;
  u.floorSize[0] = int(frame.floorRows);
  u.floorSize[1] = int(frame.floorWidth);
  // Flags sit in bits 0-6, the over mode in bits 8-9 and the plane size in bits 12-13. Two-word
  // patterns with over mode 2 and planeH give 2 + 512 + 4096 = 4610.
  u.floorSize[2] = (f.fourCell ? 1 : 0) | (f.twoWord ? 2 : 0) | (f.twelveBit ? 4 : 0) |
                   (f.colors256 ? 8 : 0) | (f.transparent ? 16 : 0) | (f.specialMode1 ? 32 : 0) |
                   (f.spr ? 64 : 0) | (int(f.overMode & 3) << 8) | (f.planeH ? 1 << 12 : 0) |
                   (f.planeV ? 1 << 13 : 0);
  u.floorSize[3] = f.priority;
  u.floorMore[0] = int(f.colorRamOffset);
  u.floorMore[1] = int(f.supplementCharacter);
  u.floorMore[2] = int(f.supplementPalette);
  u.floorMore[3] = f.banks;
  std::memcpy(u.floorPlanes, frame.floorPlanes, sizeof u.floorPlanes);

  SDL_GPUColorTargetInfo target{};
  target.texture = pictureTexture;
  // The old picture is not loaded, so the three-vertex draw has to cover every pixel.
  target.load_op = SDL_GPU_LOADOP_DONT_CARE;
  target.store_op = SDL_GPU_STOREOP_STORE;
  SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &target, 1, nullptr);
  SDL_BindGPUGraphicsPipeline(pass, composePipeline);
  // The order is the sampler slot order of the compose shader. The array is filled after the event
  // loop so that sprites[0] is the texture left there by the last swap.
  SDL_GPUTextureSamplerBinding bindings[11] = {
      {sprites[0], pointSampler},       {colorTexture, pointSampler},
      {layerTextures[0], pointSampler}, {layerTextures[1], pointSampler},
      {layerTextures[2], pointSampler}, {layerTextures[3], pointSampler},
      {layerTextures[4], pointSampler}, {windowTexture, pointSampler},
      {backTexture, pointSampler},      {vdp2Texture, pointSampler},
      {floorTexture, pointSampler}};
  SDL_BindGPUFragmentSamplers(pass, 0, bindings, 11);
  SDL_PushGPUFragmentUniformData(commands, 0, &u, sizeof u);
  SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
  SDL_EndGPURenderPass(pass);
  SDL_SubmitGPUCommandBuffer(commands);
}

// Copies both textures at the current sprite size and scale, so the two pairs must have been made
// at that size. The callers check this first.
void Gpu::CopySprites(SDL_GPUTexture* const* from, SDL_GPUTexture* const* to) {
  SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
  if (!commands) return;
  SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
  for (unsigned i = 0; i < 2; ++i) {
    SDL_GPUTextureLocation source{};
    source.texture = from[i];
    SDL_GPUTextureLocation destination{};
    destination.texture = to[i];
    SDL_CopyGPUTextureToTexture(pass, &source, &destination, scale * spriteWidth,
                                scale * spriteHeight, 1, false);
  }
  SDL_EndGPUCopyPass(pass);
  SDL_SubmitGPUCommandBuffer(commands);
}

void Gpu::KeepSprites() {
  if (!device || !sprites[0]) return;
  // A kept pair of the same size is overwritten in place; otherwise it is remade, and its size is
  // noted only when both textures exist.
  if (keptSprites[0] && keptSprites[1] && keptWidth == spriteWidth && keptHeight == spriteHeight &&
      keptScale == scale) {
    CopySprites(sprites, keptSprites);
    return;
  }
  for (SDL_GPUTexture*& t : keptSprites) {
    Release(t);
    t = Texture(SDL_GPU_TEXTUREFORMAT_R16_UNORM, scale * spriteWidth, scale * spriteHeight, true);
  }
  if (!keptSprites[0] || !keptSprites[1]) return;
  keptWidth = spriteWidth;
  keptHeight = spriteHeight;
  keptScale = scale;
  CopySprites(sprites, keptSprites);
}

void Gpu::PutSpritesBack() {
  if (!device || !sprites[0] || !keptSprites[0]) return;
  // After a change of size or scale the kept pair no longer fits, and the sprites are left as they
  // are. The kept pair is not used up, so it can be put back more than once.
  if (keptWidth != spriteWidth || keptHeight != spriteHeight || keptScale != scale) return;
  CopySprites(keptSprites, sprites);
}

// Blocks until the GPU has finished the copy. The caller's memory must hold width * height *
// bytesPerPixel bytes, and bytesPerPixel must match the texture's format.
bool Gpu::Download(SDL_GPUTexture* texture, unsigned width, unsigned height, unsigned bytesPerPixel,
                   void* out) {
  if (!device || !texture) return false;
  const size_t size = size_t(width) * height * bytesPerPixel;
  if (size > downloadCapacity) {
    if (downloadBuffer) SDL_ReleaseGPUTransferBuffer(device, downloadBuffer);
    SDL_GPUTransferBufferCreateInfo info{};
    info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
    info.size = Uint32(size);
    downloadBuffer = SDL_CreateGPUTransferBuffer(device, &info);
    downloadCapacity = downloadBuffer ? unsigned(size) : 0;
    if (!downloadBuffer) return false;
  }
  SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
  if (!commands) return false;
  SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
  SDL_GPUTextureRegion region{};
  region.texture = texture;
  region.w = width;
  region.h = height;
  region.d = 1;
  SDL_GPUTextureTransferInfo destination{};
  destination.transfer_buffer = downloadBuffer;
  destination.pixels_per_row = width;
  destination.rows_per_layer = height;
  SDL_DownloadFromGPUTexture(pass, &region, &destination);
  SDL_EndGPUCopyPass(pass);
  SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
  if (!fence) return false;
  // Without the wait, the mapping below could read the buffer before the copy has reached it.
  SDL_WaitForGPUFences(device, true, &fence, 1);
  SDL_ReleaseGPUFence(device, fence);
  // No cycling here: it could hand back different memory from the one just filled.
  const void* data = SDL_MapGPUTransferBuffer(device, downloadBuffer, false);
  if (!data) return false;
  std::memcpy(out, data, size);
  SDL_UnmapGPUTransferBuffer(device, downloadBuffer);
  return true;
}

// Gives the shown sprite texture as raw 16-bit texels. The sizes returned are scaled ones: 352x224
// at scale 5 reads as 1760x1120.
bool Gpu::ReadSprites(std::vector<unsigned short>& out, unsigned& width, unsigned& height) {
  if (!sprites[0]) return false;
  width = scale * spriteWidth;
  height = scale * spriteHeight;
  out.resize(size_t(width) * height);
  return Download(sprites[0], width, height, 2, out.data());
}

}  // namespace quorvalin::video
