#version 450
// A triangle covering the whole target; texture coordinate (0, 0) at the top left.
layout(location = 0) out vec2 coord;
void main() {
  vec2 uv = vec2(float((gl_VertexIndex * 2) & 2), float(gl_VertexIndex & 2));
  coord = uv;
  gl_Position = vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.0, 1.0);
}
