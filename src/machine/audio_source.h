// What one input of the sound card hears. The host supplies the sources
// (signal generator, audio files, live capture); the card's ADC pulls one
// value per sample at its own rate.
#pragma once

namespace machine {

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // The rate at which next() will be called from now on (the DSP's true rate).
  virtual void set_rate(double rate_hz) = 0;
  // The next value, nominally -1..1 (the ADC clips).
  virtual float next() = 0;
};

}  // namespace machine
