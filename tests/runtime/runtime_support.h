#pragma once
// What the runtime tests share: a reset machine, guest code placement, the tables handed
// to Attach, environment switches, and running a CPU until it reaches an address.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "game/machine/code_epoch.h"
#include "game/machine/machine.h"
#include "game/runtime/blocks_index.h"
#include "game/runtime/razori.h"
#include "game/runtime/razori_internal.h"
#include "tests/fixture_path.h"

namespace quorvalin::test {

using machine::Machine;
using machine::SH2;

// Where the runtime's guest programs are linked, and the SLEEP they stop on.
inline constexpr uint32_t kProgramAddress = 0x06004000;
inline constexpr uint32_t kProgramDone = 0x06004004;
inline constexpr uint32_t kStack = 0x060FFF00;

// Guest byte order helpers on a machine's memories.
inline unsigned char* HostByte(Machine& m, uint32_t address) {
  uint32_t offset = 0;
  switch (PlaceAddress(address, offset)) {
    case kHighRam: return m.highRam + offset;
    case kLowRam: return m.lowRam + offset;
    case kRom: return m.rom + offset;
    default: return nullptr;
  }
}

inline void PutWords(Machine& m, uint32_t address, const std::vector<uint16_t>& words) {
  unsigned char* p = HostByte(m, address);
  for (uint16_t w : words) {
    *p++ = static_cast<unsigned char>(w >> 8);
    *p++ = static_cast<unsigned char>(w);
  }
}

inline void PutBytes(Machine& m, uint32_t address, const std::vector<unsigned char>& bytes) {
  std::memcpy(HostByte(m, address), bytes.data(), bytes.size());
}

inline uint32_t GetLong(Machine& m, uint32_t address) {
  const unsigned char* p = HostByte(m, address);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Entries of the chain at a guest address, head first.
inline std::vector<Entry*> Chain(Runtime& rt, uint32_t address) {
  uint32_t offset = 0;
  const int ri = PlaceAddress(address, offset);
  std::vector<Entry*> out;
  if (ri == kNoRegion) return out;
  for (Entry* e = rt.regions[ri].chains[offset / 2]; e != nullptr; e = e->next) out.push_back(e);
  return out;
}

// Big-endian code bytes of instruction words.
inline std::vector<unsigned char> Code(const std::vector<uint16_t>& words) {
  std::vector<unsigned char> bytes;
  for (uint16_t w : words) {
    bytes.push_back(static_cast<unsigned char>(w >> 8));
    bytes.push_back(static_cast<unsigned char>(w));
  }
  return bytes;
}

// The guest address of the first occurrence of the words in high work RAM.
inline uint32_t Find(Machine& m, const std::vector<uint16_t>& words) {
  const std::vector<unsigned char> needle = Code(words);
  const unsigned char* at = std::search(m.highRam, m.highRam + 0x100000, needle.begin(), needle.end());
  return 0x06000000 + static_cast<uint32_t>(at - m.highRam);
}

// The ROM routine rt_program calls at 0x1000: add #2,r9; rts; nop.
inline void LoadRomRoutine(Machine& m) {
  std::vector<unsigned char> rom(0x1006, 0xFF);
  const std::vector<unsigned char> code = Code({0x7902, 0x000B, 0x0009});
  std::copy(code.begin(), code.end(), rom.begin() + 0x1000);
  m.LoadRom(rom.data(), rom.size());
}

// A fresh folder for the current test.
// A new private folder (mkdtemp) named after the test; all of them go when the program ends
// (not when a death test's child does).
inline std::filesystem::path TempFolder() {
  struct Made {
    std::vector<std::filesystem::path> folders;
    pid_t owner = getpid();
    ~Made() {
      if (getpid() != owner) return;
      std::error_code error;
      for (const auto& f : folders) std::filesystem::remove_all(f, error);
    }
  };
  static Made made;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string pattern = (std::filesystem::path(::testing::TempDir()) /
                         (std::string("quorvalin-") + info->test_suite_name() + "-" +
                          info->name() + "-XXXXXX"))
                            .string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make " << pattern;
  made.folders.push_back(pattern);
  return pattern;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Points the runtime at the given block sets until destroyed.
class ScopedTables {
 public:
  explicit ScopedTables(std::vector<BlockTable> tables)
      : tables_(std::move(tables)), oldTables_(g_blockTables), oldCount_(g_blockTableCount) {
    g_blockTables = tables_.data();
    g_blockTableCount = tables_.size();
  }
  ~ScopedTables() {
    g_blockTables = oldTables_;
    g_blockTableCount = oldCount_;
  }
  ScopedTables(const ScopedTables&) = delete;
  ScopedTables& operator=(const ScopedTables&) = delete;

 private:
  std::vector<BlockTable> tables_;
  BlockTable* oldTables_;
  uint64_t oldCount_;
};

// Stops a CPU when it reaches one address outside a delay slot, noting the cycle counter there;
// otherwise hands the boundary to the hook it wraps (none: the plain interpreter).
struct Probe {
  uint32_t stopAt = kProgramDone;
  machine::SH2Hook inner = nullptr;
  void* innerContext = nullptr;
  bool reached = false;
  uint64_t cycles = 0;

  static bool Hook(SH2& cpu, unsigned long limit, void* context) {
    Probe& p = *static_cast<Probe*>(context);
    if (cpu.PC == p.stopAt) {
      p.reached = true;
      p.cycles = cpu.cycles;
      cpu.leaveNow = 1;
      return true;
    }
    return p.inner != nullptr && p.inner(cpu, limit, p.innerContext);
  }

  // Wraps whatever hook the CPU has now.
  void Install(SH2& cpu) {
    inner = cpu.hook;
    innerContext = cpu.hookContext;
    cpu.hook = &Hook;
    cpu.hookContext = this;
  }
};

// Advances the CPU in slices until the probe stops it; false when it does not within `budget`.
inline bool RunUntil(SH2& cpu, Probe& probe, uint64_t slice, uint64_t budget = 50'000'000) {
  uint64_t now = cpu.cycles;
  while (!probe.reached && now < budget) now = cpu.Advance(now + slice, now);
  return probe.reached;
}

// Everything a guest program can leave behind in the CPU.
struct CpuState {
  uint32_t R[16];
  uint32_t PC, PR, GBR, VBR, MACL, MACH, SR;
  uint64_t cycles;
  bool operator==(const CpuState&) const = default;
};

inline CpuState StateOf(const SH2& cpu, uint64_t cycles) {
  CpuState s{};
  std::memcpy(s.R, cpu.R, sizeof s.R);
  s.PC = cpu.PC;
  s.PR = cpu.PR;
  s.GBR = cpu.GBR;
  s.VBR = cpu.VBR;
  s.MACL = cpu.MACL;
  s.MACH = cpu.MACH;
  s.SR = cpu.SR;
  s.cycles = cycles;
  return s;
}

inline std::ostream& operator<<(std::ostream& out, const CpuState& s) {
  char line[64];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(line, sizeof line, "R%d=%08X ", i, s.R[i]);
    out << line;
  }
  std::snprintf(line, sizeof line, "PC=%08X PR=%08X SR=%03X ", s.PC, s.PR, s.SR);
  out << line << "MAC=" << s.MACH << ":" << s.MACL << " cycles=" << s.cycles;
  return out;
}

// A cold machine whose master is about to run at `pc`; the runtime is finished afterwards.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = std::make_unique<Machine>();
    m->Reset(true);
    Start(kProgramAddress);
  }
  void TearDown() override { Finish(); }

