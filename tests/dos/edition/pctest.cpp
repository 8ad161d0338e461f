// PCTEST.EXE: the DOS edition's pc.h on a PC (DOSBox in the test suite),
// call by call. It is linked with the real-mode pc.h in place of the
// program and writes one line per check to PCTEST.TXT: "ok NAME" or
// "FAIL NAME: what was found", then "done"; a formatted line goes to
// standard output, and the exit status is 3.
#include <cstdarg>
#include <cstdint>

#include "dos/real_mode.h"
#include "dos/runtime/format.h"
#include "pc/pc.h"
#include "startup/startup.h"

namespace {

// The DOS handle that note writes to. It stays 0 until tarvek_main has created the report, so no
// check may run before that.
uint16_t report = 0;
// check counts failures here, and so do time and console, which write their own lines through
// note. The count picks the last line of the report, not the exit status.
int failures = 0;

// Start-up: uninitialised data is zero, and dynamic initialisers have run.
uint8_t uninitialised[4096];
// The volatile seed keeps the compiler from working out the result beforehand, so the globals that
// use it really depend on start-up code. The sum is 0x1234 * 3 = 0x369C.
uint16_t initialised_at_start() {
  volatile uint16_t seed = 0x1234;
  return uint16_t(seed * 3);
}
uint16_t initialised = initialised_at_start();
// Covers constructors as the plain initialiser above covers variables. The added 1 makes its value
// 0x369D, so start_up can tell the two apart.
struct Constructed {
  uint16_t value;
  Constructed() : value(initialised_at_start() + 1) {}
};
Constructed constructed;

// Collects one formatted piece. The text has no terminating zero; used alone says how much of it
// counts.
struct Line {
  char bytes[200];
  uint16_t used;
};

// The callback vformat calls for each character. Characters past the 200th are dropped, so a long
// piece is cut short rather than written beyond the buffer.
void line_put(void* context, char c) {
  auto& line = *static_cast<Line*>(context);
  if (line.used < sizeof line.bytes) line.bytes[line.used++] = c;
}

void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a buffer on the stack and writes it with one call. The 200-character limit holds
// for each call, not for each report line.
void note(const char* format, ...) {
  Line line{{}, 0};
  va_list args;
  va_start(args, format);
  dosrt::vformat(line_put, &line, format, args);
  va_end(args);
  dos::write_all(report, line.bytes, line.used);
}

// The values reach the format as long, so a caller's format must use %ld or %lX and at most two of
// them. A failure line is put together from three note calls, each with its own length limit.
void check(bool good, const char* name, const char* format = "", long a = 0, long b = 0) {
  if (good) {
    note("ok %s\r\n", name);
    return;
  }
  ++failures;
  note("FAIL %s: ", name);
  note(format, a, b);
  note("\r\n");
}

// The count is passed in because the data may hold control bytes. A file that can't be created is
// passed over silently here and shows up when the caller's fopen check fails.
void make_file(const char* name, const char* bytes, uint16_t count) {
  uint16_t handle = 0;
  if (!dos::file_create(name, handle)) return;
  dos::write_all(handle, bytes, count);
  dos::file_close(handle);
}

// ---- Files ---------------------------------------------------------------------
void files() {
  // Eight bytes: A, B, 13, 10, C, 13, 26, D. The literal is split before the D because a hex
  // escape would otherwise take the D as another digit.
  make_file("TEXT.TMP",
            "AB\r\nC\r\x1a"
            "D",
            8);
  struct Refused {
    const char* name;
    const char* mode;
  };
  const Refused refused[] = {
      {"TEXT.TMP", "w"},
      {"TEXT.TMP", "r+"},
      {"", "rt"},
      {".", "rt"},
      {"..", "rt"},
      {"C:TEXT.TMP", "rt"},
      {"..\\TEXT.TMP", "rt"},
      {"./TEXT.TMP", "rt"},
      {"NOFILE.TMP", "rt"},
  };
  int opened = 0;
  // A file that does open is closed again, so one wrong acceptance does not leave a handle behind
  // for the tests that follow.
  for (const Refused& r : refused) {
    pc::File* file = pc::fopen(r.name, r.mode);
    if (file != nullptr) {
      ++opened;
      pc::fclose(file);
    }
  }
  check(opened == 0, "fopen refuses modes, paths, drives, dots and missing files",
        "%ld of them opened", opened);

  // Text mode: 13 dropped, the data ends at 26; the rest of the buffer stays.
  uint8_t buffer[12];
  // A marker that is not in the file, so bytes that fread never wrote can be recognised
  // afterwards.
  for (uint8_t& b : buffer) b = 0xEE;
  pc::File* file = pc::fopen("text.tmp", "rt");
  check(file != nullptr, "fopen rt opens a file of the directory whatever its case");
  if (file == nullptr) return;
  // Of the eight bytes, A, B, 10 and C come through: both 13s are dropped, and the 26 stops the
  // read before D.
  const size_t got = pc::fread(buffer, 1, sizeof buffer, file);
  check(got == 4 && buffer[0] == 'A' && buffer[1] == 'B' && buffer[2] == '\n' && buffer[3] == 'C',
        "fread rt drops 13 and ends at 26", "%ld bytes, the fourth %ld", long(got), buffer[3]);
  check(buffer[4] == 0xEE && buffer[11] == 0xEE, "fread rt leaves the rest of the buffer");
  // The end at 26 has to last: a second read must not step over it and deliver the D.
  check(pc::fread(buffer, 1, sizeof buffer, file) == 0, "fread rt reads nothing past the 26");
  check(pc::fclose(file) == 0, "fclose of an open file is 0");
  check(pc::fclose(file) == -1, "fclose of a closed file is -1");

  // Counts of records: whole records only.
  file = pc::fopen("TEXT.TMP", "rb");
  // In binary mode all eight bytes count, which makes two records of three with two bytes left
  // over. The fourth byte is then the 10, as the 13 before it is kept. The 99 makes the check fail
  // if the file did not open.
  const size_t records = file ? pc::fread(buffer, 3, 4, file) : 99;
  check(records == 2 && buffer[3] == '\n', "fread rb gives whole records of the raw bytes",
        "%ld records", long(records));
  if (file) pc::fclose(file);

  // A text read in pieces: each piece takes only what it gives.
  make_file("LONG.TMP", "0123\r456789\r\nabcdef", 19);
  file = pc::fopen("LONG.TMP", "rt");
  char piece[4] = {};
  // The first piece is 0, 1, 2. The second must be 3, 4, 5, with the 13 between 3 and 4 skipped
  // without using up a place. An fread that read ahead and forgot the surplus would start the
  // second piece later.
  const size_t first = file ? pc::fread(piece, 1, 3, file) : 0;
  const size_t second = file ? pc::fread(piece, 1, 3, file) : 0;
  check(first == 3 && second == 3 && piece[0] == '3' && piece[1] == '4' && piece[2] == '5',
        "fread rt in pieces loses no byte", "second piece starts %ld", piece[0]);
  if (file) pc::fclose(file);
}

// ---- Vectors -------------------------------------------------------------------
constexpr uint8_t test_vector = 0x60;
// Volatile, as these change inside an interrupt that the compiler can't see in the code that reads
// them.
volatile uint16_t handler_calls = 0;
volatile uint16_t handler_ds = 0, handler_ss = 0;
volatile uint32_t handler_esp = 0;

// Records the segments and stack pointer it was entered with, then spoils the registers so that
// raise_test_vector can see whether the interrupt entry restores them.
void test_handler() {
  handler_calls = uint16_t(handler_calls + 1);
  uint16_t ds, ss;
  uint32_t esp;
  asm volatile("movw %%ds, %0\n\tmovw %%ss, %1\n\tmovl %%esp, %2" : "=r"(ds), "=r"(ss), "=r"(esp));
  handler_ds = ds;
  handler_ss = ss;
  handler_esp = esp;
  // Every general register changed: the entry must put them all back.
  asm volatile(
      "movl $0x11111111, %%eax\n\tmovl $0x22222222, %%ebx\n\tmovl $0x33333333, %%ecx\n\t"
      "movl $0x44444444, %%edx\n\tmovl $0x55555555, %%esi\n\tmovl $0x66666666, %%edi\n\t"
      "movw %%ax, %%es\n\tmovw %%ax, %%fs"
      :
      :
      : "eax", "ebx", "ecx", "edx", "esi", "edi", "memory");
  // Compiled code expects ES to equal DS, so ES is put right for the rest of this function. FS is
  // left changed.
  asm volatile("movw %%ds, %%ax\n\tmovw %%ax, %%es" ::: "eax");
}

// Asks DOS directly (function 35h, answer in ES:BX) and not pc::getvect, so the far address can be
// compared exactly and independently of the functions under test.
void raw_vector(uint8_t vector, uint16_t& segment, uint16_t& offset) {
  dos::RealModeRegs regs = dos::regs_for(uint16_t(0x3500 | vector));
  dos::dos_call(regs);
  segment = regs.es;
  offset = uint16_t(regs.ebx);
}

}  // namespace

