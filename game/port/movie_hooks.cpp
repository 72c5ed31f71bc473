// The per-frame test hooks: the memory watch, movie playback, random input and recording, the
// reset-point test, state loads and saves at given frames, the RAM trace and the run-count
// restart.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/machine/machine.h"
#include "game/port/port.h"
#include "game/runtime/razori.h"

namespace port {

namespace {

constexpr uint16_t kDirs[10] = {0,      0,      0x4000, 0x8000, 0x1000,
                                0x2000, 0x6000, 0xA000, 0x8000, 0x4000};
constexpr uint16_t kButtons[8] = {0x0400, 0x0100, 0x0200, 0x0040, 0x0020, 0x0010, 0x0008, 0x0080};
constexpr uint16_t kStart = 0x0800;
constexpr uint64_t kMovieSaveFrames = 300;

unsigned long long Number(const char* text) { return std::strtoull(text, nullptr, 10); }

// The text after the first ':', or the whole text without one.
const char* AfterColon(const std::string& text) {
  const size_t colon = text.find(':');
  return text.c_str() + (colon == std::string::npos ? 0 : colon + 1);
}

}  // namespace

uint16_t RandomPad(uint64_t& state, bool first) {
  uint64_t x = state;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  state = x;
  uint16_t word = kDirs[x % 10];
  if ((x >> 8) % 3 != 0) word |= kButtons[(x >> 16) & 7];
  if ((x & 0x3000000) == 0) word |= kButtons[(x >> 32) & 7];
  if ((x >> 40) % (first ? 20 : 2000) == 0) word |= kStart;
  return word;
}

void Port::InputHooks() {
  // QUORVALIN_PEEK: words of the master CPU's memory, printed when any changes.
  if (!hooks.peekRead) {
    hooks.peekRead = true;
    const char* text = std::getenv("QUORVALIN_PEEK");
    for (const char* p = text; p != nullptr && *p != '\0';) {
      char* end = nullptr;
      const unsigned long address = std::strtoul(p, &end, 16);
      if (end == p) break;
      hooks.peekAddresses.push_back(static_cast<uint32_t>(address));
      p = end;
      if (*p == ',') ++p;
    }
    hooks.peekValues.assign(hooks.peekAddresses.size(), 0xDEADBEEFu);
  }
  if (!hooks.peekAddresses.empty()) {
    bool changed = false;
    std::vector<uint32_t> values(hooks.peekAddresses.size());
    for (size_t i = 0; i < values.size(); ++i) {
      values[i] = machine->master.Read32(hooks.peekAddresses[i]);
      changed |= values[i] != hooks.peekValues[i];
    }
    if (changed) {
      std::string line;
      char item[32];
      std::snprintf(item, sizeof item, "peek %6llu:", static_cast<unsigned long long>(frame));
      line += item;
      for (uint32_t v : values) {
        std::snprintf(item, sizeof item, " %08X", v);
        line += item;
      }
      line += '\n';
      std::fputs(line.c_str(), stderr);
      hooks.peekValues = values;
    }
  }

  // Movie playback: the pads change on the movie's frames and hold between them.
  if (!movie.empty()) {
    const auto entry = played.entries.find(frame);
    if (entry != played.entries.end()) {
      pads[0].exchange(entry->second.first);
      pads[1].exchange(entry->second.second);
    }
  }

  // Random input, every sixth frame; it wins over the movie.
  if (autoSeed != 0 && frame >= autoFrom) {
    if (autoState == 0) autoState = autoSeed * 0x9E3779B97F4A7C15ull | 1;
    if (frame % 6 == 0) {
      pads[0].exchange(RandomPad(autoState, true));
      pads[1].exchange(RandomPad(autoState, false));
    }
  }

  // Recording: frame 0 and every change.
  if (!record.empty()) {
    const uint16_t pad1 = pads[0].load();
    const uint16_t pad2 = pads[1].load();
    const uint32_t both = uint32_t{pad2} << 16 | pad1;
    if (frame == 0 || both != lastRecorded) {
      recorded.entries[frame] = {pad1, pad2};
      lastRecorded = both;
    }
  }
}

void Port::ScriptHooks() {
  // The reset-point test: SAVE:LOAD.
  if (!resetTest.empty()) {
    std::string error;
    if (Number(resetTest.c_str()) == frame) {
      SetResetPoint(error);
    } else if (Number(AfterColon(resetTest)) == frame) {
      if (!GoToResetPoint(error)) std::fprintf(stderr, "reset point: %s\n", error.c_str());
    }
  }

  // State loads, then saves: FRAME:PATH entries separated by ','.
  const std::string* lists[2] = {&stateLoad, &stateSave};
  for (int which = 0; which < 2; ++which) {
    const std::string& list = *lists[which];
    size_t start = 0;
    while (start <= list.size() && !list.empty()) {
      size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      const std::string entry = list.substr(start, end - start);
      start = end + 1;
      const size_t colon = entry.find(':');
      if (entry.empty() || colon == std::string::npos) continue;
      if (Number(entry.c_str()) != frame) continue;
      const std::string path = entry.substr(colon + 1);
      std::string error;
      const bool ok = which == 0 ? LoadState(path, error) : SaveState(path, error);
      if (!ok) std::fprintf(stderr, "state: %s\n", error.c_str());
    }
  }
}

void Port::AfterFrameHooks() {
  // QUORVALIN_RAM_TRACE=PATH[:FROM:EVERY]: high work RAM appended on the frames asked.
  if (!hooks.traceRead) {
    hooks.traceRead = true;
    const char* text = std::getenv("QUORVALIN_RAM_TRACE");
    if (text != nullptr && text[0] != '\0') {
      const std::string value = text;
      const size_t colon = value.find(':');
      const std::string path = value.substr(0, colon);
      if (colon != std::string::npos) {
        unsigned long long from = 0, every = 1;
        std::sscanf(value.c_str() + colon + 1, "%llu:%llu", &from, &every);
        hooks.traceFrom = from;
        hooks.traceEvery = every == 0 ? 1 : every;  // every frame rather than a division by 0
      }
      hooks.trace = std::fopen(path.c_str(), "wb");
      if (hooks.trace == nullptr)
        std::fprintf(stderr, "Cannot write the RAM trace '%s': %s\n", path.c_str(),
                     std::strerror(errno));
    }
    const char* count = std::getenv("QUORVALIN_COUNT_FROM_FRAME");
    hooks.countFrom = count != nullptr && count[0] != '\0';
    if (hooks.countFrom) hooks.countFromFrame = Number(count);
  }
  if (hooks.trace != nullptr && frame >= hooks.traceFrom &&
      (frame - hooks.traceFrom) % hooks.traceEvery == 0) {
    std::fwrite(machine->highRamData.data(), 1, machine->highRamData.size(), hooks.trace);
    std::fflush(hooks.trace);
  }
  if (hooks.countFrom && hooks.countFromFrame == frame) quorvalin::ResetRunCounts();

  // The recorded movie is also written while it grows, so that a crash loses at most the last
  // few seconds of it; shutdown writes it whole.
  if (!record.empty() && frame % kMovieSaveFrames == 0 &&
      recorded.entries.size() != hooks.recordedSaved && recorded.Save(record))
    hooks.recordedSaved = recorded.entries.size();
}

}  // namespace port
