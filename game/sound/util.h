#pragma once
// Small helpers of the sound sources: defined signed shifts, sign extension, wrapping sums, and
// save-state flags.

#include <cstdint>

#include "game/machine/state.h"

namespace quorvalin::sound {

// v << s on the two's-complement bit pattern (negative values included).
inline int32_t Shl(int32_t v, unsigned s) { return int32_t(uint32_t(v) << s); }

// The low `bits` bits of v, sign-extended.
inline int32_t SignExtend(uint32_t v, unsigned bits) {
  return int32_t(v << (32 - bits)) >> (32 - bits);
}

// a + b, wrapping at 32 bits instead of overflowing.
inline int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A bool stored as one byte; any byte other than 0 loads as true.
inline void Flag(Archive& archive, bool& field) {
  uint8_t byte = field ? 1 : 0;
  archive.Scalar(byte);
  field = byte != 0;
}

}  // namespace quorvalin::sound
