// The machine: its memories, construction, reset, and the bus decoder through which both SH-2s
// and the 68000 reach everything outside their own fast paths.

#include "game/machine/machine.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "game/machine/code_epoch.h"
#include "game/machine/sh2_memory.h"

namespace quorvalin::machine {

namespace {

constexpr size_t kWorkRamSize = 1u << 20;
constexpr size_t kRomSize = 512u << 10;
constexpr size_t kSoundRamSize = 512u << 10;
constexpr size_t kVdp1VramSize = 512u << 10;
constexpr size_t kFrameBufferSize = 256u << 10;
constexpr size_t kVdp2VramSize = 512u << 10;
constexpr size_t kColorRamSize = 4u << 10;

constexpr uint32_t kBusMask = 0x07FFFFFF;

// Areas of the 27-bit bus.
enum class Area : uint8_t {
  kUnmapped,
  kRom,         // 0x00000000-0x000FFFFF  BIOS ROM, 512 KiB mirrored
  kSmpc,        // 0x00100000-0x0017FFFF  SMPC registers at odd byte offsets 0x01-0x7F
  kBackup,      // 0x00180000-0x001FFFFF  backup memory (served by the BIOS services)
  kLowRam,      // 0x00200000-0x002FFFFF  low work RAM
  kSinit,       // 0x01000000-0x017FFFFF  SINIT: slave input capture
  kMinit,       // 0x01800000-0x01FFFFFF  MINIT: master input capture
  kCd,          // 0x05800000-0x058FFFFF  CD block
  kSoundRam,    // 0x05A00000-0x05AFFFFF  sound RAM, 512 KiB mirrored
  kSoundChip,   // 0x05B00000-0x05BFFFFF  SCSP registers, 4 KiB mirrored
  kVdp1Vram,    // 0x05C00000-0x05C7FFFF
  kFrameBuffer, // 0x05C80000-0x05CFFFFF  the VDP1 frame buffer being drawn, 256 KiB mirrored
  kVdp1Regs,    // 0x05D00000-0x05DFFFFF
  kVdp2Vram,    // 0x05E00000-0x05EFFFFF  512 KiB mirrored
  kColorRam,    // 0x05F00000-0x05F7FFFF  4 KiB mirrored
  kVdp2Regs,    // 0x05F80000-0x05FDFFFF
  kScu,         // 0x05FE0000-0x05FFFFFF
  kHighRam,     // 0x06000000-0x07FFFFFF  high work RAM, 1 MiB mirrored
};

// The area of every 512 KiB slice of the bus; the last slice below high work RAM is split
// between the VDP2 registers and the SCU by Decode.
constexpr std::array<Area, 256> BuildAreas() {
  std::array<Area, 256> t{};
  auto fill = [&t](uint32_t from, uint32_t to, Area area) {
    for (uint32_t i = from >> 19; i < (to >> 19); ++i) t[i] = area;
  };
  fill(0x00000000, 0x00100000, Area::kRom);
  fill(0x00100000, 0x00180000, Area::kSmpc);
  fill(0x00180000, 0x00200000, Area::kBackup);
  fill(0x00200000, 0x00300000, Area::kLowRam);
  fill(0x01000000, 0x01800000, Area::kSinit);
  fill(0x01800000, 0x02000000, Area::kMinit);
  fill(0x05800000, 0x05900000, Area::kCd);
  fill(0x05A00000, 0x05B00000, Area::kSoundRam);
  fill(0x05B00000, 0x05C00000, Area::kSoundChip);
  fill(0x05C00000, 0x05C80000, Area::kVdp1Vram);
  fill(0x05C80000, 0x05D00000, Area::kFrameBuffer);
  fill(0x05D00000, 0x05E00000, Area::kVdp1Regs);
  fill(0x05E00000, 0x05F00000, Area::kVdp2Vram);
  fill(0x05F00000, 0x05F80000, Area::kColorRam);
  fill(0x05F80000, 0x06000000, Area::kVdp2Regs);
  fill(0x06000000, 0x08000000, Area::kHighRam);
  return t;
}
constexpr std::array<Area, 256> kAreas = BuildAreas();

inline Area Decode(uint32_t a) {
  const Area area = kAreas[(a & kBusMask) >> 19];
  if (area == Area::kVdp2Regs && (a & 0x7FFFF) >= 0x60000) return Area::kScu;  // 0x05FE0000 on
  return area;
}

// The 32-bit SCU window: registers read and written whole.
inline bool InScuWord(uint32_t a) { return (a & 0x07FF0000) == 0x05FE0000; }

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(sh2mem::LoadBE(p, 2)); }
inline void Store16(uint8_t* p, uint16_t v) { sh2mem::StoreBE(p, 2, v); }

// The high (even address) or low (odd address) byte of a word.
inline uint8_t ByteOf(uint16_t word, uint32_t a) {
  return static_cast<uint8_t>((a & 1) ? word : word >> 8);
}
inline uint16_t WithByte(uint16_t word, uint32_t a, uint8_t v) {
  return (a & 1) ? static_cast<uint16_t>((word & 0xFF00) | v)
                 : static_cast<uint16_t>((word & 0x00FF) | (v << 8));
}

// Colour RAM: modes 0 and 1 are linear; from mode 2 on (RGB 8:8:8, one colour per 32 bits) the
// high words of the colours lie in the first 2 KiB and the low words in the second.
inline uint32_t ColorRamOffset(const video::Renderer& r, uint32_t a) {
  const uint32_t o = a & 0xFFE;
  if (r.colorRamMode() < 2) return o;
  return ((o >> 1) & 0x7FE) | ((o << 10) & 0x800);
}

}  // namespace

