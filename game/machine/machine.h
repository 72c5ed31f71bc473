#pragma once
// The emulated console: both SH-2s, every memory, the SCU, SMPC, VDP glue and CD block, the
// renderer, the sound chip and the 68000. It is the SH-2s' bus (SH2Bus) and the 68000's bus
// (M68KBus).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "game/machine/cd.h"
#include "game/machine/scu.h"
#include "game/machine/sh2.h"
#include "game/machine/smpc.h"
#include "game/machine/vdp.h"
#include "game/sound/chip.h"
#include "game/sound/m68k.h"
#include "game/video/renderer.h"

namespace quorvalin::machine {

inline constexpr uint32_t kClock320 = 26'846'591;
inline constexpr uint32_t kClock352 = 28'636'364;
inline constexpr uint32_t kSampleRate = 44'100;
inline constexpr uint64_t kLockStepCycles = 20'000;

class Machine : public sound::M68KBus, public SH2Bus {
 public:
  Machine();
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  void LoadRom(const uint8_t* data, size_t size);
  void SetClock(bool mode352);
  void Reset(bool cold);

  // --- the SH-2 bus (27-bit addresses, aligned) ---
  uint8_t BusRead8(uint32_t a) override;
  uint16_t BusRead16(uint32_t a) override;
  uint32_t BusRead32(uint32_t a) override;
  void BusWrite8(uint32_t a, uint8_t v) override;
  void BusWrite16(uint32_t a, uint16_t v) override;
  void BusWrite32(uint32_t a, uint32_t v) override;
  void AcknowledgeExternalInterrupt(SH2& cpu) override;

  // --- the 68000's bus (24-bit addresses) ---
  uint8_t Read8(uint32_t a) override;
  uint16_t Read16(uint32_t a) override;
  void Write8(uint32_t a, uint8_t v) override;
  void Write16(uint32_t a, uint16_t v) override;

  // --- scheduler ---
  void RunFrame();
  void Run();
  void SoundSample();

  // --- SCU ---
  void ScuReset();
  void ScuRaise(unsigned bit);
  void ScuUpdateInterrupt();
  uint32_t ScuRead(uint32_t offset);
  void ScuWrite(uint32_t offset, uint32_t value);
  void ScuRunDma(unsigned level);
  void ScuTriggerDma(unsigned factor);

  // --- SMPC ---
  uint8_t SmpcRead(uint32_t offset);
  void SmpcWrite(uint32_t offset, uint8_t value);
  void SmpcCommand();
  void SmpcStatusReport();
  void SmpcPeripheralReport();

  // --- VDP glue ---
  void VdpReset();
  void VdpUpdateResolution();
  void VdpLineEnd();
  void VdpPhase();
  void Vdp1Draw();
  void Vdp1Swap();
  uint16_t Vdp1ReadRegister(uint32_t offset);
  void Vdp1WriteRegister(uint32_t offset, uint16_t value);
  uint16_t Vdp2ReadRegister(uint32_t offset);
  void Vdp2WriteRegister(uint32_t offset, uint16_t value);
  unsigned long VdpEraseBudget() const;  // cycles of the VBlank erase in the current mode
  // The renderer's waiting lines or VDP1 walk finished before the bus reaches what they read
  // or write; the wait counts as video time.
  void FinishVideoLines();
  void FinishVideoDrawing();

  // --- CD block ---
  void CdReset();
  uint16_t CdRead(uint32_t offset);  // offset in the CD area (address & 0xFFFFF)
  void CdWrite(uint32_t offset, uint16_t value);
  void CdCommand();
  void CdPeriodic();
  void CdUpdateInterrupt();
  void CdReport(uint8_t status);
  void CdSectorRange(uint32_t& first, uint32_t& count);  // the sectors CR2/CR4 select

  // --- save state: the MACH section ---
  void Serialize(Archive& archive);

  // 1. Installed by the port.
  std::function<uint16_t(int port)> padReader;  // 1 = pressed, bits 0-2 clear
  std::function<int64_t()> clockReader;         // seconds since 1970, UTC
  // 2.
  SH2 master{*this, true};
  SH2 slave{*this, false};
  // 3.
  uint8_t slaveRunning = 0;
  // 4. Fast paths (high work RAM's pointer is SH2Bus::highRam).
  uint8_t* lowRam = nullptr;
  uint8_t* rom = nullptr;
  // 5. Accepted commands by code.
  uint64_t smpcCommands[256] = {};
  uint64_t cdCommands[256] = {};
  // 6.
  std::vector<uint8_t> highRamData;
  std::vector<uint8_t> lowRamData;
  std::vector<uint8_t> romData;
  std::vector<uint8_t> soundRam;
  // 7. Scheduler.
  uint64_t now = 0;
  uint64_t masterCarry = 0;
  uint64_t slaveLag = 0;
  uint8_t frameDone = 0;
  uint64_t syncCountdown = 0;
  uint32_t lockStart = 0;
  uint32_t lockEnd = 0;
  uint32_t clock = kClock320;
  uint8_t mode352 = 0;
  // 8.
  ScuState scu = {};
  SmpcState smpc = {};
  // 9. Video memories.
  std::vector<uint8_t> vdp1Vram;
  std::vector<uint8_t> frameBuffer[2];
  std::vector<uint8_t> vdp2Vram;
  std::vector<uint8_t> colorRam;
  // 10. Owned: created in the constructor, deleted in the destructor.
  video::Renderer* renderer = nullptr;
  // 11.
  VdpState vdp = {};
  // 12.
  std::unique_ptr<sound::Chip> chip;
  // 13.
  sound::M68K m68k;
  // 14.
  uint8_t soundCpuRunning = 0;
  uint64_t soundCpuRemainder = 0;
  uint64_t nextSampleTime = 0;
  uint64_t sampleRemainder = 0;
  // 15. CD block: the disc layout set by the port (kept across resets), then the block's state.
  Disc disc;
  CdState cd = {};
};

}  // namespace quorvalin::machine
