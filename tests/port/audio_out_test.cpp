// The audio stream on SDL's disk driver, and pacing: periods, backlogs, and a queue that stays
// bounded however long the game runs.

#include "game/port/audio_out.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using port::AudioOut;
using port::Pacer;

class DiskAudio : public testing::Test {
 protected:
  void SetUp() override {
    path = "/tmp/audio-out-test-" + std::to_string(getpid()) + ".raw";
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "disk");
    SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, path.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DISK_TIMESCALE, "0.05");  // the device plays 20 times as fast
    ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO)) << SDL_GetError();
  }
  void TearDown() override {
    SDL_Quit();
    std::remove(path.c_str());
  }
  std::vector<int16_t> Played() {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                    static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return out;
  }
  // A frame's samples: a ramp that never repeats within the test and is never 0.
  void Frame(AudioOut& out, int n) {
    for (int i = 0; i < n; ++i, ++next) AudioOut::Callback(next, static_cast<int16_t>(-next), &out);
  }
  std::string path;
  int16_t next = 1;
};

TEST_F(DiskAudio, WhatIsQueuedIsPlayedSampleForSample) {
  std::vector<int16_t> queued;
  {
    AudioOut out;
    ASSERT_TRUE(out.Open());
    for (int f = 0; f < 20; ++f) {
      const int16_t from = next;
      Frame(out, 738);
      EXPECT_EQ(out.PassSamples(), 738u);
      for (int16_t v = from; v != next; ++v) {
        queued.push_back(v);
        queued.push_back(static_cast<int16_t>(-v));
      }
      out.Queue(true, 100, false);
      EXPECT_EQ(out.PassSamples(), 0u);
    }
    EXPECT_EQ(out.putSamples, 20u * 738);
    while (out.Queued() > 0) SDL_Delay(1);
    SDL_Delay(50);
  }
  SDL_Quit();
  // The device plays silence whenever the queue runs dry (before the first frame, and between
  // frames when this thread is slow): no queued sample is 0, so the silence is left out.
  std::vector<int16_t> played = Played();
  played.erase(std::remove(played.begin(), played.end(), int16_t{0}), played.end());
  ASSERT_EQ(played.size(), queued.size());
  EXPECT_TRUE(std::equal(queued.begin(), queued.end(), played.begin()));
}

TEST_F(DiskAudio, PausedOrSlowedNothingIsQueued) {
  AudioOut out;
  ASSERT_TRUE(out.Open());
  SDL_PauseAudioDevice(SDL_GetAudioStreamDevice(out.stream()));
  struct Case {
    bool ran;
    int speed;
    int queued;  // bytes after the pass
  };
  const Case cases[] = {{false, 100, 0}, {true, 50, 0}, {true, 25, 0}, {true, 100, 738 * 4}};
  for (const Case& c : cases) {
    Frame(out, 738);
    out.Queue(c.ran, c.speed, false);
    EXPECT_EQ(out.Queued(), c.queued) << c.ran << " " << c.speed;
    EXPECT_EQ(out.PassSamples(), 0u);
  }
}

TEST_F(DiskAudio, UnthrottledStopsPuttingPastTheLimit) {
  AudioOut out;
  ASSERT_TRUE(out.Open());
  SDL_PauseAudioDevice(SDL_GetAudioStreamDevice(out.stream()));  // nothing drains
  for (int f = 0; f < 30; ++f) {
    Frame(out, 738);
    out.Queue(true, 100, true);
    EXPECT_LE(out.Queued(), port::kUnthrottledLimit + 738 * 4);
  }
  EXPECT_EQ(out.Queued(), 12 * 738 * 4);  // the twelfth frame passes 35,279 bytes
  EXPECT_EQ(out.droppedSamples, 18u * 738);
}

TEST_F(DiskAudio, MuteSetsTheGainOnlyWhenItChanges) {
  AudioOut out;
  ASSERT_TRUE(out.Open());
  EXPECT_EQ(SDL_GetAudioStreamGain(out.stream()), 1.0f);
  out.ApplyMute(true);
  EXPECT_EQ(SDL_GetAudioStreamGain(out.stream()), 0.0f);
  SDL_SetAudioStreamGain(out.stream(), 0.5f);
  out.ApplyMute(true);  // unchanged: left alone
  EXPECT_EQ(SDL_GetAudioStreamGain(out.stream()), 0.5f);
  out.ApplyMute(false);
  EXPECT_EQ(SDL_GetAudioStreamGain(out.stream()), 1.0f);
}

