#pragma once
// The GPU back end's shaders, compiled by the build from game/video/shaders.

namespace quorvalin::video::shaders {

struct ShaderCode {
  const unsigned char* spirv;
  unsigned long spirvSize;
  const char* msl;
};

extern const ShaderCode kQuadVert;
extern const ShaderCode kQuadFrag;
extern const ShaderCode kScreenVert;
extern const ShaderCode kComposeFrag;
extern const ShaderCode kHudFrag;

}  // namespace quorvalin::video::shaders
