// The SCSP's slot pipeline and output stage.
#include <cstdio>
#include <cstdlib>

#include "game/sound/chip.h"
#include "game/sound/util.h"

namespace quorvalin::sound {

uint64_t g_cdInputSamples = 0;
uint64_t g_cdMixedSamples = 0;
uint64_t g_cdMusicSamples = 0;
unsigned g_cdLastSend = 0;

namespace {

// Envelope steps: every (mask + 1) samples the envelope moves by pattern[(counter >> shift) & 7].
struct Rate {
  uint32_t shift;
  uint32_t mask;
  uint8_t pattern[8];
};

constexpr uint8_t kPatterns[4][8] = {{0, 1, 0, 1, 0, 1, 0, 1},
                                     {0, 1, 0, 1, 1, 1, 0, 1},
                                     {0, 1, 1, 1, 0, 1, 1, 1},
                                     {0, 1, 1, 1, 1, 1, 1, 1}};
constexpr uint8_t kFast[4][8] = {{1, 1, 1, 1, 1, 1, 1, 1},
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

constexpr RateTable kRates = BuildRates();

// KRS plus the signed octave, 0-15; 0 when KRS is 15 (off).
unsigned KeyRateOffset(const Slot& slot) {
  if (slot.KRS == 15) return 0;
  return unsigned(Clamp(slot.KRS + SignExtend(slot.OCT, 4), 0, 15));
}

uint16_t RaiseLevel(uint16_t level, unsigned step) {
  const unsigned raised = level + step;
  return uint16_t(raised < 1023 ? raised : 1023);
}

bool EnvSwitch(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

// At slot step i the seven stages work on seven slots: S(k) is slot (i - k) mod 32.
void Chip::Step(unsigned slotStep) {
  const unsigned i = slotStep & 31;
  Slot& s0 = slots[i];
  Slot& s1 = slots[(i - 1) & 31];
  Slot& s2 = slots[(i - 2) & 31];
  Slot& s3 = slots[(i - 3) & 31];
  Slot& s4 = slots[(i - 4) & 31];
  Slot& s5 = slots[(i - 5) & 31];
  Slot& s6 = slots[(i - 6) & 31];

  if (!s6.STWINH) stack[(stackPosition - 6) & 63] = uint16_t(s6.output);
  Effects();
  MixsInput(s6);
  if (s1.MDL > 4) s1.modX = int16_t(stack[(stackPosition + s1.MDXSL - 1) & 63]);
  if (s2.SSCTL == 0 && s2.active) CurrentSample(s2);
  Effects();
  if (s1.MDL > 4) s1.modY = int16_t(stack[(stackPosition + s1.MDYSL - 1) & 63]);
  Effects();

  Pitch(s0);
  Advance(s1);
  Fetch(s2);
  Envelope(s3);
  Level(s4);
  Attenuate(s5);
  Effects();

  const unsigned n = (i - 6) & 31;
  // A silent value adds nothing to either side.
  if (s6.DISDL != 0 && s6.output != 0) Mix(s6.output, s6.DISDL, s6.DIPAN);
  if (n < 16) {
    if (s6.EFSDL != 0 && dsp.EFREG[n] != 0) Mix(int16_t(dsp.EFREG[n]), s6.EFSDL, s6.EFPAN);
  } else if (n < 18) {
    const int16_t cd = int16_t(dsp.EXTS[n - 16]);
    if (cd != 0) {
      g_cdInputSamples++;
      g_cdLastSend = s6.EFSDL;
      if (s6.EFSDL != 0) g_cdMixedSamples++;
    }
    if (s6.EFSDL != 0 && cd != 0) Mix(cd, s6.EFSDL, s6.EFPAN);
  } else if (n == 31) {
    Finish();
  }

  stackPosition = (stackPosition + 1) & 63;
  if (i == 31) SampleEnd();
}

// The slot's output into its MIXS entry of the bank the slots write this sample: the first
// write of the sample replaces the entry, later ones add to it.
void Chip::MixsInput(const Slot& slot) {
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

// The sample at a position counted from SA, after the modulation offset and the address mask.
int16_t Chip::SampleAt(const Slot& slot, uint32_t position) const {
  const int32_t whole = slot.modOffset >> 5;
  const int32_t part = int32_t((uint32_t(slot.modOffset) << 1) & 0x3E);
  const uint32_t fraction = ((slot.reverse ? ~slot.lastPhase : slot.lastPhase) >> 8) & 63;
  uint32_t t = position + uint32_t(whole) + ((fraction + uint32_t(part)) >> 6);
  t = uint32_t(SignExtend(t & slot.addressMask, 17));
  if (slot.PCM8B) {
    return int16_t(int8_t(soundRam[(slot.SA + t) & 0x7FFFF]) * 256);
  }
  const uint32_t at = ((slot.SA & ~1u) + 2 * t) & 0x7FFFE;
  return int16_t((soundRam[at] << 8) | soundRam[at + 1]);
}

void Chip::CurrentSample(Slot& slot) {
  slot.modOffset = 0;
  if (slot.MDL > 4) {
    const int32_t sum = slot.modX + slot.modY;
    slot.modOffset = int16_t(((Shl(sum, 5) & 0x07FFFFC0) >> (16 - (slot.MDL & 15))));
  }
  const uint32_t position = (slot.reverse ? ~slot.address : slot.address) & 0xFFFF;
  slot.sample0 = SampleAt(slot, position);
}

void Chip::Trigger(Slot& slot) {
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

void Chip::Pitch(Slot& slot) {
  noise = (noise >> 1) | (((noise ^ (noise >> 5)) & 1) << 16);
  if (slot.index == 0) {
    keyExecuteActive = keyExecutePending;
    keyExecutePending = false;
  }
  if (keyExecuteActive) Trigger(slot);

  const unsigned lfoBefore = slot.lfoPosition;
  slot.lfoCounter++;
  if (slot.lfoCounter >= slot.lfoInterval) {
    slot.lfoPosition++;
    slot.lfoCounter = 0;
  }
  if (slot.LFORE) slot.lfoPosition = 0;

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

void Chip::Advance(Slot& slot) {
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

void Chip::Fetch(Slot& slot) {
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
  const int16_t next = SampleAt(slot, position);
  slot.sample0 = int16_t(slot.sample0 ^ slot.sampleXor);
  slot.sample1 = int16_t(next ^ slot.sampleXor);
}

void Chip::Envelope(Slot& slot) {
  if (slot.SSCTL == 0 && interpolate) {
    const uint32_t phase = slot.reverse ? ~slot.lastPhase : slot.lastPhase;
    const int32_t f = int32_t(((phase >> 8) + (uint32_t(slot.modOffset) << 1)) & 63);
    slot.output = int16_t(slot.sample0 + ((f * (slot.sample1 - slot.sample0)) >> 6));
  } else {
    slot.output = slot.sample0;
  }

  slot.ampLfo = 0;
  if (slot.ALFOS != 0) {
    const unsigned p = slot.lfoPosition;
    const unsigned s = 7 - (slot.ALFOS & 7);
    switch (slot.ALFOWS & 3) {
      case 0:
        slot.ampLfo = uint8_t((p & 0xFE) >> s);
        break;
      case 1:
        slot.ampLfo = uint8_t(p >= 128 ? 0xFE >> s : 0);
        break;
      case 2:
        slot.ampLfo = uint8_t((2 * (p < 128 ? p : 255 - p)) >> s);
        break;
      default:
        slot.ampLfo = uint8_t((noise & 0xFE) >> s);
        break;
    }
  }

  // At the floor of decay 2 or release the step changes nothing.
  unsigned step = 0;
  if (slot.envLevel < 1023 || slot.envState < kDecay2) {
    const unsigned rate = slot.envRate + KeyRateOffset(slot);
    const Rate& entry = kRates.entries[rate * 2 < 63 ? rate * 2 : 63];
    const uint32_t c = uint32_t(sampleCounter + 1);
    step = (c & entry.mask) == 0 ? entry.pattern[(c >> entry.shift) & 7] : 0;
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

void Chip::Level(Slot& slot) {
  if (slot.SSCTL == 0 && !slot.active) return;
  const uint32_t total = uint32_t(slot.envOutput) + slot.ampLfo + 4u * slot.TL;
  slot.totalLevel = total < 1023 ? total : 1023;
}

void Chip::Attenuate(Slot& slot) {
  if (slot.SSCTL == 0 && !slot.active) {
    slot.output = slot.envOutput <= 959 ? int16_t(slot.sampleXor) : int16_t(0);
    return;
  }
  if (slot.SDIR) return;
  const uint32_t total = slot.totalLevel & 1023;
  slot.output = int16_t((slot.output * int32_t(127 - (total & 63))) >> (7 + total / 64));
}

void Chip::Mix(int value, unsigned char sendLevel, unsigned char pan) {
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
