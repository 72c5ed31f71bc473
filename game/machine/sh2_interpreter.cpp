/*
 * Runs the CPU one instruction or interrupt entry at a time. Advance repeats RazoriInterpretNext
 * up to a cycle limit, lets an installed hook do the work instead, and finally brings the timer up
 * to date. Interrupts and the hook both wait while a delay slot is pending.
 */
#include <cstdio>

#include "game/machine/sh2.h"
#include "game/machine/sh2_execute.h"

namespace quorvalin::machine {

namespace {
int g_illegalReports = 8;  // shared by both CPUs, never reset
}

void ReportIllegalInstruction(const SH2& cpu, uint16_t opcode) {
  if (g_illegalReports <= 0) return;
  --g_illegalReports;
  std::fprintf(stderr, "%s CPU: illegal instruction %04X at %08X\n",
               cpu.master ? "master" : "slave", opcode, cpu.PC);
}

void SH2::Execute(uint16_t opcode) {
  RoutedMemory mem{*this};
  ExecuteWith(*this, mem, opcode);
}

uint32_t SH2::RazoriInterpretNext() {
  if (interruptPending && interruptWindow && !inDelaySlot) {
    TakeInterrupt();
    return 9;
  }
  const uint16_t op = FetchOpcode();
  interruptWindow = 1;
  Execute(op);
  return g_opCycles[op];
}

// If an interrupt is entered, op is dropped unexecuted, so the caller must fetch afresh.
uint32_t SH2::RazoriInterpretFetched(uint16_t op) {
  if (interruptPending && interruptWindow && !inDelaySlot) {
    TakeInterrupt();
    return 9;
  }
  interruptWindow = 1;
  Execute(op);
  return g_opCycles[op];
}

// Can return short of limit, after a recalculation or when leaveNow is set, or past it by the last
// instruction's cycles.
uint64_t SH2::Advance(uint64_t limit, uint64_t now) {
  cycles = now;
  frtTimeBase = now;
  if (now < limit) {
    for (;;) {
      if (recalculate) {
        recalculate = 0;
        RecalcInterrupts();
        break;
      }
      if (sleeping) {
        if (!interruptPending) {
          cycles = limit;
          break;
        }
        // Done before the interrupt is taken, so the PC handed to exception entry is the one after
        // SLEEP.
        PC += 2;  // past the SLEEP
        sleeping = 0;
      }
      if (hook != nullptr && !inDelaySlot) {
        if (hook(*this, static_cast<unsigned long>(limit), hookContext)) {
          if (leaveNow) {
            leaveNow = 0;
            break;
          }
          if (cycles >= limit) break;
          continue;
        }
      }
      cycles += RazoriInterpretNext();
      if (cycles >= limit) break;
    }
  }
  SyncTimer();
  return cycles;
}

}  // namespace quorvalin::machine
