#pragma once
// The runtime between the two SH-2 CPUs and the translated guest code: for every guest program
// counter it runs a high-level BIOS routine, a lifted routine, a translated block or function,
// or leaves the instruction to the interpreter. Also the host hooks the port calls around save
// states and run-ahead; the readers the port installs are game/machine/host_readers.h.

#include <cstdint>
#include <string>
#include <vector>

#include "game/machine/host_readers.h"  // declared there, used by the game services
#include "game/machine/sh2.h"
#include "game/runtime/blocks_index.h"

namespace quorvalin {

namespace machine {
class Machine;
}

// Options the port builds and Attach copies.
struct Options {
  uint32_t mode = 2;          // execution mode 0-3 (the port always passes 2)
  std::string blockDatabase;  // block database to extend at exit; empty = none
  bool stats = false;         // print run statistics at exit
  std::vector<uint32_t> syncPoints;  // normalised guest addresses (0x06xxxxxx, 0x002xxxxx)
};

// Builds the runtime on the machine's memories and the block tables and hooks the dispatcher
// into both CPUs. A second call replaces the runtime.
void Attach(machine::Machine& machine, const Options& options);

// Prints the reports asked for, extends the block database and destroys the runtime. Does
// nothing when no runtime is attached.
void Finish();

// The game's registration hook (lifted routines, features, HUD records); empty in this game.
void RegisterGame();

// A guest call (JSR, BSR) made by translated code as a host call. PR and PC are set and the
// delay slot has run. True when the callee came back to `returnAddress` with the caller's code
// still valid: the caller goes on at block `blockIndex` (-1: no such block).
bool Call(machine::SH2& cpu, unsigned long deadline, int blockIndex, unsigned returnAddress);

// A guest call that ends its caller's translation (the caller returns at once after it): the
// callee runs in the caller's place, so that a run of tail calls nests no host calls. PR and PC
// are set and the delay slot has run; when the call is declined nothing has changed and the
// dispatcher goes on at PC.
void TailCall(machine::SH2& cpu, unsigned long deadline);

// Direct chaining for translated code at an exit whose target is known: called with PC at the
// target and everything written back as for a return (registers, SR, cycle counter; no resume
// index). When the dispatcher's next pass would simply run a translation it has run there
// before, runs it now, nested, with the same bookkeeping, and returns true: the caller then
// returns at once without touching the CPU. False, with nothing changed, leaves the exit to the
// dispatcher (another entry kind, a frame to take up, an interrupt, the deadline, too deep).
bool ChainNext(machine::SH2& cpu, unsigned long deadline);

// Host copies of high work RAM, low work RAM and ROM (guest byte order), published at attach
// for the translated code's direct access.
extern unsigned char* g_ramHigh;
extern unsigned char* g_ramLow;
extern unsigned char* g_rom;

// High work RAM as translated stores see it, set at attach: its host bytes (null: every access
// takes the memory routines) and the code-map byte of `offset`, `lines[offset >> 6]` (lines of
// zero while code tracking is off).
struct HighWindow {
  unsigned char* ram = nullptr;
  const uint8_t* lines = nullptr;
};
extern HighWindow g_highWindow;

// --- code changes, save states, run-ahead, statistics ---
void CodeChanged();        // guest code was loaded behind the CPUs' backs
void StateLoaded();        // a save state was loaded
void KeepDispatcher();     // before run-ahead frames
void PutDispatcherBack();  // after run-ahead frames, once the machine is restored
void ResetRunCounts();     // statistics from now on

// --- lifted routines ---
class Guest;

// A host routine that stands in for one guest subroutine while the guest code is still the code
// it was written for.
struct Lift {
  const char* name;
  uint32_t address;           // the routine's first instruction
  uint32_t length;            // code bytes
  uint64_t hash;              // LiftHash of the code bytes
  bool (*routine)(Guest& guest);  // true: done, CPU at the routine's return
  uint8_t rewrite;            // not 0: allowed to do the job differently
  uint32_t unread;            // R0-R15 (bits 0-15) and T (bit 16) that no caller reads
};

// 64-bit FNV-1a.
uint64_t LiftHash(const unsigned char* bytes, unsigned long length);

// Appends lifts to the registry (copies them); lifts registered before Attach get entries.
void RegisterLifts(const Lift* lifts, unsigned long count);

}  // namespace quorvalin
