// The machine's core as pc.h shows it to the program: the port bus and its
// empty slots, the far heap in conventional memory, the 20-bit address wrap,
// the vector table and the BIOS's interrupt handlers, the program's exit,
// standard output and standard error, and virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "machine/bus.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "pc/pc.h"

namespace {

using machine::Bus;
using machine::Clock;
using machine::Machine;
using machine::MachineConfig;
using machine::Memory;

// A device that answers each port with its low byte plus one and records
// every write.
class EchoDevice : public machine::PortDevice {
 public:
  uint8_t port_read(uint16_t port) override { return uint8_t(port + 1); }
  void port_write(uint16_t port, uint8_t value) override { writes.push_back({port, value}); }
  struct Write {
    uint16_t port;
    uint8_t value;
    bool operator==(const Write&) const = default;
  };
  std::vector<Write> writes;
};

TEST(Bus, PortsNobodyOwnsReadFFAndSwallowWrites) {
  Bus bus;
  EchoDevice device;
  bus.attach(0x220, 16, &device);
  for (uint16_t port : {0x000, 0x21F, 0x230, 0x280, 0x388, 0xFFFF}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(bus.read(port), 0xFF);
    bus.write(port, 0x12);
  }
  EXPECT_TRUE(device.writes.empty());
  EXPECT_EQ(bus.read(0x220), 0x21);
  EXPECT_EQ(bus.read(0x22F), 0x30);
  bus.write(0x22C, 0xE1);
  EXPECT_EQ(device.writes, (std::vector<EchoDevice::Write>{{0x22C, 0xE1}}));

  bus.detach(0x220, 8);
  EXPECT_EQ(bus.read(0x227), 0xFF);
  EXPECT_EQ(bus.read(0x228), 0x29);
}

TEST(Bus, AttachStopsAtTheTopOfThePortSpaceAndTheLaterOwnerWins) {
  Bus bus;
  EchoDevice first, second;
  bus.attach(0xFFFE, 4, &first);
  EXPECT_EQ(bus.read(0xFFFF), 0x00);  // 0xFFFF + 1 in a byte
  EXPECT_EQ(bus.read(0x0000), 0xFF);  // no wrap to port 0
  EXPECT_EQ(bus.read(0x0001), 0xFF);
  bus.attach(0xFFFF, 1, &second);
  bus.write(0xFFFF, 7);
  bus.write(0xFFFE, 8);
  EXPECT_EQ(second.writes, (std::vector<EchoDevice::Write>{{0xFFFF, 7}}));
  EXPECT_EQ(first.writes, (std::vector<EchoDevice::Write>{{0xFFFE, 8}}));
}

TEST(Bus, TheTracerSeesEveryAccessOwnedOrNot) {
  Bus bus;
  EchoDevice device;
  bus.attach(0x22A, 1, &device);
  std::vector<std::string> lines;
  bus.set_tracer([&](bool out, uint16_t port, uint8_t value) {
    char line[32];
    std::snprintf(line, sizeof line, "%s %04x %02x", out ? "out" : "in", port, value);
    lines.push_back(line);
  });
  bus.write(0x226, 1);
  bus.read(0x22A);
  bus.read(0x300);
  EXPECT_EQ(lines, (std::vector<std::string>{"out 0226 01", "in 022a 2b", "in 0300 ff"}));
}

TEST(Machine, PortsOutsideTheDevicesReadFFThroughInp) {
  Machine m;
  for (uint16_t port : {0x80, 0x240, 0x280, 0x300, 0x330, 0x388, 0x3B4}) {
    SCOPED_TRACE(port);
    pc::outp(port, 0x00);
    EXPECT_EQ(pc::inp(port), 0xFF);
  }
  // A card at its configured base answers there and nowhere else.
  MachineConfig config;
  config.card.base_port = 0x240;
  Machine moved(config);
  pc::outp(0x226, 1);
  pc::outp(0x226, 0);
  EXPECT_EQ(pc::inp(0x22E), 0xFF);
  EXPECT_EQ(pc::inp(0x22A), 0xFF);
}

// What the devices meet and do not model is named once each: to the
// listener (a verbose run's standard error) and in the port trace.
TEST(Machine, NamesWhatItDoesNotModelOnceEach) {
  Machine m;
  std::vector<std::string> told;
  m.set_unmodelled_listener([&](const std::string& what) { told.push_back(what); });
  FILE* trace = std::tmpfile();
  ASSERT_NE(trace, nullptr);
  m.trace_ports(trace);
  auto dsp = [](std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
      while (pc::inp(0x22C) & 0x80) {
      }
      pc::outp(0x22C, b);
    }
  };
  auto mixer = [](uint8_t index, uint8_t value) {
    pc::outp(0x224, index);
    pc::outp(0x225, value);
  };
  const struct {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> told;
  } cases[] = {
      {"modelled DSP commands, mixer registers and PIC commands",
       [&] {
         dsp({0x40, 211, 0xD1, 0xD3, 0xE1});
         mixer(0x0C, 0x47);
         mixer(0x2E, 0xFF);
         pc::outp(0x20, 0x20);
         pc::outp(0xA0, 0x0B);
       },
       {}},
      {"an unknown DSP command", [&] { dsp({0x42}); }, {"DSP command 0x42 (ignored)"}},
      {"an output command, after its arguments",
       [&] {
         dsp({0x14, 0x00, 0x10});
       },
       {"DSP command 0x14 (ignored)"}},
      {"a mixer register the card does not know",
       [&] { mixer(0x30, 0x12); },
       {"mixer register 0x30 (stored, no effect)"}},
      {"the PIC's poll command", [] { pc::outp(0x20, 0x0C); }, {"PIC poll command (ignored)"}},
      {"special mask mode", [] { pc::outp(0xA0, 0x68); }, {"PIC special mask mode (ignored)"}},
      {"rotate on EOI",
       [] { pc::outp(0x20, 0xA0); },
       {"PIC rotating priority (a rotate and EOI acts as the plain EOI)"}},
      {"level triggering, then buffered 8080 mode",
       [] {
         pc::outp(0xA0, 0x19);
         pc::outp(0xA1, 0x70);
         pc::outp(0xA1, 0x02);
         pc::outp(0xA1, 0x08);
       },
       {"PIC level-triggered mode (requests stay edges)", "PIC 8080 mode (vectors as in 8086 mode)",
        "PIC buffered mode (ignored)"}},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    told.clear();
    c.act();
    EXPECT_EQ(told, c.told);
    c.act();  // once each
    EXPECT_EQ(told, c.told);
    expected.insert(expected.end(), c.told.begin(), c.told.end());
  }
  m.trace_ports(nullptr);
  std::rewind(trace);
  std::vector<std::string> notes;
  char line[256];
  while (std::fgets(line, sizeof line, trace)) {
    const std::string text(line);
    if (text.starts_with("0 note not modelled: "))
      notes.push_back(text.substr(21, text.size() - 22));
    else
      EXPECT_TRUE(text.find(" out ") != std::string::npos || text.find(" in ") != std::string::npos)
          << text;
  }
  std::fclose(trace);
  EXPECT_EQ(notes, expected);
}

