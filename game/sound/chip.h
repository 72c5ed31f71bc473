#pragma once
// The SCSP sound chip: 32 slots, DSP, timers, interrupts and DMA over the machine's sound RAM.

#include <cstdint>
#include <functional>

#include "game/sound/dsp.h"
#include "game/sound/slot.h"
#include "game/sound/stages.h"

namespace quorvalin {
struct Archive;
}

namespace quorvalin::sound {

// CD-audio bookkeeping of the output stage, process-wide and never reset.
extern uint64_t g_cdInputSamples;  // CD inputs other than 0 seen by slots 16 and 17
extern uint64_t g_cdMixedSamples;  // of those, the ones sent with a level other than 0
extern uint64_t g_cdMusicSamples;  // pairs delivered by the CD source
extern unsigned g_cdLastSend;      // EFSDL of the last of those slots

inline constexpr unsigned kCdRingBytes = 35280;  // 15 raw sectors
inline constexpr unsigned kCdSectorBytes = 2352;

struct Timer {
  uint8_t prescale = 0;  // TxCTL
  uint8_t reload = 0;    // last TIMx written
  uint8_t count = 0;
  uint64_t tickMask = 0;  // 2^TxCTL - 1
  bool reloadPending = false;
};

class Chip {
 public:
  explicit Chip(unsigned char* soundRam);

  std::function<void(int16_t, int16_t)> sampleSink;
  std::function<void(uint8_t)> soundCpuInterrupt;  // level 0-7 for the 68000
  std::function<void(bool)> scuInterrupt;          // the request line to the main side
  bool (*cdSource)(int16_t& left, int16_t& right) = nullptr;
  bool interpolate = true;
  bool outputOn = true;

  // Register space 0x000-0xFFF, byte or word access.
  uint16_t Read(unsigned offset, bool word);
  void Write(unsigned offset, unsigned short value, bool word);
  // One slot step; 0-31 in order make one output sample.
  void Step(unsigned slot);
  // One output sample: the same as Step(0) through Step(31), with less work where the order of
  // the steps cannot be seen.
  void Sample();
  void Reset();
  void Serialize(Archive& archive);
  // Appends one raw CD-audio sector to the CD ring.
  void ReceiveCDDA(const unsigned char* sector);

  // Pipeline stages.
  void Trigger(Slot& slot);
  void Pitch(Slot& slot);
  void Advance(Slot& slot);
  void Fetch(Slot& slot);
  void Envelope(Slot& slot);
  void Level(Slot& slot);
  void Attenuate(Slot& slot);
  void Mix(int value, unsigned char sendLevel, unsigned char pan);
  void Finish();
  // One DSP step; four per slot step.
  void Effects() { dsp.Run(); }

  // Timers, interrupts and DMA.
  void SetInterrupt(unsigned short bit, bool on);
  void UpdateM68KInterrupts();
  void UpdateSCUInterrupts();
  void SampleEnd();
  void ExecuteDMA();

  unsigned char* soundRam;
  Slot slots[32];
  Dsp dsp;
  uint16_t stack[64] = {};  // the last 64 slot outputs
  uint32_t stackPosition = 0;
  bool keyExecutePending = false;
  bool keyExecuteActive = false;
  uint32_t MVOL = 0;
  bool DAC18B = false;
  bool MEM4MB = false;
  uint8_t MSLC = 0;

  Timer timers[3];                // A, B, C
  uint16_t MCIEB = 0, MCIPD = 0;  // towards the SCU
  uint16_t SCIEB = 0, SCIPD = 0;  // towards the 68000
  uint8_t SCILV0 = 0, SCILV1 = 0, SCILV2 = 0;
  uint8_t soundCpuLevel = 0;
  bool DEXE = false, DDIR = false, DGATE = false;
  uint32_t DMEA = 0;  // sound RAM byte address
  uint16_t DRGA = 0;  // register offset
  uint16_t DTLG = 0;  // length in bytes

  uint64_t sampleCounter = 0;
  uint32_t noise = 1;
  int32_t left = 0, right = 0;
  int32_t lastLeft = 0, lastRight = 0;
  unsigned char cdRing[kCdRingBytes] = {};
  uint32_t cdRead = 0, cdWrite = 0;
  bool cdRingActive = false;

  // Facts about the slots that Sample reads every sample, taken from their registers and state
  // again after a register write, a state load, a reset, a key execute or a step taken outside
  // Sample; in between Sample keeps them up to date. A bit per slot. Not part of the state.
  bool classesStale = true;
  uint32_t modulatedMask = 0;  // MDL above 4: reads the stack
  uint32_t noisyMask = 0;      // reads the noise
  uint32_t memoryMask = 0;     // SSCTL 0: plays sound RAM
  uint32_t keyedMask = 0;      // KYONB
  uint32_t nearRingMask = 0;   // reads within reach of the DSP's ring
  uint32_t restingMask = 0;    // at rest without an amplitude LFO
  uint32_t quietMask = 0;      // of those, slots 0-25 whose step leaves only 0s (see Settle)
  uint16_t quietEntries = 0;   // the MIXS entries of the quiet slots
  // The samples whose steps the quiet slots have yet to take, and the stack position at the start
  // of the last of them.
  uint64_t quietOwed = 0;
  uint32_t quietStack = 0;
  // The quiet slots take the steps they owe.
  void Settle() {
    if (quietOwed != 0) SettleQuiet();
  }

 private:
  void SerializeFields(Archive& archive);
  uint16_t ReadRegister(unsigned offset);
  void WriteRegister(unsigned offset, uint16_t merged, uint16_t positioned, bool lowWritten,
                     bool highWritten);
  void WriteTimersAndInterrupts(unsigned offset, uint16_t merged, uint16_t positioned,
                                bool lowWritten, bool highWritten);
  void MixsInput(const Slot& slot);
  void CurrentSample(Slot& slot);
  int16_t SampleAt(const Slot& slot, uint32_t position) const;
  // Slot `slot`'s stages kFirst to kLast (0 pitch ... 6 output) at consecutive steps from `step`.
  template <unsigned kFirst, unsigned kLast, bool kResting = false>
  void Stages(Slot& slot, unsigned step, const stages::NoiseRun& noiseAt, const uint16_t* efreg);
  void Pipeline(Slot& slot, unsigned j, const stages::NoiseRun& noiseAt, const uint16_t* efreg);
  void Playing(Slot& slot, unsigned j, const stages::NoiseRun& noiseAt, const uint16_t* efreg);
  void Rest(Slot& slot, unsigned j, const stages::NoiseRun& noiseAt, const uint16_t* efreg);
  void SampleAtRest();
  void Classify();
  void NoteRest(unsigned j);
  void SettleQuiet();
  uint16_t QuietEntries() const;
  void SampleInOrder();
  template <bool kApart>
  void SlotStep(unsigned slotStep, const uint16_t* efreg);
  void Output(Slot& slot, unsigned step, const uint16_t* efreg);
  void Sends(const Slot& slot, unsigned n, uint16_t ef);

  bool dmaRunning = false;  // a transfer is inside ExecuteDMA
};

}  // namespace quorvalin::sound
