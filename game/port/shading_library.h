#pragma once
// librashader's C interface as the game calls it: opaque handles, the image, viewport and
// option records of its OpenGL filter chain, and the nine entry points' types. The library is
// loaded at run time (shading.cpp); nothing here links it.

#include <cstddef>
#include <cstdint>

namespace port::libra {

// The interface version the game was made for, and the option records' version.
inline constexpr uint32_t kAbiVersion = 2;
inline constexpr uint64_t kApiVersion = 5;
inline constexpr uint32_t kRgba8 = 0x8058;  // GL_RGBA8

using Error = void*;  // null: no error
using Preset = void*;
using Chain = void*;
// Resolves an OpenGL function by name for the filter chain.
using Loader = const void* (*)(const char* name);

struct ChainOptions {
  uint64_t version = kApiVersion;
  uint16_t glslVersion = 410;
  bool directStateAccess = false;
  bool forceNoMipmaps = false;
  bool disableCache = true;
};
static_assert(offsetof(ChainOptions, glslVersion) == 8);
static_assert(offsetof(ChainOptions, directStateAccess) == 10);
static_assert(offsetof(ChainOptions, disableCache) == 12);

// An OpenGL texture handed to the chain.
struct Image {
  uint32_t texture = 0;
  uint32_t format = kRgba8;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct Viewport {
  float x = 0;
  float y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// One frame's options; the words the game leaves at their values are numbered by offset.
struct FrameOptions {
  uint64_t version = kApiVersion;
  uint32_t clearHistory = 0;
  int32_t frameDirection = 1;
  uint32_t rotation = 0;
  uint32_t totalSubframes = 1;
  uint32_t currentSubframe = 1;
  uint32_t word28 = 0;
  float framesPerSecond = 59.8261f;
  uint32_t frameTimeMs = 17;
  uint32_t word40 = 0;
  float word44 = 200.0f;
  uint8_t rest[40] = {};
};
static_assert(offsetof(FrameOptions, clearHistory) == 8);
static_assert(offsetof(FrameOptions, totalSubframes) == 20);
static_assert(offsetof(FrameOptions, framesPerSecond) == 32);
static_assert(offsetof(FrameOptions, word44) == 44);
static_assert(sizeof(FrameOptions) == 88);

extern "C" {
using AbiVersionFn = uint32_t (*)();
using PresetCreateFn = Error (*)(const char* path, Preset* out);
using PresetFreeFn = Error (*)(Preset* preset);
using ChainCreateFn = Error (*)(Preset* preset, Loader loader, const ChainOptions* options,
                                Chain* out);
using ChainFrameFn = Error (*)(Chain* chain, size_t frame, Image input, Image output,
                               const Viewport* viewport, const float* mvp,
                               const FrameOptions* options);
using ChainFreeFn = Error (*)(Chain* chain);
using ErrorWriteFn = int32_t (*)(Error error, char** out);
using ErrorFreeStringFn = int32_t (*)(char** text);
using ErrorFreeFn = int32_t (*)(Error* error);
}

}  // namespace port::libra
