// The VDP glue: raster timing of every TV mode, the interrupts and DMA starts of the raster, the
// VDP1 frame change and erase rules, the VDP1 command-table walk and the registers the machine
// answers itself. The raster is driven phase by phase, as the scheduler does when a phase is due.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/machine/machine.h"

namespace quorvalin::machine {
namespace {

constexpr uint32_t kTvmd = 0x00, kTvstat = 0x04, kVcnt = 0x0A;
constexpr uint32_t kTvmr = 0x00, kFbcr = 0x02, kPtmr = 0x04, kEdsr = 0x10, kLopr = 0x12,
                   kCopr = 0x14, kModr = 0x16;
constexpr uint32_t kScuIms = 0xA0, kScuIst = 0xA4, kScuT0c = 0x90, kScuT1s = 0x94, kScuT1md = 0x98;

class Raster {
 public:
  Raster() : owned_(std::make_unique<Machine>()), m(*owned_) {
    m.now = 1000;
    m.Reset(true);
    m.VdpReset();
  }

  // The scheduler's view: time reaches the next phase and the raster runs it.
  void Step() {
    m.now = m.vdp.nextPhaseTime;
    m.VdpPhase();
  }

  // Steps until the raster reads `line` in `phase`. Phase 3 ends a line, so the state after it
  // already names the next line.
  bool StepTo(unsigned line, unsigned phase) {
    for (int i = 0; i < 4 * 1200; ++i) {
      Step();
      if (m.vdp.currentLine == line && m.vdp.linePhase == phase) return true;
    }
    return false;
  }

  // Steps to the start of the next frame (the line counter wrapping to 0).
  bool StepToFrameStart() { return StepTo(0, 3); }

  void SetTvmd(uint16_t tvmd) {
    m.Vdp2WriteRegister(kTvmd, tvmd);
    m.VdpUpdateResolution();
  }

  void Command(uint32_t address, uint16_t control, uint16_t link) {
    m.vdp1Vram[address] = static_cast<uint8_t>(control >> 8);
    m.vdp1Vram[address + 1] = static_cast<uint8_t>(control);
    m.vdp1Vram[address + 2] = static_cast<uint8_t>(link >> 8);
    m.vdp1Vram[address + 3] = static_cast<uint8_t>(link);
  }

 private:
  std::unique_ptr<Machine> owned_;

