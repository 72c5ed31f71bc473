// The division unit (DIVU): signed 32 / 32 after a DVDNT write, signed 64 / 32 after a DVDNTL
// write. Results appear at once. An overflow sets DVCR.OVF and leaves the values the hardware
// leaves; with DVCR.OVFIE set it also requests the DIVU interrupt.

#include <cstdint>

#include "game/machine/sh2.h"

namespace quorvalin::machine {

namespace {

constexpr uint32_t kDvcrOvf = 0x1;
constexpr uint32_t kDvcrOvfie = 0x2;
constexpr uint32_t kMin32 = 0x80000000u;

// Sign of a 64-bit pattern.
bool Negative(uint64_t v) { return (v >> 63) != 0; }

// Both divisions leave the quotient in DVDNT and DVDNTL, the remainder in DVDNTH, and the same
// pair in the second images.
void SetResult(SH2& cpu, uint32_t quotient, uint32_t remainder) {
  cpu.DVDNT = cpu.DVDNTL = cpu.DVDNTLCopy = quotient;
  cpu.DVDNTH = cpu.DVDNTHCopy = remainder;
}

}  // namespace

void SH2::Divide32() {
  const int32_t dividend = static_cast<int32_t>(DVDNT);
  const int32_t divisor = static_cast<int32_t>(DVSR);
  if (divisor == 0) {
    const uint32_t remainder = static_cast<uint32_t>(dividend >> 29);
    uint32_t quotient;
    if (DVCR & kDvcrOvfie) {
      quotient = (DVDNT << 3) | (dividend >= 0 ? 1u : 0u);
    } else {
      quotient = dividend >= 0 ? 0x7FFFFFFFu : kMin32;
    }
    SetResult(*this, quotient, remainder);
    DVCR |= kDvcrOvf;
    RecalcInterrupts();
    return;
  }
  if (DVDNT == kMin32 && divisor == -1) {
    SetResult(*this, kMin32, 0);
    return;
  }
  SetResult(*this, static_cast<uint32_t>(dividend / divisor), static_cast<uint32_t>(dividend % divisor));
}

void SH2::Divide64() {
  const uint64_t bits = (static_cast<uint64_t>(DVDNTH) << 32) | DVDNTL;
  const int64_t dividend = static_cast<int64_t>(bits);
  const int32_t divisor = static_cast<int32_t>(DVSR);
  constexpr int64_t kMinInt32 = INT32_MIN;

  if (dividend == kMinInt32 && (divisor == 1 || divisor == -1)) {
    SetResult(*this, kMin32, 0);
    return;
  }

  if (divisor != 0 && !(dividend == INT64_MIN && divisor == -1)) {
    const int64_t quotient = dividend / divisor;
    const int64_t remainder = dividend % divisor;
    if (quotient >= -0x7FFFFFFFll && quotient <= 0x7FFFFFFFll) {
      SetResult(*this, static_cast<uint32_t>(quotient), static_cast<uint32_t>(remainder));
      return;
    }
    // A dividend of exactly -2^31 times the divisor's magnitude comes out as 0x80000000 without
    // overflow: the quotient -2^31 for a positive divisor, +2^31 for a negative one.
    const int64_t edge = divisor > 0 ? kMinInt32 : -kMinInt32;
    if (quotient == edge && remainder == 0) {
      SetResult(*this, kMin32, 0);
      return;
    }
  }

  // Overflow: the first steps of the hardware's non-restoring division, on 64-bit patterns.
  const uint64_t h = static_cast<uint64_t>(static_cast<int64_t>(divisor)) << 32;
  const bool s = divisor < 0;
  uint64_t e = (Negative(bits) == s) ? bits - h : bits + h;
  for (int step = 0; step < 2; ++step) {
    e = (Negative(e) == s) ? 2 * e + 1 - h : 2 * e + h;
  }
  e = 2 * e + ((Negative(e) == s) ? 1 : 0);

  const uint32_t remainder = static_cast<uint32_t>(e >> 32);
  uint32_t quotient;
  if (DVCR & kDvcrOvfie) {
    quotient = static_cast<uint32_t>(e);
  } else {
    quotient = (Negative(bits) == s) ? 0x7FFFFFFFu : kMin32;
  }
  SetResult(*this, quotient, remainder);
  DVCR |= kDvcrOvf;
  RecalcInterrupts();
}

}  // namespace quorvalin::machine
