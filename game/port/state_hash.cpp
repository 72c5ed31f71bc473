// The per-frame state hash written to the hash log.

#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "game/machine/machine.h"
#include "game/port/port.h"

namespace port {

namespace {

static_assert(std::endian::native == std::endian::little, "the hash reads little-endian words");

constexpr uint64_t kFnvPrime = 0x100000001B3ull;

inline void Mix(uint64_t& h, uint64_t word) { h = (h ^ word) * kFnvPrime; }

// Bytes as stored, read as little-endian 64-bit words; a tail of fewer than 8 bytes one byte
// at a time.
void MixBytes(uint64_t& h, const uint8_t* bytes, size_t size) {
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes + i, 8);
    Mix(h, w);
  }
  for (; i < size; ++i) Mix(h, bytes[i]);
}

// R0-R15, then PC and PR: nine words.
void MixCpu(uint64_t& h, const quorvalin::machine::SH2& cpu) {
  for (int i = 0; i < 16; i += 2) Mix(h, uint64_t{cpu.R[i + 1]} << 32 | cpu.R[i]);
  Mix(h, uint64_t{cpu.PR} << 32 | cpu.PC);
}

}  // namespace

uint64_t Port::StateHash() {
  uint64_t h = 0xCBF29CE484222325ull;
  MixBytes(h, machine->highRamData.data(), machine->highRamData.size());
  MixBytes(h, machine->lowRamData.data(), machine->lowRamData.size());
  MixCpu(h, machine->master);
  MixCpu(h, machine->slave);
  if (!hashNoPicture) {
    std::lock_guard<std::mutex> lock(pictureMutex);
    // While a picture of a frame run ahead is shown, the one the last real frame left.
    const std::vector<uint32_t>& pixels =
        aheadPictureShown && shownSerial == aheadSerial ? realPixels : shownPixels;
    MixBytes(h, reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * 4);
  }
  Mix(h, audioHash);
  return h;
}

}  // namespace port
