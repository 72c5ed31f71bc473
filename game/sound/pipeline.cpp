// The SCSP's slot pipeline and output stage.
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "game/sound/chip.h"
#include "game/sound/stages.h"
#include "game/sound/util.h"

namespace quorvalin::sound {

uint64_t g_cdInputSamples = 0;
uint64_t g_cdMixedSamples = 0;
uint64_t g_cdMusicSamples = 0;
unsigned g_cdLastSend = 0;

namespace {

bool EnvSwitch(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

void Chip::Step(unsigned slotStep) {
  Settle();
  SlotStep<false>(slotStep, nullptr);
  classesStale = true;
}

// A slot's direct send, and its effect send: EFREG n (value `ef`) for n below 16, CD input
// n - 16 for 16 and 17. A silent value adds nothing to either side.
[[gnu::always_inline]] inline void Chip::Sends(const Slot& s, unsigned n, uint16_t ef) {
  if (s.DISDL != 0 && s.output != 0) stages::MixInto(left, right, s.output, s.DISDL, s.DIPAN);
  if (n < 16) {
    if (s.EFSDL != 0 && ef != 0) stages::MixInto(left, right, int16_t(ef), s.EFSDL, s.EFPAN);
  } else if (n < 18) {
    const int16_t cd = int16_t(dsp.EXTS[n - 16]);
    if (cd != 0) {
      g_cdInputSamples++;
      g_cdLastSend = s.EFSDL;
      if (s.EFSDL != 0) g_cdMixedSamples++;
    }
    if (s.EFSDL != 0 && cd != 0) stages::MixInto(left, right, cd, s.EFSDL, s.EFPAN);
  }
}

// At slot step i the seven stages work on seven slots: S(k) is slot (i - k) mod 32. kApart: the
// DSP's steps and the end of the output sample are left to the caller, which passes EFREG as it
// is at this step.
template <bool kApart>
inline void Chip::SlotStep(unsigned slotStep, const uint16_t* efreg) {
  const unsigned i = slotStep & 31;
  Slot& s0 = slots[i];
  Slot& s1 = slots[(i - 1) & 31];
  Slot& s2 = slots[(i - 2) & 31];
  Slot& s3 = slots[(i - 3) & 31];
  Slot& s4 = slots[(i - 4) & 31];
  Slot& s5 = slots[(i - 5) & 31];
  Slot& s6 = slots[(i - 6) & 31];

  if (!s6.STWINH) stack[(stackPosition - 6) & 63] = uint16_t(s6.output);
  if constexpr (!kApart) Effects();
  MixsInput(s6);
  if (s1.MDL > 4) s1.modX = int16_t(stack[(stackPosition + s1.MDXSL - 1) & 63]);
  if (s2.SSCTL == 0 && s2.active) CurrentSample(s2);
  if constexpr (!kApart) Effects();
  if (s1.MDL > 4) s1.modY = int16_t(stack[(stackPosition + s1.MDYSL - 1) & 63]);
  if constexpr (!kApart) Effects();

  Pitch(s0);
  Advance(s1);
  Fetch(s2);
  Envelope(s3);
  Level(s4);
  Attenuate(s5);
  if constexpr (!kApart) Effects();

  const unsigned n = (i - 6) & 31;
  Sends(s6, n, n < 16 ? (kApart ? efreg[n] : dsp.EFREG[n]) : 0);
  if (n == 31 && !kApart) {
    Finish();
  }

  stackPosition = (stackPosition + 1) & 63;
  if (i == 31 && !kApart) SampleEnd();
}

// In a sample, slot j runs stage k at step j + k; stages 0-6 are pitch (with the key execute),
// address, fetch, envelope, level, attenuation and output. Slots 26-31 end the stages they began
// the sample before in steps 0-5. `step` is stage kFirst's.
// kResting: the slot rests without an amplitude LFO (restingMask) and no key execute is active;
// of its stages only the LFO step, the envelope stage's interpolation, the attenuation stage's
// resting output and the output stage move anything.
template <unsigned kFirst, unsigned kLast, bool kResting>
inline void Chip::Stages(Slot& s, unsigned step, const stages::NoiseRun& noiseAt,
                         const uint16_t* efreg) {
  const auto in = [](unsigned k) { return kFirst <= k && k <= kLast; };
  if constexpr (kResting) {
    if constexpr (in(0)) {
      stages::StepLfo(s);
      s.lastPhase = 0;
    }
    if constexpr (in(3)) {
      stages::Interpolate(s, interpolate);
      s.ampLfo = 0;
    }
    if constexpr (in(5)) s.output = s.envOutput <= 959 ? int16_t(s.sampleXor) : int16_t(0);
    if constexpr (in(6)) Output(s, step + 6 - kFirst, efreg);
    return;
  }
  if constexpr (in(0)) {
    if (keyExecuteActive) stages::Trigger(s);
    stages::Pitch(s, noiseAt[step]);
  }
  if constexpr (in(1)) stages::Advance(s);
  if constexpr (in(2)) {
    if (s.SSCTL == 0 && s.active) stages::CurrentSample(s, soundRam);
    stages::Fetch(s, soundRam, noiseAt[step + 2 - kFirst]);
  }
  if constexpr (in(3)) {
    stages::Envelope(s, noiseAt[step + 3 - kFirst], uint32_t(sampleCounter + 1), interpolate);
  }
  if constexpr (in(4)) stages::Level(s);
  if constexpr (in(5)) stages::Attenuate(s);
  if constexpr (in(6)) Output(s, step + 6 - kFirst, efreg);
}

// Stage 6 at `step`: the output into the stack, MIXS and both sides, with the slot's EFREG or CD
// input as it is at that step.
[[gnu::always_inline]] inline void Chip::Output(Slot& s, unsigned step, const uint16_t* efreg) {
  if (!s.STWINH) stack[(stackPosition + step - 6) & 63] = uint16_t(s.output);
  stages::MixsInto(dsp, s);
  const unsigned n = s.index;
  Sends(s, n, n < 16 ? efreg[n] : 0);
}

// All seven stages of slot j, from step j, after the key execute: for a resting slot only what
// moves, the rest out of line.
[[gnu::always_inline]] inline void Chip::Pipeline(Slot& s, unsigned j,
                                                  const stages::NoiseRun& noiseAt,
                                                  const uint16_t* efreg) {
  if (keyExecuteActive) stages::Trigger(s);
  if (!stages::Resting(s)) {
    Playing(s, j, noiseAt, efreg);
    return;
  }
  Rest(s, j, noiseAt, efreg);
}

// Pipeline for a resting slot.
[[gnu::always_inline]] inline void Chip::Rest(Slot& s, unsigned j, const stages::NoiseRun& noiseAt,
                                              const uint16_t* efreg) {
  // The envelope stage's output is replaced by the attenuation stage's before anything reads it.
  stages::StepLfo(s);
  s.lastPhase = 0;
  s.ampLfo = stages::AmpLfo(s, noiseAt[j + 3]);
  s.output = s.envOutput == 0 ? int16_t(s.sampleXor) : int16_t(0);
  Output(s, j + 6, efreg);
}

void Chip::Playing(Slot& s, unsigned j, const stages::NoiseRun& noiseAt, const uint16_t* efreg) {
  stages::Pitch(s, noiseAt[j]);
  stages::Advance(s);
  if (s.SSCTL == 0 && s.active) {
    stages::FetchBoth(s, soundRam);
  } else {
    stages::Fetch(s, soundRam, noiseAt[j + 2]);
  }
  stages::Envelope(s, noiseAt[j + 3], uint32_t(sampleCounter + 1), interpolate);
  stages::Level(s);
  stages::Attenuate(s);
  Output(s, j + 6, efreg);
}

// Without modulation no slot reads another's output, so each slot's stages can run together;
// the DSP's steps of the sample then run in two runs: where they meet the slots (EFREG, the MIXS
// banks, the CD inputs) is kept in order. With modulation the slot steps keep their order around
// the same two runs. A DSP out of its place in the sample takes the 32 steps.
//
// The DSP writes only inside the 128 KiB from its ring base; a slot without modulation reads only
// inside the 64 Ki samples from its start address. Where the two may meet, the 32 steps run too.
void Chip::Sample() {
  if (classesStale || keyExecutePending) Classify();
  const bool aligned = dsp.step == 104;
  bool meets = false;  // a slot may read what the DSP writes
  if (dsp.MayWriteMemory()) {
    const uint32_t near = nearRingMask & memoryMask;
    uint32_t reads = keyExecutePending ? near & keyedMask : 0;
    for (uint32_t m = near & ~reads; m != 0; m &= m - 1) {
      const unsigned j = unsigned(__builtin_ctz(m));
      if (slots[j].active) reads |= 1u << j;
    }
    meets = reads != 0;
  }
  // The noise takes 17 bits; NoiseBits would not follow one with more.
  if (!aligned || meets || (noise >> 17) != 0) {
    for (unsigned i = 0; i < 32; i++) Step(i);
    return;
  }
  if (modulatedMask != 0) {
    Settle();
    SampleInOrder();
    classesStale = true;
    return;
  }
  if (restingMask == 0xFFFFFFFF && !keyExecutePending && dsp.programLength == 0 &&
      !dsp.writePending) {
    Settle();
    SampleAtRest();
    return;
  }
  const bool noisy = noisyMask != 0;  // a slot reads the noise
  const stages::NoiseRun noiseAt{noisy ? stages::NoiseBits(noise) : 0};
  const uint32_t noiseAfter = noisy ? noiseAt[31] : stages::NoiseAfter32(noise);

  // Steps 0-5: slots 26-31 end the stages of the sample before.
  const uint32_t resting = restingMask;
  const auto end = [&](auto first, unsigned j) {
    constexpr unsigned kFirst = decltype(first)::value;
    if (resting & (1u << j)) {
      Stages<kFirst, 6, true>(slots[j], 0, noiseAt, nullptr);
    } else {
      Stages<kFirst, 6>(slots[j], 0, noiseAt, nullptr);
    }
  };
  end(std::integral_constant<unsigned, 6>{}, 26);
  end(std::integral_constant<unsigned, 5>{}, 27);
  end(std::integral_constant<unsigned, 4>{}, 28);
  end(std::integral_constant<unsigned, 3>{}, 29);
  end(std::integral_constant<unsigned, 2>{}, 30);
  end(std::integral_constant<unsigned, 1>{}, 31);
  dsp.RunSteps(24, nullptr);  // to the end of the DSP's sample
  Finish();
  uint16_t efreg[16];
  dsp.RunSteps(104, efreg);

  keyExecuteActive = keyExecutePending;
  keyExecutePending = false;
  if (keyExecuteActive) {
    for (unsigned j = 0; j < 26; j++) Pipeline(slots[j], j, noiseAt, efreg);
  } else {
    // The quiet slots' steps wait until something can see them, but for their MIXS entries: a
    // quiet slot's entry is 0 when no other slot writes it, and it adds 0 to the others' sum, so
    // where it comes in among them does not matter.
    if (quietMask != 0) {
      quietOwed++;
      quietStack = stackPosition;
    }
    const uint16_t zeroed = dsp.mixsFresh & quietEntries;
    for (uint32_t m = zeroed; m != 0; m &= m - 1) {
      dsp.MIXS[(dsp.mixsBank & 16) | unsigned(__builtin_ctz(m))] = 0;
    }
    dsp.mixsFresh &= uint16_t(~zeroed);
    for (uint32_t m = ~quietMask & 0x3FFFFFF; m != 0; m &= m - 1) {
      const unsigned j = unsigned(__builtin_ctz(m));
      Slot& s = slots[j];
      if (restingMask & (1u << j)) {
        Rest(s, j, noiseAt, efreg);
        continue;
      }
      Playing(s, j, noiseAt, efreg);
      // Only a slot that plays nothing can come to rest.
      if (!s.active && s.SSCTL == 0) NoteRest(j);
    }
  }
  const auto begin = [&](auto last, unsigned j) {
    constexpr unsigned kLast = decltype(last)::value;
    if (keyExecuteActive) {
      Stages<0, kLast>(slots[j], j, noiseAt, efreg);
    } else if (resting & (1u << j)) {
      Stages<0, kLast, true>(slots[j], j, noiseAt, efreg);
    } else {
      Stages<0, kLast>(slots[j], j, noiseAt, efreg);
      if (!slots[j].active && slots[j].SSCTL == 0) NoteRest(j);
    }
  };
  begin(std::integral_constant<unsigned, 5>{}, 26);
  begin(std::integral_constant<unsigned, 4>{}, 27);
  begin(std::integral_constant<unsigned, 3>{}, 28);
  begin(std::integral_constant<unsigned, 2>{}, 29);
  begin(std::integral_constant<unsigned, 1>{}, 30);
  begin(std::integral_constant<unsigned, 0>{}, 31);
  if (keyExecuteActive) classesStale = true;

  noise = noiseAfter;
  stackPosition = (stackPosition + 32) & 63;
  SampleEnd();
}

// Whether slot j rests (see Resting) without an amplitude LFO, and whether its whole step in
// Sample is the LFO step and 0s: into its stack entry, its output and its MIXS entry, with no
// send (see Still). Slots 16 and 17 send the CD inputs; slots 26-31 span two samples.
void Chip::NoteRest(unsigned j) {
  const Slot& s = slots[j];
  const uint32_t bit = 1u << j;
  const bool resting = stages::Resting(s) && s.ALFOS == 0;
  const bool silent = s.envOutput > 959 || s.sampleXor == 0;
  const bool quiet =
      stages::Still(s) && s.ALFOS == 0 && silent && j < 26 && (j < 16 ? s.EFSDL == 0 : j >= 18);
  restingMask = resting ? restingMask | bit : restingMask & ~bit;
  if (quiet == ((quietMask & bit) != 0)) return;
  Settle();
  quietMask ^= bit;
  quietEntries = QuietEntries();
}

void Chip::Classify() {
  Settle();
  modulatedMask = noisyMask = memoryMask = keyedMask = nearRingMask = 0;
  const uint32_t written = (dsp.ringBase * 2) & 0x7FFFF;
  constexpr uint32_t kWritten = 0x20000;
  for (unsigned j = 0; j < 32; j++) {
    const Slot& s = slots[j];
    const uint32_t bit = 1u << j;
    const bool modulated = s.MDL > 4;
    if (modulated) modulatedMask |= bit;
    if (s.SSCTL == 1 || (s.PLFOS != 0 && s.PLFOWS == 3) || (s.ALFOS != 0 && s.ALFOWS == 3)) {
      noisyMask |= bit;
    }
    if (s.SSCTL == 0) memoryMask |= bit;
    if (s.KYONB) keyedMask |= bit;
    // With modulation the reach is 64 Ki samples either side of the start address.
    const uint32_t span = s.PCM8B ? 0x10000 : 0x20000;
    const uint32_t start = ((s.PCM8B ? s.SA : (s.SA & ~1u)) - (modulated ? span : 0)) & 0x7FFFF;
    const uint32_t length = modulated ? 2 * span : span;
    if (((written - start) & 0x7FFFF) < length || ((start - written) & 0x7FFFF) < kWritten) {
      nearRingMask |= bit;
    }
    NoteRest(j);
  }
  quietEntries = QuietEntries();  // a write may have moved one
  classesStale = false;
}

// The MIXS entries the quiet slots write.
uint16_t Chip::QuietEntries() const {
  uint16_t entries = 0;
  for (uint32_t m = quietMask; m != 0; m &= m - 1) {
    entries |= uint16_t(1u << (slots[__builtin_ctz(m)].ISEL & 15));
  }
  return entries;
}

// A quiet slot's step in Sample is Pipeline's: the LFO step, 0 as the output and into its stack
// entry (one of two by the sample), and 0 into its MIXS entry, which Sample takes at once. The
// others are taken here for every sample owed.
void Chip::SettleQuiet() {
  const uint64_t owed = quietOwed;
  quietOwed = 0;
  for (uint32_t m = quietMask; m != 0; m &= m - 1) {
    const unsigned j = unsigned(__builtin_ctz(m));
    Slot& s = slots[j];
    stages::StepLfo(s, owed);
    s.lastPhase = 0;
    s.ampLfo = 0;
    s.output = 0;
    if (!s.STWINH) {
      stack[(quietStack + j) & 63] = 0;
      if (owed >= 2) stack[(quietStack + 32 + j) & 63] = 0;
    }
  }
}

// The 32 slot steps in their order, the DSP's steps of the sample in the same two runs as
// Sample's.
void Chip::SampleInOrder() {
  for (unsigned i = 0; i < 6; i++) SlotStep<true>(i, nullptr);
  dsp.RunSteps(24, nullptr);
  Finish();
  uint16_t efreg[16];
  dsp.RunSteps(104, efreg);
  for (unsigned i = 6; i < 32; i++) SlotStep<true>(i, efreg);
  SampleEnd();
}

// Every slot at rest without an amplitude LFO, no key execute waiting, no DSP program and no
// write pending. Of each slot's stages the pitch stage moves the LFO, the envelope stage clears
// the amplitude LFO's value and the attenuation stage sets the resting output (0, or SBCTL's
// value with the envelope bypassed); the DSP only turns to its next sample.
void Chip::SampleAtRest() {
  const auto resting = [](const Slot& s) {
    return s.envOutput <= 959 ? int16_t(s.sampleXor) : int16_t(0);
  };
  // Steps 0-5: slots 26-31 end the sample before; slot 26 has its output already.
  Output(slots[26], 0, nullptr);
  for (unsigned j = 27; j < 32; j++) {
    Slot& s = slots[j];
    if (j >= 29) s.ampLfo = 0;
    s.output = resting(s);
    Output(s, j - 26, nullptr);
  }
  dsp.idle = false;
  dsp.mixsFresh = 0xFFFF;
  dsp.mixsBank ^= 16;
  dsp.MDEC_CT--;
  Finish();

  keyExecuteActive = false;
  for (unsigned j = 0; j < 32; j++) {
    Slot& s = slots[j];
    stages::StepLfo(s);
    s.lastPhase = 0;
    if (j <= 28) s.ampLfo = 0;
    if (j <= 26) s.output = resting(s);
    if (j <= 25) Output(s, j + 6, dsp.EFREG);
  }
  // Slots 27 and 28 stop after their envelope stage, with its output.
  for (unsigned j = 27; j <= 28; j++) {
    Slot& s = slots[j];
    if (s.SSCTL == 0 && interpolate) {
      const uint32_t phase = s.reverse ? ~0u : 0u;
      const int32_t f = int32_t(((phase >> 8) + (uint32_t(s.modOffset) << 1)) & 63);
      s.output = int16_t(s.sample0 + ((f * (s.sample1 - s.sample0)) >> 6));
    } else {
      s.output = s.sample0;
    }
  }

  noise = stages::NoiseAfter32(noise);
  stackPosition = (stackPosition + 32) & 63;
  SampleEnd();
}

void Chip::MixsInput(const Slot& slot) { stages::MixsInto(dsp, slot); }

int16_t Chip::SampleAt(const Slot& slot, uint32_t position) const {
  return stages::SampleAt(slot, soundRam, position);
}

void Chip::CurrentSample(Slot& slot) { stages::CurrentSample(slot, soundRam); }

void Chip::Trigger(Slot& slot) {
  Settle();
  stages::Trigger(slot);
  classesStale = true;
}

void Chip::Pitch(Slot& slot) {
  Settle();
  noise = stages::NextNoise(noise);
  if (slot.index == 0) {
    keyExecuteActive = keyExecutePending;
    keyExecutePending = false;
  }
  if (keyExecuteActive) stages::Trigger(slot);
  stages::Pitch(slot, noise);
  classesStale = true;
}

void Chip::Advance(Slot& slot) {
  Settle();
  stages::Advance(slot);
  classesStale = true;
}

void Chip::Fetch(Slot& slot) {
  Settle();
  stages::Fetch(slot, soundRam, noise);
  classesStale = true;
}

void Chip::Envelope(Slot& slot) {
  Settle();
  stages::Envelope(slot, noise, uint32_t(sampleCounter + 1), interpolate);
  classesStale = true;
}

void Chip::Level(Slot& slot) {
  Settle();
  stages::Level(slot);
  classesStale = true;
}

void Chip::Attenuate(Slot& slot) {
  Settle();
  stages::Attenuate(slot);
  classesStale = true;
}

void Chip::Mix(int value, unsigned char sendLevel, unsigned char pan) {
  stages::MixInto(left, right, value, sendLevel, pan);
}

void Chip::Finish() {
  int32_t pair[2] = {0, 0};
  const int32_t acc[2] = {left, right};
  for (unsigned k = 0; k < 2; k++) {
    if (MVOL == 0) continue;
    const unsigned q = (MVOL & 15) ^ 15;
    int64_t v = (int64_t(acc[k]) * 256) >> (q >> 1);
    if (q & 1) v -= v >> 2;
    v >>= 8;
    pair[k] = int32_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    if (DAC18B) pair[k] *= 4;
  }
  lastLeft = pair[0];
  lastRight = pair[1];

  static const bool cdDirect = EnvSwitch("QUORVALIN_CD_DIRECT");
  if (cdDirect) {
    pair[0] = Clamp(int16_t(dsp.EXTS[0]) + pair[0], -32768, 32767);
    pair[1] = Clamp(int16_t(dsp.EXTS[1]) + pair[1], -32768, 32767);
  }

  bool fromSource = false;
  left = right = 0;
  if (outputOn) {
    if (sampleSink) sampleSink(int16_t(pair[0]), int16_t(pair[1]));
    int16_t l = 0, r = 0;
    if (cdSource && cdSource(l, r)) {
      dsp.EXTS[0] = uint16_t(l);
      dsp.EXTS[1] = uint16_t(r);
      g_cdMusicSamples++;
      fromSource = true;
    }
  }
  if (!fromSource) {
    if (cdRingActive && cdRead != cdWrite) {
      dsp.EXTS[0] = uint16_t(cdRing[cdRead] | (cdRing[cdRead + 1] << 8));
      dsp.EXTS[1] = uint16_t(cdRing[cdRead + 2] | (cdRing[cdRead + 3] << 8));
      cdRead = (cdRead + 4) % kCdRingBytes;
    } else {
      dsp.EXTS[0] = dsp.EXTS[1] = 0;
      cdRingActive = false;
    }
  }

  static const bool soundLog = EnvSwitch("QUORVALIN_SOUND_LOG");
  if (soundLog) {
    static unsigned long long samples = 0;
    samples++;
    if (samples % 44100 == 0) {
      const Slot& a = slots[16];
      const Slot& b = slots[17];
      std::fprintf(stderr,
                   "sound: %llu samples, cd music %llu, cd mixed %llu/%llu, last send %u, MVOL %u "
                   "DAC18B %d, s16 key %d active %d send %u pan %02X src %u, s17 key %d active %d "
                   "send %u pan %02X src %u, last out %d,%d\n",
                   samples, (unsigned long long)g_cdMusicSamples,
                   (unsigned long long)g_cdMixedSamples, (unsigned long long)g_cdInputSamples,
                   g_cdLastSend, unsigned(MVOL), int(DAC18B), int(a.KYONB), int(a.active),
                   unsigned(a.EFSDL), unsigned(a.EFPAN), unsigned(a.SSCTL), int(b.KYONB),
                   int(b.active), unsigned(b.EFSDL), unsigned(b.EFPAN), unsigned(b.SSCTL),
                   int(lastLeft), int(lastRight));
    }
  }
}

}  // namespace quorvalin::sound
