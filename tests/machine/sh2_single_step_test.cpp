// Runs the single-instruction SH-2 cases (one JSON object per line in *.jsonl.gz) through
// ExecuteWith over a memory that serves the case's reads and records its writes.
// Folder: $SH2_SINGLE_STEP_DIR, else SH2_SINGLE_STEP_DEFAULT_DIR (empty when the build found none).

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

#include "game/machine/sh2.h"
#include "game/machine/sh2_execute.h"
#include "tests/machine/json_lite.h"
#include "tests/machine/test_bus.h"
#include "tests/single_step_files.h"

#ifndef SH2_SINGLE_STEP_DEFAULT_DIR
#error "SH2_SINGLE_STEP_DEFAULT_DIR must name the folder of the single-step cases"
#endif

namespace quorvalin::machine::test {
namespace {

namespace json = quorvalin::json_lite;

// One data access of a case, used both for the reads to serve and for the writes to match. RunCase
// compares whole lists through the defaulted equality, so address, size and value must all agree.
struct Access {
  uint32_t address;
  uint32_t size;  // bytes
  uint32_t value;
  bool operator==(const Access&) const = default;
};

// An instruction word and where it sits. A case's list of these works both as program memory,
// searched by address, and as the expected fetch order.
struct Fetch {
  uint32_t address;
  uint16_t word;
};

// Register contents before or after a case. The field names match the JSON keys that GetState
// looks up.
struct State {
  uint32_t R[16];
  uint32_t PC, PR, GBR, VBR, MACH, MACL, SR;
};

struct Case {
  std::string name;
  std::vector<Fetch> opcodes;
  State initial;
  State final;
  std::vector<Access> reads;
  std::vector<Access> writes;
  // Instructions to execute, not opcodes listed: a loop may fetch the same entry more than once.
  uint32_t steps;
};

// DecodeCase rejects a case asking for more, which bounds the loop in RunCase.
constexpr uint32_t kMaxSteps = 64;

// The digit count is a minimum width: Hex(0x1F, 4) gives "001F", while a wider value is printed in
// full. Eight digits and the terminator fit the buffer.
std::string Hex(uint32_t v, int digits = 8) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*" PRIX32, digits, v);
  return buf;
}

// Size 4 is handled apart because shifting a 32-bit value by 32 is undefined. Size 2 gives (1 <<
// 16) - 1 = 0xFFFF.
uint32_t SizeMask(uint32_t size) { return size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1; }

// --- decoding a case ---

bool GetU32(const json::Value* v, uint32_t& out) {
  // Accepting null lets callers pass the result of Find directly, so a missing key fails like a
  // wrong type. The range test must precede the cast, which cannot represent 0x100000000.
  if (v == nullptr || v->kind != json::Kind::kNumber || v->number > 0xFFFFFFFFu) return false;
  out = static_cast<uint32_t>(v->number);
  return true;
}

// An array of exactly `count` 32-bit numbers.
bool GetTuple(const json::Value& v, size_t count, uint32_t* out) {
  // The count is checked before anything is stored, which keeps the loop inside the caller's
  // array. A bad element later on leaves the earlier ones already written.
  if (v.kind != json::Kind::kArray || v.items.size() != count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!GetU32(&v.items[i], out[i])) return false;
  }
  return true;
}

bool GetState(const json::Value* v, State& s, std::string& error) {
  if (v == nullptr || v->kind != json::Kind::kObject) {
    error = "state object missing";
    return false;
  }
  const json::Value* r = v->Find("R");
  if (r == nullptr || !GetTuple(*r, 16, s.R)) {
    error = "R must be 16 numbers";
    return false;
  }
  // Pairs each key with the address of its field, so one loop can decode them all and name the key
  // that failed.
  const struct {
    const char* key;
    uint32_t* field;
  } fields[] = {{"PC", &s.PC},     {"PR", &s.PR},     {"GBR", &s.GBR}, {"VBR", &s.VBR},
                {"MACH", &s.MACH}, {"MACL", &s.MACL}, {"SR", &s.SR}};
  for (const auto& f : fields) {
    if (!GetU32(v->Find(f.key), *f.field)) {
      error = std::string(f.key) + " missing or not a 32-bit number";
      return false;
    }
  }
  return true;
}

