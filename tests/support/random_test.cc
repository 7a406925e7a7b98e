#include "support/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

namespace {

TEST(Random, StaysWithinBounds) {
  const struct {
    int low, high;
  } ranges[] = {{5, 5}, {0, 1}, {-3, 3}, {100, 199}, {INT_MIN, INT_MIN + 2}, {INT_MAX - 1, INT_MAX}};
  for (auto& r : ranges) {
    std::set<int> seen;
    for (int k = 0; k < 2000; ++k) {
      int v = Random::Integer(r.low, r.high);
      ASSERT_GE(v, r.low);
      ASSERT_LE(v, r.high);
      seen.insert(v);
    }
    // Small ranges are covered whole in 2000 draws.
    if (static_cast<long long>(r.high) - r.low < 10) {
      EXPECT_EQ(static_cast<long long>(seen.size()), static_cast<long long>(r.high) - r.low + 1);
    }
  }
}

TEST(Random, InvertedOrFullRangeDoesNotTrap) {
  EXPECT_EQ(Random::Integer(7, 6), 7);
  EXPECT_EQ(Random::Integer(10, -10), 10);
  // The span of the full range overflows an int; the sanitizers watch this.
  Random::Integer(INT_MIN, INT_MAX);
}

}  // namespace
