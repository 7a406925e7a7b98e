// The refresh timer of a shell workspace, driven by hand: the rate from
// the settings, what a change of it does, the pause without user input and
// the connection check that ends it; and the count of local operations.

#include "desktop/shell/refreshtimer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTimerEvent>

#include "desktop/op/connectionchecker.h"
#include "desktop/shell/localoperationmonitor.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/shell/testutil_shellworkspace.h"

namespace {

using ShellTest::Config;
using ShellTest::SetRate;
using ShellTest::TestShellWorkspace;

// Drives a workspace's refresh timer without waiting for real time: a test sets the rate through
// the settings, calls doRefresh or checkRefreshIdle itself, then reads the refresh timer and the
// idle timer. Both timers belong to the workspace that the fixture builds for each test. Armed
// from the same rate, the idle timer has twice the refresh interval, so rate 10 gives 600000 and
// 1200000 ms. Input is simulated by sending events through the application, and the check that
// follows a pause is answered by the fake context. The last test needs no workspace and counts
// nested local operations.
class RefreshTimerTest : public GuiTest::PrefsTest {
 protected:
  // After the preferences manager: the timer listens to it.
  void SetUp() override {
    PrefsTest::SetUp();
    ws.reset(new TestShellWorkspace);
  }
  void TearDown() override {
    // The reverse of SetUp: the workspace and its timer go while the preferences they listen to
    // still exist.
    ws.reset();
    PrefsTest::TearDown();
  }
  void expectArmed(int refreshMs, int idleMs, const char* where) {
    EXPECT_TRUE(ws->refreshTimer()->isActive()) << where;
    EXPECT_EQ(ws->refreshTimer()->interval(), refreshMs) << where;
    EXPECT_TRUE(ws->idleTimer()->isActive()) << where;
    EXPECT_EQ(ws->idleTimer()->interval(), idleMs) << where;
  }
  static void Send(QEvent::Type type) {
    // The receiver is a throwaway object unknown to the workspace, so a reaction can only come
    // from watching events application-wide.
    QObject target;
    if (type == QEvent::KeyPress) {
      QKeyEvent e(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
      QCoreApplication::sendEvent(&target, &e);
    } else if (type == QEvent::Paint) {
      QPaintEvent e(QRect(0, 0, 1, 1));
      QCoreApplication::sendEvent(&target, &e);
    } else {
      QTimerEvent e(1);
      QCoreApplication::sendEvent(&target, &e);
    }
  }
  // Finds the checks through their parent: a checker counts as long as it is a descendant of the
  // context.
  int checkers() const { return ws->context()->findChildren<Op::ConnectionChecker*>().size(); }

  std::unique_ptr<TestShellWorkspace> ws;
};

TEST_F(RefreshTimerTest, RateZeroRefreshesOnceAndAChangeToTwoMinutesRefreshesAtOnce) {
  SetRate(0);
  QSignalSpy refreshes(ws->timer(), &Shell::RefreshTimer::refresh);
  // With rate 0 an explicit call still emits its one refresh but arms neither timer.
  ws->timer()->doRefresh();
  EXPECT_EQ(refreshes.count(), 1);
  EXPECT_FALSE(ws->refreshTimer()->isActive());
  EXPECT_FALSE(ws->idleTimer()->isActive());
  // Going from off to 2 emits without a call to doRefresh, and arms 2 * 60000 = 120000 ms and
  // twice that for idling.
  SetRate(2);
  EXPECT_EQ(refreshes.count(), 2);
  expectArmed(120000, 240000, "rate 2");
}

TEST_F(RefreshTimerTest, TheRateInMillisecondsFromTheWorkspacesSetting) {
  const struct {
    int minutes;
    // Minutes times 60000, so 7 gives 420000. A negative rate counts as 5 minutes, while 0 stays 0
    // and means off.
    int ms;
  } cases[] = {{5, 300000}, {-3, 300000}, {0, 0}, {1, 60000}, {7, 420000}};
  for (const auto& c : cases) {
    SetRate(c.minutes);
    EXPECT_EQ(ws->timer()->getRateFromSettings(), c.ms) << c.minutes;
  }
  // The application-wide key is not this workspace's.
  Prefs::SetValue<int>(Prefs::FQ("ApplicationSettings.xml:Connection/RefreshRate"), 9);
  // Still the 7 of the last row; the 9 just written would have given 540000.
  EXPECT_EQ(ws->timer()->getRateFromSettings(), 420000);
  SetRate(-3);
  ws->timer()->doRefresh();
  expectArmed(300000, 600000, "rate -3");
}

TEST_F(RefreshTimerTest, AShorterRateRefreshesAtOnceALongerOneWaitsAndOffStops) {
  // The rows build on each other, starting from rate 10. Going to 15 leaves the running 600000
  // alone; 5 is shorter and refreshes at once; 0 stops the timer but leaves its interval at
  // 300000.
  const struct {
    int minutes;
    bool refreshed;
    bool active;
    int interval;  // of the refresh timer
  } steps[] = {
      {15, false, true, 600000},  // the next refresh takes it
      {5, true, true, 300000},    //
      {0, false, false, 300000},  // off
      {5, true, true, 300000},    // back to the rate before off
  };
  SetRate(10);
  ws->timer()->doRefresh();
  QSignalSpy refreshes(ws->timer(), &Shell::RefreshTimer::refresh);
  for (const auto& s : steps) {
    // The spy counts over all the steps, so each one is judged by its difference.
    const int before = refreshes.count();
    SetRate(s.minutes);
    EXPECT_EQ(refreshes.count() - before, s.refreshed ? 1 : 0) << s.minutes;
    EXPECT_EQ(ws->refreshTimer()->isActive(), s.active) << s.minutes;
    EXPECT_EQ(ws->refreshTimer()->interval(), s.interval) << s.minutes;
  }
}

TEST_F(RefreshTimerTest, ARefreshNeverStartsAnotherAndARateChangeDuringOneIsIgnored) {
  SetRate(10);
  QSignalSpy refreshes(ws->timer(), &Shell::RefreshTimer::refresh);
  // Lets the slot act only once. Should the nested calls emit after all, the test fails on the
  // count instead of recursing without end.
  bool first = true;
  QObject::connect(ws->timer(), &Shell::RefreshTimer::refresh, [&] {
    if (!first) return;
    first = false;
    EXPECT_TRUE(ws->inRefresh());
    // From 10 to 1 is a shorter rate, which outside a refresh would emit at once.
    SetRate(1);
    ws->timer()->doRefresh();
  });
  ws->timer()->doRefresh();
  EXPECT_FALSE(ws->inRefresh());
  EXPECT_EQ(refreshes.count(), 1);
  // The rate read after the refresh is the changed one; the idle timer
  // runs on from setting the rate to 10.
  expectArmed(60000, 1200000, "after");
}

TEST_F(RefreshTimerTest, WithoutInputRefreshingPausesAndAKeyPressRestartsItAfterACheck) {
  SetRate(10);
  ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
  expectArmed(600000, 1200000, "init");
  ws->fake()->deliver();
  // Drops what init asked, so that the command lines compared at the end are those of the activity
  // check alone.
  ws->fake()->records.clear();
  ws->fake()->scriptServer("h:1666", QString());

  ws->timer()->checkRefreshIdle();  // no input since the last check
  QSignalSpy refreshes(ws->timer(), &Shell::RefreshTimer::refresh);
  // The pause takes effect here and not in checkRefreshIdle: this refresh is still emitted, but
  // the timer is not armed again.
  ws->timer()->doRefresh();
  EXPECT_EQ(refreshes.count(), 1) << "the last refresh";
  EXPECT_FALSE(ws->refreshTimer()->isActive());

  Send(QEvent::Timer);
  Send(QEvent::Paint);
  EXPECT_EQ(checkers(), 0) << "timer and paint events are no activity";
  Send(QEvent::KeyPress);
  EXPECT_EQ(checkers(), 1);
  Send(QEvent::KeyPress);
  EXPECT_EQ(checkers(), 1) << "one check per idle period";
  // The key press only starts the check; refreshing resumes once its answer is in.
  ASSERT_TRUE(ws->fake()->deliver());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return ws->refreshTimer()->isActive(); }));
  // Half of the 600000 that rate 10 gives, which is why expectArmed does not fit here.
  EXPECT_EQ(ws->refreshTimer()->interval(), 300000);
  // Port, user and password, not the workspace.
  const QStringList asked = ws->fake()->commandLines();
  EXPECT_EQ(asked, QStringList({"info", "protects -m"}));
}