bool GetAccesses(const json::Value* v, const char* what, std::vector<Access>& out,
                 std::string& error) {
  // Set in advance so that every early return below carries this message; it is cleared once the
  // whole list has been accepted.
  error = std::string(what) + " must be a list of [address, size 1/2/4, value]";
  if (v == nullptr || v->kind != json::Kind::kArray) return false;
  for (const json::Value& item : v->items) {
    uint32_t t[3];
    if (!GetTuple(item, 3, t)) return false;
    if (t[1] != 1 && t[1] != 2 && t[1] != 4) return false;
    // Rejects a value wider than its access: size 1 with 0x1FF leaves 0x100 after masking.
    // CaseMemory trims recorded writes to their size, so such an expected write could never match.
    if ((t[2] & ~SizeMask(t[1])) != 0) return false;
    out.push_back({t[0], t[1], t[2]});
  }
  error.clear();
  return true;
}

// Fills a Case from one JSON line. The lists are appended to, so the caller must pass a fresh
// Case; on false it may be partly filled and the error tells why.
bool DecodeCase(std::string_view line, Case& c, std::string& error) {
  json::Value doc;
  if (!json::Parse(line, doc, error)) return false;
  if (doc.kind != json::Kind::kObject) {
    error = "not an object";
    return false;
  }
  const json::Value* name = doc.Find("name");
  if (name == nullptr || name->kind != json::Kind::kString) {
    error = "name missing";
    return false;
  }
  c.name = name->string;

  const json::Value* ops = doc.Find("opcodes");
  if (ops == nullptr || ops->kind != json::Kind::kArray) {
    error = "opcodes missing";
    return false;
  }
  for (const json::Value& item : ops->items) {
    uint32_t t[2];
    // The word is range-checked here because the cast to 16 bits below would silently drop the
    // upper bits.
    if (!GetTuple(item, 2, t) || t[1] > 0xFFFF) {
      error = "opcodes must be a list of [address, 16-bit word]";
      return false;
    }
    c.opcodes.push_back({t[0], static_cast<uint16_t>(t[1])});
  }
  if (!GetState(doc.Find("initial"), c.initial, error)) {
    error = "initial: " + error;
    return false;
  }
  if (!GetState(doc.Find("final"), c.final, error)) {
    error = "final: " + error;
    return false;
  }
  if (!GetAccesses(doc.Find("reads"), "reads", c.reads, error)) return false;
  if (!GetAccesses(doc.Find("writes"), "writes", c.writes, error)) return false;
  // GetU32 comes first, so the range tests look at steps only after it has been set.
  if (!GetU32(doc.Find("steps"), c.steps) || c.steps == 0 || c.steps > kMaxSteps) {
    error = "steps must be 1-" + std::to_string(kMaxSteps);
    return false;
  }
  return true;
}

// --- running a case ---

// Serves data reads from the case's list in order and records writes, full 32-bit addresses.
class CaseMemory {
 public:
  // Keeps a reference, not a copy: the list must outlive this object.
  explicit CaseMemory(const std::vector<Access>& reads) : reads_(reads) {}

  uint32_t Read8(uint32_t a) { return Read(a, 1); }
  uint32_t Read16(uint32_t a) { return Read(a, 2); }
  uint32_t Read32(uint32_t a) { return Read(a, 4); }
  // Only the stored byte is recorded, so a register holding 0xFFFFFF80 is logged as 0x80, the form
  // the case's list uses.
  void Write8(uint32_t a, uint32_t v) { writes.push_back({a, 1, v & 0xFF}); }
  void Write16(uint32_t a, uint32_t v) { writes.push_back({a, 2, v & 0xFFFF}); }
  void Write32(uint32_t a, uint32_t v) { writes.push_back({a, 4, v}); }

  // Counts every attempted read, including unexpected ones, so it can exceed the length of the
  // list.
  size_t consumed = 0;
  std::vector<Access> writes;
  std::string readError;  // the first wrong read

