// Runs the single-instruction 68000 cases (one JSON object per line in *.jsonl.gz): each case
// sets up registers and the bytes it lists in a 16 MiB memory, runs one Step and compares the
// registers, SR, the next instruction's address and every listed byte. Cycle counts are not
// compared (the data is bus-cycle exact, this core is not); a summary of them is printed.
// Folder: $M68K_SINGLE_STEP_DIR, else M68K_SINGLE_STEP_DEFAULT_DIR.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "game/sound/m68k.h"
#include "tests/machine/json_lite.h"
#include "tests/single_step_files.h"

#ifndef M68K_SINGLE_STEP_DEFAULT_DIR
#error "M68K_SINGLE_STEP_DEFAULT_DIR must name the folder of the single-step cases"
#endif

namespace quorvalin::sound {
namespace {

namespace json = quorvalin::json_lite;

struct State {
  uint32_t d[8];
  uint32_t a[7];
  uint32_t usp, ssp, sr, pc;
  uint32_t prefetch[2];
  std::vector<std::pair<uint32_t, uint8_t>> ram;
};

struct Case {
  std::string name;
  State initial;
  State final;
  bool addressError = false;  // a transaction of kind "re" or "we"
  bool busActivity = false;   // any read or write transaction
  uint32_t length = 0;
};

// --- where this core departs from the data on purpose ---

// Opcodes that raise a privilege violation in user mode on the 68000.
bool Privileged(uint16_t op) {
  if (op == 0x007C || op == 0x027C || op == 0x0A7C) return true;  // ORI/ANDI/EORI to SR
  if ((op & 0xFFC0) == 0x46C0) return true;                       // MOVE to SR
  if ((op & 0xFFF0) == 0x4E60) return true;                       // MOVE USP
  return op == 0x4E70 || op == 0x4E72 || op == 0x4E73;            // RESET, STOP, RTE
}

// Each rule matches exactly the cases whose outcome the departure changes; they are skipped
// with the rule's reason. M68K_SINGLE_STEP_LIST_SKIPS=1 names every skipped case.
struct SkipRule {
  const char* reason;
  bool (*matches)(const Case&);
};
constexpr SkipRule kSkipRules[] = {
    {"no address-error exception: word and long accesses at odd addresses use the even address "
     "below",
     [](const Case& c) { return c.addressError; }},
    {"no privilege checks: privileged instructions run in user mode",
     [](const Case& c) {
       return !(c.initial.sr & 0x2000) && Privileged(uint16_t(c.initial.prefetch[0]));
     }},
};

const char* SkipReason(const Case& c) {
  for (const SkipRule& rule : kSkipRules) {
    if (rule.matches(c)) return rule.reason;
  }
  return nullptr;
}

// --- decoding a case ---

std::string Hex(uint32_t v, int digits = 8) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*" PRIX32, digits, v);
  return buf;
}

bool GetU32(const json::Value* v, uint32_t& out) {
  if (v == nullptr || v->kind != json::Kind::kNumber || v->number > 0xFFFFFFFFu) return false;
  out = uint32_t(v->number);
  return true;
}

bool GetState(const json::Value* v, State& s, std::string& error) {
  if (v == nullptr || v->kind != json::Kind::kObject) {
    error = "state object missing";
    return false;
  }
  const struct {
    const char* key;
    uint32_t* field;
  } fields[] = {{"d0", &s.d[0]}, {"d1", &s.d[1]}, {"d2", &s.d[2]}, {"d3", &s.d[3]}, {"d4", &s.d[4]},
                {"d5", &s.d[5]}, {"d6", &s.d[6]}, {"d7", &s.d[7]}, {"a0", &s.a[0]}, {"a1", &s.a[1]},
                {"a2", &s.a[2]}, {"a3", &s.a[3]}, {"a4", &s.a[4]}, {"a5", &s.a[5]}, {"a6", &s.a[6]},
                {"usp", &s.usp}, {"ssp", &s.ssp}, {"sr", &s.sr},   {"pc", &s.pc}};
  for (const auto& f : fields) {
    if (!GetU32(v->Find(f.key), *f.field)) {
      error = std::string(f.key) + " missing or not a 32-bit number";
      return false;
    }
  }
  const json::Value* prefetch = v->Find("prefetch");
  if (prefetch == nullptr || prefetch->kind != json::Kind::kArray || prefetch->items.size() != 2 ||
      !GetU32(&prefetch->items[0], s.prefetch[0]) || !GetU32(&prefetch->items[1], s.prefetch[1])) {
    error = "prefetch must be two words";
    return false;
  }
  const json::Value* ram = v->Find("ram");
  if (ram == nullptr || ram->kind != json::Kind::kArray) {
    error = "ram missing";
    return false;
  }
  for (const json::Value& item : ram->items) {
    uint32_t address = 0, value = 0;
    if (item.kind != json::Kind::kArray || item.items.size() != 2 ||
        !GetU32(&item.items[0], address) || !GetU32(&item.items[1], value) || address > 0xFFFFFF ||
        value > 0xFF) {
      error = "ram must be a list of [24-bit address, byte]";
      return false;
    }
    s.ram.emplace_back(address, uint8_t(value));
  }
  return true;
}

bool DecodeCase(std::string_view line, Case& c, std::string& error) {
  json::Value doc;
  if (!json::Parse(line, doc, error)) return false;
  const json::Value* name = doc.Find("name");
  if (name == nullptr || name->kind != json::Kind::kString) {
    error = "name missing";
    return false;
  }
  c.name = name->string;
  if (!GetState(doc.Find("initial"), c.initial, error)) {
    error = "initial: " + error;
    return false;
  }
  if (!GetState(doc.Find("final"), c.final, error)) {
    error = "final: " + error;
    return false;
  }
  const json::Value* transactions = doc.Find("transactions");
  if (transactions == nullptr || transactions->kind != json::Kind::kArray) {
    error = "transactions missing";
    return false;
  }
  for (const json::Value& t : transactions->items) {
    if (t.kind != json::Kind::kArray || t.items.empty() || t.items[0].kind != json::Kind::kString) {
      error = "a transaction must be a list starting with its kind";
      return false;
    }
    const std::string& kind = t.items[0].string;
    if (kind == "re" || kind == "we") c.addressError = true;
    if (kind != "n") c.busActivity = true;
  }
  if (!GetU32(doc.Find("length"), c.length)) {
    error = "length missing";
    return false;
  }
  return true;
}

// --- running a case ---

// 16 MiB of memory in which only the case's listed bytes may be read (initial list) or
// written (final list); any other access is noted as a fault of the core.
class CaseBus : public M68KBus {
 public:
  CaseBus() : memory_(1u << 24, 0), access_(1u << 24, 0) {}

