// The PC as the program sees it: what a real-mode DOS compiler's libraries and
// the machine's BIOS give a program. The program includes this header and its
// own headers only; everything here is implemented by the emulated machine.
//
// The port and memory calls (inp, outp, peekb, pokeb), int86 and delay let
// the machine catch up first: DMA transfers and interrupts that have come due
// are carried out before the call answers; enable does the same once the
// interrupt flag is set. The vector, heap, video memory, console and file
// calls never involve time. kbhit, a keyboard BIOS call and getch waiting for
// a key are frame boundaries, where the host runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// ---- Processor: byte-wide port I/O and the interrupt flag -----------------
uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);
void disable();  // CLI
void enable();   // STI

// ---- Interrupt vectors (DOS get/set vector) --------------------------------
// A handler is an ordinary function run on the program's thread when the
// interrupt controller delivers its line; "preserving registers" is implicit.
using interrupt_handler = void (*)();
interrupt_handler getvect(uint8_t vector);
void setvect(uint8_t vector, interrupt_handler handler);

// ---- Memory: 1 MiB, conventional memory and the far heap --------------------
struct far_ptr {
  uint16_t segment = 0;
  uint16_t offset = 0;
};
inline bool is_null(far_ptr p) { return p.segment == 0 && p.offset == 0; }
inline uint32_t linear(far_ptr p) { return uint32_t(p.segment) * 16u + p.offset; }
far_ptr farmalloc(uint32_t bytes);  // null when the block does not fit
void farfree(far_ptr p);
uint8_t peekb(far_ptr p);  // the byte at segment:offset (20-bit wrap)
void pokeb(far_ptr p, uint8_t value);

// ---- BIOS interrupts ---------------------------------------------------------
// A register block as the compilers' int86 takes it. A call sets in the block
// what the BIOS returns and leaves the other registers as they were.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t al() const { return uint8_t(ax); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  uint8_t bl() const { return uint8_t(bx); }
  uint8_t ch() const { return uint8_t(cx >> 8); }
  uint8_t cl() const { return uint8_t(cx); }
  uint8_t dh() const { return uint8_t(dx >> 8); }
  uint8_t dl() const { return uint8_t(dx); }
};
// 0x10 video BIOS, 0x16 keyboard BIOS; other numbers do nothing.
void int86(uint8_t interrupt, Regs& regs);

// ---- Video memory ------------------------------------------------------------
// Graphics memory at A000:offset, through the VGA's map mask, read map select,
// latches and write mode.
uint8_t video_read(uint16_t offset);
void video_write(uint16_t offset, uint8_t value);
// Colour text memory at B800:0000: a block copy of character/attribute bytes.
void text_memory_write(const uint8_t* bytes, uint16_t count);

// ---- Console (the text-window console library) -------------------------------
constexpr int C80 = 3;
constexpr int C4350 = 64;  // 80x50 on a VGA
void textmode(int mode);
void clrscr();
void gotoxy(int column, int row);  // 1-based, ignored outside the window
void textcolor(int colour);
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void set_directvideo(int on);  // 0: every character through INT 10h 02h/09h
int kbhit();                   // nonzero when a key waits (a boundary)
int getch();                   // character; 0 then scan code for extended keys

// ---- DOS ---------------------------------------------------------------------
// Files of the program's current directory. Mode "rt" reads in text mode: every
// byte 13 is dropped and the data ends at the first byte 26. A name with a path
// separator or ".." is never opened.
struct File;
File* fopen(const char* name, const char* mode);  // null when it cannot be opened
size_t fread(void* buffer, size_t size, size_t count, File* file);
int fclose(File* file);
// Standard output and standard error, the bytes exactly as given.
void write_stdout(const char* text);
void write_stderr(const char* text);
int printf_stdout(const char* format, ...) __attribute__((format(printf, 1, 2)));
int printf_stderr(const char* format, ...) __attribute__((format(printf, 1, 2)));

void delay(unsigned ms);
[[noreturn]] void exit(int status);

}  // namespace pc
