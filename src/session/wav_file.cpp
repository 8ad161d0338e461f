/*
 * Builds the heads of a mono float WAV and of the replay chunk after its samples, and reads such a
 * file's layout back. The writing functions only return bytes: the caller puts out the samples,
 * the chunk's body and its pad byte, and these must match the sizes given to wav_head. The reader
 * walks the chunks from the front, noting where the samples lie but loading the replay chunk's
 * body whole.
 */
#include "session/wav_file.h"

#include <cstring>

namespace host {

namespace {

constexpr uint16_t format_ieee_float = 3;
constexpr uint32_t fmt_bytes = 18;  // the float format with an empty extension
constexpr uint32_t fact_bytes = 4;  // the sample count
// RIFF's size leaves out its own 8-byte header: 4 for "WAVE", 26, 12 and 8 make 50, so the samples
// start at byte 58.
constexpr uint32_t head_after_riff = 4 + (8 + fmt_bytes) + (8 + fact_bytes) + 8;

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put_id(std::vector<uint8_t>& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(id[i]));
}

uint32_t get_u32(const uint8_t* p) {
  // The casts come before the shifts because a byte promotes to a signed int, which a top byte of
  // 0x80 or more shifted by 24 would overflow.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t get_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

std::vector<uint8_t> wav_head(uint32_t rate_hz, uint64_t samples, uint64_t chunk_bytes) {
  const uint64_t data_bytes = samples * 4;
  uint64_t riff = head_after_riff + data_bytes;
  // A 5-byte body adds 14: its header, itself and one pad byte.
  if (chunk_bytes > 0) riff += 8 + chunk_bytes + wav_pad_bytes(chunk_bytes);
  std::vector<uint8_t> out;
  put_id(out, "RIFF");
  // Sizes are summed in 64 bits and cut to 32 here, so the caller must keep the total within the
  // format's limit.
  put_u32(out, uint32_t(riff));
  put_id(out, "WAVE");
  put_id(out, "fmt ");
  put_u32(out, fmt_bytes);
  put_u16(out, format_ieee_float);
  put_u16(out, 1);  // channels
  put_u32(out, rate_hz);
  put_u32(out, rate_hz * 4);  // bytes a second
  put_u16(out, 4);            // bytes a frame
  put_u16(out, 32);           // bits a sample
  put_u16(out, 0);            // no extension
  put_id(out, "fact");
  put_u32(out, fact_bytes);
  put_u32(out, uint32_t(samples));
  put_id(out, "data");
  put_u32(out, uint32_t(data_bytes));
  return out;
}

std::vector<uint8_t> replay_chunk_head(uint64_t size) {
  std::vector<uint8_t> out;
  put_id(out, replay_chunk_id);
  put_u32(out, uint32_t(size));
  return out;
}

bool read_wav_layout(std::FILE* file, WavLayout& layout, std::string& error) {
  layout = WavLayout{};
  // The file's length, so that no chunk's size is taken on trust.
  std::fseek(file, 0, SEEK_END);
  const long length = std::ftell(file);
  std::rewind(file);
  uint8_t head[12];
  if (std::fread(head, 1, 12, file) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    error = "not a WAV file";
    return false;
  }
  bool have_format = false, have_data = false;
  uint64_t at = 12;
  for (;;) {
    uint8_t chunk[8];
    const size_t got = std::fread(chunk, 1, 8, file);
    // Nothing left at a chunk boundary is the normal end of the file.
    if (got == 0) break;
    if (got != 8) {
      error = "a chunk's header is cut short";
      return false;
    }
    const uint32_t size = get_u32(chunk + 4);
    at += 8;
    // The pad byte is not counted in size: a 5-byte body at 20 puts the next header at 26.
    const uint64_t next = at + size + size % 2;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t fmt[16];
      if (size < 16 || std::fread(fmt, 1, 16, file) != 16) {
        error = "its format chunk is cut short";
        return false;
      }
      layout.float_mono =
          get_u16(fmt) == format_ieee_float && get_u16(fmt + 2) == 1 && get_u16(fmt + 14) == 32;
      layout.rate_hz = get_u32(fmt + 4);
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      layout.data_offset = at;
      layout.samples = size / 4;
      have_data = true;
    } else if (std::memcmp(chunk, replay_chunk_id, 4) == 0) {
      // Checked before the resize, so that a false size cannot claim up to 4 GB of memory.
      if (length < 0 || at + size > uint64_t(length)) {
        error = "its replay chunk is cut short";
        return false;
      }
      layout.replay_chunk.resize(size);
      if (std::fread(layout.replay_chunk.data(), 1, size, file) != size) {
        error = "its replay chunk is cut short";
        return false;
      }
      layout.has_replay_chunk = true;
    }
    // The seek is absolute, so it doesn't matter how much of the chunk was read above.
    if (std::fseek(file, long(next), SEEK_SET) != 0) break;
    at = next;
  }
  // Tested after the walk, since the chunks may come in either order.
  if (!have_format || !have_data) {
    error = have_format ? "it has no data chunk" : "it has no format chunk";
    return false;
  }
  return true;
}

}  // namespace host
