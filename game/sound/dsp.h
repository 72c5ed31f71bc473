#pragma once
// The SCSP's effect DSP: its program, coefficients, work registers, delay-ring settings and the
// MIXS/EFREG/EXTS ports through which it meets the slots and the output stage.

#include <cstdint>

namespace quorvalin::sound {

struct Dsp {
  uint64_t MPRO[128] = {};  // instruction words
  int32_t TEMP[128] = {};   // 24-bit values
  int32_t MEMS[32] = {};    // 24-bit values
  uint16_t COEF[64] = {};   // 13-bit coefficients (the written value >> 3)
  uint16_t MADRS[32] = {};
  int32_t MIXS[32] = {};  // two banks of 16 slot sums
  uint16_t EFREG[16] = {};
  uint16_t EXTS[2] = {};  // CD input, left and right
  uint8_t RBP = 0;        // ring base, 7 bits
  uint8_t RBL = 0;        // ring length code, 0-3
  uint8_t step = 104;     // the next program step
  uint32_t ringBase = 0;  // RBP << 12, in words
  uint32_t ringMask = 0x1FFF;
  uint8_t programLength = 0;
  int32_t INPUTS = 0;
  uint32_t ACC = 0;  // 26 bits
  uint16_t FRC_REG = 0;
  uint32_t Y_REG = 0;  // 24 bits
  uint16_t ADRS_REG = 0;
  uint16_t MDEC_CT = 0;
  uint8_t mixsBank = 0;         // 0 or 16: the bank the slots write this sample
  uint16_t mixsFresh = 0xFFFF;  // per entry of that bank: not yet written this sample
  bool readPending = false;
  bool readNofl = false;
  int32_t readData = 0;
  bool writePending = false;
  uint16_t writeData = 0;
  uint32_t memoryAddress = 0;  // word address in sound RAM
  unsigned char* soundRam = nullptr;
  // The last step ran an all-zero instruction and nothing has changed since: another one in
  // the same sample would leave every register as it is. Not part of the state.
  bool idle = false;

  // Everything cleared but the sound-RAM pointer.
  void Reset();
  // Registers 0x402 and 0x700-0xEE3 of the chip's window (even offsets).
  uint16_t ReadRegister(unsigned offset) const;
  void WriteRegister(unsigned offset, uint16_t merged, bool lowWritten, bool highWritten);
  // After a write to instruction `index`.
  void UpdateProgramLength(unsigned index);
  // One program step; 128 make one output sample.
  void Step();
  // The same, passing over steps that would change nothing: past the program's end or a zero
  // instruction after another, with no write pending.
  void Run() {
    if (step != 127 && !writePending && (step >= programLength || (idle && MPRO[step] == 0))) {
      step++;
      return;
    }
    Step();
  }
  // `count` steps as Run takes them. With `efreg`, efreg[n] takes EFREG[n] as it is after step
  // 4n + 3, for each such step run.
  void RunSteps(unsigned count, uint16_t* efreg);
  // Whether a step can write the delay memory: a write is pending or the program has a memory
  // write within its length.
  bool MayWriteMemory() {
    if (!programKnown) ScanProgram();
    return writePending || programWrites;
  }
  // The pending delay-memory write lands (dropped outside the sound RAM).
  void CompleteWrite();

  // What the program does, found again after it or its length changes. Not part of the state.
  bool programKnown = false;
  bool programWrites = false;
  // The instructions with their fields taken apart, and which of their parts do anything.
  enum Part : uint16_t {
    kInput = 1,       // IRA reads MEMS, MIXS or EXTS
    kXsel = 2,        // X is the input
    kYrl = 4,         // Y_REG takes the input
    kShifted = 8,     // the shifted ACC is used: FRCL, EWT, TWT, MWT or ADRL from it
    kFrcl = 16,
    kStores = 32,     // EWT, TWT or IWT
    kMemory = 64,     // MRD or MWT
    kAdrl = 128,
    kShiftOne = 256,  // SHFT0 differs from SHFT1
    kShft1 = 512,
    kBoth = 1024,  // SHFT0 and SHFT1
  };
  struct Decoded {
    uint64_t op;
    uint8_t tra, twa, ira, ysel, cra, ewa, iwa, masa;
    uint16_t parts;
  };
  Decoded decoded[128] = {};
  // Per step, the first step from it on that runs an instruction within the length, or 127.
  uint8_t nextWork[128] = {};

 private:
  void ScanProgram();
  // `count` steps, passing over those Run would pass over when kSkip; with kCapture, EFREG as
  // RunSteps takes it.
  template <bool kSkip, bool kCapture>
  void Steps(unsigned count, uint16_t* efreg);
};

// The delay memory's 16-bit float format: sign, 4-bit exponent, 11-bit mantissa, for a 24-bit
// value (DecodeFloat returns it in bits 0-23).
uint16_t EncodeFloat(int32_t value);
int32_t DecodeFloat(uint16_t word);

}  // namespace quorvalin::sound
