#pragma once
// Code-change tracking shared by every writer of work RAM: a store onto translated code moves the
// code epoch and stamps the code's 64-byte line with it, and translations compare their code bytes
// with memory again only after it has moved, and only when one of their lines was stamped since
// they last looked, or when a change named no line.

#include <cstddef>
#include <cstdint>

namespace quorvalin::machine {

extern uint64_t g_codeEpoch;        // starts at 1
extern uint64_t g_codeEpochAll;     // the last move that named no line; starts at 1
extern const uint8_t* g_codeMap;    // one byte per 64-byte line, non-zero where code lies
extern const uint32_t* g_codeHalves;  // per line of the map: bit i set where halfword i is code
extern uint64_t* g_codeStamps;      // per line of the map: the move of its last noted write
extern const uint8_t* g_codeBase;   // host address of line 0
extern uint64_t g_codeSize;         // bytes covered; 0 while tracking is off

// A write of an aligned unit of `bytes` (1, 2 or 4) at byte `at` of the code line whose map byte
// is `line`: moves the epoch only when the unit overlaps the line's code, so data beside code in a
// line (a literal pool, a variable) is written freely.
inline void NoteCodeLine(const uint8_t* line, uint32_t at, uint32_t bytes) {
  const std::ptrdiff_t i = line - g_codeMap;
  const uint32_t halves = bytes == 4 ? 3u : 1u;
  if (((g_codeHalves[i] >> (at >> 1)) & halves) != 0) g_codeStamps[i] = ++g_codeEpoch;
}

// The test every work-RAM store applies after storing an aligned unit of `bytes` whose first byte
// is at host.
inline void NoteCodeWrite(const uint8_t* host, uint32_t bytes) {
  const uint64_t d = reinterpret_cast<uintptr_t>(host) - reinterpret_cast<uintptr_t>(g_codeBase);
  if (d < g_codeSize && g_codeMap[d >> 6] != 0) NoteCodeLine(g_codeMap + (d >> 6), d & 63, bytes);
}

// A change that names no line: every translation compares its code again.
inline void MoveCodeEpoch() { g_codeEpochAll = ++g_codeEpoch; }

}  // namespace quorvalin::machine
