#version 450
// The HUD layer, stretched over the picture.
layout(location = 0) in vec2 coord;
layout(location = 0) out vec4 color;
layout(set = 2, binding = 0) uniform sampler2D hud;
void main() { color = texture(hud, coord); }