// Where the raise below keeps the program's stack while it runs on another.
extern "C" {
// These have C linkage so that the assembly can name them, and static addresses so that they are
// reached through DS. The old stack pointer must be kept off the stack, which is out of reach once
// SS has changed.
uint32_t pctest_saved_esp = 0;
uint16_t pctest_saved_ss = 0;
uint16_t pctest_other_ss = 0;
}

namespace {

// Raises the test vector with known registers, from a stack in another
// segment (as when an interrupt comes during a DOS call, on DOS's own
// stack), and says whether every register came back.
bool raise_test_vector(uint16_t other_stack_segment) {
  // Passed through a global because the assembly pushes EBP before reading it, which would shift
  // an operand addressed from ESP.
  pctest_other_ss = other_stack_segment;
  // The first six go into EBX, ECX, EDX, ESI, EDI and EBP and are overwritten with what comes
  // back. The seventh receives EAX, which is loaded with 0x9A9B9C9D.
  uint32_t values[7] = {0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4, 0xD1D2D3D4, 0xE1E2E3E4, 0xF1F2F3F4, 0};
  // EAX carries this pointer into the assembly, where it is pushed on the other stack. After the
  // interrupt, xchgl swaps it with the returned EAX, so neither is lost. Each load of SS is
  // followed at once by the load of ESP, since the processor holds off interrupts for just that
  // one instruction.
  uint32_t* block = values;
  asm volatile(
      "pushl %%ebp\n\t"
      "movl %%esp, pctest_saved_esp\n\t"
      "movw %%ss, pctest_saved_ss\n\t"
      "movw pctest_other_ss, %%bx\n\t"
      "movw %%bx, %%ss\n\t"
      "movl $0x0FF0, %%esp\n\t"
      "pushl %%eax\n\t"
      "movl 0(%%eax), %%ebx\n\tmovl 4(%%eax), %%ecx\n\tmovl 8(%%eax), %%edx\n\t"
      "movl 12(%%eax), %%esi\n\tmovl 16(%%eax), %%edi\n\tmovl 20(%%eax), %%ebp\n\t"
      "movl $0x9A9B9C9D, %%eax\n\t"
      "int $0x60\n\t"
      "xchgl (%%esp), %%eax\n\t"
      "movl %%ebx, 0(%%eax)\n\tmovl %%ecx, 4(%%eax)\n\tmovl %%edx, 8(%%eax)\n\t"
      "movl %%esi, 12(%%eax)\n\tmovl %%edi, 16(%%eax)\n\tmovl %%ebp, 20(%%eax)\n\t"
      "popl %%ebx\n\t"
      "movl %%ebx, 24(%%eax)\n\t"
      "movw pctest_saved_ss, %%bx\n\t"
      "movw %%bx, %%ss\n\t"
      "movl pctest_saved_esp, %%esp\n\t"
      "popl %%ebp"
      : "+a"(block)
      : "m"(values)
      : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
  (void)block;
  // A register the entry failed to restore would show the handler's value, such as 0x11111111 in
  // EAX.
  return values[0] == 0xA1A2A3A4 && values[1] == 0xB1B2B3B4 && values[2] == 0xC1C2C3C4 &&
         values[3] == 0xD1D2D3D4 && values[4] == 0xE1E2E3E4 && values[5] == 0xF1F2F3F4 &&
         values[6] == 0x9A9B9C9D;
}

void vectors() {
  uint16_t segment0, offset0;
  // The far address is taken before anything is installed, to be compared with the one left at the
  // end.
  raw_vector(test_vector, segment0, offset0);
  const pc::interrupt_handler saved = pc::getvect(test_vector);
  pc::setvect(test_vector, test_handler);
  check(pc::getvect(test_vector) == test_handler, "getvect gives the handler setvect installed");
  handler_calls = 0;
  const pc::far_ptr other_stack = pc::farmalloc(4096);
  const bool kept = raise_test_vector(other_stack.segment);
  pc::farfree(other_stack);
  check(handler_calls == 1, "the installed handler runs on its interrupt", "%ld calls",
        handler_calls);
  check(kept, "every register is back after the handler");
  check(handler_ds == dos::program_segment() && handler_ss == dos::program_segment(),
        "the handler runs with the program's DS and SS", "DS %lX SS %lX", handler_ds, handler_ss);
  // Real-mode pushes use SP alone, but compiled code addresses through all of ESP, and an offset
  // above 0xFFFF faults.
  check(handler_esp < 0x10000, "the handler's ESP has no upper half", "ESP %lX", long(handler_esp));
  pc::setvect(test_vector, saved);
  uint16_t segment1, offset1;
  raw_vector(test_vector, segment1, offset1);
  check(segment1 == segment0 && offset1 == offset0, "setvect puts back what getvect gave",
        "now %lX", long(uint32_t(segment1) << 16 | offset1));

  // Every vector of the card's lines, whatever its segment, comes back
  // exactly; 61h and 62h are set to far addresses of segment zero first,
  // which a near handler's address could be mistaken for.
  const uint8_t zero_segment_vectors[] = {0x61, 0x62};
  for (uint8_t vector : zero_segment_vectors) {
    dos::RealModeRegs regs = dos::regs_for(uint16_t(0x2500 | vector));
    regs.ds = 0;
    // Vector 61h becomes 0000:0123 and 62h becomes 0000:0000, through DOS function 25h, which
    // takes the address in DS:DX.
    regs.edx = vector == 0x61 ? 0x0123 : 0x0000;
    dos::dos_call(regs);
  }
  int wrong = 0;
  const uint8_t card_vectors[] = {0x0B, 0x0D, 0x0F, 0x61, 0x62};
  for (uint8_t vector : card_vectors) {
    uint16_t s0, o0, s1, o1;
    raw_vector(vector, s0, o0);
    // Interrupts stay off while test_handler sits on these vectors: it does not acknowledge the
    // interrupt controller, so a real interrupt arriving here would block later ones.
    pc::disable();
    const pc::interrupt_handler before = pc::getvect(vector);
    pc::setvect(vector, test_handler);
    pc::setvect(vector, before);
    pc::enable();
    raw_vector(vector, s1, o1);
    if (s1 != s0 || o1 != o0) ++wrong;
  }
  check(wrong == 0, "IRQ vectors come back exactly", "%ld wrong", wrong);
}

// A hardware interrupt: the timer's line, taken over for a while. The
// handler acknowledges the controller as the card's does; the BIOS's tick
// count stands still meanwhile. Some ticks come during DOS calls, on DOS's
// own stack.
volatile uint16_t timer_calls = 0;
volatile uint16_t timer_bad_segments = 0;

// It may interrupt a DOS call, and DOS can't be re-entered, so it just counts and writes to a
// port.
void timer_handler() {
  timer_calls = uint16_t(timer_calls + 1);
  uint16_t ds, ss;
  asm volatile("movw %%ds, %0\n\tmovw %%ss, %1" : "=r"(ds), "=r"(ss));
  if (ds != dos::program_segment() || ss != dos::program_segment())
    timer_bad_segments = uint16_t(timer_bad_segments + 1);
  // End of interrupt. Without it the controller would deliver no further timer ticks.
  pc::outp(0x20, 0x20);
}

void hardware_interrupt() {
  constexpr uint8_t timer_vector = 0x08;
  uint16_t s0, o0, s1, o1;
  raw_vector(timer_vector, s0, o0);
  // No tick may arrive between reading the old vector and installing the new one.
  pc::disable();
  const pc::interrupt_handler bios_timer = pc::getvect(timer_vector);
  pc::setvect(timer_vector, timer_handler);
  pc::enable();
  // Read after the handler is in place, so any increase from here on means the BIOS's handler
  // still ran.
  const uint32_t ticks_before = dos::bios_ticks();
  // About half a second of DOS calls (get version), timed by the timer chip.
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 2000; ++k) {
      dos::RealModeRegs regs = dos::regs_for(0x3000);
      dos::dos_call(regs);
    }
    // Five waits of 100 ms span about nine ticks of 54.9 ms, so the five calls required below
    // leave a margin.
    pc::delay(100);
  }
  const uint32_t ticks_during = dos::bios_ticks() - ticks_before;
  pc::disable();
  pc::setvect(timer_vector, bios_timer);
  pc::enable();
  raw_vector(timer_vector, s1, o1);
  check(timer_calls >= 5, "the timer's interrupt reaches the installed handler", "%ld calls",
        timer_calls);
  check(timer_bad_segments == 0, "every interrupt finds the program's DS and SS", "%ld did not",
        timer_bad_segments);
  check(ticks_during == 0, "the BIOS's handler is not called meanwhile", "%ld ticks",
        long(ticks_during));
  check(s1 == s0 && o1 == o0, "the timer's vector comes back exactly");
}

