// The browser's input sources, natively: the microphone's ring as the card
// takes from it, picked files at the card's rate, and the source forms.
#include "web/web_sources.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Whole numbers up to 2^24 are exact in a float, so the tests can compare with EXPECT_EQ and read
// a sample's position from its value.
std::vector<float> ramp(float from, size_t count) {
  std::vector<float> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = from + float(i);
  return v;
}

// Each call to next() moves the source on, so successive takes continue where the last one
// stopped.
std::vector<float> take(machine::AudioSource& s, size_t count) {
  std::vector<float> v;
  for (size_t i = 0; i < count; ++i) v.push_back(s.next());
  return v;
}

// Must equal the count at which CaptureSource begins to play: the first test expects silence at
// 1535 samples and sound at 1536.
constexpr size_t cushion = 1536;

TEST(WebCapture, SilenceUntilACushionThenTheSamplesInOrder) {
  web::CaptureSource mic;
  mic.set_rate(22222.2);
  const auto first = ramp(1, cushion - 1);
  mic.push(first.data(), first.size());
  // This silent step must not use up a sample, since the take below still begins at 1.
  EXPECT_EQ(mic.next(), 0.0f);  // still gathering
  const float one_more = 1 + float(cushion - 1);
  mic.push(&one_more, 1);
  const auto got = take(mic, cushion);
  EXPECT_EQ(got, ramp(1, cushion));
}

TEST(WebCapture, AnUnderrunIsSilenceUntilAFreshCushion) {
  web::CaptureSource mic;
  mic.set_rate(22222.2);
  const auto block = ramp(1, cushion);
  mic.push(block.data(), block.size());
  take(mic, cushion);
  EXPECT_EQ(mic.next(), 0.0f);  // the ring ran dry
  const auto again = ramp(5000, 10);
  mic.push(again.data(), again.size());
  EXPECT_EQ(mic.next(), 0.0f) << "old-style resume before a cushion";
  // With the ten already waiting this makes 1546, past the cushion; playback then starts at 5000,
  // so samples gathered during the silence are kept.
  const auto rest = ramp(5010, cushion);
  mic.push(rest.data(), rest.size());
  EXPECT_EQ(mic.next(), 5000.0f);
}

TEST(WebCapture, ABacklogIsCutToAQuarterSecondOfTheNewest) {
  web::CaptureSource mic;
  mic.set_rate(8000);
  const size_t backlog = 2000;  // a quarter second at 8 kHz
  // 4036 samples valued 0 to 4035: keeping the newest 2000 drops 2036, so the first one heard is
  // 2036.
  const auto samples = ramp(0, backlog + cushion + 500);
  mic.push(samples.data(), samples.size());
  EXPECT_EQ(mic.next(), float(samples.size() - backlog));
}

TEST(WebCapture, ANewRateOrAFullRingStartsFromFreshSamples) {
  web::CaptureSource mic;
  mic.set_rate(22222.2);
  const auto samples = ramp(1, cushion);
  mic.push(samples.data(), samples.size());
  // A full cushion is waiting here, so without the discard the next sample would be 1.
  mic.set_rate(11111.1);
  EXPECT_EQ(mic.next(), 0.0f);
  // Half a second nobody took: the ring overflows and gathers afresh.
  const auto flood = ramp(1, (1 << 15) + 10);
  mic.push(flood.data(), flood.size());
  EXPECT_EQ(mic.next(), 0.0f);
}

TEST(WebCapture, BlocksReachEveryOpenSource) {
  web::CaptureSource a, b;
  a.set_rate(8000);
  b.set_rate(8000);
  {
    // Destroyed before the push, so push_capture must by then have stopped reaching it.
    web::CaptureSource gone;
    gone.set_rate(8000);
  }
  const auto block = ramp(7, cushion);
  web::push_capture(block.data(), block.size());
  // Taking from one source leaves the other's samples in place: both start at 7.
  EXPECT_EQ(a.next(), 7.0f);
  EXPECT_EQ(b.next(), 7.0f);
}

TEST(WebFile, LoopsAtItsRateAndStepsAtAnother) {
  web::register_file("four.wav", {{0.0f, 1.0f, 2.0f, 3.0f}, 4.0});
  std::string message;
  int status = 0;
  auto file = web::make_web_source("file:four.wav", message, status);
  ASSERT_TRUE(file) << message;
  file->set_rate(4.0);
  EXPECT_EQ(take(*file, 6), (std::vector<float>{0, 1, 2, 3, 0, 1}));
  file->set_rate(8.0);  // again from the start, half a sample a step
  // The step is 4/8 = 0.5. Position 3.5 lies between the last sample and the first, so the loop's
  // seam blends 3 and 0 into 1.5.
  EXPECT_EQ(take(*file, 9), (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 1.5f, 0}));
  // The same name picked again: a running source keeps the file it had.
  web::register_file("four.wav", {{9.0f}, 4.0});
  file->set_rate(4.0);
  EXPECT_EQ(take(*file, 2), (std::vector<float>{0, 1}));
}

TEST(WebSources, FormsAndRefusals) {
  struct Case {
    const char* spec;
    int status;           // 0: a source
    const char* message;  // a part of the line
  };
  // Status 66 marks a file name that isn't registered, 64 any other refused form. Hexadecimal and
  // infinite tones are refused although strtod would read them.
  const Case cases[] = {
      {"capture", 0, ""},
      {"tone:1000,0.5", 0, ""},
      {"demo", 0, ""},
      {"capture:hw:1", 64, "the page hears the browser's microphone"},
      {"file:", 66, "no audio file ''"},
      {"file:never.wav", 66, "no audio file 'never.wav' has been picked"},
      {"tone:abc", 64, "bad input source 'tone:abc'"},
      {"tone:0x10", 64, "bad input source"},
      {"tone:inf", 64, "bad input source"},
      {"bogus", 64, "unknown input source 'bogus'"},
  };
  for (const Case& c : cases) {
    std::string message;
    int status = 0;
    auto source = web::make_web_source(c.spec, message, status);
    EXPECT_EQ(source != nullptr, c.status == 0) << c.spec;
    EXPECT_EQ(status, c.status) << c.spec;
    // An empty expected part is found in any string, so accepted forms pass whatever the message
    // holds.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.spec << ": " << message;
  }
}

}  // namespace