TEST_F(RefreshTimerTest, InputBetweenIdleChecksKeepsRefreshing) {
  SetRate(10);
  ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
  // Stopped by hand, so that finding it active below proves that checkRefreshIdle armed it.
  ws->idleTimer()->stop();
  Send(QEvent::KeyPress);
  ws->timer()->checkRefreshIdle();
  EXPECT_TRUE(ws->idleTimer()->isActive());
  EXPECT_EQ(ws->idleTimer()->interval(), 1200000);
  ws->timer()->doRefresh();
  EXPECT_TRUE(ws->refreshTimer()->isActive());
  EXPECT_EQ(checkers(), 0) << "no check while the user was active";
  // The check before used up the key press. This one finds no input, and the next refresh is the
  // last.
  ws->timer()->checkRefreshIdle();  // nothing since
  ws->timer()->doRefresh();
  EXPECT_FALSE(ws->refreshTimer()->isActive());
}

TEST_F(RefreshTimerTest, TheTimeZoneSettingReachesTheContextAndRefreshesEverything) {
  ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
  QSignalSpy all(ws->timer(), &Shell::RefreshTimer::refreshAll);
  // Setting false first has to count as a change too: two settings, two signals.
  for (bool on : {false, true}) {
    Prefs::SetValue<bool>(Prefs::FQ(Gui::USE_SERVER_TIMEZONE), on);
    EXPECT_EQ(ws->context()->isServerTimeZone(), on);
  }
  EXPECT_EQ(all.count(), 2);
}

