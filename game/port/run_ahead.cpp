// Run-ahead: after a real frame the whole state is kept, one or two more frames run with the
// same input, their picture stays as the one shown, and the state is put back, so the game
// advances exactly as without it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "game/machine/hle_bios.h"
#include "game/machine/machine.h"
#include "game/machine/state.h"
#include "game/port/port.h"
#include "game/port/states.h"
#include "game/runtime/game.h"
#include "game/runtime/razori.h"
#include "game/video/renderer.h"

namespace port {

void Port::RunAhead() {
  const int n = quorvalin::FeatureValue("run_ahead");
  if (n < 1 || paused || menu.Speed() != 100 || renderer == nullptr || !machine) return;
  quorvalin::Game& game = quorvalin::TheGame();
  if (game.holdRunAhead != nullptr && game.holdRunAhead()) return;

  // The state hash keeps to the picture of the real frames: the one the last real frame left
  // is kept aside until a real frame draws again.
  {
    std::lock_guard<std::mutex> lock(pictureMutex);
    if (!aheadPictureShown || shownSerial != aheadSerial) {
      realPixels = shownPixels;
      realWidth = shownWidth;
      realHeight = shownHeight;
    }
  }

  static std::vector<uint8_t> kept;
  kept.clear();
  quorvalin::Archive save;
  save.buffer = &kept;
  save.saving = true;
  StateOf(*this, save);
  // The copy is kept between frames, so that its buffers are reused rather than made anew.
  static std::unique_ptr<quorvalin::video::Renderer> copy;
  renderer->FinishLines();
  renderer->FinishDrawing();
  if (copy == nullptr)
    copy = std::make_unique<quorvalin::video::Renderer>(*renderer);
  else
    *copy = *renderer;

  quorvalin::KeepDispatcher();
  // A save the game writes while running ahead must not stick: the real frame writes it again.
  quorvalin::hle::KeepBackup();
  quorvalin::SetRunningAhead(true);
  for (int i = 0; i < n; ++i) {
    machine->RunFrame();
    if (game.onFrame != nullptr) game.onFrame();
  }
  // The HUD is updated here with the HUD.

  quorvalin::Archive load;
  load.buffer = &kept;
  load.saving = false;
  StateOf(*this, load);
  renderer->FinishLines();
  renderer->FinishDrawing();
  std::swap(*renderer, *copy);
  quorvalin::hle::PutBackupBack();
  quorvalin::PutDispatcherBack();
  quorvalin::SetRunningAhead(false);

  std::lock_guard<std::mutex> lock(pictureMutex);
  aheadSerial = shownSerial;
  aheadPictureShown = true;
}

}  // namespace port
