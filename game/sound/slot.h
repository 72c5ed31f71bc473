#pragma once
// One of the SCSP's 32 sound slots: its register words, their decoded fields and the running
// state of its pitch, address, envelope and LFO stages.

#include <cstdint>

namespace quorvalin::sound {

// Per slot word, the bits that read back.
inline constexpr uint16_t kKept[12] = {0x0FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                       0x0FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x00FF, 0xFFFF};
// Sample XOR by SBCTL.
inline constexpr uint16_t kSampleXOR[4] = {0x0000, 0x7FFF, 0x8000, 0xFFFF};
// Samples per LFO step, by LFOF.
inline constexpr uint32_t kLfoStepIntervals[32] = {
    1020, 892, 764, 636, 508, 444, 380, 316, 252, 220, 188, 156, 124, 108, 92, 76,
    60,   52,  44,  36,  28,  24,  20,  16,  12,  10,  8,   6,   4,   3,   2,  1};

enum EnvState : uint8_t { kAttack = 0, kDecay1 = 1, kDecay2 = 2, kRelease = 3 };

struct Slot {
  uint32_t index = 0;
  uint16_t regs[12] = {};  // as last written, after byte merging

  uint32_t SA = 0;  // start address in bytes, 20 bits
  uint16_t LSA = 0;
  uint16_t LEA = 0;
  bool PCM8B = false;
  bool KYONB = false;
  uint32_t LPCTL = 0;
  uint16_t sampleXor = 0;
  uint32_t SSCTL = 0;
  uint8_t AR = 0, D1R = 0, D2R = 0, RR = 0, DL = 0, KRS = 0;
  bool EGHOLD = false;
  bool LPSLNK = false;
  bool envBypass = false;
  uint8_t MDL = 0, MDXSL = 0, MDYSL = 0;
  bool STWINH = false;
  uint8_t TL = 0;
  bool SDIR = false;
  uint8_t OCT = 0;
  uint16_t pitchMultiplier = 0x400;  // FNS with bit 10 inverted
  bool maskEnable = false;
  uint32_t addressMask = 0xFFFFFFFF;
  bool LFORE = false;
  uint8_t LFOF = 0;
  uint32_t lfoInterval = 1020;
  uint8_t ALFOS = 0, PLFOS = 0, ALFOWS = 0, PLFOWS = 0;
  uint8_t IMXL = 0, ISEL = 0, DISDL = 0, DIPAN = 0, EFSDL = 0, EFPAN = 0;

  bool active = false;
  uint8_t envState = kRelease;
  uint16_t envLevel = 1023;  // attenuation, 0 loudest
  uint8_t envRate = 0;
  uint16_t envOutput = 0;
  bool attackBug = false;  // the attack is skipped
  uint32_t address = 0;    // sample counter (its complement while reverse)
  uint32_t lastPhase = 0;
  uint32_t phase = 0;  // 14 fraction bits
  int16_t modX = 0;
  int16_t modY = 0;
  int32_t modOffset = 0;
  bool reverse = false;
  bool loopReached = false;
  uint32_t lfoCounter = 0;
  uint8_t lfoPosition = 0;
  uint8_t ampLfo = 0;
  int16_t sample0 = 0;
  int16_t sample1 = 0;
  int16_t output = 0;
  uint32_t totalLevel = 0;

  // Everything but the index back to the silent, released state.
  void Reset();
  // Decodes regs[word] after a write; which bytes were written gates some fields.
  void Written(unsigned word, bool lowWritten, bool highWritten);
  // The register word as it reads back; 0 for words above 11.
  uint16_t Read(unsigned word) const;
  void CheckAttackBug();
  void UpdateMask();
};

}  // namespace quorvalin::sound
