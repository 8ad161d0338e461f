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
    size_t gather, most, keep, margin, spell;
  } cases[] = {
      // SDL's 256-sample blocks at the card's rates: a quarter second bounds.
      {"blocks of 256 at 22222 Hz", CaptureCushion::for_blocks(256, 22222), 384, 5555, 384, 32,
       11111},
      {"blocks of 128 at 8000 Hz", CaptureCushion::for_blocks(128, 8000), 192, 2000, 192, 16, 4000},
      // A large delivery: two blocks past the cushion bound the backlog.
      {"blocks of 4096 at 22222 Hz", CaptureCushion::for_blocks(4096, 22222), 6144, 14336, 6144,
       512, 11111},
      {"blocks of 1 at 8000 Hz", CaptureCushion::for_blocks(1, 8000), 1, 2000, 1, 0, 4000},
      // The page: 1024-sample blocks, a quarter second kept.
      {"the page at 22222.2 Hz", CaptureCushion::for_page(22222.2), 1536, 7091, 5555, 0, 0},
      {"the page at 8000 Hz", CaptureCushion::for_page(8000), 1536, 3536, 2000, 0, 0},
      {"the page before a rate", CaptureCushion::for_page(0), 1536, 1536, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.shape.gather, c.gather) << c.what;
    EXPECT_EQ(c.shape.most, c.most) << c.what;
    EXPECT_EQ(c.shape.keep, c.keep) << c.what;
    EXPECT_EQ(c.shape.margin, c.margin) << c.what;
    EXPECT_EQ(c.shape.spell, c.spell) << c.what;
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

// Frames of 20 samples, the device delivering each frame's 20 before its
// boundary, after a backlog of `excess` that it gathered first. Once a spell
// of 30 frames' samples has passed, the least the ring held beyond a frame's share is
// cut to the margin: the sound goes on in order, one jump where the cut was.
TEST(CaptureCushion, AtFrameBoundariesAnExcessOverASpellIsCutToTheMargin) {
  struct Case {
    const char* what;
    size_t excess, margin;
    size_t late;  // samples of frame 10's delivery that come after the next boundary
    size_t cut;   // what the cut at the end of the spell takes
  } cases[] = {
      {"a steady excess", 100, 8, 0, 92},
      {"a late delivery in the spell bounds the cut", 100, 8, 10, 82},
      {"an excess within the margin stays", 8, 8, 0, 0},
      {"a whole delivery late: the excess was needed", 20, 8, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    constexpr size_t share = 20;
    SampleRing ring(4096);
    CaptureCushion cushion({1, 100000, 1, c.margin, 30 * share});
    float next_in = 1;
    auto deliver = [&](size_t n) {
      feed(ring, next_in, n);
      next_in += float(n);
    };
    deliver(c.excess + share);
    std::vector<float> heard;
    size_t owed = 0;
    for (int frame = 0; frame < 40; ++frame) {
      cushion.boundary(ring);
      for (float x : take(cushion, ring, share)) heard.push_back(x);
      deliver(frame == 10 ? share - c.late : share + owed);
      owed = frame == 10 ? c.late : 0;
    }
    size_t jumps = 0;
    ASSERT_EQ(heard.front(), 1.0f);
    for (size_t i = 1; i < heard.size(); ++i) {
      if (heard[i] == heard[i - 1] + 1) continue;
      ++jumps;
      EXPECT_EQ(heard[i], heard[i - 1] + 1 + float(c.cut)) << "at sample " << i;
    }
    EXPECT_EQ(jumps, c.cut > 0 ? 1u : 0u);
    EXPECT_EQ(cushion.cut_at_boundaries(), c.cut);
    EXPECT_EQ(cushion.underruns(), 0u);
    EXPECT_EQ(cushion.heard_again(), 0u);
  }
}

// A frame that runs dry hears the samples of a share before again for the
// rest of its share; the frame after one that heard nothing new is silent,
// and the cushion gathers afresh.
TEST(CaptureCushion, AFrameThatRunsDryHearsTheShareBeforeAgainThenFallsSilent) {
  SampleRing ring(4096);
  CaptureCushion cushion({1, 100000, 1, 0});
  feed(ring, 1, 10);
  cushion.boundary(ring);
  EXPECT_EQ(take(cushion, ring, 10), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  cushion.boundary(ring);
  feed(ring, 11, 4);
  EXPECT_EQ(take(cushion, ring, 10), (std::vector<float>{11, 12, 13, 14, 5, 6, 7, 8, 9, 10}));
  cushion.boundary(ring);
  EXPECT_EQ(take(cushion, ring, 10), (std::vector<float>{11, 12, 13, 14, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(cushion.heard_again(), 16u);
  EXPECT_EQ(cushion.underruns(), 0u);
  cushion.boundary(ring);
  EXPECT_EQ(take(cushion, ring, 3), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(cushion.underruns(), 1u);
  EXPECT_TRUE(cushion.gathering());
  // Samples again: heard at once (a cushion of one), in order.
  feed(ring, 15, 2);
  EXPECT_EQ(take(cushion, ring, 2), (std::vector<float>{15, 16}));
}

}  // namespace
