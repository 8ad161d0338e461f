// The sound card interface against the emulated card, DMA controller and
// interrupt controllers: the DSP's reset and ready test, the DMA channel's
// ports, the capture buffer's page, the capture's start and stop sequences,
// the interrupt hook and the mixer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "machine/machine.h"
#include "pc/pc.h"
#include "soundcard/card_limits.h"
#include "soundcard/dma_capture.h"
#include "soundcard/dsp.h"
#include "soundcard/irq_hook.h"
#include "soundcard/mixer.h"
#include "startup/config.h"

namespace {

using tvk_test::MachineRig;
using tvk_test::PortAccess;
using Texts = std::vector<std::string>;

machine::MachineConfig card_config(int dma = 1, int irq = 5, int ready_reads = 3,
                                   unsigned kb = 640) {
  machine::MachineConfig config;
  config.card.base_port = 0x220;
  config.card.dma_channel = dma;
  config.card.irq = irq;
  config.card.dsp_ready_reads = ready_reads;
  config.conventional_kb = kb;
  return config;
}

// The writes only, as "out PORT VALUE".
Texts writes_of(const std::vector<PortAccess>& accesses) {
  Texts texts;
  for (const PortAccess& a : accesses)
    if (a.out) texts.push_back(tvk_test::port_access_text(a));
  return texts;
}

bool touches_mixer(const std::vector<PortAccess>& accesses) {
  for (const PortAccess& a : accesses)
    if (a.port == 0x224 || a.port == 0x225) return true;
  return false;
}

// ---- DSP ---------------------------------------------------------------------

TEST(DspReset, PulseHoldsTheLineForFourReads) {
  MachineRig rig(card_config());
  sb_base_port = 0x220;
  dsp_reset_pulse();
  EXPECT_EQ(rig.port_texts(), (Texts{"in 022e", "out 0226 01", "in 0226", "in 0226", "in 0226",
                                     "in 0226", "out 0226 00"}));
}

TEST(DspWrite, WaitsUntilTheWriteStatusIsClear) {
  for (int busy : {0, 1, 5}) {
    SCOPED_TRACE(busy);
    MachineRig rig(card_config());
    sb_base_port = 0x220;
    rig.machine().card().set_busy_reads(busy);
    dsp_write(0xD3);
    Texts expected(size_t(busy) + 1, "in 022c");
    expected.push_back("out 022c d3");
    EXPECT_EQ(rig.port_texts(), expected);
  }
}

struct ReadyCase {
  int ready_reads;   // the read of the status port that first shows the byte
  uint16_t italian;  // language_italian
  bool answers;
  const char* output;
};

TEST(DspInit, TheReadyByteMustComeWithinAHundredTries) {
  const ReadyCase cases[] = {
      {1, 0, true, ""},
      {100, 0, true, ""},
      {100, 1, true, ""},
      {101, 0, false,
       "* Unable to initialize sound card !!!\n\r* Try running again SETUP with correct "
       "values.\n\r"},
      {-1, 0, false,
       "* Unable to initialize sound card !!!\n\r* Try running again SETUP with correct "
       "values.\n\r"},
      {-1, 2, false,
       "* Impossibile inizializzare la scheda sonora!\n\r"
       "* Prova ad eseguire nuovamente SETUP con i giusti parametri.\n\r"},
  };
  for (const ReadyCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "ready on read " << c.ready_reads << ", language " << c.italian);
    MachineRig rig(card_config(1, 5, c.ready_reads));
    std::string out, err;
    rig.machine().capture_output(&out, &err);
    sb_base_port = 0x220;
    language_italian = c.italian;
    const int status = rig.run([] { dsp_init(); });
    EXPECT_EQ(out, c.output);
    EXPECT_EQ(err, "");

    const std::vector<PortAccess> accesses = rig.ports();
    size_t status_reads = 0;
    for (const PortAccess& a : accesses) status_reads += (!a.out && a.port == 0x22E) ? 1 : 0;
    if (c.answers) {
      EXPECT_EQ(status, 0);
      // The pulse's own read, then one a try up to the answer.
      EXPECT_EQ(status_reads, size_t(1 + c.ready_reads));
      const Texts writes = writes_of(accesses);
      ASSERT_EQ(writes.size(), 4u);
      EXPECT_EQ(writes[2], "out 022c a0");
      EXPECT_EQ(writes[3], "out 022c d3");
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(status_reads, 101u);
      EXPECT_EQ(writes_of(accesses), (Texts{"out 0226 01", "out 0226 00"}));
    }
  }
}

