#pragma once
// What a lifted routine sees of the guest: the CPU's registers, guest memory through the CPU's
// own routing (so hardware registers, code tracking and write recording see every access), a
// string reader, a bulk copy into guest memory, the return to the caller and a nested call.

#include <cstdint>
#include <string>

#include "game/machine/sh2.h"

namespace quorvalin {

// Single accesses through the SH-2 memory routing; guest data are big-endian.
struct Access {
  static uint8_t Read8(machine::SH2& cpu, unsigned int address);
  static uint16_t Read16(machine::SH2& cpu, unsigned int address);
  static uint32_t Read32(machine::SH2& cpu, unsigned int address);
  static void Write8(machine::SH2& cpu, unsigned int address, unsigned char value);
  static void Write16(machine::SH2& cpu, unsigned int address, unsigned short value);
  static void Write32(machine::SH2& cpu, unsigned int address, unsigned int value);
};

// Made on the stack for one call of a lift; bound to the CPU whose call it serves.
class Guest {
 public:
  explicit Guest(machine::SH2& cpu) : cpu_(cpu) {}

  uint32_t& R(unsigned int n) { return cpu_.R[n & 15]; }
  uint32_t GBR() const { return cpu_.GBR; }
  uint32_t PR() const { return cpu_.PR; }
  uint32_t PC() const { return cpu_.PC; }
  machine::SH2& Cpu() { return cpu_; }

  uint8_t Read8(unsigned int address) { return Access::Read8(cpu_, address); }
  uint16_t Read16(unsigned int address) { return Access::Read16(cpu_, address); }
  uint32_t Read32(unsigned int address) { return Access::Read32(cpu_, address); }
  void Write8(unsigned int address, unsigned char v) { Access::Write8(cpu_, address, v); }
  void Write16(unsigned int address, unsigned short v) { Access::Write16(cpu_, address, v); }
  void Write32(unsigned int address, unsigned int v) { Access::Write32(cpu_, address, v); }

  // Bytes from `address` up to a 0 byte (not included) or `max` bytes.
  std::string String(unsigned int address, unsigned long max);

  // Copies into guest memory: straight into a work RAM's host buffer when the whole range lies
  // in it (bumping the code epoch once), else byte and halfword writes through the routing.
  void CopyIn(unsigned int address, const unsigned char* bytes, unsigned long length);

  // Ends the served call as RTS would: the cycles are added and PC = PR.
  void Return(unsigned long cycles);

  // Runs the guest routine at `address` as a subroutine until it has come back; no interrupt is
  // taken meanwhile. False (after a message) when it did not come back within 50,000,000 steps
  // or 100,000,000 cycles; the CPU is then where the unfinished routine stopped.
  bool Call(unsigned int address);

 private:
  machine::SH2& cpu_;
};

}  // namespace quorvalin
