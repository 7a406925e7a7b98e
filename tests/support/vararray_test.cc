/*
 * Checks a growable array of untyped pointers and the derived kind that sorts, removes repeats and
 * combines two arrays. The arrays hold addresses only: a Pool owns the ints, and IntArray supplies
 * the comparison and records each element it is told to destroy. Tests can therefore check which
 * element survived, not just which value. The last test follows growth and destruction through the
 * debug output.
 */
#include "support/vararray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/debug.h"

namespace {

// Elements are ints owned by the test; Destroy records what it was given.
class IntArray : public VVarArray {
 public:
  int Compare(const void* a, const void* b) const override {
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    ++compares;
    // This gives -1, 0 or 1 and cannot overflow, as x - y could.
    return (x > y) - (x < y);
  }
  // Nothing is freed, since the ints belong to a Pool; the pointer is kept so that tests can count
  // and identify it.
  void Destroy(void* e) const override { destroyed.push_back(static_cast<int*>(e)); }

  std::vector<int> Values() const {
    std::vector<int> v;
    for (int i = 0; i < Count(); ++i) v.push_back(*static_cast<int*>(Get(i)));
    return v;
  }

  mutable std::vector<int*> destroyed;
  mutable long compares = 0;
};

// Keeps the pointed-to ints alive and in place for the arrays.
struct Pool {
  std::vector<int> store;
  explicit Pool(const std::vector<int>& v) : store(v) {}
  void Fill(VarArray& a) {
    // The array receives addresses inside store, so store must not be resized while the array is
    // in use.
    for (int& x : store) a.Put(&x);
  }
};

TEST(VarArray, GrowsByTheRule) {
  VarArray a;
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(a.Get(0), nullptr);
  int x;
  std::vector<int> seen;
  for (int i = 0; i < 400; ++i) {
    *a.New() = &x;
    if (seen.empty() || seen.back() != a.Capacity()) seen.push_back(a.Capacity());
  }
  // A full array of capacity c grows to (3 * c + 150) / 2, rounded down: 0 gives 75, 75 gives 187,
  // 187 gives 355 and 355 gives 607.
  EXPECT_EQ(seen, (std::vector<int>{75, 187, 355, 607}));
  EXPECT_EQ(a.Count(), 400);
}

TEST(VarArray, WillGrow) {
  VarArray a(10);
  int x;
  for (int i = 0; i < 8; ++i) a.Put(&x);
  // Eight elements and two more just fill the capacity of 10, so the answer is 0. Otherwise it is
  // the new capacity, worked out from the larger of the old capacity and the number to add: 90 for
  // three more, 225 for a hundred.
  EXPECT_EQ(a.WillGrow(2), 0);
  EXPECT_EQ(a.WillGrow(3), (3 * 10 + 150) / 2);
  EXPECT_EQ(a.WillGrow(100), (3 * 100 + 150) / 2);
  VarArray empty;
  EXPECT_EQ(empty.WillGrow(0), 0);
  EXPECT_EQ(empty.WillGrow(1), 76);
}

TEST(VarArray, RemoveAndAccessOutOfRange) {
  int v[4] = {0, 1, 2, 3};
  VarArray a;
  for (int& x : v) a.Put(&x);
  // Positions outside the array are ignored, and removing a valid one closes the gap without
  // changing the order of the rest.
  a.Remove(-1);
  a.Remove(4);
  EXPECT_EQ(a.Count(), 4);
  a.Remove(1);
  ASSERT_EQ(a.Count(), 3);
  EXPECT_EQ(a.Get(0), &v[0]);
  EXPECT_EQ(a.Get(1), &v[2]);
  EXPECT_EQ(a.Get(2), &v[3]);
  EXPECT_EQ(a.Get(3), nullptr);
  EXPECT_EQ(a.Get(-1), nullptr);
}

TEST(VVarArray, SortsAllShapes) {
  // The fixed seed gives the same random shapes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  struct Shape {
    const char* name;
    std::vector<int> (*make)(int n, std::mt19937& rng);
  };
  const Shape shapes[] = {
      {"random", [](int n, std::mt19937& r) {
         std::vector<int> v(n);
         for (int& x : v) x = static_cast<int>(r() % 1000);
         return v;
       }},
      {"sorted", [](int n, std::mt19937&) {
         std::vector<int> v(n);
         for (int i = 0; i < n; ++i) v[i] = i;
         return v;
       }},
      {"reversed", [](int n, std::mt19937&) {
         std::vector<int> v(n);
         for (int i = 0; i < n; ++i) v[i] = n - i;
         return v;
       }},
      {"few values", [](int n, std::mt19937& r) {
         std::vector<int> v(n);
         for (int& x : v) x = static_cast<int>(r() % 3);
         return v;
       }},
      // Partitions with no swap, then an insertion sort that gives up.
      {"sorted halves swapped", [](int n, std::mt19937&) {
         std::vector<int> v(n);
         // For n = 8 this is 4 5 6 7 0 1 2 3.
         for (int i = 0; i < n; ++i) v[i] = (i + n / 2) % n;
         return v;
       }},
      {"organ pipe", [](int n, std::mt19937&) {
         std::vector<int> v(n);
         // For n = 8 this is 0 1 2 3 4 3 2 1, so most values occur twice.
         for (int i = 0; i < n; ++i) v[i] = i < n / 2 ? i : n - i;
         return v;
       }},
  };
  for (const Shape& s : shapes) {
    for (int n : {0, 1, 2, 6, 7, 8, 40, 41, 100, 3000}) {
      std::vector<int> v = s.make(n, rng);
      // The pool takes its own copy, so sorting v below does not move the ints that the array
      // points to.
      Pool pool(v);
      IntArray a;
      pool.Fill(a);
      a.Sort();
      std::sort(v.begin(), v.end());
      EXPECT_EQ(a.Values(), v) << s.name << " n=" << n;
    }
  }
}

