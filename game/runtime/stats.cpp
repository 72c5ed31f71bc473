// What the runtime reports at exit (call records, rewrite checks, blocks that ran, statistics)
// and its destruction.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "game/machine/code_epoch.h"
#include "game/runtime/razori_internal.h"

namespace quorvalin {

namespace {

using ull = unsigned long long;

// Prints what the runtime gathered during the run, updates the coverage file and then destroys the
// runtime. `Finish` drives it all and picks the reports by the runtime's settings. Block reports
// walk the chains of each region, where a block's address is the region's base plus twice its slot
// number. The lift report first merges the words reached in earlier runs from the coverage file,
// so the gaps it lists are those left over all runs. Everything reads the live `Runtime`, so its
// destruction comes last.
template <class F>
void ForEachChainEntry(const Runtime& rt, F visit) {
  for (const Region& region : rt.regions)
    for (size_t slot = 0; slot < region.chains.size(); ++slot)
      for (const Entry* e = region.chains[slot]; e != nullptr; e = e->next)
        visit(*e, region.base + static_cast<uint32_t>(2 * slot));
}

// Which pointer counts depends on the mode: `alternative` in mode 0 and `function` in mode 2. In
// other modes no entry qualifies.
bool Razoriiled(const Runtime& rt, const Entry& e) {
  return (rt.mode == 0 && e.alternative != nullptr) || (rt.mode == 2 && e.function != nullptr);
}

void PrintCallRecords(const Runtime& rt) {
  for (const auto& [key, call] : rt.calls)
    std::fprintf(stderr,
                 "call %08X from block %08X (pr %08X): %llu times, first r4-r7 %08X %08X %08X %08X\n",
                 key.first, key.second, call.pr, static_cast<ull>(call.times), call.r4, call.r5,
                 call.r6, call.r7);
}

// Makes a missing name an empty one, so it can be printed and used as a map key. `UpdateCoverage`
// writes no line for an empty name.
const char* LiftName(const Lift& lift) { return lift.name != nullptr ? lift.name : ""; }

// One line of the coverage file: the lift's name, a tab, its address in hexadecimal, a tab and
// one 0 or 1 per word. False for anything else.
bool CoverageLine(std::string_view line, std::string& name, uint32_t& address, std::string& bits) {
  const size_t tab1 = line.find('\t');
  // A missing first tab is passed on as a missing second one, so the next test covers both.
  const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
  if (tab2 == std::string_view::npos || tab1 == 0 || tab1 > 127) return false;
  const std::string_view hex = line.substr(tab1 + 1, tab2 - tab1 - 1);
  const std::string_view reached = line.substr(tab2 + 1);
  // Eight hex digits are the most that fit the 32-bit address. The limits on name and bits are the
  // ones `UpdateCoverage` applies when writing, so its own lines are always accepted again.
  if (hex.empty() || hex.size() > 8 || reached.empty() || reached.size() > 8191) return false;
  // `strtoul` alone would also take blanks, a sign or a 0x prefix; this check rules them out.
  if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos ||
      reached.find_first_not_of("01") != std::string_view::npos)
    return false;
  // The outputs are set only after every check has passed, so a bad line leaves them untouched.
  name.assign(line.substr(0, tab1));
  address = static_cast<uint32_t>(std::strtoul(std::string(hex).c_str(), nullptr, 16));
  bits.assign(reached);
  return true;
}

// Calls `each` for every line of a coverage file; false when a line is not one.
template <typename Each>
bool CoverageLines(const std::vector<uint8_t>& bytes, Each each) {
  // A view of the caller's bytes, without a copy.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string name;
  std::string bits;
  uint32_t address = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // The last line may lack its newline. An empty file has no lines and passes, while an empty
    // line in the middle is refused.
    if (end == std::string_view::npos) end = text.size();
    // Lines before a bad one have already gone to `each`, so a caller that must not act on half a
    // file has to check it all first.
    if (!CoverageLine(text.substr(at, end - at), name, address, bits)) return false;
    each(name, address, bits);
    at = end + 1;
  }
  return true;
}

