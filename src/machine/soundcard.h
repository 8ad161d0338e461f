// A Sound Blaster Pro-class card: the DSP (reset, commands, high-speed
// auto-init 8-bit input), the mixer (index/data registers, input select and
// volumes) and the ADC that turns the selected input into unsigned bytes at
// the DSP's rate, one DMA request each, with an interrupt at every block end.
#pragma once

#include <cstdint>
#include <functional>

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

  // dma_write: hands one sample to the DMA channel, true when it was stored.
  // raise_irq: an edge on the card's interrupt line.
  SoundCard(SoundCardConfig config, std::function<bool(uint8_t)> dma_write,
            std::function<void()> raise_irq);
  void attach_to(Bus& bus);
  const SoundCardConfig& config() const { return config_; }

  void set_source(CardInput input, AudioSource* source);  // null: silence

  // Carries out the samples that are due up to now_us, in order. after_irq is
  // called right after each block-end interrupt is raised, so the machine can
  // deliver it before the next sample.
  void advance_to(uint64_t now_us, const std::function<void()>& after_irq);

  // For tests and tracing.
  bool high_speed() const;
  bool sampling() const;
  double rate_hz() const;
  uint8_t mixer_register(uint8_t index) const;
  uint64_t samples_taken() const;
  uint64_t samples_lost() const;  // overruns: the DMA did not take them
  void set_busy_reads(int reads);  // the write status shows busy this many reads

  uint8_t port_read(uint16_t port) override;
  void port_write(uint16_t port, uint8_t value) override;

 private:
  SoundCardConfig config_;
  struct State;
  State* s_;  // owned; defined by the implementation
 public:
  ~SoundCard() override;
  SoundCard(const SoundCard&) = delete;
  SoundCard& operator=(const SoundCard&) = delete;
};

// The ADC's conversion: clamp(round(128 + 127 * gain * x), 0, 255).
uint8_t adc_sample(float x, double gain);
// The gain an input hears from the mixer registers: 0 when muted.
double mixer_gain(CardInput input, uint8_t volume_register);

}  // namespace machine
