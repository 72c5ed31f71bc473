/*
 * Collects stereo samples, passes them to an SDL playback stream and derives frame timing from the
 * sample count. Callback fills buffer_, and Queue leaves it empty whether the samples were played
 * or dropped. Period computes a frame's length in nanoseconds, and Advance adds such a length to a
 * running deadline and returns the wait.
 */
#include "game/port/audio_out.h"

#include <SDL3/SDL_error.h>

#include <cstdio>

namespace port {

bool AudioOut::Open() {
  SDL_AudioSpec spec{};
  spec.format = SDL_AUDIO_S16LE;
  spec.channels = 2;
  spec.freq = kSampleRate;
  stream_ = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
  if (stream_ == nullptr) {
    std::fprintf(stderr, "Audio: %s\n", SDL_GetError());
    return false;
  }
  SDL_ResumeAudioStreamDevice(stream_);
  muted_ = false;
  return true;
}

void AudioOut::Close() {
  if (stream_ != nullptr) SDL_DestroyAudioStream(stream_);
  stream_ = nullptr;
  buffer_.clear();
}

void AudioOut::Callback(int16_t left, int16_t right, void* user) {
  std::vector<int16_t>& buffer = static_cast<AudioOut*>(user)->buffer_;
  buffer.push_back(left);
  buffer.push_back(right);
}

void AudioOut::ApplyMute(bool muted) {
  if (stream_ == nullptr || muted == muted_) return;
  SDL_SetAudioStreamGain(stream_, muted ? 0.0f : 1.0f);
  muted_ = muted;
}

void AudioOut::Queue(bool ranFrame, int speed, bool unthrottled) {
  if (!ranFrame || speed != 100) buffer_.clear();
  if (stream_ != nullptr && !buffer_.empty()) {
    const int bytes = static_cast<int>(buffer_.size() * sizeof(int16_t));
    // Unthrottled frames can outpace playback, so above the limit this whole batch is dropped to
    // keep the sound delay bounded.
    if (unthrottled && SDL_GetAudioStreamQueued(stream_) > kUnthrottledLimit) {
      droppedSamples += buffer_.size() / 2;
    } else if (SDL_PutAudioStreamData(stream_, buffer_.data(), bytes)) {
      putSamples += buffer_.size() / 2;
    }
  }
  buffer_.clear();
}

int AudioOut::Queued() const { return stream_ != nullptr ? SDL_GetAudioStreamQueued(stream_) : 0; }

uint64_t Pacer::Period(size_t samples, int speed, int queued) {
  if (speed <= 0) speed = 100;
  if (samples == 0) return static_cast<uint64_t>(kNominalPeriodNs / speed);
  // samples / 44,100 s at 100 percent, the remainder carried to the next frame.
  const uint64_t divisor = uint64_t{kSampleRate} * static_cast<uint64_t>(speed);
  // At 100 percent, 735 samples give 16,666,666 ns and carry 2,940,000, so the rounding does not
  // build up into drift.
  const uint64_t numerator = uint64_t{samples} * 100000000000ull + carry_;
  uint64_t period = numerator / divisor;
  carry_ = numerator % divisor;
  if (queued >= 0 && speed == 100) {
    // A longer period slows the supply of samples and drains the queue; a shorter one refills it.
    if (queued > kHighFill) {
      period += period / kTrimDivisor;
      ++trimmedLonger;
    } else if (queued < kLowFill) {
      period -= period / kTrimDivisor;
      ++trimmedShorter;
    }
  }
  return period;
}

uint64_t Pacer::Advance(uint64_t period, uint64_t now) {
  deadline_ += period;
  if (deadline_ > now) return deadline_ - now;
  // Smaller lateness stays in deadline_ and shortens later waits; beyond the limit it is
  // forgotten, avoiding a long run of frames without waits.
  if (now - deadline_ > kBacklogNs) {
    deadline_ = now;
    ++backlogsDropped;
  }
  return 0;
}

}  // namespace port
