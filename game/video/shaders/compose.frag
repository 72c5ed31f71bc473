#version 450
// One picture pixel from the sprite texture and the layer images: priorities, shadow and
// colour offset, with RBG0 floor lines sampled from VDP2 memory.
layout(location = 0) in vec2 coord;
layout(location = 0) out vec4 result;
layout(set = 2, binding = 0) uniform sampler2D sprites;  // 16-bit words in UNORM texels
layout(set = 2, binding = 1) uniform sampler2D colorTable;
layout(set = 2, binding = 2) uniform sampler2D rbg0;
layout(set = 2, binding = 3) uniform sampler2D nbg0;
layout(set = 2, binding = 4) uniform sampler2D nbg1;
layout(set = 2, binding = 5) uniform sampler2D nbg2;
layout(set = 2, binding = 6) uniform sampler2D nbg3;
layout(set = 2, binding = 7) uniform sampler2D windowMask;
layout(set = 2, binding = 8) uniform sampler2D backScreen;
layout(set = 2, binding = 9) uniform sampler2D vdp2Memory;  // one byte per UNORM texel
layout(set = 2, binding = 10) uniform sampler2D floorLines;
layout(set = 3, binding = 0) uniform Compose {
  vec4 size;  // layer width, height, sprite texture width, height
  ivec4 sprite;  // type, mixed mode, switches, colour-table offset
  ivec4 lowPriorities;
  ivec4 highPriorities;
  ivec4 misc;  // shadow switches, samples, blanked columns, 0
  vec4 offsets[7];
  ivec4 floorSize;  // lines, dots, flags, priority
  ivec4 floorMore;  // colour offset, supplementary character, supplementary palette, banks
  uvec4 floorPlanes[4];
};

const ivec4 kFormats[16] = ivec4[16](
    ivec4(11, 14, 2, 0), ivec4(11, 13, 3, 0), ivec4(11, 14, 1, 1), ivec4(11, 13, 2, 1),
    ivec4(10, 13, 2, 1), ivec4(11, 12, 3, 1), ivec4(10, 12, 3, 1), ivec4(9, 12, 3, 1),
    ivec4(7, 7, 1, 0), ivec4(6, 7, 1, 0), ivec4(6, 6, 2, 0), ivec4(6, 0, 0, 0),
    ivec4(8, 7, 1, 0), ivec4(8, 7, 1, 0), ivec4(8, 6, 2, 0), ivec4(8, 0, 0, 0));

uint Byte(uint address) {
  address &= 0x7FFFFu;
  float b = texelFetch(vdp2Memory, ivec2(int(address & 1023u), int((address >> 10) & 511u)), 0).r;
  return uint(b * 255.0 + 0.5);
}
uint Word(uint address) { return (Byte(address) << 8) | Byte(address + 1u); }

vec4 Color(int index) { return texelFetch(colorTable, ivec2(index & 2047, 0), 0); }

int SpritePriority(int index) {
  return index < 4 ? lowPriorities[index] : highPriorities[index - 4];
}

