#pragma once
// Code-change tracking shared by every writer of work RAM: a store into a 64-byte line that holds
// translated code moves the code epoch and stamps the line with it, and translations compare
// their code bytes with memory again only after it has moved, and only when one of their lines
// was stamped since they last looked, or when a change named no line.

#include <cstdint>

namespace quorvalin::machine {

extern uint64_t g_codeEpoch;        // starts at 1
extern uint64_t g_codeEpochAll;     // the last move that named no line; starts at 1
extern const uint8_t* g_codeMap;    // one byte per 64-byte line, non-zero where code lies
extern uint64_t* g_codeStamps;      // per line of the map: the move of its last noted write
extern const uint8_t* g_codeBase;   // host address of line 0
extern uint64_t g_codeSize;         // bytes covered; 0 while tracking is off

// A write to the code line whose map byte is `line`.
inline void NoteCodeLine(const uint8_t* line) { g_codeStamps[line - g_codeMap] = ++g_codeEpoch; }

// The test every work-RAM store applies after storing a unit whose first byte is at host.
inline void NoteCodeWrite(const uint8_t* host) {
  const uint64_t d = reinterpret_cast<uintptr_t>(host) - reinterpret_cast<uintptr_t>(g_codeBase);
  if (d < g_codeSize && g_codeMap[d >> 6] != 0) NoteCodeLine(g_codeMap + (d >> 6));
}

// A change that names no line: every translation compares its code again.
inline void MoveCodeEpoch() { g_codeEpochAll = ++g_codeEpoch; }

}  // namespace quorvalin::machine