Machine::Machine()
    : highRamData(kWorkRamSize),
      lowRamData(kWorkRamSize),
      romData(kRomSize, 0xFF),
      soundRam(kSoundRamSize),
      vdp1Vram(kVdp1VramSize),
      vdp2Vram(kVdp2VramSize),
      colorRam(kColorRamSize) {
  highRam = highRamData.data();
  lowRam = lowRamData.data();
  rom = romData.data();
  SetClock(false);
  scu.IMS = 0xBFFF;
  for (ScuDmaLevel& level : scu.dma) {
    level.readStep = 4;
    level.writeStep = 2;
    level.startFactor = kFactorEnableWrite;
  }
  frameBuffer[0].resize(kFrameBufferSize);
  frameBuffer[1].resize(kFrameBufferSize);
  // Held here until the chip exists too, so a failed allocation leaks nothing.
  std::unique_ptr<video::Renderer> made(new video::Renderer(video::Memory{
      vdp1Vram.data(), frameBuffer[0].data(), frameBuffer[1].data(), vdp2Vram.data(),
      colorRam.data()}));
  chip = std::make_unique<sound::Chip>(soundRam.data());
  chip->soundCpuInterrupt = [this](uint8_t level) { m68k.interruptLevel = level; };
  chip->scuInterrupt = [this](bool line) {
    const uint32_t bit = 1u << kScuSoundRequest;
    if (line == ((scu.IST & bit) != 0)) return;
    if (line)
      scu.IST |= bit;
    else
      scu.IST &= ~bit;
    ScuUpdateInterrupt();
    if (line) ScuTriggerDma(kFactorSoundRequest);
  };
  m68k.bus = this;
  m68k.ram = soundRam.data();
  made->drawBehind = true;
  made->vdp1WritesMarked = true;  // the bus marks every VDP1 memory write; Reset and states too
  renderer = made.release();
}

Machine::~Machine() {
  chip.reset();
  delete renderer;
  renderer = nullptr;
}

void Machine::LoadRom(const uint8_t* data, size_t size) {
  if (data == nullptr) return;
  std::memcpy(romData.data(), data, std::min(size, romData.size()));
}

void Machine::SetClock(bool mode352Flag) {
  mode352 = mode352Flag ? 1 : 0;
  clock = mode352Flag ? kClock352 : kClock320;
}

