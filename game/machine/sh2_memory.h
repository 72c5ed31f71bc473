#pragma once
// Data accesses of an SH-2: routing of the 32-bit guest address, big-endian conversion, activity
// counting and the write diagnostics. High work RAM is the inline fast path; everything else
// goes through the slow routines in sh2_memory.cpp.
//
// Address map seen by the CPU (A = 32-bit address):
//   (A & 0xC6000000) == 0x06000000  high work RAM (and its cache-through / mirror images)
//   A >> 29 == 0, 1, 2              the 27-bit machine bus (A & 0x07FFFFFF); writes only 0, 1
//   A >> 29 == 6                    the 4 KiB cache data array at A & 0xFFF
//   A >= 0xFFFFFE00                 on-chip registers
//   everything else                 reads 0, writes ignored

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/machine/code_epoch.h"
#include "game/machine/sh2.h"

namespace quorvalin::machine {

extern uint64_t g_activity;  // bus/memory activity and newly pending interrupts
extern uint64_t g_hardware;  // accesses outside high and low work RAM

struct HardwareWrite {
  uint32_t address;
  uint32_t value;
  uint32_t size;  // bytes
};
// Set only while a rewrite check records the hardware writes of a routine.
extern std::vector<HardwareWrite>* g_hardwareWrites;

namespace sh2mem {

inline bool IsHighRam(uint32_t a) { return (a & 0xC6000000u) == 0x06000000u; }

inline uint32_t LoadBE(const uint8_t* p, uint32_t size) {
  if (size == 1) return p[0];
  if (size == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return __builtin_bswap16(v);
  }
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

inline void StoreBE(uint8_t* p, uint32_t size, uint32_t v) {
  if (size == 1) {
    p[0] = static_cast<uint8_t>(v);
  } else if (size == 2) {
    const uint16_t b = __builtin_bswap16(static_cast<uint16_t>(v));
    std::memcpy(p, &b, 2);
  } else {
    const uint32_t b = __builtin_bswap32(v);
    std::memcpy(p, &b, 4);
  }
}

uint32_t ReadSlow(SH2& cpu, uint32_t a, uint32_t size);
void WriteSlow(SH2& cpu, uint32_t a, uint32_t size, uint32_t v);
// Write counting and the write watch; returns quickly when both are off.
void WriteDiagnostics(const SH2& cpu, uint32_t a, uint32_t size, uint32_t v);
extern bool g_writeDiagnostics;
// What QUORVALIN_WATCH_WRITE and QUORVALIN_WRITERS set at start-up, for tools and tests.
void WatchWrites(bool on, uint32_t address);
void CountWriters(uint32_t low, uint32_t high);

template <uint32_t kSize>
inline uint32_t Read(SH2& cpu, uint32_t a) {
  a &= ~(kSize - 1);
  if (IsHighRam(a)) return LoadBE(cpu.machine->highRam + (a & 0xFFFFF), kSize);
  return ReadSlow(cpu, a, kSize);
}

template <uint32_t kSize>
inline void Write(SH2& cpu, uint32_t a, uint32_t v) {
  a &= ~(kSize - 1);
  ++g_activity;
  if (g_writeDiagnostics) WriteDiagnostics(cpu, a, kSize, v);
  if (IsHighRam(a)) {
    uint8_t* p = cpu.machine->highRam + (a & 0xFFFFF);
    StoreBE(p, kSize, v);
    NoteCodeWrite(p, kSize);
    return;
  }
  WriteSlow(cpu, a, kSize, v);
}

}  // namespace sh2mem

inline uint32_t SH2::Read8(uint32_t a) { return sh2mem::Read<1>(*this, a); }
inline uint32_t SH2::Read16(uint32_t a) { return sh2mem::Read<2>(*this, a); }
inline uint32_t SH2::Read32(uint32_t a) { return sh2mem::Read<4>(*this, a); }
inline void SH2::Write8(uint32_t a, uint32_t v) { sh2mem::Write<1>(*this, a, v & 0xFF); }
inline void SH2::Write16(uint32_t a, uint32_t v) { sh2mem::Write<2>(*this, a, v & 0xFFFF); }
inline void SH2::Write32(uint32_t a, uint32_t v) { sh2mem::Write<4>(*this, a, v); }

// The opcode at PC: high work RAM directly, else the bus. Fetches count no activity.
inline uint16_t SH2::FetchOpcode() const {
  if (sh2mem::IsHighRam(PC)) return static_cast<uint16_t>(sh2mem::LoadBE(machine->highRam + (PC & 0xFFFFE), 2));
  return machine->BusRead16(PC & 0x07FFFFFE);
}

}  // namespace quorvalin::machine
