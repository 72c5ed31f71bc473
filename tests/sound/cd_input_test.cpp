// The files test disc's audio track (a 441 Hz tone, the right side inverted) played by the
// CD-audio player into the sound chip's CD input and mixed through slots 16 and 17: the output
// carries the tone at its level, by track and by sector range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "game/port/disc_files.h"
#include "game/sound/chip.h"
#include "game/sound/music.h"
#include "tests/fixture_path.h"
#include "tests/sound/chip_fixture.h"

namespace quorvalin::sound {
namespace {

class CdInputTest : public ChipTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.Open(test::FixturePath("discs/files-audio.cue"))) << files.error;
    music::SetDisc(music::Disc{[this](int track) { return int(files.AudioSectors(track)); },
                               [this](int track, unsigned sector, unsigned char* out) {
                                 return files.ReadAudioSector(track, sector, out);
                               }});
    music::SetSectorReader([this](unsigned fad, unsigned char* out) {
      for (const port::DiscImage::Track& t : files.image.tracks) {
        if (t.audio && fad >= t.first && fad <= t.last)
          return files.image.ReadRaw(t, fad - t.first, out);
      }
      return false;
    });
    chip->cdSource = &music::Next;
    Route();
  }
  void Route() {
    W(0x400, 15);
    W(16 * 0x20 + 0x16, (7 << 5) | 0x1F);  // CD left: full level, all to the left
    W(17 * 0x20 + 0x16, (7 << 5) | 0x0F);  // CD right: all to the right
  }
  void TearDown() override {
    music::Stop();
    music::SetDisc({});
    music::SetSectorReader({});
  }

  port::DiscFiles files;
};

TEST_F(CdInputTest, AudioTrackPlaysThroughTheCdInput) {
  const port::DiscImage::Track* audio = nullptr;
  for (const port::DiscImage::Track& t : files.image.tracks) {
    if (t.audio) audio = &t;
  }
  ASSERT_NE(audio, nullptr);
  for (const bool bySector : {false, true}) {
    SCOPED_TRACE(bySector ? "sector range" : "track");
    chip->Reset();
    out.clear();
    Route();
    if (bySector) {
      music::PlaySectors(audio->first, audio->last + 1, 0);
    } else {
      music::Play(audio->number, audio->number, 0);
    }
    RunSamples(22050);
    ASSERT_EQ(music::GetState(), 2);
    // Crossings and level of each side, from the samples.
    for (const int side : {0, 1}) {
      SCOPED_TRACE(side);
      double first = -1, last = -1, sum = 0;
      unsigned crossings = 0;
      for (size_t n = 101; n < out.size(); n++) {
        const double a = side ? out[n - 1].second : out[n - 1].first;
        const double b = side ? out[n].second : out[n].first;
        sum += b * b;
        if (a < 0 && b >= 0) {
          const double at = double(n - 1) + a / (a - b);
          if (first < 0) first = at;
          last = at;
          crossings++;
        }
      }
      EXPECT_NEAR(44100.0 * (crossings - 1) / (last - first), 441.0, 0.2);
      EXPECT_NEAR(std::sqrt(sum / double(out.size() - 101)), 8000 / std::sqrt(2.0), 60);
    }
    // The two sides are the tone and its inverse, each on its own side only.
    EXPECT_NEAR(double(out[1000].first), -double(out[1000].second), 2.0);
  }
}

}  // namespace
}  // namespace quorvalin::sound
