// The rewrite check: one call of a rewrite run both ways, the rewrite first and then the game's
// own code in the interpreter from the same state, and the two results compared.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/machine/code_epoch.h"
#include "game/machine/machine.h"
#include "game/machine/sh2_memory.h"
#include "game/machine/state.h"
#include "game/runtime/guest.h"
#include "game/runtime/razori_internal.h"

namespace quorvalin {

using machine::SH2;

namespace {

// Upper bound on the instructions each of the two runs may interpret. Without it, code that never
// reaches its return address would hang the check.
constexpr uint64_t kCheckSteps = 20000000;
// Size of each work RAM, 1 MiB, matching the 0xFFFFF offset masks of PlaceAddress. Both host
// buffers are copied and compared over this whole length.
constexpr uint32_t kRamBytes = 0x100000;

// CPU registers and both work RAMs at one moment. The cycle counter is not part of it, so
// CheckRewrite saves and restores that separately.
struct Snapshot {
  uint32_t R[16] = {};
  uint32_t PC = 0, PR = 0, GBR = 0, VBR = 0, MACL = 0, MACH = 0, SR = 0;
  std::vector<unsigned char> high;
  std::vector<unsigned char> low;

  void Take(const SH2& cpu, const Runtime& rt) {
    std::memcpy(R, cpu.R, sizeof R);
    PC = cpu.PC;
    PR = cpu.PR;
    GBR = cpu.GBR;
    VBR = cpu.VBR;
    MACL = cpu.MACL;
    MACH = cpu.MACH;
    SR = cpu.SR;
    // Allocates on the first use only; later checks reuse the same buffers.
    high.resize(kRamBytes);
    low.resize(kRamBytes);
    std::memcpy(high.data(), rt.regions[kHighRam].host, kRamBytes);
    std::memcpy(low.data(), rt.regions[kLowRam].host, kRamBytes);
  }
  void Put(SH2& cpu, Runtime& rt) const {
    std::memcpy(cpu.R, R, sizeof R);
    cpu.PC = PC;
    cpu.PR = PR;
    cpu.GBR = GBR;
    cpu.VBR = VBR;
    cpu.MACL = MACL;
    cpu.MACH = MACH;
    cpu.SR = SR;
    std::memcpy(rt.regions[kHighRam].host, high.data(), kRamBytes);
    std::memcpy(rt.regions[kLowRam].host, low.data(), kRamBytes);
    // Work RAM came back past the write tracking: translations look at their code again.
    machine::MoveCodeEpoch();
  }
};

// Working copies shared by every check; a check never starts while another runs.
struct Copies {
  std::vector<unsigned char> state;
  // The state both runs start from; its R4-R7 and PR also go into the report.
  Snapshot before;
  // What the rewrite left behind. The game's result needs no copy, because it stays in the live
  // CPU and memory.
  Snapshot after;
  std::vector<machine::HardwareWrite> rewriteWrites;
  std::vector<machine::HardwareWrite> gameWrites;
};

Copies& TheCopies() {
  static Copies copies;
  return copies;
}

// Accepts the text only when strtoul consumes all of it, so "12G" is rejected, as is empty text.
// `value` is left untouched on failure.
bool ParseHex(const std::string& text, uint32_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  if (end == nullptr || *end != '\0') return false;
  value = static_cast<uint32_t>(v);
  return true;
}

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// QUORVALIN_LIFT_POKE: "name:ADDR=VALUE,ADDR=VALUE;name:..." in hexadecimal.
void Poke(SH2& cpu, const Lift& lift) {
  // The environment is read once, at the first check; later changes to the variable have no
  // effect.
  static const std::string pokes = [] {
    const char* v = std::getenv("QUORVALIN_LIFT_POKE");
    return std::string(v != nullptr ? v : "");
  }();
  if (pokes.empty() || lift.name == nullptr) return;
  size_t start = 0;
  while (start <= pokes.size()) {
    size_t end = pokes.find(';', start);
    if (end == std::string::npos) end = pokes.size();
    const std::string item = pokes.substr(start, end - start);
    start = end + 1;
    const size_t colon = item.find(':');
    // Items for other lifts are passed over. The loop does not stop at a match, so several items
    // may name the same lift.
    if (colon == std::string::npos || Trimmed(item.substr(0, colon)) != lift.name) continue;
    size_t p = colon + 1;
    while (p <= item.size()) {
      size_t comma = item.find(',', p);
      if (comma == std::string::npos) comma = item.size();
      const std::string pair = item.substr(p, comma - p);
      p = comma + 1;
      const size_t equals = pair.find('=');
      uint32_t address = 0, value = 0;
      if (equals == std::string::npos || !ParseHex(Trimmed(pair.substr(0, equals)), address) ||
          !ParseHex(Trimmed(pair.substr(equals + 1)), value))
        continue;
      // Only the low byte is stored: a value of 1FF writes FF.
      Access::Write8(cpu, address, static_cast<unsigned char>(value & 0xFF));
    }
  }
}

// Interprets until the call has come back to `pr` with the stack near `sp`; no interrupts.
bool RunBack(SH2& cpu, uint32_t pr, uint32_t sp, const Lift* reachedOf,
             Runtime::LiftCheck* check) {
  // The return test comes before the step, so a rewrite that already left PC at `pr` interprets
  // nothing here. The stack must be within 4 KiB of its value at the call, on either side, which
  // keeps a pass through the same address at a distant stack level from counting as the return.
  for (uint64_t step = 0; step < kCheckSteps; ++step) {
    const uint32_t distance = cpu.R[15] > sp ? cpu.R[15] - sp : sp - cpu.R[15];
    if (cpu.PC == pr && distance <= 0x1000 && cpu.inDelaySlot == 0) return true;
    // Cleared before every step, since an interrupt handler running inside one of the two runs
    // would show up as a difference. CheckRewrite recomputes the pending state afterwards.
    cpu.interruptPending = 0;
    if (reachedOf != nullptr) {
      // Unsigned arithmetic lets one test cover both ends: a PC 2 bytes below the routine gives
      // 0x7FFFFFFF, far past the end of `reached`. Code in callees is left out in the same way.
      const uint32_t word = (cpu.PC - reachedOf->address) / 2;
      if (word < check->reached.size()) check->reached[word] = true;
    }
    cpu.cycles += cpu.RazoriInterpretNext();
  }
  return false;
}

bool SameWrite(const machine::HardwareWrite& a, const machine::HardwareWrite& b) {
  return a.address == b.address && a.value == b.value && a.size == b.size;
}

// Each piece is cut at 159 characters; longer reports have to be built from several calls.
void Append(std::string& text, const char* format, auto... values) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, values...);
  text += buffer;
}

}  // namespace