  void Start(uint32_t pc) {
    SH2& cpu = m->master;
    cpu.PC = pc;
    cpu.R[15] = kStack;
    cpu.PR = kProgramDone;
    cpu.SR = 0;
    cpu.cycles = 0;
  }

  bool LoadProgram(const std::string& name) {
    const std::vector<uint8_t> code = ReadFixture("sh2/" + name);
    if (code.empty()) return false;
    std::memcpy(m->highRam + (kProgramAddress & 0xFFFFF), code.data(), code.size());
    return true;
  }

  void AttachMode(uint32_t mode, std::vector<uint32_t> syncPoints = {}) {
    Options options;
    options.mode = mode;
    options.syncPoints = std::move(syncPoints);
    Attach(*m, options);
  }

  // Runs the master to the SLEEP at kProgramDone; the cycle counter there goes to doneCycles.
  bool RunToDone(uint64_t slice = 1000) {
    probe = Probe{};
    probe.Install(cpu());
    const bool reached = RunUntil(cpu(), probe, slice);
    cpu().hook = probe.inner;
    cpu().hookContext = probe.innerContext;
    doneCycles = probe.cycles;
    return reached;
  }

  Runtime& rt() { return *g_rt; }
  SH2& cpu() { return m->master; }

  std::unique_ptr<Machine> m;
  Probe probe;
  uint64_t doneCycles = 0;
};

}  // namespace quorvalin::test