// Merges this run's reached words into the coverage file. A file that is not a coverage file
// is left as it is.
void UpdateCoverage(Runtime& rt) {
  // Keyed by lift name, so lifts from earlier runs that are absent from this one keep their lines,
  // and the file comes out sorted.
  std::map<std::string, std::string> bits;
  std::map<std::string, uint32_t> addresses;
  // A dry run over the whole file with a callback that does nothing: it only tells whether every
  // line has the right form.
  const razori::Recognise isCoverage = [](const std::vector<uint8_t>& bytes) {
    return CoverageLines(bytes, [](const std::string&, uint32_t, const std::string&) {});
  };
  std::string target;
  std::string error;
  std::vector<uint8_t> contents;
  // Accepts at most 64 MiB and hands back the contents, which are parsed below without reading the
  // file again.
  if (!razori::CheckOwnOutput(rt.liftCoverage, size_t{64} << 20, isCoverage, target, error,
                              &contents)) {
    std::fprintf(stderr, "quorvalin: coverage: %s; it is left as it is\n", error.c_str());
    return;
  }
  CoverageLines(contents,
                [&](const std::string& name, uint32_t address, const std::string& reached) {
                  bits[name] = reached;
                  addresses[name] = address;
                });
  for (auto& [lift, check] : rt.liftChecks) {
    // One flag per 16-bit instruction word. A lift that recorded nothing still gets a full row of
    // zeros and so appears in the file.
    check.reached.resize(lift->length / 2, false);
    // Creates an empty row for a new name. This is a reference into the map, so it must be used up
    // before the row is replaced below.
    const std::string& stored = bits[LiftName(*lift)];
    // Merges only the part both have, as the stored row may be of another length. Stored 1100 and
    // reached 0110 give 1110.
    for (size_t i = 0; i < check.reached.size() && i < stored.size(); ++i)
      if (stored[i] == '1') check.reached[i] = true;
    std::string now(check.reached.size(), '0');
    for (size_t i = 0; i < check.reached.size(); ++i)
      if (check.reached[i]) now[i] = '1';
    // The merged row is also what a second lift of the same name finds, so their results add up in
    // one line.
    bits[LiftName(*lift)] = now;
    addresses[LiftName(*lift)] = lift->address;
  }
  std::string text;
  for (const auto& [name, reached] : bits) {
    // Lines the reading pattern could not take back are left out.
    if (name.empty() || name.size() > 127 || name.find_first_of("\t\n") != std::string::npos ||
        reached.empty() || reached.size() > 8191)
      continue;
    char address[16];
    std::snprintf(address, sizeof address, "\t%08X\t", addresses[name]);
    text += name + address + reached + "\n";
  }
  WriteFileReplacing(rt.liftCoverage, text.data(), text.size());
}

void ReportLiftChecks(Runtime& rt) {
  const bool coverage = !rt.liftCoverage.empty();
  // Must come before the loop: it adds the stored words to `reached`, from which the gaps below
  // are worked out.
  if (coverage) UpdateCoverage(rt);
  for (const auto& [lift, check] : rt.liftChecks) {
    std::fprintf(stderr,
                 "rewrite %s: %llu calls, %llu compared with the game's code: %llu differ; %llu "
                 "could not be compared; in %llu only registers no caller reads differ; %llu "
                 "writes to hardware compared\n",
                 LiftName(*lift), static_cast<ull>(check.calls), static_cast<ull>(check.compared),
                 static_cast<ull>(check.differ), static_cast<ull>(check.notCompared),
                 static_cast<ull>(check.registersOnly), static_cast<ull>(check.hardwareWrites));
    std::string ranges;
    size_t missing = 0;
    const size_t words = check.reached.size();
    // Joins neighbouring unreached words into ranges. For a lift at 06010000 with flags 1001,
    // words 1 and 2 are missing and the range is 06010002-06010004; both ends are included.
    for (size_t s = 0; s < words;) {
      if (check.reached[s]) {
        ++s;
        continue;
      }
      size_t e = s;
      while (e + 1 < words && !check.reached[e + 1]) ++e;
      char range[32];
      std::snprintf(range, sizeof range, " %08X-%08X", lift->address + static_cast<uint32_t>(2 * s),
                    lift->address + static_cast<uint32_t>(2 * e));
      ranges += range;
      missing += e - s + 1;
      s = e + 1;
    }
    if (missing != 0)
      std::fprintf(stderr, "    not reached in the game's routine%s (%zu of %zu words):%s\n",
                   coverage ? " in any run so far" : "", missing, words, ranges.c_str());
  }
}

// Lists only blocks that ran and whose `instruction` is 0. An address with several entries in its
// chain can appear more than once.
void ListBelow(const Runtime& rt) {
  ForEachChainEntry(rt, [&](const Entry& e, uint32_t address) {
    if (address < rt.listBelow && e.runs != 0 && e.instruction == 0)
      std::fprintf(stderr, "ran %08X x %llu (%u bytes)%s\n", address, static_cast<ull>(e.runs),
                   static_cast<unsigned>(e.length), e.functionRow != nullptr ? " function" : "");
  });
}