// A DSP that answers from a script: the read-status port shows a byte
// waiting on every read, the data port gives the scripted bytes in turn.
class ScriptedDsp : public machine::PortDevice {
 public:
  explicit ScriptedDsp(std::vector<uint8_t> data) : data_(std::move(data)) {}
  uint8_t port_read(uint16_t port) override {
    switch (port - 0x220) {
      case 0x0E:
        return 0xFF;
      case 0x0A:
        return next_ < data_.size() ? data_[next_++] : 0x00;
      default:
        return 0x7F;
    }
  }
  void port_write(uint16_t, uint8_t) override {}
  size_t consumed() const { return next_; }

 private:
  std::vector<uint8_t> data_;
  size_t next_ = 0;
};

TEST(DspInit, ADataByteOtherThanTheReadyByteIsConsumedAndCostsATry) {
  for (size_t wrong : {size_t(99), size_t(100)}) {
    SCOPED_TRACE(wrong);
    MachineRig rig(card_config());
    std::vector<uint8_t> script(wrong, 0x55);
    script.push_back(0xAA);
    ScriptedDsp dsp(script);
    rig.machine().bus().attach(0x220, 16, &dsp);
    std::string out, err;
    rig.machine().capture_output(&out, &err);
    sb_base_port = 0x220;
    const int status = rig.run([] { dsp_init(); });
    EXPECT_EQ(status, wrong < 100 ? 0 : 1);
    EXPECT_EQ(dsp.consumed(), wrong < 100 ? wrong + 1 : 100u);
  }
}

TEST(DspTimeConstant, ReadsTheStatusThenSendsTheCommandAndItsByte) {
  MachineRig rig(card_config());
  sb_base_port = 0x220;
  dsp_set_time_constant(211);
  // The card is busy for two reads after each byte it takes, so the byte
  // after the command waits for a third.
  EXPECT_EQ(rig.port_texts(), (Texts{"in 022e", "in 022c", "out 022c 40", "in 022c", "in 022c",
                                     "in 022c", "out 022c d3"}));
}

// ---- The card's settings ---------------------------------------------------------------

TEST(CardLimits, EightBasePortsThreeSettingsKinds) {
  std::vector<uint32_t> valid;
  for (uint32_t port = 0; port <= 0xFFFF; ++port)
    if (card_base_port_valid(uint16_t(port))) valid.push_back(port);
  EXPECT_EQ(valid, (std::vector<uint32_t>{0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x280}));
  for (uint32_t port : valid) EXPECT_GE(port + card_port_offset_lowest, 0x100u);

  std::vector<uint16_t> hooked, offered, channels;
  for (uint16_t n = 0; n < 64; ++n) {
    if (card_irq_hooked(n)) hooked.push_back(n);
    if (card_irq_offered(n)) offered.push_back(n);
    if (card_dma_channel_valid(n)) channels.push_back(n);
  }
  EXPECT_EQ(hooked, (std::vector<uint16_t>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(offered, (std::vector<uint16_t>{3, 4, 5, 6, 7}));
  EXPECT_EQ(channels, (std::vector<uint16_t>{0, 1, 2, 3}));
  EXPECT_FALSE(card_irq_hooked(0xFFFF));
  EXPECT_FALSE(card_dma_channel_valid(0xFFFF));
}

// ---- DMA ports and the capture buffer ---------------------------------------------

struct PortsCase {
  uint16_t channel;
  uint16_t page_port, address_port, count_port;
  uint8_t channel_bits;
};

TEST(CardPortsSetup, TheChannelChoosesTheControllerPorts) {
  const PortsCase cases[] = {
      {0, 0x87, 0x00, 0x01, 0}, {1, 0x83, 0x02, 0x03, 1},      {2, 0x81, 0x04, 0x05, 2},
      {3, 0x82, 0x06, 0x07, 3}, {4, 0x83, 0x02, 0x03, 1},      {5, 0x83, 0x02, 0x03, 1},
      {7, 0x83, 0x02, 0x03, 1}, {0xFFFF, 0x83, 0x02, 0x03, 1},
  };
  for (const PortsCase& c : cases) {
    SCOPED_TRACE(c.channel);
    card_ports_setup(c.channel);
    EXPECT_EQ(dma_page_port, c.page_port);
    EXPECT_EQ(dma_address_port, c.address_port);
    EXPECT_EQ(dma_count_port, c.count_port);
    EXPECT_EQ(dma_channel_bits, c.channel_bits);
  }
}

TEST(CardPortsSetup, TheInterruptLineGivesVectorAndMaskBit) {
  struct LineCase {
    uint16_t irq;
    uint8_t vector, mask;
  };
  // Only the lines the hook takes, 2..7, have a mask bit: not the timer's
  // and the keyboard's, and none past the master's eight (no shift past the
  // byte).
  const LineCase cases[] = {{0, 0x08, 0x00},  {1, 0x09, 0x00},  {2, 0x0A, 0x04},
                            {5, 0x0D, 0x20},  {7, 0x0F, 0x80},  {8, 0x10, 0x00},
                            {15, 0x17, 0x00}, {40, 0x30, 0x00}, {0xFFFF, 0x07, 0x00}};
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.irq);
    irq_number = c.irq;
    card_ports_setup(1);
    EXPECT_EQ(irq_vector, c.vector);
    EXPECT_EQ(irq_line_mask, c.mask);
    EXPECT_EQ(pic_mask_port, 0x21);
  }
}