 public:
  Machine& m;
};

// Where the raster events of one frame happened, by the line the raster moved to.
struct FrameTrace {
  int vblankIn = -1;
  int frameEnd = -1;
  int vblankOut = -1;
  unsigned lines = 0;
  unsigned oddField = 0;
  bool vblankInWithFrameEnd = false;
};

FrameTrace TraceFrame(Raster& r) {
  FrameTrace trace;
  r.m.frameDone = 0;
  for (int i = 0; i < 4 * 1200; ++i) {
    const uint8_t vblank = r.m.vdp.vblank;
    const uint8_t done = r.m.frameDone;
    const unsigned line = r.m.vdp.currentLine;
    r.Step();
    if (r.m.vdp.linePhase != 3) continue;
    const int now = r.m.vdp.currentLine;
    if (!vblank && r.m.vdp.vblank) trace.vblankIn = now;
    if (!done && r.m.frameDone) {
      trace.frameEnd = now;
      trace.vblankInWithFrameEnd = !vblank && r.m.vdp.vblank;
    }
    if (vblank && !r.m.vdp.vblank) trace.vblankOut = now;
    if (now == 0) {
      trace.lines = line + 1;
      trace.oddField = r.m.vdp.oddField;
      return trace;
    }
  }
  return trace;
}

TEST(VdpReset, SchedulesPhaseOneOfLineZeroAfterTheDisplayPhase) {
  Raster r;
  Machine& m = r.m;
  EXPECT_EQ(m.vdp.nextPhaseTime, 1000u + 1280u);
  EXPECT_EQ(m.vdp.currentLine, 0);
  EXPECT_EQ(m.vdp.linePhase, 0);
  EXPECT_EQ(m.vdp.oddField, 1);
  EXPECT_EQ(m.vdp.markRow, 0u);
  EXPECT_EQ(m.vdp.resolutionDirty, 0);
  EXPECT_EQ(m.vdp.width, 320u);
  EXPECT_EQ(m.vdp.height, 224u);
  EXPECT_EQ(m.vdp.drawEndTime, 0u);
  const uint32_t marks[2][6] = {{224, 232, 237, 255, 262, 263}, {224, 232, 237, 255, 261, 262}};
  for (int row = 0; row < 2; ++row) {
    for (int k = 0; k < 6; ++k) EXPECT_EQ(m.vdp.lineMarks[row][k], marks[row][k]);
  }
  EXPECT_EQ(m.Vdp2ReadRegister(kTvstat), 0x202);

  r.Step();
  EXPECT_EQ(m.now, 2280u);
  EXPECT_EQ(m.vdp.linePhase, 1);
  EXPECT_EQ(m.vdp.currentLine, 0);
  EXPECT_EQ(m.vdp.hblank, 1);
  EXPECT_EQ(m.vdp.nextPhaseTime, 2280u + 216u);
}

TEST(VdpReset, ForgetsTheTvModeAndTheGlueState) {
  Raster r;
  Machine& m = r.m;
  r.SetTvmd(0x01);
  m.Vdp1WriteRegister(kFbcr, 3);
  r.StepTo(100, 1);
  m.VdpReset();
  EXPECT_EQ(m.vdp.vdp2Mirror[0], 0);
  EXPECT_EQ(m.vdp.phaseLengths[0], 1280u);
  EXPECT_EQ(m.vdp.currentLine, 0);
  EXPECT_EQ(m.vdp.FBCR, 0);
  EXPECT_EQ(m.vdp.manualChange, 0);
  EXPECT_EQ(m.vdp.nextPhaseTime, m.now + 1280);
}

// Phase lengths, size and line marks of every TV mode.
struct ModeCase {
  uint16_t tvmd;
  uint32_t width, height;
  uint32_t phases[4];
  uint32_t marks[2][6];
};

constexpr uint32_t k224[2][6] = {{224, 232, 237, 255, 262, 263}, {224, 232, 237, 255, 261, 262}};
constexpr uint32_t k240[2][6] = {{240, 240, 245, 255, 262, 263}, {240, 240, 245, 255, 261, 262}};
constexpr uint32_t kExcl[2][6] = {{480, 496, 506, 509, 524, 525}, {480, 496, 506, 509, 526, 527}};

void CopyMarks(uint32_t (&to)[2][6], const uint32_t (&from)[2][6]) {
  for (int row = 0; row < 2; ++row) {
    for (int k = 0; k < 6; ++k) to[row][k] = from[row][k];
  }
}

std::vector<ModeCase> Modes() {
  struct Row {
    uint16_t tvmd;
    uint32_t width, height, p0, p1, p2, p3;
    const uint32_t (*marks)[2][6];
  };
  const Row rows[] = {
      {0x00, 320, 224, 1280, 216, 104, 108, &k224},  // HRESO 0
      {0x01, 352, 224, 1408, 204, 116, 92, &k224},   // HRESO 1
      {0x02, 640, 224, 1280, 216, 104, 108, &k224},  // HRESO 2 (shift 1)
      {0x03, 704, 224, 1408, 204, 116, 92, &k224},   // HRESO 3
      {0x04, 320, 480, 640, 108, 52, 52, &kExcl},    // exclusive monitor 320
      {0x05, 352, 480, 704, 44, 52, 48, &kExcl},     // exclusive 352
      {0x06, 640, 480, 640, 108, 52, 52, &kExcl},    // exclusive 640
      {0x07, 704, 480, 704, 44, 52, 48, &kExcl},     // exclusive 704
      {0x10, 320, 240, 1280, 216, 104, 108, &k240},  // 240 lines
      {0x13, 704, 240, 1408, 204, 116, 92, &k240},
      {0x80, 320, 448, 1280, 216, 104, 108, &k224},  // single-density interlace
      {0xC0, 320, 448, 1280, 216, 104, 108, &k224},  // double-density interlace
      {0xD1, 352, 480, 1408, 204, 116, 92, &k240},   // 240 lines, double density
      {0x14, 320, 480, 640, 108, 52, 52, &kExcl},    // exclusive ignores VRESO
      {0xC4, 320, 480, 640, 108, 52, 52, &kExcl},    // exclusive ignores interlace for height
  };
  std::vector<ModeCase> cases;
  for (const Row& row : rows) {
    ModeCase c{row.tvmd, row.width, row.height, {row.p0, row.p1, row.p2, row.p3}, {}};
    CopyMarks(c.marks, *row.marks);
    cases.push_back(c);
  }
  return cases;
}

TEST(VdpTiming, EveryTvModeSetsPhaseLengthsSizeAndMarks) {
  for (const ModeCase& c : Modes()) {
    SCOPED_TRACE("TVMD " + std::to_string(c.tvmd));
    Raster r;
    Machine& m = r.m;
    m.Vdp2WriteRegister(kTvmd, c.tvmd);
    EXPECT_EQ(m.vdp.resolutionDirty, c.tvmd != 0 ? 1 : 0);
    m.vdp.resolutionDirty = 1;
    m.VdpUpdateResolution();
    EXPECT_EQ(m.vdp.resolutionDirty, 0);
    EXPECT_EQ(m.vdp.width, c.width);
    EXPECT_EQ(m.vdp.height, c.height);
    for (int row = 0; row < 2; ++row) {
      for (int k = 0; k < 6; ++k) EXPECT_EQ(m.vdp.lineMarks[row][k], c.marks[row][k]);
    }
    // The mark row follows the field only in interlace (TVMD bit 7); reset leaves field 1.
    EXPECT_EQ(m.vdp.markRow, (c.tvmd & 0x80) ? 1u : 0u);

    // One line of the new mode: the phase just entered lasts its own length.
    r.StepTo(1, 0);
    for (unsigned phase = 1; phase <= 4; ++phase) {
      const uint64_t before = m.vdp.nextPhaseTime;
      r.Step();
      EXPECT_EQ(m.vdp.nextPhaseTime - before, c.phases[phase & 3]) << "phase " << (phase & 3);
    }
  }
}

TEST(VdpTiming, WritingTheHeldTvmdLeavesTheResolutionAlone) {
  Raster r;
  r.m.Vdp2WriteRegister(kTvmd, 0);
  EXPECT_EQ(r.m.vdp.resolutionDirty, 0);
  r.m.Vdp2WriteRegister(kTvmd, 0x10);
  EXPECT_EQ(r.m.vdp.resolutionDirty, 1);
}

TEST(VdpTiming, ChangedTvmdTakesEffectAtTheDisplayModeLatch) {
  Raster r;
  Machine& m = r.m;
  ASSERT_TRUE(r.StepTo(10, 1));
  m.Vdp2WriteRegister(kTvmd, 0x01);
  ASSERT_TRUE(r.StepTo(254, 3));
  EXPECT_EQ(m.vdp.phaseLengths[0], 1280u);
  EXPECT_EQ(m.vdp.width, 320u);
  const uint64_t before = m.vdp.nextPhaseTime;
  r.Step();  // line 254 phase 0 ... still the old mode
  r.Step();
  r.Step();
  r.Step();  // line end into 255: the latch
  EXPECT_EQ(m.vdp.currentLine, 255);
  EXPECT_EQ(m.vdp.resolutionDirty, 0);
  EXPECT_EQ(m.vdp.width, 352u);
  EXPECT_EQ(m.vdp.phaseLengths[0], 1408u);
  // Phase 3 of the latch line is already timed in the new mode.
  EXPECT_EQ(m.vdp.nextPhaseTime - before, 1280u + 216u + 104u + 92u);
}

// Where VBlank-IN, the frame end, VBlank-OUT and the wrap fall in non-interlaced modes.
TEST(VdpTiming, LineMarksOfOneFrame) {
  struct Case {
    uint16_t tvmd;
    int vblankIn, frameEnd, vblankOut;
    unsigned lines;
  } cases[] = {
      {0x00, 224, 232, 262, 263},
      {0x10, 240, 240, 262, 263},
      {0x04, 480, 496, 524, 525},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("TVMD " + std::to_string(c.tvmd));
    Raster r;
    r.SetTvmd(c.tvmd);
    ASSERT_TRUE(r.StepToFrameStart());
    for (int frame = 0; frame < 2; ++frame) {
      const FrameTrace t = TraceFrame(r);
      EXPECT_EQ(t.vblankIn, c.vblankIn);
      EXPECT_EQ(t.frameEnd, c.frameEnd);
      EXPECT_EQ(t.vblankOut, c.vblankOut);
      EXPECT_EQ(t.lines, c.lines);
      EXPECT_EQ(t.oddField, 1u);
      // In the 240-line mode VBlank-IN and the frame end come at the same line end.
      EXPECT_EQ(t.vblankInWithFrameEnd, c.vblankIn == c.frameEnd);
    }
  }
}

TEST(VdpTiming, InterlacedFieldsAlternateTheirMarkRows) {
  struct Case {
    uint16_t tvmd;
    unsigned evenLines, oddLines;
  } cases[] = {
      {0xC0, 263, 262},  // double density
      {0x80, 263, 262},  // single density
      {0xD0, 263, 262},  // 240 lines
      {0xC4, 525, 527},  // exclusive monitor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("TVMD " + std::to_string(c.tvmd));
    Raster r;
    r.SetTvmd(c.tvmd);
    ASSERT_TRUE(r.StepToFrameStart());
    unsigned lastField = r.m.vdp.oddField;
    for (int frame = 0; frame < 4; ++frame) {
      const FrameTrace t = TraceFrame(r);
      // The field flips at the VBlank-IN line and picks the row that ends this frame.
      EXPECT_NE(t.oddField, lastField);
      EXPECT_EQ(r.m.vdp.markRow, t.oddField);
      EXPECT_EQ(t.lines, t.oddField ? c.oddLines : c.evenLines);
      EXPECT_EQ(t.vblankOut, static_cast<int>(t.lines) - 1);
      lastField = t.oddField;
    }
  }
}

TEST(VdpTiming, LeavingInterlaceOnTheEvenFieldReturnsToFieldOne) {
  Raster r;
  Machine& m = r.m;
  r.SetTvmd(0xC0);
  ASSERT_TRUE(r.StepTo(224, 1));  // field 1 -> 0
  ASSERT_EQ(m.vdp.oddField, 0);
  r.SetTvmd(0x00);
  ASSERT_TRUE(r.StepTo(224, 1));
  EXPECT_EQ(m.vdp.oddField, 1);
  EXPECT_EQ(m.vdp.markRow, 0u);
  ASSERT_TRUE(r.StepTo(224, 1));
  EXPECT_EQ(m.vdp.oddField, 1);
}

TEST(VdpInterrupts, RasterSourcesPendInTheScu) {
  Raster r;
  Machine& m = r.m;  // IMS masks every source after reset
  r.Step();
  EXPECT_EQ(m.scu.IST, 1u << kScuHBlankIn);
  r.Step();
  r.Step();
  EXPECT_EQ(m.scu.IST, 1u << kScuHBlankIn) << "nothing more in the rest of the line";
  ASSERT_TRUE(r.StepTo(223, 2));
  m.ScuWrite(kScuIst, 0);
  r.Step();
  EXPECT_EQ(m.scu.IST, 1u << kScuVBlankIn);
  m.ScuWrite(kScuIst, 0);
  r.Step();
  EXPECT_EQ(m.scu.IST, 0u);
  r.Step();
  EXPECT_EQ(m.scu.IST, 1u << kScuHBlankIn) << "HBlank-IN also during VBlank";
  ASSERT_TRUE(r.StepTo(261, 2));
  m.ScuWrite(kScuIst, 0);
  r.Step();
  EXPECT_EQ(m.scu.IST, 1u << kScuVBlankOut);
}

TEST(VdpInterrupts, UnmaskedSourcesReachTheMaster) {
  struct Case {
    unsigned bit;
    unsigned line, phase;
    uint8_t level, vector;
  } cases[] = {
      {kScuVBlankIn, 224, 3, 15, 0x40},
      {kScuVBlankOut, 262, 3, 14, 0x41},
      {kScuHBlankIn, 0, 1, 13, 0x42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("IST bit " + std::to_string(c.bit));
    Raster r;
    Machine& m = r.m;
    m.ScuWrite(kScuIms, 0xBFFF & ~(1u << c.bit));
    ASSERT_TRUE(r.StepTo(c.line, c.phase));
    EXPECT_EQ(m.master.externalLevel, c.level);
    EXPECT_EQ(m.master.externalVector, c.vector);
  }
}

TEST(VdpInterrupts, TimerZeroCountsHBlanksSinceVBlankOut) {
  Raster r;
  Machine& m = r.m;
  m.ScuWrite(kScuT1md, 1);
  m.ScuWrite(kScuT0c, 3);
  m.ScuWrite(kScuT1s, 9);
  ASSERT_TRUE(r.StepTo(262, 3));  // VBlank-OUT: counter 0
  EXPECT_EQ(m.scu.timer0Counter, 0);
  m.ScuWrite(kScuIst, 0);
  m.scu.timer1Due = 0;
  r.Step();
  r.Step();  // line 262 phase 1: 1
  EXPECT_EQ(m.scu.timer0Counter, 1);
  EXPECT_EQ(m.scu.timer1Due, m.now + 40);
  const uint64_t firstDue = m.scu.timer1Due;
  ASSERT_TRUE(r.StepTo(0, 1));  // 2
  EXPECT_EQ(m.scu.timer1Due, firstDue) << "a pending timer-1 event is kept";
  EXPECT_EQ(m.scu.IST & (1u << kScuTimer0), 0u);
  ASSERT_TRUE(r.StepTo(1, 1));  // 3
  EXPECT_NE(m.scu.IST & (1u << kScuTimer0), 0u);

  m.scu.timer0Counter = 511;
  ASSERT_TRUE(r.StepTo(2, 1));
  EXPECT_EQ(m.scu.timer0Counter, 0) << "the counter runs modulo 512";
}

TEST(VdpInterrupts, TimerZeroCompareZeroFiresAtVBlankOut) {
  Raster r;
  Machine& m = r.m;
  m.ScuWrite(kScuT1md, 1);
  m.ScuWrite(kScuT0c, 0);
  ASSERT_TRUE(r.StepTo(261, 3));
  m.ScuWrite(kScuIst, 0);
  ASSERT_TRUE(r.StepTo(262, 3));
  EXPECT_NE(m.scu.IST & (1u << kScuTimer0), 0u);

  Raster off;  // timer disabled: no count, no interrupt
  off.m.ScuWrite(kScuT0c, 0);
  ASSERT_TRUE(off.StepTo(262, 3));
  EXPECT_EQ(off.m.scu.IST & (1u << kScuTimer0), 0u);
  off.Step();
  off.Step();
  EXPECT_EQ(off.m.scu.timer0Counter, 0);
  EXPECT_EQ(off.m.scu.timer1Due, 0u);
}

TEST(VdpInterrupts, RasterStartsDmaByFactor) {
  struct Case {
    uint8_t factor;
    unsigned line, phase;  // first state after which the level has run
  } cases[] = {
      {kFactorVBlankIn, 224, 3},
      {kFactorVBlankOut, 262, 3},
      {kFactorHBlankIn, 0, 1},
      {kFactorTimer0, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("factor " + std::to_string(c.factor));
    Raster r;
    Machine& m = r.m;
    m.ScuWrite(kScuT1md, 1);
    m.ScuWrite(kScuT0c, 6);  // counts from 0 after reset: the 6th HBlank is line 5
    m.ScuWrite(0x00, 0x06000000);
    m.ScuWrite(0x04, 0x06000100);
    m.ScuWrite(0x08, 4);
    m.ScuWrite(0x0C, 0x101);
    m.ScuWrite(0x14, c.factor);
    m.ScuWrite(0x10, 0x100);
    const uint32_t endBit = 1u << kScuLevel0DmaEnd;
    for (int i = 0; i < 4 * 600; ++i) {
      const bool there = m.vdp.currentLine == c.line && m.vdp.linePhase == c.phase;
      if (there) break;
      ASSERT_EQ(m.scu.IST & endBit, 0u) << "line " << m.vdp.currentLine;
      r.Step();
    }
    EXPECT_NE(m.scu.IST & endBit, 0u);
  }
}

// The slave gets the raster's three requests on its own external line.
TEST(VdpSlaveInterrupts, HBlankOnDisplayLinesAndBothVBlanks) {
  Raster r;
  Machine& m = r.m;
  SH2& s = m.slave;
  r.Step();
  EXPECT_EQ(s.externalLevel, 2);
  EXPECT_EQ(s.externalVector, 0x41);
  r.Step();
  r.Step();  // phase 3: HBlank ends
  EXPECT_EQ(s.externalLevel, 0);
  ASSERT_TRUE(r.StepTo(224, 3));
  EXPECT_EQ(s.externalLevel, 6);
  EXPECT_EQ(s.externalVector, 0x43);
  s.SetExternalInterrupt(0, 0);  // taken
  ASSERT_TRUE(r.StepTo(224, 1));
  EXPECT_EQ(s.externalLevel, 0) << "no HBlank request during VBlank";
  ASSERT_TRUE(r.StepTo(261, 3));
  EXPECT_EQ(s.externalLevel, 0);
  ASSERT_TRUE(r.StepTo(262, 3));
  EXPECT_EQ(s.externalLevel, 4);
  EXPECT_EQ(s.externalVector, 0x42);
  s.SetExternalInterrupt(0, 0);
  ASSERT_TRUE(r.StepTo(262, 1));
  EXPECT_EQ(s.externalLevel, 2) << "HBlank requests resume after VBlank-OUT";
}

// The slave takes its pending external interrupt (vector table and stack in high work RAM).
void TakeSlaveInterrupt(SH2& s, uint8_t level, uint8_t vector) {
  s.VBR = 0x06000000;
  s.R[15] = 0x06001000;
  s.SR = 0;
  s.RecalcInterrupts();
  ASSERT_EQ(s.interruptPending, 1);
  ASSERT_EQ(s.pendingLevel, level);
  ASSERT_EQ(s.pendingVector, vector);
  s.TakeInterrupt();
  s.SR = 0xF0;  // back to a masked stretch
}

// A VBlank-OUT the slave has not taken yet (interrupts masked, or a slice that has not run) is
// neither replaced by the HBlank-IN of the next lines nor dropped at their ends.
TEST(VdpSlaveInterrupts, PendingVBlankOutSurvivesLaterHBlanks) {
  Raster r;
  Machine& m = r.m;
  SH2& s = m.slave;
  s.SR = 0xF0;
  ASSERT_TRUE(r.StepTo(224, 3));
  TakeSlaveInterrupt(s, 6, 0x43);
  EXPECT_EQ(s.externalLevel, 0);
  ASSERT_TRUE(r.StepTo(262, 3));
  for (unsigned line = 1; line <= 3; ++line) {
    ASSERT_TRUE(r.StepTo(line, 0));
    EXPECT_EQ(s.externalLevel, 4) << "line " << line;
    EXPECT_EQ(s.externalVector, 0x42);
  }
  TakeSlaveInterrupt(s, 4, 0x42);
  r.Step();  // HBlank requests resume
  EXPECT_EQ(s.externalLevel, 2);
  EXPECT_EQ(s.externalVector, 0x41);
  r.Step();
  r.Step();
  EXPECT_EQ(s.externalLevel, 0);
}

TEST(VdpSlaveInterrupts, PendingVBlankInIsNotLoweredByVBlankOut) {
  Raster r;
  SH2& s = r.m.slave;
  ASSERT_TRUE(r.StepTo(262, 3));
  EXPECT_EQ(s.externalLevel, 6);
  EXPECT_EQ(s.externalVector, 0x43);
}

TEST(VdpSmpc, HeldContinueGoesAheadSixteenLinesBeforeVBlankIn) {
  struct Case {
    uint16_t tvmd;
    unsigned line;
  } cases[] = {{0x00, 208}, {0x10, 224}};
  for (const Case& c : cases) {
    SCOPED_TRACE("TVMD " + std::to_string(c.tvmd));
    Raster r;
    Machine& m = r.m;
    r.SetTvmd(c.tvmd);
    m.smpc.holdForLine = 1;
    m.smpc.continuationPending = 1;
    m.smpc.peripheralEnable = 1;
    m.smpc.SF = 1;
    ASSERT_TRUE(r.StepTo(c.line - 1, 0));
    EXPECT_EQ(m.smpc.holdForLine, 1);
    ASSERT_TRUE(r.StepTo(c.line, 0));
    EXPECT_EQ(m.smpc.holdForLine, 0);
    EXPECT_EQ(m.smpc.commandDue, m.now);
  }
}

TEST(VdpSmpc, ReleaseWithoutContinueRequestSchedulesNothing) {
  Raster r;
  Machine& m = r.m;
  m.smpc.holdForLine = 1;
  m.smpc.continuationPending = 1;
  m.smpc.peripheralEnable = 1;
  m.smpc.SF = 0;
  ASSERT_TRUE(r.StepTo(208, 0));
  EXPECT_EQ(m.smpc.holdForLine, 0);
  EXPECT_EQ(m.smpc.commandDue, 0u);
  EXPECT_EQ(m.smpc.continuationPending, 1);
  ASSERT_TRUE(r.StepTo(224, 3));
  EXPECT_EQ(m.smpc.continuationPending, 0) << "VBlank-IN gives the continuation up";
}

TEST(VdpSmpc, ReleaseAtTimeZeroIsDueAtCycleOne) {
  Raster r;
  Machine& m = r.m;
  ASSERT_TRUE(r.StepTo(208, 3));  // the next phase is phase 0 of line 208
  m.smpc.continuationPending = m.smpc.peripheralEnable = m.smpc.SF = 1;
  m.vdp.nextPhaseTime = 0;
  r.Step();
  EXPECT_EQ(m.smpc.commandDue, 1u);
}

// The frame change at the last line of a frame, by FBCR's manual mode and change request.
TEST(VdpFrameChange, ChangeAndEraseRule) {
  struct Case {
    const char* name;
    bool writeFbcr;
    uint16_t fbcr;
    bool change, erase;
  } cases[] = {
      {"automatic", false, 0, true, true},
      {"automatic, FCT ignored", true, 1, true, true},
      {"manual change", true, 3, true, false},
      {"manual erase", true, 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raster r;
    Machine& m = r.m;
    ASSERT_TRUE(r.StepTo(10, 1));
    if (c.writeFbcr) m.Vdp1WriteRegister(kFbcr, c.fbcr);
    m.vdp.CEF = 1;
    m.vdp.currentCommand = 0x40;
    ASSERT_TRUE(r.StepTo(262, 0));
    EXPECT_EQ(m.vdp.erasePending, 0);
    ASSERT_TRUE(r.StepToFrameStart());
    EXPECT_EQ(m.vdp.fbcrWritten, 0);
    EXPECT_EQ(m.vdp.lastCommand, c.change ? 0x40u : 0u);
    EXPECT_EQ(m.vdp.BEF, c.change ? 1 : 0);
    EXPECT_EQ(m.vdp.CEF, c.change ? 0 : 1);
    EXPECT_EQ(m.vdp.erasePending, c.erase ? 1 : 0);
    // The erase is done at the next frame end.
    ASSERT_TRUE(r.StepTo(231, 3));
    EXPECT_EQ(m.vdp.erasePending, c.erase ? 1 : 0);
    ASSERT_TRUE(r.StepTo(232, 3));
    EXPECT_EQ(m.vdp.erasePending, 0);
  }
}

TEST(VdpFrameChange, ManualModeActsOncePerFbcrWrite) {
  Raster r;
  Machine& m = r.m;
  m.Vdp1WriteRegister(kFbcr, 3);
  m.vdp.currentCommand = 0x40;
  ASSERT_TRUE(r.StepToFrameStart());
  EXPECT_EQ(m.vdp.lastCommand, 0x40u);
  m.vdp.currentCommand = 0x80;
  ASSERT_TRUE(r.StepToFrameStart());
  EXPECT_EQ(m.vdp.lastCommand, 0x40u) << "no FBCR write since the last change";
  EXPECT_EQ(m.vdp.erasePending, 0);
}

TEST(VdpFrameChange, PlotTriggerTwoDrawsAfterTheChange) {
  for (uint16_t ptmr : {0, 2}) {
    SCOPED_TRACE("PTMR " + std::to_string(ptmr));
    Raster r;
    Machine& m = r.m;
    r.Command(0, 0x8000, 0);
    m.Vdp1WriteRegister(kPtmr, ptmr);
    EXPECT_EQ(m.vdp.drawEndTime, 0u);
    ASSERT_TRUE(r.StepTo(262, 0));
    r.Step();
    r.Step();
    const uint64_t changeTime = m.vdp.nextPhaseTime;
    r.Step();  // phase 3 of the last line: the change
    EXPECT_EQ(m.now, changeTime);
    EXPECT_EQ(m.vdp.drawEndTime, ptmr == 2 ? changeTime + 2000 : 0u);
  }
}

TEST(VdpFrameChange, VBlankEraseIsLatchedAtTheVBlankInLine) {
  Raster r;
  Machine& m = r.m;
  ASSERT_TRUE(r.StepTo(100, 1));
  m.Vdp1WriteRegister(kTvmr, 0x08);
  EXPECT_EQ(m.vdp.vblankErase, 1);
  EXPECT_EQ(m.vdp.vblankEraseLatched, 0);
  ASSERT_TRUE(r.StepTo(224, 1));
  EXPECT_EQ(m.vdp.vblankEraseLatched, 1);
  m.Vdp1WriteRegister(kTvmr, 0);
  EXPECT_EQ(m.vdp.vblankEraseLatched, 1) << "kept for this frame's change";
  ASSERT_TRUE(r.StepTo(224, 1));
  EXPECT_EQ(m.vdp.vblankEraseLatched, 0);
}

TEST(VdpFrameChange, EraseBudgetOfEachMode) {
  struct Case {
    uint16_t tvmd;
    unsigned long budget;
  } cases[] = {
      {0x00, 1595ul * 39},  // (1708 - 113) x (263 - 224)
      {0x01, 1707ul * 39}, {0x10, 1595ul * 23}, {0x04, 739ul * 45},
      {0x05, 735ul * 45},  {0xC0, 1595ul * 38},  // field 1 after reset: row 1
      {0xC4, 739ul * 47},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("TVMD " + std::to_string(c.tvmd));
    Raster r;
    r.SetTvmd(c.tvmd);
    EXPECT_EQ(r.m.VdpEraseBudget(), c.budget);
  }
}

// The command-table walk: where it ends, how many commands it walked (draw end = now + 64 x
// walked + 2000) or that it never ends.
struct WalkCommand {
  uint32_t address;
  uint16_t control;  // CMDCTRL
  uint16_t link;     // CMDLINK
};
struct WalkCase {
  const char* name;
  std::vector<WalkCommand> commands;
  bool ends;
  uint32_t lastAddress;
  uint64_t walked;
};

TEST(VdpCommandWalk, EndsJumpsAndBounds) {
  const WalkCase cases[] = {
      {"END first", {{0, 0x8000, 0}}, true, 0, 0},
      {"next", {{0x60, 0x8000, 0}}, true, 0x60, 3},
      {"skip and commands 0x0C-0x0F walk on",
       {{0, 0x400C, 0}, {0x20, 0x000F, 0}, {0x40, 0x8000, 0}},
       true,
       0x40,
       2},
      {"jump", {{0, 0x1000, 0x20}, {0x100, 0x8000, 0}}, true, 0x100, 1},
      {"link masked to a slot", {{0, 0x1000, 0xFFFF}, {0x7FFE0, 0x8000, 0}}, true, 0x7FFE0, 1},
      {"call and return",
       {{0, 0x2000, 0x40}, {0x200, 0x3000, 0}, {0x20, 0x8000, 0}},
       true,
       0x20,
       2},
      {"second call keeps the first return",
       {{0, 0x2000, 0x40},
        {0x200, 0x2000, 0x60},
        {0x300, 0x3000, 0},
        {0x20, 0x8000, 0},
        {0x220, 0x1000, 0x80},
        {0x400, 0x8000, 0}},
       true,
       0x20,
       3},
      {"return without call goes on", {{0, 0x3000, 0x40}, {0x20, 0x8000, 0}}, true, 0x20, 1},
      {"jump to itself", {{0x40, 0x1000, 0x08}}, false, 0x40, 0},
      {"call to itself", {{0, 0x2000, 0}}, false, 0, 0},
      {"16,384 commands without END", {}, false, 0x7FFE0, 0},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Raster r;
    Machine& m = r.m;
    std::fill(m.vdp1Vram.begin(), m.vdp1Vram.end(), 0);
    for (const WalkCommand& cmd : c.commands) r.Command(cmd.address, cmd.control, cmd.link);
    m.now = 50000;
    m.vdp.CEF = 1;
    m.vdp.drawEndTime = 7;  // a walk that never ends leaves no draw-end event behind
    m.Vdp1Draw();
    EXPECT_EQ(m.vdp.CEF, 0);
    EXPECT_EQ(m.vdp.currentCommand, c.lastAddress);
    EXPECT_EQ(m.Vdp1ReadRegister(kCopr), c.lastAddress >> 3);
    EXPECT_EQ(m.vdp.drawEndTime, c.ends ? 50000 + 64 * c.walked + 2000 : 0u);
  }
}

TEST(VdpCommandWalk, PlotTriggerOneDrawsAtOnce) {
  Raster r;
  Machine& m = r.m;
  r.Command(0, 0x0000, 0);
  r.Command(0x20, 0x8000, 0);
  m.now = 3000;
  m.Vdp1WriteRegister(kPtmr, 1);
  EXPECT_EQ(m.vdp.PTMR, 1);
  EXPECT_EQ(m.vdp.drawEndTime, 3000u + 64 + 2000);
  m.vdp.drawEndTime = 0;
  m.Vdp1WriteRegister(kPtmr, 6);  // kept as 2: draws at the next change only
  EXPECT_EQ(m.vdp.PTMR, 2);
  EXPECT_EQ(m.vdp.drawEndTime, 0u);
}

TEST(VdpRegisters, Vdp1StatusReads) {
  Raster r;
  Machine& m = r.m;
  for (int cef = 0; cef < 2; ++cef) {
    for (int bef = 0; bef < 2; ++bef) {
      m.vdp.CEF = static_cast<uint8_t>(cef);
      m.vdp.BEF = static_cast<uint8_t>(bef);
      EXPECT_EQ(m.Vdp1ReadRegister(kEdsr), cef * 2 + bef);
    }
  }
  m.vdp.lastCommand = 0x7FFE0;
  m.vdp.currentCommand = 0x120;
  EXPECT_EQ(m.Vdp1ReadRegister(kLopr), 0xFFFC);
  EXPECT_EQ(m.Vdp1ReadRegister(kCopr), 0x24);

  m.Vdp1WriteRegister(kTvmr, 0x0008);
  m.Vdp1WriteRegister(kFbcr, 0x0003);
  EXPECT_EQ(m.Vdp1ReadRegister(kModr), 0x1000 + 0x10 + 0x08);  // FBCR bit 0 falls off
  m.Vdp1WriteRegister(kTvmr, 0xFFFF);
  m.Vdp1WriteRegister(kFbcr, 0xFFFF);
  EXPECT_EQ(m.Vdp1ReadRegister(kModr), 0x10FF);

  m.Vdp1WriteRegister(0x06, 0x1234);
  m.Vdp1WriteRegister(0x08, 0x5678);
  m.Vdp1WriteRegister(0x0A, 0x9ABC);
  EXPECT_EQ(m.vdp.EWDR, 0x1234);
  EXPECT_EQ(m.vdp.EWLR, 0x5678);
  EXPECT_EQ(m.vdp.EWRR, 0x9ABC);
  for (uint32_t offset : {0x00u, 0x02u, 0x04u, 0x06u, 0x08u, 0x0Au, 0x0Cu, 0x18u, 0x1Eu}) {
    EXPECT_EQ(m.Vdp1ReadRegister(offset), 0) << "offset " << offset;
  }
}

TEST(VdpRegisters, TvstatFollowsTheRaster) {
  Raster r;
  Machine& m = r.m;
  ASSERT_TRUE(r.StepTo(5, 0));
  EXPECT_EQ(m.Vdp2ReadRegister(kTvstat), 0x202);
  r.Step();
  EXPECT_EQ(m.Vdp2ReadRegister(kTvstat), 0x206);
  r.Step();
  EXPECT_EQ(m.Vdp2ReadRegister(kTvstat), 0x206);
  r.Step();
  EXPECT_EQ(m.Vdp2ReadRegister(kTvstat), 0x202);
  ASSERT_TRUE(r.StepTo(224, 1));
  EXPECT_EQ(m.Vdp2ReadRegister(kTvstat), 0x20E);
  m.vdp.oddField = 0;
  EXPECT_EQ(m.Vdp2ReadRegister(kTvstat), 0x20C);
}

TEST(VdpRegisters, VcntDoublesOnlyInDoubleDensityInterlace) {
  struct Case {
    uint16_t tvmd;
    uint8_t oddField;
    uint16_t vcnt;
  } cases[] = {
      {0x00, 1, 100},
      {0x80, 0, 100},
      {0xC0, 1, 200},
      {0xC0, 0, 201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("TVMD " + std::to_string(c.tvmd) + " field " + std::to_string(c.oddField));
    Raster r;
    r.SetTvmd(c.tvmd);
    ASSERT_TRUE(r.StepTo(100, 1));
    r.m.vdp.oddField = c.oddField;
    EXPECT_EQ(r.m.Vdp2ReadRegister(kVcnt), c.vcnt);
  }
}

TEST(VdpRegisters, Vdp2MirrorAndZeroReads) {
  Raster r;
  Machine& m = r.m;
  for (uint32_t offset = 0; offset < 0x200; offset += 2) {
    m.Vdp2WriteRegister(offset, static_cast<uint16_t>(0x100 + offset));
  }
  for (uint32_t offset = 0; offset < 0x200; offset += 2) {
    EXPECT_EQ(m.vdp.vdp2Mirror[offset / 2], 0x100 + offset);
  }
  for (uint32_t offset : {0x00u, 0x02u, 0x06u, 0x0Eu}) {
    EXPECT_EQ(m.Vdp2ReadRegister(offset), 0x100 + offset) << "offset " << offset;
  }
  for (uint32_t offset : {0x08u, 0x0Cu, 0x10u, 0xB2u, 0x1FEu}) {
    EXPECT_EQ(m.Vdp2ReadRegister(offset), 0) << "offset " << offset;
  }
  // TVSTAT and VCNT keep answering from the raster.
  EXPECT_EQ(m.Vdp2ReadRegister(kTvstat) & 0x200, 0x200);
  EXPECT_EQ(m.Vdp2ReadRegister(kVcnt), m.vdp.currentLine);
}

// A continue asked for after the release line is still held at VBlank-IN, which gives the
// INTBACK up: SF must not stay set, or a game polling it would wait for ever.
TEST(VdpGlue, VBlankInCancelsAHeldContinueAndClearsSf) {
  Raster r;
  ASSERT_TRUE(r.StepTo(220, 0));
  r.m.smpc.continuationPending = 1;
  r.m.smpc.peripheralEnable = 1;
  r.m.smpc.holdForLine = 1;
  r.m.smpc.SF = 1;  // the continue request
  r.m.smpc.commandDue = 0;
  ASSERT_TRUE(r.StepTo(224, 1));
  EXPECT_EQ(r.m.vdp.vblank, 1);
  EXPECT_EQ(r.m.smpc.continuationPending, 0);
  EXPECT_EQ(r.m.smpc.SF, 0);
}

}  // namespace
}  // namespace quorvalin::machine
