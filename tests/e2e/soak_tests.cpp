// A long run in one process: the analyser on its machine for many thousands
// of frames with keys typed now and then, its resident memory flat from the
// ten-thousandth frame to the last, and Esc still ending it with the banner.
// TARVEK_SOAK_FRAMES sets the length (default 20,000; the full soak is
// 200,000 in a release build).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "control/commands.h"
#include "host/sources.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "session/session.h"
#include "startup/startup.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif

namespace {

constexpr uint64_t default_frames = 20000;
constexpr uint64_t first_reading_frame = 10000;
constexpr long allowed_growth_bytes = 1L << 20;

uint64_t soak_frames() {
  const char* text = std::getenv("TARVEK_SOAK_FRAMES");
  if (!text || !*text) return default_frames;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text, &end, 10);
  return *end == '\0' && n > 0 ? n : default_frames;
}

// Resident memory of this process, from the second field of /proc/self/statm.
long resident_bytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long size = 0, resident = -1;
  if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = -1;
  std::fclose(f);
  return resident < 0 ? -1 : resident * ::sysconf(_SC_PAGESIZE);
}

std::unique_ptr<machine::AudioSource> source(const std::string& spec) {
  std::string message;
  int status = 0;
  auto s = host::make_source(spec, message, status);
  EXPECT_TRUE(s) << message;
  return s;
}

// Every key of the command table but Esc and H, which would end the run or
// leave the analyser.
const char* const soak_keys[] = {
    "E",  "e",  "R",  "r",  "T",  "t",    "P",    "p",     "F",     "f",     "L",   "l",  "C",
    "c",  "M",  "m",  "Z",  "z",  "X",    "x",    "Alt+Z", "Alt+X", "F1",    "F2",  "F3", "F4",
    "F5", "F6", "F7", "F8", "Up", "Down", "PgUp", "PgDn",  "Left",  "Right", "KP-", "KP+"};

TEST(Soak, ResidentMemoryStaysFlatAndEscStillEndsTheRun) {
  const uint64_t frames = soak_frames();
  // Short soaks (set by hand) read the memory half-way instead.
  const uint64_t first_frame = std::min(first_reading_frame, frames / 2);

  machine::MachineConfig config;
  config.directory = TARVEK_RUN_DIR;
  host::ProgramRun run(config);
  machine::Machine& m = run.machine();
  auto line = source("noise,0.4"), cd = source("demo"), mic = source("tone:1000");
  ASSERT_TRUE(line && cd && mic);
  m.card().set_source(machine::CardInput::line, line.get());
  m.card().set_source(machine::CardInput::cd, cd.get());
  m.card().set_source(machine::CardInput::microphone, mic.get());
  std::string out, err;
  m.capture_output(&out, &err);

  std::mt19937 rng(1989);
  long first_rss = -1, last_rss = -1;
  uint64_t keys_typed = 0;
  m.set_boundary_hook([&](machine::Machine& mm) {
    const uint64_t b = mm.boundaries();
    if (b == first_frame) first_rss = resident_bytes();
    if (b < frames) {
      // A key every few frames; the freeze's wait is a boundary too.
      if (rng() % 4 == 0) {
        const auto key = machine::key_word_from_script(soak_keys[rng() % std::size(soak_keys)]);
        if (key && mm.keyboard().push(*key)) ++keys_typed;
      }
      return;
    }
    if (last_rss < 0) last_rss = resident_bytes();
    if (b > frames + 20) throw machine::ProgramExit{70};  // Esc did not end it
    mm.keyboard().push(key_esc);
  });

  const auto start = std::chrono::steady_clock::now();
  const int status = run.run();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_GE(m.boundaries(), frames);
  EXPECT_GT(keys_typed, frames / 5);
  const std::vector<std::string> screen = m.vga().text_lines();
  ASSERT_FALSE(screen.empty());
  EXPECT_TRUE(screen[0].starts_with("Tarvek V1.22")) << screen[0];

  std::printf(
      "soak: %llu frames in %.2f s (%.1f us a frame), %llu keys; resident %ld KiB at "
      "frame %llu, %ld KiB at frame %llu\n",
      static_cast<unsigned long long>(frames), seconds, 1e6 * seconds / double(frames),
      static_cast<unsigned long long>(keys_typed), first_rss / 1024,
      static_cast<unsigned long long>(first_frame), last_rss / 1024,
      static_cast<unsigned long long>(frames));
#ifdef SOAK_UNDER_ASAN
  // The sanitizer's quarantine holds freed blocks back: resident memory grows
  // by design. Leaks show in its own report instead.
#else
  ASSERT_GT(first_rss, 0);
  ASSERT_GT(last_rss, 0);
  EXPECT_LE(last_rss - first_rss, allowed_growth_bytes)
      << "resident memory grew from " << first_rss << " to " << last_rss << " bytes";
#endif
}

}  // namespace
