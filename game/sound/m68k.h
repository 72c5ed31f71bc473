#pragma once
// The 68000 sound CPU, running the sound driver out of sound RAM through M68KBus. One Step is
// one instruction or one interrupt entry, with its cycle count.

#include <cstdint>

namespace quorvalin {
struct Archive;
}

namespace quorvalin::sound {

// The sound CPU's view of memory: addresses masked to 24 bits, words at even addresses.
class M68KBus {
 public:
  virtual ~M68KBus() = default;
  virtual uint8_t Read8(uint32_t address) = 0;
  virtual uint16_t Read16(uint32_t address) = 0;
  virtual void Write8(uint32_t address, uint8_t value) = 0;
  virtual void Write16(uint32_t address, uint16_t value) = 0;
};

struct M68K {
  // An effective address once located: a register number, a memory address or an immediate.
  struct Operand {
    enum Kind : uint8_t { kData, kAddress, kMemory, kImmediate };
    Kind kind = kData;
    uint32_t value = 0;
  };

  uint32_t D[8] = {};
  uint32_t A[8] = {};       // A7 is the active stack pointer
  uint32_t otherStack = 0;  // the inactive one: USP in supervisor mode, SSP in user mode
  uint32_t PC = 0;
  bool C = false, V = false, Z = false, N = false, X = false;
  bool S = true;
  bool T = false;  // kept in SR, never traced
  uint8_t mask = 7;
  bool stopped = false;        // by STOP, until an interrupt is taken
  M68KBus* bus = nullptr;      // not owned
  uint8_t interruptLevel = 0;  // requested by the sound chip, 0-7
  uint32_t cycles = 0;         // of the instruction being executed
  // The sound RAM behind the bus (0x000000-0x07FFFF), read directly when set; not owned.
  const uint8_t* ram = nullptr;

  // With reloadVectors (a cold reset) the level input and all registers are cleared first;
  // every reset then loads SSP and PC from the first eight bytes of memory.
  void Reset(bool reloadVectors);
  // One instruction or one interrupt entry; its cycles (4 while stopped).
  uint32_t Step();
  // Steps from `spent` cycles until at least `budget` are spent and returns the total (each
  // step counts at least one cycle). Stopped with no interrupt to take, the rest of the budget
  // goes at once, in the 4-cycle steps a stopped CPU counts.
  uint64_t Run(uint64_t spent, uint64_t budget);
  void Serialize(Archive& archive);

  // The interpreter's steps. Sizes: 0 byte, 1 word, 2 long.
  void Execute(uint16_t opcode);
  uint16_t SR() const;
  void SetSR(uint16_t value);  // swaps A7 with otherStack when S changes
  uint32_t Read(uint32_t address, int size);
  void Write(uint32_t address, int size, uint32_t value);
  uint16_t Fetch();
  uint32_t Fetch32();
  void Push16(uint16_t value);
  void Push32(uint32_t value);
  uint16_t Pop16();
  uint32_t Pop32();
  // Resolves an effective address, with its extension words and (An)+ / -(An) updates.
  Operand Locate(int mode, int reg, int size);
  uint32_t Load(const Operand& operand, int size);
  void Store(const Operand& operand, int size, uint32_t value);
  bool Condition(int cc) const;
  // Flag-setting arithmetic; results are masked to the size.
  uint32_t Add(uint32_t a, uint32_t b, int size, bool withX, bool keepZ);
  uint32_t Sub(uint32_t a, uint32_t b, int size, bool withX, bool keepZ, bool setX);
  void Logic(uint32_t r, int size);
  // kind 0 arithmetic, 1 logical, 2 rotate through X, 3 rotate.
  uint32_t Shift(int kind, bool left, uint32_t value, uint32_t count, int size);
  // A negative level leaves the mask unchanged.
  void Exception(uint32_t vector, uint32_t returnAddress, int level);
  void Illegal(uint16_t opcode, uint32_t address);
};

}  // namespace quorvalin::sound
