/*
 * Compares a measured quantity with a threshold chosen by its type and the tracker's level, and
 * maps a user count to a level. Over forces the level into range before the lookup, because the
 * level also selects the column of the constant table.
 */
#include "support/tracker.h"

namespace {

const int kNever = 1000000000;
// Levels -1 to 5 make seven columns; Over subtracts kMinLevel, so level -1 reads column 0.
const int kLevels = Tracker::kMaxLevel - Tracker::kMinLevel + 1;

// One row per TrackerType, one column per level from -1 to 5.
const int kThresholds[TT_COUNT][kLevels] = {
    {kNever, 1, 1, 1, 1, 1, 1},
    {kNever, 1, 1, 1, 1, 1, 1},
    {kNever, 1, 1, 60000, 60000, 60000, 60000},
    {kNever, 1, 1, 1000, 10000, 10000, 10000},
    {1, 1, 1, 1000, 10000, 100000, 100000},
    {1, 1, 1, 10000, 100000, 1000000, 10000000},
    {1, 1, 1, 1000, 10000, 100000, 100000},
    {1, 1, 1, 1000, 10000, 100000, 100000},
    {1, 1, 1, 100, 1000, 10000, 10000},
    {kNever, 1, 1, 100, 1000, 5000, 5000},
    {kNever, 1, 1, 100, 1000, 5000, 5000},
    {kNever, 1, 1, 100, 100, 5000, 5000},
    {kNever, 1, 1, 100, 100, 500, 500},
    {kNever, 1, 1, 1, 1, 1, 1},
    {kNever, 1, 1, 1, 1, 1, 1},
    {kNever, 1, 1, 10000, 10000, 10000, 10000},
    {kNever, 1, 1, 10, 100, 100, 100},
    {kNever, 1, 1, 1, 1, 1, 1},
    {kNever, 1, 1, 1000, 1000, 1000, 1000},
    {kNever, 1, 1, 1000, 1000, 1000, 1000},
};

}  // namespace

int Tracker::Over(TrackerType type, int value) {
  if (level < kMinLevel) level = kMinLevel;
  if (level > kMaxLevel) level = kMaxLevel;
  if (type < 0 || type >= TT_COUNT) return 0;
  // Reaching the threshold is enough: at level 2, TT_CPU reads column 3, so 1000 gives 1 and 999
  // gives 0.
  return value >= kThresholds[type][level - kMinLevel] ? 1 : 0;
}

int Tracker::UsersToLevel(int users) {
  // The bounds are exclusive: 9 users give level 2, 10 give level 3.
  if (users < 10) return 2;
  if (users < 100) return 3;
  if (users < 1000) return 4;
  return 5;
}
