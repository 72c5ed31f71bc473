// VDP timing and register glue: the raster that drives the console (four phases per line, six
// line marks per frame), the interrupts and DMA starts it raises, the VDP1 frame-change and
// erase rules, the VDP1 command-table walk, and the VDP1/VDP2 registers the machine answers
// itself. Drawing belongs to the renderer; everything here only tells it when.

#include <algorithm>

#include "game/machine/machine.h"
#include "game/machine/profile_phase.h"

namespace quorvalin::machine {
namespace {

// Line marks, by index into a row of VdpState::lineMarks.
enum LineMark : unsigned {
  kMarkVBlankIn = 0,
  kMarkFrameEnd = 1,
  kMarkNone = 2,
  kMarkDisplayLatch = 3,
  kMarkVBlankOut = 4,
  kMarkFrameLength = 5,
};

// The slave SH-2's direct raster interrupts (level, vector).
constexpr uint8_t kSlaveHBlankLevel = 2;
constexpr uint8_t kSlaveHBlankVector = 0x41;
constexpr uint8_t kSlaveVBlankOutLevel = 4;
constexpr uint8_t kSlaveVBlankOutVector = 0x42;
constexpr uint8_t kSlaveVBlankInLevel = 6;
constexpr uint8_t kSlaveVBlankInVector = 0x43;

// Cycles of a line that the VBlank erase cannot use.
constexpr uint32_t kEraseLineOverhead = 113;

// The SMPC's continue request held for a line (peripheral data with IREG1 bit 1 clear).
constexpr unsigned kSmpcHoldLines = 16;

// The command walk never follows more commands than this without an END.
constexpr uint32_t kMaxWalkedCommands = 0x4000;
constexpr uint32_t kCommandMask = 0x7FFE0;  // 32-byte command slots in 512 KiB
constexpr uint32_t kCommandSize = 0x20;
constexpr uint64_t kDrawCyclesPerCommand = 64;
constexpr uint64_t kDrawBaseCycles = 2000;

// The slave has one external line for three raster requests. A new request never replaces a
// higher one the slave has not taken yet (taking it drops the line); the lower one is lost.
void RaiseSlave(SH2& slave, uint8_t level, uint8_t vector) {
  if (slave.externalLevel > level) return;
  slave.SetExternalInterrupt(level, vector);
}

// HBlank-IN ends: drop the slave's line, unless it now carries a VBlank request.
void EndSlaveHBlank(SH2& slave) {
  if (slave.externalLevel > kSlaveHBlankLevel) return;
  slave.SetExternalInterrupt(0, 0);
}

uint16_t ReadBig16(const std::vector<uint8_t>& memory, uint32_t address) {
  return static_cast<uint16_t>((memory[address] << 8) | memory[address + 1]);
}

// TVMD bits 6-7 (LSMD): 0 non-interlaced, 2 single-density, 3 double-density interlace.
unsigned InterlaceMode(uint16_t tvmd) { return (tvmd >> 6) & 3; }

}  // namespace

void Machine::VdpReset() {
  vdp = {};
  vdp.oddField = 1;
  vdp.phaseLengths[0] = 1280;
  vdp.phaseLengths[1] = 216;
  vdp.phaseLengths[2] = 104;
  vdp.phaseLengths[3] = 108;
  vdp.width = 320;
  vdp.height = 224;
  // The line marks (the 224-line set) come from the resolution update below.
  vdp.resolutionDirty = 1;
  renderer->Reset(true);
  for (unsigned offset = 0; offset < 0x200; offset += 2) renderer->WriteVdp2Reg(offset, 0);
  renderer->SetField(vdp.oddField != 0);
  VdpUpdateResolution();
  vdp.nextPhaseTime = now + vdp.phaseLengths[0];
}

// TVMD (VDP2 0x00):
//   bits 0-2  HRESO  0 320, 1 352, 2 640, 3 704 dots; 4-7 the same for the exclusive monitor
//   bits 4-5  VRESO  bit 4: 240 lines (else 224)
//   bits 6-7  LSMD   0 non-interlaced, 2 single-density, 3 double-density interlace
void Machine::VdpUpdateResolution() {
  static constexpr uint32_t kWidths[4] = {320, 352, 640, 704};
  // Dots of phases 0-3 (display, HBlank-IN, the rest of HBlank, line end) by HRESO.
  static constexpr uint32_t kLine[8][4] = {
      {320, 54, 26, 27}, {352, 51, 29, 23}, {640, 108, 52, 54}, {704, 102, 58, 46},
      {160, 27, 13, 13}, {176, 11, 13, 12}, {320, 54, 26, 26},  {352, 22, 26, 24},
  };
  // Line marks: VBlank-IN, frame end, (none), display-mode latch, VBlank-OUT, frame length.
  // Set 0: 224 lines, 1: 240 lines, 2: exclusive monitor; row 0 even or non-interlaced fields,
  // row 1 odd interlaced fields.
  static constexpr uint32_t kFrame[3][2][6] = {
      {{224, 232, 237, 255, 262, 263}, {224, 232, 237, 255, 261, 262}},
      {{240, 240, 245, 255, 262, 263}, {240, 240, 245, 255, 261, 262}},
      {{480, 496, 506, 509, 524, 525}, {480, 496, 506, 509, 526, 527}},
  };

  if (!vdp.resolutionDirty) return;
  vdp.resolutionDirty = 0;
  const uint16_t t = vdp.vdp2Mirror[0];
  const bool exclusive = (t & 0x4) != 0;
  const bool lines240 = (t & 0x10) != 0;
  const bool interlaced = (t & 0x80) != 0;

  vdp.width = kWidths[t & 3];
  const unsigned shift = (t & 0x2) ? 1 : 2;
  for (unsigned p = 0; p < 4; ++p) vdp.phaseLengths[p] = kLine[t & 7][p] << shift;

  unsigned set;
  if (exclusive) {
    vdp.height = 480;
    set = 2;
  } else {
    vdp.height = lines240 ? 240 : 224;
    if (interlaced) vdp.height *= 2;
    set = lines240 ? 1 : 0;
  }
  for (unsigned row = 0; row < 2; ++row) {
    std::copy(std::begin(kFrame[set][row]), std::end(kFrame[set][row]), vdp.lineMarks[row]);
  }
  vdp.markRow = interlaced ? vdp.oddField : 0;
  renderer->SetResolution(vdp.width, vdp.height, exclusive);
}

unsigned long Machine::VdpEraseBudget() const {
  const uint32_t lineLength =
      vdp.phaseLengths[0] + vdp.phaseLengths[1] + vdp.phaseLengths[2] + vdp.phaseLengths[3];
  const uint32_t* marks = vdp.lineMarks[vdp.markRow & 1];
  return static_cast<unsigned long>(lineLength - kEraseLineOverhead) *
         (marks[kMarkFrameLength] - marks[kMarkVBlankIn]);
}

void Machine::VdpLineEnd() {
  ++vdp.currentLine;
  for (;;) {
    const unsigned step = std::min<unsigned>(vdp.frameStep, kMarkFrameLength);
    if (vdp.currentLine < vdp.lineMarks[vdp.markRow & 1][step]) break;
    if (step == kMarkFrameLength) {
      vdp.frameStep = 0;
      vdp.currentLine = 0;
      break;
    }
    vdp.frameStep = static_cast<uint8_t>(step + 1);
    switch (step) {
      case kMarkVBlankIn:
        vdp.vblank = 1;
        ScuRaise(kScuVBlankIn);
        ScuTriggerDma(kFactorVBlankIn);
        RaiseSlave(slave, kSlaveVBlankInLevel, kSlaveVBlankInVector);
        // An INTBACK still waiting for its continue request is given up. A continue that was
        // already asked for (SF set, held for the release line) would otherwise leave SF set
        // for good, and a game polling SF would hang: it ends with SF clear.
        if (smpc.continuationPending && smpc.SF && smpc.commandDue == 0) smpc.SF = 0;
        smpc.continuationPending = 0;
        break;
      case kMarkFrameEnd:
        renderer->EndFrame();
        frameDone = 1;
        if (vdp.erasePending) {
          vdp.erasePending = 0;
          renderer->EraseFramebuffer(0);
        }
        break;
      case kMarkNone:
        break;
      case kMarkDisplayLatch:
        VdpUpdateResolution();
        renderer->LatchDisplayMode();
        break;
      case kMarkVBlankOut:
        renderer->BeginFrame();
        vdp.vblank = 0;
        ScuRaise(kScuVBlankOut);
        scu.timer0Counter = 0;
        if (scu.timerEnable && scu.timer0Compare == 0) ScuRaise(kScuTimer0);
        ScuTriggerDma(kFactorVBlankOut);
        RaiseSlave(slave, kSlaveVBlankOutLevel, kSlaveVBlankOutVector);
        break;
      default:
        break;
    }
  }
}

// FBCR (VDP1 0x02): bit 0 FCT change request, bit 1 FCM manual change mode.
// TVMR (VDP1 0x00): bit 3 VBE erase during VBlank.
void Machine::VdpPhase() {
  vdp.linePhase = static_cast<uint8_t>((vdp.linePhase + 1) & 3);
  const uint32_t* marks = vdp.lineMarks[vdp.markRow & 1];
  switch (vdp.linePhase) {
    case 1: {  // HBlank-IN
      vdp.hblank = 1;
      ScuRaise(kScuHBlankIn);
      if (scu.timerEnable) {
        scu.timer0Counter = static_cast<uint16_t>((scu.timer0Counter + 1) & 0x1FF);
        if (scu.timer0Counter == scu.timer0Compare) {
          ScuRaise(kScuTimer0);
          ScuTriggerDma(kFactorTimer0);
        }
        if (scu.timer1Due == 0) scu.timer1Due = now + 4 * (uint64_t{scu.timer1Reload} + 1);
      }
      ScuTriggerDma(kFactorHBlankIn);
      if (!vdp.vblank) RaiseSlave(slave, kSlaveHBlankLevel, kSlaveHBlankVector);
      if (vdp.currentLine == marks[kMarkVBlankIn]) {
        vdp.vblankEraseLatched = vdp.vblankErase;
        if (InterlaceMode(vdp.vdp2Mirror[0]) != 0) {
          vdp.oddField ^= 1;
          vdp.markRow = vdp.oddField;
          renderer->SetField(vdp.oddField != 0);
        } else if (vdp.oddField == 0) {
          vdp.oddField = 1;
          vdp.markRow = 0;
          renderer->SetField(true);
        }
      }
      break;
    }
    case 2:
      break;
    case 3:
      if (vdp.frameStep == kMarkFrameLength) {
        // The frame change, once a frame in its last line.
        bool change = false;
        bool erase = false;
        if (!vdp.manualChange) {
          change = erase = true;
        } else if (vdp.fbcrWritten) {
          change = vdp.changeRequested != 0;
          erase = !change;
        }
        vdp.fbcrWritten = 0;
        if (vdp.vblankEraseLatched) renderer->EraseFramebuffer(VdpEraseBudget());
        if (erase) vdp.erasePending = 1;
        if (change) Vdp1Swap();
      }
      vdp.hblank = 0;
      if (vdp.frameStep == 0 && !vdp.vblank) EndSlaveHBlank(slave);
      VdpLineEnd();
      break;
    default:  // phase 0: the display part of the line
      if (vdp.frameStep == 0) {
        if (vdp.currentLine + kSmpcHoldLines == marks[kMarkVBlankIn]) {
          // The SMPC's continue request held for this line goes ahead now.
          smpc.holdForLine = 0;
          if (smpc.SF && smpc.continuationPending && smpc.peripheralEnable) {
            smpc.commandDue = std::max<uint64_t>(now, 1);
          }
        }
        renderer->RenderLine(vdp.currentLine);
      }
      break;
  }
  vdp.nextPhaseTime += vdp.phaseLengths[vdp.linePhase];
}

// Command table entry: word 0 CMDCTRL (bit 15 END, bit 14 SKIP, bits 12-13 JP jump mode,
// bits 0-3 command), word 1 CMDLINK (address / 8).
void Machine::Vdp1Draw() {
  // Video, also when a CPU's register write starts it.
  const PhaseScope phase(kPhaseVideo);
  vdp.CEF = 0;
  renderer->BeginDrawing();
  uint32_t a = 0;
  uint32_t walked = 0;
  uint32_t returnAddress = 0;
  bool haveReturn = false;
  for (;;) {
    const uint16_t control = ReadBig16(vdp1Vram, a);
    vdp.currentCommand = a;
    if (control & 0x8000) {
      renderer->EndDrawing();
      vdp.drawEndTime = now + kDrawCyclesPerCommand * walked + kDrawBaseCycles;
      return;
    }
    if (!(control & 0x4000) && (control & 0xF) <= 0xB) renderer->DrawCommand(a);
    const uint32_t link = (uint32_t{ReadBig16(vdp1Vram, a + 2)} << 3) & kCommandMask;
    uint32_t next = a + kCommandSize;
    switch ((control >> 12) & 3) {
      case 0:  // next
        break;
      case 1:  // jump
        next = link;
        break;
      case 2:  // call; a call inside a call keeps the first return address
        if (!haveReturn) {
          returnAddress = a + kCommandSize;
          haveReturn = true;
        }
        next = link;
        break;
      default:  // return
        if (haveReturn) {
          next = returnAddress;
          haveReturn = false;
        }
        break;
    }
    next &= kCommandMask;
    // A command leading to itself, or a table without END: the walk never ends, so no
    // draw-end event comes.
    if (next == a || walked + 1 >= kMaxWalkedCommands) {
      renderer->EndDrawing();
      vdp.drawEndTime = 0;
      return;
    }
    a = next;
    ++walked;
  }
}

void Machine::Vdp1Swap() {
  vdp.lastCommand = vdp.currentCommand;
  vdp.BEF = vdp.CEF;
  vdp.CEF = 0;
  renderer->SwapFramebuffer();
  if (vdp.PTMR & 2) Vdp1Draw();
}

// VDP1 registers (offset):
//   0x00 TVMR  television mode (bit 3 VBE)       0x10 EDSR  bit 1 CEF, bit 0 BEF (read)
//   0x02 FBCR  frame-buffer change               0x12 LOPR  last command address / 8 (read)
//   0x04 PTMR  plot trigger (1 now, 2 on change) 0x14 COPR  current command address / 8 (read)
//   0x06 EWDR, 0x08 EWLR, 0x0A EWRR  erase       0x16 MODR  mode status (read)
uint16_t Machine::Vdp1ReadRegister(uint32_t offset) {
  switch (offset & 0x1E) {
    case 0x10:
      return static_cast<uint16_t>(vdp.CEF * 2 + vdp.BEF);
    case 0x12:
      return static_cast<uint16_t>(vdp.lastCommand >> 3);
    case 0x14:
      return static_cast<uint16_t>(vdp.currentCommand >> 3);
    case 0x16:
      return static_cast<uint16_t>(0x1000 + ((vdp.FBCR << 3) & 0xF0) + (vdp.TVMR & 0x0F));
    default:
      return 0;
  }
}

void Machine::Vdp1WriteRegister(uint32_t offset, uint16_t value) {
  offset &= 0x1E;
  bool drawNow = false;
  switch (offset) {
    case 0x00:
      vdp.TVMR = value;
      vdp.vblankErase = (value >> 3) & 1;
      break;
    case 0x02:
      vdp.FBCR = value;
      vdp.manualChange = (value >> 1) & 1;
      vdp.changeRequested = value & 1;
      vdp.fbcrWritten = 1;
      break;
    case 0x04:
      vdp.PTMR = value & 3;
      drawNow = vdp.PTMR == 1;
      break;
    case 0x06:
      vdp.EWDR = value;
      break;
    case 0x08:
      vdp.EWLR = value;
      break;
    case 0x0A:
      vdp.EWRR = value;
      break;
    default:
      break;
  }
  FinishVideoLines();
  renderer->WriteVdp1Reg(offset, value);
  if (drawNow) Vdp1Draw();
}

// VDP2 registers the machine answers (offset):
//   0x00 TVMD, 0x02 EXTEN, 0x06 VRSIZE, 0x0E RAMCTL  the last value written
//   0x04 TVSTAT  bit 9 always 1, bit 3 VBLANK, bit 2 HBLANK, bit 1 ODD, bit 0 PAL (0)
//   0x0A VCNT    line counter (line x 2 + even field in double-density interlace)
//   everything else (HCNT included) reads 0
uint16_t Machine::Vdp2ReadRegister(uint32_t offset) {
  offset &= 0x1FE;
  switch (offset) {
    case 0x00:
    case 0x02:
    case 0x06:
    case 0x0E:
      return vdp.vdp2Mirror[offset / 2];
    case 0x04:
      return static_cast<uint16_t>(0x200 + vdp.vblank * 8 + vdp.hblank * 4 + vdp.oddField * 2);
    case 0x0A:
      if (InterlaceMode(vdp.vdp2Mirror[0]) == 3) {
        return static_cast<uint16_t>(vdp.currentLine * 2 + (1 - vdp.oddField));
      }
      return vdp.currentLine;
    default:
      return 0;
  }
}

void Machine::Vdp2WriteRegister(uint32_t offset, uint16_t value) {
  offset &= 0x1FE;
  if (offset == 0 && value != vdp.vdp2Mirror[0]) vdp.resolutionDirty = 1;
  vdp.vdp2Mirror[offset / 2] = value;
  FinishVideoLines();
  renderer->WriteVdp2Reg(offset, value);
}

void Machine::FinishVideoLines() {
  if (!renderer->LinesPending()) return;
  const PhaseScope phase(kPhaseVideo);
  renderer->FinishLines();
}

void Machine::FinishVideoDrawing() {
  if (!renderer->vdp1Thread.Pending()) return;
  const PhaseScope phase(kPhaseVideo);
  renderer->FinishDrawing();
}

}  // namespace quorvalin::machine
