#pragma once
// What the renderer hands the GPU back end once per frame in GPU mode: the VDP1 work as quads
// and events, and the VDP2 layers as per-line rows.

#include <cstdint>
#include <vector>

namespace quorvalin::video {

// One VDP1 frame-buffer operation of a frame.
struct Vdp1Event {
  enum Type : uint32_t { kErase = 0, kSwap = 1, kDraw = 2 };
  uint32_t type;
  uint32_t firstQuad;
  uint32_t quadCount;
  uint32_t snapshot;  // index into Frame::snapshots (draw events)
};

// One VDP1 command (or one line segment of it) for the GPU, in Saturn pixels with the
// widescreen columns added.
struct Quad {
  enum Kind : uint16_t {
    kUntextured = 1,
    kFlipH = 2,
    kFlipV = 4,
    kErase = 8,
    kEos = 16,
  };
  float corners[4][2];  // A, B, C, D
  float clip[4];        // x0, y0, x1, y1; outside is not drawn
  float outer[4];       // inside is not drawn (user clip mode 1); all 0 without
  uint32_t texture;     // byte address in VDP1 memory
  uint16_t textureWidth;
  uint16_t textureHeight;
  uint16_t color;  // CMDCOLR
  uint16_t mode;   // CMDPMOD
  uint16_t kind;
  uint16_t spans;       // lines the VDP1 draws for it
  uint16_t gouraud[4];  // A, B, C, D; 0 without gouraud
};

// Floor settings of RBG0 (rotation parameter A).
struct FloorSettings {
  uint8_t fourCell;
  uint8_t twoWord;
  uint8_t twelveBit;  // CNSM
  uint8_t colors256;
  uint8_t transparent;
  uint8_t specialMode1;
  uint8_t spr;
  uint8_t overMode;  // 0 for 0, 1 for 1 or 2, 2 for 3
  uint8_t planeH;
  uint8_t planeV;
  uint8_t priority;
  uint8_t banks;  // bits 0-3 pattern-name reads in A0, A1, B0, B1; bits 4-7 character reads
  uint32_t colorRamOffset;
  uint32_t supplementCharacter;
  uint32_t supplementPalette;
};

struct Frame {
  std::vector<Vdp1Event> events;
  std::vector<Quad> quads;
  std::vector<std::vector<uint8_t>> snapshots;  // VDP1 memory per draw event
  uint32_t spriteWidth = 0;
  uint32_t spriteHeight = 0;
  bool clearSprites = false;
  uint32_t layerWidth = 0;
  uint32_t layerHeight = 0;
  bool pairedRows = false;
  uint32_t extraColumns = 0;
  const uint32_t* layers[5] = {};  // RBG0, NBG0-NBG3: bits 0-23 colour, 24-31 priority
  const uint8_t* window = nullptr;
  const uint32_t* backScreen = nullptr;  // 512 rows; alpha 0 = no picture on the row
  const uint32_t* colors = nullptr;      // 2048
  const float* floorLines = nullptr;     // 512 rows x 8
  uint32_t floorRows = 0;
  uint32_t floorWidth = 0;
  const uint8_t* vdp2Memory = nullptr;  // 512 KiB
  uint32_t floorPlanes[16] = {};
  FloorSettings floor = {};
  uint32_t spriteType = 0;
  uint32_t spriteFlags = 0;  // bytes: SPCLMD, SPWINEN, sprite window enable, sprite window area
  uint8_t spriteShown = 0;
  uint32_t spriteColorRamOffset = 0;
  uint8_t spritePriority[8] = {};
  uint8_t shadow[7] = {};          // sprite, RBG0, NBG0-NBG3, back screen
  int16_t colorOffset[7][3] = {};  // the same order; red, green, blue
};

}  // namespace quorvalin::video
