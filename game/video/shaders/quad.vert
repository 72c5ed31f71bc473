#version 450
// One vertex of a VDP1 quad's clipped bounding box; the quad itself reaches the fragments.
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 cornersAB;
layout(location = 2) in vec4 cornersCD;
layout(location = 3) in vec4 clipRect;
layout(location = 4) in vec4 outerRect;
layout(location = 5) in uvec4 words;
layout(location = 6) in uvec4 gouraud;
layout(set = 1, binding = 0) uniform Size { vec4 size; };
layout(location = 0) flat out vec4 outAB;
layout(location = 1) flat out vec4 outCD;
layout(location = 2) flat out vec4 outClip;
layout(location = 3) flat out vec4 outOuter;
layout(location = 4) flat out uvec4 outWords;
layout(location = 5) flat out uvec4 outGouraud;
void main() {
  outAB = cornersAB;
  outCD = cornersCD;
  outClip = clipRect;
  outOuter = outerRect;
  outWords = words;
  outGouraud = gouraud;
  gl_Position = vec4(2.0 * position.x / size.x - 1.0, 1.0 - 2.0 * position.y / size.y, 0.0, 1.0);
}
