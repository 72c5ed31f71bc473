/*
 * Runs the game in an SDL window. Each pass takes scripted keys, events and pad input, then either
 * shows the menu over a kept picture or runs a frame, queues its sound, draws it and sleeps until
 * the pacer's deadline. MakeWindow picks one of three ways to the screen: a shader preset in an
 * OpenGL window, the port's GPU device, or a plain SDL renderer. shaderPath_ and gpuPath_ record
 * that choice for the drawing code and for EndWindow. The sound callback is connected only after
 * the window exists and is taken away before the audio stream closes.
 */
#include "game/port/frontend_sdl.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/bindings.h"
#include "game/port/audio_out.h"
#include "game/port/hud.h"
#include "game/port/input_sdl.h"
#include "game/port/png.h"
#include "game/port/port.h"
#include "game/port/shader_presets.h"
#include "game/port/shading.h"
#include "game/port/signals.h"
#include "game/runtime/game.h"
#include "game/runtime/hud.h"
#include "game/video/fit.h"
#include "game/video/gpu.h"

namespace port {

namespace {

constexpr uint64_t kNoteNs = 1500000000;
constexpr float kAspect = 4.0f / 3.0f;

struct ScriptKey {
  const char* name;
  SDL_Scancode code;
};
constexpr ScriptKey kKeys[] = {
    {"ESC", SDL_SCANCODE_ESCAPE}, {"MINUS", SDL_SCANCODE_MINUS}, {"EQUALS", SDL_SCANCODE_EQUALS},
    {"F1", SDL_SCANCODE_F1},      {"F2", SDL_SCANCODE_F2},       {"F3", SDL_SCANCODE_F3},
    {"F4", SDL_SCANCODE_F4},      {"F5", SDL_SCANCODE_F5},       {"F6", SDL_SCANCODE_F6},
    {"F7", SDL_SCANCODE_F7},      {"F8", SDL_SCANCODE_F8},       {"F9", SDL_SCANCODE_F9},
    {"F10", SDL_SCANCODE_F10},    {"F11", SDL_SCANCODE_F11},     {"F12", SDL_SCANCODE_F12},
};
// Multiples of 240 lines, indexed by the window_size feature. The values are not in ascending
// order: 0 gives 3 times (720 lines) and 1 gives 2 times (480).
constexpr int kWindowTimes[5] = {3, 2, 4, 5, 6};

// The port's operations where the caller gave none.
void FillServices(WindowServices& s, Port& port) {
  // Only empty entries are filled, so a caller can replace single operations. The functions hold
  // the port by reference and must not outlive it.
  if (!s.saveState)
    s.saveState = [&port](int slot, std::string& message) {
      return port.SaveState(port.StatePath(slot), message);
    };
  if (!s.loadState)
    s.loadState = [&port](int slot, std::string& message) {
      return port.LoadState(port.StatePath(slot), message);
    };
  if (!s.setResetPoint)
    s.setResetPoint = [&port](std::string& message) { return port.SetResetPoint(message); };
  if (!s.goToResetPoint)
    s.goToResetPoint = [&port](std::string& message) { return port.GoToResetPoint(message); };
  if (!s.shaderPreset)
    s.shaderPreset = [&port](std::string& folder) { return port.ShaderPreset(&folder); };
  if (!s.stopRequested) s.stopRequested = [] { return StopRequested(); };
}

// The state of one windowed run. The port and the services are held by reference, and mapper_
// points at a local of Run, so events may be handled only while Run is active.
class WindowLoop {
 public:
  WindowLoop(Port& port, WindowServices& services) : port_(port), services_(services) {}
  int Run();

 private:
  bool MakeWindow(int width, int height, SDL_WindowFlags extra);
  void EndWindow();
  bool LoadPreset(const std::string& path, const std::string& folder, std::string& why);
  void PresetSwitch();
  void RunScript();
  void LogLine();
  void HandleEvent(const SDL_Event& e);
  void KeyDown(const SDL_KeyboardEvent& key);
  void ToggleMenu();
  bool OpenMenu();
  void TimedNote(const std::string& text);
  void HudNote();
  void ResetPoint(bool set);
  void MenuPass();
  void Draw();
  void Present();
  void CopyDisplayModes();
  void ShowShaded(const std::vector<uint32_t>& picture, int width, int height, bool shade);
  InputHooks Hooks();
  razori::Menu& menu() { return port_.menu.menu; }