// The rewrite runs first and its result is copied, then the machine is put back and the game's
// code runs for real. The guest therefore always goes on from the game's result, even when the two
// differ.
bool CheckRewrite(Runtime& rt, SH2& cpu, const Lift& lift, Runtime::LiftCheck& check) {
  Copies& copies = TheCopies();
  const char* name = lift.name != nullptr ? lift.name : "";
  // Done before the state is saved, so both runs see the poked bytes.
  Poke(cpu, lift);

  // The state before the call.
  copies.state.clear();
  Archive saving;
  saving.buffer = &copies.state;
  saving.saving = true;
  rt.machine->Serialize(saving);
  copies.before.Take(cpu, rt);
  const uint64_t cycles = cpu.cycles;
  const uint32_t pr = cpu.PR;
  const uint32_t sp = cpu.R[15];

  // The rewrite.
  copies.rewriteWrites.clear();
  machine::g_hardwareWrites = &copies.rewriteWrites;
  rt.checking = true;
  Guest guest(cpu);
  // Nothing is restored on this path, so a routine must decline before it changes any guest state.
  if (!lift.routine(guest)) {
    machine::g_hardwareWrites = nullptr;
    rt.checking = false;
    return false;
  }
  const bool rewriteBack = RunBack(cpu, pr, sp, nullptr, nullptr);
  copies.after.Take(cpu, rt);
  machine::g_hardwareWrites = nullptr;
  rt.checking = false;
  Archive loading;
  loading.buffer = &copies.state;
  loading.saving = false;
  rt.machine->Serialize(loading);
  // Follows the machine's own restore, laying the saved registers and work RAM over it and moving
  // the code epoch.
  copies.before.Put(cpu, rt);
  cpu.cycles = cycles;

  // The game's own code.
  copies.gameWrites.clear();
  machine::g_hardwareWrites = &copies.gameWrites;
  // Bits from earlier calls stay set, so coverage adds up over all checked calls.
  check.reached.resize(lift.length / 2, false);
  const bool gameBack = RunBack(cpu, pr, sp, &lift, &check);
  machine::g_hardwareWrites = nullptr;
  cpu.RecalcInterrupts();
  // The call is charged a flat 100 cycles, whatever the interpreter counted.
  cpu.cycles = cycles + 100;
  machine::MoveCodeEpoch();

  if (!rewriteBack || !gameBack) {
    ++check.notCompared;
    if (check.reportsLeft != 0) {
      --check.reportsLeft;
      std::fprintf(stderr,
                   "rewrite %s: a call cannot be compared (the game's code did not come back)\n",
                   name);
    }
    return true;
  }

  ++check.compared;
  std::string text;
  bool tolerated = false;
  const Snapshot& after = copies.after;
  const auto& game = copies.gameWrites;
  const auto& mine = copies.rewriteWrites;

  // Length of the common start of both write lists, where order matters. With 5 game writes and 3
  // equal rewrite writes it is 3, and only the game's write is printed; the number counts from
  // zero.
  size_t common = 0;
  while (common < game.size() && common < mine.size() && SameWrite(game[common], mine[common]))
    ++common;
  if (common != game.size() || common != mine.size()) {
    Append(text, " hardware writes %zu/%zu, the first to differ: no. %zu", game.size(),
           mine.size(), common);
    if (common < game.size())
      Append(text, " [%08X] = %X", game[common].address, game[common].value);
    if (common < mine.size())
      Append(text, " / [%08X] = %X", mine[common].address, mine[common].value);
    if (std::getenv("QUORVALIN_LIFT_CHECK_WRITES") != nullptr) {
      const size_t rows = game.size() > mine.size() ? game.size() : mine.size();
      for (size_t i = 0; i < rows; ++i) {
        std::fprintf(stderr, "  %3zu", i);
        if (i < game.size())
          std::fprintf(stderr, "   [%08X] = %-8X", game[i].address, game[i].value);
        else
          std::fprintf(stderr, "%24s", "");
        if (i < mine.size())
          std::fprintf(stderr, "   [%08X] = %-8X", mine[i].address, mine[i].value);
        std::fputc('\n', stderr);
      }
    }
  }
  check.hardwareWrites += game.size();

  for (unsigned r = 0; r < 16; ++r) {
    if (cpu.R[r] == after.R[r]) continue;
    // Bit r excuses register r and bit 16 excuses T: an `unread` of 0x10003 tolerates differences
    // in R0, R1 and T.
    if ((lift.unread >> r) & 1)
      tolerated = true;
    else
      Append(text, " r%u %08X/%08X", r, cpu.R[r], after.R[r]);
  }
  if (cpu.PC != after.PC || cpu.PR != after.PR || cpu.GBR != after.GBR)
    Append(text, " pc %08X/%08X pr %08X/%08X gbr %08X/%08X", cpu.PC, after.PC, cpu.PR, after.PR,
           cpu.GBR, after.GBR);
  if ((cpu.SR ^ after.SR) & machine::kSrT) {
    if ((lift.unread >> 16) & 1)
      tolerated = true;
    else
      text += (cpu.SR & machine::kSrT) ? " T 1/0" : " T 0/1";
  }
  // The mask covers S, the interrupt mask, Q and M; T was handled above.
  if ((cpu.SR ^ after.SR) & 0x3F2u) text += " SR";

  uint32_t differ = 0;
  const uint32_t stack = sp & 0x07FFFFFFu;
  const bool stackInHigh = (stack & ~0xFFFFFu) == 0x06000000u;
  const auto compare = [&](const unsigned char* now, const unsigned char* kept, uint32_t base,
                           bool high) {
    for (uint32_t i = 0; i < kRamBytes; ++i) {
      if (now[i] == kept[i]) continue;
      const uint32_t address = base + i;
      // Skips the 16 KiB below the caller's stack pointer, where dead stack data may differ. With
      // the pointer at 0x060FF000, bytes 0x060FB000 to 0x060FEFFF are ignored, and the caller's
      // own data from 0x060FF000 up is compared.
      if (high && stackInHigh && address < stack && stack - address <= 0x4000) continue;
      // Every difference is counted but four are listed: 10 differing bytes give four entries and
      // "(and 6 more bytes)".
      if (++differ <= 4) Append(text, " [%08X] %02X/%02X", address, now[i], kept[i]);
    }
  };
  compare(rt.regions[kHighRam].host, after.high.data(), 0x06000000u, true);
  compare(rt.regions[kLowRam].host, after.low.data(), 0x00200000u, false);
  if (differ > 4) Append(text, " (and %u more bytes)", differ - 4);

  // A real difference outranks a tolerated one, so `registersOnly` counts calls whose only
  // differences were in unread registers or T.
  if (!text.empty()) {
    ++check.differ;
    if (check.reportsLeft != 0) {
      --check.reportsLeft;
      const Snapshot& b = copies.before;
      std::fprintf(stderr,
                   "rewrite %s differs (the game's code/the rewrite):%s; called with r4-r7 %08X "
                   "%08X %08X %08X from %08X\n",
                   name, text.c_str(), b.R[4], b.R[5], b.R[6], b.R[7], b.PR);
    }
  } else if (tolerated) {
    ++check.registersOnly;
  }
  return true;
}

}  // namespace quorvalin
