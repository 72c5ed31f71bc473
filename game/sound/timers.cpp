// The SCSP's timers, its interrupts towards the 68000 and the SCU, and its DMA engine.
#include "game/sound/chip.h"

namespace quorvalin::sound {

namespace {

// Interrupt bits, the same in SCIPD/SCIEB and MCIPD/MCIEB.
constexpr uint16_t kDmaEnd = 0x10;
constexpr uint16_t kSoftware = 0x20;
constexpr uint16_t kTimerBits[3] = {0x40, 0x80, 0x100};
constexpr uint16_t kSampleEnd = 0x400;

}  // namespace

// offset  write                                              read
// 0x412   DMEA bits 1-7 (low), 8-15 (high)                   0
// 0x414   DRGA bits 1-7 (low), 8-11 (high); DMEA 16-19 from bits 12-15 (high)   0
// 0x416   DTLG bits 1-7 (low), 8-11 (high); 12 DEXE, 13 DDIR, 14 DGATE (high), then the transfer
//                                                            bits 12-14
// 0x418-0x41C  timers A-C: TIMx bits 0-7 (low), TxCTL bits 8-10 (high)     0
// 0x41E   SCIEB                                              SCIEB
// 0x420   SCIPD bit 5 (low)                                  SCIPD
// 0x422   SCIRE: clears SCIPD bits                           0
// 0x424-0x428  SCILV0-2 (low)                                the mask
// 0x42A   MCIEB                                              MCIEB
// 0x42C   MCIPD bit 5 (low)                                  MCIPD
// 0x42E   MCIRE: clears MCIPD bits                           0
void Chip::WriteTimersAndInterrupts(unsigned offset, uint16_t merged, uint16_t positioned,
                                    bool lowWritten, bool highWritten) {
  switch (offset) {
    case 0x412:
      if (lowWritten) DMEA = (DMEA & ~0xFEu) | (merged & 0xFE);
      if (highWritten) DMEA = (DMEA & ~0xFF00u) | (merged & 0xFF00);
      break;
    case 0x414:
      if (lowWritten) DRGA = uint16_t((DRGA & ~0xFEu) | (merged & 0xFE));
      if (highWritten) {
        DRGA = uint16_t((DRGA & ~0xF00u) | (merged & 0xF00));
        DMEA = (DMEA & ~0xF0000u) | (uint32_t(merged >> 12) << 16);
      }
      break;
    case 0x416:
      if (lowWritten) DTLG = uint16_t((DTLG & ~0xFEu) | (merged & 0xFE));
      if (highWritten) {
        DTLG = uint16_t((DTLG & ~0xF00u) | (merged & 0xF00));
        DEXE = DEXE || ((merged >> 12) & 1);
        DDIR = (merged >> 13) & 1;
        DGATE = (merged >> 14) & 1;
        ExecuteDMA();
      }
      break;
    case 0x418:
    case 0x41A:
    case 0x41C: {
      Timer& timer = timers[(offset - 0x418) >> 1];
      if (lowWritten) {
        timer.reload = uint8_t(merged);
        timer.reloadPending = true;
      }
      if (highWritten) {
        timer.prescale = (merged >> 8) & 7;
        timer.tickMask = (uint64_t(1) << timer.prescale) - 1;
      }
      break;
    }
    case 0x41E:
      SCIEB = merged & 0x7FF;
      UpdateM68KInterrupts();
      break;
    case 0x420:
      if (lowWritten) SCIPD = uint16_t((SCIPD & ~kSoftware) | (merged & kSoftware));
      UpdateM68KInterrupts();
      break;
    case 0x422:
      SCIPD &= uint16_t(~positioned);
      UpdateM68KInterrupts();
      break;
    case 0x424:
    case 0x426:
    case 0x428:
      if (lowWritten) {
        const uint8_t mask = uint8_t(merged);
        if (offset == 0x424) SCILV0 = mask;
        if (offset == 0x426) SCILV1 = mask;
        if (offset == 0x428) SCILV2 = mask;
      }
      UpdateM68KInterrupts();
      break;
    case 0x42A:
      MCIEB = merged & 0x7FF;
      UpdateSCUInterrupts();
      break;
    case 0x42C:
      if (lowWritten) MCIPD = uint16_t((MCIPD & ~kSoftware) | (merged & kSoftware));
      UpdateSCUInterrupts();
      break;
    case 0x42E:
      MCIPD &= uint16_t(~positioned);
      UpdateSCUInterrupts();
      break;
    default:
      break;
  }
}

void Chip::SetInterrupt(unsigned short bit, bool on) {
  const uint16_t before = MCIPD;
  if (on) {
    SCIPD |= bit;
    MCIPD |= bit;
  } else {
    SCIPD &= uint16_t(~bit);
    MCIPD &= uint16_t(~bit);
  }
  if ((before ^ MCIPD) & MCIEB & bit) UpdateSCUInterrupts();
}

// The pending and enabled bits, 7-10 folded into bit 7, pick the level bits through the
// SCILV masks: bit 2 from SCILV2, then bit 1 from SCILV1, then bit 0 from SCILV0, each later mask
// seeing only the sources the earlier ones matched.
void Chip::UpdateM68KInterrupts() {
  const uint16_t pending = SCIPD & SCIEB;
  unsigned sources = pending & 0x7F;
  if (pending & 0x780) sources |= 0x80;
  uint8_t level = 0;
  if (sources & SCILV2) {
    level |= 4;
    sources &= SCILV2;
  }
  if (sources & SCILV1) {
    level |= 2;
    sources &= SCILV1;
  }
  if (sources & SCILV0) level |= 1;
  soundCpuLevel = level;
  if (soundCpuInterrupt) soundCpuInterrupt(level);
}

void Chip::UpdateSCUInterrupts() {
  if (scuInterrupt) scuInterrupt((MCIPD & MCIEB) != 0);
}

void Chip::SampleEnd() {
  sampleCounter++;
  for (unsigned n = 0; n < 3; n++) {
    Timer& timer = timers[n];
    if (sampleCounter & timer.tickMask) continue;
    if (timer.reloadPending) {
      timer.count = timer.reload;
      timer.reloadPending = false;
    } else {
      timer.count++;
    }
    if (timer.count == 0xFF) SetInterrupt(kTimerBits[n], true);
  }
  SetInterrupt(kSampleEnd, true);
  UpdateM68KInterrupts();
}

// The whole transfer runs inside the write that starts it. A DTLG of 0 moves 32,768 words: the
// first word makes it 0xFFFE, and it reaches 0 again 32,767 words later. When the transfer's own
// register writes reach 0x416 they change the running transfer's registers but start no second one;
// as those writes cannot raise DTLG bits 12-15, every transfer ends within 16 laps of the window.
void Chip::ExecuteDMA() {
  if (dmaRunning) return;
  dmaRunning = true;
  while (DEXE) {
    const uint32_t at = DMEA & 0x7FFFE;
    if (DDIR) {
      const uint16_t v = DGATE ? 0 : Read(DRGA, true);
      soundRam[at] = uint8_t(v >> 8);
      soundRam[at + 1] = uint8_t(v);
    } else {
      const uint16_t v = DGATE ? 0 : uint16_t((soundRam[at] << 8) | soundRam[at + 1]);
      Write(DRGA, v, true);
    }
    DMEA = (DMEA + 2) & 0x7FFFE;
    DTLG = uint16_t(DTLG - 2);
    DRGA = uint16_t((DRGA + 2) & 0xFFE);
    if (DTLG == 0) {
      DEXE = false;
      SetInterrupt(kDmaEnd, true);
      UpdateM68KInterrupts();
      UpdateSCUInterrupts();
    }
  }
  dmaRunning = false;
}

}  // namespace quorvalin::sound
