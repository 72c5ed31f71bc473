// The SCU: the interrupt controller in front of the master SH-2's external line, the three DMA
// levels and the register file (timer registers included; the timers count in the raster code).

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "game/machine/machine.h"
#include "game/machine/sh2_memory.h"

namespace quorvalin::machine {

namespace {

// SH-2 level of each internal source, by IST bit (bit 14 is never unmasked).
constexpr uint8_t kLevels[15] = {15, 14, 13, 12, 11, 10, 9, 8, 8, 6, 6, 5, 3, 2, 0};
// SH-2 level of A-bus interrupt n (IST bit 16 + n).
constexpr uint8_t kExternalLevels[16] = {7, 7, 7, 7, 4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1};

constexpr uint32_t kInternalMask = 0x3FFF;
constexpr uint32_t kImsMask = 0xBFFF;
constexpr uint32_t kImsExternal = 0x8000;
constexpr uint32_t kAddressMask = 0x07FFFFFF;

// Diagnostics, read once.
const bool g_cdLog = std::getenv("QUORVALIN_CD_LOG") != nullptr;
const bool g_dmaTrace = std::getenv("QUORVALIN_DMA_TRACE") != nullptr;
unsigned g_externalLogged = 0;
unsigned g_dmaTraced = 0;
unsigned g_tablesCut = 0;

// Levels whose transfer is in progress: a transfer that writes its own enable register (through
// the SCU window) must not start itself again from inside itself.
uint8_t g_dmaBusy = 0;

// An indirect run stops once it has moved this much: more than every memory of the console
// together, many times over, so only a table without an end entry gets there.
constexpr uint64_t kIndirectByteLimit = 0x1000000;

bool InScuWindow(uint32_t a) { return (a & 0x07FF0000) == 0x05FE0000; }

// The end of the memory behind a table address (its mirrors counted as separate areas).
uint32_t AreaEnd(uint32_t a) {
  struct Area {
    uint32_t start, end, size;
  };
  static constexpr Area kAreas[] = {
      {0x00000000, 0x00100000, 0x80000},  // ROM
      {0x05A00000, 0x05B00000, 0x80000},  // sound RAM
      {0x05C00000, 0x05C80000, 0x80000},  // VDP1 VRAM
      {0x05C80000, 0x05D00000, 0x40000},  // VDP1 frame buffer
      {0x05E00000, 0x05F00000, 0x80000},  // VDP2 VRAM
      {0x05F00000, 0x05F80000, 0x1000},   // colour RAM
  };
  uint32_t size = 0x100000;  // work RAM and every other area
  for (const Area& area : kAreas) {
    if (a >= area.start && a < area.end) size = area.size;
  }
  return (a & ~(size - 1)) + size;
}

// A 32-bit word as the DMA reads it: two 16-bit bus reads, or the SCU register itself.
uint32_t FetchWord(Machine& m, uint32_t a) {
  a &= kAddressMask & ~3u;
  if (InScuWindow(a)) return m.ScuRead(a & 0xFC);
  return (uint32_t{m.BusRead16(a)} << 16) | m.BusRead16(a + 2);
}

// A 32-bit destination unit, by its own address.
void StoreWord(Machine& m, uint32_t a, uint32_t v) {
  a &= kAddressMask;
  if (InScuWindow(a)) {
    m.ScuWrite(a & 0xFC, v);
  } else if (a >= 0x01000000 && a < 0x02000000) {
    m.BusWrite16(a, static_cast<uint16_t>(v));  // SINIT/MINIT: one trigger
  } else {
    m.BusWrite16(a, static_cast<uint16_t>(v >> 16));
    m.BusWrite16(a + 2, static_cast<uint16_t>(v));
  }
}

// The source as a byte stream: words are fetched at the aligned address and used from the
// address's byte on; each further fetch is `step` bytes on.
struct Source {
  Machine& m;
  uint32_t next;  // address of the next fetch
  uint32_t step;
  unsigned skip;  // bytes of the first word that are not part of the stream
  unsigned index = 4;
  uint32_t word = 0;

  Source(Machine& machine, uint32_t address, uint32_t readStep)
      : m(machine), next(address & ~3u), step(readStep), skip(address & 3) {}