  void Load(const Case& c) {
    fault.clear();
    for (const auto& [address, value] : c.initial.ram) {
      memory_[address] = value;
      access_[address] |= kReadable;
    }
    for (const auto& [address, value] : c.final.ram) access_[address] |= kWritable;
  }
  void Clear(const Case& c) {
    for (const auto& [address, value] : c.initial.ram) access_[address] = memory_[address] = 0;
    for (const auto& [address, value] : c.final.ram) access_[address] = memory_[address] = 0;
  }
  uint8_t Byte(uint32_t address) const { return memory_[address & 0xFFFFFF]; }

  uint8_t Read8(uint32_t address) override {
    address &= 0xFFFFFF;
    if (!(access_[address] & kReadable)) Note("reads unlisted byte " + Hex(address, 6));
    return memory_[address];
  }
  uint16_t Read16(uint32_t address) override {
    return uint16_t((Read8(address) << 8) | Read8(address + 1));
  }
  void Write8(uint32_t address, uint8_t value) override {
    address &= 0xFFFFFF;
    if (!(access_[address] & kWritable)) Note("writes unlisted byte " + Hex(address, 6));
    memory_[address] = value;
  }
  void Write16(uint32_t address, uint16_t value) override {
    Write8(address, uint8_t(value >> 8));
    Write8(address + 1, uint8_t(value));
  }

  std::string fault;  // the first unlisted access

