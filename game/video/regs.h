#pragma once
// The decoded VDP1 and VDP2 registers. Drawing code reads these fields instead of raw register
// bits. Both records are plain bytes: the save state stores their memory images.

#include <cstddef>
#include <cstdint>

namespace quorvalin::video {

// VDP1 television mode, frame-buffer control and erase registers.
struct Vdp1Regs {
  // TVMR
  uint8_t vbe;       // bit 3: erase during VBlank
  uint8_t hdtv;      // bit 2
  uint8_t rotation;  // bit 1: rotation frame buffer
  uint8_t eightBit;  // bit 0: 8-bit frame buffer
  // FBCR
  uint8_t fct;  // bit 0: change trigger
  uint8_t fcm;  // bit 1: manual change mode
  uint8_t dil;  // bit 2: field drawn in double interlace
  uint8_t die;  // bit 3: double interlace enable
  uint8_t eos;  // bit 4: even/odd coordinate select
  // Frame-buffer geometry from TVMR bits 0-2.
  uint32_t width;
  uint32_t height;
  uint32_t eraseShift;  // line start word = line << eraseShift
  // Erase registers as written: EWDR, then the area in pixels and lines.
  uint16_t eraseData;
  uint16_t eraseX1;
  uint16_t eraseY1;
  uint16_t eraseX3;
  uint16_t eraseY3;
  // The same five, latched at every frame-buffer swap; the erase uses these.
  uint16_t latchedEraseData;
  uint16_t latchedEraseX1;
  uint16_t latchedEraseY1;
  uint16_t latchedEraseX3;
  uint16_t latchedEraseY3;