// ---- Memory --------------------------------------------------------------------
void memory() {
  const uint32_t capture_bytes = 0x10000 + 1024;
  const pc::far_ptr block = pc::farmalloc(capture_bytes);
  check(!pc::is_null(block) && block.offset == 0, "farmalloc gives a block on a paragraph");
  // The block is 66560 bytes, more than one segment can reach. Its last byte, 66559, is 0x10000 +
  // 1023, so the segment goes up by 0x1000 paragraphs and the offset is 1023.
  const pc::far_ptr last{uint16_t(block.segment + 0x1000), 1023};
  pc::pokeb(block, 0x5A);
  pc::pokeb(last, 0xA5);
  check(pc::peekb(block) == 0x5A && pc::peekb(last) == 0xA5,
        "peekb reads what pokeb wrote at both ends of the block");
  // 0x100000 bytes is a whole megabyte, more than DOS's conventional memory can hold.
  check(pc::is_null(pc::farmalloc(0x100000)), "farmalloc of more than DOS has is null");
  pc::farfree(block);
  const pc::far_ptr again = pc::farmalloc(capture_bytes);
  check(again.segment == block.segment, "farfree gives the block back to DOS");
  // Until DOS has nothing left: then null, and everything comes back.
  pc::far_ptr taken[64];
  // The block already held goes in first, so n > 1 below means at least one more was given. 64
  // blocks would be over four megabytes, so a full array means that farmalloc never reported the
  // end of memory.
  int n = 0;
  taken[n++] = again;
  while (n < 64) {
    const pc::far_ptr p = pc::farmalloc(capture_bytes);
    if (pc::is_null(p)) break;
    taken[n++] = p;
  }
  check(n > 1 && n < 64, "farmalloc is null once memory is gone", "%ld blocks", n);
  while (n > 0) pc::farfree(taken[--n]);
  const pc::far_ptr after = pc::farmalloc(capture_bytes);
  check(after.segment == block.segment, "all of it comes back");
  pc::farfree(after);
}

