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

// The host byte of a load outside high work RAM: low work RAM, then the ROM; null for the slow
// routine.
[[gnu::always_inline]] inline const unsigned char* LoadOther(uint32_t a, uint32_t alignMask) {
  if ((a & 0xC7F00000u) == 0x00200000u) return g_ramLow != nullptr ? g_ramLow + (a & 0xFFFFFu & alignMask) : nullptr;
  if ((a & 0xC7F00000u) == 0) return g_rom != nullptr ? g_rom + (a & 0x7FFFFu & alignMask) : nullptr;
  return nullptr;
}

// Host byte of a load: high and low work RAM, then the ROM; null for the slow routine.
inline const unsigned char* LoadHost(uint32_t a, uint32_t alignMask) {
  if ((a & 0xC6000000u) == 0x06000000u) return g_ramHigh != nullptr ? g_ramHigh + (a & 0xFFFFFu & alignMask) : nullptr;
  return LoadOther(a, alignMask);
}

// The memory pointers, held in locals for one translation: a store through a byte pointer could
// alias any global, so reading the globals at every access would read them again after every
// store. Read at the start and after a guest call; no memory routine moves them. High work RAM,
// the expected window, is the attach's `g_highWindow`; other windows read the globals.
// `highTag` is what `a & 0xC6000000` gives for high work RAM when it has a window, and a value
// no address gives when it has none, so that one compare tests both.
struct Mem {
  unsigned char* high;
  unsigned char* low;
  const uint8_t* highLines;
  uint32_t highTag;
  [[gnu::always_inline]] void Read() {
    high = g_highWindow.ram;
    low = g_ramLow;
    highLines = g_highWindow.lines;
    highTag = high != nullptr ? 0x06000000u : 1u;
  }
};