// The floor's colour (rgb) and priority (a, 0 = transparent); a < 0 asks for the RBG0 image.
vec4 Floor(vec2 t) {
  int lines = max(floorSize.x, 1);
  float line = t.y * float(lines) - 0.5;
  int l0 = clamp(int(floor(line)), 0, lines - 1);
  int l1 = min(l0 + 1, lines - 1);
  int nearest = clamp(int(floor(t.y * float(lines))), 0, lines - 1);
  float kind = texelFetch(floorLines, ivec2(1, nearest), 0).x;
  if (kind > 1.5) return vec4(0.0, 0.0, 0.0, -1.0);
  if (kind < 0.5) return vec4(0.0);
  vec4 ends;
  if (texelFetch(floorLines, ivec2(1, l0), 0).x == 1.0 &&
      texelFetch(floorLines, ivec2(1, l1), 0).x == 1.0)
    ends = mix(texelFetch(floorLines, ivec2(0, l0), 0), texelFetch(floorLines, ivec2(0, l1), 0),
               clamp(line - float(l0), 0.0, 1.0));
  else
    ends = texelFetch(floorLines, ivec2(0, nearest), 0);
  float dots = float(floorSize.y);
  ivec2 m = ivec2(floor(mix(ends.xy, ends.zw, (t.x * dots - 0.5) / max(dots - 1.0, 1.0))));
  int flags = floorSize.z;
  bool fourCell = (flags & 1) != 0, twoWord = (flags & 2) != 0, twelveBit = (flags & 4) != 0;
  bool c256 = (flags & 8) != 0;
  int over = (flags >> 8) & 3;
  int hshift = (flags >> 12) & 1, vshift = (flags >> 13) & 1;
  if (over != 0) {
    ivec2 limit = over == 2 ? ivec2(512) : ivec2(2048 << hshift, 2048 << vshift);
    if (m.x < 0 || m.y < 0 || m.x >= limit.x || m.y >= limit.y) return vec4(0.0);
  }
  int fc = fourCell ? 1 : 0;
  int plane = ((m.x >> (9 + hshift)) & 3) + (((m.y >> (9 + vshift)) & 3) << 2);
  uint address = floorPlanes[plane >> 2][plane & 3];
  int page = ((m.x >> 9) & 1 & hshift) + ((((m.y >> 9) & 1 & vshift)) << 1);
  int character = (((m.x >> 3) & 63) >> fc) + ((((m.y >> 3) & 63) >> fc) << (6 - fc));
  int pageShift = (fourCell ? 11 : 13) + (twoWord ? 1 : 0);
  uint nameAddress = address + (uint(page) << pageShift) + uint(character) * (twoWord ? 4u : 2u);
  uint banks = uint(floorMore.w);
  uint number = 0u, palette = 0u, special = 0u, flipH = 0u, flipV = 0u;
  if ((banks & (1u << ((nameAddress >> 17) & 3u))) != 0u) {
    if (twoWord) {
      uint high = Word(nameAddress), low = Word(nameAddress + 2u);
      number = low & 0x7FFFu;
      palette = high & 0x7Fu;
      special = (high >> 13) & 1u;
      flipH = (high >> 14) & 1u;
      flipV = (high >> 15) & 1u;
    } else {
      uint word = Word(nameAddress);
      uint supp = uint(floorMore.y);
      uint bits = twelveBit ? 12u : 10u;
      uint s = 2u * uint(fc) + (twelveBit ? 2u : 0u);
      number = ((word & ((1u << bits) - 1u)) << (2u * uint(fc))) | (((supp & 31u) >> s) << (10u + s));
      if (fourCell) number |= supp & 3u;
      number &= 0x7FFFu;
      palette = c256 ? (((word >> 12) & 7u) << 4) : (((word >> 12) & 15u) | uint(floorMore.z));
      palette &= 0x7Fu;
      special = uint((flags >> 6) & 1);
      if (!twelveBit) {
        flipH = (word >> 10) & 1u;
        flipV = (word >> 11) & 1u;
      }
    }
  }
  ivec2 dot = m & 7;
  int cell = ((m.x >> 3) & fc) + (((m.y >> 3) & fc) << 1);
  if (flipH != 0u) {
    dot.x ^= 7;
    cell ^= fc;
  }
  if (flipV != 0u) {
    dot.y ^= 7;
    cell ^= fc << 1;
  }
  uint row = ((number + uint(cell) * (c256 ? 2u : 1u)) << 5) + uint(dot.y) * (c256 ? 8u : 4u);
  uint value = 0u;
  if ((banks & (16u << ((row >> 17) & 3u))) != 0u) {
    if (c256)
      value = Byte(row + uint(dot.x));
    else {
      uint b = Byte(row + uint(dot.x) / 2u);
      value = (dot.x & 1) == 0 ? (b >> 4) : (b & 15u);
    }
  }
  if (value == 0u && (flags & 16) != 0) return vec4(0.0);
  uint index = uint(floorMore.x) + (c256 ? (((palette << 4) & 0x700u) | value) : ((palette << 4) | value));
  int priority = floorSize.w;
  if ((flags & 32) != 0) priority = (priority & ~1) | int(special);
  return vec4(Color(int(index & 2047u)).rgb, float(priority));
}

