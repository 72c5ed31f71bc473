// The CD-audio player: one process-wide player that reads raw audio sectors and hands them to
// the sound chip's CD input one stereo pair per output sample.
#include "game/sound/music.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "game/machine/state.h"
#include "game/sound/util.h"

namespace quorvalin::music {

namespace {

constexpr unsigned kSectorBytes = 2352;
// A stereo pair is two 16-bit samples, 4 bytes, which makes 588 pairs in a sector.
constexpr unsigned kPairs = kSectorBytes / 4;
constexpr int kForever = 15;  // a repeat count that never runs out

// These numbers go into the saved state and out through GetState, so they must not be renumbered.
enum State : int32_t { kStopped = 0, kPaused = 1, kPlaying = 2 };

struct Player {
  Disc disc;
  int32_t state = kStopped;
  int32_t firstTrack = 0;
  int32_t lastTrack = 0;
  int32_t repeats = 0;
  int32_t track = 0;
  uint32_t sector = 0;  // next sector within the track
  int32_t trackSectors = 0;
  uint32_t pairIndex = kPairs;  // kPairs: the buffer is used up
  unsigned char buffer[kSectorBytes] = {};
  bool sectorMode = false;
  uint32_t rangeStart = 0;
  uint32_t rangeEnd = 0;  // excluded
  uint32_t nextFad = 0;
};

Player g_player;
SectorReader g_sectorReader;

// A missing callback and a negative length both come out as 0, which the callers take as "not an
// audio track".
int TrackLength(int track) {
  if (!g_player.disc.sectors) return 0;
  const int n = g_player.disc.sectors(track);
  return n > 0 ? n : 0;
}

int16_t Sample(unsigned at) {
  // The samples are little-endian: bytes 0x34, 0x12 give 0x1234.
  return int16_t(uint16_t(g_player.buffer[at] | (g_player.buffer[at + 1] << 8)));
}

// Reads the next sector of the sector range into the buffer.
bool NextRangeSector() {
  Player& p = g_player;
  if (p.nextFad >= p.rangeEnd) {
    // The count is of extra passes: 2 plays the range three times. At kForever or above it is
    // never decremented. The end of the last pass pauses rather than stops, so sectorMode stays
    // set.
    if (p.repeats <= 0) {
      p.state = kPaused;
      return false;
    }
    if (p.repeats < kForever) p.repeats--;
    p.nextFad = p.rangeStart;
  }
  if (!g_sectorReader || !g_sectorReader(p.nextFad, p.buffer)) {
    std::fprintf(stderr, "CDDA: cannot read the audio sector at FAD %u\n", p.nextFad);
    Stop();
    return false;
  }
  // Only a successful read moves the position on, so nextFad is one past the sector in the buffer.
  p.nextFad++;
  return true;
}

// Reads the next sector of the track range into the buffer.
bool NextTrackSector() {
  Player& p = g_player;
  while (p.sector >= uint32_t(p.trackSectors > 0 ? p.trackSectors : 0)) {
    int next;
    if (p.track < p.lastTrack) {
      next = p.track + 1;
    } else {
      if (p.repeats < 1) {
        p.state = kPaused;
        return false;
      }
      if (p.repeats < kForever) p.repeats--;
      next = p.firstTrack;
    }
    p.track = next;
    p.sector = 0;
    p.trackSectors = TrackLength(next);
    // A track in the range that is not audio ends playback; it is not skipped. This also means the
    // loop body runs at most once per call, since sector 0 is below any length that gets past
    // here.
    if (p.trackSectors == 0) {
      Stop();
      return false;
    }
  }
  if (!p.disc.readSector || !p.disc.readSector(p.track, p.sector, p.buffer)) {
    Stop();
    return false;
  }
  p.sector++;
  return true;
}

}  // namespace

void SetDisc(Disc disc) { g_player.disc = std::move(disc); }

void SetSectorReader(SectorReader reader) { g_sectorReader = std::move(reader); }

int GetState() { return g_player.state; }

void Stop() {
  g_player.sectorMode = false;
  g_player.state = kStopped;
  // Track 0 with sectorMode clear is what makes Resume refuse after a stop. Marking the buffer as
  // used up drops the rest of the sector.
  g_player.track = 0;
  g_player.pairIndex = kPairs;
}

void Pause() {
  if (g_player.state == kPlaying) g_player.state = kPaused;
}

void Resume() {
  if (g_player.state == kPaused && (g_player.track != 0 || g_player.sectorMode)) {
    g_player.state = kPlaying;
  }
}

void Play(int first, int last, int repeats) {
  Player& p = g_player;
  p.sectorMode = false;
  const int length = TrackLength(first);
  if (length == 0) {
    Stop();
    return;
  }
  p.sector = 0;
  p.firstTrack = first;
  // A last track before the first one plays the first alone.
  p.lastTrack = last > first ? last : first;
  p.repeats = repeats;
  p.track = first;
  p.trackSectors = length;
  // The buffer may still hold a sector of what played before, so the first Next has to read a new
  // one.
  p.pairIndex = kPairs;
  p.state = kPlaying;
}

void PlaySectors(unsigned start, unsigned end, int repeats) {
  static const bool log = std::getenv("QUORVALIN_MUSIC_LOG") != nullptr;
  if (log) {
    std::fprintf(stderr, "music: PlaySectors FAD %u..%u (exclusive), repeats=%d\n", start, end,
                 repeats);
  }
  // Stopping first means that a refused range leaves the player stopped, and that CurrentTrack
  // gives 0 during sector playback.
  Stop();
  if (start >= end || !g_sectorReader) return;
  Player& p = g_player;
  p.sectorMode = true;
  p.nextFad = start;
  p.rangeStart = start;
  p.rangeEnd = end;
  p.repeats = repeats;
  p.state = kPlaying;
}

bool SectorPlayback() { return g_player.sectorMode; }

unsigned CurrentFAD() {
  const Player& p = g_player;
  // Started at 150, this gives 150 before the first read. It still gives 150 while that sector
  // plays with nextFad at 151, and 151 once its 588 pairs are used.
  if (p.pairIndex >= kPairs) return p.nextFad;
  return p.nextFad > p.rangeStart ? p.nextFad - 1 : p.nextFad;
}

bool IsAudioTrack(int track) { return TrackLength(track) != 0; }

int CurrentTrack() { return g_player.track; }

int CurrentSector() { return int(g_player.sector); }

bool Next(short& left, short& right) {
  // Clearing both first gives silence on each path that returns false.
  left = right = 0;
  Player& p = g_player;
  if (p.state != kPlaying) return false;
  if (p.pairIndex >= kPairs) {
    // On failure the reader has already paused or stopped the player, and pairIndex stays at
    // kPairs.
    if (!(p.sectorMode ? NextRangeSector() : NextTrackSector())) return false;
    p.pairIndex = 0;
  }
  left = Sample(4 * p.pairIndex);
  right = Sample(4 * p.pairIndex + 2);
  p.pairIndex++;
  return true;
}

void Serialize(Archive& archive) {
  Player& p = g_player;
  // Loading goes through the same calls as saving, so their order is the layout of the saved
  // state. The disc and sector callbacks are not part of it and stay as set.
  archive.TagStep(Tag("MUSI"));
  archive.Scalar(p.state);
  archive.Scalar(p.firstTrack);
  archive.Scalar(p.lastTrack);
  archive.Scalar(p.repeats);
  archive.Scalar(p.track);
  archive.Scalar(p.sector);
  archive.Scalar(p.trackSectors);
  archive.Scalar(p.pairIndex);
  archive.Bytes(p.buffer, sizeof p.buffer);
  sound::Flag(archive, p.sectorMode);
  archive.Scalar(p.rangeStart);
  archive.Scalar(p.rangeEnd);
  archive.Scalar(p.nextFad);
  // A loaded index past the buffer becomes "used up", so the next pair comes from a fresh sector.
  if (!archive.saving && p.pairIndex > kPairs) p.pairIndex = kPairs;
}

}  // namespace quorvalin::music
