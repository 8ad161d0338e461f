// A Sound Blaster Pro-class card: the DSP (reset, commands, high-speed
// auto-init 8-bit input), the mixer (index/data registers, input select and
// volumes) and the ADC that turns the selected input into unsigned bytes at
// the DSP's rate, one DMA request each, with an interrupt at every block end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "machine/audio_source.h"
#include "machine/bus.h"

namespace machine {

struct SoundCardConfig {
  uint16_t base_port = 0x220;
  int irq = 5;
  int dma_channel = 1;
  // After a reset is released, the Nth read of the read-status port is the
  // first to show the ready byte waiting; 1 = at once, -1 = never.
  int dsp_ready_reads = 3;
};

enum class CardInput { microphone = 0, cd = 1, line = 2 };

class SoundCard : public PortDevice {
 public:
  // Port offsets from the base.
  static constexpr uint16_t mixer_index = 0x04, mixer_data = 0x05;
  static constexpr uint16_t dsp_reset = 0x06, dsp_read_data = 0x0A;
  static constexpr uint16_t dsp_write = 0x0C, dsp_read_status = 0x0E;
  static constexpr uint16_t dsp_ack16 = 0x0F;

  // Status bit of the write-status and read-status ports.
  static constexpr uint8_t status_bit = 0x80;
  static constexpr uint8_t ready_byte = 0xAA;
  static constexpr uint8_t version_major = 3, version_minor = 2;

  // Mixer registers.
  static constexpr uint8_t mixer_reset = 0x00;
  static constexpr uint8_t mixer_voice = 0x04;
  static constexpr uint8_t mixer_mic = 0x0A;
  static constexpr uint8_t mixer_input_select = 0x0C;
  static constexpr uint8_t mixer_master = 0x22;
  static constexpr uint8_t mixer_fm = 0x26;
  static constexpr uint8_t mixer_cd = 0x28;
  static constexpr uint8_t mixer_line = 0x2E;
  static constexpr uint8_t input_select_default = 0x47;  // line

  // dma_write: hands one sample to the DMA channel, true when it was stored.
  // raise_irq: an edge on the card's interrupt line.
  SoundCard(SoundCardConfig config, std::function<bool(uint8_t)> dma_write,
            std::function<void()> raise_irq);
  void attach_to(Bus& bus);
  const SoundCardConfig& config() const { return config_; }

  void set_source(CardInput input, AudioSource* source);  // null: silence

  // Told what the card meets and does not model, as a short phrase ("DSP
  // command 0x42 (ignored)"), each time it meets it.
  using Unmodelled = std::function<void(const std::string& what)>;
  void set_unmodelled(Unmodelled unmodelled) { unmodelled_ = std::move(unmodelled); }

  // Carries out the samples that are due up to now_us, in order. after_irq is
  // called right after each block-end interrupt is raised, so the machine can
  // deliver it before the next sample; it may read and write the card's ports.
  void advance_to(uint64_t now_us, const std::function<void()>& after_irq);

  // For tests and tracing.
  bool high_speed() const;
  bool sampling() const;
  double rate_hz() const;
  uint8_t mixer_register(uint8_t index) const;
  uint64_t samples_taken() const;
  uint64_t samples_lost() const;  // overruns: the DMA did not take them
  // The write status shows busy for the next this many reads (on top of the
  // card's own busy times); a byte written meanwhile is lost.
  void set_busy_reads(int reads);
  // The reads after each byte the DSP takes during which its write status
  // shows busy: it is still taking the byte in.
  static constexpr int busy_reads_after_byte = 2;
  bool speaker_on() const { return speaker_; }
  bool paused() const { return transfer_ == Transfer::paused; }
  bool interrupt_pending() const { return irq8_pending_; }
  uint64_t now_us() const { return now_us_; }
  // The sample period in microseconds: 256 - time constant.
  uint32_t period_us() const { return 256u - time_constant_; }

  uint8_t port_read(uint16_t port) override;
  void port_write(uint16_t port, uint8_t value) override;

  ~SoundCard() override;
  SoundCard(const SoundCard&) = delete;
  SoundCard& operator=(const SoundCard&) = delete;

 private:
  static constexpr int read_buffer_size = 16;

  uint8_t read_status();
  uint8_t write_status();
  bool write_busy() const;
  uint8_t read_data();
  void reset_line(bool asserted);
  void dsp_byte(uint8_t value);
  void execute(uint8_t command);
  void push_read(uint8_t value);
  // What the DSP does with a byte written to it.
  enum class DspState {
    reset,       // the reset line is held: it takes nothing
    commands,    // it takes commands and their argument bytes
    high_speed,  // a high-speed command was taken: nothing more until a reset
  };
  // The running transfer, and what the end of its block does: a single
  // block (or the last one after the DSP was told to leave
  // auto-initialisation) ends it; auto-initialisation starts the next.
  enum class Transfer { none, running, paused };
  enum class BlockEnd { stop, next_block };

  void start_input(BlockEnd block_end, DspState state, uint32_t length);
  void announce_rate();
  void mixer_write(uint8_t value);
  void mixer_defaults();
  void update_gain();
  // One sample at the card's now; true when it ended a block and raised the
  // interrupt.
  bool take_sample();

  SoundCardConfig config_;
  std::function<bool(uint8_t)> dma_write_;
  std::function<void()> raise_irq_;
  Unmodelled unmodelled_;
  AudioSource* sources_[3] = {};
  uint64_t now_us_ = 0;
  bool advancing_ = false;

  // DSP
  DspState state_ = DspState::commands;
  // Status reads until the firmware puts the ready byte in the read buffer;
  // 0 none due. It counts on whatever the DSP is told meanwhile.
  int ready_countdown_ = 0;
  uint8_t read_buffer_[read_buffer_size] = {};
  int read_head_ = 0, read_count_ = 0;
  uint8_t last_read_ = 0xFF;
  uint8_t command_ = 0;
  int args_needed_ = 0, args_have_ = 0;
  uint8_t args_[2] = {};
  uint8_t time_constant_;
  uint16_t block_size_;  // block length - 1
  bool stereo_ = false;
  bool speaker_ = false;
  int busy_reads_ = 0;  // write-status reads still to show busy

  Transfer transfer_ = Transfer::none;
  BlockEnd block_end_ = BlockEnd::stop;
  uint64_t next_due_us_ = 0;
  uint32_t block_left_ = 0;
  bool right_channel_ = false;
  float held_value_ = 0.0f;
  bool irq8_pending_ = false;
  uint64_t taken_ = 0, lost_ = 0;

  // Mixer
  uint8_t mixer_index_ = 0;
  uint8_t mixer_[256] = {};
  CardInput selected_ = CardInput::line;
  double gain_ = 0.0;
};

// The ADC's conversion: clamp(round(128 + 127 * gain * x), 0, 255); a value
// that is not a number converts as silence (128).
uint8_t adc_sample(float x, double gain);
// The gain an input hears from the mixer registers: 0 when muted.
double mixer_gain(CardInput input, uint8_t volume_register);
// The input that mixer register 0x0C selects.
CardInput selected_input(uint8_t input_select);

}  // namespace machine
