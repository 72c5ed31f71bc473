// The MACH save-state section: the machine's memories and scalars, the SCU, SMPC, VDP and CD
// blocks as byte images, both SH2 sections, then the sound CPU, sound chip and renderer
// sections, and the end tag. One function saves and loads.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/machine/code_epoch.h"
#include "game/machine/machine.h"
#include "game/machine/sh2_memory.h"
#include "game/machine/state.h"

namespace quorvalin::machine {

namespace {

// A memory as a length-prefixed byte vector. A load never resizes it: the bus masks, the fast
// path pointers and the renderer's memory pointers all rely on its size. A saved length other
// than the memory's own clears ok and its bytes are skipped, so later fields are still read in
// order.
void Memory(Archive& a, std::vector<uint8_t>& memory) {
  if (a.saving) {
    a.Vec(memory);
    return;
  }
  uint64_t n = memory.size();
  a.Scalar(n);
  if (n == memory.size()) {
    a.Bytes(memory.data(), memory.size());
    return;
  }
  // Another length: the memory keeps its size and contents, and the saved bytes are skipped.
  a.ok = false;
  const size_t left = a.buffer->size() - a.position;
  a.position += n > left ? left : static_cast<size_t>(n);
}

}  // namespace

void Machine::Serialize(Archive& a) {
  renderer->FinishLines();  // VDP2 memory below is what the waiting lines read
  renderer->FinishDrawing();  // the frame buffers below hold the finished walk
  a.TagStep(Tag("MACH"));
  Memory(a, highRamData);
  Memory(a, lowRamData);
  Memory(a, soundRam);
  Memory(a, vdp1Vram);
  Memory(a, frameBuffer[0]);
  Memory(a, frameBuffer[1]);
  Memory(a, vdp2Vram);
  Memory(a, colorRam);
  a.Scalar(now);
  a.Scalar(masterCarry);
  a.Scalar(slaveLag);
  a.Scalar(syncCountdown);
  a.Scalar(clock);
  a.Scalar(mode352);
  a.Scalar(slaveRunning);
  a.Scalar(scu);
  a.Scalar(smpc);
  a.Scalar(vdp);
  a.Scalar(cd);
  a.Scalar(soundCpuRunning);
  a.Scalar(soundCpuRemainder);
  a.Scalar(nextSampleTime);
  a.Scalar(sampleRemainder);
  master.Serialize(a);
  slave.Serialize(a);
  m68k.Serialize(a);
  chip->Serialize(a);
  renderer->Serialize(a);
  a.TagStep(Tag("ENDM"));
  if (a.saving) return;

  // Translations check their code bytes again; the idle detection sees a change.
  MoveCodeEpoch();
  ++g_activity;
  highRam = highRamData.data();
  lowRam = lowRamData.data();
  rom = romData.data();
  CdClampCounts(cd);
}

}  // namespace quorvalin::machine