// ---- Far heap ----------------------------------------------------------------

constexpr uint16_t heap_segment = Memory::heap_start / 16;

TEST(FarHeap, BlocksArePlacedFirstFitOnParagraphsBehindTheirHeader) {
  Memory memory;
  // Each block takes its bytes plus the 4-byte header, rounded up to whole
  // paragraphs: 100 -> 7 paragraphs, 12 -> 1, 13 -> 2, 1 -> 1.
  pc::far_ptr a = memory.farmalloc(100);
  pc::far_ptr b = memory.farmalloc(12);
  pc::far_ptr c = memory.farmalloc(13);
  pc::far_ptr d = memory.farmalloc(1);
  EXPECT_EQ(a.segment, heap_segment);
  EXPECT_EQ(b.segment, heap_segment + 7);
  EXPECT_EQ(c.segment, heap_segment + 8);
  EXPECT_EQ(d.segment, heap_segment + 10);
  for (pc::far_ptr p : {a, b, c, d}) EXPECT_EQ(p.offset, 4);
  EXPECT_EQ(memory.blocks_in_use(), 4u);

  // Two holes: 7 paragraphs at a, 2 at c. First fit takes the first hole
  // that is large enough, not the closest fit.
  memory.farfree(a);
  memory.farfree(c);
  EXPECT_EQ(memory.farmalloc(20).segment, heap_segment);       // 2 paragraphs, into a's hole
  EXPECT_EQ(memory.farmalloc(60).segment, heap_segment + 2);   // 4 paragraphs, the rest of a's hole
  EXPECT_EQ(memory.farmalloc(60).segment, heap_segment + 11);  // no hole left big enough
  EXPECT_EQ(memory.farmalloc(28).segment, heap_segment + 8);   // c's hole, exactly
}