void Machine::Reset(bool cold) {
  renderer->FinishLines();
  renderer->FinishDrawing();
  if (cold) {
    std::fill(highRamData.begin(), highRamData.end(), 0);
    std::fill(lowRamData.begin(), lowRamData.end(), 0);
    std::fill(soundRam.begin(), soundRam.end(), 0);
    std::fill(vdp2Vram.begin(), vdp2Vram.end(), 0);
    std::fill(colorRam.begin(), colorRam.end(), 0);
    std::fill(frameBuffer[0].begin(), frameBuffer[0].end(), 0);
    std::fill(frameBuffer[1].begin(), frameBuffer[1].end(), 0);
    MoveCodeEpoch();  // work RAM cleared past the write tracking
    // Every 32-byte command slot reads as an end command (0x8000), the rest 0x5555 / 0xAAAA.
    for (size_t i = 0; i < vdp1Vram.size(); ++i) {
      const size_t b = i & 31;
      vdp1Vram[i] = b == 0 ? 0x80 : b == 1 ? 0x00 : (i & 2) ? 0x55 : 0xAA;
    }
  }
  SetClock(false);
  ScuReset();  // also drops both CPUs' external interrupt line
  smpc = {};
  smpc.SR = 0x80;
  smpc.resetDisabled = 1;
  VdpReset();
  chip->Reset();
  m68k.Reset(cold);
  soundCpuRunning = 0;
  soundCpuRemainder = 0;
  CdReset();
  master.Reset(cold);
  slave.Reset(cold);
  slaveRunning = 0;
  masterCarry = 0;
  slaveLag = 0;
  sampleRemainder = 0;
  nextSampleTime = now + clock / kSampleRate;
}

// --- the SH-2 bus ---

uint8_t Machine::BusRead8(uint32_t a) {
  a &= kBusMask;
  switch (Decode(a)) {
    case Area::kRom:
      return rom[a & 0x7FFFF];
    case Area::kSmpc:
      return SmpcRead(a & 0x7F);
    case Area::kBackup:
      return 0xFF;
    case Area::kLowRam:
      return lowRam[a & 0xFFFFF];
    case Area::kHighRam:
      return highRam[a & 0xFFFFF];
    case Area::kSoundRam:
      return soundRam[a & 0x7FFFF];
    case Area::kSoundChip:
      return static_cast<uint8_t>(chip->Read(a & 0xFFF, false));
    case Area::kVdp1Vram:
      return vdp1Vram[a & 0x7FFFF];
    case Area::kFrameBuffer:
      FinishVideoDrawing();
      return frameBuffer[(renderer->displayBuffer ^ 1) & 1][a & 0x3FFFF];
    case Area::kVdp2Vram:
      return vdp2Vram[a & 0x7FFFF];
    case Area::kColorRam:
      return colorRam[ColorRamOffset(*renderer, a) | (a & 1)];
    default:
      return ByteOf(BusRead16(a & ~1u), a);
  }
}

uint16_t Machine::BusRead16(uint32_t a) {
  a &= kBusMask & ~1u;
  switch (Decode(a)) {
    case Area::kRom:
      return Load16(rom + (a & 0x7FFFF));
    case Area::kSmpc:
      return static_cast<uint16_t>(0xFF00 | SmpcRead((a & 0x7E) | 1));
    case Area::kLowRam:
      return Load16(lowRam + (a & 0xFFFFF));
    case Area::kHighRam:
      return Load16(highRam + (a & 0xFFFFF));
    case Area::kCd:
      return CdRead(a & 0xFFFFF);
    case Area::kSoundRam:
      return Load16(soundRam.data() + (a & 0x7FFFF));
    case Area::kSoundChip:
      return chip->Read(a & 0xFFE, true);
    case Area::kVdp1Vram:
      return Load16(vdp1Vram.data() + (a & 0x7FFFF));
    case Area::kFrameBuffer:
      FinishVideoDrawing();
      return Load16(frameBuffer[(renderer->displayBuffer ^ 1) & 1].data() + (a & 0x3FFFF));
    case Area::kVdp1Regs:
      return Vdp1ReadRegister(a & 0x1E);
    case Area::kVdp2Vram:
      return Load16(vdp2Vram.data() + (a & 0x7FFFF));
    case Area::kColorRam:
      return Load16(colorRam.data() + ColorRamOffset(*renderer, a));
    case Area::kVdp2Regs:
      return Vdp2ReadRegister(a & 0x1FE);
    case Area::kScu: {
      const uint32_t v = ScuRead(a & 0xFC);
      return static_cast<uint16_t>((a & 2) ? v : v >> 16);
    }
    default:  // backup window, SINIT/MINIT and unmapped areas
      return 0xFFFF;
  }
}

