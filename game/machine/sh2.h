#pragma once
// One SH-2 CPU (SH7604 core with its on-chip modules). The interpreter, the scheduler, the
// runtime and every generated block work on this record field by field: the fields, their order
// and their widths are fixed. Never add, remove or reorder a field.

#include <cstddef>
#include <cstdint>

#include "game/machine/sh2_bus.h"
#include "game/machine/sh2_decode.h"

namespace quorvalin {
struct Archive;
}

namespace quorvalin::machine {

struct SH2;

// The translated-code hook: runs translated code for the CPU's PC and returns true, or returns
// false to ask for one interpreted instruction.
using SH2Hook = bool (*)(SH2& cpu, unsigned long limit, void* context);

// SR bits that can ever be set.
inline constexpr uint32_t kSrT = 0x001;
inline constexpr uint32_t kSrS = 0x002;
inline constexpr uint32_t kSrI = 0x0F0;
inline constexpr uint32_t kSrQ = 0x100;
inline constexpr uint32_t kSrM = 0x200;
inline constexpr uint32_t kSrMask = 0x3F3;

// Pending interrupt sources.
enum InterruptSource : uint8_t {
  kSourceNone = 0,
  kSourceNmi = 1,
  kSourceExternal = 2,
  kSourceDivu = 3,
  kSourceDma0 = 4,
  kSourceDma1 = 5,
  kSourceFrtCapture = 6,
  kSourceFrtCompare = 7,
  kSourceFrtOverflow = 8,
};

// Last-loaded register: none.
inline constexpr uint8_t kNoLoad = 0xFF;

struct DmaChannel {
  uint32_t SAR;
  uint32_t DAR;
  uint32_t TCR;  // 24 bits
  uint32_t CHCR;
  uint8_t DRCR;
};

struct SH2 {
  SH2(SH2Bus& bus, bool isMaster);

  // --- state (order is a contract) ---
  uint32_t R[16];
  uint32_t PC;
  uint32_t PR;
  uint32_t GBR;
  uint32_t VBR;
  uint32_t MACL;  // MACL then MACH: one little-endian 64-bit MAC
  uint32_t MACH;
  uint32_t SR;
  uint8_t interruptPending;  // pending level > SR.I
  uint8_t interruptWindow;   // 0 after LDC/LDS/STC/STS, else 1
  uint8_t inDelaySlot;
  uint32_t delayTarget;
  uint8_t lastLoaded;  // written by generated code only: 0-15 Rn, 16 PR, 0xFF none
  uint64_t cycles;
  uint32_t resumeIndex;  // block index + 1 of an interrupted multi-block function, 0 none
  uint8_t leaveNow;
  uint8_t idle;
  uint8_t sleeping;
  uint8_t recalculate;
  uint8_t pendingLevel;  // 0 none, 16 NMI
  uint8_t pendingVector;
  uint8_t pendingSource;  // InterruptSource
  uint8_t externalLevel;
  uint8_t externalVector;
  uint8_t nmi;
  uint16_t ICR;
  uint16_t IPRA;  // 15-12 DIVU, 11-8 DMA, 7-4 watchdog
  uint16_t IPRB;  // 15-12 serial, 11-8 FRT
  uint16_t VCRA;
  uint16_t VCRB;
  uint16_t VCRC;  // 14-8 input capture, 6-0 output compare
  uint16_t VCRD;  // 14-8 overflow
  uint16_t VCRWDT;
  uint16_t VCRDIV;
  uint32_t VCRDMA0;
  uint32_t VCRDMA1;
  SH2Bus* machine;
  bool master;
  SH2Hook hook;
  void* hookContext;
  uint8_t TIER;
  uint8_t FTCSR;
  uint8_t TCR;
  uint8_t TOCR;
  uint16_t FRC;
  uint16_t OCRA;
  uint16_t OCRB;
  uint16_t FICR;
  uint8_t frtTemp;
  uint8_t frtReserved[3];
  uint64_t frtPrescaler;  // CPU cycles not yet turned into FRC counts
  uint32_t DVSR;
  uint32_t DVDNT;
  uint32_t DVCR;
  uint32_t DVDNTH;
  uint32_t DVDNTL;
  uint32_t DVDNTHCopy;
  uint32_t DVDNTLCopy;
  DmaChannel dma[2];
  uint32_t DMAOR;
  uint8_t CCR;
  uint64_t frtTimeBase;  // cycle-counter value up to which the FRT has been brought
  uint8_t cache[4096];   // data array, RAM at 0xC0000000-0xDFFFFFFF