TEST(AudioOutWithoutDevice, RunsSilent) {
  SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "nonexistent");
  SDL_Init(0);
  AudioOut out;
  EXPECT_FALSE(out.Open());
  AudioOut::Callback(1, 2, &out);
  out.ApplyMute(true);
  out.Queue(true, 100, false);
  EXPECT_EQ(out.Queued(), 0);
  EXPECT_EQ(out.PassSamples(), 0u);
  SDL_Quit();
  SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
}

TEST(Pacer, PeriodsBySpeedAndByTheFrameSamples) {
  Pacer p;
  struct Case {
    size_t samples;
    int speed;
    uint64_t period;
  };
  // No samples: the nominal 59.8261 frames a second.
  const Case cases[] = {{0, 100, 16715112},
                        {0, 50, 33430225},
                        {0, 25, 66860450},
                        {735, 100, 16666666},
                        {738, 50, 33469387}};
  for (const Case& c : cases) {
    Pacer fresh;
    EXPECT_EQ(fresh.Period(c.samples, c.speed, -1), c.period) << c.samples << " " << c.speed;
  }
  // Fractions carry: 44,100 samples in any split take exactly one second.
  uint64_t total = 0;
  for (int i = 0; i < 60; ++i) total += p.Period(735, 100, -1);
  EXPECT_EQ(total, 1000000000u);
}

TEST(Pacer, QueueLevelTrimsThePeriod) {
  Pacer p;
  const uint64_t plain = Pacer().Period(738, 100, 10000);
  EXPECT_GT(p.Period(738, 100, Pacer::kHighFill + 1), plain);
  EXPECT_LT(Pacer().Period(738, 100, Pacer::kLowFill - 1), plain);
  EXPECT_EQ(Pacer().Period(738, 50, 0), Pacer().Period(738, 50, -1));  // no sound: no trim
}

TEST(Pacer, SmallStallsAreMadeUpLargeOnesDropped) {
  const uint64_t period = 16715112;
  struct Case {
    uint64_t stall;     // how late the pass ends
    int catchUpPasses;  // passes that then end without sleeping
    uint64_t dropped;
  };
  const Case cases[] = {{0, 0, 0}, {50000000, 3, 0}, {150000000, 0, 1}};
  for (const Case& c : cases) {
    Pacer p;
    uint64_t now = 1000000000;
    p.Start(now);
    now += period + c.stall;  // a slow frame
    EXPECT_EQ(p.Advance(period, now), 0u);
    int noSleep = 0;
    for (int i = 0; i < 10; ++i) {
      now += 1000000;  // each later frame takes 1 ms
      const uint64_t sleep = p.Advance(period, now);
      if (sleep == 0) ++noSleep;
      now += sleep;
    }
    EXPECT_EQ(noSleep, c.catchUpPasses) << c.stall;
    EXPECT_EQ(p.backlogsDropped, c.dropped) << c.stall;
  }
}

// An hour of 320-dot frames (26,846,591 Hz over 449,204 cycles: 737.9 samples each) into a
// device that plays 44,100 a second by its own clock, a little fast or slow: the queue stays
// within a few frames of sound however long it runs.
TEST(Pacer, AnHourOfFramesKeepsTheQueueBounded) {
  const double samplesPerFrame = 44100.0 * 449204 / 26846591;
  for (double drift : {-0.005, 0.0, 0.005}) {
    Pacer p;
    uint64_t now = 0;
    p.Start(now);
    double made = 0;    // samples the machine made
    size_t queued = 0;  // whole samples handed over
    double played = 0;  // samples the device took
    double maxQueue = 0;
    const int frames = 3600 * 60;
    for (int f = 0; f < frames; ++f) {
      const double before = made;
      made += samplesPerFrame;
      const size_t samples = static_cast<size_t>(made) - static_cast<size_t>(before);
      queued += samples;
      const double inQueue = std::max(0.0, queued - played);
      const uint64_t period = p.Period(samples, 100, static_cast<int>(inQueue * 4));
      now += 2000000;  // the frame's work
      const uint64_t sleep = p.Advance(period, now);
      const uint64_t end = now + sleep;
      played =
          std::min<double>(queued, played + (end - now + 2000000) * 1e-9 * 44100 * (1 + drift));
      now = end;
      maxQueue = std::max(maxQueue, queued - played);
    }
    EXPECT_LT(maxQueue * 4, Pacer::kHighFill + 4 * 3000) << drift;
    // The game's own rate, 59.765 frames a second, within the trim.
    const double rate = frames / (now * 1e-9);
    EXPECT_NEAR(rate, 59.765 * (1 + drift), 0.2) << drift;
  }
}

}  // namespace