TEST(VVarArray, NearlySortedFallsBackToInsertionSortAndStillSorts) {
  // Sorted except that far-apart elements are out of place: the first
  // partition makes no swap, the insertion sort passes its move limit.
  const int n = 2000;
  std::vector<int> v(n);
  for (int i = 0; i < n; ++i) v[i] = i;
  // The smallest and the largest element stay at the two ends; only the 199 elements next to each
  // are reversed.
  std::reverse(v.begin() + 1, v.begin() + 200);
  std::reverse(v.end() - 200, v.end() - 1);
  Pool pool(v);
  IntArray a;
  pool.Fill(a);
  a.Sort();
  std::sort(v.begin(), v.end());
  EXPECT_EQ(a.Values(), v);
}

TEST(VVarArray, SortsOnlyTheGivenRange) {
  Pool pool({9, 5, 4, 3, 2, 1, 0});
  IntArray a;
  pool.Fill(a);
  // Both bounds are included: positions 1 to 4 hold 5 4 3 2 and become 2 3 4 5, while their
  // neighbours stay.
  a.Sort(1, 4);
  EXPECT_EQ(a.Values(), (std::vector<int>{9, 2, 3, 4, 5, 1, 0}));
  a.Sort(5, 5);  // past the end: nothing
  EXPECT_EQ(a.Values(), (std::vector<int>{9, 2, 3, 4, 5, 1, 0}));
}

TEST(VVarArray, SortComparisonsStayNearNLogN) {
  const int n = 20000;
  std::vector<int> v(n);
  // 7919 and 20000 share no factor, so each value from 0 to n - 1 occurs exactly once, in
  // scattered order.
  for (int i = 0; i < n; ++i) v[i] = (i * 7919) % n;
  Pool pool(v);
  IntArray a;
  pool.Fill(a);
  a.Sort();
  // The base-2 logarithm of 20000 is a little over 14, taken here as 15, so the limit is four
  // times n log n, or 1200000 comparisons.
  EXPECT_LT(a.compares, 4L * n * 15);
}

