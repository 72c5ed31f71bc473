// The guest interface of lifted routines.

#include "game/runtime/guest.h"

#include <cstdio>
#include <cstring>

#include "game/machine/code_epoch.h"
#include "game/runtime/razori_internal.h"

namespace quorvalin {

namespace {

// Steps are limited as well as cycles, so the loop ends even if the cycle count hardly moves.
constexpr uint64_t kCallSteps = 50000000;
constexpr uint64_t kCallCycles = 100000000;

}  // namespace

uint8_t Access::Read8(machine::SH2& cpu, unsigned int address) {
  return static_cast<uint8_t>(cpu.Read8(address));
}
uint16_t Access::Read16(machine::SH2& cpu, unsigned int address) {
  return static_cast<uint16_t>(cpu.Read16(address));
}
uint32_t Access::Read32(machine::SH2& cpu, unsigned int address) { return cpu.Read32(address); }
void Access::Write8(machine::SH2& cpu, unsigned int address, unsigned char value) {
  cpu.Write8(address, value);
}
void Access::Write16(machine::SH2& cpu, unsigned int address, unsigned short value) {
  cpu.Write16(address, value);
}
void Access::Write32(machine::SH2& cpu, unsigned int address, unsigned int value) {
  cpu.Write32(address, value);
}

std::string Guest::String(unsigned int address, unsigned long max) {
  std::string text;
  for (unsigned long i = 0; i < max; ++i) {
    const uint8_t c = Read8(address + static_cast<unsigned int>(i));
    if (c == 0) break;
    text.push_back(static_cast<char>(c));
  }
  return text;
}

void Guest::CopyIn(unsigned int address, const unsigned char* bytes, unsigned long length) {
  unsigned char* ram = nullptr;
  if ((address & 0xC6000000u) == 0x06000000u)
    ram = g_ramHigh;
  else if ((address & 0xC7F00000u) == 0x00200000u)
    ram = g_ramLow;
  const uint32_t offset = address & 0xFFFFFu;
  // Comparing with the room left avoids an overflowing sum: at offset 0xFFFF0 there are 16 bytes
  // left, so 16 bytes are copied directly and 17 take the slower path.
  if (ram != nullptr && length <= 0x100000u - offset) {
    if (length != 0) std::memcpy(ram + offset, bytes, length);
    // memcpy bypasses the CPU's write routing, so the code epoch has to be moved by hand.
    machine::MoveCodeEpoch();
    return;
  }
  unsigned long i = 0;
  // An odd start takes one byte first, which keeps the halfword writes aligned. Four bytes from an
  // odd address become a byte, a halfword at +1 and a byte at +3.
  if (length != 0 && (address & 1) != 0) {
    Write8(address, bytes[0]);
    i = 1;
  }
  for (; length - i >= 2; i += 2)
    Write16(address + static_cast<unsigned int>(i),
            static_cast<unsigned short>((bytes[i] << 8) | bytes[i + 1]));
  if (i < length) Write8(address + static_cast<unsigned int>(i), bytes[i]);
}

void Guest::Return(unsigned long cycles) {
  cpu_.cycles += cycles;
  cpu_.PC = cpu_.PR;
}

bool Guest::Call(unsigned int address) {
  const uint32_t savedPc = cpu_.PC;
  const uint32_t savedPr = cpu_.PR;
  const uint64_t start = cpu_.cycles;
  // The routine returns through PR, so reaching this marker in PC shows that it has come back.
  cpu_.PR = kReturnMarker;
  cpu_.PC = address;
  Runtime* rt = g_rt.get();
  if (rt != nullptr) ++rt->nestedDepth;
  for (uint64_t step = 0; step < kCallSteps; ++step) {
    // Cleared before every step, so that no interrupt is taken inside the call; RecalcInterrupts
    // works the pending state out again on return.
    cpu_.interruptPending = 0;
    // A return whose delay slot is still to run does not count yet.
    if (cpu_.PC == kReturnMarker && cpu_.inDelaySlot == 0) {
      cpu_.RecalcInterrupts();
      cpu_.PC = savedPc;
      cpu_.PR = savedPr;
      if (rt != nullptr) --rt->nestedDepth;
      return true;
    }
    bool ran = false;
    if (cpu_.PC != kReturnMarker && rt != nullptr && !rt->checking && cpu_.inDelaySlot == 0)
      // The dispatcher runs on until its limit, so the limit is the call's own cycle budget:
      // a routine that never comes back still ends the call.
      ran = Dispatch(cpu_, static_cast<unsigned long>(start + kCallCycles + 1), rt);
    // One interpreted instruction makes progress when the dispatcher was not asked or ran nothing.
    if (!ran) cpu_.cycles += cpu_.RazoriInterpretNext();
    if (cpu_.cycles - start > kCallCycles) break;
  }
  // The depth is lowered on this way out too, but PC and PR are not put back.
  if (rt != nullptr) --rt->nestedDepth;
  std::fprintf(stderr,
               "Guest::Call(%08X): the routine did not come back (does it wait for something?)\n",
               address);
  return false;
}

}  // namespace quorvalin
