// STUB: replaced by the sound card implementation.
#include "machine/soundcard.h"
namespace machine {
struct SoundCard::State {};
SoundCard::SoundCard(SoundCardConfig config, std::function<bool(uint8_t)>, std::function<void()>)
    : config_(config), s_(new State) {}
SoundCard::~SoundCard() { delete s_; }
void SoundCard::attach_to(Bus& bus) { bus.attach(config_.base_port, 16, this); }
void SoundCard::set_source(CardInput, AudioSource*) {}
void SoundCard::advance_to(uint64_t, const std::function<void()>&) {}
bool SoundCard::high_speed() const { return false; }
bool SoundCard::sampling() const { return false; }
double SoundCard::rate_hz() const { return 0; }
uint8_t SoundCard::mixer_register(uint8_t) const { return 0; }
uint64_t SoundCard::samples_taken() const { return 0; }
uint64_t SoundCard::samples_lost() const { return 0; }
void SoundCard::set_busy_reads(int) {}
uint8_t SoundCard::port_read(uint16_t) { return 0xFF; }
void SoundCard::port_write(uint16_t, uint8_t) {}
uint8_t adc_sample(float, double) { return 128; }
double mixer_gain(CardInput, uint8_t) { return 0; }
}  // namespace machine
