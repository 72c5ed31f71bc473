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
#include "game/port/options.h"

namespace quorvalin::machine {
class Machine;
}
namespace quorvalin::video {
class Renderer;
}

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
  // Records the widescreen state; the GPU back end applies it.
  void ApplyWidescreen(bool on);

  // 64-bit FNV-1a over work RAM, both CPUs' registers, the shown picture and the audio hash.
  uint64_t StateHash();
  // A PNG of what is shown; nothing before the first picture.
  void SaveShot(const std::string& path);
  // PREFIXhigh.bin, PREFIXlow.bin and the CPU registers on standard error.
  void DumpRam();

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
  // The played and recorded movies join here with input movies.
  uint32_t lastRecorded = 0;
  uint64_t autoState = 0;
  void (*audioCallback)(int16_t left, int16_t right, void* user) = nullptr;
  void* audioUser = nullptr;
  FILE* hashFile = nullptr;
  bool removeBackup = false;
  uint64_t audioHash = 0xCBF29CE484222325ull;
  DiscFiles files;
  quorvalin::video::Renderer* renderer = nullptr;  // the machine's, not owned
  // The GPU device and back end join here with the GPU path.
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
};

// Appends the port's own features to the game's feature list (once).
void RegisterPortFeatures();

// Creates a private folder in the system's temporary folder and, inside it, a new backup file
// named after the process id (created exclusively). Fills both paths; false when either cannot
// be made.
bool MakeTemporaryBackup(std::string& folder, std::string& file);

// Writes bytes to path, truncating; false (and no file left) when it cannot be written.
bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace port
