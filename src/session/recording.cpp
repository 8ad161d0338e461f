/*
 * Records a run as a WAV file whose extra chunk holds what is needed to repeat it, and plays such
 * a file back. Recorder gathers samples, clock readings, boundaries and rate changes in separate
 * Spools, since they grow side by side but must lie one after another in the file; write_wav then
 * joins them. Replay::open parses the chunk into memory and leaves the samples in the file, to be
 * read in blocks. The field order in write_wav and parse_chunk must stay the same, and a change to
 * it needs a new chunk_version.
 */
#include "session/recording.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "session/output_file.h"
#include "session/wav_file.h"

namespace host {

namespace {

constexpr uint32_t chunk_version = 1;
constexpr size_t sample_buffer_bytes = 256 * 1024;
constexpr size_t reading_buffer_bytes = 64 * 1024;
constexpr size_t boundary_buffer_bytes = 16 * 1024;
constexpr size_t rate_buffer_bytes = 4 * 1024;
// A replay reads its samples from the file this many at a time.
constexpr size_t replay_block_samples = 16384;

// Folds the sign into the lowest bit so that small differences of either sign make short varints:
// 0, -1, 1, -2 become 0, 1, 2, 3.
uint64_t zigzag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
// The low bit gives a mask of all zeros or all ones: 3 becomes 1 ^ -1 = -2.
int64_t unzigzag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

std::string hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Replaces what bytes held. An empty text is valid and gives no bytes, which is how an empty
// config-tvk value reads; an odd number of digits fails.
bool unhex(const std::string& text, std::vector<uint8_t>& bytes) {
  if (text.size() % 2) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) return false;
    bytes.push_back(uint8_t(value));
  }
  return true;
}

