// The SH-2's on-chip register file at 0xFFFFFE00-0xFFFFFFFF. The memory routing hands over the
// offset (address AND 0x1FF, aligned to the access size) and the size in bytes.

#include <cstdint>

#include "game/machine/sh2.h"

namespace quorvalin::machine {

namespace {

// Byte-register area, offsets 0x000-0x0FF (wider accesses are split into bytes, big-endian):
//   0x10  TIER    FRT interrupt enable: ICIE 0x80, OCIAE 0x08, OCIBE 0x04, OVIE 0x02, bit 0 reads 1
//   0x11  FTCSR   FRT status: ICF 0x80, OCFA 0x08, OCFB 0x04, OVF 0x02 (write 0 to clear), CCLRA 0x01
//   0x12  FRC H   free-running counter, high byte (a read latches the low byte into TEMP)
//   0x13  FRC L   low byte (read: TEMP; write: FRC = TEMP:value)
//   0x14  OCR H   output compare A or B (TOCR.OCRS), high byte through TEMP
//   0x15  OCR L   low byte
//   0x16  TCR     FRT timer control: IEDG 0x80, CKS1-0 clock select
//   0x17  TOCR    output compare control: OCRS 0x10, OLVLA 0x02, OLVLB 0x01 (bits 7-5 read 1)
//   0x18  FICR H  input capture, high byte (a read latches the low byte into TEMP)
//   0x19  FICR L  low byte (TEMP)
//   0x60  IPRB    priorities: 15-12 SCI, 11-8 FRT
//   0x62  VCRA    SCI vectors
//   0x64  VCRB    SCI vectors
//   0x66  VCRC    FRT vectors: 14-8 input capture, 6-0 output compare
//   0x68  VCRD    FRT vector: 14-8 overflow
//   0x71  DRCR0   DMA request/response selection, channel 0 (bits 1-0)
//   0x72  DRCR1   channel 1
//   0x92  CCR     cache control
//   0xE0  ICR     interrupt control
//   0xE2  IPRA    priorities: 15-12 DIVU, 11-8 DMAC, 7-4 WDT
//   0xE4  VCRWDT  watchdog vectors
//
// Long-register area, offsets 0x100-0x1FF (the register at offset AND 0x1FC; reads of 2 or 1
// bytes pick the big-endian part, writes of any size store the value as the whole register):
//   0x100 DVSR     divisor                    (mirror 0x120)
//   0x104 DVDNT    32-bit dividend / quotient (0x124; a write divides 32 / 32)
//   0x108 DVCR     division control: OVFIE 0x2, OVF 0x1 (0x128)
//   0x10C VCRDIV   division vector (0x12C)
//   0x110 DVDNTH   64-bit dividend high / remainder (0x130)
//   0x114 DVDNTL   64-bit dividend low / quotient (0x134; a write divides 64 / 32)
//   0x118 DVDNTH   second image (0x138)
//   0x11C DVDNTL   second image (0x13C)
//   0x180 SAR0     DMA source address, channel 0 (channel 1 at 0x190-0x19C)
//   0x184 DAR0     destination address
//   0x188 TCR0     transfer count, 24 bits (0 = 0x1000000)
//   0x18C CHCR0    channel control: DM 15-14, SM 13-12, TS 11-10, IE 0x4, TE 0x2, DE 0x1
//   0x1A0 VCRDMA0  DMA vector, channel 0 (channel 1 at 0x1A8)
//   0x1B0 DMAOR    DMA operation: PR 0x8, AE 0x4, NMIF 0x2, DME 0x1
//   0x1E0 BCR1     bus control 1 (read only here: bit 15 = slave)

constexpr uint8_t kTierWritable = 0x8E;
constexpr uint8_t kFtcsrFlags = 0x8E;
constexpr uint8_t kFtcsrCclra = 0x01;
constexpr uint8_t kTocrOcrs = 0x10;
constexpr uint32_t kChcrTe = 0x2;
constexpr uint32_t kDmaorFlags = 0x6;  // NMIF, AE: only cleared by writes

uint16_t SetHigh(uint16_t reg, uint32_t v) { return static_cast<uint16_t>((reg & 0x00FF) | ((v & 0xFF) << 8)); }
uint16_t SetLow(uint16_t reg, uint32_t v) { return static_cast<uint16_t>((reg & 0xFF00) | (v & 0xFF)); }

uint32_t ReadByteRegister(SH2& cpu, uint32_t offset) {
  switch (offset) {
    case 0x10: return cpu.TIER;
    case 0x11: cpu.SyncTimer(); return cpu.FTCSR;
    case 0x12:
      cpu.SyncTimer();
      cpu.frtTemp = static_cast<uint8_t>(cpu.FRC);
      return cpu.FRC >> 8;
    case 0x13: return cpu.frtTemp;
    case 0x14: return ((cpu.TOCR & kTocrOcrs) ? cpu.OCRB : cpu.OCRA) >> 8;
    case 0x15: return ((cpu.TOCR & kTocrOcrs) ? cpu.OCRB : cpu.OCRA) & 0xFF;
    case 0x16: return cpu.TCR;
    case 0x17: return cpu.TOCR;
    case 0x18:
      cpu.frtTemp = static_cast<uint8_t>(cpu.FICR);
      return cpu.FICR >> 8;
    case 0x19: return cpu.frtTemp;
    case 0x60: return cpu.IPRB >> 8;
    case 0x61: return cpu.IPRB & 0xFF;
    case 0x62: return cpu.VCRA >> 8;
    case 0x63: return cpu.VCRA & 0xFF;
    case 0x64: return cpu.VCRB >> 8;
    case 0x65: return cpu.VCRB & 0xFF;
    case 0x66: return cpu.VCRC >> 8;
    case 0x67: return cpu.VCRC & 0xFF;
    case 0x68: return cpu.VCRD >> 8;
    case 0x69: return cpu.VCRD & 0xFF;
    case 0x71: return cpu.dma[0].DRCR;
    case 0x72: return cpu.dma[1].DRCR;
    case 0x92: return cpu.CCR;
    case 0xE0: return cpu.ICR >> 8;
    case 0xE1: return cpu.ICR & 0xFF;
    case 0xE2: return cpu.IPRA >> 8;
    case 0xE3: return cpu.IPRA & 0xFF;
    case 0xE4: return cpu.VCRWDT >> 8;
    case 0xE5: return cpu.VCRWDT & 0xFF;
    default: return 0;
  }
}

void WriteByteRegister(SH2& cpu, uint32_t offset, uint32_t v) {
  v &= 0xFF;
  switch (offset) {
    case 0x10:
      cpu.TIER = static_cast<uint8_t>((v & kTierWritable) | 1);
      cpu.RecalcInterrupts();
      break;
    case 0x11:
      cpu.SyncTimer();
      cpu.FTCSR = static_cast<uint8_t>((cpu.FTCSR & v & kFtcsrFlags) | (v & kFtcsrCclra));
      cpu.RecalcInterrupts();
      break;
    case 0x12: cpu.frtTemp = static_cast<uint8_t>(v); break;
    case 0x13:
      cpu.SyncTimer();
      cpu.FRC = static_cast<uint16_t>((cpu.frtTemp << 8) | v);
      break;
    case 0x14: cpu.frtTemp = static_cast<uint8_t>(v); break;
    case 0x15:
      ((cpu.TOCR & kTocrOcrs) ? cpu.OCRB : cpu.OCRA) = static_cast<uint16_t>((cpu.frtTemp << 8) | v);
      break;
    case 0x16:
      cpu.SyncTimer();
      cpu.TCR = static_cast<uint8_t>(v & 0x83);
      break;
    case 0x17: cpu.TOCR = static_cast<uint8_t>((v & 0x13) | 0xE0); break;
    case 0x60:
      cpu.IPRB = SetHigh(cpu.IPRB, v);
      cpu.RecalcInterrupts();
      break;
    case 0x62: cpu.VCRA = SetHigh(cpu.VCRA, v); break;
    case 0x63: cpu.VCRA = SetLow(cpu.VCRA, v); break;
    case 0x64: cpu.VCRB = SetHigh(cpu.VCRB, v); break;
    case 0x65: cpu.VCRB = SetLow(cpu.VCRB, v); break;
    case 0x66: cpu.VCRC = SetHigh(cpu.VCRC, v); break;
    case 0x67: cpu.VCRC = SetLow(cpu.VCRC, v); break;
    case 0x68: cpu.VCRD = SetHigh(cpu.VCRD, v); break;
    case 0x71: cpu.dma[0].DRCR = static_cast<uint8_t>(v & 3); break;
    case 0x72: cpu.dma[1].DRCR = static_cast<uint8_t>(v & 3); break;
    case 0x92: cpu.CCR = static_cast<uint8_t>(v & 0xCF); break;
    case 0xE0: cpu.ICR = SetHigh(cpu.ICR, v); break;
    case 0xE1: cpu.ICR = SetLow(cpu.ICR, v); break;
    case 0xE2:
      cpu.IPRA = SetHigh(cpu.IPRA, v);
      cpu.RecalcInterrupts();
      break;
    case 0xE3:
      cpu.IPRA = SetLow(cpu.IPRA, v);
      cpu.RecalcInterrupts();
      break;
    case 0xE4: cpu.VCRWDT = SetHigh(cpu.VCRWDT, v); break;
    case 0xE5: cpu.VCRWDT = SetLow(cpu.VCRWDT, v); break;
    default: break;  // FICR, IPRB low, VCRD low and unmodelled modules
  }
}

uint32_t ReadLongRegister(const SH2& cpu, uint32_t reg) {
  switch (reg) {
    case 0x100: case 0x120: return cpu.DVSR;
    case 0x104: case 0x124: return cpu.DVDNT;
    case 0x108: case 0x128: return cpu.DVCR;
    case 0x10C: case 0x12C: return cpu.VCRDIV;
    case 0x110: case 0x130: return cpu.DVDNTH;
    case 0x114: case 0x134: return cpu.DVDNTL;
    case 0x118: case 0x138: return cpu.DVDNTHCopy;
    case 0x11C: case 0x13C: return cpu.DVDNTLCopy;
    case 0x180: return cpu.dma[0].SAR;
    case 0x184: return cpu.dma[0].DAR;
    case 0x188: return cpu.dma[0].TCR;
    case 0x18C: return cpu.dma[0].CHCR;
    case 0x190: return cpu.dma[1].SAR;
    case 0x194: return cpu.dma[1].DAR;
    case 0x198: return cpu.dma[1].TCR;
    case 0x19C: return cpu.dma[1].CHCR;
    case 0x1A0: return cpu.VCRDMA0;
    case 0x1A8: return cpu.VCRDMA1;
    case 0x1B0: return cpu.DMAOR;
    case 0x1E0: return cpu.master ? 0x03F0 : 0x83F0;
    default: return 0;
  }
}

void WriteChcr(SH2& cpu, uint32_t channel, uint32_t v) {
  DmaChannel& ch = cpu.dma[channel];
  ch.CHCR = (v & 0xFFFD) | (v & ch.CHCR & kChcrTe);
  cpu.RunDma(channel);
  cpu.RecalcInterrupts();
}

void WriteLongRegister(SH2& cpu, uint32_t reg, uint32_t v) {
  switch (reg) {
    case 0x100: case 0x120: cpu.DVSR = v; break;
    case 0x104: case 0x124:
      cpu.DVDNT = v;
      cpu.Divide32();
      break;
    case 0x108: case 0x128:
      cpu.DVCR = v & 3;
      cpu.RecalcInterrupts();
      break;
    case 0x10C: case 0x12C: cpu.VCRDIV = static_cast<uint16_t>(v); break;
    case 0x110: case 0x130: cpu.DVDNTH = v; break;
    case 0x114: case 0x134:
      cpu.DVDNTL = v;
      cpu.Divide64();
      break;
    case 0x118: case 0x138: cpu.DVDNTHCopy = v; break;
    case 0x11C: case 0x13C: cpu.DVDNTLCopy = v; break;
    case 0x180: cpu.dma[0].SAR = v; break;
    case 0x184: cpu.dma[0].DAR = v; break;
    case 0x188: cpu.dma[0].TCR = v & 0xFFFFFF; break;
    case 0x18C: WriteChcr(cpu, 0, v); break;
    case 0x190: cpu.dma[1].SAR = v; break;
    case 0x194: cpu.dma[1].DAR = v; break;
    case 0x198: cpu.dma[1].TCR = v & 0xFFFFFF; break;
    case 0x19C: WriteChcr(cpu, 1, v); break;
    case 0x1A0: cpu.VCRDMA0 = v & 0xFF; break;
    case 0x1A8: cpu.VCRDMA1 = v & 0xFF; break;
    case 0x1B0:
      cpu.DMAOR = (v & 9) | (v & cpu.DMAOR & kDmaorFlags);
      cpu.RunDma(0);
      cpu.RunDma(1);
      cpu.RecalcInterrupts();
      break;
    default: break;  // BCR1 and unmodelled modules
  }
}

}  // namespace

uint32_t SH2::ReadRegister(uint32_t offset, uint32_t size) {
  offset &= 0x1FF;
  if (offset < 0x100) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v = (v << 8) | ReadByteRegister(*this, (offset + i) & 0xFF);
    return v;
  }
  const uint32_t v = ReadLongRegister(*this, offset & 0x1FC);
  switch (size) {
    case 1: return (v >> (8 * (3 - (offset & 3)))) & 0xFF;
    case 2: return (offset & 2) ? (v & 0xFFFF) : (v >> 16);
    default: return v;
  }
}

void SH2::WriteRegister(uint32_t offset, uint32_t size, uint32_t value) {
  offset &= 0x1FF;
  if (offset < 0x100) {
    for (uint32_t i = 0; i < size; ++i) {
      WriteByteRegister(*this, (offset + i) & 0xFF, value >> (8 * (size - 1 - i)));
    }
    return;
  }
  const uint32_t mask = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
  WriteLongRegister(*this, offset & 0x1FC, value & mask);
}

}  // namespace quorvalin::machine
