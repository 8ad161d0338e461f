// The WAV files a recording writes and a replay reads: one channel of 32-bit
// floats at the card's rate, which any audio tool plays, and after the
// samples a chunk of the replay's own ("tvkr"), which other readers skip.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace host {

constexpr char replay_chunk_id[5] = "tvkr";

// The bytes before the samples: the RIFF header (its size counting the
// samples and a chunk of chunk_bytes after them, 0: none), the format
// (IEEE float, one channel, 32 bits at rate_hz), the sample count and the
// data chunk's header.
std::vector<uint8_t> wav_head(uint32_t rate_hz, uint64_t samples, uint64_t chunk_bytes);
// The replay chunk's header for a body of size bytes (padded to an even
// size after it: wav_pad_bytes).
std::vector<uint8_t> replay_chunk_head(uint64_t size);
inline size_t wav_pad_bytes(uint64_t size) { return size % 2; }

// The most samples a WAV's 32-bit sizes hold, with room for the chunks.
constexpr uint64_t wav_max_bytes = 0xFFFFFFFFull - 4096;

// What a WAV file holds, as a replay needs it.
struct WavLayout {
  bool float_mono = false;  // one channel of 32-bit IEEE floats
  uint32_t rate_hz = 0;
  uint64_t data_offset = 0;  // where the samples start
  uint64_t samples = 0;      // frames of the data chunk
  bool has_replay_chunk = false;
  std::vector<uint8_t> replay_chunk;  // its body
};

// Reads the chunks of a RIFF WAVE file (the samples are not read). False,
// with the reason in error, when it is not one or is cut short.
bool read_wav_layout(std::FILE* file, WavLayout& layout, std::string& error);

}  // namespace host