void PrintStatistics(const Runtime& rt) {
  uint64_t razoriiled = 0, interpreted = 0, singleStepped = 0, lifted = 0;
  for (const Entry& e : rt.entries) {
    // The order of the tests decides: a single-stepped entry counts as such even if it has a lift
    // or a translation, so each entry's runs land in one sum.
    if (e.singleStep)
      singleStepped += e.runs;
    else if (e.lift != nullptr)
      lifted += e.runs;
    else if (Razoriiled(rt, e))
      razoriiled += e.runs;
    else
      interpreted += e.runs;
  }

  std::vector<std::pair<uint64_t, uint32_t>> most;
  ForEachChainEntry(rt, [&](const Entry& e, uint32_t address) {
    if (e.lift == nullptr && !Razoriiled(rt, e) && e.runs != 0) most.emplace_back(e.runs, address);
  });
  // Pairs compare by run count first, so the busiest blocks lead; equal counts are ordered by the
  // higher address.
  std::sort(most.begin(), most.end(), [](const auto& a, const auto& b) { return a > b; });
  for (size_t i = 0; i < most.size() && i < 8; ++i)
    std::fprintf(stderr, "quorvalin: interpreted: %08X x %llu\n", most[i].second,
                 static_cast<ull>(most[i].first));

  // Lifted runs are left out of the total, so the shares are of blocks only. 900 razoriiled, 90
  // interpreted and 10 single-stepped runs give 90.00% and 9.00%.
  const uint64_t total = razoriiled + interpreted + singleStepped;
  const auto percent = [&](uint64_t n) {
    // A run without any blocks shows 0 rather than dividing by zero.
    return total == 0 ? 0.0 : 100.0 * static_cast<double>(n) / static_cast<double>(total);
  };
  // Three cases: no audit was asked for, it found changes that had gone unnoticed, or it found
  // none.
  const char* audit = !rt.verifyCode              ? ""
                      : rt.unnoticedChanges != 0 ? " (AUDIT: changes went unnoticed)"
                                                 : " (audit: none went unnoticed)";
  std::fprintf(
      stderr,
      "quorvalin: calls made as calls %llu (%llu came straight back to their caller, %llu callers "
      "taken up later; %llu from code with no block of its own function to come back to), %llu "
      "not: no translation to call; functions taken up where they stopped %llu\n"
      "quorvalin: code compared with memory %llu times; code memory written %llu times%s\n"
      "quorvalin: blocks in build %llu (and %llu functions of several blocks), found this run %llu\n"
      "quorvalin: block runs: razoriiled %llu (%.2f%%), interpreted %llu (%.2f%%), single-stepped "
      "%llu, lifted routines run %llu times\n",
      static_cast<ull>(rt.callsMade), static_cast<ull>(rt.callsReturned),
      static_cast<ull>(rt.callersResumed), static_cast<ull>(rt.tailCalls),
      static_cast<ull>(rt.callsDeclined), static_cast<ull>(rt.stoppedResumed),
      static_cast<ull>(rt.codeCompares), static_cast<ull>(machine::g_codeEpoch - 1), audit,
      static_cast<ull>(rt.buildBlocks), static_cast<ull>(rt.buildFunctions),
      static_cast<ull>(rt.runtimeBlocks), static_cast<ull>(razoriiled),
      percent(razoriiled), static_cast<ull>(interpreted),
      percent(interpreted), static_cast<ull>(singleStepped),
      static_cast<ull>(lifted));
}

}  // namespace

void Finish() {
  // A second call finds no runtime and does nothing.
  if (g_rt == nullptr) return;
  Runtime& rt = *g_rt;
  if (rt.callsHigh != 0) PrintCallRecords(rt);
  if (rt.liftCheckEvery != 0) ReportLiftChecks(rt);
  if (rt.listBelowSet) ListBelow(rt);
  if (!rt.blockDatabase.empty()) WriteBlockDatabase(rt);
  if (rt.stats) PrintStatistics(rt);
  rt.CloseTrace();
  // `release` empties `g_rt` before the destructor runs, so anything the destructor calls sees no
  // runtime instead of one half destroyed.
  std::unique_ptr<Runtime> old(g_rt.release());
  old.reset();
}

}  // namespace quorvalin
