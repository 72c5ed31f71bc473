/*
 * Flattens the interpreter's per-opcode kind and cycle tables into one byte image, built whole in
 * memory before the dump replaces the file.
 */
#include "game/runtime/decode_table.h"


#include "common/replace_file.h"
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
    // Kinds go no higher than 142, so the high byte stays zero.
    out[op * 2 + 1] = 0;
    out[131072 + op * 2] = static_cast<uint8_t>(slot);
    // Slot values can pass 255: 284 is stored as 1C 01, low byte first.
    out[131072 + op * 2 + 1] = static_cast<uint8_t>(slot >> 8);
    out[262144 + op] = g_opCycles[op];
  }
  return out;
}

bool DumpDecodeTable(const std::string& path) {
  const std::vector<uint8_t> bytes = DecodeTableBytes();
  return razori::ReplaceFile(path, bytes.data(), bytes.size());
}

}  // namespace quorvalin