TEST(VVarArray, Med3) {
  Pool pool({1, 2, 3});
  IntArray a;
  pool.Fill(a);
  const int perms[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  // Med3 takes and returns positions, not values: the middle value 2 is at position 1, whatever
  // the order of the arguments.
  for (auto& p : perms) EXPECT_EQ(a.Med3(p[0], p[1], p[2]), 1);
}

TEST(VVarArray, UniqKeepsFirstOfEachRunAndDestroysNothing) {
  Pool pool({1, 1, 2, 3, 3, 3, 4});
  IntArray a;
  pool.Fill(a);
  a.Uniq();
  EXPECT_EQ(a.Values(), (std::vector<int>{1, 2, 3, 4}));
  // Equal values look alike, so addresses are compared: the 3 that stays is the one at position 3,
  // not a later repeat.
  EXPECT_EQ(a.Get(0), &pool.store[0]);
  EXPECT_EQ(a.Get(2), &pool.store[3]);
  EXPECT_TRUE(a.destroyed.empty());
}

// Subtract drops the equal pairs 2 and 6 from both arrays. Intersect keeps them in the first array
// and drops its other elements, and the second array loses its 2 and 6. Merge moves everything
// into the first array and leaves the second empty.
TEST(VVarArray, DiffOperations) {
  struct Case {
    VVarArray::Op op;
    std::vector<int> mine, theirs;
    std::vector<int> wantMine, wantTheirs;
    int destroyed;
  };
  const Case cases[] = {
      {VVarArray::OpSubtract, {1, 2, 4, 6}, {2, 3, 6, 7}, {1, 4}, {3, 7}, 4},
      {VVarArray::OpIntersect, {1, 2, 4, 6}, {2, 3, 6, 7}, {2, 6}, {3, 7}, 4},
      {VVarArray::OpMerge, {1, 2, 4, 6}, {2, 3, 6, 7}, {1, 2, 3, 4, 6, 7}, {}, 2},
      {VVarArray::OpMerge, {1, 5}, {2, 3, 9}, {1, 2, 3, 5, 9}, {}, 0},
      {VVarArray::OpMerge, {}, {}, {}, {}, 0},
      {VVarArray::OpSubtract, {}, {1, 2}, {}, {1, 2}, 0},
      {VVarArray::OpIntersect, {1, 2}, {}, {}, {}, 2},
  };
  for (const Case& c : cases) {
    Pool p1(c.mine), p2(c.theirs);
    IntArray a, b;
    p1.Fill(a);
    p2.Fill(b);
    a.Diff(c.op, b);
    EXPECT_EQ(a.Values(), c.wantMine) << "op " << c.op;
    EXPECT_EQ(b.Values(), c.wantTheirs) << "op " << c.op;
    // The first array destroys for both sides: subtracting removes 2 and 6 from each array, which
    // makes four entries in its record.
    EXPECT_EQ(static_cast<int>(a.destroyed.size()), c.destroyed) << "op " << c.op;
  }
}

TEST(VVarArray, MergeTakesTheOthersElementOfAnEqualPair) {
  Pool p1({1, 2}), p2({2});
  IntArray a, b;
  p1.Fill(a);
  p2.Fill(b);
  a.Diff(VVarArray::OpMerge, b);
  ASSERT_EQ(a.Count(), 2);
  EXPECT_EQ(a.Get(1), &p2.store[0]);
  ASSERT_EQ(a.destroyed.size(), 1u);
  EXPECT_EQ(a.destroyed[0], &p1.store[1]);
  // The merged array can keep growing.
  int x = 9;
  a.Put(&x);
  EXPECT_EQ(a.Values(), (std::vector<int>{1, 2, 9}));
}

}  // namespace

namespace {

void Record(void* context, const StrPtr& line) {
  // The text is copied into a string, so the record does not depend on the line after the call.
  static_cast<std::vector<std::string>*>(context)->push_back(line.Text());
}

TEST(VarArrayTrace, RecordsLevelTracesGrowthAndDestruction) {
  const struct {
    const char* setting;
    std::vector<std::string> lines;
  } cases[] = {
      {"records=3", {}},
      {"records=4", {"~VarArray 76/187\n"}},
      {"records=5", {"VarArray extend 75\n", "VarArray extend 187\n", "~VarArray 76/187\n"}},
  };
  // The 76th element no longer fits the first capacity of 75, so the array grows to 187 and its
  // last line reads 76/187, count before capacity.
  for (auto& c : cases) {
    std::vector<std::string> lines;
    {
      QXDebugConfig config;
      config.SetHook(Record, &lines);
      config.Install();
      qxtunable.Set(c.setting);
      {
        // The inner block ends the array's life while the hook is still in place; otherwise its
        // destruction line would be missed.
        VarArray a;
        int x;
        for (int i = 0; i < 76; ++i) a.Put(&x);
      }
      // Selecting the current variant again restores the default level, so later cases and tests
      // do not inherit this one.
      QXTunable::SelectVariant(QXTunable::CurrentVariant());
    }
    EXPECT_EQ(lines, c.lines) << c.setting;
  }
}

}  // namespace
