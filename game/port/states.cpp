// Save states: the state data, state files in the slots beside the backup image, and the reset
// point. A load that fails puts the state from before the attempt back.

#include "game/port/states.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

// The file is ours to replace: missing, empty, or a state file.
bool MayReplace(const std::string& path, std::string& why) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return true;
  if (!S_ISREG(st.st_mode)) {
    why = "'" + path + "' is not a regular file";
    return false;
  }
  if (st.st_size == 0) return true;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  uint8_t magic[4] = {};
  const bool read = fd >= 0 && ::read(fd, magic, 4) == 4;
  if (fd >= 0) close(fd);
  uint32_t value = 0;
  std::memcpy(&value, magic, 4);
  if (read && value == kMagic) return true;
  why = "'" + path + "' is not a state file: it is left as it is";
  return false;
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
  bytes.clear();
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = "'" + path + "' " + why;
    bytes.clear();
    return false;
  };
  // Without blocking: a FIFO in place of the file cannot stall the open.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot be opened: ") + std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail("is not a regular file");
  }
  if (static_cast<uint64_t>(st.st_size) > limit) {
    close(fd);
    return fail("is too large");
  }
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(done);  // a file that shrank while it was read
  return true;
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
  // Through a temporary file: a save that fails leaves the slot's earlier state as it was.
  std::string why;
  if (!MayReplace(path, why)) {
    std::fprintf(stderr, "state: %s\n", why.c_str());
    error = kNotWrittenText;
    return false;
  }
  if (!razori::ReplaceFile(path, bytes.data(), bytes.size())) {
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
  if (!ReadFile(path, bytes, size_t{64} << 20, &why)) {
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
