#pragma once
// What the emulator is doing at this moment, for a sampling profiler: the scheduler and the
// runtime mark their parts; a signal handler may read `g_phase` at any time.

#include <cstdint>

namespace quorvalin::machine {

enum Phase : uint8_t {
  kPhaseRest,
  kPhaseCpus,
  kPhaseRuntime,
  kPhaseSound,
  kPhaseVideo,
  kPhaseCount
};

inline volatile uint8_t g_phase = kPhaseRest;

// Marks a phase for the scope's lifetime and restores the one before.
class PhaseScope {
 public:
  explicit PhaseScope(Phase phase) : saved_(g_phase) { g_phase = phase; }
  ~PhaseScope() { g_phase = saved_; }
  PhaseScope(const PhaseScope&) = delete;
  PhaseScope& operator=(const PhaseScope&) = delete;

 private:
  uint8_t saved_;
};

}  // namespace quorvalin::machine
