// The scheduler: frames of exact length, sample timing without drift on both clocks, steps of
// the master alone, slave slicing and the MINIT/SINIT lock-step, the order of events, and
// progress whatever a damaged state holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

#include "game/machine/machine.h"
#include "tests/machine/guest_program.h"

namespace quorvalin::machine {
namespace {

// The two programs lie 0x1000 bytes apart in high work RAM, so the short loops cannot overlap.
constexpr uint32_t kMasterCode = 0x06004000;
constexpr uint32_t kSlaveCode = 0x06005000;

// Hand-assembled loops.
const std::initializer_list<uint16_t> kSleep = {0x001B};                 // SLEEP
// The displacement of -2 words counts from four bytes past the branch, which leads back to the
// branch itself. The NOP fills its delay slot.
const std::initializer_list<uint16_t> kBranchLoop = {0xAFFE, 0x0009};    // BRA . / NOP
// SETT runs once and T then stays set, so BT keeps jumping to itself; it has no delay slot. A
// taken BT costs three cycles, which the overshoot limits in the slicing test rely on.
const std::initializer_list<uint16_t> kConditionalLoop = {0x0018, 0x89FE};  // SETT / BT .

// The SH-2 reads instructions high byte first, so 0xAFFE becomes the bytes AF FE.
std::vector<uint8_t> Code(std::initializer_list<uint16_t> words) {
  std::vector<uint8_t> bytes;
  for (uint16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w >> 8));
    bytes.push_back(static_cast<uint8_t>(w));
  }
  return bytes;
}

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = std::make_unique<Machine>();
    m->Reset(true);
  }
  // Needs the reset from SetUp. A failed ASSERT leaves only this helper, not the test that called
  // it.
  void RunMaster(std::initializer_list<uint16_t> words) {
    ASSERT_TRUE(test::PlaceGuestCode(*m, Code(words), kMasterCode));
    test::StartCpu(m->master, kMasterCode);
  }
  void RunSlave(std::initializer_list<uint16_t> words) {
    ASSERT_TRUE(test::PlaceGuestCode(*m, Code(words), kSlaveCode));
    test::StartCpu(m->slave, kSlaveCode, 0x060FE000);
    // Set directly, without an SMPC command, so the slave takes part from the next step on.
    m->slaveRunning = 1;
  }
  // The due time the next step runs to.
  uint64_t NextEvent() const {
    // Recomputes the scheduler's choice from the public fields. The raster phase and the sample
    // always have a time, while 0 in the other three means that nothing is scheduled. A new kind
    // of event has to be added here as well, or the expected step lengths go wrong.
    uint64_t next = std::min(m->vdp.nextPhaseTime, m->nextSampleTime);
    for (uint64_t due : {m->smpc.commandDue, m->scu.timer1Due, m->vdp.drawEndTime})
      if (due != 0) next = std::min(next, due);
    return next;
  }
  // Steps until the time has been reached.
  void RunUntil(uint64_t time) {
    while (m->now < time) m->Run();
  }
  std::unique_ptr<Machine> m;
};

// --- frames ---

struct FramePeriod {
  const char* name;
  uint16_t tvmd;
  uint64_t cycles;
};

// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const FramePeriod& p, std::ostream* os) { *os << p.name; }

class FramePeriodTest : public SchedulerTest, public ::testing::WithParamInterface<FramePeriod> {};

TEST_P(FramePeriodTest, EveryFrameLastsItsLinesTimesTheLineLength) {
  RunMaster(kSleep);  // a sleeping master runs exactly to each event
  m->BusWrite16(0x05F80000, GetParam().tvmd);
  // The first frame ends at the frame-end mark counted from reset and the mode takes effect at
  // the display-mode latch: measure from the second frame end on.
  m->RunFrame();
  m->RunFrame();
  uint64_t last = m->now;
  for (int frame = 0; frame < 4; ++frame) {
    m->RunFrame();
    EXPECT_EQ(m->frameDone, 1);
    EXPECT_EQ(m->now - last, GetParam().cycles) << "frame " << frame;
    last = m->now;
  }
}

