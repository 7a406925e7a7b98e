#include "desktop/gui/keypresscountereventfilter.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// Real timers: the checks run 2000 ms after each key.
class KeyPressCounterTest : public ::testing::Test {
 protected:
  KeyPressCounterTest() : spy(&filter, &KeyPressCounterEventFilter::stoppedTyping) {
    edit.installEventFilter(&filter);
  }

  // Types keys gapMs apart, as a user would.
  void type(const char* keys, int gapMs) {
    for (const char* k = keys; *k; ++k) {
      // Started before the last key: the filter's wait begins inside it.
      if (!k[1]) sinceLast.start();
      QTest::keyClick(&edit, *k);
      if (k[1]) QTest::qWait(gapMs);
    }
  }

  QLineEdit edit;
  KeyPressCounterEventFilter filter;
  QSignalSpy spy;
  QElapsedTimer sinceLast;
};

TEST_F(KeyPressCounterTest, FiveQuickKeysGiveOneSignalTwoSecondsAfterTheLast) {
  type("abcde", 200);
  ASSERT_TRUE(spy.wait(4000));
  const qint64 elapsed = sinceLast.elapsed();
  // A two-second single shot is a coarse timer, which may fire up to 5%
  // early, and the clock's milliseconds are rounded: 1,899 ms was seen.
  EXPECT_GE(elapsed, 1850);
  EXPECT_LE(elapsed, 2900);
  EXPECT_EQ(spy.count(), 1);
  // The four earlier checks have all run: nothing more comes.
  EXPECT_FALSE(spy.wait(600));
  EXPECT_EQ(edit.text(), QStringLiteral("abcde"));
}

TEST_F(KeyPressCounterTest, ReturnCancelsWhatIsPending) {
  type("ab", 100);
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_FALSE(spy.wait(2600));
  // Counting goes on after it.
  type("c", 0);
  EXPECT_TRUE(spy.wait(4000));
}

TEST_F(KeyPressCounterTest, WithCountingOffNothingIsCounted) {
  EXPECT_TRUE(filter.useCounter());
  type("a", 0);
  filter.runCounter(false);
  EXPECT_FALSE(filter.useCounter());
  type("bc", 100);
  EXPECT_FALSE(spy.wait(2600));
  filter.runCounter(true);
  type("d", 0);
  EXPECT_TRUE(spy.wait(4000));
}

}  // namespace
