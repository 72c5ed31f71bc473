// The launcher program: options, data folders, then "--play" without a window or the window
// with its frame loop, the screenshot run and the scripted input player.
#include <SDL3/SDL.h>
#include <backends/imgui_impl_sdl3.h>
#include <imgui.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>

#include "launcher/app.h"
#include "launcher/folders.h"
#include "launcher/options.h"
#include "launcher/touch.h"
#include "launcher/ui.h"
#include "launcher/window.h"

namespace {

// Types keys, gamepad buttons and mouse clicks of a press script into the launcher.
class Presser {
 public:
  // `pad` may be null; the gamepad letters of a script then do nothing.
  Presser(SDL_Window* window, SDL_Joystick* pad) : window_(window), pad_(pad) {}

  // Lower-case letters are keys; upper-case letters and brackets are gamepad buttons. Keys go
  // through SDL's event queue and so take the same path as real input. A character in neither
  // table is ignored.
  void set(char c, bool down) {
    struct Key {
      char letter;
      SDL_Scancode scancode;
      SDL_Keycode key;
    };
    static constexpr Key kKeys[] = {
        {'u', SDL_SCANCODE_UP, SDLK_UP},         {'d', SDL_SCANCODE_DOWN, SDLK_DOWN},
        {'l', SDL_SCANCODE_LEFT, SDLK_LEFT},     {'r', SDL_SCANCODE_RIGHT, SDLK_RIGHT},
        {'e', SDL_SCANCODE_RETURN, SDLK_RETURN}, {'s', SDL_SCANCODE_SPACE, SDLK_SPACE},
        {'x', SDL_SCANCODE_ESCAPE, SDLK_ESCAPE}, {'f', SDL_SCANCODE_F, SDLK_F},
    };
    for (const Key& k : kKeys) {
      if (k.letter != c) continue;
      SDL_Event event{};
      event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
      event.key.windowID = SDL_GetWindowID(window_);
      event.key.scancode = k.scancode;
      event.key.key = k.key;
      // 'f' stands for Ctrl+F; the other keys are sent without a modifier.
      event.key.mod = c == 'f' ? SDL_KMOD_LCTRL : SDL_KMOD_NONE;
      event.key.down = down;
      SDL_PushEvent(&event);
      return;
    }
    struct Button {
      char letter;
      int button;
    };
    static constexpr Button kButtons[] = {{'U', 11}, {'D', 12}, {'L', 13}, {'R', 14},
                                          {'A', 0},  {'B', 1},  {'[', 9},  {']', 10}};
    if (pad_ == nullptr) return;
    for (const Button& b : kButtons) {
      if (b.letter == c) SDL_SetJoystickVirtualButton(pad_, b.button, down);
    }
  }

  // A text that outlives the event.
  static const char* type(char c) {
    // A text event carries only a pointer, and the event is read after this call has returned. One
    // entry per byte value means that a later character does not overwrite one still waiting in
    // the queue.
    static char table[256][2];
    const unsigned char u = static_cast<unsigned char>(c);
    table[u][0] = c;
    table[u][1] = '\0';
    return table[u];
  }

  SDL_Window* window_;
  SDL_Joystick* pad_;
  // The pointer position from the script's last "@x,y;", kept because "(" and ")" carry no
  // position of their own.
  float x = 0.0f;
  float y = 0.0f;
};

void push_mouse_button(SDL_Window* window, const Presser& presser, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
  event.button.windowID = SDL_GetWindowID(window);
  event.button.button = SDL_BUTTON_LEFT;
  event.button.down = down;
  event.button.clicks = 1;
  event.button.x = presser.x;
  event.button.y = presser.y;
  SDL_PushEvent(&event);
}

}  // namespace

