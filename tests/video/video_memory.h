#pragma once
// The five video memories a renderer works on, owned by the test as the machine owns them.

#include <cstdint>
#include <vector>

#include "game/video/renderer.h"

namespace quorvalin::video::test {

struct VideoMemory {
  std::vector<uint8_t> vdp1Vram = std::vector<uint8_t>(kVdp1VramSize);
  std::vector<uint8_t> frameBuffer[2] = {std::vector<uint8_t>(kFrameBufferSize),
                                         std::vector<uint8_t>(kFrameBufferSize)};
  std::vector<uint8_t> vdp2Vram = std::vector<uint8_t>(kVdp2VramSize);
  std::vector<uint8_t> colorRam = std::vector<uint8_t>(kColorRamSize);

  Memory View() {
    return Memory{vdp1Vram.data(), frameBuffer[0].data(), frameBuffer[1].data(), vdp2Vram.data(),
                  colorRam.data()};
  }
};

// Big-endian word in a guest memory.
inline void Put16(std::vector<uint8_t>& m, uint32_t address, uint16_t value) {
  m[address] = uint8_t(value >> 8);
  m[address + 1] = uint8_t(value);
}
inline uint16_t Get16(const std::vector<uint8_t>& m, uint32_t address) {
  return uint16_t((m[address] << 8) | m[address + 1]);
}

}  // namespace quorvalin::video::test