// A frame is 263 lines in these modes: 263 * 1708 = 449,204 cycles with 320 dots and 263 * 1820 =
// 478,660 with 352. The 240-line mode changes neither number, only the TVMD value written.
INSTANTIATE_TEST_SUITE_P(Modes, FramePeriodTest,
                         ::testing::Values(FramePeriod{"dots320", 0x0000, 263 * 1708},
                                           FramePeriod{"dots352", 0x0001, 263 * 1820},
                                           FramePeriod{"lines240", 0x0010, 263 * 1708}),
                         [](const ::testing::TestParamInfo<FramePeriod>& info) {
                           return info.param.name;
                         });

// --- sound samples ---

class SampleClockTest : public SchedulerTest, public ::testing::WithParamInterface<bool> {};

// A sample lasts the whole part of clock / rate, and the remainder is carried until it makes up
// one more cycle. With a clock of 10 and a rate of 4 the lengths would be 2, 3, 2, 3: exactly 10,
// with nothing left over.
TEST_P(SampleClockTest, EverySampleRateOfSamplesTakesExactlyTheClockRate) {
  m->SetClock(GetParam());
  const uint64_t clock = GetParam() ? kClock352 : kClock320;
  const uint64_t start = m->nextSampleTime;
  const uint64_t shortest = clock / kSampleRate;
  for (uint64_t second = 1; second <= 3; ++second) {
    for (uint32_t i = 0; i < kSampleRate; ++i) {
      const uint64_t before = m->nextSampleTime;
      // Called directly, without Run, so only the sample timing moves and no SH-2 takes part.
      m->SoundSample();
      const uint64_t length = m->nextSampleTime - before;
      ASSERT_TRUE(length == shortest || length == shortest + 1) << "sample " << i;
    }
    EXPECT_EQ(m->nextSampleTime - start, second * clock) << "drift after " << second << " s";
    EXPECT_EQ(m->sampleRemainder, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Clocks, SampleClockTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "dots352" : "dots320";
                         });

TEST_F(SchedulerTest, SamplesFollowTheClockThroughWholeFrames) {
  RunMaster(kSleep);
  for (int frame = 0; frame < 10; ++frame) {
    m->RunFrame();
    ASSERT_GT(m->nextSampleTime, m->now) << "a due sample was left behind";
    // The next sample may be at most one sample length away; the + 1 allows for a sample that
    // received the carried cycle.
    ASSERT_LE(m->nextSampleTime - m->now, kClock320 / kSampleRate + 1);
  }
}

struct SoundCpuCase {
  // Cycles the sound CPU has already run beyond its share; they are taken off the next sample's
  // 256.
  uint64_t remainder;
  bool running;
  uint64_t after;
};

// With 254 cycles run ahead only 2 are owed, but a stopped step takes 4, so 2 are carried on. With
// 300 no step runs and 300 - 256 = 44 remain. While the CPU is off the remainder is left alone.
TEST_F(SchedulerTest, SoundCpuGets256CyclesPerSample) {
  const SoundCpuCase cases[] = {
      {0, true, 0}, {254, true, 2}, {256, true, 0}, {300, true, 44}, {300, false, 300},
  };
  for (const SoundCpuCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "remainder " << c.remainder << " running " << c.running);
    m->m68k.stopped = true;  // 4 cycles a step
    m->m68k.interruptLevel = 0;
    m->soundCpuRunning = c.running;
    m->soundCpuRemainder = c.remainder;
    m->SoundSample();
    EXPECT_EQ(m->soundCpuRemainder, c.after);
  }
}

TEST_F(SchedulerTest, DueSamplesComeBeforeTheSmpcCommand) {
  RunMaster(kSleep);
  m->RunFrame();
  m->m68k.stopped = true;
  m->soundCpuRunning = 1;
  // A sample with the CPU on brings this below 256, and one with it off leaves it at 300. The
  // value afterwards therefore tells which came first, the samples or the SNDOFF.
  m->soundCpuRemainder = 300;
  m->BusWrite8(0x0010001F, kSndoff);  // due 240 cycles on
  ASSERT_NE(m->smpc.commandDue, 0u);
  // Moves the clock by hand to the command's due time, so that the samples and the command are all
  // due in a single step.
  m->now = m->smpc.commandDue;
  m->nextSampleTime = m->now - 2000;  // several samples due as well
  m->Run();
  EXPECT_GT(m->nextSampleTime, m->now);
  EXPECT_EQ(m->soundCpuRunning, 0) << "the SNDOFF ran";
  EXPECT_NE(m->soundCpuRemainder, 300u) << "the samples ran while the sound CPU was still on";
}

