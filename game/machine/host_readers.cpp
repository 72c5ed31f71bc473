/*
 * Keeps three replaceable callbacks in file-local globals, so callers can ask for disc data and
 * pad state without knowing what supplies them.
 */
#include "game/machine/host_readers.h"

#include <utility>

namespace quorvalin {
namespace {

std::function<bool(const std::string&, std::vector<unsigned char>&)> g_discFileReader;
std::function<bool(uint32_t, unsigned char*)> g_discSectorReader;
std::function<uint16_t(int)> g_padReader;

}  // namespace

void SetDiscFileReader(std::function<bool(const std::string&, std::vector<unsigned char>&)> reader) {
  // Passing an empty function uninstalls the current reader.
  g_discFileReader = std::move(reader);
}

bool ReadDiscFile(const std::string& name, std::vector<unsigned char>& out) {
  // Calling an empty std::function throws, hence the test; `out` then stays untouched.
  return g_discFileReader ? g_discFileReader(name, out) : false;
}

void SetDiscSectorReader(std::function<bool(uint32_t, unsigned char*)> reader) {
  g_discSectorReader = std::move(reader);
}

bool ReadDiscSector(uint32_t sector, unsigned char* out) {
  // Without a reader the buffer keeps its old bytes, so only the result tells whether they are
  // fresh.
  return g_discSectorReader ? g_discSectorReader(sector, out) : false;
}

void SetPadReader(std::function<uint16_t(int)> reader) { g_padReader = std::move(reader); }

uint16_t ReadPad(int player) { return g_padReader ? g_padReader(player) : 0; }

}  // namespace quorvalin