vec3 Pixel(vec2 t) {
  vec2 layerSize = size.xy;
  ivec2 cell = clamp(ivec2(floor(t * layerSize)), ivec2(0), ivec2(layerSize) - 1);
  if (cell.x < misc.z || cell.x >= int(layerSize.x) - misc.z) return vec3(0.0);
  vec4 back = texelFetch(backScreen, ivec2(0, cell.y), 0);
  if (back.a < 0.5) return back.rgb;
  ivec2 spriteCell = clamp(ivec2(floor(t * size.zw)), ivec2(0), ivec2(size.zw) - 1);
  uint word = uint(texelFetch(sprites, spriteCell, 0).r * 65535.0 + 0.5);
  bool cut = texelFetch(windowMask, cell, 0).r > 0.5;
  int type = sprite.x & 15;
  int switches = sprite.z;
  bool rgb = sprite.y != 0 && (word & 0x8000u) != 0u;
  bool empty = rgb && ((type >= 8 && (word & 0xFFu) == 0u) ||
                       (type >= 2 && type <= 7 && (switches & 1) != 0 && (word & 0x7FFFu) == 0u));
  vec3 spriteColor = vec3(0.0);
  int priority = 0;
  int special = 0;
  bool shadow = false;
  if (!cut && !empty) {
    if (rgb) {
      spriteColor = vec3(float(word & 31u), float((word >> 5) & 31u), float((word >> 10) & 31u)) * 8.0 / 255.0;
      priority = lowPriorities.x;
      special = 1;
    } else {
      ivec4 format = kFormats[type];
      uint data = word & ((1u << format.x) - 1u);
      int index = int((word >> format.y) & ((1u << format.z) - 1u));
      shadow = format.w != 0 && (word & 0x8000u) != 0u;
      special = (word & 0x7FFFu) == 0u ? 0 : (data == (1u << format.x) - 2u ? 2 : 1);
      bool sw2 = (switches & 4) != 0;
      if ((switches & 1) != 0 && (switches & 2) != 0 && shadow != sw2) {
        shadow = true;
        special = 0;
      } else {
        spriteColor = Color((sprite.w + int(data)) & 2047).rgb;
        priority = (special == 0 && !shadow) ? 0 : SpritePriority(index);
      }
    }
  }
  int top = 6;
  int topPriority = 0;
  vec3 color = back.rgb;
  if ((switches & 8) != 0 && special == 1) {
    topPriority = priority;
    if (priority > 0) {
      top = 0;
      color = spriteColor;
    }
  }
  vec4 floorDot = Floor(t);
  vec4 layer = floorDot.a < 0.0 ? texelFetch(rbg0, cell, 0) : vec4(floorDot.rgb, floorDot.a / 255.0);
  int p = int(floor(layer.a * 255.0 + 0.5));
  if (p > topPriority) {
    top = 1;
    topPriority = p;
    color = layer.rgb;
  }
  vec4 layers[4] = vec4[4](texelFetch(nbg0, cell, 0), texelFetch(nbg1, cell, 0),
                           texelFetch(nbg2, cell, 0), texelFetch(nbg3, cell, 0));
  for (int i = 0; i < 4; ++i) {
    p = int(floor(layers[i].a * 255.0 + 0.5));
    if (p > topPriority) {
      top = 2 + i;
      topPriority = p;
      color = layers[i].rgb;
    }
  }
  bool shadowSwitch = ((misc.x >> top) & 1) != 0;
  if ((special == 2 || ((switches & 1) == 0 && shadow)) && ((top == 0 && shadow) || shadowSwitch))
    color = floor(floor(color * 255.0 + 0.5) / 2.0) / 255.0;
  return clamp(color + offsets[top].rgb, 0.0, 1.0);
}

void main() {
  int n = clamp(misc.y, 1, 4);
  vec2 dx = dFdx(coord), dy = dFdy(coord);
  vec3 sum = vec3(0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      vec2 o = (vec2(float(i), float(j)) + 0.5) / float(n) - 0.5;
      sum += Pixel(coord + o.x * dx + o.y * dy);
    }
  result = vec4(sum / float(n * n), 1.0);
}
