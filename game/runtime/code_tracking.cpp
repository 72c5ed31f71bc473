// Code epoch moves the runtime makes itself, and the dispatcher state kept around run-ahead
// frames and save states.

#include <utility>

#include "game/machine/code_epoch.h"
#include "game/machine/sh2_memory.h"
#include "game/runtime/razori_internal.h"

namespace quorvalin {

namespace {

struct KeptDispatcher {
  Runtime::IdleSnapshot idle[2];
  uint8_t syncPending[2] = {};
  Runtime::CallState cpus[2];
  uint64_t activity = 0;
  uint64_t generation = 0;  // the runtime whose entries the frames point at; 0 none
};

KeptDispatcher g_keptDispatcher;

}  // namespace

void CodeChanged() { machine::MoveCodeEpoch(); }

void StateLoaded() {
  if (g_rt == nullptr) return;
  Runtime& rt = *g_rt;
  for (int c = 0; c < 2; ++c) {
    rt.cpus[c] = Runtime::CallState{};  // frame storage released too
    rt.idle[c] = Runtime::IdleSnapshot{};
    rt.syncPending[c] = 0;
  }
  machine::MoveCodeEpoch();
}

void KeepDispatcher() {
  if (g_rt == nullptr) return;
  Runtime& rt = *g_rt;
  for (int c = 0; c < 2; ++c) {
    g_keptDispatcher.idle[c] = rt.idle[c];
    g_keptDispatcher.syncPending[c] = rt.syncPending[c];
    g_keptDispatcher.cpus[c] = rt.cpus[c];
  }
  g_keptDispatcher.activity = machine::g_activity;
  g_keptDispatcher.generation = rt.generation;
}

void PutDispatcherBack() {
  // Frames kept from a runtime that has since been replaced point at freed entries.
  if (g_rt == nullptr || g_rt->generation != g_keptDispatcher.generation) return;
  Runtime& rt = *g_rt;
  for (int c = 0; c < 2; ++c) {
    rt.idle[c] = g_keptDispatcher.idle[c];
    rt.syncPending[c] = g_keptDispatcher.syncPending[c];
    rt.cpus[c] = g_keptDispatcher.cpus[c];
  }
  machine::g_activity = g_keptDispatcher.activity;
}

void ResetRunCounts() {
  if (g_rt == nullptr) return;
  for (Entry& e : g_rt->entries) e.runs = 0;
}

}  // namespace quorvalin
