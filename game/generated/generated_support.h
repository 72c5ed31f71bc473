#pragma once
// What every generated block set uses: the set template, the tables' types, and the inline
// memory accesses, flag updates and multiply-accumulate steps of the translated code.

#include <cstdint>

#include "game/machine/code_epoch.h"
#include "game/machine/sh2.h"
#include "game/machine/sh2_memory.h"
#include "game/runtime/blocks_index.h"
#include "game/runtime/razori.h"

namespace quorvalin {

// Each set's source file specializes it; its static member functions are the translations.
template <int K>
struct BlockSet;

// Number of block sets compiled in (the generated index).
extern const uint64_t g_generatedBlockTableCount;

namespace gen {

using machine::SH2;

inline uint32_t Sext8(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v))); }
inline uint32_t Sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }

// Host byte of a load: high and low work RAM, then the ROM; null for the slow routine.
inline const unsigned char* LoadHost(uint32_t a, uint32_t alignMask) {
  if ((a & 0xC6000000u) == 0x06000000u) return g_ramHigh != nullptr ? g_ramHigh + (a & 0xFFFFFu & alignMask) : nullptr;
  if ((a & 0xC7F00000u) == 0x00200000u) return g_ramLow != nullptr ? g_ramLow + (a & 0xFFFFFu & alignMask) : nullptr;
  if ((a & 0xC7F00000u) == 0) return g_rom != nullptr ? g_rom + (a & 0x7FFFFu & alignMask) : nullptr;
  return nullptr;
}

// Host byte of a store: the two work RAMs only.
inline unsigned char* StoreHost(uint32_t a, uint32_t alignMask) {
  if ((a & 0xC6000000u) == 0x06000000u) return g_ramHigh != nullptr ? g_ramHigh + (a & 0xFFFFFu & alignMask) : nullptr;
  if ((a & 0xC7F00000u) == 0x00200000u) return g_ramLow != nullptr ? g_ramLow + (a & 0xFFFFFu & alignMask) : nullptr;
  return nullptr;
}

// Whether `reads` further reads of `size` bytes at `a` by the CPU would all give the value just
// read, with no effect but the access counts, until the scheduler's next event; when so the
// counts are added at once. The VDP2 status register changes only at the raster's phases.
bool SteadyReads(const SH2& cpu, uint32_t a, uint32_t size, uint64_t reads);

// The memory routines of the translated accesses, out of line and cold: the fast paths below
// stay small enough to inline, and guest registers stay in host registers around them.
[[gnu::cold, gnu::noinline]] inline uint32_t SlowRead(SH2& cpu, uint32_t a, uint32_t size, uint64_t c) {
  cpu.cycles = c;
  if (size == 1) return Sext8(cpu.Read8(a));
  if (size == 2) return Sext16(cpu.Read16(a));
  return cpu.Read32(a);
}

[[gnu::cold, gnu::noinline]] inline void SlowWrite(SH2& cpu, uint32_t a, uint32_t size, uint32_t v, uint64_t c) {
  cpu.cycles = c;
  if (size == 1)
    cpu.Write8(a, v & 0xFFu);
  else if (size == 2)
    cpu.Write16(a, v & 0xFFFFu);
  else
    cpu.Write32(a, v);
}

// The translation's stores, counted locally and added to the activity count before anything
// can look at it: a memory routine, a guest call, the exit.
struct Activity {
  uint64_t n = 0;
  void Flush() {
    machine::g_activity += n;
    n = 0;
  }
  ~Activity() { machine::g_activity += n; }
};

// Loads sign-extend; `c` is the cycle count before the accessing instruction. The translation
// keeps guest registers in locals; `sync` writes them back before a memory routine runs. `io`
// is set when the access went to a memory routine: only then can an interrupt have been raised.
template <class Sync>
[[gnu::always_inline]] inline uint32_t Load8(SH2& cpu, uint32_t a, uint64_t c, const Sync& sync, bool& io) {
  if (const unsigned char* p = LoadHost(a, ~0u)) [[likely]] return Sext8(p[0]);
  io = true;
  sync();
  return SlowRead(cpu, a, 1, c);
}

template <class Sync>
[[gnu::always_inline]] inline uint32_t Load16(SH2& cpu, uint32_t a, uint64_t c, const Sync& sync, bool& io) {
  if (const unsigned char* p = LoadHost(a, ~1u)) [[likely]] return Sext16((uint32_t{p[0]} << 8) | p[1]);
  io = true;
  sync();
  return SlowRead(cpu, a, 2, c);
}