  Port& port_;
  WindowServices& services_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  bool hidden_ = false;
  bool log_ = false;
  // Empty means no preset. MakeWindow clears it when the shader path cannot be used, so it then
  // names what is really shown, not what was asked for.
  std::string preset_;
  std::string presetFolder_;  // the folder its files must stay in; "" for no limit
  int lastShader_ = 0;
  Shading shading_;
  bool shaderPath_ = false;
  bool gpuPath_ = false;    // the window is claimed for the port's GPU device
  bool keepShots_ = false;  // the key script takes screenshots of the shader path
  // Serials of the game picture and the HUD last copied by Draw. Setting lastSerial_ to 0 makes
  // Draw copy and upload again.
  uint64_t lastSerial_ = 0;
  uint64_t hudSerial_ = 0;
  // The game's picture with the HUD drawn in. On the shader path it is shown again on passes where
  // neither has changed.
  std::vector<uint32_t> copy_;
  std::vector<unsigned> gpuPicture_;  // the GPU's picture on the shader path
  int copyWidth_ = 0;
  int copyHeight_ = 0;
  // The picture behind the menu, fetched once when the menu opens. The menu is drawn into
  // menuPicture_, so this one stays unmarked.
  std::vector<uint32_t> kept_;
  unsigned keptWidth_ = 0;
  unsigned keptHeight_ = 0;
  std::vector<uint32_t> menuPicture_;
  uint64_t pass_ = 0;
  bool running_ = true;
  bool paused_ = false;
  bool step_ = false;
  // Asks MenuPass to draw the menu anew; without it the last menu picture is presented again.
  bool redraw_ = false;
  bool menuShown_ = false;
  std::string note_;
  uint64_t noteExpiry_ = 0;
  std::string shownNote_;
  std::vector<KeyScriptEntry> script_;
  std::string lastLine_;
  // Starts at a value no real frame number reaches, so frame 0 does not count as logged already.
  uint64_t lastLogFrame_ = ~uint64_t{0};
  uint64_t start_ = 0;
  AudioOut audio_;
  Pacer pacer_;
  Gamepads gamepads_;
  InputMapper* mapper_ = nullptr;
};

// The hooks capture this loop, so they must not be kept beyond it.
InputHooks WindowLoop::Hooks() {
  InputHooks h;
  h.menuOpen = [this] { return menu().open; };
  h.toggleMenu = [this] { ToggleMenu(); };
  h.openMenu = [this] { return OpenMenu(); };
  h.closeMenu = [this] { menu().open = false; };
  h.step = [this](uint32_t flags) {
    // The action may close the menu, so a redraw is asked for only if it is still open afterwards.
    port_.MenuAct(port_.menu.Press(flags));
    if (menu().open) redraw_ = true;
  };
  h.clearMessage = [this] {
    menu().message.clear();
    redraw_ = true;
  };
  // One button does both jobs: it sets a reset point while there is none, and returns to it once
  // there is.
  h.resetPoint = [this] { ResetPoint(port_.resetPoint.empty()); };
  return h;
}

// Fails when the port has no picture to put behind the menu. The menu then stays closed and the
// game goes on.
bool WindowLoop::OpenMenu() {
  if (!port_.MenuPicture(kept_, keptWidth_, keptHeight_)) return false;
  port_.menu.Open(true);
  redraw_ = true;
  return true;
}

void WindowLoop::ToggleMenu() {
  if (menu().open)
    menu().open = false;
  else
    OpenMenu();
}

// Shows a note at once and keeps it for 1.5 seconds. Until then HudNote returns early and does not
// replace it.
void WindowLoop::TimedNote(const std::string& text) {
  note_ = text;
  noteExpiry_ = SDL_GetTicksNS() + kNoteNs;
  SetHudNote(text);
  shownNote_ = text;
}

void WindowLoop::ResetPoint(bool set) {
  std::string message;
  const bool ok = set ? services_.setResetPoint(message) : services_.goToResetPoint(message);
  // On failure the service's own message becomes the note, so the player sees the reason on the
  // screen.
  TimedNote(ok ? (set ? "RESET POINT SET" : "RESET") : message);
}

bool WindowLoop::LoadPreset(const std::string& path, const std::string& folder, std::string& why) {
  return CheckShaderPreset(path, folder, why) && shading_.Load(path, why);
}

// Tries the shader path if a preset is set, then the GPU device, then the renderer. A preset that
// fails to load destroys the window and calls this again with preset_ empty, so the recursion goes
// one level deep. On false the window may still exist, and EndWindow clears up what was made.
bool WindowLoop::MakeWindow(int width, int height, SDL_WindowFlags extra) {
  bool shader = false;
  if (!preset_.empty()) {
    std::string why;
    shader = Shading::Available(why);
    if (!shader) {
      std::fprintf(stderr, "shader: %s\n", why.c_str());
      preset_.clear();
      presetFolder_.clear();
    }
  }
  SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE | extra;
  if (shader)
    flags |= SDL_WINDOW_OPENGL | SDL_WINDOW_HIGH_PIXEL_DENSITY;
  else if (port_.gpu != nullptr)
    flags |= SDL_WINDOW_HIGH_PIXEL_DENSITY;
  if (hidden_) flags |= SDL_WINDOW_HIDDEN;
  window_ = SDL_CreateWindow("quorvalin", width, height, flags);
  if (window_ == nullptr) {
    std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
    return false;
  }
  if (shader) {
    std::string why;
    if (shading_.Open(window_, why) && LoadPreset(preset_, presetFolder_, why)) {
      shaderPath_ = true;
      shading_.keep = keepShots_;
      // The GPU composes at the picture's own size for the preset.
      if (port_.gpu != nullptr) port_.gpu->shaderPreset = true;
      return true;
    }
    // The plain path in a window without OpenGL.
    std::fprintf(stderr, "shader: %s\n", why.c_str());
    // The shading was opened on this window, so it is closed before the window goes. The new
    // window is then made without the OpenGL flag.
    shading_.Close();
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    preset_.clear();
    presetFolder_.clear();
    return MakeWindow(width, height, extra);
  }
  if (port_.gpu != nullptr) {
    quorvalin::video::Gpu& gpu = *port_.gpu;
    gpu.shaderPreset = false;
    if (!SDL_ClaimWindowForGPUDevice(port_.device, window_)) {
      std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
      return false;
    }
    // Set only once the claim has succeeded, so EndWindow never releases a window that was not
    // claimed.
    gpuPath_ = true;
    // Where the driver offers it, immediate mode keeps presentation from waiting for the display,
    // which would add a second clock beside the pacer.
    if (SDL_WindowSupportsGPUPresentMode(port_.device, window_, SDL_GPU_PRESENTMODE_IMMEDIATE))
      SDL_SetGPUSwapchainParameters(port_.device, window_, SDL_GPU_SWAPCHAINCOMPOSITION_SDR,
                                    SDL_GPU_PRESENTMODE_IMMEDIATE);
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    gpu.SizeFor(w, h);
    return true;
  }
  renderer_ = SDL_CreateRenderer(window_, nullptr);
  if (renderer_ == nullptr) {
    std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
    return false;
  }
  // Vertical sync is off for the same reason: the pacer sets the tempo.
  SDL_SetRenderVSync(renderer_, 0);
  return true;
}

// Takes things down in order of dependence: the texture before its renderer, the GPU's work before
// the window is released, the window last. Each pointer and flag is reset, so it can follow a
// half-finished MakeWindow or run twice.
void WindowLoop::EndWindow() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  textureWidth_ = textureHeight_ = 0;
  if (shaderPath_) shading_.Close();
  shaderPath_ = false;
  if (gpuPath_) {
    SDL_WaitForGPUIdle(port_.device);
    SDL_ReleaseWindowFromGPUDevice(port_.device, window_);
  }
  gpuPath_ = false;
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
}

// A change from one preset to another loads in place. Turning shading on or off needs a new
// window, because the OpenGL flag is fixed at creation; size and full-screen state carry over.
void WindowLoop::PresetSwitch() {
  std::string folder;
  const std::string path = services_.shaderPreset(folder);
  if (path == preset_) return;
  if (shaderPath_ && !path.empty()) {
    // Another preset in the same window; the old one stays when it cannot be loaded.
    std::string why;
    if (LoadPreset(path, folder, why)) {
      preset_ = path;
      presetFolder_ = folder;
    } else {
      std::fprintf(stderr, "shader: %s\n", why.c_str());
    }
    return;
  }
  int width = 0, height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  const SDL_WindowFlags full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN;
  EndWindow();
  preset_ = path;
  presetFolder_ = folder;
  if (!MakeWindow(width, height, full)) {
    running_ = false;
    return;
  }
  redraw_ = true;
  // The new window has no texture yet, and the game's serial may not have moved, so an upload is
  // forced.
  lastSerial_ = 0;
}

// Carries out the entries due in this pass. Run calls it before polling events, so a scripted key
// goes through the queue and KeyDown in the same pass, like a real one.
void WindowLoop::RunScript() {
  for (const KeyScriptEntry& e : script_) {
    if (e.pass != pass_) continue;
    if (e.key == "QUIT") {
      running_ = false;
    } else if (e.key.rfind("FEATURE=", 0) == 0) {
      // The search starts at 8, past "FEATURE=", to find the second equals sign:
      // "FEATURE=window_size=2" sets window_size to 2. An entry without that sign does nothing.
      const size_t eq = e.key.find('=', 8);
      if (eq != std::string::npos)
        quorvalin::SetFeatureValue(
            e.key.substr(8, eq - 8).c_str(),
            static_cast<int>(std::strtol(e.key.c_str() + eq + 1, nullptr, 10)));
    } else if (e.key.rfind("SHOT=", 0) == 0) {
      std::vector<unsigned> pixels;
      int width = 0, height = 0;
      // On the shader path the shot is read back after the preset has been applied; otherwise the
      // port saves its own picture.
      if (!shaderPath_)
        port_.SaveShot(e.key.substr(5));
      else if (shading_.ReadBack(pixels, width, height))
        WritePng(e.key.substr(5).c_str(), pixels.data(), static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
    } else {
      for (const ScriptKey& k : kKeys)
        if (e.key == k.name) {
          // The event is zeroed first, so a scripted key carries no modifiers and is not a repeat.
          SDL_Event event{};
          event.type = SDL_EVENT_KEY_DOWN;
          event.key.type = SDL_EVENT_KEY_DOWN;
          event.key.scancode = k.code;
          SDL_PushEvent(&event);
        }
    }
  }
}

void WindowLoop::LogLine() {
  std::string line = menu().open ? "menu" : paused_ ? "stopped" : "running";
  line += " speed " + std::to_string(port_.menu.Speed()) + " slot " + std::to_string(menu().slot) +
          " note \"" + shownNote_ + "\"";
  const uint64_t frame = port_.frame;
  // Writes when the state line changes, and otherwise at frames divisible by 60. The comparison
  // with lastLogFrame_ stops a game paused on frame 120 from logging on every pass.
  if (line == lastLine_ && !(frame % 60 == 0 && frame != lastLogFrame_)) return;
  lastLine_ = line;
  lastLogFrame_ = frame;
  // How far the sound is queued ahead and what pacing did about it.
  char audio[160];
  // A stereo sample is 4 bytes, so a second is 176,400 bytes: 17,640 queued bytes print as 100 ms.
  std::snprintf(audio, sizeof audio,
                " audio %.0f ms ahead, %llu put, %llu dropped, %llu backlogs dropped, %llu/%llu "
                "trimmed",
                audio_.Queued() * 1000.0 / (kSampleRate * 4.0),
                static_cast<unsigned long long>(audio_.putSamples),
                static_cast<unsigned long long>(audio_.droppedSamples),
                static_cast<unsigned long long>(pacer_.backlogsDropped),
                static_cast<unsigned long long>(pacer_.trimmedLonger),
                static_cast<unsigned long long>(pacer_.trimmedShorter));
  std::fprintf(stderr, "window: pass %llu frame %llu at %.0f ms: %s;%s\n",
               static_cast<unsigned long long>(pass_), static_cast<unsigned long long>(frame),
               static_cast<double>(SDL_GetTicksNS() - start_) / 1e6, line.c_str(), audio);
}

void WindowLoop::KeyDown(const SDL_KeyboardEvent& key) {
  switch (key.scancode) {
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_F1:
      // Repeats are ignored, or holding the key would open and close the menu over and over.
      if (!key.repeat) ToggleMenu();
      break;
    case SDL_SCANCODE_F5:
    case SDL_SCANCODE_F9:
      if (!menu().open) {
        std::string message;
        const bool ok = key.scancode == SDL_SCANCODE_F5 ? services_.saveState(menu().slot, message)
                                                        : services_.loadState(menu().slot, message);
        if (!ok) std::fprintf(stderr, "state %d: %s\n", menu().slot, message.c_str());
      }
      break;
    case SDL_SCANCODE_RETURN:
      // Return counts only with Alt held, and then does the same as F11.
      if ((key.mod & SDL_KMOD_ALT) == 0) break;
      [[fallthrough]];
    case SDL_SCANCODE_F11:
      SDL_SetWindowFullscreen(window_, (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0);
      break;
    case SDL_SCANCODE_MINUS:
      // Steps down from 100 to 50 to 25 and stays there; the equals key climbs the same steps back
      // to 100.
      port_.menu.SetSpeed(port_.menu.Speed() == 100 ? 50 : 25);
      TimedNote("SPEED " + std::to_string(port_.menu.Speed()) + "%");
      break;
    case SDL_SCANCODE_EQUALS:
      port_.menu.SetSpeed(port_.menu.Speed() == 25 ? 50 : 100);
      TimedNote("SPEED " + std::to_string(port_.menu.Speed()) + "%");
      break;
    case SDL_SCANCODE_F2:
    case SDL_SCANCODE_F3:
      if (!menu().open) ResetPoint(key.scancode == SDL_SCANCODE_F2);
      break;
    case SDL_SCANCODE_F4:
      paused_ = !paused_;
      break;
    case SDL_SCANCODE_F6:
    case SDL_SCANCODE_F7: {
      const int step = key.scancode == SDL_SCANCODE_F6 ? -1 : 1;
      // Wraps within 1 to 9. From slot 1 down: (1 - 1 - 1 + 9) % 9 + 1 = 9. From 9 up: (9 - 1 + 1
      // + 9) % 9 + 1 = 1. The added 9 keeps the remainder from going negative.
      menu().slot = (menu().slot - 1 + step + 9) % 9 + 1;
      redraw_ = true;
      break;
    }
    case SDL_SCANCODE_F8:
      // Run lets one frame through for step_ even though paused_ is set, and clears it after that
      // frame. While the menu is open the step waits.
      step_ = true;
      paused_ = true;
      break;
    default:
      break;
  }
}

void WindowLoop::HandleEvent(const SDL_Event& e) {
  if (e.type == SDL_EVENT_QUIT) {
    running_ = false;
  } else if (e.type == SDL_EVENT_KEY_DOWN) {
    KeyDown(e.key);
  } else {
    gamepads_.Handle(e, *mapper_, Hooks());
  }
}

// Once a timed note has run out, the HUD falls back to a standing one: the pause help first, then
// a speed other than 100, else nothing. An expiry of 0 means no timed note is pending.
void WindowLoop::HudNote() {
  const uint64_t now = SDL_GetTicksNS();
  if (noteExpiry_ != 0 && noteExpiry_ >= now) return;
  noteExpiry_ = 0;
  std::string text;
  if (paused_)
    text = "PAUSED  F8: A FRAME ON  F4: GO ON";
  else if (port_.menu.Speed() != 100)
    text = "SPEED " + std::to_string(port_.menu.Speed()) + "%";
  SetHudNote(text);
  shownNote_ = text;
}

void WindowLoop::Present() {
  // Black fills whatever the fitted picture leaves uncovered, and the whole window before the
  // first texture exists.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture_ != nullptr) {
    int w = 0, h = 0;
    SDL_GetCurrentRenderOutputSize(renderer_, &w, &h);
    const int scaling = quorvalin::FeatureValue("display_scaling");
    SDL_SetTextureScaleMode(texture_, scaling == quorvalin::video::kScaleSmooth
                                          ? SDL_SCALEMODE_LINEAR
                                          : SDL_SCALEMODE_NEAREST);
    const SDL_FRect rect = quorvalin::video::FitPicture(
        w, h, static_cast<float>(textureWidth_), static_cast<float>(textureHeight_), kAspect,
        scaling, quorvalin::FeatureValue("display_shape"));
    SDL_RenderTexture(renderer_, texture_, nullptr, &rect);
  }
  SDL_RenderPresent(renderer_);
}

// The GPU fits its picture by the display features.
void WindowLoop::CopyDisplayModes() {
  if (port_.gpu == nullptr) return;
  port_.gpu->scaling = quorvalin::FeatureValue("display_scaling");
  port_.gpu->shape = quorvalin::FeatureValue("display_shape");
}

void WindowLoop::ShowShaded(const std::vector<uint32_t>& picture, int width, int height,
                            bool shade) {
  int w = 0, h = 0;
  shading_.Size(w, h);
  const SDL_FRect rect = quorvalin::video::FitPicture(
      w, h, static_cast<float>(width), static_cast<float>(height), kAspect,
      quorvalin::FeatureValue("display_scaling"), quorvalin::FeatureValue("display_shape"));
  // Before the first picture there are no pixels to point at, so null is passed instead.
  const bool any = !picture.empty() && width > 0 && height > 0;
  shading_.Show(any ? picture.data() : nullptr, width, height, rect, shade, nullptr);
}

void WindowLoop::MenuPass() {
  if (redraw_ && keptWidth_ != 0 && keptHeight_ != 0) {
    // Each redraw starts from a fresh copy of the kept picture, or earlier menu drawings would
    // show through.
    menuPicture_ = kept_;
    menu().Draw(menuPicture_.data(), static_cast<int>(keptWidth_), static_cast<int>(keptHeight_));
    if (gpuPath_) port_.gpu->SetOverlay(menuPicture_.data(), keptWidth_, keptHeight_);
    // The texture still has the size of the game's last picture. It is written only if the menu's
    // picture matches, since the row length and height must agree with it.
    if (texture_ != nullptr && textureWidth_ == static_cast<int>(keptWidth_) &&
        textureHeight_ == static_cast<int>(keptHeight_))
      SDL_UpdateTexture(texture_, nullptr, menuPicture_.data(), static_cast<int>(keptWidth_ * 4));
  }
  if (shaderPath_)
    // The preset is not applied to the menu.
    ShowShaded(menuPicture_, static_cast<int>(keptWidth_), static_cast<int>(keptHeight_), false);
  else if (gpuPath_)
    port_.gpu->Present(window_);
  else
    Present();
  // The menu does not use the pacer's deadline; a fixed wait of 8 ms limits it to about 125 passes
  // a second.
  SDL_Delay(8);
  // Moves the deadline along, so time spent in the menu is not counted as a backlog when the game
  // resumes.
  pacer_.Reset(SDL_GetTicksNS());
  redraw_ = false;
}

void WindowLoop::Draw() {
  if (port_.gpu != nullptr) {
    quorvalin::video::Gpu& gpu = *port_.gpu;
    // The window follows the picture's shape (widescreen on or off) unless it fills the screen.
    static float shownAspect = gpu.pictureAspect;
    if (gpu.pictureAspect != shownAspect) {
      shownAspect = gpu.pictureAspect;
      if ((SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) == 0) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        // Keeps the height and derives the width, rounded to the nearest unit: 720 lines at 4:3
        // give 960.
        SDL_SetWindowSize(window_, static_cast<int>(static_cast<float>(h) * shownAspect + 0.5f), h);
      }
    }
    port_.UpdateHud();
    if (!shaderPath_) {
      gpu.Present(window_);
      return;
    }
    // The GPU's picture through the preset.
    gpu.SizeFor(0, 0);
    int w = 0, h = 0;
    shading_.Size(w, h);
    if (gpu.ReadShown(gpuPicture_))
      shading_.Show(gpuPicture_.data(), static_cast<int>(gpu.pictureWidth),
                    static_cast<int>(gpu.pictureHeight), gpu.Fit(w, h), true, nullptr);
    return;
  }
  {
    // The lock covers the serial, the size and the pixels, so they belong to one picture.
    // Presenting comes after it is released.
    std::lock_guard<std::mutex> lock(port_.pictureMutex);
    const uint64_t hud = HudShownSerial();
    if ((port_.shownSerial != lastSerial_ || hud != hudSerial_) && port_.shownWidth > 0 &&
        port_.shownHeight > 0) {
      lastSerial_ = port_.shownSerial;
      hudSerial_ = hud;
      const int w = static_cast<int>(port_.shownWidth);
      const int h = static_cast<int>(port_.shownHeight);
      if (!shaderPath_ && (texture_ == nullptr || textureWidth_ != w || textureHeight_ != h)) {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_XBGR8888,
                                     SDL_TEXTUREACCESS_STREAMING, w, h);
        textureWidth_ = texture_ != nullptr ? w : 0;
        textureHeight_ = texture_ != nullptr ? h : 0;
      }
      // The HUD is drawn into a copy. The port's pixels stay clear of it, so a HUD change over the
      // same picture can start afresh.
      copy_ = port_.shownPixels;
      copyWidth_ = w;
      copyHeight_ = h;
      DrawHud(copy_.data(), w, h);
      if (texture_ != nullptr) SDL_UpdateTexture(texture_, nullptr, copy_.data(), w * 4);
    }
  }
  if (shaderPath_)
    ShowShaded(copy_, copyWidth_, copyHeight_, true);
  else
    Present();
}

