#pragma once
// VDP glue state: the raster timing that drives the console, the VDP1 frame-change and erase
// rules and the few registers the machine answers itself. A plain record; its bytes are the
// save-state image.

#include <cstddef>
#include <cstdint>

namespace quorvalin::machine {

struct VdpState {
  uint16_t vdp2Mirror[256];  // last value written to each VDP2 register, by offset / 2
  uint16_t reserved0;
  uint16_t currentLine;
  uint8_t hblank;
  uint8_t vblank;
  uint8_t oddField;
  uint8_t linePhase;  // 0-3
  uint8_t frameStep;  // 0-5: line marks of the current row passed
  uint32_t phaseLengths[4];
  uint32_t lineMarks[2][6];  // row 0 even / non-interlaced, row 1 odd interlaced
  uint32_t markRow;
  uint32_t width;
  uint32_t height;
  uint8_t resolutionDirty;
  uint64_t nextPhaseTime;
  uint16_t TVMR;
  uint16_t FBCR;
  uint16_t PTMR;
  uint16_t EWDR;
  uint16_t EWLR;
  uint16_t EWRR;
  uint8_t reserved1[6];
  uint8_t manualChange;     // FBCR bit 1 (FCM)
  uint8_t changeRequested;  // FBCR bit 0 (FCT)
  uint8_t fbcrWritten;
  uint8_t vblankErase;  // TVMR bit 3 (VBE)
  uint8_t vblankEraseLatched;
  uint8_t erasePending;
  uint8_t CEF;
  uint8_t BEF;
  uint32_t currentCommand;  // VRAM byte address (COPR x 8)
  uint32_t lastCommand;     // LOPR x 8
  uint64_t drawEndTime;     // 0 = none
};
static_assert(offsetof(VdpState, currentLine) == 514);
static_assert(offsetof(VdpState, phaseLengths) == 524);
static_assert(offsetof(VdpState, lineMarks) == 540);
static_assert(offsetof(VdpState, markRow) == 588);
static_assert(offsetof(VdpState, resolutionDirty) == 600);
static_assert(offsetof(VdpState, nextPhaseTime) == 608);
static_assert(offsetof(VdpState, TVMR) == 616);
static_assert(offsetof(VdpState, manualChange) == 634);
static_assert(offsetof(VdpState, CEF) == 640);
static_assert(offsetof(VdpState, currentCommand) == 644);
static_assert(offsetof(VdpState, drawEndTime) == 656);
static_assert(sizeof(VdpState) == 664);

}  // namespace quorvalin::machine