  uint8_t Byte() {
    if (index == 4) {
      word = FetchWord(m, next);
      next += step;
      index = skip;
      skip = 0;
    }
    return static_cast<uint8_t>(word >> (24 - 8 * index++));
  }
};

// One transfer of `count` bytes; returns the write address after it.
uint32_t Transfer(Machine& m, Source& src, uint32_t write, uint32_t count, uint32_t writeStep) {
  const uint32_t start = write & kAddressMask;
  if (start >= 0x05A00000 && start < 0x05FE0000) {
    // B-bus: 16-bit units.
    for (; count >= 2; count -= 2) {
      const uint8_t hi = src.Byte();
      const uint8_t lo = src.Byte();
      m.BusWrite16(write & kAddressMask & ~1u, static_cast<uint16_t>((hi << 8) | lo));
      write += writeStep;
    }
    if (count != 0) {
      m.BusWrite8(write & kAddressMask, src.Byte());
      write += writeStep;
    }
    return write;
  }
  const uint32_t advance = writeStep != 0 ? 4 : 0;
  while (count != 0) {
    if (count >= 4 && (write & 3) == 0) {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v = (v << 8) | src.Byte();
      StoreWord(m, write, v);
      write += advance;
      count -= 4;
    } else {
      m.BusWrite8(write & kAddressMask, src.Byte());
      if (writeStep != 0) ++write;
      --count;
    }
  }
  return write;
}

void Trace(const Machine& m, unsigned level, bool indirect, uint32_t read, uint32_t write,
           uint32_t count) {
  if (!g_dmaTrace || g_dmaTraced >= 400 || m.clock == 0 || m.now / m.clock <= 59) return;
  ++g_dmaTraced;
  const ScuDmaLevel& d = m.scu.dma[level];
  std::fprintf(stderr, "dma%u %s %08X -> %08X, %X bytes (+%u/+%u) trigger %u\n", level,
               indirect ? "indirect" : "direct", read, write, count, d.readStep, d.writeStep,
               unsigned{d.startFactor});
}

}  // namespace

void Machine::ScuReset() {
  scu = {};
  scu.IMS = kImsMask;
  for (ScuDmaLevel& d : scu.dma) {
    d.readStep = 4;
    d.writeStep = 2;
    d.startFactor = kFactorEnableWrite;
  }
  master.SetExternalInterrupt(0, 0);
  slave.SetExternalInterrupt(0, 0);
}

void Machine::ScuRaise(unsigned bit) {
  if (bit >= 32) return;
  const uint32_t mask = 1u << bit;
  if (scu.IST & mask) return;
  scu.IST |= mask;
  ScuUpdateInterrupt();
}

void Machine::ScuUpdateInterrupt() {
  const uint32_t internal = scu.IST & ~scu.IMS & kInternalMask;
  const uint32_t external = (scu.IMS & kImsExternal) ? 0 : scu.IST >> 16;
  if (internal == 0 && external == 0) return;

  const unsigned i = internal ? std::countr_zero(internal) : 0;
  const unsigned level = kLevels[i];
  const unsigned n = external ? std::countr_zero(external) : 0;
  const unsigned externalLevel = external ? kExternalLevels[n] : 1;

  if (internal != 0 && level >= externalLevel) {
    // An internal source pre-empts a served one of lower priority (a higher bit number), which
    // is pended again; an external one in service counts as bit 0 and is never pre-empted.
    if (scu.inService != 0) {
      const unsigned served = scu.inService >> 4;
      if (served <= i) return;
      scu.IST |= 1u << served;
    }
    scu.IST &= ~(1u << i);
    scu.inService = static_cast<uint8_t>(i * 16 + level);
    master.SetExternalInterrupt(static_cast<uint8_t>(level), static_cast<uint8_t>(0x40 + i));
    return;
  }

  if (scu.inService != 0) return;
  scu.IST &= ~(1u << (16 + n));
  scu.inService = static_cast<uint8_t>(externalLevel);
  if (g_cdLog && g_externalLogged < 8) {
    ++g_externalLogged;
    std::fprintf(stderr, "scu: external interrupt %u, level %u, vector %02X\n", n, externalLevel,
                 0x50 + n);
  }
  master.SetExternalInterrupt(static_cast<uint8_t>(externalLevel), static_cast<uint8_t>(0x50 + n));
}

void Machine::AcknowledgeExternalInterrupt(SH2& cpu) {
  if (&cpu != &master) {
    cpu.SetExternalInterrupt(0, 0);
    return;
  }
  // Taking the interrupt masks every source until the game writes IMS again.
  if (scu.inService != 0) {
    scu.inService = 0;
    scu.IMS = kImsMask;
  }
  master.SetExternalInterrupt(0, 0);
}

// Register block (offset, register: meaning). Level L's registers sit at 0x20 x L:
//   +00 DxR   read address (27 bits)
//   +04 DxW   write address (27 bits); the table address in indirect mode
//   +08 DxC   count: 20 bits on level 0, 12 bits on levels 1 and 2
//   +0C DxAD  bit 8 read step 4 (else 0); bits 0-2 write step 1 << n (0 for n = 0)
//   +10 DxEN  bit 8 enable; bit 0 start (start factor 7 only)
//   +14 DxMD  bit 24 indirect; bit 16 read update; bit 8 write update; bits 0-2 start factor
//   +18, +1C  DMA stop/status: kept
//   60-78, 80-8C DSP registers: kept; 7C DSTA reads 0
//   90 T0C    timer-0 compare (10 bits)
//   94 T1S    timer-1 reload (9 bits)
//   98 T1MD   bit 0 timer enable; bit 8 timer 1 only on the timer-0 compare line
//   A0 IMS    interrupt mask (reads back the mask)
//   A4 IST    interrupt status: written zero bits acknowledge (reads back the status)
//   A8-C4     A-bus and refresh registers: kept
//   C8 VER    version: reads 4
uint32_t Machine::ScuRead(uint32_t offset) {
  offset &= 0xFC;
  switch (offset) {
    case 0x7C:
      return 0;
    case 0xA0:
      return scu.IMS;
    case 0xA4:
      return scu.IST;
    case 0xC8:
      return 4;
    default:
      return scu.regs[offset >> 2];
  }
}

void Machine::ScuWrite(uint32_t offset, uint32_t value) {
  offset &= 0xFC;
  scu.regs[offset >> 2] = value;
  if (offset < 0x60) {
    const unsigned level = offset >> 5;
    ScuDmaLevel& d = scu.dma[level];
    switch (offset & 0x1F) {
      case 0x00:
        d.readAddress = value & kAddressMask;
        break;
      case 0x04:
        d.writeAddress = value & kAddressMask;
        break;
      case 0x08:
        d.count = value & (level == 0 ? 0xFFFFF : 0xFFF);
        break;
      case 0x0C:
        d.readStep = (value & 0x100) ? 4 : 0;
        d.writeStep = (value & 7) ? 1u << (value & 7) : 0;
        break;
      case 0x10:
        d.enabled = (value >> 8) & 1;
        if (d.enabled && d.startFactor == kFactorEnableWrite && (value & 1)) ScuRunDma(level);
        break;
      case 0x14:
        d.indirect = (value >> 24) & 1;
        d.readUpdate = (value >> 16) & 1;
        d.writeUpdate = (value >> 8) & 1;
        d.startFactor = value & 7;
        break;
      default:
        break;
    }
    return;
  }
  switch (offset) {
    case 0x90:
      scu.timer0Compare = value & 0x3FF;
      break;
    case 0x94:
      scu.timer1Reload = value & 0x1FF;
      break;
    case 0x98:
      scu.timerEnable = value & 1;
      scu.timer1Mode = (value >> 8) & 1;
      break;
    case 0xA0:
      scu.IMS = value & kImsMask;
      ScuUpdateInterrupt();
      break;
    case 0xA4:
      scu.IST &= value;
      break;
    default:
      break;
  }
}

void Machine::ScuRunDma(unsigned level) {
  if (level > 2) return;
  const uint8_t busy = static_cast<uint8_t>(1u << level);
  if (g_dmaBusy & busy) return;
  g_dmaBusy |= busy;

  ScuDmaLevel& d = scu.dma[level];
  const uint32_t largest = level == 0 ? 0x100000 : 0x1000;

  if (!d.indirect) {
    const uint32_t count = d.count != 0 ? d.count : largest;
    Trace(*this, level, false, d.readAddress, d.writeAddress, count);
    Source src(*this, d.readAddress, d.readStep);
    const uint32_t write = Transfer(*this, src, d.writeAddress, count, d.writeStep);
    if (d.readUpdate) d.readAddress = src.next & kAddressMask;
    if (d.writeUpdate) d.writeAddress = write & kAddressMask;
  } else {
    // A table ends at the entry with bit 31 of its third word set. A table cannot run past
    // the end of the memory it lies in, and a walk that keeps going has no end entry.
    uint32_t table = d.writeAddress & kAddressMask;
    const uint32_t tableEnd = AreaEnd(table);
    const uint32_t tableStart = table;
    uint64_t moved = 0;
    unsigned entries = 0;
    for (;;) {
      if (table >= tableEnd || moved >= kIndirectByteLimit) {
        if (g_tablesCut < 8) {
          ++g_tablesCut;
          std::fprintf(stderr,
                       "scu: level %u indirect table at %08X has no end entry; stopped after %u "
                       "entries\n",
                       level, tableStart, entries);
        }
        break;
      }
      const uint32_t w0 = FetchWord(*this, table);
      const uint32_t w1 = FetchWord(*this, table + 4);
      const uint32_t w2 = FetchWord(*this, table + 8);
      table += 12;
      ++entries;
      uint32_t count = w0 & 0xFFFFF;
      if (count == 0) count = largest;
      const uint32_t write = w1 & kAddressMask;
      const uint32_t read = w2 & kAddressMask;
      Trace(*this, level, true, read, write, count);
      Source src(*this, read, 4);
      Transfer(*this, src, write, count, d.writeStep);
      moved += count;
      if (w2 & 0x80000000u) break;
    }
    if (d.writeUpdate) d.writeAddress = table & kAddressMask;
  }

  g_dmaBusy &= static_cast<uint8_t>(~busy);
  ++g_activity;
  ScuRaise(11 - level);
}

void Machine::ScuTriggerDma(unsigned factor) {
  for (unsigned level = 0; level < 3; ++level) {
    const ScuDmaLevel& d = scu.dma[level];
    if (d.enabled && d.startFactor == factor) ScuRunDma(level);
  }
}

}  // namespace quorvalin::machine
