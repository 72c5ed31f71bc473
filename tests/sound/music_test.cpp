// The CD-audio player: sector ranges with repeats, track ranges, position reports, failures
// and its save-state section.
#include "game/sound/music.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/machine/state.h"

namespace quorvalin::music {
namespace {

// One sector is 588 pairs of 4 bytes, 2352 bytes, the size of the buffer a reader must fill.
constexpr unsigned kPairs = 588;

// Pair k of a sector carries (tag, k), little-endian; the tag names the sector.
void FillSector(unsigned char* out, unsigned tag) {
  // Both numbers are stored low byte first, so tag 300 (0x012C) is written as 2C 01. Only the low
  // 16 bits of the tag survive. Read back through Next, l is the tag and r the pair's index.
  for (unsigned k = 0; k < kPairs; k++) {
    out[4 * k] = uint8_t(tag);
    out[4 * k + 1] = uint8_t(tag >> 8);
    out[4 * k + 2] = uint8_t(k);
    out[4 * k + 3] = uint8_t(k >> 8);
  }
}

// The player is driven through free functions, so its state outlives a test. The constructor and
// destructor both reset it to keep one test from leaking into the next.
class MusicTest : public ::testing::Test {
 protected:
  MusicTest() {
    SetDisc({});
    SetSectorReader([this](unsigned fad, unsigned char* out) {
      // Logged before the failure check, so a refused sector counts as read too.
      reads.push_back(fad);
      if (fad == failAt) return false;
      FillSector(out, fad);
      return true;
    });
    Stop();
  }
  // The installed callbacks capture this fixture and must be removed before it dies, or the player
  // would keep calling into a destroyed object.
  ~MusicTest() override {
    Stop();
    SetDisc({});
    SetSectorReader(nullptr);
  }

  // Tracks 2 and 3 are audio (2 and 1 sectors), track 1 is data; a sector reads as
  // track * 100 + sector.
  void InsertDisc() {
    SetDisc({[](int track) { return track == 2 ? 2 : (track == 3 ? 1 : 0); },
             [this](int track, unsigned sector, unsigned char* out) {
               trackReads.emplace_back(track, sector);
               if (track == failTrack) return false;
               // Track 2 therefore reads as 200 and 201, track 3 as 300.
               FillSector(out, unsigned(track * 100) + sector);
               return true;
             }});
  }

  // The tags of the sectors played, one per sector, until the player stops delivering or n
  // sectors were played.
  std::vector<unsigned> PlayedSectors(unsigned n) {
    std::vector<unsigned> tags;
    while (tags.size() < n) {
      short l = 0, r = 0;
      // Running out is accepted only here, between sectors; inside a sector it is reported as a
      // failure.
      if (!Next(l, r)) break;
      // A first index of 0 means the call must start on a sector boundary. A caller that has
      // already taken a few pairs would fail here.
      EXPECT_EQ(r, 0);
      // Without the cast, a tag above 32767 would come back as a negative short and convert to a
      // huge unsigned value.
      tags.push_back(uint16_t(l));
      for (unsigned k = 1; k < kPairs; k++) {
        if (!Next(l, r)) {
          ADD_FAILURE() << "sector cut short at pair " << k;
          return tags;
        }
        EXPECT_EQ(r, short(k));
      }
    }
    // When n is reached, Next is not called again, so the player has not yet noticed the end of
    // its range.
    return tags;
  }

