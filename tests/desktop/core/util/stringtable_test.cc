/*
 * Exercises three ways of looking up strings: a two-way table between numbers and words, names
 * that resolve to process-wide numbers, and a cache that hands out shared QString instances. The
 * table and cache tests build their own objects, while the StringID tests share one registry for
 * the whole run. Those tests therefore compare numbers relative to each other instead of expecting
 * fixed values.
 */
#include "desktop/core/util/stringtable.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <QThread>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "desktop/core/util/stringcache.h"
#include "desktop/core/util/stringid.h"

namespace {

enum class Color { Red = 1, Green = 2 };

// Counts its fills; fills itself only when told to.
class CountingTable : public StringTableT<Color> {
 public:
  explicit CountingTable(bool fill) : fill(fill) {}
  void init() override {
    ++inits;
    if (fill) put(1, "red");
  }
  int inits = 0;

 private:
  bool fill;
};

TEST(StringTableTest, EmptyTableAsksInitOnEveryLookup) {
  CountingTable table(false);
  EXPECT_TRUE(table.get(1).isNull());
  EXPECT_EQ(table.get(QString("red")), 0);
  QString word = "untouched";
  EXPECT_FALSE(table.find(1, word));
  EXPECT_EQ(word, "untouched");
  // The table is still empty after each of the three lookups, so each one called init again.
  EXPECT_EQ(table.inits, 3);

  CountingTable filling(true);
  EXPECT_EQ(filling.get(1), "red");
  EXPECT_EQ(filling.get(QString("red")), 1);
  // The first get filled the table, and the second found it filled and did not call init.
  EXPECT_EQ(filling.inits, 1);
}

TEST(StringTableTest, PairsGivenTwiceKeepTheOlderPairingTheOtherWay) {
  StringTableT<Color> byValue;
  // The number now leads to "b", but the entry from "a" back to 1 is not removed, so both words
  // still give 1.
  byValue.put(1, "a");
  byValue.put(1, "b");
  EXPECT_EQ(byValue.get(1), "b");
  EXPECT_EQ(byValue.get(QString("a")), 1);
  EXPECT_EQ(byValue.get(QString("b")), 1);

  StringTableT<Color> byWord;
  byWord.put(1, "a");
  byWord.put(2, QString("a"));
  EXPECT_EQ(byWord.get(QString("a")), 2);
  EXPECT_EQ(byWord.get(1), "a");
  EXPECT_EQ(byWord.get(2), "a");
}

TEST(StringTableTest, DefaultsCaseAndCopies) {
  StringTableT<Color> table;
  table.put(1, "a");
  // There is one default per direction: -7 for an unknown word, "none" for an unknown number. find
  // ignores both and leaves its output argument alone on a miss.
  table.setDefault(-7);
  table.setDefault("none");
  EXPECT_EQ(table.get(QString("A")), -7);
  EXPECT_EQ(table.get(9), "none");
  int value = 42;
  EXPECT_FALSE(table.find(QString("A"), value));
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(table.find(QString("a"), value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(table.empty());

  StringTableT<Color> copy = table;
  copy.put(2, "b");
  EXPECT_EQ(copy.get(9), "none");
  EXPECT_EQ(table.get(2), "none");  // the original does not see the copy's change
}

TEST(StringIDTest, NamesAreNumberedInOrderOfFirstResolution) {
  const StringID first("stringid-test-first");
  const StringID second("stringid-test-second");
  const StringID again("stringid-test-first");
  const int n = first.id();
  // Holds as long as no other new name is resolved between the two id() calls.
  EXPECT_EQ(second.id(), n + 1);
  EXPECT_EQ(again.id(), n);
  EXPECT_TRUE(first == again);
  EXPECT_TRUE(first != second);
  EXPECT_EQ(qHash(first), qHash(again));
  // The one resolved second shares the registry's bytes with the first.
  EXPECT_EQ(again.bytes().constData(), first.bytes().constData());

  const StringID unnamed;
  const StringID alsoUnnamed("");
  EXPECT_EQ(unnamed.id(), alsoUnnamed.id());
  EXPECT_NE(unnamed.id(), n);
}

TEST(StringIDTest, CopiesVariantsAndHashes) {
  const StringID source("stringid-test-copy");
  const StringID copy = source;  // resolves the source
  EXPECT_EQ(copy.id(), source.id());

  const QVariant v = QVariant::fromValue(StringID("stringid-test-copy"));
  EXPECT_STREQ(v.typeName(), "StringID");
  EXPECT_TRUE(v.value<StringID>() == source);

  QHash<StringID, int> handlers;
  handlers.insert(StringID("showAbout"), 1);
  handlers.insert(StringID("save"), 2);
  EXPECT_EQ(handlers.value(StringID("save")), 2);
  EXPECT_EQ(handlers.value(StringID("showAbout")), 1);
}

TEST(StringIDTest, ThreadsResolvingAtOnceAgreeOnDenseNumbers) {
  constexpr int kThreads = 8;
  constexpr int kNames = 200;
  std::vector<std::vector<int>> seen(kThreads, std::vector<int>(kNames));
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kNames; ++i) {
        // 7 and 200 share no factor, so i * 7 + t visits each of the 200 names once, in an order
        // shifted by the thread number: thread 0 goes 0, 7, 14 and thread 1 goes 1, 8, 15. Threads
        // thus compete for the same names at different moments.
        const QByteArray name = "stringid-race-" + QByteArray::number((i * 7 + t) % kNames);
        // Each thread writes to its own row, so the vectors need no lock; the joins below come
        // before the first read.
        seen[t][(i * 7 + t) % kNames] = StringID(name.constData()).id();
      }
    });
  }
  go = true;
  for (std::thread& th : threads) th.join();
  QSet<int> numbers;
  for (int i = 0; i < kNames; ++i) {
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][i], seen[0][i]) << i;
    numbers.insert(seen[0][i]);
  }
  EXPECT_EQ(numbers.size(), kNames);
  // The new names took consecutive numbers.
  EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()) -
                *std::min_element(numbers.begin(), numbers.end()),
            kNames - 1);
}