TEST(FarHeap, FreeingTheSameOrAForeignPointerChangesNothing) {
  Memory memory;
  pc::far_ptr a = memory.farmalloc(64);
  memory.farfree(a);
  memory.farfree(a);
  memory.farfree(pc::far_ptr{});
  memory.farfree(pc::far_ptr{heap_segment, 0});  // the header, not the block
  EXPECT_EQ(memory.blocks_in_use(), 0u);
  pc::far_ptr b = memory.farmalloc(64);
  memory.farfree(pc::far_ptr{uint16_t(b.segment + 1), 4});
  EXPECT_EQ(memory.blocks_in_use(), 1u);
}

TEST(FarHeap, ABlockMustFitBelowTheEndOfConventionalMemory) {
  const struct {
    unsigned kb;
    uint32_t end;
  } cases[] = {
      {640, 0xA0000}, {700, 0xA0000}, {256, 0x40000}, {128, 0x20000}, {104, 0x1A000}, {64, 0x1A000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kb);
    Memory memory(c.kb);
    EXPECT_EQ(memory.conventional_end(), c.end);
    const uint32_t room = c.end - Memory::heap_start;
    if (room >= 16) {
      pc::far_ptr whole = memory.farmalloc(room - 4);
      EXPECT_EQ(whole.segment, heap_segment);
      EXPECT_TRUE(pc::is_null(memory.farmalloc(1)));
      memory.farfree(whole);
    }
    EXPECT_TRUE(pc::is_null(memory.farmalloc(room - 3)));
    EXPECT_TRUE(pc::is_null(memory.farmalloc(0)));
    EXPECT_TRUE(pc::is_null(memory.farmalloc(0xFFFFFFFFu)));
  }
}

TEST(FarHeap, TheProgramSeesItsMachinesConventionalMemory) {
  // Two 64 KiB pages and a little: what a capture reservation may ask.
  const uint32_t reservation = 2 * 65536 + 16;
  MachineConfig small;
  small.conventional_kb = 128;
  Machine tight(small);
  EXPECT_TRUE(pc::is_null(pc::farmalloc(reservation)));
  Machine roomy;
  pc::far_ptr p = pc::farmalloc(reservation);
  ASSERT_FALSE(pc::is_null(p));
  EXPECT_EQ(pc::linear(p) % 16, 4u);
  EXPECT_LE(pc::linear(p) + reservation, 0xA0000u);
  pc::farfree(p);
  EXPECT_EQ(roomy.memory().blocks_in_use(), 0u);
}

TEST(Memory, SegmentOffsetAddressesWrapAtOneMegabyte) {
  Machine m;
  pc::pokeb(pc::far_ptr{0xFFFF, 0x0010}, 0x5A);
  EXPECT_EQ(pc::peekb(pc::far_ptr{0x0000, 0x0000}), 0x5A);
  pc::pokeb(pc::far_ptr{0xFFFF, 0xFFFF}, 0xA5);
  EXPECT_EQ(m.memory().read(0x0FFEF), 0xA5);
  pc::pokeb(pc::far_ptr{0x1234, 0x0005}, 0x11);
  EXPECT_EQ(pc::peekb(pc::far_ptr{0x1000, 0x2345}), 0x11);
}

// ---- Vectors and interrupts --------------------------------------------------

int hits = 0;
void count_hit() {
  ++hits;
  pc::outp(0x20, 0x20);
}

TEST(Vectors, TheBiosHandlesTheHardwareLinesAndSetvectReplacesAHandler) {
  Machine m;
  for (int n = 0; n < 256; ++n) {
    SCOPED_TRACE(n);
    bool hardware = (n >= 0x08 && n <= 0x0F) || (n >= 0x70 && n <= 0x77);
    EXPECT_EQ(pc::getvect(uint8_t(n)) != nullptr, hardware);
  }
  pc::interrupt_handler bios = pc::getvect(0x0D);
  pc::setvect(0x0D, count_hit);
  EXPECT_EQ(pc::getvect(0x0D), count_hit);
  EXPECT_EQ(m.vector(0x0D), count_hit);
  pc::setvect(0x0D, bios);
  EXPECT_EQ(pc::getvect(0x0D), bios);
}

TEST(Vectors, AHookedLineRunsItsHandlerAndAnUnhookedOneIsAcknowledgedByTheBios) {
  Machine m;
  hits = 0;
  pc::setvect(0x08, count_hit);
  m.pic().raise(0);
  pc::inp(0x80);  // any call through pc.h catches up
  EXPECT_EQ(hits, 1);
  EXPECT_EQ(m.pic().in_service(0), 0);

  // A slave line on the BIOS handler: both controllers get their EOI.
  pc::outp(machine::Pic8259Pair::slave_data, 0xFB);  // line 10 open
  m.pic().raise(10);
  pc::inp(0x80);
  EXPECT_EQ(m.pic().in_service(0), 0);
  EXPECT_EQ(m.pic().in_service(1), 0);
  m.pic().raise(10);
  pc::inp(0x80);
  EXPECT_EQ(m.pic().requests(1), 0);  // delivered again: nothing stayed in service
}