// Reads the chunk's fields in order; a field past its end fails the rest.
class ChunkReader {
 public:
  // Keeps a reference, so the chunk must outlive the reader.
  explicit ChunkReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  // Lowest byte first, the order put_fixed writes: 01 02 reads as 0x0201.
  uint64_t fixed(int bytes) {
    uint64_t v = 0;
    if (at_ + size_t(bytes) > bytes_.size()) return fail();
    for (int i = 0; i < bytes; ++i) v |= uint64_t(bytes_[at_ + size_t(i)]) << (8 * i);
    at_ += size_t(bytes);
    return v;
  }
  uint64_t varint() {
    uint64_t v = 0;
    // Takes at most ten bytes, shifts 0 to 63. A tenth byte that still has its top bit set fails,
    // so damaged data cannot keep the loop running.
    for (int shift = 0; shift < 64; shift += 7) {
      if (at_ >= bytes_.size()) return fail();
      const uint8_t b = bytes_[at_++];
      v |= uint64_t(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    return fail();
  }
  std::string text(size_t length) {
    if (at_ + length > bytes_.size()) return fail(), std::string();
    std::string out(bytes_.begin() + long(at_), bytes_.begin() + long(at_ + length));
    at_ += length;
    return out;
  }
  // A length that cannot be more than what is left.
  uint64_t count(uint64_t least_bytes_each) {
    const uint64_t n = fixed(8);
    // Dividing avoids the overflow that multiplying a damaged count could cause. With 40 bytes
    // left and 16 per item, a count of 3 fails here, before a caller reserves memory for it.
    if (least_bytes_each > 0 && n > (bytes_.size() - at_) / least_bytes_each) return fail();
    return n;
  }

 private:
  uint64_t fail() {
    ok_ = false;
    // Moving to the end makes later fields fail as well and return 0, so a caller may read a whole
    // run of fields and test ok() once.
    at_ = bytes_.size();
    return 0;
  }
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

void put_fixed(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

class ReplaySource : public machine::AudioSource {
 public:
  // Holds a reference: the Replay must outlive each source made from it, and they all draw on the
  // same position in the samples.
  explicit ReplaySource(Replay& replay) : replay_(replay) {}
  void set_rate(double) override {}  // the samples are the card's own
  float next() override { return replay_.sample(); }

 private:
  Replay& replay_;
};

}  // namespace

// ---- Settings ------------------------------------------------------------------

std::string RecordedSettings::text() const {
  std::ostringstream out;
  // Only the port is hexadecimal, as in 220,7,1; std::dec must follow it because std::hex would
  // stay in force for the other numbers.
  out << "card " << std::hex << card.base_port << std::dec << "," << card.irq << ","
      << card.dma_channel << "\n";
  out << "dsp-ready " << card.dsp_ready_reads << "\n";
  out << "memory " << memory_kb << "\n";
  out << "frame-us " << frame_us << "\n";
  out << "config-tvk " << hex(config_tvk) << "\n";
  return out.str();
}

// Values are stored as their lines are read. A setting with no line keeps what it had, and a false
// return may leave earlier ones already changed.
bool RecordedSettings::read(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    const std::string name = line.substr(0, space), value = line.substr(space + 1);
    if (name == "card") {
      unsigned port = 0;
      int irq = 0, dma = 0;
      // The range is checked while port is still an unsigned int, since the cast to 16 bits below
      // would hide a larger number.
      if (std::sscanf(value.c_str(), "%x,%d,%d", &port, &irq, &dma) != 3 || port > 0xFFF0)
        return false;
      card.base_port = uint16_t(port);
      // Masked into 0 to 15, and the channel into 0 to 3, so a larger number wraps instead of
      // failing: 23 becomes 7.
      card.irq = irq & 15;
      card.dma_channel = dma & 3;
    } else if (name == "dsp-ready") {
      card.dsp_ready_reads = std::atoi(value.c_str());
    } else if (name == "memory") {
      memory_kb = unsigned(std::strtoul(value.c_str(), nullptr, 10));
      if (memory_kb < 1 || memory_kb > 640) return false;
    } else if (name == "frame-us") {
      frame_us = std::strtoull(value.c_str(), nullptr, 10);
    } else if (name == "config-tvk") {
      if (!unhex(value, config_tvk)) return false;
    }
    // Other names are a later version's: passed over.
  }
  return true;
}

// ---- Spool ---------------------------------------------------------------------

Spool::Spool(size_t buffer_bytes) : buffer_(buffer_bytes) {
  file_ = std::tmpfile();
  if (!file_)
    throw OutputError(
        OutputError::cannot_create,
        std::string("cannot make a temporary file for the recording: ") + std::strerror(errno));
  // Spool gathers bytes in its own buffer, so stdio's buffering would only copy them a second
  // time.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

Spool::~Spool() {
  if (file_) std::fclose(file_);
}

void Spool::put(const void* data, size_t bytes) {
  // Draining before anything else keeps the bytes in order: the buffer is empty by the time a
  // block too big for it goes straight to the file.
  if (used_ + bytes > buffer_.size()) drain();
  if (bytes > buffer_.size()) {
    // A write error does not stop the recording. The first one is remembered and reported when
    // copy_to is called.
    if (std::fwrite(data, 1, bytes, file_) != bytes && !error_) error_ = errno ? errno : EIO;
    written_ += bytes;
    return;
  }
  std::memcpy(buffer_.data() + used_, data, bytes);
  used_ += bytes;
}

// Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes AC 02.
// The loop body runs once even for 0, which is stored as one zero byte; a 64-bit value needs ten
// at most.
void Spool::put_varint(uint64_t value) {
  uint8_t bytes[10];
  size_t n = 0;
  do {
    uint8_t b = value & 0x7F;
    value >>= 7;
    bytes[n++] = uint8_t(b | (value ? 0x80 : 0));
  } while (value);
  put(bytes, n);
}

void Spool::drain() {
  if (used_ == 0) return;
  if (std::fwrite(buffer_.data(), 1, used_, file_) != used_ && !error_)
    error_ = errno ? errno : EIO;
  written_ += used_;
  used_ = 0;
}

// On failure errno holds the reason, which write_wav puts in its message. The spool's bytes stay
// in its file, so a copy does not use them up.
bool Spool::copy_to(std::FILE* out) {
  drain();
  if (error_) {
    errno = error_;
    return false;
  }
  std::rewind(file_);
  uint64_t left = written_;
  // The spool's own buffer serves for the copying, which is possible only because drain() has just
  // emptied it.
  while (left > 0) {
    const size_t n = size_t(std::min<uint64_t>(left, buffer_.size()));
    if (std::fread(buffer_.data(), 1, n, file_) != n) {
      if (!errno) errno = EIO;
      return false;
    }
    if (std::fwrite(buffer_.data(), 1, n, out) != n) return false;
    left -= n;
  }
  // Back to the end, so that later bytes are appended and do not overwrite the start.
  std::fseek(file_, 0, SEEK_END);
  return true;
}

// ---- Recorder ------------------------------------------------------------------

Recorder::Recorder(bool replayable, double rate_hz)
    : replayable_(replayable), first_rate_hz_(rate_hz), samples_(sample_buffer_bytes) {
  rates_ = std::make_unique<Spool>(rate_buffer_bytes);
  if (replayable_) {
    readings_ = std::make_unique<Spool>(reading_buffer_bytes);
    boundaries_ = std::make_unique<Spool>(boundary_buffer_bytes);
  }
  // Must come after rates_ is made, because rate() writes to it. With a rate of 0 no entry is made
  // until rate() is called.
  if (rate_hz > 0) rate(rate_hz);
}

void Recorder::rate(double rate_hz) {
  // Setting the same rate again adds no entry, but the first call is always stored.
  if (rate_count_ > 0 && rate_hz == rate_hz_) return;
  rate_hz_ = rate_hz;
  // Until a sample exists, a new rate also replaces the one that goes into the WAV head; later
  // changes show only in the rate entries.
  if (samples() == 0) first_rate_hz_ = rate_hz;
  uint64_t bits = 0;
  std::memcpy(&bits, &rate_hz, sizeof bits);
  const uint64_t at = samples();
  // Each entry is 16 bytes, the sample position and then the bits of the double; parse_chunk
  // relies on that size when it checks the count.
  rates_->put(&at, sizeof at);
  rates_->put(&bits, sizeof bits);
  ++rate_count_;
}

void Recorder::taken(uint64_t us) {
  if (!replayable_) return;
  // Stores the signed difference from the last reading, so a clock that steps back still works:
  // 1000, 1016, 1010 are stored as 2000, 32, 11 after zigzag.
  readings_->put_varint(zigzag(int64_t(us - last_reading_)));
  last_reading_ = us;
  ++reading_count_;
}

void Recorder::key(uint16_t word) {
  // Keys beyond max_boundary_keys between two boundaries are dropped from the recording.
  if (replayable_ && key_count_ < max_boundary_keys) keys_[key_count_++] = word;
}

void Recorder::boundary() {
  samples_.drain_if_half_full();
  if (!replayable_) return;
  // One entry is the readings taken since the last boundary, the number of keys, then the keys. It
  // takes at least two bytes, the minimum parse_chunk checks the count against.
  boundaries_->put_varint(reading_count_ - readings_at_boundary_);
  boundaries_->put_varint(key_count_);
  for (unsigned i = 0; i < key_count_; ++i) boundaries_->put_varint(keys_[i]);
  readings_at_boundary_ = reading_count_;
  key_count_ = 0;
  ++boundary_count_;
  readings_->drain_if_half_full();
  boundaries_->drain_if_half_full();
}

void Recorder::stopped(uint64_t boundary, int status) {
  // Only the first stop counts; later calls change neither the boundary nor the status.
  if (stopped_) return;
  stopped_ = true;
  stop_boundary_ = boundary;
  stop_status_ = status;
}

void Recorder::write_wav(std::FILE* out, const RecordedSettings& settings,
                         const std::string& path) {
  auto failed = [&path](int error) {
    return OutputError(OutputError::write_failed,
                       "cannot write " + path + ": " + std::strerror(error ? error : EIO));
  };
  const uint64_t samples = this->samples();
  // Cleared so that an old error is not named as the reason; if a failed write sets none, EIO is
  // reported.
  errno = 0;
  auto put = [&](const std::vector<uint8_t>& bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
      throw failed(errno);
  };
  auto copy = [&](Spool& spool) {
    if (!spool.copy_to(out)) throw failed(errno);
  };
  // Rounded to the nearest whole number, as the head takes an integer: 22222.2 gives 22222. The
  // exact double is in the rate entries.
  const uint32_t rate_hz = uint32_t(first_rate_hz_ + 0.5);
  if (!replayable_) {
    put(wav_head(rate_hz, samples, 0));
    copy(samples_);
    return;
  }
  // The chunk's fields in their order: those made here, and the spools'
  // bytes between them.
  std::vector<uint8_t> before_readings, before_boundaries, before_rates, after_rates;
  put_fixed(before_readings, chunk_version, 4);
  const std::string text = settings.text();
  put_fixed(before_readings, text.size(), 4);
  before_readings.insert(before_readings.end(), text.begin(), text.end());
  put_fixed(before_readings, reading_count_, 8);
  // The length in bytes follows the count, because varints vary in size and a reader could not
  // otherwise skip them.
  put_fixed(before_readings, readings_->size(), 8);
  put_fixed(before_boundaries, boundary_count_, 8);
  put_fixed(before_boundaries, boundaries_->size(), 8);
  put_fixed(before_rates, rate_count_, 8);
  put_fixed(after_rates, stopped_ ? 1 : 0, 1);
  put_fixed(after_rates, stop_boundary_, 8);
  // Widened with its sign first, so that -1 comes back as -1 when the reader narrows the eight
  // bytes to int.
  put_fixed(after_rates, uint64_t(int64_t(stop_status_)), 8);
  put_fixed(after_rates, has_final_files_ ? 1 : 0, 1);
  put_fixed(after_rates, final_files_boundary_, 8);
  // The size is needed before any byte is written, since the WAV head comes first. Nothing may be
  // added to the spools between this sum and the copies below.
  const uint64_t chunk_bytes = before_readings.size() + readings_->size() +
                               before_boundaries.size() + boundaries_->size() +
                               before_rates.size() + rates_->size() + after_rates.size();

  put(wav_head(rate_hz, samples, chunk_bytes));
  copy(samples_);
  put(replay_chunk_head(chunk_bytes));
  put(before_readings);
  copy(*readings_);
  put(before_boundaries);
  copy(*boundaries_);
  put(before_rates);
  copy(*rates_);
  put(after_rates);
  // The pad byte follows the chunk and is not part of chunk_bytes.
  if (wav_pad_bytes(chunk_bytes)) put({0});
}

// ---- Replay --------------------------------------------------------------------

std::unique_ptr<Replay> Replay::open(const std::string& path, std::string& error) {
  // Owned from the start, so each early return below also closes the file through the destructor.
  std::unique_ptr<Replay> replay(new Replay);
  replay->file_ = std::fopen(path.c_str(), "rb");
  if (!replay->file_) {
    error = std::strerror(errno);
    return nullptr;
  }
  WavLayout layout;
  if (!read_wav_layout(replay->file_, layout, error)) return nullptr;
  replay->rate_hz_ = layout.rate_hz;
  // A readable WAV without a usable record is no error: the caller gets an object with its rate
  // but without replayable_ set, and must check that.
  if (!layout.has_replay_chunk || !layout.float_mono) return replay;
  if (!replay->parse_chunk(layout.replay_chunk, error)) return nullptr;
  replay->replayable_ = true;
  replay->samples_left_ = layout.samples;
  std::fseek(replay->file_, long(layout.data_offset), SEEK_SET);
  replay->block_.resize(replay_block_samples);
  // Marks the block as used up, so the first sample() call fills it.
  replay->block_at_ = replay->block_.size();
  return replay;
}

Replay::~Replay() {
  if (file_) std::fclose(file_);
}

bool Replay::parse_chunk(const std::vector<uint8_t>& chunk, std::string& error) {
  ChunkReader in(chunk);
  const uint64_t version = in.fixed(4);
  // Checked before anything else, as the fields after it may differ in another version. A chunk
  // too short to hold the version falls through to the cut-short message at the end.
  if (in.ok() && version != chunk_version) {
    error = "its replay record is of version " + std::to_string(version) + ", not " +
            std::to_string(chunk_version);
    return false;
  }
  const std::string text = in.text(size_t(in.fixed(4)));
  if (in.ok() && !settings_.read(text)) {
    error = "its replay record's settings are damaged";
    return false;
  }
  const uint64_t reading_count = in.count(1);
  in.fixed(8);  // the readings' bytes
  uint64_t last = 0;
  readings_.reserve(size_t(reading_count));
  for (uint64_t i = 0; i < reading_count && in.ok(); ++i) {
    // The sum wraps as an unsigned number, so adding a negative difference steps back correctly.
    last += uint64_t(unzigzag(in.varint()));
    readings_.push_back(last);
  }
  const uint64_t boundary_count = in.count(2);
  in.fixed(8);
  uint64_t readings = 0;
  boundaries_.reserve(size_t(boundary_count));
  for (uint64_t i = 0; i < boundary_count && in.ok(); ++i) {
    // Turned into a running total: stored counts 5, 3, 0 become 5, 8, 8, which boundary() can
    // compare directly with readings_given_.
    readings += in.varint();
    Boundary b{readings, {}};
    const uint64_t keys = in.varint();
    for (uint64_t k = 0; k < keys && in.ok(); ++k) b.keys.push_back(uint16_t(in.varint()));
    boundaries_.push_back(std::move(b));
  }
  const uint64_t rate_count = in.count(16);
  // The rate changes are for other readers: the program sets the rate again.
  for (uint64_t i = 0; i < rate_count && in.ok(); ++i) {
    in.fixed(8);  // the sample it starts at
    in.fixed(8);  // the rate's bits
  }
  stop_ = in.fixed(1) != 0;
  stop_boundary_ = in.fixed(8);
  stop_status_ = int(int64_t(in.fixed(8)));
  const bool final_files = in.fixed(1) != 0;
  const uint64_t final_boundary = in.fixed(8);
  if (final_files) final_files_boundary_ = final_boundary;
  // One test covers the fields above, because a failed read makes the later ones fail too and the
  // loops stop on it.
  if (!in.ok()) {
    error = "its replay record is cut short";
    return false;
  }
  return true;
}

float Replay::sample() {
  // The end of the buffer is the one sign that a refill is due. Once the samples run out, or a
  // read brings nothing, the result is silence.
  if (block_at_ == block_.size()) {
    if (samples_left_ == 0 || !file_) return 0.0f;
    const size_t want = size_t(std::min<uint64_t>(samples_left_, block_.size()));
    const size_t got = std::fread(block_.data(), sizeof(float), want, file_);
    if (got == 0) {
      samples_left_ = 0;
      return 0.0f;
    }
    samples_left_ -= got;
    // A short block sits at the end of the buffer.
    if (got < block_.size())
      std::memmove(block_.data() + (block_.size() - got), block_.data(), got * sizeof(float));
    // Starts at the first valid sample. If 100 of 16384 were read, they lie at 16284 to 16383, and
    // the test above still finds their end.
    block_at_ = block_.size() - got;
  }
  return block_[block_at_++];
}

std::unique_ptr<machine::AudioSource> Replay::source() {
  return std::make_unique<ReplaySource>(*this);
}

bool Replay::next(uint64_t& us) {
  // Past the last recorded reading, us is left alone and nothing is counted as given.
  if (next_reading_ >= readings_.size()) return false;
  us = readings_[next_reading_++];
  ++readings_given_;
  return true;
}

// Returns a reference to the one step_ member, so the result holds only until the next call.
const Replay::Step& Replay::boundary() {
  step_.keys.clear();
  step_.stop = false;
  step_.departed = false;
  const uint64_t index = next_boundary_++;
  if (index < boundaries_.size()) {
    const Boundary& b = boundaries_[index];
    step_.keys = b.keys;
    // The replay has left the recording when the program has taken more or fewer readings by this
    // boundary than it did then.
    step_.departed = readings_given_ != b.readings;
  }
  // Tested outside the lookup above, so a stop just after the last recorded boundary still takes
  // effect.
  if (stop_ && index == stop_boundary_) {
    step_.stop = true;
    step_.stop_status = stop_status_;
  }
  return step_;
}

// ---- TappedSource --------------------------------------------------------------

void TappedSource::set_rate(double rate_hz) {
  // The inner source may be absent, and the recorders are told of the rate even then.
  if (inner_) inner_->set_rate(rate_hz);
  for (int i = 0; i < slots_; ++i)
    if (recorders_[i]) recorders_[i]->rate(rate_hz);
}

}  // namespace host
