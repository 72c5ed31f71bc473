// The MACH save-state section: the machine's memories and scalars, the SCU, SMPC, VDP and CD
// blocks as byte images, both SH2 sections, then the sound CPU, sound chip and renderer
// sections, and the end tag. One function saves and loads.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "game/machine/code_epoch.h"
#include "game/machine/machine.h"
#include "game/machine/sh2_memory.h"
#include "game/machine/state.h"

namespace quorvalin::machine {

namespace {

// Loading: true when n more bytes are there to read.
bool Fits(const Archive& a, size_t n) {
  const size_t size = a.buffer->size();
  return a.position <= size && n <= size - a.position;
}

// A read that runs out of data ends the section: the rest of the buffer counts as read, so every
// later field fails in turn and keeps its value.
void Exhaust(Archive& a) {
  a.ok = false;
  a.position = a.buffer->size();
}

// One field of n bytes.
void Field(Archive& a, void* p, size_t n) {
  if (!a.saving && !Fits(a, n)) {
    Exhaust(a);
    return;
  }
  a.Bytes(p, n);
}

template <class T>
void Field(Archive& a, T& field) {
  static_assert(std::is_trivially_copyable_v<T>);
  Field(a, &field, sizeof field);
}

// A memory as a length-prefixed byte vector. A load never resizes it: the bus masks, the fast
// path pointers and the renderer's memory pointers all rely on its size. A saved length other
// than the memory's own clears ok and its bytes are skipped, so later fields are still read in
// order.
void Memory(Archive& a, std::vector<uint8_t>& memory) {
  if (a.saving) {
    a.Vec(memory);
    return;
  }
  uint64_t n = 0;
  if (!Fits(a, sizeof n)) {
    Exhaust(a);
    return;
  }
  a.Bytes(&n, sizeof n);
  if (n > a.buffer->size() - a.position) {
    Exhaust(a);
    return;
  }
  if (n != memory.size()) {
    a.ok = false;
    a.position += static_cast<size_t>(n);
    return;
  }
  a.Bytes(memory.data(), memory.size());
}

}  // namespace

void Machine::Serialize(Archive& a) {
  a.TagStep(Tag("MACH"));
  Memory(a, highRamData);
  Memory(a, lowRamData);
  Memory(a, soundRam);
  Memory(a, vdp1Vram);
  Memory(a, frameBuffer[0]);
  Memory(a, frameBuffer[1]);
  Memory(a, vdp2Vram);
  Memory(a, colorRam);
  Field(a, now);
  Field(a, masterCarry);
  Field(a, slaveLag);
  Field(a, syncCountdown);
  Field(a, clock);
  Field(a, mode352);
  Field(a, slaveRunning);
  Field(a, scu);
  Field(a, smpc);
  Field(a, vdp);
  Field(a, cd);
  Field(a, soundCpuRunning);
  Field(a, soundCpuRemainder);
  Field(a, nextSampleTime);
  Field(a, sampleRemainder);
  master.Serialize(a);
  slave.Serialize(a);
  m68k.Serialize(a);
  chip->Serialize(a);
  renderer->Serialize(a);
  a.TagStep(Tag("ENDM"));
  if (a.saving) return;

  // Translations check their code bytes again; the idle detection sees a change.
  ++g_codeEpoch;
  ++g_activity;
  highRam = highRamData.data();
  lowRam = lowRamData.data();
  rom = romData.data();
  CdClampCounts(cd);
}

}  // namespace quorvalin::machine
