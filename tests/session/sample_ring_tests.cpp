// The ring between SDL's audio thread and the machine's.
#include "session/sample_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

TEST(SampleRing, RoundsItsCapacityUpToAPowerOfTwo) {
  struct Case {
    size_t asked, capacity;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {1000, 1024}, {1024, 1024}, {11111, 16384}};
  for (const Case& c : cases)
    EXPECT_EQ(host::SampleRing(c.asked).capacity(), c.capacity) << c.asked;
}

TEST(SampleRing, KeepsOrderAcrossTheWrapAndDropsTheNewestWhenFull) {
  host::SampleRing ring(8);
  float x = -1.0f;
  EXPECT_FALSE(ring.pop(x));
  EXPECT_EQ(x, -1.0f) << "an empty ring wrote its output";
  float seq[20];
  for (int i = 0; i < 20; ++i) seq[i] = static_cast<float>(i);
  // Fill 6, take 5: the next push wraps.
  EXPECT_EQ(ring.push(seq, 6), 6u);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(ring.pop(x));
    EXPECT_EQ(x, i);
  }
  // Room for 7 of these 10: 6..12 stored, 13..15 dropped.
  EXPECT_EQ(ring.push(seq + 6, 10), 7u);
  EXPECT_EQ(ring.available(), 8u);
  EXPECT_EQ(ring.push(seq + 16, 1), 0u);
  // An empty block (a vector's null data()) is no samples, full or not; the
  // sanitizer build sees a null memcpy here.
  EXPECT_EQ(ring.push(nullptr, 0), 0u);
  ring.skip(3);  // drops 5, 6, 7
  for (int i = 8; i <= 12; ++i) {
    ASSERT_TRUE(ring.pop(x));
    EXPECT_EQ(x, i);
  }
  EXPECT_FALSE(ring.pop(x));
  ring.skip(5);  // more than there is: nothing happens past empty
  EXPECT_EQ(ring.push(nullptr, 0), 0u);
  EXPECT_EQ(ring.push(seq, 3), 3u);
  EXPECT_EQ(ring.available(), 3u);
  ring.clear();
  EXPECT_EQ(ring.available(), 0u);
}

TEST(SampleRing, HandsEverySampleAcrossThreadsInOrder) {
  host::SampleRing ring(256);
  const int total = 2'000'000;
  std::thread producer([&] {
    float block[97];
    int next = 0;
    while (next < total) {
      int n = std::min(97, total - next);
      for (int i = 0; i < n; ++i) block[i] = static_cast<float>(next + i);
      size_t done = 0;
      while (done < static_cast<size_t>(n)) done += ring.push(block + done, n - done);
      next += n;
    }
  });
  int expected = 0;
  float x;
  while (expected < total) {
    if (!ring.pop(x)) continue;
    if (x != static_cast<float>(expected)) break;
    ++expected;
  }
  producer.join();
  EXPECT_EQ(expected, total) << "sample " << expected << " came out as " << x;
}

}  // namespace
