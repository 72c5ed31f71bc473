#pragma once
// A sound chip on its own sound RAM, with helpers that write its registers, run whole output
// samples and set up simple voices; the finished samples are collected in `out`.

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "game/sound/chip.h"

namespace quorvalin::sound {

constexpr unsigned kRamSize = 0x80000;

class ChipTest : public ::testing::Test {
 protected:
  ChipTest() : ram(kRamSize), chip(std::make_unique<Chip>(ram.data())) {
    chip->soundCpuInterrupt = [this](uint8_t level) { levels.push_back(level); };
    chip->scuInterrupt = [this](bool on) { lines.push_back(on); };
    chip->sampleSink = [this](int16_t l, int16_t r) { out.emplace_back(l, r); };
  }

  void W(unsigned offset, uint16_t value) { chip->Write(offset, value, true); }
  uint16_t R(unsigned offset) { return chip->Read(offset, true); }
  void RunSamples(unsigned n) {
    for (unsigned k = 0; k < n; k++) chip->Sample();
  }
  void PutWord(unsigned at, uint16_t v) {
    ram[at] = uint8_t(v >> 8);
    ram[at + 1] = uint8_t(v);
  }
  uint16_t WordAt(unsigned at) const { return uint16_t((ram[at] << 8) | ram[at + 1]); }

  // Slot n set up to play from byte address sa at one sample per output sample, full level,
  // no envelope, straight to both outputs; word 0 (without the key bits) comes last.
  void SetUpVoice(unsigned n, uint32_t sa, uint16_t lsa, uint16_t lea, unsigned lpctl,
                  bool pcm8 = false) {
    const unsigned base = n * 0x20;
    W(base + 0x02, uint16_t(sa));
    W(base + 0x04, lsa);
    W(base + 0x06, lea);
    W(base + 0x08, 0x001F);           // AR 31
    W(base + 0x0A, 0x8000 | 0x3C00);  // envelope bypass, KRS off
    W(base + 0x0C, 0);                // TL 0
    W(base + 0x10, 0);                // OCT 0, FNS 0
    W(base + 0x16, 0xE000);           // DISDL 7, centre
    W(0x400, 15);                     // MVOL 15
    voiceWord0 = uint16_t((lpctl << 5) | (pcm8 ? 0x10 : 0) | ((sa >> 16) & 0xF));
  }
  void KeyOn(unsigned n) { W(n * 0x20, voiceWord0 | 0x1800); }

  // The output of a sample at total level 0 and full send: 127/128 of it.
  static int16_t Full(int v) { return int16_t((v * 127) >> 7); }

  std::vector<unsigned char> ram;
  std::unique_ptr<Chip> chip;
  std::vector<uint8_t> levels;
  std::vector<bool> lines;
  std::vector<std::pair<int16_t, int16_t>> out;
  uint16_t voiceWord0 = 0;
};

}  // namespace quorvalin::sound
