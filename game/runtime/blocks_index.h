#pragma once
// The tables through which the runtime finds the translated guest code: one row per block set,
// each pointing at the set's single-block rows and multi-block function rows. The translations
// themselves are plain functions on the CPU record; the runtime reads these tables once, when it
// attaches, and calls the functions only through its dispatcher and its guest calls.

#include <cstdint>

#include "game/machine/sh2.h"

namespace quorvalin {

// Every translation: (CPU, deadline in CPU cycles, index of the block to start at). All of its
// results are left in the CPU record; single blocks ignore the index.
using BlockFn = void (*)(machine::SH2& cpu, unsigned long deadline, unsigned int entry);

// One single block: `length` instructions (low 16 bits) of guest code at `address`.
struct GeneratedBlock {
  uint32_t address;
  uint32_t length;
  const unsigned char* code;  // 2 x length bytes, guest byte order
  BlockFn alternative;        // second translation for the alternative mode; null in every row
  BlockFn function;
};

// One block of a multi-block function.
struct FunctionBlock {
  int32_t offset;  // guest address minus the function's entry address, even
  uint32_t bytes;  // 2 x instruction count (low 16 bits)
  const unsigned char* code;
};

// A multi-block function entered at any of its blocks; row 0 of `blocks` is the entry block.
struct GeneratedFunction {
  uint32_t address;
  uint32_t reserved;  // zero
  BlockFn function;
  const FunctionBlock* blocks;
  uint64_t blockCount;  // low 16 bits
};

// One block set.
struct BlockTable {
  const GeneratedBlock* blocks;
  uint64_t blockCount;
  const GeneratedFunction* functions;
  uint64_t functionCount;
};

// The sets the runtime registers at attachment: `g_blockTableCount` rows from `g_blockTables`.
// Both are plain variables so that a caller can hand the runtime other tables before attaching.
extern BlockTable* g_blockTables;
extern uint64_t g_blockTableCount;

}  // namespace quorvalin