int WindowLoop::Run() {
  hidden_ = std::getenv("QUORVALIN_WINDOW_HIDDEN") != nullptr;
  log_ = std::getenv("QUORVALIN_WINDOW_LOG") != nullptr;
  if (const char* keys = std::getenv("QUORVALIN_WINDOW_KEYS")) script_ = ParseKeyScript(keys);
  for (const KeyScriptEntry& e : script_)
    if (e.key.rfind("SHOT=", 0) == 0) keepShots_ = true;
  if (hidden_) SDL_SetHint("SDL_MAC_BACKGROUND_APP", "1");
  if (!SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  // The mapper lives on this stack frame. mapper_ gives HandleEvent access to it and is cleared
  // before Run returns.
  InputMapper mapper(razori::LoadBindings(port_.settings, BindingTable()));
  mapper_ = &mapper;

  // A scale given to the port wins over the feature; the clamp keeps a stray feature value inside
  // the table.
  const int times = port_.scale > 0
                        ? port_.scale
                        : kWindowTimes[std::clamp(quorvalin::FeatureValue("window_size"), 0, 4)];
  // The GPU path sizes the window by the picture's aspect.
  const int height = 240 * times;
  const int width =
      port_.gpu != nullptr
          ? static_cast<int>(static_cast<float>(height) * port_.gpu->pictureAspect + 0.5f)
          : 320 * times;
  lastShader_ = quorvalin::FeatureValue("display_shader");
  preset_ = services_.shaderPreset(presetFolder_);
  if (!MakeWindow(width, height, port_.fullscreen ? SDL_WINDOW_FULLSCREEN : 0)) {
    EndWindow();
    return 1;
  }
  CopyDisplayModes();

  port_.menu.muted = port_.mute;
  // Without a device the callback is not connected. No samples are then gathered, and the pacer
  // falls back to the nominal period.
  if (audio_.Open()) {
    port_.audioUser = &audio_;
    port_.audioCallback = &AudioOut::Callback;
  }
  start_ = SDL_GetTicksNS();
  pacer_.Start(start_);
  const InputHooks hooks = Hooks();
  int result = 0;

  for (;;) {
    // A frame limit of 0 means no limit.
    if (port_.quit || (port_.frames != 0 && port_.frame >= port_.frames)) break;
    // SIGINT, SIGTERM and SIGHUP end the run like closing the window.
    if (services_.stopRequested()) break;
    ++pass_;
    CopyDisplayModes();
    const int shader = quorvalin::FeatureValue("display_shader");
    if (shader != lastShader_) {
      PresetSwitch();
      if (window_ == nullptr) {
        // A failure to make the window again is no normal end.
        result = 1;
        break;
      }
    }
    running_ = true;
    RunScript();
    if (log_) LogLine();
    SDL_Event event;
    while (SDL_PollEvent(&event)) HandleEvent(event);
    // With a movie set, live input is not read, so it cannot overwrite the pads.
    if (port_.movie.empty()) {
      const InputResult in = mapper.Step(gamepads_.Snapshot(), hooks);
      port_.pads[0].exchange(in.pad1);
      port_.pads[1].exchange(in.pad2);
      quorvalin::LookInput& look = quorvalin::Look();
      look.x = in.look[0];
      look.y = in.look[1];
      look.z = in.look[2];
    }
    audio_.ApplyMute(port_.menu.muted);
    if (menu().open) {
      MenuPass();
      menuShown_ = true;
    } else {
      // The menu's picture was in the texture: upload the game's again.
      if (port_.gpu != nullptr)
        port_.gpu->overlayShown = false;
      else if (menuShown_)
        lastSerial_ = 0;
      menuShown_ = false;
      HudNote();
      const bool run = !paused_ || step_;
      if (run) {
        port_.paused = paused_;
        port_.RunFrame();
      }
      // The count is taken before Queue, which empties the buffer. A pass without a frame counts 0
      // and so waits the nominal period.
      const size_t samples = run ? audio_.PassSamples() : 0;
      audio_.Queue(run, port_.menu.Speed(), port_.unthrottled);
      Draw();
      if (!port_.unthrottled) {
        // Measured after Queue, so the fill level includes this pass's sound. -1 tells the pacer
        // there is no stream to trim by.
        const uint64_t period =
            pacer_.Period(samples, port_.menu.Speed(), audio_.open() ? audio_.Queued() : -1);
        const uint64_t sleep = pacer_.Advance(period, SDL_GetTicksNS());
        if (sleep != 0) SDL_DelayPrecise(sleep);
      }
      step_ = false;
    }
    if (!running_) break;
    // Keeps the value read at the start of the pass, not the current one. A change made by a key
    // or the menu during this pass still differs on the next, where PresetSwitch picks it up.
    lastShader_ = shader;
  }

  // The callback points at audio_, so it is disconnected before the stream closes and the loop
  // object goes away.
  port_.audioCallback = nullptr;
  port_.audioUser = nullptr;
  audio_.Close();
  gamepads_.CloseAll();
  EndWindow();
  mapper_ = nullptr;
  return result;
}

}  // namespace

// Reads comma-separated pass:key items: "60:F5,120:QUIT" saves a state in pass 60 and ends in pass
// 120. Items without a colon are skipped, and only the first colon splits, so a key may contain
// more. A comma cannot be part of a key.
std::vector<KeyScriptEntry> ParseKeyScript(const std::string& text) {
  std::vector<KeyScriptEntry> entries;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    at = end + 1;
    const size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    KeyScriptEntry e;
    // Text that is not a number gives pass 0, which never comes due, because Run counts from 1
    // before it looks at the script.
    e.pass = std::strtoull(item.substr(0, colon).c_str(), nullptr, 10);
    e.key = item.substr(colon + 1);
    entries.push_back(std::move(e));
  }
  return entries;
}

// The services are taken by value: this copy gets the defaults and outlives the loop that refers
// to it.
int RunWindowed(Port& port, WindowServices services) {
  FillServices(services, port);
  WindowLoop loop(port, services);
  return loop.Run();
}

// Kept apart from Run, which closes its window and audio but leaves SDL itself initialized.
void ShutDownHost() { SDL_Quit(); }

}  // namespace port