  // --- interpreter ---
  void Execute(uint16_t opcode);
  uint32_t RazoriInterpretNext();
  // RazoriInterpretNext for `op`, the opcode at PC fetched already (PC in work RAM or the ROM,
  // where fetching has no effect).
  uint32_t RazoriInterpretFetched(uint16_t op);
  uint64_t Advance(uint64_t limit, uint64_t now);

  // --- memory (routing, byte order, diagnostics) ---
  uint32_t Read8(uint32_t address);
  uint32_t Read16(uint32_t address);
  uint32_t Read32(uint32_t address);
  void Write8(uint32_t address, uint32_t value);
  void Write16(uint32_t address, uint32_t value);
  void Write32(uint32_t address, uint32_t value);
  uint16_t FetchOpcode() const;

  // --- on-chip modules, interrupts and exceptions ---
  uint32_t ReadRegister(uint32_t offset, uint32_t size);
  void WriteRegister(uint32_t offset, uint32_t size, uint32_t value);
  void Divide32();
  void Divide64();
  void RunDma(uint32_t channel);
  void SyncTimer();
  void TriggerInputCapture();
  void SetExternalInterrupt(uint8_t level, uint8_t vector);
  void SetNMI();
  void RecalcInterrupts();
  void TakeInterrupt();
  void EnterException(uint8_t vector, uint32_t returnAddress);
  void Reset(bool cold);

  // The SH2 save-state section (tag "SH2 ", 4337 bytes).
  void Serialize(Archive& archive);

  bool T() const { return SR & kSrT; }
  void SetT(bool t) { SR = (SR & ~kSrT) | (t ? kSrT : 0); }
  uint32_t InterruptMask() const { return (SR >> 4) & 15; }
};

// Byte runs that the state archive saves and generated code addresses directly.
static_assert(offsetof(SH2, R) == 0);
static_assert(offsetof(SH2, PC) == 64);
static_assert(offsetof(SH2, PR) == 68);
static_assert(offsetof(SH2, GBR) == 72);
static_assert(offsetof(SH2, VBR) == 76);
static_assert(offsetof(SH2, MACL) == 80);
static_assert(offsetof(SH2, MACH) == 84);
static_assert(offsetof(SH2, SR) == 88);
static_assert(offsetof(SH2, interruptPending) == 92);
static_assert(offsetof(SH2, interruptWindow) == 93);
static_assert(offsetof(SH2, inDelaySlot) == 94);
static_assert(offsetof(SH2, delayTarget) == 96);
static_assert(offsetof(SH2, lastLoaded) == 100);
static_assert(offsetof(SH2, cycles) == 104);
static_assert(offsetof(SH2, resumeIndex) == 112);
static_assert(offsetof(SH2, leaveNow) == 116);
static_assert(offsetof(SH2, idle) == 117);
static_assert(offsetof(SH2, sleeping) == 118);
static_assert(offsetof(SH2, recalculate) == 119);
// Interrupt block: one 32-byte run.
static_assert(offsetof(SH2, pendingLevel) == 120);
static_assert(offsetof(SH2, VCRDMA1) + sizeof(uint32_t) - offsetof(SH2, pendingLevel) == 32);
static_assert(offsetof(SH2, machine) == 152);
static_assert(offsetof(SH2, hook) == 168);
static_assert(offsetof(SH2, hookContext) == 176);
// FRT: one 24-byte run including the three reserved bytes.
static_assert(offsetof(SH2, TIER) == 184);
static_assert(offsetof(SH2, frtPrescaler) + sizeof(uint64_t) - offsetof(SH2, TIER) == 24);
// DIVU: one 28-byte run.
static_assert(offsetof(SH2, DVSR) == 208);
static_assert(offsetof(SH2, DVDNTLCopy) + sizeof(uint32_t) - offsetof(SH2, DVSR) == 28);
// DMA channels: one 40-byte run.
static_assert(sizeof(DmaChannel) == 20);
static_assert(offsetof(SH2, dma) == 236);
static_assert(offsetof(SH2, DMAOR) == 276);
static_assert(offsetof(SH2, CCR) == 280);
static_assert(offsetof(SH2, frtTimeBase) == 288);
static_assert(offsetof(SH2, cache) == 296);
static_assert(sizeof(SH2) == 296 + 4096);

}  // namespace quorvalin::machine

// Inline memory routines of the record.
#include "game/machine/sh2_memory.h"