TEST(DmaPage, TheFirstPageStartAtOrAboveTheBlock) {
  struct PageCase {
    uint32_t linear;
    uint8_t page;
  };
  const PageCase cases[] = {
      {0x00000, 0}, {0x00001, 1}, {0x0FFFF, 1},  {0x10000, 1}, {0x10001, 2},
      {0x1A004, 2}, {0x90000, 9}, {0x9FFF0, 10}, {0xF0001, 0},  // page 16 keeps its low four bits
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.linear);
    EXPECT_EQ(dma_page_for(c.linear), c.page);
  }
}

TEST(CaptureBufferAlloc, TheBufferLiesInsideTheReservationWhereverTheBlockStarts) {
  // Blocks placed just past a page start (the worst case: the buffer is a
  // whole page further on), in the middle of a page and just before one.
  for (uint32_t block_header_at : {0x20000u, 0x28000u, 0x2FFF0u}) {
    SCOPED_TRACE(testing::Message() << std::hex << block_header_at);
    MachineRig rig(card_config());
    const uint32_t filler = block_header_at - machine::Memory::heap_start - 4;
    ASSERT_FALSE(pc::is_null(pc::farmalloc(filler)));
    capture_buffer_alloc();
    ASSERT_EQ(pc::linear(capture_block), block_header_at + 4);

    const uint32_t buffer = pc::linear(capture_buffer);
    EXPECT_EQ(capture_buffer.offset, 0);
    EXPECT_EQ(buffer, uint32_t(dma_page) << 16);
    EXPECT_GE(buffer, pc::linear(capture_block));
    // The heap places the next block right behind the reservation.
    const pc::far_ptr next = pc::farmalloc(16);
    ASSERT_FALSE(pc::is_null(next));
    EXPECT_GE(pc::linear(next), buffer + 1024);
  }
}

// Before the card writes, the buffer holds its silence, 128, whatever the
// memory held before; the bytes around the buffer are left alone.
TEST(CaptureBufferAlloc, TheBufferStartsWithTheCardsSilence) {
  MachineRig rig(card_config());
  uint8_t* memory = rig.machine().memory().data();
  std::memset(memory + machine::Memory::heap_start, 0x5A, 0x30000);
  capture_buffer_alloc();
  const uint32_t buffer = pc::linear(capture_buffer);
  int silent = 0;
  for (uint32_t i = 0; i < 1024; ++i) silent += memory[buffer + i] == 0x80 ? 1 : 0;
  EXPECT_EQ(silent, 1024);
  EXPECT_EQ(memory[buffer - 1], 0x5A);
  EXPECT_EQ(memory[buffer + 1024], 0x5A);
}

TEST(CaptureBufferAlloc, ShortMemoryEndsTheProgramWithOneLine) {
  struct MemoryCase {
    unsigned kb;
    uint16_t italian;
    int status;
    const char* output;
  };
  const MemoryCase cases[] = {
      {128, 0, 1, "* Memory allocation error\n"},
      {128, 1, 1, "* Errore di allocazione della memoria\n"},
      {640, 0, 0, ""},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.kb);
    MachineRig rig(card_config(1, 5, 3, c.kb));
    std::string out, err;
    rig.machine().capture_output(&out, &err);
    language_italian = c.italian;
    EXPECT_EQ(rig.run([] { capture_buffer_alloc(); }), c.status);
    EXPECT_EQ(out, c.output);
    EXPECT_EQ(rig.machine().memory().blocks_in_use(), c.status == 0 ? 1u : 0u);
  }
}

