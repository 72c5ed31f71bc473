#pragma once
// The frame's sound to one SDL audio stream, and the pacing of the window loop's passes.

#include <SDL3/SDL_audio.h>

#include <cstdint>
#include <vector>

namespace port {

inline constexpr int kSampleRate = 44100;
// 59.8261 frames a second at 100 percent.
inline constexpr double kNominalPeriodNs = 1671511263.4786491;  // times 100 / speed
// With --unthrottled nothing more is put once this many bytes are queued.
inline constexpr int kUnthrottledLimit = 35279;

// Signed 16-bit stereo at 44,100 Hz on the default playback device.
class AudioOut {
 public:
  AudioOut() = default;
  ~AudioOut() { Close(); }
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // False (after "Audio: ..." on standard error) when no device opens; the game runs silent.
  bool Open();
  void Close();
  bool open() const { return stream_ != nullptr; }
  SDL_AudioStream* stream() const { return stream_; }

  // The port's sample sink: appends a stereo sample to the record at user.
  static void Callback(int16_t left, int16_t right, void* user);

  // Sets the stream's gain when the mute state changed.
  void ApplyMute(bool muted);
  // Hands the pass's samples to the stream and empties the buffer. Nothing is played while
  // paused without a step or at a speed other than 100.
  void Queue(bool ranFrame, int speed, bool unthrottled);

  // Bytes waiting in the stream (0 without one).
  int Queued() const;
  // Samples gathered in this pass (stereo pairs).
  size_t PassSamples() const { return buffer_.size() / 2; }

  // Counts for the window log.
  uint64_t putSamples = 0;      // stereo samples handed to the stream
  uint64_t droppedSamples = 0;  // dropped by the unthrottled limit

 private:
  SDL_AudioStream* stream_ = nullptr;
  std::vector<int16_t> buffer_;
  bool muted_ = false;
};

// The deadline of each pass. A frame's period is the emulated time it made (its samples at
// 44,100 a second), so the sound queued and the time waited stay in step; the queue's fill
// level trims the period a little when the device's clock runs apart from the emulated one.
class Pacer {
 public:
  // Queue fill levels (bytes) between which no trim applies, and the trim.
  static constexpr int kLowFill = 6000;         // about two frames
  static constexpr int kHighFill = 18000;       // about six frames
  static constexpr uint64_t kTrimDivisor = 50;  // 2 percent
  static constexpr uint64_t kBacklogNs = 100000000;

  void Start(uint64_t now) { deadline_ = now; }
  void Reset(uint64_t now) { deadline_ = now; }
  uint64_t deadline() const { return deadline_; }

  // The period of a pass: samples made in it (0 when no frame ran: the nominal period), the
  // speed in percent and the queue's bytes (negative: no stream, no trim).
  uint64_t Period(size_t samples, int speed, int queued);
  // Advances the deadline by the period; the time to sleep from now (0: none). A backlog over
  // 100 ms is dropped and counted.
  uint64_t Advance(uint64_t period, uint64_t now);

  uint64_t backlogsDropped = 0;
  uint64_t trimmedLonger = 0;
  uint64_t trimmedShorter = 0;

 private:
  uint64_t deadline_ = 0;
  uint64_t carry_ = 0;  // the remainder of the last division
};

}  // namespace port
