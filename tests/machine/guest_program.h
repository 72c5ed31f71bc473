#pragma once
// Guest programs for whole-machine tests: places an assembled SH-2 fixture (tests/fixtures/sh2,
// linked at its load address) in a machine's work RAM and starts a CPU on it. With no BIOS the
// program sets up its own vector table and VBR.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game/machine/machine.h"
#include "tests/fixture_path.h"

namespace quorvalin::machine::test {

// Where tests/fixtures/CMakeLists.txt links the whole-machine programs.
inline constexpr uint32_t kGuestLoadAddress = 0x06004000;
inline constexpr uint32_t kGuestStack = 0x060FFF00;

// The host byte behind a work-RAM address (any mirror or cache-through image), or nullptr.
inline uint8_t* WorkRam(Machine& m, uint32_t address) {
  const uint32_t a = address & 0x07FFFFFF;
  if ((address & 0xC6000000u) == 0x06000000u) return m.highRam + (a & 0xFFFFF);
  if ((address & 0xC7F00000u) == 0x00200000u) return m.lowRam + (a & 0xFFFFF);
  return nullptr;
}

// Copies code to address; false when it does not fit inside one work RAM.
inline bool PlaceGuestCode(Machine& m, const std::vector<uint8_t>& code, uint32_t address) {
  uint8_t* p = WorkRam(m, address);
  if (p == nullptr || code.empty() || (address & 0xFFFFF) + code.size() > 0x100000) return false;
  std::copy(code.begin(), code.end(), p);
  return true;
}

// Points a CPU at pc with the stack pointer sp, as its reset vectors would.
inline void StartCpu(SH2& cpu, uint32_t pc, uint32_t sp = kGuestStack) {
  cpu.PC = pc;
  cpu.R[15] = sp;
}

// Writes the ROM's reset vectors, so that a later CPU reset (SMPC SSHON for the slave) starts
// the CPU at pc with the stack pointer sp.
inline void SetResetVectors(Machine& m, uint32_t pc, uint32_t sp) {
  const uint8_t vectors[8] = {
      static_cast<uint8_t>(pc >> 24), static_cast<uint8_t>(pc >> 16),
      static_cast<uint8_t>(pc >> 8),  static_cast<uint8_t>(pc),
      static_cast<uint8_t>(sp >> 24), static_cast<uint8_t>(sp >> 16),
      static_cast<uint8_t>(sp >> 8),  static_cast<uint8_t>(sp)};
  m.LoadRom(vectors, sizeof vectors);
}

// Loads the fixture (e.g. "sh2/vblank_count.bin") at address and starts the master on it.
// False when the fixture cannot be read or placed.
inline bool LoadGuestProgram(Machine& m, const std::string& fixture,
                             uint32_t address = kGuestLoadAddress, uint32_t stack = kGuestStack) {
  if (!PlaceGuestCode(m, quorvalin::test::ReadFixture(fixture), address)) return false;
  StartCpu(m.master, address, stack);
  return true;
}

// A big-endian word of guest memory, read as the master would (markers, results).
inline uint32_t GuestWord(Machine& m, uint32_t address) {
  return m.BusRead32(address & 0x07FFFFFC);
}
inline uint8_t GuestByte(Machine& m, uint32_t address) { return m.BusRead8(address & 0x07FFFFFF); }

}  // namespace quorvalin::machine::test
