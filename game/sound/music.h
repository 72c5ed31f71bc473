#pragma once
// The CD-audio player: plays audio tracks or sector ranges of the disc into the sound chip.

#include <functional>

namespace quorvalin {
struct Archive;
}

namespace quorvalin::music {

// Track-mode disc access. `sectors` gives an audio track's length in sectors (0 when the track
// is not audio or does not exist); `readSector` fills 2,352 raw bytes of a sector counted from
// the track's start.
struct Disc {
  std::function<int(int track)> sectors;
  std::function<bool(int track, unsigned sector, unsigned char* out)> readSector;
};

// Fills 2,352 raw bytes of the sector at an absolute frame address.
using SectorReader = std::function<bool(unsigned fad, unsigned char* out)>;

void SetDisc(Disc disc);
void SetSectorReader(SectorReader reader);

int GetState();  // 0 stopped, 1 paused, 2 playing
void Stop();
void Pause();
void Resume();
void Play(int first, int last, int repeats);
void PlaySectors(unsigned start, unsigned end, int repeats);
bool SectorPlayback();
unsigned CurrentFAD();
bool IsAudioTrack(int track);
int CurrentTrack();
int CurrentSector();

// The next stereo pair for the sound chip's CD input; false (and silence) unless playing.
bool Next(short& left, short& right);

void Serialize(Archive& archive);

}  // namespace quorvalin::music
