#include "game/machine/code_epoch.h"

namespace quorvalin::machine {

uint64_t g_codeEpoch = 1;
const uint8_t* g_codeMap = nullptr;
const uint8_t* g_codeBase = nullptr;
uint64_t g_codeSize = 0;

}  // namespace quorvalin::machine