// Returns 1 when the folders or the window cannot be had, the code from play_directly for
// "--play", and 0 after a normal end of the window loop.
int main(int argc, char** argv) {
  // A parent that ignores SIGCHLD would let the kernel reap our games before we learn their
  // exit codes.
  signal(SIGCHLD, SIG_DFL);
  const launcher::Options options = launcher::parse_options(argc, argv);
  SDL_SetAppMetadata("Korvane Drifthawk", "0.1", "io.github.korvane_drifthawk.launcher");
  const std::filesystem::path base = launcher::base_path();
  if (!launcher::prepare_folders(options.screenshot.empty(), base,
                                 launcher::message_box_prompts())) {
    SDL_Quit();
    return 1;
  }
  // Placed after the folders are prepared and before any window or App exists, so a direct start
  // creates neither.
  if (options.play) {
    const int code = play_directly(options.game, options.game_arguments, base);
    SDL_Quit();
    return code;
  }

  launcher::Window window;
  std::string error;
  if (!window.open(options.width, options.height, error)) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Korvane Drifthawk", error.c_str(), nullptr);
    window.close();
    return 1;
  }
  {
    App app(window.window);
    if (!options.page.empty()) app.set_page(options.page);
    if (options.screenshot.empty()) {
      SDL_ShowWindow(window.window);
      app.set_interactive();
    }
    SDL_Joystick* pad = nullptr;
    // The virtual gamepad is attached only for a script that holds one of its characters; a
    // capital letter within quoted text counts as well.
    if (options.press.find_first_of("UDLRAB[]") != std::string::npos) {
      SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
      SDL_VirtualJoystickDesc desc;
      SDL_INIT_INTERFACE(&desc);
      desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
      desc.vendor_id = 1;
      desc.product_id = 1;
      desc.naxes = 6;
      desc.nbuttons = 26;
      desc.name = "Test gamepad";
      const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
      if (id != 0) pad = SDL_OpenJoystick(id);
    }
    Presser presser(window.window, pad);
    // A copy that is cleared once played. An empty `script` thus means "finished or never given",
    // and `options.has_press` still tells the two apart.
    std::string script = options.press;
    size_t position = 0;
    bool typing = false;
    int counter = 0;
    // A shot waits for the page to settle, but at most 300 frames: a live gamepad readout or a
    // spinner that never stops must not hold a screenshot run forever.
    const auto settled = [&app](int frames) {
      return (!app.busy() && !ui::animating()) || frames > 300;
    };
    int shot = 0;
    Uint64 previous = SDL_GetTicksNS();
    bool keep_running = true;

    launcher::TouchScroll touch;
    const auto handle = [&](SDL_Event& event) {
      if ((event.type == SDL_EVENT_KEY_DOWN || event.type == SDL_EVENT_KEY_UP) &&
          event.key.scancode == SDL_SCANCODE_AC_BACK) {
        event.key.scancode = SDL_SCANCODE_ESCAPE;
        event.key.key = SDLK_ESCAPE;
      }
      int width = 0;
      int height = 0;
      SDL_GetWindowSize(window.window, &width, &height);
      // Touch scrolling sees an event first, then the App, and ImGui gets only what neither took.
      // The Back key has already become Escape by then, so all three see Escape. Quit and theme
      // changes are tested below whoever took the event.
      const bool swallowed = touch.event(event, float(width), float(height), app);
      if (!swallowed && !app.consume(event)) ImGui_ImplSDL3_ProcessEvent(&event);
      if (event.type == SDL_EVENT_QUIT || event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) {
        keep_running = false;
      }
      if (event.type == SDL_EVENT_SYSTEM_THEME_CHANGED) {
        ui::set_dark(SDL_GetSystemTheme() != SDL_SYSTEM_THEME_LIGHT);
        ui::apply_style(ui::scale());
      }
      ui::request_frames(3);
    };

    while (keep_running) {
      SDL_Event event;
      bool idle = false;
      // Sleeps only when nothing moves, works or is scripted. The wait ends after 250 ms at the
      // latest, so that work begun without an event is noticed.
      if (options.screenshot.empty() && !ui::animating() && !app.busy() && script.empty()) {
        idle = true;
        if (SDL_WaitEventTimeout(&event, 250)) {
          handle(event);
          idle = false;
        }
      }
      while (SDL_PollEvent(&event)) {
        handle(event);
        idle = false;
      }
      // A wait that ended without an event draws nothing.
      if (idle) continue;
      if (SDL_GetWindowFlags(window.window) & SDL_WINDOW_MINIMIZED) {
        SDL_Delay(50);
        continue;
      }
      ImGuiIO& io = ImGui::GetIO();
      if (app.navigation_paused()) {
        io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
      } else {
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
      }
      const Uint64 now = SDL_GetTicksNS();
      // Screenshot runs step a sixtieth of a second a frame, whatever the machine's speed.
      window.fixed_delta = !options.screenshot.empty();
      // Outside screenshot runs the step is the time since the last drawn frame, idle waits
      // included, because `previous` moves on only at the end of a drawn frame.
      window.begin_frame(window.fixed_delta ? 1.0f / 60.0f
                                            : static_cast<float>(now - previous) / 1e9f);
      touch.frame(app);

      // Screenshot run without a script: one shot per page. A shot waits for the animations to
      // settle as well, so that it does not depend on how fast frames come.
      if (!options.screenshot.empty() && !options.has_press && counter == 0 &&
          options.page.empty()) {
        // Happens on the first frame of each page: `counter` leaves 0 after that frame and returns
        // to it only once the shot is saved.
        app.page_index = shot;
      }
      // The press script: every character lasts eight frames.
      if (!script.empty()) {
        // The first character acts at count 10. With the App ready throughout, "ud" presses Up at
        // 10, releases it at 14, steps on at 17 and presses Down at 18.
        ++counter;
        if (counter > 9 && position < script.size() && app.ready_for_keys()) {
          const int phase = (counter - 10) % 8;
          const char c = script[position];
          if (phase == 0) {
            if (c == '"') {
              // Between quotes, digits, brackets and "@" are typed as text instead of acting as
              // commands.
              typing = !typing;
            } else if (typing) {
              SDL_Event text{};
              text.type = SDL_EVENT_TEXT_INPUT;
              text.text.windowID = SDL_GetWindowID(window.window);
              text.text.text = Presser::type(c);
              SDL_PushEvent(&text);
            } else if (c >= '0' && c <= '9') {
              // A digit beyond the last page opens the last one: with four pages, '9' gives index
              // 3.
              app.page_index = std::min(c - '0', app.page_count() - 1);
            } else if (c == '(' || c == ')') {
              // Press and release are separate characters, so a drag is written as "(", a move
              // with "@" and then ")".
              push_mouse_button(window.window, presser, c == '(');
            } else if (c == '@') {
              float x = 0.0f;
              float y = 0.0f;
              if (std::sscanf(script.c_str() + position + 1, "%f,%f", &x, &y) == 2) {
                presser.x = x;
                presser.y = y;
                SDL_Event motion{};
                motion.type = SDL_EVENT_MOUSE_MOTION;
                motion.motion.windowID = SDL_GetWindowID(window.window);
                motion.motion.x = x;
                motion.motion.y = y;
                SDL_PushEvent(&motion);
              }
            } else {
              presser.set(c, true);
            }
          } else if (phase == 4 && !typing && c != '"' && !(c >= '0' && c <= '9') && c != '(' &&
                     c != ')' && c != '@') {
            // Only keys and gamepad buttons are held and need this release; the commands left out
            // above finish in phase 0.
            presser.set(c, false);
          } else if (phase == 7) {
            if (c == '@' && !typing) {
              // Skips the whole coordinate pair: in "@120,80;e" the semicolon is at 7, so the
              // script goes on at 8 with 'e'. Without a semicolon the script ends here.
              const size_t end = script.find(';', position);
              position = end == std::string::npos ? script.size() : end + 1;
            } else {
              ++position;
            }
          }
          if (position >= script.size()) {
            script.clear();
            // The screenshot branch below raises this to 0 in the same frame, so the shot waits
            // for at least 45 more frames after the script's last character.
            counter = -1;
          }
        }
      }

      app.frame();
      window.render();

      if (!options.screenshot.empty()) {
        if (!options.has_press) {
          ++counter;
          if (counter > 44 && settled(counter)) {
            // The shots are numbered from 0 in page order, and the number goes between the given
            // name and ".png".
            launcher::save_screenshot(window, options.screenshot + std::to_string(shot) + ".png");
            counter = 0;
            if (++shot >= app.page_count()) keep_running = false;
          }
        } else if (script.empty()) {
          ++counter;
          if (counter > 44 && settled(counter)) {
            launcher::save_screenshot(window, options.screenshot + ".png");
            keep_running = false;
          }
        }
      }
      window.present();
      // Takes the time read at the start of the frame, so the time spent drawing and presenting
      // counts towards the next step.
      previous = now;
    }
    if (pad != nullptr) SDL_CloseJoystick(pad);
    // The App's workers are joined here, before SDL shuts down.
  }
  window.close();
  return 0;
}