// --- steps ---

TEST_F(SchedulerTest, WithTheSlaveOffAStepRunsTheMasterAlone) {
  RunMaster(kBranchLoop);
  for (int step = 0; step < 50; ++step) {
    const uint64_t before = m->now;
    const uint64_t next = NextEvent();
    m->Run();
    // The cycle counter covers just the current step, so with no carry it equals the time that
    // passed.
    EXPECT_EQ(m->now - before, m->master.cycles) << "step " << step;
    EXPECT_GE(m->now, next);
    // The loop spends at most three cycles between two checks of the limit, so the master passes
    // the event by two at most.
    EXPECT_LT(m->now - next, 3u) << "overshoot of one instruction at most";
  }
  EXPECT_EQ(m->slave.cycles, 0u);
  EXPECT_EQ(m->slave.PC, 0xFFFFFFFFu) << "the slave never ran (its reset vector is unset ROM)";
}

TEST_F(SchedulerTest, MasterCarryCountsAsTimeAlreadyRun) {
  RunMaster(kSleep);
  // With an event already due the CPUs have no time to run, so the carry alone moves the clock.
  m->nextSampleTime = m->now;  // due at once: no CPU runs
  m->masterCarry = 50;
  const uint64_t before = m->now;
  m->Run();
  EXPECT_EQ(m->now, before + 50);
  EXPECT_EQ(m->masterCarry, 0u);

  // The carry is part of the step's length and is not added on top: the sleeping master covers the
  // rest and the clock lands exactly on the event.
  m->masterCarry = 100;
  const uint64_t next = NextEvent();
  m->Run();
  EXPECT_EQ(m->now, next) << "the master started 100 cycles into the step";
  EXPECT_EQ(m->masterCarry, 0u);
}

// --- slave slicing ---

// Every Advance of the master in one step, as its hook sees it.
struct SliceRecord {
  uint64_t start;
  uint64_t limit;
  uint64_t countdown;  // lock-step still owed when the slice began
};
// Keeps the limit and cycle count of the previous hook call, by which RecordSlice tells a new
// Advance from a further call within the same one.
struct Recorder {
  Machine* machine = nullptr;
  std::vector<SliceRecord> slices;
  uint64_t lastLimit = 0;
  uint64_t lastCycles = 0;
};

// The hook can be called many times in one Advance. A new slice is recorded when the list is
// empty, the limit has changed or the cycle count has gone back. The countdown is read at that
// first call, before the slice has run.
bool RecordSlice(SH2& cpu, unsigned long limit, void* context) {
  auto* r = static_cast<Recorder*>(context);
  if (r->slices.empty() || limit != r->lastLimit || cpu.cycles < r->lastCycles)
    r->slices.push_back({cpu.cycles, limit, r->machine->syncCountdown});
  r->lastLimit = limit;
  r->lastCycles = cpu.cycles;
  return false;  // interpret
}

struct SlicingCase {
  const char* name;
  // Runs after both programs have been started and the hook is in place, so the first recorded
  // step already sees the condition.
  std::function<void(Machine&)> setup;
  bool lockStep;     // an MINIT/SINIT lock-step of 20,000 master cycles
  bool alwaysSliced; // 32-cycle slices in every step
};

void PrintTo(const SlicingCase& c, std::ostream* os) { *os << c.name; }

class SlicingTest : public SchedulerTest, public ::testing::WithParamInterface<SlicingCase> {};