TEST(Vectors, NothingIsDeliveredWhileInterruptsAreDisabled) {
  Machine m;
  hits = 0;
  pc::setvect(0x08, count_hit);
  pc::disable();
  m.pic().raise(0);
  pc::inp(0x80);
  EXPECT_EQ(hits, 0);
  pc::enable();
  EXPECT_EQ(hits, 1);
}

// ---- Exit, output and time -------------------------------------------------------

// Sets its flag when it is destroyed: the exit unwinds the program's frames.
struct Unwound {
  bool& flag;
  ~Unwound() { flag = true; }
};

void exit_from_inside(int status, bool& unwound) {
  Unwound guard{unwound};
  pc::exit(status);
}

TEST(Machine, ExitUnwindsToRunWithItsStatus) {
  Machine m;
  bool after_exit = false;
  for (int status : {0, 1, 2, 4, 70}) {
    SCOPED_TRACE(status);
    bool unwound = false;
    EXPECT_EQ(m.run([&] {
      exit_from_inside(status, unwound);
      after_exit = true;
    }),
              status);
    EXPECT_TRUE(unwound);
  }
  EXPECT_FALSE(after_exit);
  EXPECT_EQ(m.run([] {}), 0);  // returning from the entry is a normal end
}

void exit_from_interrupt() { pc::exit(3); }

TEST(Machine, ExitFromAnInterruptHandlerLeavesTheMachineUsable) {
  Machine m;
  pc::setvect(0x08, exit_from_interrupt);
  m.pic().raise(0);
  EXPECT_EQ(m.run([] { pc::inp(0x80); }), 3);
  EXPECT_TRUE(m.interrupts_enabled());
  // Catch-up still runs: a later request is delivered.
  hits = 0;
  pc::outp(0x20, 0x20);
  pc::setvect(0x08, count_hit);
  m.pic().raise(0);
  pc::inp(0x80);
  EXPECT_EQ(hits, 1);
}

TEST(Machine, StandardOutputAndErrorGetTheBytesExactlyAsGiven) {
  Machine m;
  std::string out, err;
  m.capture_output(&out, &err);
  pc::write_stderr("*  Configuration file missing.\n\r");
  pc::printf_stderr("%s %d\n\r", "line", 2);
  pc::write_stdout("\r\n\t\x1A\xFF");
  const std::string long_line(1000, 'x');
  EXPECT_EQ(pc::printf_stdout("[%s]%c", long_line.c_str(), '\n'), 1003);
  EXPECT_EQ(err, "*  Configuration file missing.\n\rline 2\n\r");
  EXPECT_EQ(out, "\r\n\t\x1A\xFF[" + long_line + "]\n");
}

