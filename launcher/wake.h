#pragma once
// The empty SDL user event that wakes the launcher's frame loop from any thread. Waking is
// switched off before SDL shuts down, so a thread that outlives the window (a game's watcher)
// never calls into SDL after that.

namespace launcher {

// Pushes one SDL_EVENT_USER event with every other byte zero, while waking is on.
void wake();

// Switches waking on (after SDL_Init) or off (before SDL_Quit). Switching off waits for a wake
// that is being pushed.
void set_waking(bool on);

}  // namespace launcher