// ---- Time ----------------------------------------------------------------------
void time() {
  struct Wait {
    unsigned ms, times;
    uint32_t least_ticks, most_ticks;
  };
  // A tick is 54.9 ms: a wait of W ms sees at least floor(W / 54.9) ticks go by.
  const Wait waits[] = {{300, 1, 5, 9}, {1, 200, 3, 14}, {10, 20, 3, 10}};
  for (const Wait& w : waits) {
    const uint32_t start = dos::bios_ticks();
    for (unsigned i = 0; i < w.times; ++i) pc::delay(w.ms);
    const uint32_t ticks = dos::bios_ticks() - start;
    // Written with note and not check so that the measured ticks appear on success too; the
    // failure is therefore counted by hand below.
    note("%s delay(%u) x %u: %lu ticks\r\n",
         ticks >= w.least_ticks && ticks <= w.most_ticks ? "ok" : "FAIL", w.ms, w.times,
         static_cast<unsigned long>(ticks));
    if (ticks < w.least_ticks || ticks > w.most_ticks) ++failures;
  }
}

// ---- BIOS and console ----------------------------------------------------------
uint8_t cell_char(int column, int row) {
  // Text memory holds two bytes a cell, the character and then its attribute, while columns and
  // rows count from 1. Column 2 of row 50 is at 2 * (49 * 80 + 1) = 7842.
  return dos::far_read(0xB800, uint16_t(2 * ((row - 1) * 80 + column - 1)));
}
uint8_t cell_attribute(int column, int row) {
  return dos::far_read(0xB800, uint16_t(2 * ((row - 1) * 80 + column - 1) + 1));
}
// The BIOS data area keeps page 0's cursor counted from 0, column first and row in the next byte;
// 1 is added to match gotoxy.
int bios_column() { return dos::far_read(0x40, 0x50) + 1; }
int bios_row() { return dos::far_read(0x40, 0x51) + 1; }