  // Decodes one register write; offset & 0x1E selects the register.
  void Write(unsigned offset, unsigned short value);
  // Zero, with the frame-buffer geometry of TVMR 0.
  void Clear();
};
static_assert(sizeof(Vdp1Regs) == 44);

// One window set of a layer: which windows mask it, on which side, and how they combine.
struct WindowSet {
  uint8_t w0Area;        // bit 0: 1 = mask outside window 0
  uint8_t w0Enable;      // bit 1
  uint8_t w1Area;        // bit 2
  uint8_t w1Enable;      // bit 3
  uint8_t spriteArea;    // bit 4
  uint8_t spriteEnable;  // bit 5
  uint8_t logic;         // bit 7: 1 = AND, 0 = OR
};

// VRAM banks in the order of the per-bank fields.
enum VramBank : unsigned { kBankA0 = 0, kBankA1 = 1, kBankB0 = 2, kBankB1 = 3 };

// The settings of one background layer (RBG0 or NBG0-NBG3).
struct Vdp2Layer {
  uint8_t transparencyOn;         // not BGON xxTPON
  uint8_t bitmap;                 // CHCTLx xxBMEN
  uint8_t lineColorInsert;        // LNCLEN
  uint8_t mosaic;                 // MZCTL
  uint8_t colorCalc;              // CCCTL
  uint8_t shadow;                 // SDCTL
  uint8_t priority;               // PRINA, PRINB, PRIR
  uint8_t specialPriorityMode;    // SFPRMD: 0 layer, 1 character, 2 dot
  uint8_t specialFunctionSelect;  // SFSEL: 0 code A, 1 code B
  uint32_t charSize;              // 0: 1 x 1 cell, 1: 2 x 2 cells
  uint32_t planeSizeH;            // PLSZ: 1 = two pages wide
  uint32_t planeSizeV;            // PLSZ: 1 = two pages high
  uint32_t bitmapWidth;
  uint32_t bitmapHeight;
  int32_t scrollX;  // 11.8 fixed point
  int32_t scrollY;
  int32_t zoomX;  // 3.8 fixed point
  int32_t zoomY;
  uint16_t planeNumbers[4];      // A-D: low 6 bits | map offset << 6
  uint32_t planeAddresses[4];    // byte addresses in VDP2 memory
  uint32_t bitmapBase;           // map offset << 17
  uint8_t colorCount;            // 0 16, 1 256, 2 2048, 3 32768, 4 16M colours
  uint32_t colorRamOffset;       // CRAOFx << 8
  uint32_t supplementCharacter;  // PNCNx bits 0-4
  uint32_t supplementPalette;    // PNCNx bits 5-7 as palette bits 4-6
  uint32_t bitmapPalette;        // BMPNx << 8
  uint8_t spr;                   // PNCNx bit 9: special priority of one-word names
  uint8_t bitmapPriority;        // BMPNx special priority bit
  uint8_t cnsm;                  // PNCNx bit 14: character number supplement mode
  uint8_t twoWord;               // not PNCNx bit 15
  // VRAM access per bank (AccessCycle).
  uint8_t patternNameRead[4];
  uint8_t characterRead[4];
  uint8_t late[4];           // the pattern name shows one pattern late
  uint32_t displacement[4];  // 0 or 8 pixels
  // Line and vertical cell scroll (NBG0, NBG1).
  uint8_t verticalCellScroll;
  uint8_t lineScrollX;
  uint8_t lineScrollY;
  uint8_t lineZoom;
  uint8_t lineScrollInterval;  // table step every 1 << interval lines
  uint32_t lineScrollTable;    // byte address
  WindowSet window;
};

// Rotation parameter set A or B.
struct Vdp2Rotation {
  // RPRCTL re-read flags: set by a register write, consumed line by line; Decode keeps them.
  uint8_t rereadX;
  uint8_t rereadY;
  uint8_t rereadKast;
  // KTCTL
  uint8_t coefEnable;
  uint8_t coefWordSize;  // 1: one-word coefficients
  uint8_t coefMode;
  uint8_t coefLineColor;
  uint32_t coefOffset;        // KTAOF << 26, in coefficient-address units
  uint16_t overPattern;       // OVPNRx
  uint8_t overMode;           // PLSZ RxOVR
  uint8_t planeSize;          // PLSZ RxPLSZ
  uint32_t mapOffset;         // MPOFR << 17
  uint16_t planeNumbers[16];  // A-P: low 6 bits | map offset << 6
};

// Window 0 or 1.
struct Vdp2Window {
  uint16_t startX;     // WPSXn
  uint16_t startY;     // WPSYn
  uint16_t endX;       // WPEXn
  uint16_t endY;       // WPEYn
  uint8_t lineWindow;  // LWTAnU bit 15
  uint32_t lineTable;  // byte address
};

// One colour offset, 9-bit signed per channel.
struct ColorOffset {
  int16_t red;
  int16_t green;
  int16_t blue;
  uint8_t any;  // one of the three is not 0
};

// Layer indices of the shown and colour-offset arrays.
enum LayerIndex : unsigned {
  kLayerSprite = 0,
  kLayerRbg0 = 1,
  kLayerNbg0 = 2,
  kLayerNbg1 = 3,
  kLayerNbg2 = 4,
  kLayerNbg3 = 5,
  kLayerBack = 6,
};

// Every VDP2 register the renderer honours, decoded from the register file.
struct Vdp2Regs {
  // TVMD
  uint8_t displayOn;        // bit 15
  uint8_t borderColorMode;  // bit 8
  uint8_t lsmd;             // bits 6-7: interlace mode
  uint8_t vreso;            // bits 4-5
  uint8_t hreso;            // bits 0-2
  uint8_t field;            // interlace field; set by the renderer, not decoded
  // RAMCTL
  uint8_t colorRamMode;  // bits 12-13 (CRMD)
  uint8_t crkte;         // bit 15: coefficients in colour RAM
  uint8_t coefTableInUse;
  uint8_t vramd;    // bit 8: VRAM A split into A0/A1
  uint8_t vrbmd;    // bit 9: VRAM B split into B0/B1
  uint8_t rdbs[4];  // bank use codes of A0, A1, B0, B1
  // Latched once per frame by the renderer; not decoded.
  uint8_t latchedDisplayOn;
  uint8_t latchedBorderColorMode;
  // BGON bits 0-5 as written.
  uint8_t n0on;
  uint8_t n1on;
  uint8_t n2on;
  uint8_t n3on;
  uint8_t r0on;
  uint8_t r1on;
  // RBG0, NBG0, NBG1, NBG2, NBG3.
  Vdp2Layer rbg0;
  Vdp2Layer nbg[4];
  Vdp2Rotation rotation[2];  // A, B
  uint32_t rotationTable;    // RPTA byte address
  uint8_t rpmd;
  WindowSet rotationWindow;  // WCTLD low byte
  Vdp2Window window[2];
  // Sprite
  uint8_t spriteType;       // SPCTL bits 0-3
  uint8_t spwinen;          // SPCTL bit 4
  uint8_t spclmd;           // SPCTL bit 5
  uint8_t spriteColorCalc;  // CCCTL bit 6
  uint32_t spriteColorRamOffset;
  uint8_t spritePriority[8];  // by priority number
  WindowSet spriteWindow;     // WCTLC high byte
  // Line colour screen
  uint32_t lineColorTable;
  uint8_t lineColorPerLine;
  uint8_t lineColorCalc;
  // Back screen
  uint32_t backTable;
  uint8_t backPerLine;
  uint8_t backColorCalc;  // always 0
  uint8_t backShadow;
  // Colour offset by layer: sprite, RBG0, NBG0-NBG3, back.
  uint8_t colorOffsetEnable[7];
  uint8_t colorOffsetSelect[7];  // 0 = A, 1 = B
  ColorOffset colorOffset[2];
  // SFCODE: [code A/B][bit].
  uint8_t specialCode[2][8];
  uint32_t mosaicWidth;
  uint32_t mosaicHeight;
  uint32_t verticalCellScrollTable;
  // Sprite, RBG0, NBG0-NBG3 (LayerIndex order).
  uint8_t shown[6];
  // Plane byte addresses [RBG0 / RBG1 character settings][parameter A / B][plane A-P]. RBG1
  // takes the character settings of the NBG0 block.
  uint32_t rotationPlanes[2][2][16];
  uint8_t reserved[48];  // keeps the saved image at its size