 private:
  // The position advances even on a mismatch, so a single wrong address does not shift the reads
  // after it. A wrong read yields 0 and execution goes on; the error reaches the result through
  // readError.
  uint32_t Read(uint32_t a, uint32_t size) {
    const size_t index = consumed++;
    if (index >= reads_.size()) {
      Note("read " + std::to_string(index) + " " + std::to_string(size) + "@" + Hex(a) +
           " not expected");
      return 0;
    }
    const Access& r = reads_[index];
    if (r.address != a || r.size != size) {
      Note("read " + std::to_string(index) + " " + std::to_string(size) + "@" + Hex(a) +
           ", expected " + std::to_string(r.size) + "@" + Hex(r.address));
      return 0;
    }
    return r.value;
  }
  void Note(std::string message) {
    // Later mismatches may merely follow from the 0 returned for the first, so only the first is
    // kept.
    if (readError.empty()) readError = std::move(message);
  }

  const std::vector<Access>& reads_;
};

// Formats a list for a failure message, with two hex digits per byte: a 2-byte write of 0x12 to
// 0x06000000 becomes "[2@06000000=0012]".
std::string Describe(const std::vector<Access>& list) {
  std::string s = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i != 0) s += ' ';
    s += std::to_string(list[i].size) + "@" + Hex(list[i].address) + "=" +
         Hex(list[i].value, static_cast<int>(2 * list[i].size));
  }
  return s + "]";
}

void Compare(std::vector<std::string>& diffs, const char* field, uint32_t got, uint32_t want) {
  if (got != want) {
    diffs.push_back(std::string(field) + " = " + Hex(got) + ", expected " + Hex(want));
  }
}

// Runs one case; returns the differences, empty when it passes.
std::vector<std::string> RunCase(const Case& c, SH2Bus& bus) {
  std::vector<std::string> diffs;
  SH2 cpu(bus, true);
  const State& in = c.initial;
  std::copy(std::begin(in.R), std::end(in.R), cpu.R);
  cpu.PC = in.PC;
  cpu.PR = in.PR;
  cpu.GBR = in.GBR;
  cpu.VBR = in.VBR;
  cpu.MACH = in.MACH;
  cpu.MACL = in.MACL;
  cpu.SR = in.SR;
  // State has no entry for a pending delayed branch, so each case starts without one.
  cpu.inDelaySlot = 0;
  cpu.delayTarget = 0;

  CaseMemory mem(c.reads);
  for (uint32_t step = 0; step < c.steps; ++step) {
    // The word is looked up by the current PC rather than by step, so branches run the instruction
    // they actually reach. If an address is listed twice, the first entry wins.
    const auto fetch = std::find_if(c.opcodes.begin(), c.opcodes.end(),
                                    [&](const Fetch& f) { return f.address == cpu.PC; });
    // With no word to execute the case ends here, and the registers and accesses are not compared.
    if (fetch == c.opcodes.end()) {
      diffs.push_back("step " + std::to_string(step) + " fetches " + Hex(cpu.PC) +
                      ", not in the opcode list");
      return diffs;
    }
    // A known address reached out of order is reported but still executed. With 0x1000 and 0x1002
    // listed, fetching 0x1000 again at step 1 reports "expected 00001002". Only the first
    // deviation is noted, and steps beyond the list have no expected address.
    if (step < c.opcodes.size() && c.opcodes[step].address != cpu.PC && diffs.empty()) {
      diffs.push_back("step " + std::to_string(step) + " fetches " + Hex(cpu.PC) + ", expected " +
                      Hex(c.opcodes[step].address));
    }
    // Set before every step so that no instruction sees a value left by the one before it.
    cpu.interruptWindow = 1;
    ExecuteWith(cpu, mem, fetch->word);
  }

  const State& out = c.final;
  static const char* const kNames[16] = {"R0", "R1", "R2",  "R3",  "R4",  "R5",  "R6",  "R7",
                                         "R8", "R9", "R10", "R11", "R12", "R13", "R14", "R15"};
  for (int i = 0; i < 16; ++i) Compare(diffs, kNames[i], cpu.R[i], out.R[i]);
  Compare(diffs, "PC", cpu.PC, out.PC);
  Compare(diffs, "PR", cpu.PR, out.PR);
  Compare(diffs, "GBR", cpu.GBR, out.GBR);
  Compare(diffs, "VBR", cpu.VBR, out.VBR);
  Compare(diffs, "MACH", cpu.MACH, out.MACH);
  Compare(diffs, "MACL", cpu.MACL, out.MACL);
  // Only the CPU's side is masked, so the expected SR must hold no bits outside kSrMask.
  Compare(diffs, "SR", cpu.SR & kSrMask, out.SR);
  // A wrong or surplus read has already set readError, so the count test is left to catch reads
  // that were never made, such as "1 of 2 reads made".
  if (!mem.readError.empty()) {
    diffs.push_back(mem.readError);
  } else if (mem.consumed != c.reads.size()) {
    diffs.push_back(std::to_string(mem.consumed) + " of " + std::to_string(c.reads.size()) +
                    " reads made");
  }
  // Compares order as well as content: the same writes in another sequence are a failure.
  if (mem.writes != c.writes) {
    diffs.push_back("writes " + Describe(mem.writes) + ", expected " + Describe(c.writes));
  }
  return diffs;
}

