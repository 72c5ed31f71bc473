// Slot register words and their decoding.
#include "game/sound/slot.h"

#include "game/sound/util.h"

namespace quorvalin::sound {

void Slot::Reset() {
  const uint32_t keep = index;
  *this = Slot{};
  index = keep;
}

uint16_t Slot::Read(unsigned word) const {
  return word < 12 ? uint16_t(regs[word] & kKept[word]) : 0;
}

void Slot::CheckAttackBug() {
  if (KRS == 15) {
    attackBug = false;
    return;
  }
  const int octave = SignExtend(OCT, 4);
  attackBug = AR + Clamp(KRS + octave, 0, 15) >= 32;
}

void Slot::UpdateMask() {
  addressMask = 0xFFFFFFFF;
  if (!maskEnable) return;
  if (LEA & 0x080) {
    addressMask = 127;
  } else if (LEA & 0x100) {
    addressMask = 255;
  } else if (LEA & 0x200) {
    addressMask = 511;
  } else if (LEA & 0x400) {
    addressMask = 1023;
  }
}

void Slot::Written(unsigned word, bool lowWritten, bool highWritten) {
  if (word >= 12) return;
  const uint16_t v = regs[word];
  switch (word) {
    // word 0: 12 KYONEX (the chip's), 11 KYONB (h), 10-9 SBCTL (h), 8-7 SSCTL, 6-5 LPCTL,
    //         4 PCM8B, 3-0 SA bits 19-16
    case 0:
      if (highWritten) {
        KYONB = (v >> 11) & 1;
        sampleXor = kSampleXOR[(v >> 9) & 3];
      }
      SSCTL = (v >> 7) & 3;
      LPCTL = (v >> 5) & 3;
      PCM8B = (v >> 4) & 1;
      SA = (SA & 0xFFFF) | (uint32_t(v & 0xF) << 16);
      break;
    // word 1: SA bits 15-0
    case 1:
      SA = (SA & 0xF0000) | v;
      break;
    // word 2: LSA
    case 2:
      LSA = v;
      break;
    // word 3: LEA
    case 3:
      LEA = v;
      if (maskEnable) UpdateMask();
      break;
    // word 4: 15-11 D2R, 10-6 D1R, 5 EGHOLD, 4-0 AR
    case 4:
      D2R = (v >> 11) & 31;
      D1R = (v >> 6) & 31;
      EGHOLD = (v >> 5) & 1;
      AR = v & 31;
      if (lowWritten) {
        CheckAttackBug();
        if (envState == kAttack) {
          envRate = AR;
          break;
        }
      }
      if (envState == kDecay1) {
        envRate = D1R;
      } else if (envState == kDecay2 && highWritten) {
        envRate = D2R;
      }
      break;
    // word 5: 15 envelope bypass, 14 LPSLNK, 13-10 KRS, 9-5 DL, 4-0 RR
    case 5:
      envBypass = (v >> 15) & 1;
      LPSLNK = (v >> 14) & 1;
      KRS = (v >> 10) & 15;
      DL = (v >> 5) & 31;
      RR = v & 31;
      if (lowWritten && envState == kRelease) envRate = RR;
      if (highWritten) CheckAttackBug();
      break;
    // word 6: 9 STWINH, 8 SDIR, 7-0 TL
    case 6:
      STWINH = (v >> 9) & 1;
      SDIR = (v >> 8) & 1;
      TL = v & 0xFF;
      break;
    // word 7: 15-12 MDL, 11-6 MDXSL, 5-0 MDYSL
    case 7:
      MDL = (v >> 12) & 15;
      MDXSL = (v >> 6) & 63;
      MDYSL = v & 63;
      break;
    // word 8: 15 mask enable, 14-11 OCT, 10-0 FNS
    case 8:
      maskEnable = (v >> 15) & 1;
      OCT = (v >> 11) & 15;
      pitchMultiplier = (v & 0x7FF) ^ 0x400;
      if (highWritten) {
        UpdateMask();
        CheckAttackBug();
      }
      break;
    // word 9: 15 LFORE, 14-10 LFOF, 9-8 PLFOWS, 7-5 PLFOS, 4-3 ALFOWS, 2-0 ALFOS
    case 9:
      LFORE = (v >> 15) & 1;
      LFOF = (v >> 10) & 31;
      lfoInterval = kLfoStepIntervals[LFOF];
      PLFOWS = (v >> 8) & 3;
      PLFOS = (v >> 5) & 7;
      ALFOWS = (v >> 3) & 3;
      ALFOS = v & 7;
      break;
    // word 10: 6-3 ISEL, 2-0 IMXL
    case 10:
      ISEL = (v >> 3) & 15;
      IMXL = v & 7;
      break;
    // word 11: 15-13 DISDL, 12-8 DIPAN, 7-5 EFSDL, 4-0 EFPAN
    case 11:
      DISDL = (v >> 13) & 7;
      DIPAN = (v >> 8) & 31;
      EFSDL = (v >> 5) & 7;
      EFPAN = v & 31;
      break;
    default:
      break;
  }
}

}  // namespace quorvalin::sound
