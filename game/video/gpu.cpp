// The GPU back end's device objects: shaders, pipelines, samplers, fixed textures.
#include "game/video/gpu.h"

#include <cstdio>
#include <cstring>

#include "game/video/gpu_shaders.h"

namespace quorvalin::video {

// Builds one shader from whichever of its two forms the device accepts, MSL being preferred. The
// sampler and uniform counts must match what the shader code declares. Returns null after printing
// the error; otherwise the caller owns the shader and has to release it.
SDL_GPUShader* Gpu::Shader(SDL_GPUShaderStage stage, const unsigned char* spirv,
                           unsigned long spirvSize, const char* msl, unsigned samplers,
                           unsigned uniformBuffers) {
  SDL_GPUShaderCreateInfo info{};
  if (SDL_GetGPUShaderFormats(device) & SDL_GPU_SHADERFORMAT_MSL) {
    info.code = reinterpret_cast<const Uint8*>(msl);
    // The MSL source is text and must end in a zero byte; SPIR-V is binary and can contain zeros,
    // so its size is passed in.
    info.code_size = std::strlen(msl);
    info.entrypoint = "main0";
    info.format = SDL_GPU_SHADERFORMAT_MSL;
  } else {
    info.code = spirv;
    info.code_size = spirvSize;
    info.entrypoint = "main";
    info.format = SDL_GPU_SHADERFORMAT_SPIRV;
  }
  info.stage = stage;
  info.num_samplers = samplers;
  info.num_uniform_buffers = uniformBuffers;
  SDL_GPUShader* shader = SDL_CreateGPUShader(device, &info);
  if (!shader) std::fprintf(stderr, "video: shader: %s\n", SDL_GetError());
  return shader;
}

// Creates a 2D texture with a single level and layer that shaders can sample; target also lets a
// render pass draw into it. Returns null when there is no device or creation fails, so callers
// must check the result.
SDL_GPUTexture* Gpu::Texture(SDL_GPUTextureFormat format, unsigned width, unsigned height,
                             bool target) {
  SDL_GPUTextureCreateInfo info{};
  info.type = SDL_GPU_TEXTURETYPE_2D;
  info.format = format;
  info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | (target ? SDL_GPU_TEXTUREUSAGE_COLOR_TARGET : 0);
  info.width = width;
  info.height = height;
  info.layer_count_or_depth = 1;
  info.num_levels = 1;
  info.sample_count = SDL_GPU_SAMPLECOUNT_1;
  SDL_GPUTexture* texture = device ? SDL_CreateGPUTexture(device, &info) : nullptr;
  if (!texture) std::fprintf(stderr, "video: texture %ux%u: %s\n", width, height, SDL_GetError());
  return texture;
}

// Takes the handle by reference and clears it, so a repeated call does nothing and no stale
// pointer stays in the member.
void Gpu::Release(SDL_GPUTexture*& texture) {
  if (texture && device) SDL_ReleaseGPUTexture(device, texture);
  texture = nullptr;
}

namespace {

// A triangle-list pipeline with one colour target.
SDL_GPUGraphicsPipeline* Pipeline(SDL_GPUDevice* device, SDL_GPUShader* vertex,
                                  SDL_GPUShader* fragment,
                                  const SDL_GPUColorTargetDescription& target,
                                  const SDL_GPUVertexInputState& input = {}) {
  // Everything left unset stays zero, which means no depth target and no multisampling. The target
  // description is passed by address and only has to live until the create call returns.
  SDL_GPUGraphicsPipelineCreateInfo info{};
  info.vertex_shader = vertex;
  info.fragment_shader = fragment;
  info.vertex_input_state = input;
  info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
  info.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
  info.target_info.color_target_descriptions = &target;
  info.target_info.num_color_targets = 1;
  return SDL_CreateGPUGraphicsPipeline(device, &info);
}

}  // namespace

// Creates the objects that do not depend on the picture's size. The HUD is optional: without its
// fragment shader the rest is still built, while a missing quad or compose shader ends in false.
// After a failure the device stays set, so Shutdown can release whatever was already stored.
bool Gpu::Init(SDL_GPUDevice* device_) {
  device = device_;
  if (!device) return false;
  namespace s = shaders;
  auto make = [&](SDL_GPUShaderStage stage, const s::ShaderCode& code, unsigned samplers,
                  unsigned uniforms) {
    return Shader(stage, code.spirv, code.spirvSize, code.msl, samplers, uniforms);
  };
  SDL_GPUShader* quadVertex = make(SDL_GPU_SHADERSTAGE_VERTEX, s::kQuadVert, 0, 1);
  SDL_GPUShader* quadFragment = make(SDL_GPU_SHADERSTAGE_FRAGMENT, s::kQuadFrag, 1, 1);
  SDL_GPUShader* screenVertex = make(SDL_GPU_SHADERSTAGE_VERTEX, s::kScreenVert, 0, 0);
  SDL_GPUShader* composeFragment = make(SDL_GPU_SHADERSTAGE_FRAGMENT, s::kComposeFrag, 11, 1);
  SDL_GPUShader* hudFragment = make(SDL_GPU_SHADERSTAGE_FRAGMENT, s::kHudFrag, 1, 0);
  // Leaves out hudFragment, which is released separately on both paths. The null check matters
  // because this also runs when some of the shaders failed to build.
  auto releaseShaders = [&] {
    for (SDL_GPUShader* shader : {quadVertex, quadFragment, screenVertex, composeFragment})
      if (shader) SDL_ReleaseGPUShader(device, shader);
  };
  if (!quadVertex || !quadFragment || !screenVertex || !composeFragment) {
    releaseShaders();
    if (hudFragment) SDL_ReleaseGPUShader(device, hudFragment);
    return false;
  }

  if (hudFragment) {
    SDL_GPUColorTargetDescription target{};
    target.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    // Colour is blended by source alpha, while alpha is summed: a source alpha of 0.25 gives a
    // quarter source and three quarters target colour, and a target alpha of 1 stays 1 because
    // UNORM clamps.
    target.blend_state.enable_blend = true;
    target.blend_state.src_color_blendfactor = SDL_GPU_BLENDFACTOR_SRC_ALPHA;
    target.blend_state.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    target.blend_state.color_blend_op = SDL_GPU_BLENDOP_ADD;
    target.blend_state.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
    target.blend_state.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
    target.blend_state.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
    hudPipeline = Pipeline(device, screenVertex, hudFragment, target);
    SDL_ReleaseGPUShader(device, hudFragment);
    SDL_GPUSamplerCreateInfo sampler{};
    sampler.min_filter = SDL_GPU_FILTER_LINEAR;
    sampler.mag_filter = SDL_GPU_FILTER_LINEAR;
    sampler.address_mode_u = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    sampler.address_mode_v = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    sampler.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    hudSampler = SDL_CreateGPUSampler(device, &sampler);
  }

  {
    SDL_GPUVertexBufferDescription buffer{};
    buffer.slot = 0;
    // One FLOAT2 of 8 bytes and six four-component attributes of 16 bytes make 8 + 96 = 104. The
    // last attribute starts at 88 and ends exactly there; the uploaded vertices must keep this
    // layout.
    buffer.pitch = 104;
    buffer.input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX;
    SDL_GPUVertexAttribute attributes[7] = {
        {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 0},
        {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 8},
        {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 24},
        {3, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 40},
        {4, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT4, 56},
        {5, 0, SDL_GPU_VERTEXELEMENTFORMAT_UINT4, 72},
        {6, 0, SDL_GPU_VERTEXELEMENTFORMAT_UINT4, 88},
    };
    SDL_GPUColorTargetDescription target{};
    // One 16-bit channel with blending left off, so a later quad replaces the value beneath it
    // instead of mixing with it. Textures drawn to with this pipeline need the same format.
    target.format = SDL_GPU_TEXTUREFORMAT_R16_UNORM;
    SDL_GPUVertexInputState input{};
    input.vertex_buffer_descriptions = &buffer;
    input.num_vertex_buffers = 1;
    input.vertex_attributes = attributes;
    input.num_vertex_attributes = 7;
    quadPipeline = Pipeline(device, quadVertex, quadFragment, target, input);
  }
  {
    SDL_GPUColorTargetDescription target{};
    target.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    // No vertex input is passed, so the screen vertex shader runs without any vertex buffer, as it
    // does for the HUD.
    composePipeline = Pipeline(device, screenVertex, composeFragment, target);
  }
  // The screen vertex shader serves both the HUD and the compose pipeline, so the shaders can go
  // only after the last pipeline is created. Finished pipelines do not need them any more.
  releaseShaders();
  if (!quadPipeline || !composePipeline) {
    std::fprintf(stderr, "video: pipeline: %s\n", SDL_GetError());
    return false;
  }

  SDL_GPUSamplerCreateInfo sampler{};
  // Linear filtering would blend neighbouring data texels, turning bytes 0x10 and 0x20 into 0x18,
  // a value that was never stored.
  sampler.min_filter = SDL_GPU_FILTER_NEAREST;
  sampler.mag_filter = SDL_GPU_FILTER_NEAREST;
  sampler.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
  sampler.address_mode_u = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
  sampler.address_mode_v = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
  sampler.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
  pointSampler = SDL_CreateGPUSampler(device, &sampler);
  // SDL samples no integer formats: bytes and 16-bit words travel in UNORM texels.
  vdp1Texture = Texture(SDL_GPU_TEXTUREFORMAT_R8_UNORM, 1024, 512, false);
  colorTexture = Texture(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, 2048, 1, false);
  backTexture = Texture(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, 1, 512, false);
  // 1024 x 512 one-byte texels hold 524,288 bytes, the same as vdp1Texture.
  vdp2Texture = Texture(SDL_GPU_TEXTUREFORMAT_R8_UNORM, 1024, 512, false);
  // Two texels of four floats give eight floats for each of the 512 rows.
  floorTexture = Texture(SDL_GPU_TEXTUREFORMAT_R32G32B32A32_FLOAT, 2, 512, false);
  return pointSampler && vdp1Texture && colorTexture && backTexture && vdp2Texture && floorTexture;
}

// Releases what the object holds and clears each handle, so a second call returns at once. The GPU
// is drained first so that no submitted work still uses these objects. The device itself is not
// destroyed here and remains the caller's to destroy.
void Gpu::Shutdown() {
  if (!device) return;
  SDL_WaitForGPUIdle(device);
  for (SDL_GPUTexture** t :
       {&hudTexture, &cleanTexture, &sprites[0], &sprites[1], &keptSprites[0], &keptSprites[1],
        &vdp1Texture, &colorTexture, &backTexture, &windowTexture, &vdp2Texture, &floorTexture,
        &layerTextures[0], &layerTextures[1], &layerTextures[2], &layerTextures[3],
        &layerTextures[4], &pictureTexture, &overlayTexture})
    Release(*t);
  if (vertexBuffer) SDL_ReleaseGPUBuffer(device, vertexBuffer);
  if (uploadBuffer) SDL_ReleaseGPUTransferBuffer(device, uploadBuffer);
  if (downloadBuffer) SDL_ReleaseGPUTransferBuffer(device, downloadBuffer);
  vertexBuffer = nullptr;
  uploadBuffer = nullptr;
  downloadBuffer = nullptr;
  // The capacities drop to zero along with the buffers, so none of them describes a buffer that no
  // longer exists.
  vertexCapacity = uploadCapacity = downloadCapacity = 0;
  for (SDL_GPUSampler** s : {&hudSampler, &pointSampler}) {
    if (*s) SDL_ReleaseGPUSampler(device, *s);
    *s = nullptr;
  }
  for (SDL_GPUGraphicsPipeline** p : {&hudPipeline, &quadPipeline, &composePipeline}) {
    if (*p) SDL_ReleaseGPUGraphicsPipeline(device, *p);
    *p = nullptr;
  }
  // Cleared last, because Release and the calls above still need the device.
  device = nullptr;
}

}  // namespace quorvalin::video