TEST(CaptureBufferRelease, FreesTheOneBlock) {
  MachineRig rig(card_config());
  const pc::far_ptr other = pc::farmalloc(100);
  capture_buffer_alloc();
  ASSERT_EQ(rig.machine().memory().blocks_in_use(), 2u);
  capture_buffer_release();
  EXPECT_EQ(rig.machine().memory().blocks_in_use(), 1u);
  // The other block is the one still held: freeing it empties the heap.
  pc::farfree(other);
  EXPECT_EQ(rig.machine().memory().blocks_in_use(), 0u);
}

// ---- Capture start and stop -----------------------------------------------------

struct StartCase {
  uint16_t channel;
  Texts controller;  // the writes to the DMA controller, in order
};

TEST(CaptureStart, ProgramsTheControllerThenTheDsp) {
  const StartCase cases[] = {
      {0,
       {"out 000a 04", "out 000c 01", "out 000b 54", "out 0087 02", "out 0000 00", "out 0000 00",
        "out 0001 ff", "out 0001 03", "out 000a 00"}},
      {1,
       {"out 000a 05", "out 000c 01", "out 000b 55", "out 0083 02", "out 0002 00", "out 0002 00",
        "out 0003 ff", "out 0003 03", "out 000a 01"}},
      {2,
       {"out 000a 06", "out 000c 01", "out 000b 56", "out 0081 02", "out 0004 00", "out 0004 00",
        "out 0005 ff", "out 0005 03", "out 000a 02"}},
      {3,
       {"out 000a 07", "out 000c 01", "out 000b 57", "out 0082 02", "out 0006 00", "out 0006 00",
        "out 0007 ff", "out 0007 03", "out 000a 03"}},
      // Channel 1's ports, and its bits in the mask and mode bytes.
      {4,
       {"out 000a 05", "out 000c 01", "out 000b 55", "out 0083 02", "out 0002 00", "out 0002 00",
        "out 0003 ff", "out 0003 03", "out 000a 01"}},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.channel);
    MachineRig rig(card_config(c.channel & 3));
    sb_base_port = 0x220;
    dma_channel = c.channel;
    // Above 256 the rate is clamped to 8,000 Hz: the card gets its 131.
    time_constant = 0x1D3;
    card_ports_setup(dma_channel);
    dma_page = 2;
    capture_start(1024);

    Texts expected = c.controller;
    for (const char* dsp : {"out 022c 40", "out 022c 83", "out 022c 48", "out 022c ff",
                            "out 022c 03", "out 022c 98"}) {
      expected.push_back(dsp);
    }
    EXPECT_EQ(writes_of(rig.ports()), expected);

    // Every DSP byte waits for the write status first.
    const Texts all = rig.port_texts();
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].rfind("out 022c", 0) == 0) {
        ASSERT_GT(i, 0u);
        EXPECT_EQ(all[i - 1], "in 022c");
      }
    }
  }
}

TEST(CaptureStart, TheCardFillsTheBufferPassAfterPassUntilTheStop) {
  tvk_test::ToneSource tone(1000.0, 0.8);
  MachineRig rig(card_config(3, 5));
  rig.machine().card().set_source(machine::CardInput::line, &tone);
  sb_base_port = 0x220;
  dma_channel = 3;
  irq_number = 5;
  time_constant = 211;
  card_ports_setup(dma_channel);
  dsp_init();
  capture_buffer_alloc();
  irq_hook_install();
  mixer_defaults();
  mixer_write(mixer_reg_line_volume, 0xFF);  // 0 dB: the tone at full size
  capture_start(uint16_t(capture_length));
  EXPECT_TRUE(rig.machine().card().high_speed());

  pc::delay(200);  // about four passes at 22,222 Hz
  const machine::Dma8237& dma = rig.machine().dma();
  EXPECT_FALSE(dma.masked(3));
  EXPECT_EQ(dma.page(3), dma_page);
  EXPECT_EQ(dma.mode(3), 0x57);
  int low = 255, high = 0;
  for (uint16_t i = 0; i < 1024; ++i) {
    const int s = pc::peekb(pc::far_ptr{capture_buffer.segment, i});
    low = std::min(low, s);
    high = std::max(high, s);
  }
  EXPECT_LT(low, 60);
  EXPECT_GT(high, 196);
  // The handler acknowledged every pass: no line stays in service.
  EXPECT_EQ(rig.machine().pic().in_service(0), 0);
  EXPECT_EQ(rig.machine().card().samples_lost(), 0u);

  capture_stop();
  EXPECT_FALSE(rig.machine().card().high_speed());
  EXPECT_FALSE(rig.machine().card().sampling());
  const uint64_t taken = rig.machine().card().samples_taken();
  pc::delay(100);
  EXPECT_EQ(rig.machine().card().samples_taken(), taken);
}