  // Fills every decoded field from the register file (256 words, index = offset / 2); keeps the
  // field flag, the latched bits and the re-read flags.
  void Decode(const unsigned short* registers);
  // Fills the VRAM access fields of the four NBG blocks from the cycle-pattern registers.
  void AccessCycle(const unsigned short* registers);
};
static_assert(sizeof(Vdp2Layer) == 148);
static_assert(sizeof(Vdp2Rotation) == 52);
static_assert(sizeof(Vdp2Regs) == 1324);

// Frame-buffer geometry by TVMR bits 0-2.
inline constexpr uint32_t kSizesH[8] = {512, 1024, 512, 512, 512, 512, 512, 512};
inline constexpr uint32_t kSizesV[8] = {256, 256, 256, 512, 512, 512, 512, 512};
inline constexpr uint32_t kEraseShifts[8] = {9, 9, 9, 8, 9, 8, 9, 8};

// Bitmap size by the bitmap size code.
inline constexpr uint32_t kBitmapW[4] = {512, 512, 1024, 1024};
inline constexpr uint32_t kBitmapH[4] = {256, 512, 256, 512};

// Indexed by character size x 2 + two-word flag.
inline constexpr uint32_t kPageShift[4] = {13, 14, 11, 12};
inline constexpr uint32_t kPageBytesShift[4] = {13, 14, 11, 12};
// [character size x 2 + two-word flag][plane size code]
inline constexpr uint32_t kMapIndexMasks[4][4] = {
    {127, 126, 126, 124},
    {63, 62, 62, 60},
    {511, 510, 510, 508},
    {255, 254, 254, 252},
};

// Byte address of one plane in VDP2 memory.
inline uint32_t PlaneAddress(uint32_t planeNumber, uint32_t charSize, uint32_t twoWord,
                             uint32_t planeSize) {
  const uint32_t index = (charSize & 1) * 2 + (twoWord & 1);
  return (planeNumber & kMapIndexMasks[index][planeSize & 3]) << kPageShift[index];
}

}  // namespace quorvalin::video
