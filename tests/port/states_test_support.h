#pragma once
// Runs of the state test disc in this process, for the save-state, run-ahead and movie tests.
// The emulator's services are process-wide, so only one port may be started at a time: each
// test shuts one down before it starts the next.
// Its program boots in about 110 frames, then reads the pads, plays a tone and writes a save
// every eighth frame; the booted state is made once and loaded by each run that needs it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/machine/machine.h"
#include "game/port/port.h"
#include "tests/fixture_path.h"
#include "tests/support/temp_dir.h"

namespace port::test {

inline constexpr uint64_t kBootFrames = 112;

// A port on the state disc with its backup image in `folder` (which must outlive it).
inline std::unique_ptr<Port> StartStateDisc(const std::filesystem::path& folder,
                                            const std::string& features = "",
                                            const std::string& disc = "discs/states.iso") {
  auto port = std::make_unique<Port>();
  port->disc = quorvalin::test::FixturePath(disc);
  port->headless = true;
  port->backup = (folder / "backup.bin").string();
  port->features = features;
  EXPECT_TRUE(port->Init());
  return port;
}

// The state of a disc run `frames` frames from its start with no input, made once per disc.
inline const std::vector<uint8_t>& BootedState(const std::string& disc = "discs/states.iso",
                                               uint64_t frames = kBootFrames) {
  static std::map<std::string, std::vector<uint8_t>> states;
  std::vector<uint8_t>& state = states[disc];
  if (state.empty()) {
    quorvalin::test::TempDir dir("booted-state");
    std::unique_ptr<Port> port = StartStateDisc(dir.path(), "", disc);
    for (uint64_t i = 0; i < frames; ++i) port->RunFrame();
    port->SaveStateData(state);
    port->Shutdown();
  }
  return state;
}

// A port on a disc, booted: the booted state loaded at frame `frames`.
inline std::unique_ptr<Port> BootedPort(const std::filesystem::path& folder,
                                        const std::string& features = "",
                                        const std::string& disc = "discs/states.iso",
                                        uint64_t frames = kBootFrames) {
  const std::vector<uint8_t>& booted = BootedState(disc, frames);
  std::unique_ptr<Port> port = StartStateDisc(folder, features, disc);
  std::string error;
  EXPECT_TRUE(port->LoadStateData(booted, error)) << error;
  port->frame = frames;
  return port;
}

// Makes the program leave the backup image alone from now on. The backup image is no part of a
// state, so a run that goes back to an earlier state only repeats itself when the game does not
// read back saves it wrote after that state.
inline void NoBackupTraffic(Port& port) { port.machine->highRamData[0x3013] = 1; }

// Runs `count` frames and returns the state hash after each.
inline std::vector<uint64_t> RunHashes(Port& port, uint64_t count) {
  std::vector<uint64_t> hashes;
  for (uint64_t i = 0; i < count; ++i) {
    port.RunFrame();
    hashes.push_back(port.StateHash());
  }
  return hashes;
}

}  // namespace port::test
