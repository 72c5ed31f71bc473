#pragma once
// The high-level BIOS: a generated ROM holding only the reset vectors, and host routines that the
// dispatcher runs for every program counter in the ROM area in place of BIOS code.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvalin {
struct Archive;
namespace machine {
class Machine;
struct SH2;
}  // namespace machine
}  // namespace quorvalin

namespace quorvalin::hle {

// What the port reads from the disc for the boot.
struct BootImage {
  std::vector<uint8_t> systemArea;    // the start-up header block, loaded to 0x06002000
  std::vector<uint8_t> firstProgram;  // the disc's first program file
  uint32_t loadAddress = 0;           // where the first program is loaded
};

// Empties the BIOS state, keeps the machine and the boot image, and loads the generated ROM.
// May be called again; each call starts from an empty state.
void Install(machine::Machine& machine, BootImage image);

// True while a BIOS is installed.
bool Active();

// Performs the routine at `pc` (the program counter's low 27 bits) on the CPU; false when the
// address is no routine or no BIOS is installed.
bool Run(machine::SH2& cpu, uint32_t pc);

// Saves or loads the BIOS section of a save state.
void Serialize(Archive& archive);

// Opens the 32 KiB backup-memory image at `path`, formatting it when missing or invalid.
void OpenBackup(const std::string& path);

// Around frames run ahead: the image is kept aside and no change reaches its file until it is
// put back as it was.
void KeepBackup();
void PutBackupBack();

}  // namespace quorvalin::hle
