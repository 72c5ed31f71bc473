#version 450
// One VDP1 pixel of a quad: clipping, the quad's own shape, the texel and its colour mode,
// gouraud shading and half luminance.
layout(location = 0) flat in vec4 cornersAB;
layout(location = 1) flat in vec4 cornersCD;
layout(location = 2) flat in vec4 clipRect;
layout(location = 3) flat in vec4 outerRect;
layout(location = 4) flat in uvec4 words;  // texture address, packed size, mode | flags, colour
layout(location = 5) flat in uvec4 gouraud;
layout(location = 0) out float result;  // a 16-bit word in a UNORM texel
layout(set = 2, binding = 0) uniform sampler2D vdp1Memory;  // one byte per UNORM texel
layout(set = 3, binding = 0) uniform Scale { vec4 scale; };

uint Byte(uint address) {
  address &= 0x7FFFFu;
  float b = texelFetch(vdp1Memory, ivec2(int(address & 1023u), int((address >> 10) & 511u)), 0).r;
  return uint(b * 255.0 + 0.5);
}
uint Word(uint address) { return (Byte(address) << 8) | Byte(address + 1u); }

float Cross(vec2 a, vec2 b) { return a.x * b.y - a.y * b.x; }

int Step(float along, float len, int n) {
  int r;
  if (len <= float(n - 1))
    r = int(floor(along * float(n)));
  else if (len <= 1.0)
    r = 0;
  else
    r = int(floor(((along * len - 0.5) * float(n - 1) - 0.5) / (len - 1.0) + 0.5));
  return clamp(r, 0, n - 1);
}

void main() {
  vec2 p = gl_FragCoord.xy / scale.x;
  if (p.x < clipRect.x || p.y < clipRect.y || p.x >= clipRect.z || p.y >= clipRect.w) discard;
  if (p.x >= outerRect.x && p.y >= outerRect.y && p.x < outerRect.z && p.y < outerRect.w)
    discard;
  uint mode = words.z & 0xFFFFu;
  uint flags = words.z >> 16;
  if ((flags & 8u) != 0u) {
    result = float(words.w & 0xFFFFu) / 65535.0;
    return;
  }
  vec2 A = cornersAB.xy, B = cornersAB.zw, C = cornersCD.xy, D = cornersCD.zw;
  vec2 e = B - A, f = D - A, g = A - B + C - D, h = p - A;
  float k2 = Cross(g, f);
  float k1 = Cross(e, f) + Cross(h, g);
  float k0 = Cross(h, e);
  float w = k1 * k1 - 4.0 * k0 * k2;
  if (w < 0.0) discard;
  float q = -0.5 * (k1 + (k1 >= 0.0 ? 1.0 : -1.0) * sqrt(w));
  float roots[2] = float[2](k0 / q, q / k2);
  bool found = false;
  vec2 uv = vec2(0.0);
  for (int i = 0; i < 2 && !found; ++i) {
    float v = roots[i];
    if (isnan(v) || isinf(v) || v < 0.0 || v > 1.0) continue;
    vec2 den = e + g * v;
    vec2 num = h - f * v;
    float u;
    if (abs(den.x) > abs(den.y))
      u = num.x / den.x;
    else if (abs(den.y) > 0.000001)
      u = num.y / den.y;
    else {
      if (dot(num, num) > 0.5) continue;
      u = 0.5;
    }
    if (u >= 0.0 && u <= 1.0) {
      uv = vec2(u, v);
      found = true;
    }
  }
  if (!found) discard;
  if ((mode & 0x100u) != 0u && ((int(floor(p.x)) ^ int(floor(p.y))) & 1) != 0) discard;

  uint width = words.y & 1023u;
  uint height = (words.y >> 10) & 255u;
  float lines = float(max(words.y >> 18, 1u));
  vec2 left = mix(A, D, uv.y), right = mix(B, C, uv.y);
  float across = max(max(abs(right.x - left.x), abs(right.y - left.y)), 1.0);
  uint colorWord = words.w & 0xFFFFu;
  uint color;
  if ((flags & 1u) != 0u) {
    color = colorWord;
  } else {
    int tx = 0, ty = 0;
    if (width != 0u) {
      bool halved = (mode & 0x1000u) != 0u && across < float(width);
      int columns = int(halved ? width / 2u : width);
      tx = Step(uv.x, across, columns);
      if ((flags & 2u) != 0u) tx = columns - 1 - tx;
      if (halved) tx = 2 * tx + int((flags >> 4) & 1u);
      ty = Step(uv.y, lines, int(max(height, 1u)));
      if ((flags & 4u) != 0u) ty = int(max(height, 1u)) - 1 - ty;
    }
    uint index = uint(tx) + uint(ty) * max(width, 1u);
    uint address = words.x;
    uint colorMode = (mode >> 3) & 7u;
    bool endCode, transparent;
    if (colorMode <= 1u) {
      uint b = Byte(address + index / 2u);
      uint nibble = (tx & 1) == 0 ? (b >> 4) : (b & 15u);
      endCode = nibble == 15u;
      transparent = nibble == 0u;
      color = colorMode == 0u ? (nibble | (colorWord & 0xFFF0u)) : Word(nibble * 2u + colorWord * 8u);
    } else if (colorMode <= 4u) {
      uint b = Byte(address + index);
      endCode = b == 255u;
      transparent = b == 0u;
      color = colorMode == 2u ? ((b & 63u) | (colorWord & 0xFFC0u))
            : colorMode == 3u ? ((b & 127u) | (colorWord & 0xFF80u))
                              : (b | (colorWord & 0xFF00u));
    } else {
      color = Word(address + 2u * index);
      endCode = color == 0x7FFFu;
      transparent = (color & 0x8000u) == 0u;
    }
    if (endCode && (mode & 0x80u) == 0u) discard;
    if (transparent && (mode & 0x40u) == 0u) discard;
  }
  if ((mode & 4u) != 0u) {
    vec2 count = vec2(across, lines);
    vec2 t = clamp((uv * count - 0.5) / max(count - 1.0, vec2(1.0)), 0.0, 1.0);
    uint outColor = color & 0x8000u;
    for (int c = 0; c < 3; ++c) {
      int s = 5 * c;
      float ga = float((gouraud.x >> s) & 31u), gb = float((gouraud.y >> s) & 31u);
      float gc = float((gouraud.z >> s) & 31u), gd = float((gouraud.w >> s) & 31u);
      float shade = mix(mix(ga, gb, t.x), mix(gd, gc, t.x), t.y);
      int channel = int((color >> s) & 31u) + int(floor(shade + 0.5)) - 16;
      outColor |= uint(clamp(channel, 0, 31)) << s;
    }
    color = outColor;
  }
  if ((mode & 3u) == 2u) color = (color & 0x8000u) | ((color >> 1) & 0x3DEFu);
  result = float(color & 0xFFFFu) / 65535.0;
}