// Runs the same cases with direct video on or off, and expects the same cells and BIOS cursor
// either way.
void console(int direct) {
  pc::textmode(pc::C4350);
  pc::set_directvideo(direct);
  pc::textcolor(14);
  struct Case {
    const char* name;
    int column, row;
    const char* text;
    int check_column, check_row;
    char expected;
    int cursor_column, cursor_row;
  };
  // In the first case A and B fill columns 79 and 80, so C lands at 1,2 and the cursor at 2,2. The
  // scrolling case must stay last: it moves the whole screen up, and the check after the loop
  // reads the bottom row it leaves.
  const Case cases[] = {
      {"wraps past the right edge", 79, 1, "ABC", 1, 2, 'C', 2, 2},
      {"\\n goes down without returning", 5, 3, "x\ny", 6, 4, 'y', 7, 4},
      {"\\r returns to the left edge", 5, 6, "x\r\nz", 1, 7, 'z', 2, 7},
      {"\\b steps back", 5, 9, "ab\bc", 6, 9, 'c', 7, 9},
      {"scrolls past the bottom", 1, 50, "S\nT", 1, 49, 'S', 3, 50},
  };
  for (const Case& c : cases) {
    pc::gotoxy(c.column, c.row);
    pc::cprintf("%s", c.text);
    const bool good = cell_char(c.check_column, c.check_row) == c.expected &&
                      cell_attribute(c.check_column, c.check_row) == 0x0E &&
                      bios_column() == c.cursor_column && bios_row() == c.cursor_row;
    note("%s console (direct %d) %s: cell '%c' attribute %02X, cursor %d,%d\r\n",
         good ? "ok" : "FAIL", direct, c.name, cell_char(c.check_column, c.check_row),
         cell_attribute(c.check_column, c.check_row), bios_column(), bios_row());
    if (!good) ++failures;
  }
  check(cell_char(2, 50) == 'T' && cell_char(1, 50) == ' ',
        "the scrolled window's new row holds only what came after");
  // A known place to start from, so that a position wrongly accepted or clamped shows in the
  // cursor.
  pc::gotoxy(10, 10);
  struct Position {
    int column, row;
  };
  // Each lies one step beyond a different edge of the 80 x 50 screen.
  const Position outside[] = {{0, 1}, {81, 1}, {1, 51}, {1, 0}};
  for (const Position p : outside) pc::gotoxy(p.column, p.row);
  check(bios_column() == 10 && bios_row() == 10, "gotoxy outside the window is ignored");
  pc::clrscr();
  check(cell_char(2, 50) == ' ' && bios_column() == 1 && bios_row() == 1,
        "clrscr blanks the window and homes the cursor");
}

