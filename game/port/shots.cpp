// Screenshots and the RAM dump.

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "game/machine/machine.h"
#include "game/port/hud.h"
#include "game/port/png.h"
#include "game/port/port.h"
#include "game/port/port_files.h"
#include "game/video/gpu.h"

namespace port {

namespace {

// Failed screenshots reported one by one; the rest are counted at shutdown.
constexpr uint64_t kShotFailuresShown = 10;
// No picture the program writes comes near this.
constexpr size_t kLargestShot = size_t{64} << 20;

}  // namespace

void Port::SaveShot(const std::string& path) {
  // With the GPU path the shown picture is read back from the GPU, its HUD layer included.
  std::vector<uint32_t> copy;
  uint32_t width = 0;
  uint32_t height = 0;
  if (gpu != nullptr && gpu->ReadShown(copy)) {
    width = gpu->pictureWidth;
    height = gpu->pictureHeight;
  } else {
    std::lock_guard<std::mutex> lock(pictureMutex);
    if (shownWidth == 0 || shownHeight == 0) return;
    copy = shownPixels;
    width = shownWidth;
    height = shownHeight;
    DrawHud(copy.data(), static_cast<int>(width), static_cast<int>(height));
  }
  const std::vector<uint8_t> png = EncodePng(copy.data(), width, height);
  // Only a missing file or an earlier picture is replaced.
  std::string target;
  std::string error;
  if (!razori::CheckOwnOutput(path, kLargestShot, IsPng, target, error)) {
    if (++shotFailures <= kShotFailuresShown)
      std::fprintf(stderr, "Cannot write the screenshot '%s': %s\n", path.c_str(), error.c_str());
    return;
  }
  if (png.empty() || !WriteWholeFile(path, png.data(), png.size())) {
    if (++shotFailures <= kShotFailuresShown)
      std::fprintf(stderr, "Cannot write the screenshot '%s'\n", path.c_str());
  }
}

void Port::DumpRam() {
  const auto dump = [](const std::string& path, const std::vector<uint8_t>& ram) {
    // Only a missing or empty file or an earlier dump (a file of the same size) is replaced.
    const razori::Recognise earlier = [&](const std::vector<uint8_t>& bytes) {
      return bytes.size() == ram.size();
    };
    std::string target;
    std::string error;
    if (!razori::CheckOwnOutput(path, ram.size(), earlier, target, error))
      std::fprintf(stderr, "Cannot write the RAM dump '%s': %s\n", path.c_str(), error.c_str());
    else if (!WriteWholeFile(path, ram.data(), ram.size()))
      std::fprintf(stderr, "Cannot write the RAM dump '%s'\n", path.c_str());
  };
  dump(dumpRam + "high.bin", machine->highRamData);
  dump(dumpRam + "low.bin", machine->lowRamData);
  const quorvalin::machine::SH2* cpus[2] = {&machine->master, &machine->slave};
  for (const quorvalin::machine::SH2* cpu : cpus) {
    std::string line;
    char item[64];
    std::snprintf(item, sizeof item, "%s PC=%08X PR=%08X R:", cpu == cpus[0] ? "master" : "slave ",
                  cpu->PC, cpu->PR);
    line += item;
    for (int i = 0; i < 16; ++i) {
      std::snprintf(item, sizeof item, " %08X", cpu->R[i]);
      line += item;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
  }
}

}  // namespace port