// The wait before the DC offset is measured: one pass of 1024 samples at the
// card's rate, rounded up to a millisecond, then 5 ms for the card's start.
// After it the card has written the whole buffer once, and not much more.
TEST(CaptureStart, TheFirstPassTakesOnePassAtTheCardsRateAndAMargin) {
  struct Case {
    uint32_t tc;
    unsigned ms;
  };
  const Case cases[] = {
      {131, 128 + 5},                 // 8,000 Hz: exactly 128 ms
      {211, 47 + 5},                  // 45 us a sample: 46.08 ms
      {234, 23 + 5},                  // 45,454 Hz: 22.528 ms
      {0, 128 + 5},                   // the card is given 131
      {300, 128 + 5}, {240, 23 + 5},  // the card is given 234
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tc);
    MachineRig rig(card_config());
    sb_base_port = 0x220;
    dma_channel = 1;
    irq_number = 5;
    time_constant = c.tc;
    EXPECT_EQ(capture_first_pass_ms(), c.ms);
    card_ports_setup(dma_channel);
    dsp_init();
    capture_buffer_alloc();
    capture_start(uint16_t(capture_length));
    pc::delay(capture_first_pass_ms());
    const uint64_t taken = rig.machine().card().samples_taken();
    const double rate = rig.machine().card().rate_hz();
    EXPECT_GE(taken, 1024u);
    EXPECT_LT(double(taken), 1024 + rate * 0.006);
    capture_stop();
  }
}

TEST(CaptureStop, ResetsFirstThenSendsTheCommandsWithTheirPauses) {
  MachineRig rig(card_config());
  sb_base_port = 0x220;
  struct Timed {
    std::string access;
    uint16_t port;
    uint64_t us;
  };
  std::vector<Timed> timed;
  machine::Machine& m = rig.machine();
  m.bus().set_tracer([&](bool out, uint16_t port, uint8_t value) {
    timed.push_back(
        {tvk_test::port_access_text(PortAccess{0, out, port, value}), port, m.clock().now_us()});
  });
  const uint64_t start = m.clock().now_us();
  capture_stop();
  const uint64_t end = m.clock().now_us();
  m.bus().set_tracer(nullptr);

  std::vector<Timed> writes;
  for (const Timed& t : timed)
    if (t.access.rfind("out", 0) == 0) writes.push_back(t);
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(timed.front().access, "in 022e");
  EXPECT_EQ(writes[0].access, "out 0226 01");
  EXPECT_EQ(writes[1].access, "out 0226 00");
  EXPECT_EQ(writes[2].access, "out 022c d0");
  EXPECT_EQ(writes[3].access, "out 022c da");
  EXPECT_EQ(writes[4].access, "out 022c d0");
  EXPECT_EQ(writes[1].us - start, 0u);
  EXPECT_EQ(writes[2].us - start, 4000u);
  EXPECT_EQ(writes[3].us - start, 7000u);
  EXPECT_EQ(writes[4].us - start, 10000u);
  EXPECT_EQ(end - start, 60000u);
  // Only the card's ports: the DMA controller is not touched.
  for (const Timed& t : timed) EXPECT_TRUE(t.port >= 0x220 && t.port < 0x230) << t.access;
}

// ---- Interrupt hook ------------------------------------------------------------------

