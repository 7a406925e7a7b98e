// The scheduler on a clock of the test's, with its counters, pull and
// checkpoint in memory: when its work comes due, what it writes to its log,
// its pruning of rotated files, its stop, and one scheduler per sandbox.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sandbox/app/scheduler.h"
#include "sandbox/auditlog.h"
#include "sandbox/const.h"
#include "sandbox/file.h"
#include "sandbox/strops.h"

namespace {

const long long kStart = 1700000000;  // seconds since 1970

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = std::make_shared<Log::AuditLog>();
    log->Open(Root() + "/qxsandbox.scheduler.log");
    broker.reset(new Sand::Broker(nullptr, "localhost:1", Root(), "", log));
    hooks.nowMs = [this] { return nowMs; };
    hooks.sleepSecond = [this] {
      nowMs += 1000;
      ++sleeps;
    };
    hooks.stopRequested = [this] { return stop(); };
    hooks.readCounter = [this](const std::string& name) { return counters[name]; };
    hooks.writeCounter = [this](const std::string& name, const std::string& value) {
      counters[name] = value;
    };
    hooks.pullAll = [this] {
      pulls.push_back(nowMs / 1000);
      if (pullThrows) throw std::string("pull went wrong");
    };
    hooks.checkpoint = [this] { checkpoints.push_back(nowMs / 1000); };
    hooks.prepare = [] {};
  }

  std::string Root() const { return dir.Path(); }
  std::string LogText() const {
    std::ifstream in(Root() + "/qxsandbox.scheduler.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void Touch(const std::string& name, long long mtime) {
    const std::string path = Root() + "/" + name;
    std::ofstream(path) << name;
    struct utimbuf times = {static_cast<time_t>(mtime), static_cast<time_t>(mtime)};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names = API::File::ListDir(Root().c_str());
    std::sort(names.begin(), names.end());
    return names;
  }

  API::File::TempDir dir;
  Log::PAuditLog log;
  std::unique_ptr<Sand::Broker> broker;
  Sand::Scheduler::Hooks hooks;
  long long nowMs = kStart * 1000;
  int sleeps = 0;
  std::function<bool()> stop = [] { return false; };
  std::map<std::string, std::string> counters;
  std::vector<long long> pulls;
  std::vector<long long> checkpoints;
  bool pullThrows = false;
};

TEST_F(SchedulerTest, AnOperationIsDueOnceItsIntervalHasPassedSinceTheLastRun) {
  const std::string copy = Const::Counter::ScheduleCopy;
  const std::string last = Const::Counter::ScheduleCopyLast;
  const struct {
    std::string interval, lastRun;
    bool due;
    std::string lastAfter;  // "-" when the counter stays unwritten
    const char* logged;
  } cases[] = {
      {"", "", false, "-", nullptr},
      {"0", "", false, "-", nullptr},
      {"-2", "", false, "-", nullptr},
      {"x", "", false, "-", nullptr},
      {"1h", "", false, "-", nullptr},
      {"1", "", false, std::to_string(kStart), "resetting schedule counter for qxsandbox_schedule_copy\n"},
      {"1", "0", false, std::to_string(kStart), "resetting schedule counter for qxsandbox_schedule_copy\n"},
      {"1", std::to_string(kStart - 3599), false, std::to_string(kStart - 3599), nullptr},
      {"1", std::to_string(kStart - 3600), true, std::to_string(kStart), "start operation qxsandbox_schedule_copy\n"},
      {"2", std::to_string(kStart - 3600), false, std::to_string(kStart - 3600), nullptr},
      // Past 2038 the times still count.
      {"1", "5000000000", false, "5000000000", nullptr},
  };
  for (const auto& c : cases) {
    counters.clear();
    counters[copy] = c.interval;
    if (!c.lastRun.empty()) counters[last] = c.lastRun;
    const size_t logBefore = LogText().size();
    Sand::Scheduler scheduler(*broker, hooks);
    EXPECT_EQ(scheduler.IsScheduleDue(copy, last), c.due) << c.interval << " " << c.lastRun;
    if (c.lastAfter == "-")
      EXPECT_EQ(counters.count(last), 0u) << c.interval;
    else
      EXPECT_EQ(counters[last], c.lastAfter) << c.interval << " " << c.lastRun;
    EXPECT_EQ(LogText().substr(logBefore), c.logged ? c.logged : "") << c.interval << " " << c.lastRun;
  }
  // A last run past 2038 with its interval gone by.
  counters[copy] = "1";
  counters[last] = "5000000000";
  nowMs = 5000003600LL * 1000;
  Sand::Scheduler scheduler(*broker, hooks);
  EXPECT_TRUE(scheduler.IsScheduleDue(copy, last));
  EXPECT_EQ(counters[last], "5000003600");
}

TEST_F(SchedulerTest, CyclesAMinuteApartPullFirstAnHourAfterTheIntervalWasSeen) {
  counters[Const::Counter::ScheduleCopy] = "1";
  stop = [this] { return pulls.size() == 2; };
  Sand::Scheduler scheduler(*broker, hooks);
  scheduler.RunScheduler();
  ASSERT_EQ(pulls.size(), 2u);
  EXPECT_GE(pulls[0], kStart + 3600);
  // The cycle after the hour has passed, one minute apart at most.
  EXPECT_LT(pulls[0], kStart + 3600 + 60);
  EXPECT_GE(pulls[1], pulls[0] + 3600);
  EXPECT_TRUE(checkpoints.empty());
  const std::string text = LogText();
  EXPECT_EQ(text.find("resetting schedule counter for qxsandbox_schedule_copy\n"), 0u) << text;
  EXPECT_NE(text.find("start operation qxsandbox_schedule_copy\n"), std::string::npos) << text;
  // No checkpoint interval: its counter stays unwritten.
  EXPECT_EQ(counters.count(Const::Counter::ScheduleCheckpointLast), 0u);
}

