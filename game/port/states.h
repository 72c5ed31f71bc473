#pragma once
// Save-state data: a 40-byte header (magic QVST, version, game identifier), the machine, BIOS
// and CD-audio sections, the game's own section, the audio hash and the end tag.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvalin {
struct Archive;
}

namespace port {

class Port;

inline constexpr uint32_t kStateVersion = 8;
inline constexpr size_t kStateHeaderSize = 40;
inline constexpr char kStateGame[] = "korvane_drifthawk";

inline constexpr char kNoStateText[] = "There is no state in this slot.";
inline constexpr char kOtherVersionText[] =
    "This state is from another version of the game program.";
inline constexpr char kNotWrittenText[] = "The state could not be written.";
inline constexpr char kNoResetPointText[] = "No reset point has been set.";

// The sections after the header, for saving and loading alike.
void StateOf(Port& port, quorvalin::Archive& archive);

// The whole regular file at `path`, at most `limit` bytes; false (with the reason in `error`
// when given) when it is missing, no regular file, larger or unreadable. An empty file gives
// true and no bytes.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, size_t limit = size_t{64} << 20,
              std::string* error = nullptr);

}  // namespace port