TEST(IrqHook, InstallOpensOnlyTheCardsBitAndRestorePutsItBackAsFound) {
  struct HookCase {
    uint16_t irq;
    uint8_t mask_before;
  };
  const HookCase cases[] = {{5, 0xB8}, {5, 0x00}, {5, 0xFF}, {2, 0xFB}, {2, 0xB8}, {7, 0x7F}};
  for (const HookCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "irq " << c.irq << " mask " << std::hex << int(c.mask_before));
    MachineRig rig(card_config());
    pc::outp(0x21, c.mask_before);
    irq_number = c.irq;
    card_ports_setup(1);
    const uint8_t vector = uint8_t(8 + c.irq);
    const pc::interrupt_handler before = pc::getvect(vector);
    const uint8_t bit = uint8_t(1u << c.irq);

    irq_hook_install();
    EXPECT_EQ(rig.machine().pic().mask(0), uint8_t(c.mask_before & ~bit));
    EXPECT_EQ(pc::getvect(vector), &irq_handler);
    EXPECT_EQ(saved_irq_vector, before);
    EXPECT_TRUE(rig.machine().interrupts_enabled());

    // The card's bit goes back as install found it, masked or open.
    irq_hook_restore();
    EXPECT_EQ(rig.machine().pic().mask(0), c.mask_before);
    EXPECT_EQ(pc::getvect(vector), before);
    EXPECT_TRUE(rig.machine().interrupts_enabled());
  }
}

// Every access to the master's mask during install and restore, with the
// interrupt flag and the owner of the card's vector at that moment: the line
// is masked while its vector changes, and all of it runs with interrupts
// off. A line open before the program (mask 00) shows each step's byte.
TEST(IrqHook, InstallAndRestoreOrderTheMaskTheFlagAndTheVector) {
  // Each access as "in" or "out VALUE", then the interrupt flag (cli/sti)
  // and the vector's owner (bios/ours).
  struct Case {
    uint8_t mask_before;
    Texts install, restore;
  };
  const Case cases[] = {
      {0xB8,  // line 5 masked, as the BIOS leaves it
       {"in cli bios", "out b8 cli bios", "in cli ours", "out 98 cli ours"},
       {"in cli ours", "out b8 cli ours"}},
      {0x00,  // every line open: each step's byte shows
       {"in cli bios", "out 20 cli bios", "in cli ours", "out 00 cli ours"},
       {"in cli ours", "out 20 cli ours", "in cli bios", "out 00 cli bios"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << std::hex << int(c.mask_before));
    MachineRig rig(card_config());
    machine::Machine& m = rig.machine();
    pc::outp(0x21, c.mask_before);
    irq_number = 5;
    card_ports_setup(1);
    Texts seen;
    m.bus().set_tracer([&](bool out, uint16_t port, uint8_t value) {
      if (port != 0x21) return;
      char byte[4];
      std::snprintf(byte, sizeof byte, "%02x", value);
      // A read's value is the device's business.
      std::string line = out ? std::string("out ") + byte : std::string("in");
      line += m.interrupts_enabled() ? " sti" : " cli";
      line += m.vector(0x0D) == &irq_handler ? " ours" : " bios";
      seen.push_back(line);
    });
    ASSERT_TRUE(m.interrupts_enabled());
    irq_hook_install();
    EXPECT_TRUE(m.interrupts_enabled());
    EXPECT_EQ(seen, c.install) << "install";
    seen.clear();
    irq_hook_restore();
    EXPECT_TRUE(m.interrupts_enabled());
    EXPECT_EQ(seen, c.restore) << "restore";
    m.bus().set_tracer(nullptr);
  }
}

// The timer's and the keyboard's lines keep their handlers, and lines past
// the master's eight have none there.
TEST(IrqHook, TheTimersTheKeyboardsAndLinesBeyondTheMasterAreNotHooked) {
  for (uint16_t irq : {0, 1, 8, 10, 40}) {
    SCOPED_TRACE(irq);
    MachineRig rig(card_config());
    irq_number = irq;
    card_ports_setup(1);
    std::vector<pc::interrupt_handler> vectors;
    for (int v = 0; v < 256; ++v) vectors.push_back(pc::getvect(uint8_t(v)));
    rig.clear_traces();
    irq_hook_install();
    irq_hook_restore();
    EXPECT_TRUE(rig.ports().empty());
    for (int v = 0; v < 256; ++v) EXPECT_EQ(pc::getvect(uint8_t(v)), vectors[size_t(v)]) << v;
  }
}

TEST(IrqHandler, AcknowledgesTheCardThenBothControllers) {
  MachineRig rig(card_config());
  sb_base_port = 0x240;
  irq_handler();
  EXPECT_EQ(rig.port_texts(), (Texts{"in 024e", "in 024f", "out 00a0 20", "out 0020 20"}));
}

// ---- Mixer ---------------------------------------------------------------------------

TEST(MixerWrite, IndexThenAMillisecondThenValue) {
  MachineRig rig(card_config());
  sb_base_port = 0x220;
  std::vector<uint64_t> times;
  Texts accesses;
  machine::Machine& m = rig.machine();
  m.bus().set_tracer([&](bool out, uint16_t port, uint8_t value) {
    accesses.push_back(tvk_test::port_access_text(PortAccess{0, out, port, value}));
    times.push_back(m.clock().now_us());
  });
  mixer_write(0x2E, 0x99);
  m.bus().set_tracer(nullptr);
  EXPECT_EQ(accesses, (Texts{"out 0224 2e", "out 0225 99"}));
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[1] - times[0], 1000u);
  EXPECT_EQ(m.card().mixer_register(0x2E), 0x99);
}