TEST_F(SchedulerTest, WithoutACopyIntervalNothingIsPulledOrWritten) {
  stop = [this] { return nowMs >= (kStart + 7200) * 1000; };
  Sand::Scheduler scheduler(*broker, hooks);
  scheduler.RunScheduler();
  EXPECT_TRUE(pulls.empty());
  EXPECT_EQ(counters.count(Const::Counter::ScheduleCopyLast), 0u);
  EXPECT_EQ(LogText(), "");
}

TEST_F(SchedulerTest, AStopDuringTheWaitEndsTheSchedulerWithinASecond) {
  long long stopAt = 0;
  stop = [&] {
    if (sleeps == 5 && stopAt == 0) stopAt = nowMs;
    return stopAt != 0;
  };
  Sand::Scheduler scheduler(*broker, hooks);
  scheduler.RunScheduler();
  EXPECT_EQ(sleeps, 5);
  EXPECT_LE(nowMs - stopAt, 1000);
}

TEST_F(SchedulerTest, AFailingPullIsLoggedAndTheCheckpointStillRuns) {
  counters[Const::Counter::ScheduleCopy] = "1";
  counters[Const::Counter::ScheduleCopyLast] = std::to_string(kStart - 7200);
  counters[Const::Counter::ScheduleCheckpoint] = "24";
  counters[Const::Counter::ScheduleCheckpointLast] = std::to_string(kStart - 86400);
  pullThrows = true;
  Sand::Scheduler scheduler(*broker, hooks);
  scheduler.Cycle();
  EXPECT_EQ(pulls, std::vector<long long>{kStart});
  EXPECT_EQ(checkpoints, std::vector<long long>{kStart});
  // Not retried before the next interval.
  EXPECT_EQ(counters[Const::Counter::ScheduleCopyLast], std::to_string(kStart));
  const std::string text = LogText();
  EXPECT_NE(text.find("resp pull went wrong\n"), std::string::npos) << text;
  EXPECT_NE(text.find("start operation qxsandbox_schedule_checkpoint\n"), std::string::npos) << text;
}

TEST_F(SchedulerTest, AFailingFirstPreparationIsLoggedAndTheSchedulerGoesOn) {
  // Learning the mode and the user fails twice (the local server away);
  // the third cycle learns them, and the work comes due as usual.
  int prepares = 0;
  hooks.prepare = [&] {
    if (++prepares <= 2) throw std::string("local server away");
  };
  int settles = 0;
  hooks.settle = [&] { ++settles; };
  counters[Const::Counter::ScheduleCopy] = "1";
  counters[Const::Counter::ScheduleCopyLast] = std::to_string(kStart - 7200);
  stop = [&] { return settles == 2; };
  Sand::Scheduler scheduler(*broker, hooks);
  scheduler.RunScheduler();
  EXPECT_EQ(prepares, 3);
  EXPECT_EQ(settles, 2);
  // No cycle ran before the mode and user were known.
  ASSERT_EQ(pulls.size(), 1u);
  EXPECT_GE(pulls[0], kStart + 120);
  const std::string text = LogText();
  EXPECT_NE(text.find("resp local server away\n"), std::string::npos) << text;
}

TEST_F(SchedulerTest, RotationKeepsTheNewestLogsAndRollingFilesOfTheRetentionCount) {
  const struct {
    std::string keep;
    size_t logsLeft, rollingLeft;
  } cases[] = {{"3", 3, 9}, {"0", 5, 12}, {"", 5, 12}};
  for (const auto& c : cases) {
    for (const std::string& name : Files())
      if (name.rfind("qxd", 0) == 0 || name.rfind("rolling", 0) == 0) API::File::Remove(Root() + "/" + name);
    Touch("qxd.log", kStart - 10);
    for (int i = 0; i < 4; ++i) Touch("qxd.rolling.2020.01.0" + std::to_string(i + 1) + "-00.00.00.log", kStart - 1000 + i);
    for (int i = 0; i < 12; ++i) Touch("rolling.ckp." + std::to_string(100 + i), kStart - 2000 + i);
    counters[Const::Counter::MaxCountCheckpoint] = c.keep;
    Sand::Scheduler scheduler(*broker, hooks);
    scheduler.RotateAndPrune();

    std::vector<std::string> logs, rolling;
    for (const std::string& name : Files()) {
      if (name.rfind("qxd.rolling.", 0) == 0) logs.push_back(name);
      if (name.rfind("rolling", 0) == 0) rolling.push_back(name);
    }
    EXPECT_FALSE(API::File::Exists(Root() + "/qxd.log")) << c.keep;
    ASSERT_EQ(logs.size(), c.logsLeft) << c.keep;
    ASSERT_EQ(rolling.size(), c.rollingLeft) << c.keep;
    // The newest: the log just rotated (its mtime kept) and the last ones made.
    EXPECT_EQ(rolling.back(), "rolling.ckp.111") << c.keep;
    EXPECT_EQ(rolling.front(), "rolling.ckp." + std::to_string(112 - c.rollingLeft)) << c.keep;
    EXPECT_EQ(logs.back(), "qxd.rolling." + API::StrOps::TimeStamp(kStart) + ".log") << c.keep;
  }
}

TEST_F(SchedulerTest, OneSchedulerPerSandbox) {
  Sand::Scheduler first(*broker, hooks);
  Sand::Scheduler second(*broker, hooks);
  ASSERT_TRUE(first.Lock());
  EXPECT_FALSE(second.Lock());
}

}  // namespace
