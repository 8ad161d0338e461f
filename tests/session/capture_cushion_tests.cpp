// The cushion a live input hears its ring through, on the desktop and in the
// page: silence until it has gathered and after an underrun, the samples in
// order, a backlog cut back to the newest.
#include "session/capture_cushion.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using host::CaptureCushion;
using host::SampleRing;

// Pushes count samples numbered from `from` (never 0, which is silence).
void feed(SampleRing& ring, float from, size_t count) {
  std::vector<float> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = from + float(i);
  ASSERT_EQ(ring.push(v.data(), v.size()), count);
}

std::vector<float> take(CaptureCushion& cushion, SampleRing& ring, size_t count) {
  std::vector<float> v;
  for (size_t i = 0; i < count; ++i) v.push_back(cushion.take(ring));
  return v;
}

TEST(CaptureCushion, ItsShapesAtTheRatesTheyMeet) {
  struct Case {
    const char* what;
    CaptureCushion::Shape shape;
    size_t gather, most, keep;
  } cases[] = {
      // SDL's 256-sample blocks at the card's rates: a quarter second bounds.
      {"blocks of 256 at 22222 Hz", CaptureCushion::for_blocks(256, 22222), 384, 5555, 384},
      {"blocks of 128 at 8000 Hz", CaptureCushion::for_blocks(128, 8000), 192, 2000, 192},
      // A large delivery: two blocks past the cushion bound the backlog.
      {"blocks of 4096 at 22222 Hz", CaptureCushion::for_blocks(4096, 22222), 6144, 14336, 6144},
      {"blocks of 1 at 8000 Hz", CaptureCushion::for_blocks(1, 8000), 1, 2000, 1},
      // The page: 1024-sample blocks, a quarter second kept.
      {"the page at 22222.2 Hz", CaptureCushion::for_page(22222.2), 1536, 7091, 5555},
      {"the page at 8000 Hz", CaptureCushion::for_page(8000), 1536, 3536, 2000},
      {"the page before a rate", CaptureCushion::for_page(0), 1536, 1536, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.shape.gather, c.gather) << c.what;
    EXPECT_EQ(c.shape.most, c.most) << c.what;
    EXPECT_EQ(c.shape.keep, c.keep) << c.what;
  }
}

TEST(CaptureCushion, SilenceUntilItHasGatheredThenEverySampleInOrder) {
  SampleRing ring(4096);
  CaptureCushion cushion({100, 1000, 100});
  feed(ring, 1, 99);
  EXPECT_EQ(take(cushion, ring, 3), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(ring.available(), 99u) << "silence took samples";
  feed(ring, 100, 1);
  const std::vector<float> got = take(cushion, ring, 100);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], float(i + 1));
  EXPECT_EQ(cushion.underruns(), 0u);
}

TEST(CaptureCushion, AnUnderrunIsCountedAndSilentUntilAFreshCushion) {
  SampleRing ring(4096);
  CaptureCushion cushion({100, 1000, 100});
  feed(ring, 1, 100);
  take(cushion, ring, 100);
  // Samples that come while the last ones are taken are heard in turn.
  feed(ring, 101, 10);
  EXPECT_EQ(take(cushion, ring, 10),
            (std::vector<float>{101, 102, 103, 104, 105, 106, 107, 108, 109, 110}));
  EXPECT_EQ(cushion.underruns(), 0u);
  EXPECT_EQ(cushion.take(ring), 0.0f);  // dry
  EXPECT_EQ(cushion.underruns(), 1u);
  EXPECT_TRUE(cushion.gathering());
  feed(ring, 500, 99);
  EXPECT_EQ(cushion.take(ring), 0.0f) << "resumed before a fresh cushion";
  feed(ring, 599, 1);
  EXPECT_EQ(cushion.take(ring), 500.0f);
  EXPECT_EQ(cushion.underruns(), 1u) << "the silence while gathering counted as underruns";
}

TEST(CaptureCushion, ABacklogBeyondTheBoundIsCutToTheNewest) {
  struct Case {
    const char* what;
    CaptureCushion::Shape shape;
    size_t waiting;  // samples 1.. in the ring at the first take
    float first;     // what is heard first
  } cases[] = {
      {"at the bound: nothing cut", {100, 1000, 100}, 1000, 1},
      {"one past: cut to the cushion", {100, 1000, 100}, 1001, 902},
      {"the page keeps a quarter second", CaptureCushion::for_page(8000), 4036, 2037},
      {"the page at its bound", CaptureCushion::for_page(8000), 3536, 1},
  };
  for (const Case& c : cases) {
    SampleRing ring(8192);
    CaptureCushion cushion(c.shape);
    feed(ring, 1, c.waiting);
    EXPECT_EQ(cushion.take(ring), c.first) << c.what;
  }
}

TEST(CaptureCushion, ARestartGathersAfreshAndANewShapeCountsFromThen) {
  SampleRing ring(4096);
  CaptureCushion cushion({10, 1000, 10});
  feed(ring, 1, 20);
  EXPECT_EQ(cushion.take(ring), 1.0f);
  // The caller empties the ring (an overflow, a silent spell) and restarts.
  ring.skip(ring.available());
  cushion.restart();
  cushion.reshape({50, 1000, 50});
  feed(ring, 100, 49);
  EXPECT_EQ(cushion.take(ring), 0.0f) << "heard before the new shape's cushion";
  feed(ring, 149, 1);
  EXPECT_EQ(cushion.take(ring), 100.0f);
  EXPECT_EQ(cushion.underruns(), 0u);
}

TEST(CaptureCushion, NothingToKeepIsSilence) {
  SampleRing ring(4096);
  CaptureCushion cushion(CaptureCushion::for_page(0));  // keeps nothing
  feed(ring, 1, 2000);
  EXPECT_EQ(cushion.take(ring), 0.0f);
  EXPECT_EQ(ring.available(), 0u);
  feed(ring, 1, 1536);
  EXPECT_EQ(cushion.take(ring), 1.0f);
}

}  // namespace
