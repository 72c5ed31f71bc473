#pragma once
// The slot pipeline's stages as inline functions of one slot and the chip-wide values each reads
// (the noise of its step, the sample counter, the sound RAM), shared by the step-by-step and the
// whole-sample paths.

#include <cstdint>

#include "game/sound/dsp.h"
#include "game/sound/slot.h"
#include "game/sound/util.h"

namespace quorvalin::sound::stages {

// Envelope steps: every (mask + 1) samples the envelope moves by pattern[(counter >> shift) & 7].
struct Rate {
  uint32_t shift;
  uint32_t mask;
  uint8_t pattern[8];
};

inline constexpr uint8_t kPatterns[4][8] = {{0, 1, 0, 1, 0, 1, 0, 1},
                                            {0, 1, 0, 1, 1, 1, 0, 1},
                                            {0, 1, 1, 1, 0, 1, 1, 1},
                                            {0, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr uint8_t kFast[4][8] = {{1, 1, 1, 1, 1, 1, 1, 1},
                                        {1, 1, 1, 2, 1, 1, 1, 2},
                                        {2, 1, 2, 1, 2, 1, 2, 1},
                                        {1, 2, 2, 2, 1, 2, 2, 2}};

struct RateTable {
  Rate entries[64];
};

constexpr RateTable BuildRates() {
  RateTable table{};
  for (unsigned i = 0; i < 64; i++) {
    Rate& rate = table.entries[i];
    if (i < 2) {
      rate.shift = 12;
      rate.mask = 0xFFF;
      for (uint8_t& p : rate.pattern) p = 0;
    } else if (i < 44) {
      rate.shift = 12 - i / 4;
      rate.mask = (1u << rate.shift) - 1;
      for (unsigned k = 0; k < 8; k++) rate.pattern[k] = kPatterns[i % 4][k];
    } else if (i < 48) {
      rate.shift = 1;
      rate.mask = 1;
      for (unsigned k = 0; k < 8; k++) rate.pattern[k] = kPatterns[i % 4][k];
    } else if (i < 60) {
      rate.shift = 1;
      rate.mask = 1;
      for (unsigned k = 0; k < 8; k++) rate.pattern[k] = uint8_t(kFast[i % 4][k] << ((i - 48) / 4));
    } else {
      rate.shift = 1;
      rate.mask = 1;
      for (uint8_t& p : rate.pattern) p = 8;
    }
  }
  return table;
}

inline constexpr RateTable kRates = BuildRates();

// The noise generator's next value; it moves once per slot step.
constexpr uint32_t NextNoise(uint32_t noise) {
  return (noise >> 1) | (((noise ^ (noise >> 5)) & 1) << 16);
}

// The noise generator after 32 steps. It is linear, so the images of the value's bits add up;
// the tables hold them for each pattern of six bits.
struct NoiseJump {
  uint32_t images[3][64];
};

constexpr NoiseJump BuildNoiseJump() {
  NoiseJump jump{};
  for (unsigned part = 0; part < 3; part++) {
    for (unsigned pattern = 0; pattern < 64; pattern++) {
      uint32_t v = (pattern << (6 * part)) & 0x1FFFF;
      for (unsigned k = 0; k < 32; k++) v = NextNoise(v);
      jump.images[part][pattern] = v;
    }
  }
  return jump;
}

inline constexpr NoiseJump kNoiseJump = BuildNoiseJump();

// The noise generator shifts a bit sequence along in which bit k + 17 is bit k XOR bit k + 5,
// so twelve new bits at a time follow from those before. For a value of 17 bits, the sequence's
// bits 0-48: the value and the 32 steps after it.
inline uint64_t NoiseBits(uint32_t noise) {
  uint64_t bits = noise;
  for (unsigned k = 17; k < 53; k += 12) {
    bits |= (((bits >> (k - 17)) ^ (bits >> (k - 12))) & 0xFFF) << k;
  }
  return bits;
}

// The noise of each of a sample's 32 steps, from NoiseBits (0 when no slot reads it).
struct NoiseRun {
  uint64_t bits;
  uint32_t operator[](unsigned step) const { return uint32_t(bits >> (step + 1)) & 0x1FFFF; }
};

inline uint32_t NoiseAfter32(uint32_t noise) {
  return kNoiseJump.images[0][noise & 63] ^ kNoiseJump.images[1][(noise >> 6) & 63] ^
         kNoiseJump.images[2][(noise >> 12) & 31];
}

// KRS plus the signed octave, 0-15; 0 when KRS is 15 (off).
inline unsigned KeyRateOffset(const Slot& slot) {
  if (slot.KRS == 15) return 0;
  return unsigned(Clamp(slot.KRS + SignExtend(slot.OCT, 4), 0, 15));
}

inline uint16_t RaiseLevel(uint16_t level, unsigned step) {
  const unsigned raised = level + step;
  return uint16_t(raised < 1023 ? raised : 1023);
}

// The amplitude LFO's attenuation from the LFO's position; `noise` is this step's.
inline uint8_t AmpLfo(const Slot& slot, uint32_t noise) {
  if (slot.ALFOS == 0) return 0;
  const unsigned p = slot.lfoPosition;
  const unsigned s = 7 - (slot.ALFOS & 7);
  switch (slot.ALFOWS & 3) {
    case 0:
      return uint8_t((p & 0xFE) >> s);
    case 1:
      return uint8_t(p >= 128 ? 0xFE >> s : 0);
    case 2:
      return uint8_t((2 * (p < 128 ? p : 255 - p)) >> s);
    default:
      return uint8_t((noise & 0xFE) >> s);
  }
}

// The LFO's step of a sample.
inline void StepLfo(Slot& slot) {
  slot.lfoCounter++;
  if (slot.lfoCounter >= slot.lfoInterval) {
    slot.lfoPosition++;
    slot.lfoCounter = 0;
  }
  if (slot.LFORE) slot.lfoPosition = 0;
}

// `n` LFO steps at once.
inline void StepLfo(Slot& slot, uint64_t n) {
  if (n == 0) return;
  // After one step the counter is below the interval (or the interval is 0).
  StepLfo(slot);
  if (--n == 0) return;
  uint64_t wraps = n;
  if (slot.lfoInterval == 0) {
    slot.lfoCounter = 0;
  } else {
    const uint64_t total = slot.lfoCounter + n;
    wraps = total / slot.lfoInterval;
    slot.lfoCounter = uint32_t(total % slot.lfoInterval);
  }
  slot.lfoPosition = slot.LFORE ? 0 : uint8_t(slot.lfoPosition + wraps);
}

// A slot that plays nothing and whose envelope rests at its floor: of its stages only the LFO,
// the amplitude LFO's value and the output (SBCTL's value when the envelope is bypassed, else 0)
// move.
inline bool Resting(const Slot& slot) {
  return slot.SSCTL == 0 && !slot.active && slot.envState >= kDecay2 && slot.envLevel == 1023 &&
         (slot.envBypass ? slot.envOutput == 0
                         : (slot.envOutput == 1023 && !slot.reverse && !slot.loopReached));
}

// A slot that plays nothing and whose envelope cannot move: its stages leave its output at
// SBCTL's value or 0 by the envelope's output, and change nothing but the LFO (and the values the
// pitch and envelope stages set before the attenuation stage replaces them).
inline bool Still(const Slot& slot) {
  if (slot.SSCTL != 0 || slot.active || slot.envState < kDecay2) return false;
  if (slot.envRate != 0 && slot.envLevel != 1023) return false;
  if (slot.envOutput != (slot.envBypass ? 0 : slot.envLevel)) return false;
  return slot.envOutput < 960 || slot.envBypass || (!slot.reverse && !slot.loopReached);
}

inline void Trigger(Slot& slot) {
  if (slot.KYONB == (slot.envState != kRelease)) return;
  if (!slot.KYONB) {
    slot.envState = kRelease;
    slot.envRate = slot.RR;
    return;
  }
  slot.active = true;
  slot.envState = kAttack;
  slot.envRate = slot.AR;
  slot.CheckAttackBug();
  slot.envLevel = slot.envOutput = slot.attackBug ? 0 : 0x280;
  slot.address = slot.lastPhase = slot.phase = 0;
  slot.modOffset = 0;
  slot.reverse = slot.loopReached = false;
  slot.sample0 = slot.sample1 = slot.output = 0;
}

// The LFO and the phase, after the key execute; `noise` is this step's.
inline void Pitch(Slot& slot, uint32_t noise) {
  const unsigned lfoBefore = slot.lfoPosition;
  StepLfo(slot);

  if (slot.active) {
    // The pitch LFO's offset, from the position before this sample's LFO step.
    int32_t offset = 0;
    if (slot.PLFOS != 0) {
      const unsigned p = lfoBefore;
      int32_t m = 0;
      switch (slot.PLFOWS & 3) {
        case 0:
          m = int8_t(p & 0xFE);
          break;
        case 1:
          m = p < 128 ? 126 : -128;
          break;
        case 2: {
          const int32_t x = int32_t((p + 64) & 255);
          m = x < 128 ? 2 * x - 128 : 382 - 2 * x;
          break;
        }
        default:
          m = int8_t(((noise & 0xFF) ^ 0x80) & 0xFE);
          break;
      }
      offset = ((m >> (7 - (slot.PLFOS & 7))) * int32_t(slot.pitchMultiplier >> 4)) >> 6;
    }
    slot.lastPhase = slot.phase;
    const int32_t step = Shl(int32_t(slot.pitchMultiplier) + offset, (slot.OCT ^ 8) & 15) >> 4;
    slot.phase = uint32_t(step) + (slot.phase & 0x3FFF);
  } else {
    slot.lastPhase = 0;
  }
}

inline void Advance(Slot& slot) {
  if (slot.SSCTL == 0 && !slot.active) return;
  slot.address += slot.lastPhase >> 14;
  const uint32_t lsa = slot.LSA;
  const uint32_t lea = slot.LEA;
  if (!slot.loopReached) {
    if (((slot.address + 1) & 0xFFFF) > lsa) {
      slot.loopReached = true;
      if (slot.LPCTL == 2) {
        slot.reverse = true;
        slot.address -= lsa + lea;
      }
    }
    return;
  }
  bool end;
  if (!slot.reverse) {
    end = ((slot.address + 1) & 0xFFFF) > lea;
  } else {
    end = ((0u - slot.address) & 0xFFFF) <= (slot.LPCTL >= 2 ? lsa : lea);
  }
  if (!end) return;
  switch (slot.LPCTL & 3) {
    case 0:
      slot.active = slot.reverse = slot.loopReached = false;
      break;
    case 1:
      slot.address += slot.reverse ? lea - lsa : lsa - lea;
      break;
    case 2:
      slot.address += lsa - lea;
      break;
    default:
      slot.reverse = !slot.reverse;
      if (slot.reverse) {
        slot.address -= 2 * lea;
      } else {
        slot.address += 2 * lsa;
      }
      break;
  }
}

// The sample at a position counted from SA, after the modulation offset and the address mask.
inline int16_t SampleAt(const Slot& slot, const unsigned char* ram, uint32_t position) {
  const int32_t whole = slot.modOffset >> 5;
  const int32_t part = int32_t((uint32_t(slot.modOffset) << 1) & 0x3E);
  const uint32_t fraction = ((slot.reverse ? ~slot.lastPhase : slot.lastPhase) >> 8) & 63;
  uint32_t t = position + uint32_t(whole) + ((fraction + uint32_t(part)) >> 6);
  t = uint32_t(SignExtend(t & slot.addressMask, 17));
  if (slot.PCM8B) {
    return int16_t(int8_t(ram[(slot.SA + t) & 0x7FFFF]) * 256);
  }
  const uint32_t at = ((slot.SA & ~1u) + 2 * t) & 0x7FFFE;
  return int16_t((ram[at] << 8) | ram[at + 1]);
}

// For an active slot playing memory: the modulation offset and the sample at the address.
inline void CurrentSampleOffset(Slot& slot) {
  slot.modOffset = 0;
  if (slot.MDL > 4) {
    const int32_t sum = slot.modX + slot.modY;
    slot.modOffset = int16_t(((Shl(sum, 5) & 0x07FFFFC0) >> (16 - (slot.MDL & 15))));
  }
}

inline void CurrentSample(Slot& slot, const unsigned char* ram) {
  CurrentSampleOffset(slot);
  const uint32_t position = (slot.reverse ? ~slot.address : slot.address) & 0xFFFF;
  slot.sample0 = SampleAt(slot, ram, position);
}

// CurrentSample and Fetch for an active slot playing memory: both samples from one offset.
[[gnu::always_inline]] inline void FetchBoth(Slot& slot, const unsigned char* ram) {
  CurrentSampleOffset(slot);
  const int32_t whole = slot.modOffset >> 5;
  const int32_t part = int32_t((uint32_t(slot.modOffset) << 1) & 0x3E);
  const uint32_t fraction = ((slot.reverse ? ~slot.lastPhase : slot.lastPhase) >> 8) & 63;
  const uint32_t offset = uint32_t(whole) + ((fraction + uint32_t(part)) >> 6);
  const uint32_t first = (slot.reverse ? ~slot.address : slot.address) & 0xFFFF;
  const uint32_t second = (slot.reverse ? 0u - slot.address : slot.address + 1) & 0xFFFF;
  const auto at = [&slot, ram](uint32_t t) {
    t = uint32_t(SignExtend(t & slot.addressMask, 17));
    if (slot.PCM8B) return int16_t(int8_t(ram[(slot.SA + t) & 0x7FFFF]) * 256);
    const uint32_t byte = ((slot.SA & ~1u) + 2 * t) & 0x7FFFE;
    return int16_t((ram[byte] << 8) | ram[byte + 1]);
  };
  const int16_t a = at(first + offset);
  const int16_t b = at(second + offset);
  slot.sample0 = int16_t(a ^ slot.sampleXor);
  slot.sample1 = int16_t(b ^ slot.sampleXor);
}

inline void Fetch(Slot& slot, const unsigned char* ram, uint32_t noise) {
  if (slot.SSCTL == 1) {
    slot.sample0 = int16_t(((noise & 0xFF) << 8) ^ slot.sampleXor);
    return;
  }
  if (slot.SSCTL != 0) {
    slot.sample0 = int16_t(slot.sampleXor);
    return;
  }
  if (!slot.active) return;
  const uint32_t position = (slot.reverse ? 0u - slot.address : slot.address + 1) & 0xFFFF;
  const int16_t next = SampleAt(slot, ram, position);
  slot.sample0 = int16_t(slot.sample0 ^ slot.sampleXor);
  slot.sample1 = int16_t(next ^ slot.sampleXor);
}

// `counter` is the sample counter plus one, as the envelope's rate patterns count it.
// The envelope stage's first part: the output between the two fetched samples.
inline void Interpolate(Slot& slot, bool interpolate) {
  if (slot.SSCTL == 0 && interpolate) {
    const uint32_t phase = slot.reverse ? ~slot.lastPhase : slot.lastPhase;
    const int32_t f = int32_t(((phase >> 8) + (uint32_t(slot.modOffset) << 1)) & 63);
    slot.output = int16_t(slot.sample0 + ((f * (slot.sample1 - slot.sample0)) >> 6));
  } else {
    slot.output = slot.sample0;
  }
}

[[gnu::always_inline]] inline void Envelope(Slot& slot, uint32_t noise, uint32_t counter,
                                            bool interpolate) {
  Interpolate(slot, interpolate);

  slot.ampLfo = AmpLfo(slot, noise);

  // At the floor of decay 2 or release the step changes nothing.
  unsigned step = 0;
  if (slot.envLevel < 1023 || slot.envState < kDecay2) {
    const unsigned rate = slot.envRate + KeyRateOffset(slot);
    const Rate& entry = kRates.entries[rate * 2 < 63 ? rate * 2 : 63];
    step = (counter & entry.mask) == 0 ? entry.pattern[(counter >> entry.shift) & 7] : 0;
  }

  const uint16_t previousOutput = slot.envOutput;
  slot.envOutput =
      (slot.envBypass || (slot.envState == kAttack && slot.EGHOLD)) ? 0 : slot.envLevel;

  const uint8_t startRate = slot.envRate;
  switch (slot.envState) {
    case kAttack: {
      const bool update = !slot.attackBug && slot.envLevel != 0 && slot.envRate != 0 && step != 0;
      if (update) {
        slot.envLevel =
            uint16_t(slot.envLevel + ((-int32_t(slot.envLevel) - 1) * int32_t(step) >> 4));
      }
      const bool toDecay = slot.LPSLNK ? slot.loopReached : (!update && slot.envLevel == 0);
      if (toDecay) {
        slot.envState = kDecay1;
        slot.envRate = slot.D1R;
      }
      break;
    }
    case kDecay1:
      if ((slot.envLevel >> 5) == slot.DL) {
        slot.envState = kDecay2;
        slot.envRate = slot.D2R;
      }
      if (startRate != 0) slot.envLevel = RaiseLevel(slot.envLevel, step);
      break;
    default:
      if (slot.envRate != 0) slot.envLevel = RaiseLevel(slot.envLevel, step);
      break;
  }

  if (previousOutput >= 960 && !slot.envBypass)
    slot.active = slot.reverse = slot.loopReached = false;
}

inline void Level(Slot& slot) {
  if (slot.SSCTL == 0 && !slot.active) return;
  const uint32_t total = uint32_t(slot.envOutput) + slot.ampLfo + 4u * slot.TL;
  slot.totalLevel = total < 1023 ? total : 1023;
}

inline void Attenuate(Slot& slot) {
  if (slot.SSCTL == 0 && !slot.active) {
    slot.output = slot.envOutput <= 959 ? int16_t(slot.sampleXor) : int16_t(0);
    return;
  }
  if (slot.SDIR) return;
  const uint32_t total = slot.totalLevel & 1023;
  slot.output = int16_t((slot.output * int32_t(127 - (total & 63))) >> (7 + total / 64));
}

// A value into the output sides at a send level and pan.
inline void MixInto(int32_t& left, int32_t& right, int value, unsigned sendLevel, unsigned pan) {
  if (sendLevel == 0) return;
  const int32_t v = Shl(value, 14) >> (7 - (sendLevel & 7));
  const int32_t full = v >> 14;
  int32_t attenuated = 0;
  if ((pan & 15) != 15) {
    int32_t a = v >> ((pan & 15) >> 1);
    if (pan & 1) a -= a >> 2;
    attenuated = a >> 14;
  }
  if (pan & 16) {
    left = WrapAdd(left, full);
    right = WrapAdd(right, attenuated);
  } else {
    left = WrapAdd(left, attenuated);
    right = WrapAdd(right, full);
  }
}

// The slot's output into its MIXS entry of the bank the slots write this sample: the first
// write of the sample replaces the entry, later ones add to it.
inline void MixsInto(Dsp& dsp, const Slot& slot) {
  const unsigned entry = (dsp.mixsBank & 16) | (slot.ISEL & 15);
  const uint16_t bit = uint16_t(1u << (slot.ISEL & 15));
  const bool fresh = dsp.mixsFresh & bit;
  if (slot.IMXL != 0) {
    const int32_t v = Shl(slot.output, 4) >> (7 - (slot.IMXL & 7));
    dsp.MIXS[entry] = fresh ? v : WrapAdd(dsp.MIXS[entry], v);
  } else if (fresh) {
    dsp.MIXS[entry] = 0;
  }
  if (fresh) dsp.mixsFresh &= uint16_t(~bit);
}

}  // namespace quorvalin::sound::stages
