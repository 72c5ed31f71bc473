#pragma once
// Tables and small helpers shared by the 68000 core and its instruction handlers.

#include <cstdint>

#include "game/sound/m68k.h"

namespace quorvalin::sound::m68k {

// By operand size: 0 byte, 1 word, 2 long.
inline constexpr uint32_t kBytes[3] = {1, 2, 4};
inline constexpr uint32_t kSign[3] = {0x80, 0x8000, 0x80000000};
inline constexpr uint32_t kMask[3] = {0xFF, 0xFFFF, 0xFFFFFFFF};

// By effective-address index e: 0 Dn, 1 An, 2 (An), 3 (An)+, 4 -(An), 5 d16(An), 6 d8(An,Xn),
// 7 abs.W, 8 abs.L, 9 d16(PC), 10 d8(PC,Xn), 11 #imm.
inline constexpr uint8_t kOperandCycles[2][12] = {
    {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4},      // byte and word
    {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8},  // long
};
inline constexpr uint8_t kJump[12] = {0, 0, 8, 0, 0, 10, 14, 10, 12, 10, 14, 0};
inline constexpr uint8_t kLea[12] = {0, 0, 4, 0, 0, 8, 12, 8, 12, 8, 12, 0};
inline constexpr uint8_t kPea[12] = {0, 0, 12, 0, 0, 16, 20, 16, 20, 16, 20, 0};
inline constexpr uint8_t kToMemory[12] = {0, 0, 8, 0, 8, 12, 14, 12, 16, 0, 0, 0};
inline constexpr uint8_t kToRegisters[12] = {0, 0, 16, 12, 0, 20, 22, 20, 24, 20, 22, 0};
// Bit operations on a data register, by kind: BTST, BCHG, BCLR, BSET.
inline constexpr uint8_t kCycles[4] = {6, 8, 10, 8};

constexpr int EaIndex(int mode, int reg) { return mode < 7 ? mode : 7 + reg; }

// Effective-address cycles of an operand of the given size.
constexpr uint32_t EaCycles(int e, int size) { return kOperandCycles[size == 2 ? 1 : 0][e]; }

constexpr uint32_t SignExtend8(uint32_t v) { return ((v & 0xFF) ^ 0x80u) - 0x80u; }
constexpr uint32_t SignExtend16(uint32_t v) { return ((v & 0xFFFF) ^ 0x8000u) - 0x8000u; }

// Opcode fields.
constexpr int Mode(uint16_t op) { return (op >> 3) & 7; }
constexpr int Reg(uint16_t op) { return op & 7; }
constexpr int Reg9(uint16_t op) { return (op >> 9) & 7; }
constexpr int Size6(uint16_t op) { return (op >> 6) & 3; }
constexpr int Ea(uint16_t op) { return EaIndex(Mode(op), Reg(op)); }

// Register or immediate source of a long operation: two more cycles.
constexpr uint32_t LongRegisterExtra(int e, int size) {
  return (size == 2 && (e == 0 || e == 1 || e == 11)) ? 2 : 0;
}

inline void SetLow(uint32_t& reg, int size, uint32_t value) {
  reg = (reg & ~kMask[size]) | (value & kMask[size]);
}

// Handlers of groups 8, 9, 0xB-0xE (m68k_arith.cpp), and the BCD subtraction NBCD shares.
void OpLogicRegister(M68K& c, uint16_t op);   // OR, AND
void OpAddSub(M68K& c, uint16_t op);          // ADD, SUB
void OpAddSubAddress(M68K& c, uint16_t op);   // ADDA, SUBA
void OpAddSubExtended(M68K& c, uint16_t op);  // ADDX, SUBX
void OpBcd(M68K& c, uint16_t op);             // ABCD, SBCD
void OpCompare(M68K& c, uint16_t op);         // CMP
void OpCompareAddress(M68K& c, uint16_t op);  // CMPA
void OpCompareMemory(M68K& c, uint16_t op);   // CMPM
void OpEor(M68K& c, uint16_t op);
void OpExg(M68K& c, uint16_t op);
void OpMultiply(M68K& c, uint16_t op);  // MULU, MULS
void OpDivide(M68K& c, uint16_t op);    // DIVU, DIVS
void OpShiftRegister(M68K& c, uint16_t op);
void OpShiftMemory(M68K& c, uint16_t op);
uint32_t BcdSub(M68K& c, uint32_t d, uint32_t s);

}  // namespace quorvalin::sound::m68k
