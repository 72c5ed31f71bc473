#pragma once
// The backup library of the high-level BIOS, as the routine table calls it.

#include <cstdint>

namespace quorvalin::machine {
struct SH2;
}

namespace quorvalin::hle {

// The library's initialisation: fills the game's library table (R5) and configuration table
// (R6) and answers 0 in R0.
void BupInit(machine::SH2& cpu);

// Backup-library service `service` (0-9) with its arguments in R4-R7; the result goes to R0.
void Bup(machine::SH2& cpu, unsigned service);

}  // namespace quorvalin::hle
