#pragma once
// Code-change tracking shared by every writer of work RAM: a store into a 64-byte line that holds
// translated code moves the code epoch, and translations compare their code bytes with memory
// again only after it has moved.

#include <cstdint>

namespace quorvalin::machine {

extern uint64_t g_codeEpoch;        // starts at 1
extern const uint8_t* g_codeMap;    // one byte per 64-byte line, non-zero where code lies
extern const uint8_t* g_codeBase;   // host address of line 0
extern uint64_t g_codeSize;         // bytes covered; 0 while tracking is off

// The test every work-RAM store applies after storing a unit whose first byte is at host.
inline void NoteCodeWrite(const uint8_t* host) {
  const uint64_t d = reinterpret_cast<uintptr_t>(host) - reinterpret_cast<uintptr_t>(g_codeBase);
  if (d < g_codeSize && g_codeMap[d >> 6] != 0) ++g_codeEpoch;
}

}  // namespace quorvalin::machine
