/*
 * Defines the code-tracking state that stores and translations share, with tracking off.
 */
#include "game/machine/code_epoch.h"

namespace quorvalin::machine {

uint64_t g_codeEpoch = 1;
uint64_t g_codeEpochAll = 1;
const uint8_t* g_codeMap = nullptr;
const uint32_t* g_codeHalves = nullptr;
uint64_t* g_codeStamps = nullptr;
const uint8_t* g_codeBase = nullptr;
// Zero fails NoteCodeWrite's range test before it reads the null tables.
uint64_t g_codeSize = 0;

}  // namespace quorvalin::machine
