// The audio sources every host shares: the signal generator (tone, sweep,
// noise, silence, the built-in demo) and how a source's form is refused.
// Audio files and live capture are the desktop's (host/sources.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "machine/audio_source.h"

namespace host {

// The signal generator's forms of make_source ("tone:...", "sweep:...",
// "noise...", "silence", "demo"), for every host. Null with an empty message
// for any other form; null with the message and status of make_source for a
// generator form with bad values.
std::unique_ptr<machine::AudioSource> make_generator_source(const std::string& spec,
                                                            std::string& message, int& status);
// How make_source and make_generator_source refuse a form: the line and the
// status go to the caller's message and status, and no source comes back.
struct SourceRefusal {
  std::string& message;
  int& status;
  std::unique_ptr<machine::AudioSource> operator()(int code, const std::string& line);
  // The analyser's line "bad input source 'SPEC': expected EXPECTED",
  // status 64.
  std::unique_ptr<machine::AudioSource> bad(const std::string& spec, const char* expected);
};

// make_source's line for a form no source has.
std::string unknown_source_message(const std::string& spec);

// The signal generator. Every generator starts again from its first sample
// at each set_rate, so a run is exactly repeatable; until the first set_rate,
// and after a rate that is not a positive number, it gives silence.
//
// tone: amp * sin(2 pi hz n / rate), n counted from 0, phase from n in double
// precision (no accumulated drift).
std::unique_ptr<machine::AudioSource> make_tone(double hz, double amp);
// A logarithmic sweep from f1 to f2 (either may be the higher) over seconds,
// then again from f1; the phase runs on without a jump at each restart.
// Amplitude 0.5.
std::unique_ptr<machine::AudioSource> make_sweep(double f1_hz, double f2_hz, double seconds);
// Uniform white noise in -amp..amp from a fixed-seed generator.
std::unique_ptr<machine::AudioSource> make_noise(double amp);
// The built-in demo: four steady tones (440, 1000, 2600, 6500 Hz) and a slow
// logarithmic sweep from 60 Hz to 12 kHz, every part kept below 0.45 times
// the card's rate; peak sum 0.63.
std::unique_ptr<machine::AudioSource> make_demo();
std::unique_ptr<machine::AudioSource> make_silence();

// Limits of the generator's settings (make_source refuses values outside).
constexpr double min_generator_hz = 0.01;         // keeps a sweep's ratio f2/f1 finite
constexpr double max_generator_hz = 1'000'000.0;  // the DSP's highest rate
constexpr double max_sweep_seconds = 86'400.0;
// Shorter sweeps would divide by a time too small to keep the phase finite.
constexpr double min_sweep_seconds = 1e-6;
constexpr double sweep_amplitude = 0.5;
constexpr double default_amplitude = 0.5;
constexpr double default_sweep_seconds = 10.0;

}  // namespace host
