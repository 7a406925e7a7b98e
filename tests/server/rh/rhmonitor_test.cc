#include "server/rh/rhmonitor.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "support/pid.h"
#include "tests/server/rh/rhtest.h"

namespace {

// Time that moves only when the test moves it, or when the monitor sleeps.
class FakeClock : public RhMonitorClock {
 public:
  long long Now() override { return now; }
  void Sleep(int seconds) override {
    sleeps.push_back(seconds);
    now += seconds;
    if (onSleep) onSleep();
  }

  long long now = 100000;
  std::vector<int> sleeps;
  std::function<void()> onSleep;
};

class RhMonitorTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    dm = std::make_unique<DmContext>(DmtTableList());
    monitor = std::make_unique<RhMonitor>(dm->Tables(), &clock);
    self = Pid().GetID();
  }
  void TearDown() override {
    monitor.reset();
    dm.reset();
    RhServerTest::TearDown();
  }

  void Write(int pid, const char* user) {
    Error e;
    monitor->Update(pid, StrRef(user), StrRef("ws"), StrRef("tool/1"), StrRef("10.0.0.1"),
                    StrRef("user-sync"), StrRef("//..."), 1234, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  // What another connection's monitor command does to a row.
  void Mark(int state) {
    DbQuery q(dm->Tables());
    DbTable* t = q.GetDb(kDmtTabMonitor, 2);
    Error e;
    ASSERT_TRUE(q.LockAll(&e));
    DmrMonitor row;
    row.MOid = self;
    ASSERT_TRUE(t->Get(Rec(&row), &e));
    row.MOrunstate = state;
    t->Put(CRec(&row), &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  bool Row(int pid, DmrMonitor& row) {
    DbQuery q(dm->Tables());
    DbTable* t = q.GetDb(kDmtTabMonitor, 1);
    Error e;
    if (!q.LockAll(&e)) return false;
    row.MOid = pid;
    return t->Get(Rec(&row), &e);
  }

  // The cancellation probe's answer: "" alive, else the message.
  std::string Probe(int kind = RhMonitor::kCancelProbe) {
    Error e;
    bool alive = monitor->IsAlive(static_cast<DbKeepAlive::Opt>(kind), 0, &e);
    if (alive) return e.Test() ? "<alive with error>" : "";
    StrBuf b;
    e.Fmt(b);
    return Text(b);
  }

  FakeClock clock;
  std::unique_ptr<DmContext> dm;
  std::unique_ptr<RhMonitor> monitor;
  int self = 0;
};

const char* const kTerminated = "Command terminated by 'qx monitor terminate'.";

TEST_F(RhMonitorTest, ATerminateIsSeenAtTheFirstCheckTenSecondsAfterTheLast) {
  Write(self, "alice");
  EXPECT_EQ(Probe(), "");  // starts the count
  Mark(RhMonitor::kTerminate);
  struct Step {
    int advance;
    const char* want;
  } steps[] = {{0, ""}, {9, ""}, {1, kTerminated}, {9, ""}, {1, kTerminated}};
  for (auto& s : steps) {
    clock.now += s.advance;
    EXPECT_EQ(Probe(), s.want) << "at +" << s.advance;
  }
  // Table scans ask on every call.
  EXPECT_EQ(Probe(DbKeepAlive::Scanned), kTerminated);

  // A new command starts the count again: its first probe only looks at
  // the clock.
  monitor->ClearTerminateCheck();
  EXPECT_EQ(Probe(), "");
  clock.now += 10;
  EXPECT_EQ(Probe(), kTerminated);

  // No row, nothing to act on.
  Error e;
  monitor->Remove(self, &e);
  clock.now += 10;
  EXPECT_EQ(Probe(), "");
  EXPECT_EQ(Probe(DbKeepAlive::Scanned), "");
}

TEST_F(RhMonitorTest, APauseSleepsInFiveSecondStepsUntilItIsLifted) {
  Write(self, "alice");
  Mark(RhMonitor::kPause);
  Error e;
  monitor->WaitWhilePaused(&e);  // the first check never sleeps
  EXPECT_TRUE(clock.sleeps.empty());
  clock.now += 4;
  monitor->WaitWhilePaused(&e);
  EXPECT_TRUE(clock.sleeps.empty());

  // Resumed by the operator while the third sleep runs.
  clock.onSleep = [this]() {
    if (clock.sleeps.size() == 3) Mark(RhMonitor::kRunning);
  };
  clock.now += 1;
  monitor->WaitWhilePaused(&e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(clock.sleeps, (std::vector<int>{5, 5, 5}));

  // Terminated while paused: the wait ends and the probe sees it.
  Mark(RhMonitor::kPause);
  clock.sleeps.clear();
  clock.onSleep = [this]() { Mark(RhMonitor::kTerminate); };
  clock.now += 5;
  monitor->WaitWhilePaused(&e);
  EXPECT_EQ(clock.sleeps, (std::vector<int>{5}));
  EXPECT_EQ(Probe(DbKeepAlive::Scanned), kTerminated);
}

TEST_F(RhMonitorTest, RowsAreWrittenChangedAndCleanedUp) {
  Write(self, "a b");
  DmrMonitor row;
  ASSERT_TRUE(Row(self, row));
  EXPECT_EQ(Text(row.MOuser), "a_b");
  EXPECT_EQ(Text(row.MOfunc), "user-sync");
  EXPECT_EQ(Text(row.MOargs), "//...");
  EXPECT_EQ(Text(row.MOApp), "tool/1");
  EXPECT_EQ(Text(row.MOhost), "10.0.0.1");
  EXPECT_EQ(row.MOstart, 1234);
  EXPECT_EQ(row.MOrunstate, RhMonitor::kRunning);

  Error e;
  monitor->SetArgs(StrRef("big/file,v"), &e);
  ASSERT_TRUE(Row(self, row));
  EXPECT_EQ(Text(row.MOargs), "big/file,v");

  // A user name the table may not hold.
  Error bad;
  monitor->Update(self, StrRef("a@b"), StrRef("ws"), StrRef(""), StrRef(""), StrRef("f"),
                  StrRef(""), 0, &bad);
  EXPECT_TRUE(bad.Test());

  // A process that has ended: its row goes at cleanup, the live one stays.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  Write(gone, "bob");
  monitor->Cleanup(&e);
  EXPECT_FALSE(e.Test()) << Messages(e);
  EXPECT_FALSE(Row(gone, row));
  EXPECT_TRUE(Row(self, row));

  monitor->Remove(self, &e);
  EXPECT_FALSE(Row(self, row));
}

}  // namespace