uint32_t Machine::BusRead32(uint32_t a) {
  a &= kBusMask & ~3u;
  switch (Decode(a)) {
    case Area::kRom:
      return sh2mem::LoadBE(rom + (a & 0x7FFFF), 4);
    case Area::kLowRam:
      return sh2mem::LoadBE(lowRam + (a & 0xFFFFF), 4);
    case Area::kHighRam:
      return sh2mem::LoadBE(highRam + (a & 0xFFFFF), 4);
    case Area::kScu:
      if (InScuWord(a)) return ScuRead(a & 0xFC);
      break;
    default:
      break;
  }
  return (uint32_t{BusRead16(a)} << 16) | BusRead16(a + 2);
}

void Machine::BusWrite8(uint32_t a, uint8_t v) {
  a &= kBusMask;
  switch (Decode(a)) {
    case Area::kSmpc:
      SmpcWrite(a & 0x7F, v);
      return;
    case Area::kLowRam: {
      uint8_t* p = lowRam + (a & 0xFFFFF);
      *p = v;
      NoteCodeWrite(p, 1);
      return;
    }
    case Area::kHighRam: {
      uint8_t* p = highRam + (a & 0xFFFFF);
      *p = v;
      NoteCodeWrite(p, 1);
      return;
    }
    case Area::kSinit:
    case Area::kMinit:
      BusWrite16(a & ~1u, v);
      return;
    case Area::kSoundRam:
      soundRam[a & 0x7FFFF] = v;
      return;
    case Area::kSoundChip:
      chip->Write(a & 0xFFF, v, false);
      return;
    case Area::kVdp1Vram:
      vdp1Vram[a & 0x7FFFF] = v;
      renderer->MarkVdp1Written(a);
      return;
    case Area::kFrameBuffer:
      FinishVideoDrawing();
      frameBuffer[(renderer->displayBuffer ^ 1) & 1][a & 0x3FFFF] = v;
      return;
    case Area::kVdp2Vram:
      FinishVideoLines();
      vdp2Vram[a & 0x7FFFF] = v;
      return;
    case Area::kColorRam:
      FinishVideoLines();
      colorRam[ColorRamOffset(*renderer, a) | (a & 1)] = v;
      return;
    case Area::kCd:
    case Area::kVdp1Regs:
    case Area::kVdp2Regs:
    case Area::kScu: {
      const uint32_t w = a & ~1u;
      BusWrite16(w, WithByte(BusRead16(w), a, v));
      return;
    }
    default:  // ROM, backup window and unmapped areas
      return;
  }
}

