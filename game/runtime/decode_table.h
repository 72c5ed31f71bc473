#pragma once
// The SH-2 decode-table file for the offline translator: 327,680 bytes,
//   offset 0        65,536 x u16 LE  instruction kind of each opcode (142 = illegal)
//   offset 131,072  65,536 x u16 LE  delay-slot kind: kind + 143, or 284 when not allowed in a slot
//   offset 262,144  65,536 x u8      nominal cycle cost

#include <cstdint>
#include <string>
#include <vector>

namespace quorvalin {

inline constexpr uint16_t kSlotKindOffset = 143;
inline constexpr uint16_t kNotInSlot = 284;
inline constexpr size_t kDecodeTableSize = 327680;

// The file's bytes.
std::vector<uint8_t> DecodeTableBytes();

// Writes the file (through a temporary file renamed into place). False when it cannot be
// written completely; nothing is left behind then.
bool DumpDecodeTable(const std::string& path);

}  // namespace quorvalin