// Needs an empty keyboard buffer: a key pressed during the run makes the first two checks fail.
void keyboard() {
  pc::Regs regs;
  regs.ax = 0x0100;
  pc::int86(0x16, regs);
  check(regs.ax == 0, "INT 16h 01h without a key gives AX 0", "AX %lX", regs.ax);
  check(pc::kbhit() == 0, "kbhit without a key is 0");
  regs = pc::Regs{};
  regs.ax = 0x1007;
  // BL picks register 6 and BH starts as 0, so the 0x14 expected below has to come from the BIOS.
  regs.bx = 0x0006;
  pc::int86(0x10, regs);
  check(regs.bh() == 0x14, "INT 10h 1007h reads palette register 6", "BH %lX", regs.bh());
}

}  // namespace

// Declared as an array because the symbol's address is what matters; nothing is stored for it to
// read.
extern "C" uint8_t __stack_top[];  // from the linker script

namespace {

void start_up() {
  // The program's memory block (its size in the arena header just below the
  // program segment prefix) ends where the stack does.
  dos::RealModeRegs regs = dos::regs_for(0x6200);
  // Function 62h returns the segment of the program segment prefix in BX.
  dos::dos_call(regs);
  const uint16_t psp = uint16_t(regs.ebx);
  const uint16_t block_paragraphs =
      uint16_t(dos::far_read(uint16_t(psp - 1), 3) | dos::far_read(uint16_t(psp - 1), 4) << 8);
  const uint32_t stack_end = uint32_t(reinterpret_cast<uintptr_t>(__stack_top)) + 4;
  // Paragraphs from the prefix to the program's segment, plus the stack's end rounded up to a
  // whole paragraph: an end of 0x8004 counts as 0x801.
  const uint32_t wanted = uint32_t(dos::program_segment() - psp) + (stack_end + 15) / 16;
  check(block_paragraphs == wanted, "the program's block ends at the top of its stack",
        "%ld paragraphs, not %ld", block_paragraphs, long(wanted));
  int nonzero = 0;
  for (uint8_t byte : uninitialised) nonzero += byte != 0 ? 1 : 0;
  check(nonzero == 0, "uninitialised data starts zero", "%ld bytes are not", nonzero);
  check(initialised == 0x369C && constructed.value == 0x369D,
        "static initialisers and constructors ran before the program", "%lX %lX", initialised,
        constructed.value);
}

}  // namespace

void tarvek_main() {
  // The report comes first because every check writes to it. If it can't be created, exit status 1
  // is the one sign of failure.
  if (!dos::file_create("PCTEST.TXT", report)) pc::exit(1);
  start_up();
  files();
  vectors();
  hardware_interrupt();
  memory();
  time();
  console(1);
  console(0);
  // Back to 80 x 25 before keyboard, which reads a palette register that the mode set loads.
  pc::textmode(pc::C80);
  keyboard();
  // Nothing here checks this line; it goes to standard output for whoever runs the program to
  // compare.
  pc::printf_stdout("%d|%5.1f|%-3s|%02x\n\r", -42, 2.25, "ab", 0xA);
  note(failures == 0 ? "done\r\n" : "done with failures\r\n");
  dos::file_close(report);
  // The status is 3 even when checks failed, so the result has to be read from the report.
  pc::exit(3);
}
