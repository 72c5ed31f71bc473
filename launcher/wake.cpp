/*
 * Pushes the wake event only while a flag is on; one mutex covers both test and push, so switching
 * off cannot slip between them.
 */
#include "launcher/wake.h"

#include <SDL3/SDL.h>

#include <mutex>

namespace launcher {
namespace {

std::mutex g_wakeMutex;
bool g_waking = false;

}  // namespace

void wake() {
  std::lock_guard<std::mutex> lock(g_wakeMutex);
  if (!g_waking) return;
  SDL_Event event{};
  event.type = SDL_EVENT_USER;
  SDL_PushEvent(&event);
}

void set_waking(bool on) {
  std::lock_guard<std::mutex> lock(g_wakeMutex);
  g_waking = on;
}

}  // namespace launcher