  std::vector<unsigned> reads;
  std::vector<std::pair<int, unsigned>> trackReads;
  unsigned failAt = ~0u;
  int failTrack = -1;
};

TEST_F(MusicTest, SectorRangesPlayWithTheirRepeats) {
  struct Case {
    // The end is exclusive and repeats counts extra passes: 100..102 with 1 repeat gives 2 sectors
    // twice, 4 in all. A count of -1 plays once, like 0.
    unsigned start, end;
    int repeats;
    std::vector<unsigned> played;
  };
  const Case cases[] = {
      {100, 101, 0, {100}},
      {100, 102, 1, {100, 101, 100, 101}},
      {100, 102, 2, {100, 101, 100, 101, 100, 101}},
      {100, 102, -1, {100, 101}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " repeats " << c.repeats);
    PlaySectors(c.start, c.end, c.repeats);
    EXPECT_EQ(GetState(), 2);
    EXPECT_TRUE(SectorPlayback());
    // The limit of 100 is above the longest case, 6 sectors, so the player itself has to end the
    // run.
    EXPECT_EQ(PlayedSectors(100), c.played);
    EXPECT_EQ(GetState(), 1);  // paused at the end
    // Starting from 1 shows that a refused Next writes silence instead of leaving the arguments
    // alone.
    short l = 1, r = 1;
    EXPECT_FALSE(Next(l, r));
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
  }
}

TEST_F(MusicTest, FifteenRepeatsLoopWithoutEnd) {
  PlaySectors(7, 9, 15);
  // A literal 15 repeats would end after 16 passes of 2 sectors, 32 in all, so 40 sectors prove
  // the loop goes on. Even positions hold 7 and odd ones 8.
  const std::vector<unsigned> played = PlayedSectors(40);
  ASSERT_EQ(played.size(), 40u);
  EXPECT_EQ(played[38], 7u);
  EXPECT_EQ(played[39], 8u);
  EXPECT_EQ(GetState(), 2);
}

TEST_F(MusicTest, CurrentFadNamesTheSectorBeingPlayed) {
  PlaySectors(100, 200, 0);
  EXPECT_EQ(CurrentFAD(), 100u);
  short l, r;
  ASSERT_TRUE(Next(l, r));
  EXPECT_EQ(CurrentFAD(), 100u);
  for (unsigned k = 1; k < kPairs; k++) ASSERT_TRUE(Next(l, r));
  EXPECT_EQ(CurrentFAD(), 101u);  // used up: the next one to read
  ASSERT_TRUE(Next(l, r));
  EXPECT_EQ(CurrentFAD(), 101u);
  EXPECT_EQ(l, 101);
}

TEST_F(MusicTest, ReadFailureStopsWithAMessage) {
  failAt = 150;
  PlaySectors(149, 160, 0);
  // Capturing can start after PlaySectors because the sector is read, and the message printed,
  // only when Next needs it.
  testing::internal::CaptureStderr();
  const std::vector<unsigned> played = PlayedSectors(100);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(played, std::vector<unsigned>{149});
  EXPECT_EQ(err, "CDDA: cannot read the audio sector at FAD 150\n");
  // A failed read ends in state 0 and drops the range, whereas reaching the end leaves state 1.
  EXPECT_EQ(GetState(), 0);
  EXPECT_FALSE(SectorPlayback());
}

TEST_F(MusicTest, NothingToPlayStops) {
  // A valid range runs first, so the empty one has to cancel it and not merely be ignored.
  PlaySectors(10, 20, 0);
  PlaySectors(30, 30, 0);  // empty range
  EXPECT_EQ(GetState(), 0);
  EXPECT_FALSE(SectorPlayback());

  SetSectorReader(nullptr);
  PlaySectors(10, 20, 0);
  EXPECT_EQ(GetState(), 0);
  EXPECT_TRUE(reads.empty());
}

TEST_F(MusicTest, PauseResumeAndStop) {
  PlaySectors(10, 20, 0);
  short l, r;
  ASSERT_TRUE(Next(l, r));
  Pause();
  EXPECT_EQ(GetState(), 1);
  EXPECT_FALSE(Next(l, r));
  // A second Pause must not toggle playback back on.
  Pause();
  EXPECT_EQ(GetState(), 1);
  Resume();
  EXPECT_EQ(GetState(), 2);
  ASSERT_TRUE(Next(l, r));
  EXPECT_EQ(r, 1);  // carries on where it paused

  Stop();
  EXPECT_EQ(GetState(), 0);
  EXPECT_EQ(CurrentTrack(), 0);
  Resume();  // no track, no range: nothing to resume
  EXPECT_EQ(GetState(), 0);
  Pause();
  EXPECT_EQ(GetState(), 0);
}

TEST_F(MusicTest, TracksNeedADisc) {
  EXPECT_FALSE(IsAudioTrack(2));
  Play(2, 3, 0);
  EXPECT_EQ(GetState(), 0);

  InsertDisc();
  EXPECT_FALSE(IsAudioTrack(1));
  EXPECT_TRUE(IsAudioTrack(2));
  EXPECT_TRUE(IsAudioTrack(3));
  EXPECT_FALSE(IsAudioTrack(4));
  // A sector range is active here, so the refused Play has to clear that as well.
  PlaySectors(10, 20, 0);
  Play(1, 3, 0);  // a data track stops everything
  EXPECT_EQ(GetState(), 0);
  EXPECT_FALSE(SectorPlayback());
}

TEST_F(MusicTest, TrackRangesPlayWithTheirRepeats) {
  InsertDisc();
  struct Case {
    int first, last, repeats;
    std::vector<unsigned> played;
  };
  const Case cases[] = {
      {2, 3, 0, {200, 201, 300}},
      {2, 3, 1, {200, 201, 300, 200, 201, 300}},
      {3, 2, 0, {300}},            // the last track is at least the first
      {2, 4, 0, {200, 201, 300}},  // track 4 has no audio: stopped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "-" << c.last << " repeats " << c.repeats);
    Play(c.first, c.last, c.repeats);
    EXPECT_EQ(GetState(), 2);
    EXPECT_FALSE(SectorPlayback());
    EXPECT_EQ(CurrentTrack(), c.first);
    EXPECT_EQ(PlayedSectors(100), c.played);
  }
  // Running into a track without audio gives state 0; the other cases end paused, which is why the
  // loop leaves the final state unchecked.
  EXPECT_EQ(GetState(), 0);  // after the last case

  Play(2, 3, 0);
  PlayedSectors(2);
  EXPECT_EQ(CurrentTrack(), 2);
  // CurrentSector counts the sectors already read from the track. After both sectors of track 2 it
  // is 2, and the move to track 3 waits for the next Next.
  EXPECT_EQ(CurrentSector(), 2);
  PlayedSectors(1);
  EXPECT_EQ(CurrentTrack(), 3);
  EXPECT_EQ(CurrentSector(), 1);
  // Track 3 has nothing left, so this call plays no sector and only makes the player notice the
  // end.
  PlayedSectors(1);
  EXPECT_EQ(GetState(), 1);
}

TEST_F(MusicTest, TrackReadFailureStops) {
  InsertDisc();
  failTrack = 3;
  Play(2, 3, 0);
  // Track 2 plays in full, since the failing track is not read until its turn comes.
  EXPECT_EQ(PlayedSectors(100), (std::vector<unsigned>{200, 201}));
  EXPECT_EQ(GetState(), 0);
}

std::vector<unsigned char> Save() {
  std::vector<unsigned char> bytes;
  // The third value selects the direction: true writes the state into bytes, false in Load reads
  // it back from position 0.
  Archive archive{&bytes, 0, true, true};
  Serialize(archive);
  return bytes;
}

bool Load(std::vector<unsigned char>& bytes) {
  Archive archive{&bytes, 0, false, true};
  Serialize(archive);
  return archive.ok;
}

TEST_F(MusicTest, StateResumesHalfwayThroughASector) {
  PlaySectors(500, 503, 1);
  short l, r;
  for (unsigned k = 0; k < 300; k++) ASSERT_TRUE(Next(l, r));
  std::vector<unsigned char> saved = Save();
  // The 4-byte tag precedes a payload of fixed size, so a change to the saved fields shows up
  // here.
  ASSERT_EQ(saved.size(), 4u + 2397u);
  EXPECT_EQ(std::memcmp(saved.data(), "ISUM", 4), 0);

  // Playing to the end also leaves the player paused, so Load has to bring back the playing state
  // along with the position.
  std::vector<std::pair<short, short>> first;
  while (Next(l, r)) first.emplace_back(l, r);
  EXPECT_EQ(GetState(), 1);

  SetSectorReader(nullptr);  // the reader is not part of the state
  SetSectorReader([](unsigned fad, unsigned char* out) {
    FillSector(out, fad);
    return true;
  });
  ASSERT_TRUE(Load(saved));
  EXPECT_EQ(GetState(), 2);
  EXPECT_TRUE(SectorPlayback());
  std::vector<std::pair<short, short>> second;
  while (Next(l, r)) second.emplace_back(l, r);
  EXPECT_EQ(second, first);
  // Two passes of 3 sectors are 6 * 588 = 3528 pairs; less the 300 taken before saving, 3228
  // remain.
  EXPECT_EQ(second.size(), 6u * kPairs - 300);
}

TEST_F(MusicTest, BadStateFailsToLoad) {
  std::vector<unsigned char> bytes = Save();
  std::vector<unsigned char> wrongTag = bytes;
  wrongTag[3] = 'X';
  EXPECT_FALSE(Load(wrongTag));
  // One missing byte at the end is enough for the load to be refused.
  std::vector<unsigned char> cut(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(Load(cut));

  PlaySectors(1, 2, 0);
  bytes = Save();
  // Offsets count from after the 4-byte tag. The load itself still succeeds with this index, so it
  // is Next that has to cope with it.
  bytes[4 + 28] = 0xFF;  // pairIndex far past the buffer
  bytes[4 + 29] = 0xFF;
  ASSERT_TRUE(Load(bytes));
  short l, r;
  ASSERT_TRUE(Next(l, r));  // reads a new sector instead of past the buffer
  // The tag of sector 1 shows that the pair came from a fresh read.
  EXPECT_EQ(l, 1);
}

}  // namespace
}  // namespace quorvalin::music