// --- files ---

struct Totals {
  size_t passed = 0;
  size_t failed = 0;
};

// Runs every case of one file; prints one line per failure.
Totals RunFile(const std::filesystem::path& path, SH2Bus& bus) {
  Totals t;
  const std::string file = path.filename().string();
  std::string text, error;
  if (!quorvalin::test::ReadGzip(path.string(), text, error)) {
    std::printf("%s: %s\n", file.c_str(), error.c_str());
    // An unreadable file counts as one failed case; otherwise the totals would not show it and the
    // test could still pass.
    ++t.failed;
    return t;
  }
  quorvalin::test::ForEachCaseLine(text, [&](std::string_view line, size_t lineNumber) {
    // Created anew for each line, since DecodeCase appends to its lists.
    Case c;
    if (!DecodeCase(line, c, error)) {
      std::printf("%s:%zu: malformed case: %s\n", file.c_str(), lineNumber, error.c_str());
      ++t.failed;
      // Leaves only the lambda, so a malformed line counts as a failure without ending the file.
      return;
    }
    const std::vector<std::string> diffs = RunCase(c, bus);
    if (diffs.empty()) {
      ++t.passed;
      return;
    }
    ++t.failed;
    std::string message = c.name + ":";
    for (size_t i = 0; i < diffs.size(); ++i) message += (i ? "; " : " ") + diffs[i];
    std::printf("%s\n", message.c_str());
  });
  return t;
}

// Adds up the totals of all files and checks them once at the end, so one failing file does not
// keep the others from running.
TEST(Sh2SingleStep, AllCasesMatch) {
  namespace fs = std::filesystem;
  const std::string folder =
      quorvalin::test::CaseFolder("SH2_SINGLE_STEP_DIR", SH2_SINGLE_STEP_DEFAULT_DIR);
  // Having no folder configured skips the test, whereas a folder that cannot be listed fails it.
  if (folder.empty())
    GTEST_SKIP() << "no single-step case folder on this machine (set SH2_SINGLE_STEP_DIR)";
  std::vector<fs::path> files;
  std::string error;
  if (!quorvalin::test::ListCaseFiles(folder, files, error)) {
    ADD_FAILURE() << error << " (set SH2_SINGLE_STEP_DIR)";
    return;
  }

  TestBus bus;  // the CPU needs one; every access of the run goes to CaseMemory
  Totals all;
  std::vector<std::string> failingFiles;
  for (const fs::path& path : files) {
    const Totals t = RunFile(path, bus);
    all.passed += t.passed;
    all.failed += t.failed;
    if (t.failed != 0) {
      failingFiles.push_back(path.filename().string() + ": " + std::to_string(t.failed) + " of " +
                             std::to_string(t.passed + t.failed) + " failed");
    }
  }
  for (const std::string& line : failingFiles) std::printf("  %s\n", line.c_str());
  std::printf("%zu passed, %zu failed\n", all.passed, all.failed);
  std::fflush(stdout);

  // Without this check a run that found no cases would pass, because zero failures satisfies the
  // expectation below.
  if (all.passed + all.failed == 0) {
    ADD_FAILURE() << (files.empty() ? "no *.jsonl.gz files in " : "no cases in ") << folder;
  }
  EXPECT_EQ(all.failed, 0u) << all.failed << " of " << all.passed + all.failed
                            << " single-step cases failed in " << folder;
}

}  // namespace
}  // namespace quorvalin::machine::test
