#pragma once
// The port's run: owns the emulated machine, connects it to the disc image, the pads, the
// renderer's picture sink and the sound chip, runs one frame at a time with its per-frame hooks
// and takes everything down at the end. main or the window loop drives it.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "game/port/disc_files.h"
#include "game/port/movie.h"
#include "game/port/options.h"
#include "game/port/port_menu.h"

namespace quorvalin::machine {
class Machine;
}
namespace quorvalin::video {
class Renderer;
class Gpu;
}  // namespace quorvalin::video
struct SDL_GPUDevice;

namespace port {

class Port : public Options {
 public:
  Port();
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // Start-up; false after printing a message.
  bool Init();
  // One frame with all its hooks.
  void RunFrame();
  // The end of the run.
  void Shutdown();

  // The picture to draw the menu over; false while there is none.
  bool MenuPicture(std::vector<uint32_t>& pixels, unsigned& width, unsigned& height);
  // Carries out what the menu chose (save, load, reset point, quit).
  void MenuAct(Menu::Action action);
  // The --menu script: at its frame the menu opens, takes the keys and, when asked, is
  // drawn into a PNG; then it closes.
  void MenuScript();
  // Records the widescreen state; the GPU back end applies it.
  void ApplyWidescreen(bool on);
  // The shader preset to draw through (--shader, else the "display_shader" choice), "" for
  // none. `folder`, when given, receives the folder the preset's files must stay in ("" for no
  // such limit: only the player's own preset beside the settings file has one).
  std::string ShaderPreset(std::string* folder = nullptr) const;

  // 64-bit FNV-1a over work RAM, both CPUs' registers, the shown picture and the audio hash.
  uint64_t StateHash();
  // A PNG of what is shown; nothing before the first picture.
  void SaveShot(const std::string& path);
  // PREFIXhigh.bin, PREFIXlow.bin and the CPU registers on standard error.
  void DumpRam();
  // The backup image made in the temporary folder for a run without --backup, with its folder.
  void RemoveTemporaryBackup();

  // Save states (Part of states.cpp). Operations the player triggers return success and fill
  // `error` with the text to show.
  void SaveStateData(std::vector<uint8_t>& bytes);
  bool LoadStateData(const std::vector<uint8_t>& data, std::string& error);
  // A state file; a save goes through a temporary file, so a failed one keeps the old file.
  // After a save `stateNote` says where the state went (and that it will not outlast the run
  // when it lies in the run's temporary folder).
  bool SaveState(const std::string& path, std::string& error);
  bool LoadState(const std::string& path, std::string& error);
  // "stateN.bin" in the backup image's folder.
  std::string StatePath(int slot) const;
  bool SetResetPoint(std::string& error);
  bool GoToResetPoint(std::string& error);

  // The last step of every frame: frames run ahead when the feature asks for them.
  void RunAhead();

  // Brings the GPU's HUD layer up to date (nothing without a GPU back end).
  void UpdateHud();

  // The frame's hooks before it runs (memory watch, movie, random input, recording), the
  // scripted ones (reset-point test, state loads and saves), and those after it (RAM trace,
  // run counts).
  void InputHooks();
  void ScriptHooks();
  void AfterFrameHooks();

  // True when a hash log or a screenshot could not be written: the run ends with exit code 1.
  bool WriteFailed() const { return hashLogFailed || shotFailures != 0; }

  std::unique_ptr<quorvalin::machine::Machine> machine;
  std::mutex pictureMutex;
  std::vector<uint32_t> shownPixels;  // 0xAABBGGRR
  uint32_t shownWidth = 0;
  uint32_t shownHeight = 0;
  uint64_t shownSerial = 0;
  // Pressed bits: 15 Right, 14 Left, 13 Down, 12 Up, 11 Start, 10 A, 9 C, 8 B, 7 R, 6 X, 5 Y,
  // 4 Z, 3 L; bits 0-2 always 0.
  std::atomic<uint16_t> pads[2] = {};
  uint64_t frame = 0;  // frames run, not counting frames run ahead
  Movie played;
  Movie recorded;
  uint32_t lastRecorded = 0;
  uint64_t autoState = 0;
  void (*audioCallback)(int16_t left, int16_t right, void* user) = nullptr;
  void* audioUser = nullptr;
  FILE* hashFile = nullptr;
  bool removeBackup = false;
  uint64_t audioHash = 0xCBF29CE484222325ull;
  DiscFiles files;
  quorvalin::video::Renderer* renderer = nullptr;  // the machine's, not owned
  SDL_GPUDevice* device = nullptr;                 // the GPU device, or none
  quorvalin::video::Gpu* gpu = nullptr;            // the GPU back end, or none = software drawing
  bool sdlStarted = false;                         // SDL_Init ran for the GPU
  bool gpuNoRead = false;                          // QUORVALIN_GPU_NO_READ
  Menu menu;          // the in-game menu: open flag, state slot, speed, message line
  bool quit = false;  // set by the menu's quit action
  std::string menuScript;
  bool paused = false;
  bool widescreen = false;
  std::vector<uint8_t> resetPoint;
  std::string resetTest;

  // Write failures, reported as they happen and counted for the exit code.
  bool hashLogFailed = false;
  uint64_t shotFailures = 0;
  // The private folder that holds a temporary backup image; removed with it.
  std::string backupFolder;
  FILE* audioDump = nullptr;
  bool audioDumpTried = false;
  bool hashNoPicture = false;

  // A fingerprint of the disc (system area and start-up program) carried in save states.
  uint64_t discId = 0;
  std::string stateNote;            // what the last state save did
  std::vector<uint8_t> loadBackup;  // the running state while a load is tried
  // The picture the last real frame left, which the state hash reads while a picture of a
  // frame run ahead is shown.
  std::vector<uint32_t> realPixels;
  uint32_t realWidth = 0;
  uint32_t realHeight = 0;
  uint64_t aheadSerial = 0;
  bool aheadPictureShown = false;
  // Test hooks read from the environment once.
  struct Hooks {
    bool peekRead = false;
    std::vector<uint32_t> peekAddresses;
    std::vector<uint32_t> peekValues;
    bool traceRead = false;
    FILE* trace = nullptr;
    uint64_t traceFrom = 0;
    uint64_t traceEvery = 1;
    bool countFrom = false;
    uint64_t countFromFrame = 0;
    size_t recordedSaved = 0;  // movie entries written so far
  } hooks;
};

// One random pad word of the exploration input; steps the generator.
uint16_t RandomPad(uint64_t& state, bool first);

// Appends the port's own features to the game's feature list (once).
void RegisterPortFeatures();

// Creates a private folder in the system's temporary folder and, inside it, a new backup file
// named after the process id (created exclusively). Fills both paths; false when either cannot
// be made.
bool MakeTemporaryBackup(std::string& folder, std::string& file);

// Writes bytes to path, truncating; false (and no file left) when it cannot be written.
bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace port
