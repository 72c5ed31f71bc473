#include "game/runtime/blocks_index.h"

namespace quorvalin {

// The generated block sets list their rows here; each row's two counts are copied from the
// set's own count constants by a start-up initialiser of this file. No set is compiled in yet.
BlockTable* g_blockTables = nullptr;
uint64_t g_blockTableCount = 0;

}  // namespace quorvalin
