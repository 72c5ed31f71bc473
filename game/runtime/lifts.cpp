// The registry of lifted routines and their code hash.

#include <deque>

#include "game/runtime/razori_internal.h"

namespace quorvalin {

namespace {

// A deque, so that the entries pointing at registered lifts stay valid as the registry grows.
std::deque<Lift> g_lifts;

}  // namespace

const std::deque<Lift>& RegisteredLifts() { return g_lifts; }

uint64_t LiftHash(const unsigned char* bytes, unsigned long length) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (unsigned long i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}

void RegisterLifts(const Lift* lifts, unsigned long count) {
  for (unsigned long i = 0; i < count; ++i) g_lifts.push_back(lifts[i]);
}

}  // namespace quorvalin