template <class Sync>
[[gnu::always_inline]] inline uint32_t Load32(SH2& cpu, uint32_t a, uint64_t c, const Sync& sync, bool& io) {
  if (const unsigned char* p = LoadHost(a, ~3u)) [[likely]]
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  io = true;
  sync();
  return SlowRead(cpu, a, 4, c);
}

template <class Sync>
[[gnu::always_inline]] inline void Store8(SH2& cpu, uint32_t a, uint32_t v, uint64_t c, const Sync& sync, bool& io,
                                            Activity& act) {
  ++act.n;
  if (unsigned char* p = StoreHost(a, ~0u)) [[likely]] {
    p[0] = static_cast<unsigned char>(v);
    machine::NoteCodeWrite(p);
    return;
  }
  io = true;
  sync();
  SlowWrite(cpu, a, 1, v, c);
}

template <class Sync>
[[gnu::always_inline]] inline void Store16(SH2& cpu, uint32_t a, uint32_t v, uint64_t c, const Sync& sync, bool& io,
                                            Activity& act) {
  ++act.n;
  if (unsigned char* p = StoreHost(a, ~1u)) [[likely]] {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
    machine::NoteCodeWrite(p);
    return;
  }
  io = true;
  sync();
  SlowWrite(cpu, a, 2, v, c);
}

template <class Sync>
[[gnu::always_inline]] inline void Store32(SH2& cpu, uint32_t a, uint32_t v, uint64_t c, const Sync& sync, bool& io,
                                            Activity& act) {
  ++act.n;
  if (unsigned char* p = StoreHost(a, ~3u)) [[likely]] {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
    machine::NoteCodeWrite(p);
    return;
  }
  io = true;
  sync();
  SlowWrite(cpu, a, 4, v, c);
}

// After an SR write and at the end of a delayed branch; `sr` is the translation's SR.
inline void UpdatePending(SH2& cpu, uint32_t sr) { cpu.interruptPending = cpu.pendingLevel > ((sr >> 4) & 15u) ? 1 : 0; }

inline uint64_t Mac(const SH2& cpu) { return (uint64_t{cpu.MACH} << 32) | cpu.MACL; }
inline void SetMac(SH2& cpu, uint64_t v) {
  cpu.MACL = static_cast<uint32_t>(v);
  cpu.MACH = static_cast<uint32_t>(v >> 32);
}

// MAC.L after both reads; with S set the exact sum saturates to 48 bits.
inline void MacL(SH2& cpu, uint32_t sr, int32_t a, int32_t b) {
  const int64_t p = int64_t{a} * b;
  if ((sr & machine::kSrS) == 0) {
    SetMac(cpu, Mac(cpu) + static_cast<uint64_t>(p));
    return;
  }
  __int128 s = static_cast<__int128>(static_cast<int64_t>(Mac(cpu))) + p;
  constexpr __int128 kMax = (__int128{1} << 47) - 1;
  constexpr __int128 kMin = -(__int128{1} << 47);
  if (s > kMax) s = kMax;
  if (s < kMin) s = kMin;
  SetMac(cpu, static_cast<uint64_t>(static_cast<int64_t>(s)));
}

// MAC.W after both reads; with S set MACL saturates to 32 bits and MACH bit 0 notes it.
inline void MacW(SH2& cpu, uint32_t sr, int32_t a, int32_t b) {
  const int64_t p = int64_t{a} * b;
  if ((sr & machine::kSrS) == 0) {
    SetMac(cpu, Mac(cpu) + static_cast<uint64_t>(p));
    return;
  }
  const int64_t s = int64_t{static_cast<int32_t>(cpu.MACL)} + p;
  if (s > INT32_MAX) {
    cpu.MACL = 0x7FFFFFFFu;
    cpu.MACH |= 1;
  } else if (s < INT32_MIN) {
    cpu.MACL = 0x80000000u;
    cpu.MACH |= 1;
  } else {
    cpu.MACL = static_cast<uint32_t>(s);
  }
}

// One DIV1 step on Rn, Rm and SR (Q, M and T live in SR).
inline void Div1(uint32_t& rn, uint32_t divisor, uint32_t& sr) {
  const uint32_t q = (sr >> 8) & 1, mm = (sr >> 9) & 1;
  const uint32_t b = rn >> 31;
  const uint32_t shifted = (rn << 1) | (sr & 1u);
  uint32_t c;
  if (q != mm) {
    rn = shifted + divisor;
    c = rn < shifted;
  } else {
    rn = shifted - divisor;
    c = shifted < divisor;
  }
  const uint32_t newQ = mm ^ b ^ c;
  sr = (sr & ~0x101u) | (newQ << 8) | (newQ == mm ? 1u : 0u);
}

}  // namespace gen
}  // namespace quorvalin
