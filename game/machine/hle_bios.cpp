// The high-level BIOS: the generated ROM, the boot (reset entry, the wait for the CD drive, the
// work area and vector tables, the start of the disc's program), the system calls, interrupt
// entry and exit, the clock change and the BIOS section of save states.
//
// Routine addresses (never fetched as code; the dispatcher hands them to Run):
//   0x1000 reset entry          0x1004 return from exception   0x1008 CPU stop
//   0x100C NMI                  0x1010 plain return            0x1014 idle
//   0x1018 interrupt exit       0x101C wait for the clock NMI  0x1020 CD wait and boot
//   0x1024-0x104C system calls  0x1050 backup library init     0x1054-0x1078 backup services
//   0x107C-0x10F8 interrupt entry for vectors 0x40-0x5F       0x2000-0x23FF not implemented

#include "game/machine/hle_bios.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "game/machine/code_epoch.h"
#include "game/machine/hle_backup.h"
#include "game/machine/machine.h"
#include "game/machine/sh2.h"
#include "game/machine/state.h"

namespace quorvalin::hle {
namespace {

using machine::SH2;

struct State {
  machine::Machine* machine = nullptr;
  std::vector<uint8_t> systemArea;
  std::vector<uint8_t> firstProgram;
  uint32_t loadAddress = 0;
  bool clockChangePending = false;
  uint32_t clockMode = 0;  // 0 = 320-pixel clock, 1 = 352-pixel clock
  uint32_t clockReturn = 0;
  uint32_t clockStatus = 0;
  uint32_t cdPolls = 0;
  std::set<uint32_t> reported;
};

State g;

constexpr uint32_t kRomSize = 0x80000;
constexpr uint32_t kBootStack = 0x06002000;

// Routine addresses.
constexpr uint32_t kReset = 0x1000;
constexpr uint32_t kReturnFromException = 0x1004;
constexpr uint32_t kStop = 0x1008;
constexpr uint32_t kNmi = 0x100C;
constexpr uint32_t kPlainReturn = 0x1010;
constexpr uint32_t kIdle = 0x1014;
constexpr uint32_t kInterruptExit = 0x1018;
constexpr uint32_t kClockWait = 0x101C;
constexpr uint32_t kCdWait = 0x1020;
constexpr uint32_t kInterruptEntry = 0x107C;
constexpr uint32_t kLastRoutine = 0x10FB;
constexpr uint32_t kUnimplementedFirst = 0x2000;
constexpr uint32_t kUnimplementedLast = 0x23FF;

// Work-area words.
constexpr uint32_t kHandlers = 0x06000A00;  // 32 handlers, vectors 0x40-0x5F
constexpr uint32_t kHandlersByVector = 0x06000900;
constexpr uint32_t kPriorities = 0x06000A80;  // 32 words {SR, SCU mask bits}
constexpr uint32_t kKeptMask = 0x06000348;    // the SCU mask the BIOS keeps
constexpr uint32_t kClockModeWord = 0x06000324;
constexpr uint32_t kSemaphores = 0x06000B00;
constexpr uint32_t kSlaveEntry = 0x06000250;
constexpr uint32_t kSlaveStack = 0x060002AC;

// Registers, as the CPU addresses them.
constexpr uint32_t kHirq = 0x25890008;
constexpr uint32_t kCr1 = 0x25890018;
constexpr uint32_t kCr2 = 0x2589001C;
constexpr uint32_t kCr3 = 0x25890020;
constexpr uint32_t kCr4 = 0x25890024;
constexpr uint32_t kIms = 0x25FE00A0;
constexpr uint32_t kIst = 0x25FE00A4;
constexpr uint32_t kAiack = 0x25FE00A8;
constexpr uint32_t kAref = 0x25FE00B8;
constexpr uint32_t kRsel = 0x25FE00C4;
constexpr uint32_t kTvmd = 0x25F80000;
constexpr uint32_t kSmpcSf = 0x20100063;
constexpr uint32_t kSmpcComreg = 0x2010001F;
constexpr uint32_t kIcr = 0xFFFFFEE0;
constexpr uint32_t kTier = 0xFFFFFE10;

// The CD wait's milestones, in visits.
constexpr uint32_t kAuthenticateVisit = 3000;
constexpr uint32_t kSeekVisit = 9000;
constexpr uint32_t kFirstReadyCheck = 12000;
constexpr uint32_t kLastCdWait = 60000;

inline uint32_t Sext16(uint32_t v) { return (v & 0x8000) ? (v | 0xFFFF0000u) : (v & 0xFFFF); }

inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// A word of high work RAM written straight into host memory.
inline void PutHigh(uint32_t address, uint32_t v) {
  Put32(g.machine->highRam + (address & 0xFFFFC), v);
}

// The pending flag for the CPU's current mask, or for mask 15.
inline void Repend(SH2& cpu) { cpu.interruptPending = cpu.pendingLevel > cpu.InterruptMask(); }
inline void PendAbove15(SH2& cpu) { cpu.interruptPending = cpu.pendingLevel > 15; }

inline void Push(SH2& cpu, uint32_t v) {
  cpu.R[15] -= 4;
  cpu.Write32(cpu.R[15], v);
}
inline uint32_t Pop(SH2& cpu) {
  const uint32_t v = cpu.Read32(cpu.R[15]);
  cpu.R[15] += 4;
  return v;
}

inline void Return(SH2& cpu, uint32_t cycles) {
  cpu.PC = cpu.PR;
  cpu.cycles += cycles;
}

// The boot default of a vector-table entry of the master.
uint32_t DefaultVector(uint32_t v) {
  if (v == 4 || v == 6 || v == 9 || v == 10) return kStop;
  if (v == 11) return kNmi;
  if ((v >= 0x40 && v <= 0x4D) || (v >= 0x50 && v <= 0x5F)) return kInterruptEntry + 4 * (v - 0x40);
  return kReturnFromException;
}

// The SCU mask word and register together; the status write and the A-bus acknowledge follow
// the bits the caller names.
void SetScuMask(SH2& cpu, uint32_t mask, uint32_t statusBits) {
  cpu.Write32(kKeptMask, mask);
  cpu.Write32(kIms, mask);
  cpu.Write32(kIst, Sext16(statusBits & 0xFFFF));
  if ((statusBits & 0x8000) == 0) cpu.Write32(kAiack, 1);
}

void InitOnChip(SH2& cpu, bool master) {
  cpu.Write16(kIcr, master ? 1 : 0);
  cpu.Write16(0xFFFFFEE2, 0);       // IPRA
  cpu.Write16(0xFFFFFE60, 0x0F00);  // IPRB
  cpu.Write16(0xFFFFFE62, 0x6061);  // VCRA
  cpu.Write16(0xFFFFFE64, 0x6263);  // VCRB
  cpu.Write16(0xFFFFFE66, 0x6465);  // VCRC
  cpu.Write16(0xFFFFFE68, 0x6600);  // VCRD
  cpu.Write16(0xFFFFFEE4, 0x6869);  // VCRWDT
  cpu.Write32(0xFFFFFFA8, 0x6C);    // VCRDMA1
  cpu.Write32(0xFFFFFFA0, 0x6D);    // VCRDMA0
  cpu.Write32(0xFFFFFF0C, 0x6E);    // VCRDIV
  cpu.Write8(kTier, 0x81);
}

void InitScu(SH2& cpu) {
  for (uint32_t base : {0x25FE0000u, 0x25FE0020u, 0x25FE0040u}) {
    for (uint32_t r = 0; r <= 0x10; r += 4) cpu.Write32(base + r, 0);
    cpu.Write32(base + 0x14, 7);
  }
  cpu.Write32(0x25FE0060, 0);           // DMA force stop
  cpu.Write32(0x25FE0080, 0);           // DSP program control
  cpu.Write32(0x25FE00B0, 0x1FF01FF0);  // A-bus set
  cpu.Write32(0x25FE00B4, 0x1FF01FF0);
  cpu.Write32(kAref, 0x1F);
  cpu.Write32(kAiack, 1);
  cpu.Write32(0x25FE0090, 0x3FF);  // timer 0 compare
  cpu.Write32(0x25FE0094, 0x1FF);  // timer 1 set data
  cpu.Write32(0x25FE0098, 0);      // timer 1 mode
}

// One CD block command; the CD block acts on the write of CR4.
void CdCommand(SH2& cpu, uint16_t cr1, uint16_t cr2) {
  cpu.Write16(kHirq, 0xFFFE);
  cpu.Write16(kCr1, cr1);
  cpu.Write16(kCr2, cr2);
  cpu.Write16(kCr3, 0);
  cpu.Write16(kCr4, 0);
}

void ResetEntry(SH2& cpu) {
  if (cpu.master) {
    cpu.SR = 0xF0;
    PendAbove15(cpu);
    g.cdPolls = 0;
    cpu.PC = kCdWait;
  } else {
    InitOnChip(cpu, false);
    cpu.Write32(0x06000244, 0x32524453);  // "2RDS"
    std::memset(cpu.R, 0, sizeof cpu.R);
    cpu.PR = cpu.GBR = cpu.MACL = cpu.MACH = cpu.SR = 0;
    cpu.VBR = 0x06000400;
    Repend(cpu);
    const uint32_t stack = cpu.Read32(kSlaveStack);
    cpu.R[15] = stack != 0 ? stack : 0x06001000;
    cpu.PC = cpu.Read32(kSlaveEntry);
  }
  cpu.cycles += 1000;
}

// The boot proper: vector tables, work area, the disc's start-up data, then the master goes to
// the start-up code at offset 0xE00 of the system area.
void BootMaster(SH2& cpu) {
  static constexpr uint32_t kMasks[9] = {0x00F0FFFF, 0x00E0FFFE, 0x00D0FFFC, 0x00C0FFF8, 0x00B0FFF0,
                                         0x00A0FFE0, 0x0090FFC0, 0x0080FF80, 0x0080FF80};
  (void)cpu.Read16(kCr4);  // marks the report as read
  cpu.Write16(kHirq, 0xFFDF);

  for (uint32_t v = 0; v < 128; ++v) {
    const bool fault = v == 4 || v == 6 || v == 9 || v == 10;
    PutHigh(0x06000000 + 4 * v, DefaultVector(v));
    PutHigh(0x06000400 + 4 * v, fault ? kStop : kReturnFromException);
  }

  uint8_t* ram = g.machine->highRam;
  std::memset(ram + 0x200, 0, 0x200);
  for (uint32_t a = 0x06000300; a <= 0x0600037C; a += 4) PutHigh(a, kPlainReturn);
  static constexpr uint32_t kUnimplemented[] = {0x268, 0x26C, 0x270, 0x274, 0x284, 0x288,
                                                0x28C, 0x298, 0x29C, 0x2C8, 0x2CC, 0x2D0,
                                                0x2D4, 0x2D8, 0x2DC, 0x328, 0x32C, 0x35C};
  for (uint32_t slot : kUnimplemented) PutHigh(0x06000000 + slot, 0x2000 + slot);
  static constexpr std::pair<uint32_t, uint32_t> kWords[] = {
      {0x06000234, 0x000002AC}, {0x06000238, 0x000002BC},   {0x0600023C, 0x00000350},
      {0x06000240, 0x32524459}, {0x06000248, 0x00002000},   {0x06000250, kIdle},
      {0x06000254, 0x06002100}, {0x06000258, kPlainReturn}, {0x0600025C, kPlainReturn},
      {0x06000260, 0x06000D00}, {0x06000280, 0x00001038},   {0x06000290, 0x00000003},
      {0x060002A0, 0x00008000}, {0x060002C4, 0x06001120},   {0x06000300, 0x00001024},
      {0x06000304, 0x00001028}, {0x06000310, 0x0000102C},   {0x06000314, 0x00001030},
      {0x06000320, 0x00001034}, {0x06000324, 0x00000000},   {0x06000330, 0x0000103C},
      {0x06000334, 0x00001040}, {0x06000340, 0x00001044},   {0x06000344, 0x00001048},
      {0x06000348, 0xFFFFFFFF}, {0x0600034C, 0x0000104C},   {0x06000350, 0x00000000},
      {0x06000354, 0x00000000}, {0x06000358, 0x00001050}};
  for (const auto& [address, value] : kWords) PutHigh(address, value);
  PutHigh(0x060002B0, g.loadAddress);

  for (uint32_t k = 0; k < 32; ++k) {
    PutHigh(kHandlers + 4 * k, kPlainReturn);
    PutHigh(kPriorities + 4 * k, k < 9 ? kMasks[k] : 0x0070FE00);
  }
  std::memset(ram + 0xB00, 0, 0x100);

  // Whatever does not fit is dropped; the load address always selects high work RAM.
  if (!g.systemArea.empty())
    std::memcpy(ram + 0x2000, g.systemArea.data(), std::min<size_t>(g.systemArea.size(), 0x8000));
  const uint32_t offset = g.loadAddress & 0xFFFFF;
  if (!g.firstProgram.empty())
    std::memcpy(ram + offset, g.firstProgram.data(),
                std::min<size_t>(g.firstProgram.size(), 0x100000 - offset));
  // Code was loaded past the write tracking: translations must look at memory again.
  machine::MoveCodeEpoch();

  InitOnChip(cpu, true);
  InitScu(cpu);
  cpu.Write32(kIms, 0xFFFFFFFF);
  g.clockChangePending = false;

  std::memset(cpu.R, 0, sizeof cpu.R);
  cpu.R[15] = kBootStack;
  cpu.PC = 0x06002E00;
  cpu.PR = cpu.GBR = cpu.MACL = cpu.MACH = cpu.SR = 0;
  cpu.VBR = 0x06000000;
  Repend(cpu);
  cpu.cycles += 4096;
}

void CdWait(SH2& cpu) {
  ++g.cdPolls;
  bool boot = false;
  if (g.cdPolls == kAuthenticateVisit) {
    CdCommand(cpu, 0xE000, 0);
  } else if (g.cdPolls == kSeekVisit) {
    CdCommand(cpu, 0x1180, 0x0096);  // seek to FAD 150
  } else if (g.cdPolls > kFirstReadyCheck) {
    const uint16_t cr1 = g.machine->BusRead16(0x05890018);
    const uint16_t cr2 = g.machine->BusRead16(0x0589001C);
    const bool ready = ((cr1 >> 8) & 0xF) == 1 && (cr2 & 0xFF) != 0xFF;
    if (!ready && g.cdPolls > kLastCdWait) {
      std::fprintf(stderr,
                   "quorvalin: the CD drive did not get ready (status %04X %04X); starting "
                   "anyway\n",
                   cr1, cr2);
    }
    boot = ready || g.cdPolls > kLastCdWait;
  }
  if (boot) {
    BootMaster(cpu);
    return;
  }
  cpu.PC = kCdWait;
  cpu.cycles += 4096;
}

void InterruptEntry(SH2& cpu, uint32_t k) {
  const uint32_t old = cpu.Read32(kKeptMask);
  const uint32_t prio = cpu.Read32(kPriorities + 4 * k);
  for (uint32_t v : {cpu.R[0], cpu.R[1], cpu.R[2], cpu.R[3], old, cpu.R[4], cpu.R[5]}) Push(cpu, v);
  cpu.SR = (prio >> 16) & machine::kSrMask;
  Repend(cpu);
  const uint32_t mask = old | Sext16(prio & 0xFFFF);
  cpu.Write32(kKeptMask, mask);
  cpu.Write32(kIms, mask);
  for (uint32_t v : {cpu.R[6], cpu.R[7], cpu.PR, cpu.GBR}) Push(cpu, v);
  cpu.R[0] = 4 * (0x40 + k);
  cpu.PR = kInterruptExit;
  cpu.PC = cpu.Read32(kHandlers + 4 * k);
  cpu.cycles += 40;
}

void InterruptExit(SH2& cpu) {
  cpu.GBR = Pop(cpu);
  cpu.PR = Pop(cpu);
  for (int r = 7; r >= 4; --r) cpu.R[r] = Pop(cpu);
  cpu.SR = 0xF0;
  PendAbove15(cpu);
  const uint32_t old = Pop(cpu);
  cpu.Write32(kKeptMask, old);
  cpu.R[3] = Pop(cpu);
  cpu.Write32(kIms, old);
  for (int r = 2; r >= 0; --r) cpu.R[r] = Pop(cpu);
  cpu.PC = Pop(cpu);
  cpu.SR = Pop(cpu) & machine::kSrMask;
  Repend(cpu);
  cpu.cycles += 40;
}

void ReturnFromException(SH2& cpu) {
  cpu.PC = Pop(cpu);
  cpu.SR = Pop(cpu) & machine::kSrMask;
  Repend(cpu);
  cpu.cycles += 8;
}

void ClockChange(SH2& cpu) {
  g.clockChangePending = true;
  g.clockMode = cpu.R[4] & 1;
  PendAbove15(cpu);
  g.clockReturn = cpu.PR;
  g.clockStatus = cpu.SR;
  cpu.SR = 0xF0;
  cpu.Write32(kClockModeWord, g.clockMode);
  cpu.Write32(kAiack, 0);
  cpu.Write32(kAref, 0);
  cpu.Write8(kSmpcSf, 1);
  cpu.Write8(kSmpcComreg, g.clockMode == 1 ? 0x0E : 0x0F);
  cpu.PC = kClockWait;
  cpu.cycles += 8;
}

// The NMI of the clock-change command: the new clock is in place, the chips it reset get their
// start-up values again and the caller of the clock change goes on.
void ClockChangeDone(SH2& cpu) {
  cpu.R[15] += 8;  // the PC and SR pushed for the NMI
  g.clockChangePending = false;
  cpu.Write16(kIcr, 1);
  cpu.Write32(kRsel, 1);
  cpu.Write16(kTvmd, g.clockMode);
  cpu.Write8(kTier, 0x81);
  InitScu(cpu);
  cpu.VBR = 0x06000000;
  const uint32_t mask = cpu.Read32(kKeptMask);
  SetScuMask(cpu, mask, mask);
  cpu.SR = g.clockStatus & machine::kSrMask;
  Repend(cpu);
  cpu.PC = g.clockReturn;
  cpu.cycles += 400;
}

void Stop(SH2& cpu) {
  const uint32_t key = cpu.master ? 0x00001002 : 0x00011002;
  if (g.reported.insert(key).second) {
    std::fprintf(stderr, "quorvalin: %s CPU stopped by an exception (stack %08X)\n",
                 cpu.master ? "master" : "slave", cpu.R[15]);
  }
  cpu.SR = 0xF0;
  PendAbove15(cpu);
  cpu.cycles += 256;
}

void NotImplemented(SH2& cpu, uint32_t pc) {
  if (g.reported.insert(pc).second) {
    std::fprintf(stderr,
                 "quorvalin: BIOS service at 0x%08X is not implemented (called from %08X)\n",
                 pc + 0x05FFE000, cpu.PR);
  }
  cpu.R[0] = 0;
  Return(cpu, 8);
}

// The system calls and the routines of the boot, 0x1000-0x1050.
void Routine(SH2& cpu, uint32_t pc) {
  uint32_t* R = cpu.R;
  switch (pc) {
    case kReset:
      ResetEntry(cpu);
      return;
    case kReturnFromException:
      ReturnFromException(cpu);
      return;
    case kStop:
      Stop(cpu);
      return;
    case kNmi:
      if (g.clockChangePending)
        ClockChangeDone(cpu);
      else
        ReturnFromException(cpu);
      return;
    case kPlainReturn:
      Return(cpu, 8);
      return;
    case kIdle:
    case kClockWait:
      cpu.cycles += 64;
      return;
    case kInterruptExit:
      InterruptExit(cpu);
      return;
    case kCdWait:
      CdWait(cpu);
      return;
    case 0x1024:  // set interrupt handler
      cpu.Write32(kHandlersByVector + 4 * R[4], R[5] != 0 ? R[5] : kPlainReturn);
      Return(cpu, 8);
      return;
    case 0x1028:  // get interrupt handler
      R[0] = cpu.Read32(kHandlersByVector + 4 * R[4]);
      Return(cpu, 8);
      return;
    case 0x102C:  // set vector-table entry
      cpu.Write32(cpu.VBR + 4 * R[4], R[5] != 0 ? R[5] : DefaultVector(R[4]));
      Return(cpu, 8);
      return;
    case 0x1030:  // get vector-table entry
      R[0] = cpu.Read32(cpu.VBR + 4 * R[4]);
      Return(cpu, 8);
      return;
    case 0x1034:
      ClockChange(cpu);
      return;
    case 0x1038:  // set interrupt priority table
      for (uint32_t i = 0; i < 32; ++i) cpu.Write32(kPriorities + 4 * i, cpu.Read32(R[4] + 4 * i));
      Return(cpu, 200);
      return;
    case 0x103C: {  // test and set semaphore
      const uint32_t v = cpu.Read8(kSemaphores + R[4]);
      cpu.Write8(kSemaphores + R[4], v | 0x80);
      R[0] = v == 0 ? 1 : 0;
      cpu.SetT(v == 0);
      Return(cpu, 8);
      return;
    }
    case 0x1040:  // clear semaphore
      cpu.Write8(kSemaphores + R[4], 0);
      Return(cpu, 8);
      return;
    case 0x1044:  // set SCU interrupt mask
      SetScuMask(cpu, R[4], R[4]);
      Return(cpu, 8);
      return;
    case 0x1048: {  // change SCU interrupt mask
      const uint32_t mask = (cpu.Read32(kKeptMask) & R[4]) | R[5];
      SetScuMask(cpu, mask, R[4] | R[5]);
      Return(cpu, 8);
      return;
    }
    case 0x104C:  // acknowledge SCU interrupt status
      cpu.Write32(kIst, R[4]);
      cpu.Write32(kAiack, 1);
      R[0] = cpu.Read32(kAiack);
      Return(cpu, 8);
      return;
    case 0x1050:
      BupInit(cpu);
      Return(cpu, 2000);
      return;
    default:
      return;
  }
}

}  // namespace

void Install(machine::Machine& machine, BootImage image) {
  g = State{};
  g.machine = &machine;
  g.systemArea = std::move(image.systemArea);
  g.firstProgram = std::move(image.firstProgram);
  g.loadAddress = image.loadAddress;

  // Nothing but the reset vectors; the routine addresses they point at are never fetched.
  static uint8_t rom[kRomSize];
  std::memset(rom, 0xFF, sizeof rom);
  Put32(rom + 0, kReset);
  Put32(rom + 4, kBootStack);
  Put32(rom + 8, kReset);
  Put32(rom + 12, kBootStack);
  machine.LoadRom(rom, sizeof rom);
}

bool Active() { return g.machine != nullptr; }

bool Run(machine::SH2& cpu, uint32_t pc) {
  if (g.machine == nullptr) return false;
  if (pc >= kUnimplementedFirst && pc <= kUnimplementedLast) {
    NotImplemented(cpu, pc);
    return true;
  }
  if (pc < kReset || (pc & 3) != 0 || pc > kLastRoutine) return false;

  static const bool biosLog = std::getenv("QUORVALIN_BIOS_LOG") != nullptr;
  static uint32_t biosCalls = 0;
  const uint32_t b = (pc - kReset) / 4;
  const uint32_t routine = kReset + b;
  if (biosLog && pc != kCdWait && biosCalls < 300) {
    std::fprintf(stderr, "bios %04X (routine %04X) from %08X r4=%08X r5=%08X\n", pc, routine,
                 cpu.PR, cpu.R[4], cpu.R[5]);
    ++biosCalls;
  }

  if (b >= 31) {
    InterruptEntry(cpu, b - 31);
  } else if (b >= 21) {
    Bup(cpu, b - 21);
    Return(cpu, 200);
  } else {
    Routine(cpu, pc);
  }
  return true;
}

void Serialize(Archive& archive) {
  archive.TagStep(Tag("BIOS"));
  uint8_t pending = g.clockChangePending ? 1 : 0;
  archive.Scalar(pending);
  g.clockChangePending = pending != 0;
  for (uint32_t* field : {&g.clockMode, &g.clockReturn, &g.clockStatus, &g.cdPolls})
    archive.Scalar(*field);
}

}  // namespace quorvalin::hle