TEST(StringCacheTest, SharesInstancesKeysAndNumberTexts) {
  StringCache cache;
  const QString a = QString::fromLatin1("workspace-one");
  const QString b = QString::fromLatin1("workspace-one");
  // Two separate buffers are needed here, or the sharing checks below would pass without the cache
  // doing anything.
  ASSERT_FALSE(a.isSharedWith(b));
  const QString first = cache.getCachedString(a);
  const QString second = cache.getCachedString(b);
  EXPECT_TRUE(second.isSharedWith(a));
  EXPECT_TRUE(first.isSharedWith(second));

  EXPECT_TRUE(cache.indexedString("never").isNull());
  cache.setIndexedString("k", "v1");
  cache.setIndexedString("k", "v2");
  EXPECT_EQ(cache.indexedString("k"), "v2");

  EXPECT_EQ(cache.getNumberString(7), "7");
  // A size of 500 covers 0 through 499. 500 lies outside, so its text is right but built anew at
  // each call; size 0 turns sharing off for 3 as well.
  cache.setNumberCacheSize(500);
  EXPECT_EQ(cache.getNumberString(499), "499");
  EXPECT_TRUE(cache.getNumberString(499).isSharedWith(cache.getNumberString(499)));
  EXPECT_EQ(cache.getNumberString(500), "500");
  EXPECT_FALSE(cache.getNumberString(500).isSharedWith(cache.getNumberString(500)));
  cache.setNumberCacheSize(0);
  EXPECT_FALSE(cache.getNumberString(3).isSharedWith(cache.getNumberString(3)));
  EXPECT_EQ(cache.getNumberString(3), "3");
}

}  // namespace