void Machine::BusWrite16(uint32_t a, uint16_t v) {
  a &= kBusMask & ~1u;
  switch (Decode(a)) {
    case Area::kSmpc:
      SmpcWrite((a & 0x7E) | 1, static_cast<uint8_t>(v));
      return;
    case Area::kLowRam: {
      uint8_t* p = lowRam + (a & 0xFFFFF);
      Store16(p, v);
      NoteCodeWrite(p, 2);
      return;
    }
    case Area::kHighRam: {
      uint8_t* p = highRam + (a & 0xFFFFF);
      Store16(p, v);
      NoteCodeWrite(p, 2);
      return;
    }
    case Area::kSinit:  // the slave's FRT input capture
      slave.TriggerInputCapture();
      master.recalculate = 1;
      master.interruptPending = 1;
      syncCountdown = kLockStepCycles;
      return;
    case Area::kMinit:  // the master's FRT input capture
      master.TriggerInputCapture();
      slave.recalculate = 1;
      slave.interruptPending = 1;
      syncCountdown = kLockStepCycles;
      return;
    case Area::kCd:
      CdWrite(a, v);
      return;
    case Area::kSoundRam:
      Store16(soundRam.data() + (a & 0x7FFFF), v);
      return;
    case Area::kSoundChip:
      chip->Write(a & 0xFFE, v, true);
      return;
    case Area::kVdp1Vram:
      Store16(vdp1Vram.data() + (a & 0x7FFFF), v);
      renderer->MarkVdp1Written(a);
      return;
    case Area::kFrameBuffer:
      FinishVideoDrawing();
      Store16(frameBuffer[(renderer->displayBuffer ^ 1) & 1].data() + (a & 0x3FFFF), v);
      return;
    case Area::kVdp1Regs:
      Vdp1WriteRegister(a & 0x1E, v);
      return;
    case Area::kVdp2Vram:
      FinishVideoLines();
      Store16(vdp2Vram.data() + (a & 0x7FFFF), v);
      return;
    case Area::kColorRam:
      FinishVideoLines();
      Store16(colorRam.data() + ColorRamOffset(*renderer, a), v);
      return;
    case Area::kVdp2Regs:
      Vdp2WriteRegister(a & 0x1FE, v);
      return;
    case Area::kScu: {
      // A half of a 32-bit register: merged into what the register reads.
      const uint32_t r = a & 0xFC;
      const uint32_t old = ScuRead(r);
      const uint32_t merged =
          (a & 2) ? (old & 0xFFFF0000) | v : (old & 0x0000FFFF) | (uint32_t{v} << 16);
      ScuWrite(r, merged);
      return;
    }
    default:  // ROM, backup window and unmapped areas
      return;
  }
}

void Machine::BusWrite32(uint32_t a, uint32_t v) {
  a &= kBusMask & ~3u;
  const Area area = Decode(a);
  if (area == Area::kScu && InScuWord(a)) {
    ScuWrite(a & 0xFC, v);
    return;
  }
  if (area == Area::kSinit || area == Area::kMinit) {  // one trigger
    BusWrite16(a, static_cast<uint16_t>(v));
    return;
  }
  BusWrite16(a, static_cast<uint16_t>(v >> 16));
  BusWrite16(a + 2, static_cast<uint16_t>(v));
}

// --- the 68000's bus ---
//
//   0x000000-0x07FFFF  sound RAM
//   0x100000-0x1FFFFF  SCSP registers at a & 0xFFF
//   everything else    reads 0, writes ignored

uint8_t Machine::Read8(uint32_t a) {
  a &= 0xFFFFFF;
  if (a < kSoundRamSize) return soundRam[a];
  if (a >= 0x100000 && a < 0x200000) return static_cast<uint8_t>(chip->Read(a & 0xFFF, false));
  return 0;
}

uint16_t Machine::Read16(uint32_t a) {
  a &= 0xFFFFFE;
  if (a < kSoundRamSize) return Load16(soundRam.data() + a);
  if (a >= 0x100000 && a < 0x200000) return chip->Read(a & 0xFFF, true);
  return 0;
}

void Machine::Write8(uint32_t a, uint8_t v) {
  a &= 0xFFFFFF;
  if (a < kSoundRamSize)
    soundRam[a] = v;
  else if (a >= 0x100000 && a < 0x200000)
    chip->Write(a & 0xFFF, v, false);
}

void Machine::Write16(uint32_t a, uint16_t v) {
  a &= 0xFFFFFE;
  if (a < kSoundRamSize)
    Store16(soundRam.data() + a, v);
  else if (a >= 0x100000 && a < 0x200000)
    chip->Write(a & 0xFFF, v, true);
}

}  // namespace quorvalin::machine