 private:
  static constexpr uint8_t kReadable = 1;
  static constexpr uint8_t kWritable = 2;
  void Note(std::string message) {
    if (fault.empty()) fault = std::move(message);
  }
  std::vector<uint8_t> memory_;
  std::vector<uint8_t> access_;
};

void Compare(std::vector<std::string>& diffs, const char* field, uint32_t got, uint32_t want) {
  if (got != want)
    diffs.push_back(std::string(field) + " = " + Hex(got) + ", expected " + Hex(want));
}

// A case that ends stopped has not refilled its prefetch queue: its final pc is the address of
// the next instruction itself rather than 4 bytes past it.
bool EndsStopped(const Case& c) { return c.initial.prefetch[0] == 0x4E72 && !c.busActivity; }

// Runs one case; returns the differences (empty when it passes) and the cycles taken.
std::vector<std::string> RunCase(const Case& c, CaseBus& bus, uint32_t& cycles) {
  std::vector<std::string> diffs;
  const State& in = c.initial;
  bus.Load(c);
  M68K cpu;
  cpu.bus = &bus;
  for (int i = 0; i < 8; ++i) cpu.D[i] = in.d[i];
  for (int i = 0; i < 7; ++i) cpu.A[i] = in.a[i];
  cpu.S = false;  // SetSR from user mode, so that S set swaps SSP into A7
  cpu.A[7] = in.usp;
  cpu.otherStack = in.ssp;
  cpu.SetSR(uint16_t(in.sr));
  cpu.PC = in.pc - 4;
  cpu.interruptLevel = 0;
  cycles = cpu.Step();

  const State& out = c.final;
  static const char* const kD[8] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
  static const char* const kA[7] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6"};
  for (int i = 0; i < 8; ++i) Compare(diffs, kD[i], cpu.D[i], out.d[i]);
  for (int i = 0; i < 7; ++i) Compare(diffs, kA[i], cpu.A[i], out.a[i]);
  Compare(diffs, "USP", cpu.S ? cpu.otherStack : cpu.A[7], out.usp);
  Compare(diffs, "SSP", cpu.S ? cpu.A[7] : cpu.otherStack, out.ssp);
  Compare(diffs, "SR", cpu.SR(), out.sr);
  const bool endsStopped = EndsStopped(c);
  Compare(diffs, "PC", cpu.PC, endsStopped ? out.pc : out.pc - 4);
  if (cpu.stopped != endsStopped) diffs.push_back(cpu.stopped ? "stopped" : "not stopped");
  for (const auto& [address, value] : out.ram) {
    if (bus.Byte(address) != value) {
      diffs.push_back("byte " + Hex(address, 6) + " = " + Hex(bus.Byte(address), 2) +
                      ", expected " + Hex(value, 2));
    }
  }
  if (!bus.fault.empty()) diffs.push_back(bus.fault);
  bus.Clear(c);
  return diffs;
}

// --- files ---

struct Totals {
  size_t passed = 0;
  size_t failed = 0;
  size_t cycleCases = 0;  // passing cases whose cycles were looked at
  size_t cycleDiffs = 0;
  std::vector<std::pair<std::string, size_t>> skips;  // reason, count
  void Skip(const std::string& reason) {
    for (auto& [r, n] : skips) {
      if (r == reason) {
        ++n;
        return;
      }
    }
    skips.emplace_back(reason, 1);
  }
};

struct Options {
  bool showCycles = false;  // M68K_SINGLE_STEP_CYCLES=1: every passing case whose cycles differ
  bool listSkips = false;
};

bool EnvSwitch(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' && *v != '0';
}

void RunFile(const std::filesystem::path& path, CaseBus& bus, const Options& options, Totals& t) {
  const std::string file = path.filename().string();
  std::string text, error;
  if (!quorvalin::test::ReadGzip(path.string(), text, error)) {
    std::printf("%s: %s\n", file.c_str(), error.c_str());
    ++t.failed;
    return;
  }
  quorvalin::test::ForEachCaseLine(text, [&](std::string_view line, size_t lineNumber) {
    Case c;
    if (!DecodeCase(line, c, error)) {
      std::printf("%s:%zu: malformed case: %s\n", file.c_str(), lineNumber, error.c_str());
      ++t.failed;
      return;
    }
    if (const char* reason = SkipReason(c)) {
      t.Skip(reason);
      if (options.listSkips) std::printf("skip %s %s: %s\n", file.c_str(), c.name.c_str(), reason);
      return;
    }
    uint32_t cycles = 0;
    const std::vector<std::string> diffs = RunCase(c, bus, cycles);
    if (diffs.empty()) {
      ++t.passed;
      ++t.cycleCases;
      if (cycles != c.length) {
        ++t.cycleDiffs;
        if (options.showCycles) {
          std::printf("cycles %s %s: %u, case %u\n", file.c_str(), c.name.c_str(), unsigned(cycles),
                      unsigned(c.length));
        }
      }
      return;
    }
    ++t.failed;
    std::string message = file + " " + c.name + ":";
    for (size_t i = 0; i < diffs.size(); ++i) message += (i ? "; " : " ") + diffs[i];
    std::printf("%s\n", message.c_str());
  });
}

TEST(M68kSingleStep, AllCasesMatch) {
  namespace fs = std::filesystem;
  const std::string folder =
      quorvalin::test::CaseFolder("M68K_SINGLE_STEP_DIR", M68K_SINGLE_STEP_DEFAULT_DIR);
  if (folder.empty()) GTEST_SKIP() << "no single-step case folder (set M68K_SINGLE_STEP_DIR)";
  std::vector<fs::path> files;
  std::string error;
  if (!quorvalin::test::ListCaseFiles(folder, files, error)) {
    ADD_FAILURE() << error << " (set M68K_SINGLE_STEP_DIR)";
    return;
  }

  Options options;
  options.showCycles = EnvSwitch("M68K_SINGLE_STEP_CYCLES");
  options.listSkips = EnvSwitch("M68K_SINGLE_STEP_LIST_SKIPS");
  CaseBus bus;
  Totals all;
  for (const fs::path& path : files) RunFile(path, bus, options, all);

  for (const auto& [reason, count] : all.skips)
    std::printf("%zu skipped: %s\n", count, reason.c_str());
  std::printf("cycle counts differ from the cases in %zu of %zu passing cases (not compared)\n",
              all.cycleDiffs, all.cycleCases);
  std::printf("%zu passed, %zu failed\n", all.passed, all.failed);
  std::fflush(stdout);

  if (all.passed + all.failed == 0) {
    ADD_FAILURE() << (files.empty() ? "no *.jsonl.gz files in " : "no cases in ") << folder;
  }
  EXPECT_EQ(all.failed, 0u) << all.failed << " of " << all.passed + all.failed
                            << " single-step cases failed in " << folder;
}

}  // namespace
}  // namespace quorvalin::sound
