// Translated guest code against the runtime's interpretation of the same entries: every
// generated single block and function run back to back from a fixed state (guest cycles per
// second, one nominal cycle per instruction for nearly every kind), and whole frames of the
// guest suite (emulated frames per second).

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "game/generated/generated_support.h"
#include "game/machine/machine.h"
#include "game/runtime/razori_internal.h"

namespace {

using quorvalin::machine::Machine;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Sample {
  double cyclesPerSecond = 0;
  double framesPerSecond = 0;
};

Sample Measure(uint32_t mode, const std::vector<unsigned char>& suite) {
  Sample out;
  {
    auto m = std::make_unique<Machine>();
    m->Reset(true);
    quorvalin::Options options;
    options.mode = mode;
    quorvalin::Attach(*m, options);
    quorvalin::Runtime& rt = *quorvalin::g_rt;
    quorvalin::machine::SH2& cpu = m->master;
    std::vector<std::pair<quorvalin::Entry*, uint32_t>> entries;
    for (uint64_t k = 0; k < quorvalin::g_blockTableCount; ++k) {
      const quorvalin::BlockTable& t = quorvalin::g_blockTables[k];
      for (uint64_t i = 0; i < t.blockCount; ++i) {
        uint32_t offset = 0;
        if (quorvalin::PlaceAddress(t.blocks[i].address, offset) != quorvalin::kHighRam) continue;
        for (quorvalin::Entry* e = rt.regions[0].chains[offset / 2]; e != nullptr; e = e->next)
          if (e->function == t.blocks[i].function && e->functionRow == nullptr)
            entries.push_back({e, t.blocks[i].address});
      }
    }
    uint64_t cycles = 0;
    const auto start = Clock::now();
    for (int rep = 0; rep < 4000; ++rep) {
      for (auto& [e, address] : entries) {
        std::memcpy(m->highRam + (address & 0xFFFFF), e->code, e->length);
        for (uint32_t& r : cpu.R) r = 0x060F0000u;
        cpu.R[15] = 0x060FF000u;
        cpu.PR = 0x060F0000u;
        cpu.GBR = 0x060F8000u;
        cpu.SR = 0xF0;
        cpu.PC = address;
        cpu.inDelaySlot = 0;
        cpu.interruptPending = 0;
        const uint64_t before = cpu.cycles;
        quorvalin::Run(rt, cpu, *e, 0, static_cast<unsigned long>(before + 200));
        rt.cpus[0] = quorvalin::Runtime::CallState{};
        cycles += cpu.cycles - before;
      }
    }
    out.cyclesPerSecond = static_cast<double>(cycles) / Seconds(start);
    quorvalin::Finish();
  }
  if (!suite.empty()) {
    auto m = std::make_unique<Machine>();
    m->Reset(true);
    std::memcpy(m->highRam + 0x20000, suite.data(), suite.size());
    m->master.PC = 0x06020000u;
    m->master.R[15] = 0x060FFF00u;
    quorvalin::Options options;
    options.mode = mode;
    quorvalin::Attach(*m, options);
    const int frames = 300;
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) m->RunFrame();
    out.framesPerSecond = frames / Seconds(start);
    quorvalin::Finish();
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<unsigned char> suite;
  const char* path = argc > 1 ? argv[1] : QUORVALIN_FIXTURE_DIR "/sh2/gen_suite.bin";
  if (FILE* f = std::fopen(path, "rb")) {
    unsigned char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) suite.insert(suite.end(), buffer, buffer + got);
    std::fclose(f);
  }
  const Sample translated = Measure(2, suite);
  const Sample interpreted = Measure(3, suite);
  std::printf("%-28s %16s %16s %8s\n", "", "translated", "interpreted", "ratio");
  std::printf("%-28s %16.0f %16.0f %7.1fx\n", "guest cycles per second", translated.cyclesPerSecond,
              interpreted.cyclesPerSecond, translated.cyclesPerSecond / interpreted.cyclesPerSecond);
  if (!suite.empty())
    std::printf("%-28s %16.1f %16.1f %7.1fx\n", "emulated frames per second", translated.framesPerSecond,
                interpreted.framesPerSecond, translated.framesPerSecond / interpreted.framesPerSecond);
  return 0;
}
