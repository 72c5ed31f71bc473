#include "game/machine/hle_bios.h"

namespace quorvalin::hle {

// No BIOS is installed: Install, Serialize, OpenBackup and the routines plug in here.
bool Active() { return false; }

bool Run(machine::SH2&, uint32_t) { return false; }

}  // namespace quorvalin::hle
