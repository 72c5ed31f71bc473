#pragma once
// A small machine for CPU tests: 1 MiB of high work RAM (the SH-2 fast path), a flat 16 MiB of
// bus memory behind the 27-bit bus seam, and a record of every bus access.

#include <cstdint>
#include <vector>

#include "game/machine/sh2.h"

namespace quorvalin::machine::test {

struct BusAccess {
  uint32_t address;
  uint32_t size;  // bytes
  uint32_t value;
  bool write;
  bool operator==(const BusAccess&) const = default;
};

class TestBus : public SH2Bus {
 public:
  static constexpr uint32_t kBusSize = 16u << 20;  // bus addresses wrap at 16 MiB here

  TestBus() : high(1u << 20), memory(kBusSize) { highRam = high.data(); }

  uint8_t BusRead8(uint32_t a) override { return Record(a, 1, Get(a, 1), false); }
  uint16_t BusRead16(uint32_t a) override { return Record(a, 2, Get(a, 2), false); }
  uint32_t BusRead32(uint32_t a) override { return Record(a, 4, Get(a, 4), false); }
  void BusWrite8(uint32_t a, uint8_t v) override { Put(a, 1, Record(a, 1, v, true)); }
  void BusWrite16(uint32_t a, uint16_t v) override { Put(a, 2, Record(a, 2, v, true)); }
  void BusWrite32(uint32_t a, uint32_t v) override { Put(a, 4, Record(a, 4, v, true)); }
  void AcknowledgeExternalInterrupt(SH2& cpu) override {
    ++acknowledged;
    if (dropLineOnAcknowledge) cpu.SetExternalInterrupt(0, 0);
  }

  // Guest-order helpers for setting up memory behind the bus.
  uint32_t Get(uint32_t a, uint32_t size) const {
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v = (v << 8) | memory[(a + i) % kBusSize];
    return v;
  }
  void Put(uint32_t a, uint32_t size, uint32_t v) {
    for (uint32_t i = size; i-- > 0; v >>= 8) memory[(a + i) % kBusSize] = static_cast<uint8_t>(v);
  }
  // High work RAM at offset (0..0xFFFFF), guest byte order.
  uint32_t GetHigh(uint32_t offset, uint32_t size) const {
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; ++i) v = (v << 8) | high[(offset + i) & 0xFFFFF];
    return v;
  }
  void PutHigh(uint32_t offset, uint32_t size, uint32_t v) {
    for (uint32_t i = size; i-- > 0; v >>= 8) high[(offset + i) & 0xFFFFF] = static_cast<uint8_t>(v);
  }
  // Assembles a program of 16-bit opcodes into high work RAM at offset.
  void Program(uint32_t offset, const std::vector<uint16_t>& ops) {
    for (size_t i = 0; i < ops.size(); ++i) PutHigh(offset + 2 * static_cast<uint32_t>(i), 2, ops[i]);
  }

  std::vector<uint8_t> high;
  std::vector<uint8_t> memory;
  std::vector<BusAccess> accesses;
  int acknowledged = 0;
  bool dropLineOnAcknowledge = true;

 private:
  uint32_t Record(uint32_t a, uint32_t size, uint32_t v, bool write) {
    accesses.push_back({a, size, v, write});
    return v;
  }
};

}  // namespace quorvalin::machine::test
