#include "game/runtime/decode_table.h"

#include <cstdio>

#include "game/machine/sh2_decode.h"

namespace quorvalin {

std::vector<uint8_t> DecodeTableBytes() {
  using machine::g_opCycles;
  using machine::g_opKinds;
  std::vector<uint8_t> out(kDecodeTableSize);
  for (uint32_t op = 0; op < 65536; ++op) {
    const auto kind = static_cast<machine::Op>(g_opKinds[op]);
    const uint16_t slot = machine::IllegalInSlot(kind) ? kNotInSlot : kind + kSlotKindOffset;
    out[op * 2] = static_cast<uint8_t>(kind);
    out[op * 2 + 1] = 0;
    out[131072 + op * 2] = static_cast<uint8_t>(slot);
    out[131072 + op * 2 + 1] = static_cast<uint8_t>(slot >> 8);
    out[262144 + op] = g_opCycles[op];
  }
  return out;
}

bool DumpDecodeTable(const std::string& path) {
  const std::vector<uint8_t> bytes = DecodeTableBytes();
  const std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace quorvalin
