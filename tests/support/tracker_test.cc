/*
 * Checks when a measured value counts as over the threshold for its type and level. A tracker is
 * built from a level, which is clamped to -1 through 5, and Over then answers 1 or 0. UsersToLevel
 * needs no tracker and picks a level from a user count.
 */
#include "support/tracker.h"

#include <gtest/gtest.h>

namespace {

TEST(Tracker, ThresholdsByTypeAndLevel) {
  struct Case {
    int level;
    TrackerType type;
    int value;
    int over;
  } cases[] = {
      // Levels 0 and 1 report every measure of 1 or more.
      {0, TT_FATALS, 1, 1},        {1, TT_RPC_MBYTES, 1, 1},
      {0, TT_ROWS_READ, 0, 0},     {1, TT_19, 1, 1},
      // Level -1: only types 4 to 8 have threshold 1.
      {-1, TT_LOCKS, 1, 1},        {-1, TT_PAGES_WRITTEN, 1, 1},
      {-1, TT_CPU, 999999999, 0},  {-1, TT_READ_WAIT, 999999999, 0},
      {-1, TT_RPC_ERRORS, 1000000000, 1},
      // RPC megabytes: 10 at level 2, 100 at level 3.
      {2, TT_RPC_MBYTES, 20, 1},   {3, TT_RPC_MBYTES, 20, 0},
      {2, TT_RPC_MBYTES, 9, 0},    {3, TT_RPC_MBYTES, 100, 1},
      // The last column and the rows whose values differ most.
      {5, TT_ROWS_READ, 9999999, 0}, {5, TT_ROWS_READ, 10000000, 1},
      {4, TT_WRITE_HELD, 500, 1},  {3, TT_READ_HELD, 99, 0},
      {2, TT_LAPSE, 60000, 1},     {2, TT_LAPSE, 59999, 0},
      {4, TT_RPC_MSGS, 10000, 1},  {4, TT_RPC_MSGS, 9999, 0},
  };
  for (const Case& c : cases) {
    // A value equal to its threshold is already over: TT_LAPSE at level 2 gives 0 for 59999 and 1
    // for 60000.
    Tracker t(c.level);
    EXPECT_EQ(c.over, t.Over(c.type, c.value))
        << "level " << c.level << " type " << c.type << " value " << c.value;
  }
}

TEST(Tracker, LevelIsClampedAndStaysClamped) {
  Tracker high(7);
  EXPECT_EQ(1, high.Over(TT_ROWS_READ, 10000000));
  EXPECT_EQ(0, high.Over(TT_ROWS_READ, 9999999));
  EXPECT_EQ(5, high.Level());

  Tracker low(-3);
  EXPECT_EQ(1, low.Over(TT_LOCKS, 1));
  // Level 0 would report this value, so the 0 shows that -3 was raised to -1 and no further.
  EXPECT_EQ(0, low.Over(TT_FATALS, 5));
  EXPECT_EQ(-1, low.Level());
}

TEST(Tracker, TypeOutsideTableIsNeverOver) {
  Tracker t(0);
  // At level 0 a value of 1 is over for a valid type, so the 0 comes from the type alone.
  EXPECT_EQ(0, t.Over(static_cast<TrackerType>(20), 1 << 30));
  EXPECT_EQ(0, t.Over(static_cast<TrackerType>(-1), 1 << 30));
}

TEST(Tracker, UsersToLevel) {
  // Both sides of each step are tried: 9 gives level 2 and 10 gives 3.
  const int users[] = {0, 9, 10, 99, 100, 999, 1000, 1 << 30};
  const int level[] = {2, 2, 3, 3, 4, 4, 5, 5};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(level[i], Tracker::UsersToLevel(users[i])) << users[i];
}

}  // namespace
