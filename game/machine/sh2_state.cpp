// The SH2 save-state section: the record's saved byte runs in field order (4337 bytes).

#include "game/machine/sh2.h"
#include "game/machine/state.h"

namespace quorvalin::machine {

void SH2::Serialize(Archive& a) {
  a.TagStep(Tag("SH2 "));
  a.Bytes(R, sizeof R);
  a.Scalar(PC);
  a.Scalar(PR);
  a.Scalar(GBR);
  a.Scalar(VBR);
  a.Bytes(&MACL, 8);  // MACL then MACH
  a.Scalar(SR);
  a.Bytes(&interruptPending, 2);  // pending and window
  a.Scalar(inDelaySlot);
  a.Scalar(delayTarget);
  a.Scalar(lastLoaded);
  a.Scalar(resumeIndex);
  a.Bytes(&leaveNow, 4);  // leave-now, idle, sleeping, recalculate
  a.Bytes(&pendingLevel, 32);
  a.Bytes(&TIER, 24);
  a.Bytes(&DVSR, 28);
  a.Bytes(dma, sizeof dma);
  a.Scalar(DMAOR);
  a.Scalar(CCR);
  a.Bytes(cache, sizeof cache);
}

}  // namespace quorvalin::machine