TEST(Machine, VirtualTimeMovesOnlyByDelaysAndBoundaries) {
  MachineConfig config;
  config.frame_us = 20000;
  Machine m(config);
  EXPECT_EQ(m.clock().mode(), Clock::Mode::virtual_time);
  EXPECT_EQ(m.clock().now_us(), 0u);
  pc::inp(0x80);
  EXPECT_EQ(m.clock().now_us(), 0u);
  pc::delay(250);
  EXPECT_EQ(m.clock().now_us(), 250000u);
  pc::delay(0);
  EXPECT_EQ(m.clock().now_us(), 250000u);

  int hooked = 0;
  m.set_boundary_hook([&](Machine& at) {
    EXPECT_EQ(&at, &m);
    ++hooked;
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pc::kbhit(), 0);
  pc::Regs regs;
  regs.ax = 0x0100;  // key waiting?
  pc::int86(0x16, regs);
  EXPECT_EQ(hooked, 4);
  EXPECT_EQ(m.boundaries(), 4u);
  EXPECT_EQ(m.clock().now_us(), 250000u + 4 * 20000u);
}

TEST(Machine, AWaitForAKeyPassesBoundariesUntilTheHookTypesOne) {
  Machine m;
  m.set_boundary_hook([](Machine& at) {
    if (at.boundaries() == 6) at.keyboard().push(0x4E2B);
  });
  pc::Regs regs;
  regs.ax = 0x0000;
  pc::int86(0x16, regs);
  EXPECT_EQ(regs.ax, 0x4E2B);
  EXPECT_EQ(m.boundaries(), 7u);
  EXPECT_EQ(m.clock().now_us(), 7 * m.config().frame_us);

  // A key already waiting costs no boundary.
  m.keyboard().push(0x011B);
  EXPECT_EQ(pc::getch(), 0x1B);
  EXPECT_EQ(m.boundaries(), 7u);
}

// The host's clock is read at port accesses, boundaries and waits, never for
// a byte of memory: a frame reads thousands of them.
TEST(Machine, MemoryAccessesDoNotReadTheClock) {
  MachineConfig config;
  config.clock = Clock::Mode::real;
  Machine m(config);
  const pc::far_ptr buffer = pc::farmalloc(4096);
  ASSERT_NE(pc::linear(buffer), 0u);
  struct Case {
    const char* what;
    void (*access)(pc::far_ptr);
    uint64_t reads;
  };
  const Case cases[] = {
      {"4096 reads",
       [](pc::far_ptr p) {
         for (uint16_t i = 0; i < 4096; ++i) pc::peekb({p.segment, uint16_t(p.offset + i)});
       },
       0},
      {"4096 writes",
       [](pc::far_ptr p) {
         for (uint16_t i = 0; i < 4096; ++i) pc::pokeb({p.segment, uint16_t(p.offset + i)}, 1);
       },
       0},
      {"4096 video writes",
       [](pc::far_ptr) {
         for (uint16_t i = 0; i < 4096; ++i) pc::video_write(i, 0xFF);
       },
       0},
      {"a port read", [](pc::far_ptr) { pc::inp(0x3DA); }, 1},
  };
  for (const Case& c : cases) {
    const uint64_t before = m.clock().reads();
    c.access(buffer);
    EXPECT_EQ(m.clock().reads() - before, c.reads) << c.what;
  }
}

TEST(Clock, RealTimeIgnoresAdvancesAndMovesByItself) {
  Clock clock(Clock::Mode::real);
  clock.advance_us(10'000'000);
  EXPECT_LT(clock.now_us(), 1'000'000u);
  uint64_t before = clock.now_us();
  clock.pause_us(2000);
  EXPECT_GE(clock.now_us() - before, 2000u);
}

// A tape that keeps what it is told and gives back what it holds.
struct ListTape : machine::ClockTape {
  std::vector<uint64_t> taken_us, given_us;
  size_t next_given = 0;
  void taken(uint64_t us) override { taken_us.push_back(us); }
  bool next(uint64_t& us) override {
    if (next_given >= given_us.size()) return false;
    us = given_us[next_given++];
    return true;
  }
};

TEST(Clock, EveryReadingGoesToItsTapeInRealAndVirtualTime) {
  for (const Clock::Mode mode : {Clock::Mode::real, Clock::Mode::virtual_time}) {
    Clock clock(mode);
    ListTape tape;
    clock.now_us();  // before the tape: not kept
    clock.set_tape(&tape);
    std::vector<uint64_t> read;
    for (int i = 0; i < 3; ++i) {
      read.push_back(clock.now_us());
      clock.advance_us(500);
    }
    EXPECT_EQ(tape.taken_us, read);
    EXPECT_EQ(clock.last_us(), mode == Clock::Mode::real ? read.back() : read.back() + 500);
    EXPECT_TRUE(tape.given_us.empty());
  }
}

TEST(Clock, AReplayAnswersFromItsTapeThenGoesOnInVirtualTime) {
  Clock clock(Clock::Mode::replay);
  ListTape tape;
  tape.given_us = {7, 7, 5000, 123456};
  clock.set_tape(&tape);
  EXPECT_EQ(clock.now_us(), 7u);
  // Neither an advance nor a pause moves a replay that has readings left;
  // a pause does not sleep.
  clock.advance_us(20000);
  const auto before = std::chrono::steady_clock::now();
  clock.pause_us(5'000'000);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  EXPECT_EQ(clock.last_us(), 7u);
  EXPECT_EQ(clock.now_us(), 7u);
  EXPECT_EQ(clock.now_us(), 5000u);
  EXPECT_EQ(clock.now_us(), 123456u);
  EXPECT_FALSE(clock.tape_spent());
  EXPECT_EQ(clock.now_us(), 123456u);  // spent: the last reading stands
  EXPECT_TRUE(clock.tape_spent());
  clock.advance_us(20000);
  EXPECT_EQ(clock.now_us(), 143456u);
  EXPECT_TRUE(tape.taken_us.empty());  // a replay keeps nothing
}

}  // namespace