TEST_P(SlicingTest, SlicesOf32CyclesOnlyWhileTheCpusMustInterleave) {
  const SlicingCase& c = GetParam();
  RunMaster(kConditionalLoop);
  RunSlave(kConditionalLoop);
  Recorder recorder;
  recorder.machine = m.get();
  m->master.hook = RecordSlice;
  m->master.hookContext = &recorder;
  const uint64_t start = m->now;
  // Comes after start was taken, so the length of the lock-step is measured from the write that
  // begins it.
  c.setup(*m);

  uint64_t slicedSlices = 0;
  uint64_t lockStepEnd = 0;  // when the first slice without lock-step began
  // Three times the lock-step's 20,000 cycles, so the steps after it has run out are observed too.
  while (m->now - start < 60'000) {
    const uint64_t stepStart = m->now;
    // Must be taken before Run, which handles the event and moves its due time.
    const uint64_t length = NextEvent() - stepStart;
    recorder.slices.clear();
    m->Run();
    ASSERT_FALSE(recorder.slices.empty());
    for (const SliceRecord& s : recorder.slices) {
      const bool sliced = c.alwaysSliced || s.countdown != 0;
      if (sliced) {
        // The event cuts a slice short: in a step of 100 cycles a slice starting at 33 gets the
        // limit 65, while one starting at 97 gets 100.
        ASSERT_EQ(s.limit, std::min(s.start + 32, length)) << "at " << stepStart + s.start;
        ++slicedSlices;
      } else {
        ASSERT_EQ(s.limit, length) << "at " << stepStart + s.start;
        if (lockStepEnd == 0) lockStepEnd = stepStart + s.start;
      }
    }
    // The slave ends each step just past the master and carries the lead into the next.
    EXPECT_EQ(m->slave.cycles - m->master.cycles, m->slaveLag);
    EXPECT_LT(m->slaveLag, 3u);
  }
  EXPECT_EQ(m->syncCountdown, 0u);
  if (c.lockStep) {
    EXPECT_GE(lockStepEnd - start, kLockStepCycles);
    // The countdown is checked between slices, and a slice lasts up to 32 cycles plus an overshoot
    // of two, so the lock-step can end that much late.
    EXPECT_LT(lockStepEnd - start, kLockStepCycles + 34);
    // A lower bound, since slices cut short by events only add to the number: 20,000 / 34 gives at
    // least 588.
    EXPECT_GE(slicedSlices, kLockStepCycles / 34);
  } else if (c.alwaysSliced) {
    EXPECT_GE(slicedSlices, 60'000u / 34);
  } else {
    EXPECT_EQ(slicedSlices, 0u);
  }
  EXPECT_GT(m->slave.PC, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlicingTest,
    ::testing::Values(
        SlicingCase{"none", [](Machine&) {}, false, false},
        SlicingCase{"sinit", [](Machine& m) { m.BusWrite16(0x01000000, 0); }, true, false},
        SlicingCase{"minit", [](Machine& m) { m.BusWrite8(0x01800000, 0); }, true, false},
        SlicingCase{"masterIdle", [](Machine& m) { m.master.idle = 1; }, false, true},
        SlicingCase{"slaveIdle", [](Machine& m) { m.slave.idle = 1; }, false, true},
        SlicingCase{"bothIdle",
                    [](Machine& m) {
                      // With both CPUs idle there is nothing to interleave, unlike the two cases
                      // above where only one is.
                      m.master.idle = 1;
                      m.slave.idle = 1;
                    },
                    false, false},
        SlicingCase{"windowHoldsSlavePc",
                    [](Machine& m) {
                      // Four bytes cover both instructions of the slave's loop, so its PC stays
                      // inside the window for the whole run.
                      m.lockStart = kSlaveCode;
                      m.lockEnd = kSlaveCode + 4;
                    },
                    false, true},
        SlicingCase{"windowElsewhere",
                    [](Machine& m) {
                      m.lockStart = 0x06008000;
                      m.lockEnd = 0x06008100;
                    },
                    false, false}),
    [](const ::testing::TestParamInfo<SlicingCase>& info) { return info.param.name; });

// --- timed events ---

TEST_F(SchedulerTest, TimerOneAndDrawEndRaiseTheirInterruptsAndDma) {
  RunMaster(kSleep);
  // Level 2 copies one word when its factor starts it.
  auto arm = [this](uint8_t factor) {
    // The copied word carries the start factor in its low half and the target is cleared first, so
    // neither a missing copy nor one left from an earlier arming can pass.
    ScuDmaLevel& level = m->scu.dma[2];
    level.enabled = 1;
    level.startFactor = factor;
    level.readAddress = 0x06000000;
    level.writeAddress = 0x06000100;
    level.count = 4;
    m->BusWrite32(0x06000000, 0x5A5A0000u + factor);
    m->BusWrite32(0x06000100, 0);
  };

  arm(kFactorTimer1);
  m->scu.timer1Due = m->now + 100;
  // The due time is passed by value, so the loop keeps its goal although the event sets the field
  // to 0.
  RunUntil(m->scu.timer1Due);
  EXPECT_EQ(m->scu.timer1Due, 0u);
  EXPECT_NE(m->scu.IST & (1u << kScuTimer1), 0u);
  EXPECT_EQ(m->BusRead32(0x06000100), 0x5A5A0004u);

  // In timer-1 mode the event acts only on the timer-0 compare line.
  arm(kFactorTimer1);
  m->scu.IST = 0;
  m->scu.timer1Mode = 1;
  // Counter 3 against compare 4 means the line doesn't match: the due time is still used up, but
  // neither the interrupt nor the DMA follows.
  m->scu.timer0Counter = 3;
  m->scu.timer0Compare = 4;
  m->scu.timer1Due = m->now + 100;
  RunUntil(m->scu.timer1Due);
  EXPECT_EQ(m->scu.timer1Due, 0u);
  EXPECT_EQ(m->scu.IST & (1u << kScuTimer1), 0u);
  EXPECT_EQ(m->BusRead32(0x06000100), 0u);

  arm(kFactorSpriteDrawEnd);
  m->vdp.CEF = 0;
  m->vdp.drawEndTime = m->now + 100;
  RunUntil(m->vdp.drawEndTime);
  EXPECT_EQ(m->vdp.drawEndTime, 0u);
  EXPECT_EQ(m->vdp.CEF, 1);
  EXPECT_NE(m->scu.IST & (1u << kScuSpriteDrawEnd), 0u);
  EXPECT_EQ(m->BusRead32(0x06000100), 0x5A5A0006u);
}

// --- progress whatever the state ---

class ZeroClockTest : public SchedulerTest, public ::testing::WithParamInterface<uint32_t> {};

// Below the sample rate the integer division clock / kSampleRate gives 0, and samples of no length
// would never catch up with the time. The parameters take both ends of that range and 1.
TEST_P(ZeroClockTest, ATooSlowClockCountsAsThe320DotClock) {
  RunMaster(kSleep);
  m->clock = GetParam();  // as a damaged state could hold it
  for (int frame = 0; frame < 2; ++frame) m->RunFrame();
  EXPECT_GT(m->nextSampleTime, m->now);
  const uint64_t before = m->nextSampleTime;
  m->SoundSample();
  const uint64_t length = m->nextSampleTime - before;
  EXPECT_TRUE(length == kClock320 / kSampleRate || length == kClock320 / kSampleRate + 1);
}

INSTANTIATE_TEST_SUITE_P(Clocks, ZeroClockTest, ::testing::Values(0u, 1u, kSampleRate - 1));

TEST_F(SchedulerTest, PhasesOfNoLengthStillEndTheFrame) {
  RunMaster(kSleep);
  for (uint32_t& length : m->vdp.phaseLengths) length = 0;  // a damaged state
  for (int step = 0; step < 10; ++step) {
    const uint64_t line = m->vdp.currentLine;
    const uint8_t phase = m->vdp.linePhase;
    const uint64_t before = m->now;
    m->Run();
    // With phases of no length a step may leave the time where it was. It must then move the phase
    // or the line, or RunFrame would loop forever.
    EXPECT_TRUE(m->now > before || m->vdp.linePhase != phase || m->vdp.currentLine != line)
        << "step " << step << " neither advanced time nor handled an event";
  }
  m->RunFrame();
  EXPECT_EQ(m->frameDone, 1);
}

TEST_F(SchedulerTest, AFrameThatNeverEndsIsGivenUp) {
  RunMaster(kSleep);
  m->vdp.nextPhaseTime = std::numeric_limits<uint64_t>::max();  // the raster never comes
  const uint64_t before = m->now;
  m->RunFrame();
  EXPECT_EQ(m->frameDone, 0);
  // The limit is four frames of 527 lines at 1820 cycles, 3,836,560 in all. Samples still split
  // the time into short steps, so the overrun stays below 1000 cycles.
  EXPECT_GE(m->now - before, 4u * 527 * 1820);
  EXPECT_LT(m->now - before, 4u * 527 * 1820 + 1000);
}

}  // namespace
}  // namespace quorvalin::machine