TEST(LocalOperationMonitorTest, CountsNestedOperationsAndAnEndWithoutBeginStaysAtZero) {
  Shell::LocalOperationMonitor monitor;
  QSignalSpy begins(&monitor, &Shell::LocalOperationMonitor::localOperationsBegin);
  QSignalSpy ends(&monitor, &Shell::LocalOperationMonitor::localOperationsEnd);
  monitor.beginLocalOperation();
  // A nested begin raises the count to 2 without a second signal; the end signal waits until the
  // count is back at 0.
  monitor.beginLocalOperation();
  monitor.endLocalOperation();
  EXPECT_EQ(monitor.localOperationCount(), 1);
  EXPECT_TRUE(monitor.isBusy());
  EXPECT_EQ(begins.count(), 1);
  EXPECT_EQ(ends.count(), 0);
  monitor.endLocalOperation();
  EXPECT_EQ(ends.count(), 1);

  QStringList warnings;
  {
    // Captures only around the unmatched end, and the messages are copied out before the capture
    // goes.
    QxTest::CapturedWarnings captured;
    monitor.endLocalOperation();
    warnings = captured.messages();
  }
  // A count of -1 would let the next begin reach only 0, and a running operation would look idle.
  EXPECT_EQ(monitor.localOperationCount(), 0);
  EXPECT_FALSE(monitor.isBusy());
  EXPECT_EQ(ends.count(), 1);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].contains("never began"));
}

}  // namespace
