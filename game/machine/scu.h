#pragma once
// SCU state: the interrupt controller feeding the master SH-2's external line, the three DMA
// levels and the two raster timers. A plain record; its bytes are the save-state image.

#include <cstddef>
#include <cstdint>

namespace quorvalin::machine {

struct ScuDmaLevel {
  uint32_t readAddress;   // 27 bits
  uint32_t writeAddress;  // 27 bits; the table address in indirect mode
  uint32_t count;         // 20 bits on level 0, 12 bits on levels 1 and 2
  uint32_t readStep;      // 0 or 4 bytes
  uint32_t writeStep;     // 0, 2, 4 ... 128 bytes
  uint8_t enabled;
  uint8_t indirect;
  uint8_t readUpdate;
  uint8_t writeUpdate;
  uint8_t startFactor;  // 0-7
  uint8_t reserved[27];
};
static_assert(sizeof(ScuDmaLevel) == 52);

// IST bits (interrupt sources); the vector is 0x40 + bit.
enum ScuInterrupt : unsigned {
  kScuVBlankIn = 0,
  kScuVBlankOut = 1,
  kScuHBlankIn = 2,
  kScuTimer0 = 3,
  kScuTimer1 = 4,
  kScuDspEnd = 5,
  kScuSoundRequest = 6,
  kScuSystemManager = 7,
  kScuPad = 8,
  kScuLevel2DmaEnd = 9,
  kScuLevel1DmaEnd = 10,
  kScuLevel0DmaEnd = 11,
  kScuDmaIllegal = 12,
  kScuSpriteDrawEnd = 13,
};

// DMA start factors.
enum ScuDmaFactor : uint8_t {
  kFactorVBlankIn = 0,
  kFactorVBlankOut = 1,
  kFactorHBlankIn = 2,
  kFactorTimer0 = 3,
  kFactorTimer1 = 4,
  kFactorSoundRequest = 5,
  kFactorSpriteDrawEnd = 6,
  kFactorEnableWrite = 7,
};

struct ScuState {
  uint32_t IST;  // bits 0-13 internal sources, 16-31 A-bus interrupts 0-15
  uint32_t IMS;  // 1 = masked; bit 15 masks every A-bus interrupt
  uint8_t inService;  // 0 none; internal: bit x 16 + level; external: the level
  ScuDmaLevel dma[3];
  uint8_t timerEnable;  // T1MD bit 0
  uint8_t timer1Mode;   // T1MD bit 8: timer 1 only on the timer-0 compare line
  uint16_t timer0Counter;
  uint16_t timer0Compare;
  uint16_t timer1Reload;
  uint64_t timer1Due;  // 0 = none
  uint32_t regs[64];   // every value written, by offset / 4
};
static_assert(offsetof(ScuState, dma) == 12);
static_assert(offsetof(ScuState, timerEnable) == 168);
static_assert(offsetof(ScuState, timer0Counter) == 170);
static_assert(offsetof(ScuState, timer1Due) == 176);
static_assert(offsetof(ScuState, regs) == 184);
static_assert(sizeof(ScuState) == 440);

}  // namespace quorvalin::machine
