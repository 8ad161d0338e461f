#include "machine/soundcard.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "machine/scoped_flag.h"

namespace machine {

namespace {

// DSP commands.
constexpr uint8_t cmd_direct_dac = 0x10;
constexpr uint8_t cmd_dac_single = 0x14;
constexpr uint8_t cmd_dac_2bit = 0x16, cmd_dac_2bit_ref = 0x17;
constexpr uint8_t cmd_adc_single = 0x24;
constexpr uint8_t cmd_adc_auto = 0x2C;
constexpr uint8_t cmd_time_constant = 0x40;
constexpr uint8_t cmd_block_size = 0x48;
constexpr uint8_t cmd_dac_4bit = 0x74, cmd_dac_4bit_ref = 0x75;
constexpr uint8_t cmd_dac_3bit = 0x76, cmd_dac_3bit_ref = 0x77;
constexpr uint8_t cmd_silence = 0x80;
constexpr uint8_t cmd_hs_dac_auto = 0x90, cmd_hs_dac_single = 0x91;
constexpr uint8_t cmd_hs_adc_auto = 0x98, cmd_hs_adc_single = 0x99;
constexpr uint8_t cmd_input_mono = 0xA0, cmd_input_stereo = 0xA8;
constexpr uint8_t cmd_pause = 0xD0, cmd_speaker_on = 0xD1;
constexpr uint8_t cmd_speaker_off = 0xD3, cmd_continue = 0xD4;
constexpr uint8_t cmd_exit_auto_init = 0xDA;
constexpr uint8_t cmd_identify = 0xE0, cmd_version = 0xE1;
constexpr uint8_t cmd_write_test = 0xE4;

// What the DSP powers up and resets to: 8 kHz, 2 KiB blocks.
constexpr uint8_t default_time_constant = 131;
constexpr uint16_t default_block_size = 0x07FF;

// Status ports: the bits below bit 7 float high.
constexpr uint8_t status_idle = 0x7F;
constexpr uint8_t write_only = 0xFF;

// The argument bytes that follow a command. The DSP knows the lengths of
// commands this card does not carry out, so its parser stays in step.
int argument_count(uint8_t command) {
  switch (command) {
    case cmd_direct_dac:
    case cmd_time_constant:
    case cmd_identify:
    case cmd_write_test:
      return 1;
    case cmd_dac_single:
    case cmd_dac_2bit:
    case cmd_dac_2bit_ref:
    case cmd_adc_single:
    case cmd_block_size:
    case cmd_dac_4bit:
    case cmd_dac_4bit_ref:
    case cmd_dac_3bit:
    case cmd_dac_3bit_ref:
    case cmd_silence:
      return 2;
    default:
      return 0;
  }
}

// The mixer registers the card knows: the rest are stored and do nothing.
bool mixer_register_known(uint8_t index) {
  switch (index) {
    case SoundCard::mixer_reset:
    case SoundCard::mixer_voice:
    case SoundCard::mixer_mic:
    case SoundCard::mixer_input_select:
    case SoundCard::mixer_master:
    case SoundCard::mixer_fm:
    case SoundCard::mixer_cd:
    case SoundCard::mixer_line:
      return true;
    default:
      return false;
  }
}

std::string hex_byte(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

}  // namespace

uint8_t adc_sample(float x, double gain) {
  double v = 128.0 + 127.0 * gain * double(x);
  if (std::isnan(v)) return 128;
  v = std::round(v);
  if (v < 0.0) return 0;
  if (v > 255.0) return 255;
  return uint8_t(v);
}

double mixer_gain(CardInput input, uint8_t volume_register) {
  if (input == CardInput::microphone) {
    int m = volume_register & 0x07;
    return m == 0 ? 0.0 : std::pow(10.0, -6.0 * (7 - m) / 20.0);
  }
  int v = volume_register >> 4;  // the left level; the ADC is mono
  return v == 0 ? 0.0 : std::pow(10.0, -2.0 * (15 - v) / 20.0);
}

CardInput selected_input(uint8_t input_select) {
  switch ((input_select >> 1) & 3) {
    case 1:
      return CardInput::cd;
    case 3:
      return CardInput::line;
    default:
      return CardInput::microphone;
  }
}

SoundCard::SoundCard(SoundCardConfig config, std::function<bool(uint8_t)> dma_write,
                     std::function<void()> raise_irq)
    : config_(config),
      dma_write_(std::move(dma_write)),
      raise_irq_(std::move(raise_irq)),
      time_constant_(default_time_constant),
      block_size_(default_block_size) {
  mixer_defaults();
}

SoundCard::~SoundCard() = default;

void SoundCard::attach_to(Bus& bus) { bus.attach(config_.base_port, 16, this); }

void SoundCard::set_source(CardInput input, AudioSource* source) {
  int i = int(input);
  if (i >= 0 && i < 3) sources_[i] = source;
}

bool SoundCard::high_speed() const { return state_ == DspState::high_speed; }
bool SoundCard::sampling() const { return transfer_ != Transfer::none; }
double SoundCard::rate_hz() const { return 1e6 / double(period_us()); }
uint8_t SoundCard::mixer_register(uint8_t index) const { return mixer_[index]; }
uint64_t SoundCard::samples_taken() const { return taken_; }
uint64_t SoundCard::samples_lost() const { return lost_; }
void SoundCard::set_busy_reads(int reads) { busy_reads_ = reads > 0 ? reads : 0; }

// ---- Time ---------------------------------------------------------------------

void SoundCard::advance_to(uint64_t now_us, const std::function<void()>& after_irq) {
  // An interrupt handler that touches the card runs inside this loop; it
  // must not start a second one. Only the handler is guarded: a sample
  // itself reaches no code that could come back here, and a call made while
  // a guard is live costs, in the browser's build, a trip out to JavaScript
  // and back (one a sample, hundreds a frame).
  if (advancing_) return;
  while (transfer_ == Transfer::running && next_due_us_ <= now_us) {
    // Everything take_sample changes is settled before the handler runs, and
    // the loop reads the state afresh afterwards: the handler may reset the
    // DSP or start another transfer.
    if (!take_sample() || !after_irq) continue;
    ScopedFlag guard(advancing_);
    after_irq();
  }
  if (now_us > now_us_) now_us_ = now_us;
}

bool SoundCard::take_sample() {
  now_us_ = next_due_us_;
  next_due_us_ += period_us();

  // In stereo the ADC converts left then right; our inputs are mono, so
  // both halves of a pair hear the same value.
  float x = held_value_;
  if (!stereo_ || !right_channel_) {
    AudioSource* source = sources_[int(selected_)];
    x = source ? source->next() : 0.0f;
    held_value_ = x;
  }
  if (stereo_) right_channel_ = !right_channel_;

  ++taken_;
  // The DSP counts the bytes the controller acknowledged: one it refuses is
  // dropped and does not count toward the block.
  if (!dma_write_ || !dma_write_(adc_sample(x, gain_))) {
    ++lost_;
    return false;
  }
  if (--block_left_ > 0) return false;

  if (block_end_ == BlockEnd::next_block) {
    block_left_ = uint32_t(block_size_) + 1;
  } else {
    // A single block, or the last one after 0xDA: the transfer ends, and a
    // high-speed single block takes the DSP out of high-speed mode.
    transfer_ = Transfer::none;
    if (state_ == DspState::high_speed) state_ = DspState::commands;
  }
  // An edge while the last one is still unacknowledged is lost.
  if (irq8_pending_) return false;
  irq8_pending_ = true;
  if (raise_irq_) raise_irq_();
  return true;
}

void SoundCard::start_input(BlockEnd block_end, DspState state, uint32_t length) {
  transfer_ = Transfer::running;
  block_end_ = block_end;
  state_ = state;
  block_left_ = length;
  next_due_us_ = now_us_ + period_us();
  right_channel_ = false;
  announce_rate();
}

void SoundCard::announce_rate() {
  double rate = stereo_ ? rate_hz() / 2 : rate_hz();
  for (AudioSource* source : sources_)
    if (source) source->set_rate(rate);
}

// ---- Ports --------------------------------------------------------------------

uint8_t SoundCard::port_read(uint16_t port) {
  switch (uint16_t(port - config_.base_port)) {
    case mixer_data:
      return mixer_[mixer_index_];
    case dsp_read_data:
      return read_data();
    case dsp_write:
      return write_status();
    case dsp_read_status:
      return read_status();
    case dsp_ack16:  // this card never raises the 16-bit interrupt
      return write_only;
    default:
      return write_only;
  }
}

void SoundCard::port_write(uint16_t port, uint8_t value) {
  switch (uint16_t(port - config_.base_port)) {
    case mixer_index:
      mixer_index_ = value;
      break;
    case mixer_data:
      mixer_write(value);
      break;
    case dsp_reset:
      reset_line(value & 1);
      break;
    case dsp_write:
      dsp_byte(value);
      break;
    default:
      break;
  }
}

// ---- DSP ----------------------------------------------------------------------

uint8_t SoundCard::read_status() {
  irq8_pending_ = false;
  if (ready_countdown_ > 0 && --ready_countdown_ == 0) push_read(ready_byte);
  return read_count_ > 0 ? uint8_t(status_idle | status_bit) : status_idle;
}

// Busy while reset is held and in high-speed mode (the DSP takes no byte
// until a reset), and for a few reads after each byte it takes, as real
// cards are.
bool SoundCard::write_busy() const { return state_ != DspState::commands || busy_reads_ > 0; }

uint8_t SoundCard::write_status() {
  const bool busy = write_busy();
  if (busy_reads_ > 0) --busy_reads_;
  return busy ? uint8_t(status_idle | status_bit) : status_idle;
}

uint8_t SoundCard::read_data() {
  if (read_count_ > 0) {
    last_read_ = read_buffer_[read_head_];
    read_head_ = (read_head_ + 1) % read_buffer_size;
    --read_count_;
  }
  return last_read_;
}

void SoundCard::push_read(uint8_t value) {
  if (read_count_ == read_buffer_size) return;  // a full buffer drops the byte
  read_buffer_[(read_head_ + read_count_) % read_buffer_size] = value;
  ++read_count_;
}

void SoundCard::reset_line(bool asserted) {
  if (asserted) {
    // The DSP stops whatever it does, high-speed transfers included, and
    // restarts its firmware when the line is released.
    state_ = DspState::reset;
    transfer_ = Transfer::none;
    stereo_ = speaker_ = false;
    read_head_ = read_count_ = 0;
    args_needed_ = args_have_ = 0;
    ready_countdown_ = 0;
    busy_reads_ = 0;
    time_constant_ = default_time_constant;
    block_size_ = default_block_size;
    return;
  }
  if (state_ != DspState::reset) return;
  state_ = DspState::commands;
  if (config_.dsp_ready_reads == 0) {
    push_read(ready_byte);
  } else if (config_.dsp_ready_reads > 0) {
    ready_countdown_ = config_.dsp_ready_reads;
  }
  // Negative: a dead card that never answers.
}

void SoundCard::dsp_byte(uint8_t value) {
  // In reset, in high-speed mode until a reset, and while it still takes in
  // the last byte, the DSP takes nothing: the byte is lost.
  if (write_busy()) return;
  busy_reads_ = busy_reads_after_byte;
  if (args_needed_ > 0) {
    args_[args_have_++] = value;
    if (args_have_ == args_needed_) {
      args_needed_ = 0;
      execute(command_);
    }
    return;
  }
  command_ = value;
  args_have_ = 0;
  args_needed_ = argument_count(value);
  if (args_needed_ == 0) execute(value);
}

void SoundCard::execute(uint8_t command) {
  uint16_t word = uint16_t(args_[0] | args_[1] << 8);
  switch (command) {
    case cmd_time_constant:
      time_constant_ = args_[0];
      if (sampling()) announce_rate();
      break;
    case cmd_block_size:
      block_size_ = word;
      break;
    case cmd_adc_single:
      start_input(BlockEnd::stop, DspState::commands, uint32_t(word) + 1);
      break;
    case cmd_adc_auto:
      start_input(BlockEnd::next_block, DspState::commands, uint32_t(block_size_) + 1);
      break;
    case cmd_hs_adc_auto:
      start_input(BlockEnd::next_block, DspState::high_speed, uint32_t(block_size_) + 1);
      break;
    case cmd_hs_adc_single:
      start_input(BlockEnd::stop, DspState::high_speed, uint32_t(block_size_) + 1);
      break;
    case cmd_hs_dac_auto:
    case cmd_hs_dac_single:
      // The card has no output stage, so no output block ever ends; the DSP
      // still goes deaf to commands until a reset, as it does for input.
      state_ = DspState::high_speed;
      break;
    case cmd_input_mono:
      stereo_ = false;
      break;
    case cmd_input_stereo:
      stereo_ = true;
      break;
    case cmd_pause:
      if (transfer_ == Transfer::running) transfer_ = Transfer::paused;
      break;
    case cmd_continue:
      if (transfer_ == Transfer::paused) {
        transfer_ = Transfer::running;
        next_due_us_ = now_us_ + period_us();
      }
      break;
    case cmd_speaker_on:
      speaker_ = true;
      break;
    case cmd_speaker_off:
      speaker_ = false;
      break;
    case cmd_exit_auto_init:
      if (sampling()) block_end_ = BlockEnd::stop;
      break;
    case cmd_identify:
      push_read(uint8_t(~args_[0]));
      break;
    case cmd_version:
      push_read(version_major);
      push_read(version_minor);
      break;
    default:  // output commands play to nothing; unknown ones are ignored
      if (unmodelled_) unmodelled_("DSP command " + hex_byte(command) + " (ignored)");
      break;
  }
}

// ---- Mixer --------------------------------------------------------------------

void SoundCard::mixer_write(uint8_t value) {
  if (mixer_index_ == mixer_reset) {
    mixer_defaults();
    return;
  }
  mixer_[mixer_index_] = value;
  update_gain();
  if (!mixer_register_known(mixer_index_) && unmodelled_)
    unmodelled_("mixer register " + hex_byte(mixer_index_) + " (stored, no effect)");
}

void SoundCard::mixer_defaults() {
  std::memset(mixer_, 0, sizeof mixer_);
  mixer_[mixer_input_select] = input_select_default;
  update_gain();
}

void SoundCard::update_gain() {
  selected_ = selected_input(mixer_[mixer_input_select]);
  uint8_t level = selected_ == CardInput::line ? mixer_[mixer_line]
                  : selected_ == CardInput::cd ? mixer_[mixer_cd]
                                               : mixer_[mixer_mic];
  gain_ = mixer_gain(selected_, level);
}

}  // namespace machine