TEST(MixerDefaults, SelectsTheLineAndGivesItsVolumeOnly) {
  MachineRig rig(card_config());
  sb_base_port = 0x220;
  line_volume = cd_volume = mic_volume = 0;
  input_source = 0;
  mixer_defaults();
  EXPECT_EQ(writes_of(rig.ports()),
            (Texts{"out 0224 0c", "out 0225 47", "out 0224 2e", "out 0225 aa"}));
  EXPECT_EQ(line_volume, 0xAA);
  EXPECT_EQ(cd_volume, 0xAA);
  EXPECT_EQ(mic_volume, 7);
  EXPECT_EQ(input_source, 0x47);
}

struct SwitchCase {
  MixerInput input;
  Texts writes;
  const char* label;  // at column 21, row 25
  const char* value;  // at column 57, row 25
  uint8_t source;
};

TEST(InputSwitch, SelectsZeroesTheOthersAndRestoresTheVolume) {
  const SwitchCase cases[] = {
      {MixerInput::line,
       {"out 0224 0c", "out 0225 47", "out 0224 28", "out 0225 00", "out 0224 0a", "out 0225 00",
        "out 0224 2e", "out 0225 33"},
       "LINE  IN ",
       " 3 ",
       0x47},
      {MixerInput::cd,
       {"out 0224 0c", "out 0225 43", "out 0224 2e", "out 0225 00", "out 0224 0a", "out 0225 00",
        "out 0224 28", "out 0225 cc"},
       " CD  IN  ",
       " 12 ",
       0x43},
      {MixerInput::microphone,
       {"out 0224 0c", "out 0225 41", "out 0224 28", "out 0225 00", "out 0224 2e", "out 0225 00",
        "out 0224 0a", "out 0225 05"},
       " MIC  IN ",
       " 5 ",
       0x41},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.label);
    MachineRig rig(card_config());
    rig.graphics();
    sb_base_port = 0x220;
    line_volume = 0x33;
    cd_volume = 0xCC;
    mic_volume = 5;
    rig.clear_traces();
    input_switch(c.input);
    EXPECT_EQ(writes_of(rig.ports()), c.writes);
    EXPECT_EQ(rig.text_at(21, 25, 9), c.label);
    EXPECT_EQ(rig.text_at(57, 25, std::string(c.value).size()), c.value);
    EXPECT_EQ(input_source, c.source);
    // The stored volumes are kept; only the registers were zeroed.
    EXPECT_EQ(line_volume, 0x33);
    EXPECT_EQ(cd_volume, 0xCC);
    EXPECT_EQ(mic_volume, 5);
    for (unsigned attr : rig.attributes_at(21, 25, 9)) EXPECT_EQ(attr & 0x0F, 10u);
  }
}

struct StepCase {
  uint8_t source;
  uint8_t volume;
  VolumeStep direction;
  uint8_t after;
  const char* readout;  // nullptr: nothing written
  uint8_t reg;
};

