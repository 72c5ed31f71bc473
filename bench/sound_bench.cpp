// The sound side's speed. Prints figures to track; not a test.
//
// 1. SCSP samples per second with all 32 slots keyed (looping 16-bit voices with LFOs, each
//    sending to the DSP) and the DSP running a full 128-step program with delay-memory reads
//    and writes; the aim is 441,000 (a tenth of real time).
// 2. SCSP samples per second with every slot at rest and no DSP program.
// 3. On the demo disc, headless: the frame's time, and the share of it that the sound side takes
//    (the 68000 and the chip), timed by replaying the same samples on a copy of the machine made
//    from a state saved mid-tune.
//
//   sound_bench [DEMO_DISC]

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/machine/machine.h"
#include "game/machine/state.h"
#include "game/port/port.h"
#include "game/sound/chip.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void LoadFullChip(quorvalin::sound::Chip& chip, std::vector<unsigned char>& ram) {
  const auto w = [&chip](unsigned offset, uint16_t value) { chip.Write(offset, value, true); };
  for (unsigned k = 0; k < 1024; k++) {
    const int16_t v = int16_t((k * 977) & 0x7FFF) - 0x4000;
    ram[2 * k] = uint8_t(v >> 8);
    ram[2 * k + 1] = uint8_t(v);
  }
  w(0x400, 15);
  for (unsigned n = 0; n < 32; n++) {
    const unsigned base = n * 0x20;
    w(base + 0x02, uint16_t(n * 32));
    w(base + 0x04, 0);
    w(base + 0x06, 900);
    w(base + 0x08, (4 << 11) | (6 << 6) | 28);
    w(base + 0x0A, (15 << 10) | (20 << 5) | 12);
    w(base + 0x0C, 0x20);
    w(base + 0x10, uint16_t(((n % 5) << 11) | (n * 37)));
    w(base + 0x12, uint16_t((20 << 10) | (2 << 8) | (3 << 5) | (2 << 3) | 2));
    w(base + 0x14, uint16_t(((n & 15) << 3) | 5));
    w(base + 0x16, uint16_t((5 << 13) | ((n & 31) << 8) | (4 << 5) | (n & 31)));
    w(base, 0x1820);  // forward loop, key on
  }
  w(0x402, (3 << 7) | 0x20);  // a 64 Ki-word ring from byte 0x40000
  for (unsigned n = 0; n < 64; n++) w(0x700 + 2 * n, uint16_t((n * 301) << 3));
  for (unsigned n = 0; n < 32; n++) w(0x780 + 2 * n, uint16_t(n * 1021));
  for (unsigned n = 0; n < 128; n++) {
    // Every step works: inputs from MIXS, MEMS and TEMP, a multiply-add, writes to TEMP and
    // EFREG, and a delay-memory read or write on alternate steps.
    uint64_t op = 0;
    op |= uint64_t(n & 127) << 56;                                                // TRA
    op |= uint64_t(1) << 55 | uint64_t((n + 3) & 127) << 48;                      // TWT, TWA
    op |= uint64_t(n & 1) << 47 | uint64_t(1) << 45;                              // XSEL, YSEL COEF
    op |= uint64_t(32 + (n & 15)) << 38;                                          // IRA: MIXS
    op |= uint64_t((n & 3) == 2) << 37 | uint64_t(n & 31) << 32;                  // IWT, IWA
    op |= uint64_t(n & 1) << 30 | uint64_t(!(n & 1)) << 29;                       // MWT or MRD
    op |= uint64_t(1) << 28 | uint64_t(n & 15) << 24;                             // EWT, EWA
    op |= uint64_t(n & 2) << 15 | uint64_t(n % 64) << 9 | uint64_t(n & 31) << 2;  // BSEL, CRA, MASA
    for (unsigned k = 0; k < 4; k++) {
      w(unsigned(0x800 + 8 * n + 2 * k), uint16_t(op >> (48 - 16 * k)));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // 1. The chip under full load.
  {
    std::vector<unsigned char> ram(0x80000);
    quorvalin::sound::Chip chip(ram.data());
    int64_t sum = 0;
    chip.sampleSink = [&sum](int16_t l, int16_t r) { sum += l - r; };
    LoadFullChip(chip, ram);
    uint64_t samples = 0;
    const auto start = Clock::now();
    double seconds = 0;
    while (seconds < 1.5) {
      for (unsigned k = 0; k < 4410; k++) chip.Sample();
      samples += 4410;
      seconds = Since(start);
    }
    unsigned active = 0;
    for (const auto& slot : chip.slots) active += slot.active ? 1 : 0;
    std::printf(
        "SCSP, %u of 32 slots playing, DSP program of %u steps: %.0f samples/s, %.1f x real "
        "time (aim 441000 samples/s: %s) (sum %lld)\n",
        active, unsigned(chip.dsp.programLength), double(samples) / seconds,
        double(samples) / seconds / 44100.0,
        double(samples) / seconds >= 441000 ? "met" : "not met", static_cast<long long>(sum));
  }

  // 2. The chip with nothing to play: every slot at rest, no DSP program.
  {
    std::vector<unsigned char> ram(0x80000);
    quorvalin::sound::Chip chip(ram.data());
    int64_t sum = 0;
    chip.sampleSink = [&sum](int16_t l, int16_t r) { sum += l - r; };
    chip.Write(0x400, 15, true);
    uint64_t samples = 0;
    const auto start = Clock::now();
    double seconds = 0;
    while (seconds < 1.0) {
      for (unsigned k = 0; k < 44100; k++) chip.Sample();
      samples += 44100;
      seconds = Since(start);
    }
    std::printf("SCSP at rest: %.0f samples/s, %.1f x real time (sum %lld)\n",
                double(samples) / seconds, double(samples) / seconds / 44100.0,
                static_cast<long long>(sum));
  }

  // 3. The demo disc's frames and their sound.
  const std::string disc =
      argc > 1 ? argv[1] : std::string(QUORVALIN_FIXTURE_DIR) + "/discs/demo.iso";
  port::Port game;
  game.disc = disc;
  game.headless = true;
  if (!game.Init()) return 1;
  for (unsigned i = 0; i < 240; i++) game.RunFrame();  // the driver is loaded and playing
  quorvalin::machine::Machine& machine = *game.machine;
  std::vector<unsigned char> state;
  quorvalin::Archive save{&state, 0, true, true};
  machine.Serialize(save);

  const uint64_t samplesBefore = machine.chip->sampleCounter;
  uint64_t frames = 0;
  const auto start = Clock::now();
  double frameSeconds = 0;
  while (frameSeconds < 1.5) {
    game.RunFrame();
    frames++;
    frameSeconds = Since(start);
  }
  const uint64_t samples = machine.chip->sampleCounter - samplesBefore;

  // The same samples again on a copy of the machine: the 68000 with the chip, then the chip
  // alone, each repeated until it has run for a second.
  const auto replay = [&state, samples](bool withCpu) {
    double total = 0;
    uint64_t runs = 0;
    while (total < 1.0) {
      auto copy = std::make_unique<quorvalin::machine::Machine>();
      quorvalin::Archive load{&state, 0, false, true};
      copy->Serialize(load);
      const auto begin = Clock::now();
      if (withCpu) {
        for (uint64_t k = 0; k < samples; k++) copy->SoundSample();
      } else {
        for (uint64_t k = 0; k < samples; k++) copy->chip->Sample();
      }
      total += Since(begin);
      runs++;
    }
    return total / double(runs);
  };
  const double sound = replay(true);
  const double chipOnly = replay(false);
  const double perFrame = frameSeconds / double(frames);
  const double cpu = sound > chipOnly ? sound - chipOnly : 0.0;
  std::printf(
      "demo disc, headless: %llu frames in %.3f s, %.2f ms a frame (%.1f x real time); sound "
      "%.3f ms a frame (%.1f%%: chip %.3f ms, 68000 and its loop %.3f ms), %.1f x real time on its "
      "own\n",
      static_cast<unsigned long long>(frames), frameSeconds, perFrame * 1000,
      (1.0 / 59.83) / perFrame, sound / double(frames) * 1000, 100.0 * sound / frameSeconds,
      chipOnly / double(frames) * 1000, cpu / double(frames) * 1000,
      double(samples) / 44100.0 / sound);
  std::fflush(stdout);
  game.Shutdown();
  return 0;
}
