// Save states: the state data, state files in the slots beside the backup image, and the reset
// point. A load that fails puts the state from before the attempt back.

#include "game/port/states.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/replace_file.h"
#include "game/machine/hle_bios.h"
#include "game/machine/machine.h"
#include "game/machine/state.h"
#include "game/port/port.h"
#include "game/runtime/game.h"
#include "game/runtime/razori.h"
#include "game/sound/music.h"

namespace port {

namespace {

constexpr uint32_t kMagic = quorvalin::Tag("QVST");
constexpr uint32_t kEnd = quorvalin::Tag("ENDS");
// The identifier field: the game's name, NUL-padded; its last 8 bytes carry the disc's
// fingerprint (0: not known).
constexpr size_t kIdentifier = 8;
constexpr size_t kIdentifierSize = 32;
constexpr size_t kDiscField = kIdentifier + 24;

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, &bytes[at], 4);
  return v;
}

// The header names this game, and the disc when both sides know it. The identifier is a bounded
// field: without a NUL inside its 32 bytes it names nothing.
bool HeaderMatches(const std::vector<uint8_t>& data, uint64_t disc) {
  if (data.size() < kStateHeaderSize) return false;
  if (Get32(data, 0) != kMagic || Get32(data, 4) != kStateVersion) return false;
  const char* id = reinterpret_cast<const char*>(data.data() + kIdentifier);
  const void* nul = std::memchr(id, 0, kIdentifierSize);
  if (nul == nullptr) return false;
  const size_t length = static_cast<size_t>(static_cast<const char*>(nul) - id);
  if (length != sizeof kStateGame - 1 || std::memcmp(id, kStateGame, length) != 0) return false;
  uint64_t saved;
  std::memcpy(&saved, data.data() + kDiscField, 8);
  return saved == 0 || disc == 0 || saved == disc;
}

constexpr size_t kStateLimit = size_t{64} << 20;

bool IsState(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 4 && Get32(bytes, 0) == kMagic;
}

}  // namespace

void StateOf(Port& port, quorvalin::Archive& a) {
  port.machine->Serialize(a);
  quorvalin::hle::Serialize(a);
  quorvalin::music::Serialize(a);
  if (quorvalin::TheGame().onState != nullptr) quorvalin::TheGame().onState(a);
  if (a.saving) {
    a.Scalar(port.audioHash);
    uint32_t end = kEnd;
    a.Scalar(end);
    return;
  }
  // Nothing past a failed section is taken, the audio hash included.
  if (!a.ok || a.buffer->size() - a.position < 8) {
    a.ok = false;
    return;
  }
  uint64_t hash = 0;
  a.Scalar(hash);
  uint32_t end = 0;
  if (a.buffer->size() - a.position < 4) {
    a.ok = false;
    return;
  }
  a.Scalar(end);
  if (end != kEnd) {
    a.ok = false;
    return;
  }
  port.audioHash = hash;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, size_t limit,
              std::string* error) {
  std::string why;
  const bool read = razori::ReadInputFile(path, limit, bytes, why) == razori::ReadResult::kOk;
  if (!read && error != nullptr) *error = why;
  return read;
}

void Port::SaveStateData(std::vector<uint8_t>& bytes) {
  bytes.clear();
  bytes.resize(kStateHeaderSize, 0);
  Put32(bytes, 0, kMagic);
  Put32(bytes, 4, kStateVersion);
  std::memcpy(&bytes[kIdentifier], kStateGame, sizeof kStateGame - 1);
  std::memcpy(&bytes[kDiscField], &discId, 8);
  quorvalin::Archive a;
  a.buffer = &bytes;
  a.saving = true;
  StateOf(*this, a);
}

bool Port::LoadStateData(const std::vector<uint8_t>& data, std::string& error) {
  // A header that does not match loads nothing.
  if (!HeaderMatches(data, discId)) {
    error = kOtherVersionText;
    return false;
  }
  // The running state, put back when a section cannot be read.
  loadBackup.clear();
  quorvalin::Archive keep;
  keep.buffer = &loadBackup;
  keep.saving = true;
  StateOf(*this, keep);

  // Loading only reads the buffer.
  quorvalin::Archive a;
  a.buffer = const_cast<std::vector<uint8_t>*>(&data);
  a.position = kStateHeaderSize;
  a.saving = false;
  StateOf(*this, a);
  if (a.ok) {
    quorvalin::StateLoaded();
    return true;
  }
  quorvalin::Archive back;
  back.buffer = &loadBackup;
  back.saving = false;
  StateOf(*this, back);
  error = kOtherVersionText;
  return false;
}

bool Port::SaveState(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  SaveStateData(bytes);
  // Only over a state file, and through a temporary file: a save that fails leaves the slot's
  // earlier state as it was.
  std::string target, why;
  if (!razori::CheckOwnOutput(path, kStateLimit, IsState, target, why)) {
    std::fprintf(stderr, "state: %s\n", why.c_str());
    error = kNotWrittenText;
    return false;
  }
  if (!razori::ReplaceFile(target, bytes.data(), bytes.size())) {
    std::fprintf(stderr, "state: cannot write '%s': %s\n", path.c_str(), std::strerror(errno));
    error = kNotWrittenText;
    return false;
  }
  stateNote = "State saved to " + path;
  if (removeBackup)
    stateNote +=
        " (this run's temporary folder: it is removed when the game ends; start the game with "
        "--backup to keep states)";
  std::fprintf(stderr, "state: %s\n", stateNote.c_str());
  return true;
}

bool Port::LoadState(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ReadFile(path, bytes, kStateLimit, &why)) {
    error = kNoStateText;
    return false;
  }
  return LoadStateData(bytes, error);
}

std::string Port::StatePath(int slot) const {
  const std::string name = "state" + std::to_string(slot) + ".bin";
  const std::filesystem::path parent = std::filesystem::path(backup).parent_path();
  if (parent.empty()) return name;
  return (parent / name).string();
}

bool Port::SetResetPoint(std::string&) {
  SaveStateData(resetPoint);
  return true;
}

bool Port::GoToResetPoint(std::string& error) {
  if (resetPoint.empty()) {
    error = kNoResetPointText;
    return false;
  }
  return LoadStateData(resetPoint, error);
}

}  // namespace port