TEST(InputVolumeStep, StepsTheSelectedInputWithinItsBounds) {
  const StepCase cases[] = {
      {0x47, 0xAA, VolumeStep::up, 0xBB, " 11 ", 0x2E},
      {0x47, 0xEE, VolumeStep::up, 0xFF, " 15 ", 0x2E},
      {0x47, 0xFF, VolumeStep::up, 0xFF, nullptr, 0x2E},
      {0x47, 0x11, VolumeStep::down, 0x00, " 0 ", 0x2E},
      {0x47, 0x00, VolumeStep::down, 0x00, nullptr, 0x2E},
      {0x43, 0xAA, VolumeStep::down, 0x99, " 9 ", 0x28},
      {0x43, 0xFF, VolumeStep::up, 0xFF, nullptr, 0x28},
      {0x41, 6, VolumeStep::up, 7, " 7 ", 0x0A},
      {0x41, 7, VolumeStep::up, 7, nullptr, 0x0A},
      {0x41, 0, VolumeStep::down, 0, nullptr, 0x0A},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.source) << " " << int(c.volume));
    MachineRig rig(card_config());
    rig.graphics();
    sb_base_port = 0x220;
    input_source = c.source;
    line_volume = cd_volume = 0x55;
    mic_volume = 3;
    uint8_t& stored = c.source == 0x47 ? line_volume : c.source == 0x43 ? cd_volume : mic_volume;
    stored = c.volume;
    rig.clear_traces();
    input_volume_step(c.direction);
    EXPECT_EQ(stored, c.after);
    // The other inputs' volumes are left alone.
    if (c.source != 0x47) {
      EXPECT_EQ(line_volume, 0x55);
    }
    if (c.source != 0x43) {
      EXPECT_EQ(cd_volume, 0x55);
    }
    if (c.source != 0x41) {
      EXPECT_EQ(mic_volume, 3);
    }
    if (c.readout == nullptr) {
      EXPECT_FALSE(touches_mixer(rig.ports()));
      EXPECT_EQ(rig.characters_drawn(), 0u);
    } else {
      char value[3];
      std::snprintf(value, sizeof value, "%02x", c.after);
      char reg[3];
      std::snprintf(reg, sizeof reg, "%02x", c.reg);
      EXPECT_EQ(writes_of(rig.ports()),
                (Texts{std::string("out 0224 ") + reg, std::string("out 0225 ") + value}));
      EXPECT_EQ(rig.text_at(57, 25, std::string(c.readout).size()), c.readout);
    }
  }
}

// The text and the port accesses of one volume step on one timeline: the
// readout is written first, then the mixer register.
TEST(InputVolumeStep, TheReadoutComesBeforeTheMixer) {
  struct Case {
    VolumeStep direction;
    Texts timeline;
  };
  const Case cases[] = {
      {VolumeStep::up,  // 0xAA to 0xBB: " 11 "
       {"text 57,25  ", "text 58,25 1", "text 59,25 1", "text 60,25  ", "out 0224 2e",
        "out 0225 bb"}},
      {VolumeStep::down,  // 0xAA to 0x99: " 9 "
       {"text 57,25  ", "text 58,25 9", "text 59,25  ", "out 0224 2e", "out 0225 99"}},
  };
  for (const Case& c : cases) {
    MachineRig rig(card_config());
    rig.graphics();
    sb_base_port = 0x220;
    input_source = 0x47;
    line_volume = 0xAA;
    machine::Machine& m = rig.machine();
    Texts timeline;
    m.vga().set_char_tracer([&](int column, int row, uint8_t, uint8_t ch) {
      timeline.push_back("text " + std::to_string(column + 1) + "," + std::to_string(row + 1) +
                         " " + char(ch));
    });
    m.bus().set_tracer([&](bool out, uint16_t port, uint8_t value) {
      if (port == 0x224 || port == 0x225)
        timeline.push_back(tvk_test::port_access_text(PortAccess{0, out, port, value}));
    });
    input_volume_step(c.direction);
    m.vga().set_char_tracer(nullptr);
    m.bus().set_tracer(nullptr);
    EXPECT_EQ(timeline, c.timeline);
  }
}

TEST(InputReadoutRedraw, UsesTheShorterLabelsAndWritesNoRegister) {
  struct RedrawCase {
    uint8_t source;
    const char* label;
    const char* value;
  };
  const RedrawCase cases[] = {
      {0x47, "LINE IN ", " 10 "}, {0x43, " CD  IN ", " 4 "}, {0x41, " MIC  IN ", " 7 "}};
  for (const RedrawCase& c : cases) {
    SCOPED_TRACE(c.label);
    MachineRig rig(card_config());
    rig.graphics();
    sb_base_port = 0x220;
    input_source = c.source;
    line_volume = 0xAA;
    cd_volume = 0x44;
    mic_volume = 7;
    rig.clear_traces();
    input_readout_redraw();
    EXPECT_FALSE(touches_mixer(rig.ports()));
    EXPECT_EQ(rig.text_at(21, 25, std::string(c.label).size()), c.label);
    EXPECT_EQ(rig.text_at(57, 25, std::string(c.value).size()), c.value);
  }
}

}  // namespace
