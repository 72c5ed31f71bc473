// The SH2 save-state section: the record's saved byte runs in field order (4337 bytes).

#include <cstddef>

#include "game/machine/sh2.h"
#include "game/machine/state.h"

namespace quorvalin::machine {

namespace {

// One run of n bytes. A load that runs out of data ends the section, as the machine's own fields
// do: every later field fails in turn and keeps its value.
void Field(Archive& a, void* p, size_t n) {
  if (!a.saving) {
    const size_t size = a.buffer->size();
    if (a.position > size || n > size - a.position) {
      a.ok = false;
      a.position = size;
      return;
    }
  }
  a.Bytes(p, n);
}

template <class T>
void Field(Archive& a, T& field) {
  Field(a, &field, sizeof field);
}

}  // namespace

void SH2::Serialize(Archive& a) {
  a.TagStep(Tag("SH2 "));
  Field(a, R, sizeof R);
  Field(a, PC);
  Field(a, PR);
  Field(a, GBR);
  Field(a, VBR);
  Field(a, &MACL, 8);  // MACL then MACH
  Field(a, SR);
  Field(a, &interruptPending, 2);  // pending and window
  Field(a, inDelaySlot);
  Field(a, delayTarget);
  Field(a, lastLoaded);
  Field(a, resumeIndex);
  Field(a, &leaveNow, 4);  // leave-now, idle, sleeping, recalculate
  Field(a, &pendingLevel, 32);
  Field(a, &TIER, 24);
  Field(a, &DVSR, 28);
  Field(a, dma, sizeof dma);
  Field(a, DMAOR);
  Field(a, CCR);
  Field(a, cache, sizeof cache);
}

}  // namespace quorvalin::machine
