/*
 * Tests the array and the balanced tree that hold database records, using rows of db.counters.
 * Fill turns each letter of a string into a row, and Names and Values join the rows back into a
 * string, so that an expected order or set reads as a short literal. The array tests pass a ByName
 * key order to each sort, search or set operation, while the tree test sets the order on the tree
 * itself.
 */
#include "server/db/dbarray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "server/db/dbquery.h"
#include "server/db/dbtableinfo.h"
#include "support/msgdb.h"
#include "support/tunable.h"
#include "tests/server/db/dbtest.h"

namespace {

DbSchema* Counters() { return DmtTableList()[DbTableIndex("db.counters")].schema; }

// An array of counter rows named by the letters of text, in that order.
void Fill(DbArray& a, const std::string& text, const char* value = "v") {
  TestRecord r(*Counters());
  for (char c : text) {
    r.set("COname", std::string(1, c).c_str());
    r.set("COvalue", value);
    a.Add(r.get());
  }
}

std::string Names(const DbArray& a) {
  std::string out;
  for (int i = 0; i < a.Count(); ++i)
    out += reinterpret_cast<StrBuf*>(a.Get(i) + a.Field("COname")->offset)->Text();
  return out;
}

std::string Values(const DbArray& a) {
  std::string out;
  for (int i = 0; i < a.Count(); ++i)
    out += reinterpret_cast<StrBuf*>(a.Get(i) + a.Field("COvalue")->offset)->Text();
  return out;
}

// COname is the sole key, so two rows with the same name count as duplicates whatever their
// COvalue.
class ByName : public DbRecord {
 public:
  ByName() { SetOrder(*Counters(), "COname"); }
};

TEST(DbArray, SearchSortUniq) {
  ByName keys;
  DbArray a(Counters());
  TestRecord k(*Counters());
  k.set("COname", "m");
  EXPECT_EQ(a.Search(k.get(), keys), 0);
  EXPECT_EQ(a.Uniq(keys), 0);
  Fill(a, "dbbadbc");
  a.Sort(keys);
  EXPECT_EQ(Names(a), "abbbcdd");
  // The result is the count before duplicates are dropped, 7, not the 4 rows that remain.
  EXPECT_EQ(a.Uniq(keys), 7);
  EXPECT_EQ(Names(a), "abcd");
  struct {
    const char* key;
    int at;
  } cases[] = {{"", 0}, {"a", 0}, {"b", 1}, {"bb", 2}, {"d", 3}, {"z", 4}};
  // Search gives the index of the first row not below the key, found or not: "bb" falls between b
  // at 1 and c at 2 and gives 2, and "z" gives the count, 4. The index alone does not tell a hit
  // from a miss.
  for (auto& c : cases) {
    k.set("COname", c.key);
    EXPECT_EQ(a.Search(k.get(), keys), c.at) << c.key;
  }
}

TEST(DbArray, SetOperations) {
  ByName keys;
  // The values show which side a row came from. Merging ace with bc gives abce with values mttm,
  // so for the shared c the row of theirs wins, and theirs ends empty. Intersect and subtract keep
  // rows of mine, and take the matches out of theirs, leaving d.
  struct {
    const char* op;
    const char* mine;
    const char* theirs;
    const char* wantMine;
    const char* wantMineValues;
    const char* wantTheirs;
  } cases[] = {
      {"merge", "ace", "bc", "abce", "mttm", ""},
      {"intersect", "abce", "bcd", "bc", "mm", "d"},
      {"subtract", "abce", "bcd", "ae", "mm", "d"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.op);
    DbArray mine(Counters()), theirs(Counters());
    Fill(mine, c.mine, "m");
    Fill(theirs, c.theirs, "t");
    Error e;
    std::string op = c.op;
    if (op == "merge") mine.Merge(&theirs, keys, &e);
    if (op == "intersect") mine.Intersect(&theirs, keys);
    if (op == "subtract") mine.Subtract(&theirs, keys);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(Names(mine), c.wantMine);
    EXPECT_EQ(Values(mine), c.wantMineValues);
    EXPECT_EQ(Names(theirs), c.wantTheirs);
  }
  DbArray a(Counters());
  Fill(a, "ab");
  a.Subtract(nullptr, keys);
  EXPECT_EQ(a.Count(), 2);
  a.Intersect(nullptr, keys);
  EXPECT_EQ(a.Count(), 0);
}

// The count passed in is the number of rows held before the new one, so Limit(20) lets the calls
// at 0 to 19 rows through and refuses at 20.
class Limit : public DbKeepAlive {
 public:
  explicit Limit(int m) : max(m) {}
  bool IsAlive(Opt opt, int count, Error* e) override {
    EXPECT_EQ(opt, Returned);
    if (count >= max) {
      e->Set(MsgDb::MaxMemory);
      return false;
    }
    return true;
  }
  int max;
};

TEST(DbArray, NewRefusesAfterAFailureOrTheKeepAlive) {
  Limit limit(20);
  DbArray a(Counters(), &limit);
  Error e;
  while (a.New(&e)) {
  }
  EXPECT_EQ(a.Count(), 20);
  EXPECT_TRUE(e.Test());
  // An error already set refuses even without a keep-alive.
  DbArray b(Counters());
  EXPECT_EQ(b.New(&e), nullptr);
  EXPECT_EQ(b.Count(), 0);
}

// Returns 0 for no node and 1 for a leaf. Heights are worked out from the children upwards and
// then compared with the stored ones, so a height left stale by a rotation shows up.
int Depth(const DbRecordTree::Node* n) {
  if (!n) return 0;
  int l = Depth(n->left), r = Depth(n->right);
  EXPECT_LE(std::abs(l - r), 1);
  EXPECT_EQ(n->height, 1 + std::max(l, r));
  if (n->left) {
    EXPECT_EQ(n->left->parent, n);
  }
  if (n->right) {
    EXPECT_EQ(n->right->parent, n);
  }
  return 1 + std::max(l, r);
}

TEST(DbRecordTree, StaysBalancedAndOrdered) {
  DbRecordTree t(Counters());
  t.SetOrder("COname");
  Error e;
  TestRecord r(*Counters());
  // Ascending keys would make a chain of height 3 without rebalancing; one rotation brings "2" to
  // the root.
  for (const char* n : {"1", "2", "3"}) {
    r.set("COname", n);
    t.Put(r.get(), &e);
  }
  ASSERT_NE(t.Root(), nullptr);
  EXPECT_STREQ(reinterpret_cast<StrBuf*>(t.Root()->record + t.Field("COname")->offset)->Text(), "2");
  EXPECT_EQ(t.Root()->height, 2);
  // Keys in a scrambled order, some twice: the second put replaces.
  for (int i = 0; i < 500; ++i) {
    // 7919 and 300 share no factor, so the first 300 steps reach each k from 0 to 299 once and the
    // other 200 repeat earlier ones. With the three rows above that makes 303.
    int k = (i * 7919) % 300;
    StrBuf name;
    name << (1000 + k);
    r.set("COname", name.Text());
    r.set("COvalue", i < 300 ? "first" : "second");
    ASSERT_NE(t.Put(r.get(), &e), nullptr);
  }
  EXPECT_EQ(t.Count(), 303);
  Depth(t.Root());
  std::string prev;
  int n = 0;
  for (DbRecordTree::Node* x = t.First(); x; x = DbRecordTree::Next(x), ++n) {
    std::string name = reinterpret_cast<StrBuf*>(x->record + t.Field("COname")->offset)->Text();
    EXPECT_LT(prev, name);
    prev = name;
  }
  EXPECT_EQ(n, 303);
  n = 0;
  for (DbRecordTree::Node* x = t.Last(); x; x = DbRecordTree::Prev(x)) ++n;
  EXPECT_EQ(n, 303);
  // "1000" is k = 0, put at i = 0 and replaced at i = 300.
  r.set("COname", "1000");
  char* got = t.Get(r.get());
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(reinterpret_cast<StrBuf*>(got + t.Field("COvalue")->offset)->Text(), "second");
  r.set("COname", "nope");
  EXPECT_EQ(t.Get(r.get()), nullptr);
}

}  // namespace

TEST(DbArray, SortDistinctOrdersAsSortDoes) {
  ByName keys;
  // Names that differ however the case of letters is treated.
  std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+-./:;<=>?[]^_{}~";
  std::string shuffled = letters;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  std::string reversed(letters.rbegin(), letters.rend());
  // Mostly in order: runs cut short every few letters.
  std::string runs;
  // Each piece goes in front of the earlier ones, so the text ends in "hijklmnabcdefg".
  for (size_t i = 0; i < letters.size(); i += 7)
    runs = letters.substr(i, 7) + runs;
  for (const std::string& input :
       {letters, shuffled, reversed, runs, std::string("q"), std::string()}) {
    DbArray sorted(Counters()), distinct(Counters());
    Fill(sorted, input);
    Fill(distinct, input);
    sorted.Sort(keys);
    distinct.SortDistinct(keys);
    EXPECT_EQ(Names(sorted), Names(distinct)) << input;
    EXPECT_EQ(static_cast<int>(input.size()), distinct.Count());
  }
}