// Big-endian units at a host byte.
[[gnu::always_inline]] inline uint32_t Get16(const unsigned char* p) {
  uint16_t v;
  __builtin_memcpy(&v, p, 2);
  return __builtin_bswap16(v);
}
[[gnu::always_inline]] inline uint32_t Get32(const unsigned char* p) {
  uint32_t v;
  __builtin_memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
[[gnu::always_inline]] inline void Put16(unsigned char* p, uint32_t v) {
  const uint16_t w = __builtin_bswap16(static_cast<uint16_t>(v));
  __builtin_memcpy(p, &w, 2);
}
[[gnu::always_inline]] inline void Put32(unsigned char* p, uint32_t v) {
  const uint32_t w = __builtin_bswap32(v);
  __builtin_memcpy(p, &w, 4);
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

// Loads sign-extend; `c` is the cycle count before the accessing instruction. The translation
// keeps guest registers in locals; `sync` writes them back (and adds the stores counted in the
// translation's local to the activity count) before a memory routine runs. `io` is set when the
// access went to a memory routine: only then can an interrupt have been raised.
template <class Sync>
[[gnu::always_inline]] inline uint32_t Slow(SH2& cpu, Mem& mem, uint32_t a, uint32_t size, uint64_t c, const Sync& sync,
                                            bool& io) {
  io = true;
  sync();
  (void)mem;
  return SlowRead(cpu, a, size, c);
}

// A unit of kBytes (1, 2 or 4) at a host byte, sign-extended.
template <uint32_t kBytes>
[[gnu::always_inline]] inline uint32_t GetUnit(const unsigned char* p) {
  if constexpr (kBytes == 1)
    return Sext8(p[0]);
  else if constexpr (kBytes == 2)
    return Sext16(Get16(p));
  else
    return Get32(p);
}

// A unit of kBytes stored at a host byte.
template <uint32_t kBytes>
[[gnu::always_inline]] inline void PutUnit(unsigned char* p, uint32_t v) {
  if constexpr (kBytes == 1)
    p[0] = static_cast<unsigned char>(v);
  else if constexpr (kBytes == 2)
    Put16(p, v);
  else
    Put32(p, v);
}

// A load of kBytes at `a`. The high work RAM path tests nothing but the address; the others go
// through LoadOther, then the memory routine.
template <uint32_t kBytes, class Sync>
[[gnu::always_inline]] inline uint32_t Load(SH2& cpu, Mem& mem, uint32_t a, uint64_t c, const Sync& sync, bool& io) {
  if ((a & 0xC6000000u) == mem.highTag) [[likely]]
    return GetUnit<kBytes>(mem.high + (a & 0xFFFFFu & ~(kBytes - 1)));
  if ((a & 0xC6000000u) != 0x06000000u)
    if (const unsigned char* p = LoadOther(a, ~(kBytes - 1))) return GetUnit<kBytes>(p);
  return Slow(cpu, mem, a, kBytes, c, sync, io);
}

template <class Sync>
[[gnu::always_inline]] inline uint32_t Load8(SH2& cpu, Mem& mem, uint32_t a, uint64_t c, const Sync& sync, bool& io) {
  return Load<1>(cpu, mem, a, c, sync, io);
}

template <class Sync>
[[gnu::always_inline]] inline uint32_t Load16(SH2& cpu, Mem& mem, uint32_t a, uint64_t c, const Sync& sync, bool& io) {
  return Load<2>(cpu, mem, a, c, sync, io);
}

template <class Sync>
[[gnu::always_inline]] inline uint32_t Load32(SH2& cpu, Mem& mem, uint32_t a, uint64_t c, const Sync& sync, bool& io) {
  return Load<4>(cpu, mem, a, c, sync, io);
}

// A PC-relative load whose host offset the translator knows: `a` lies in the same work RAM as
// the translation's own code (`host`), at `offset`.
template <class Sync>
[[gnu::always_inline]] inline uint32_t LoadAt16(SH2& cpu, Mem& mem, const unsigned char* host, uint32_t offset,
                                                uint32_t a, uint64_t c, const Sync& sync, bool& io) {
  if (host != nullptr) [[likely]] return Sext16(Get16(host + offset));
  return Slow(cpu, mem, a, 2, c, sync, io);
}

template <class Sync>
[[gnu::always_inline]] inline uint32_t LoadAt32(SH2& cpu, Mem& mem, const unsigned char* host, uint32_t offset,
                                                uint32_t a, uint64_t c, const Sync& sync, bool& io) {
  if (host != nullptr) [[likely]] return Get32(host + offset);
  return Slow(cpu, mem, a, 4, c, sync, io);
}

// Stores count themselves in `act`, the translation's local, added to the activity count by
// `sync` before anything can look at it: a memory routine, a guest call, the exit. A store to
// high work RAM tests its code-map line without a bounds test; low work RAM takes the machine's
// own test; the rest go to the memory routine.
template <class Sync>
[[gnu::always_inline]] inline void SlowStore(SH2& cpu, Mem& mem, uint32_t a, uint32_t size, uint32_t v, uint64_t c,
                                             const Sync& sync, bool& io) {
  io = true;
  sync();
  (void)mem;
  SlowWrite(cpu, a, size, v, c);
}

// The host byte of a store outside high work RAM: low work RAM only.
[[gnu::always_inline]] inline unsigned char* StoreOther(uint32_t a, uint32_t alignMask) {
  if ((a & 0xC7F00000u) == 0x00200000u && g_ramLow != nullptr) return g_ramLow + (a & 0xFFFFFu & alignMask);
  return nullptr;
}

[[gnu::always_inline]] inline void NoteHighWrite(const Mem& m, uint32_t offset, uint32_t bytes) {
  if (m.highLines[offset >> 6] != 0) [[unlikely]]
    machine::NoteCodeLine(m.highLines + (offset >> 6), offset & 63, bytes);
}

// A store of kBytes (1, 2 or 4) at `a`.
template <uint32_t kBytes, class Sync>
[[gnu::always_inline]] inline void Store(SH2& cpu, Mem& mem, uint32_t a, uint32_t v, uint64_t c, const Sync& sync,
                                         bool& io, uint64_t& act) {
  ++act;
  if ((a & 0xC6000000u) == mem.highTag) [[likely]] {
    const uint32_t offset = a & 0xFFFFFu & ~(kBytes - 1);
    PutUnit<kBytes>(mem.high + offset, v);
    NoteHighWrite(mem, offset, kBytes);
    return;
  }
  if ((a & 0xC6000000u) != 0x06000000u)
    if (unsigned char* p = StoreOther(a, ~(kBytes - 1))) {
      PutUnit<kBytes>(p, v);
      machine::NoteCodeWrite(p, kBytes);
      return;
    }
  SlowStore(cpu, mem, a, kBytes, v, c, sync, io);
}

template <class Sync>
[[gnu::always_inline]] inline void Store8(SH2& cpu, Mem& mem, uint32_t a, uint32_t v, uint64_t c, const Sync& sync,
                                          bool& io, uint64_t& act) {
  Store<1>(cpu, mem, a, v, c, sync, io, act);
}

template <class Sync>
[[gnu::always_inline]] inline void Store16(SH2& cpu, Mem& mem, uint32_t a, uint32_t v, uint64_t c, const Sync& sync,
                                           bool& io, uint64_t& act) {
  Store<2>(cpu, mem, a, v, c, sync, io, act);
}

template <class Sync>
[[gnu::always_inline]] inline void Store32(SH2& cpu, Mem& mem, uint32_t a, uint32_t v, uint64_t c, const Sync& sync,
                                           bool& io, uint64_t& act) {
  Store<4>(cpu, mem, a, v, c, sync, io, act);
}

// The bulk iterations of a counted loop: accesses on high work RAM's fast path whose whole run
// Covers has checked, so they test nothing.
template <uint32_t kBytes>
[[gnu::always_inline]] inline uint32_t RawLoad(const Mem& mem, uint32_t a) {
  return GetUnit<kBytes>(mem.high + (a & 0xFFFFFu & ~(kBytes - 1)));
}

template <uint32_t kBytes>
[[gnu::always_inline]] inline void RawStore(Mem& mem, uint32_t a, uint32_t v, uint64_t& act) {
  ++act;
  PutUnit<kBytes>(mem.high + (a & 0xFFFFFu & ~(kBytes - 1)), v);
}

// Whether the `runs` accesses of kBytes at a, a + stride, a + 2 * stride, ... all take high work
// RAM's fast path within one of its images, and, for stores, whether none of them lands on a
// code line or wraps around the window.
template <uint32_t kBytes>
inline bool Covers(const Mem& mem, uint32_t a, int64_t stride, uint64_t runs, bool store) {
  const int64_t first = a;
  const int64_t last = first + stride * static_cast<int64_t>(runs - 1);
  if (last < 0 || last > 0xFFFFFFFFll) return false;
  const uint32_t lo = static_cast<uint32_t>(first < last ? first : last);
  const uint32_t hi = static_cast<uint32_t>(first < last ? last : first);
  if ((lo & 0xC6000000u) != mem.highTag || (lo >> 25) != (hi >> 25)) return false;
  if (!store) return true;
  const uint32_t from = lo & 0xFFFFFu & ~(kBytes - 1);
  const uint32_t to = (hi & 0xFFFFFu & ~(kBytes - 1)) + kBytes;
  if (hi - lo >= 0x100000u - kBytes || to <= from) return false;
  for (uint32_t line = from >> 6; line <= (to - 1) >> 6; ++line)
    if (mem.highLines[line] != 0) return false;
  return true;
}

// After an SR write; `sr` is the translation's SR.
inline void UpdatePending(SH2& cpu, uint32_t sr) { cpu.interruptPending = cpu.pendingLevel > ((sr >> 4) & 15u) ? 1 : 0; }

// MACL and MACH, held in the translation's locals like the guest registers.
inline uint64_t Mac(uint32_t macl, uint32_t mach) { return (uint64_t{mach} << 32) | macl; }
inline void SetMac(uint32_t& macl, uint32_t& mach, uint64_t v) {
  macl = static_cast<uint32_t>(v);
  mach = static_cast<uint32_t>(v >> 32);
}

// MAC.L after both reads; with S set the exact sum saturates to 48 bits.
inline void MacL(uint32_t& macl, uint32_t& mach, uint32_t sr, int32_t a, int32_t b) {
  const int64_t p = int64_t{a} * b;
  if ((sr & machine::kSrS) == 0) {
    SetMac(macl, mach, Mac(macl, mach) + static_cast<uint64_t>(p));
    return;
  }
  __int128 s = static_cast<__int128>(static_cast<int64_t>(Mac(macl, mach))) + p;
  constexpr __int128 kMax = (__int128{1} << 47) - 1;
  constexpr __int128 kMin = -(__int128{1} << 47);
  if (s > kMax) s = kMax;
  if (s < kMin) s = kMin;
  SetMac(macl, mach, static_cast<uint64_t>(static_cast<int64_t>(s)));
}

// MAC.W after both reads; with S set MACL saturates to 32 bits and MACH bit 0 notes it.
inline void MacW(uint32_t& macl, uint32_t& mach, uint32_t sr, int32_t a, int32_t b) {
  const int64_t p = int64_t{a} * b;
  if ((sr & machine::kSrS) == 0) {
    SetMac(macl, mach, Mac(macl, mach) + static_cast<uint64_t>(p));
    return;
  }
  const int64_t s = int64_t{static_cast<int32_t>(macl)} + p;
  if (s > INT32_MAX) {
    macl = 0x7FFFFFFFu;
    mach |= 1;
  } else if (s < INT32_MIN) {
    macl = 0x80000000u;
    mach |= 1;
  } else {
    macl = static_cast<uint32_t>(s);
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
