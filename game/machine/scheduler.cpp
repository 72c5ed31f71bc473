// The scheduler: the machine advances in steps that end at the next due event. Within a step
// the CPUs run on local cycle counters starting near 0; the step's length is then added to
// `now` and every event that has come due is handled, in a fixed order.

#include <algorithm>
#include <cstdio>

#include "game/machine/machine.h"
#include "game/machine/profile_phase.h"

namespace quorvalin::machine {

namespace {

// Slice length while the two CPUs must interleave closely.
constexpr uint64_t kSlice = 32;
// Master cycles of 68000 time per sample.
constexpr uint64_t kSoundCpuCyclesPerSample = 256;

// A frame ends well within this much time and this many steps (the longest raster frame is
// 527 lines of 1820 cycles); a raster state that never reaches its frame end (a damaged save
// state) gives the frame up there instead of running forever.
constexpr uint64_t kFrameCycleLimit = 4 * 527 * 1820;
constexpr uint64_t kFrameStepLimit = 1u << 20;
int g_frameLimitReports = 4;

// The clock the sample timing counts with. A clock below the sample rate (0 from a damaged save
// state) would leave the next sample time where it is and stall the scheduler; it counts as the
// 320-dot clock.
inline uint64_t SampleClock(uint32_t clock) { return clock < kSampleRate ? kClock320 : clock; }

// The earlier of a time and a due time (0 = not scheduled).
inline uint64_t Earliest(uint64_t next, uint64_t due) {
  return due != 0 && due < next ? due : next;
}

}  // namespace

void Machine::RunFrame() {
  frameDone = 0;
  const uint64_t start = now;
  for (uint64_t steps = 0; !frameDone; ++steps) {
    if (steps >= kFrameStepLimit || now - start >= kFrameCycleLimit) {
      if (g_frameLimitReports > 0) {
        --g_frameLimitReports;
        std::fprintf(stderr, "quorvalin: the frame did not end after %llu cycles\n",
                     static_cast<unsigned long long>(now - start));
      }
      return;
    }
    Run();
  }
}

void Machine::Run() {
  uint64_t next = std::min(vdp.nextPhaseTime, nextSampleTime);
  next = Earliest(next, smpc.commandDue);
  next = Earliest(next, scu.timer1Due);
  next = Earliest(next, vdp.drawEndTime);
  next = Earliest(next, cd.periodicDue);

  if (now < next) {
    const PhaseScope phase(kPhaseCpus);
    const uint64_t length = next - now;
    uint64_t h = masterCarry;
    masterCarry = 0;
    if (!slaveRunning) {
      do {
        h = master.Advance(length, h);
      } while (h < length);
    } else {
      // Whole steps, unless the CPUs must interleave: a lock-step window holds either PC, one
      // CPU idles while the other does not, or an MINIT/SINIT lock-step is still owed.
      auto inWindow = [this](uint32_t pc) {
        pc &= 0x07FFFFFF;
        return pc >= lockStart && pc < lockEnd;
      };
      uint64_t r = slaveLag;
      uint64_t t = h;
      for (;;) {
        const bool interleave = (lockEnd != 0 && (inWindow(master.PC) || inWindow(slave.PC))) ||
                                master.idle != slave.idle || syncCountdown != 0;
        const uint64_t slice = interleave ? kSlice : length;
        t = master.Advance(std::min(h + slice, length), h);
        r = slave.Advance(t, r);
        syncCountdown -= std::min(syncCountdown, t - h);
        if (t >= length) break;
        h = t;
      }
      while (r < t) r = slave.Advance(t, r);
      slaveLag = r - t;
      h = t;
    }
    now += h;  // the master's overshoot past `next` becomes real time
  } else {
    now += masterCarry;
    masterCarry = 0;
  }

  while (now >= vdp.nextPhaseTime) {
    const uint64_t before = vdp.nextPhaseTime;
    const PhaseScope phase(kPhaseVideo);
    VdpPhase();
    if (vdp.nextPhaseTime <= before) break;  // a phase of no length: one per step
  }
  while (now >= nextSampleTime) SoundSample();

  if (smpc.commandDue != 0 && now >= smpc.commandDue) {
    smpc.commandDue = 0;
    SmpcCommand();
  }
  if (scu.timer1Due != 0 && now >= scu.timer1Due) {
    scu.timer1Due = 0;
    if (!scu.timer1Mode || scu.timer0Counter == scu.timer0Compare) {
      ScuRaise(kScuTimer1);
      ScuTriggerDma(kFactorTimer1);
    }
  }
  if (vdp.drawEndTime != 0 && now >= vdp.drawEndTime) {
    vdp.CEF = 1;
    vdp.drawEndTime = 0;
    ScuRaise(kScuSpriteDrawEnd);
    ScuTriggerDma(kFactorSpriteDrawEnd);
  }
  if (cd.periodicDue != 0 && now >= cd.periodicDue) CdPeriodic();
}

void Machine::SoundSample() {
  const PhaseScope phase(kPhaseSound);
  if (soundCpuRunning) {
    soundCpuRemainder =
        m68k.Run(soundCpuRemainder, kSoundCpuCyclesPerSample) - kSoundCpuCyclesPerSample;
  }
  chip->Sample();
  const uint64_t s = sampleRemainder + SampleClock(clock);
  nextSampleTime += s / kSampleRate;
  sampleRemainder = s % kSampleRate;
}

}  // namespace quorvalin::machine
