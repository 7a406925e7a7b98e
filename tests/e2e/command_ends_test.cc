// What a command leaves when its serving process ends by another way than
// its own: a trigger it started is ended with it, so none outlives the
// process that bounds it and a retry never runs beside an old copy; an
// allocation that fails is told and ends the command as any failure does.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2edepot.h"
#include "tests/e2e/e2efaults.h"

namespace {

class CommandEndsTest : public DepotTest {
 protected:
  QxResult Ok(const std::vector<std::string>& cmd, const QxOptions& o = QxOptions()) {
    QxResult r = Qx(cmd, o);
    EXPECT_EQ(r.status, 0) << cmd[0] << ": " << r.out << r.err;
    return r;
  }
  // Gone, or ended and waiting only to be collected by whoever took it.
  static bool Gone(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close == std::string::npos || line.compare(close + 2, 1, "Z") == 0;
  }
  void TearDown() override {
    for (auto it = environment.begin(); it != environment.end();)
      it = it->rfind("QX_IO_FAULT", 0) == 0 ? environment.erase(it) : it + 1;
    DepotTest::TearDown();
  }
  static bool WaitGone(pid_t pid) {
    for (int i = 0; i < 60000 && !Gone(pid); ++i) usleep(1000);
    return Gone(pid);
  }
};

// A trigger that starts a program of its own and waits on it far past its
// time limit; its serving process killed or aborted while it runs: the
// trigger and its program end at that limit all the same, for each kind of
// trigger a submit runs, and the change is left for the retry.
TEST_F(CommandEndsTest, ATriggerEndsAtItsLimitHoweverItsServingProcessEnds) {
  Ok({"configure", "set", "triggers.timeout=2"});
  const std::string script = Path("held.sh");
  // $PPID is the serving process: triggers run without a shell between.
  WriteFile("held.sh",
            "#!/bin/sh\nsleep 100000 &\necho $$ $PPID $! > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\nwait\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const struct {
    const char* kind;
    int signal;
  } kCases[] = {
      {"change-submit", SIGKILL}, {"change-content", SIGKILL}, {"change-commit", SIGKILL},
      {"change-submit", SIGABRT}, {"change-commit", SIGABRT},
  };
  int round = 0;
  for (const auto& c : kCases) {
    const std::string n = std::to_string(++round);
    SCOPED_TRACE(std::string(c.kind) + ", the serving process sent signal " + std::to_string(c.signal));
    const std::string mark = Path("held." + n);
    QxOptions in;
    in.input = "Triggers:\n\theld " + std::string(c.kind) + " //depot/... \"" + script + " " + mark + "\"\n";
    Ok({"triggers", "-i"}, in);
    WriteFile("ws/f" + n + ".txt", "text " + n + "\n");
    Ok({"add", "f" + n + ".txt"});
    const pid_t client = QxStart({"submit", "-d", "held " + n});
    for (int i = 0; i < 120000 && access(mark.c_str(), F_OK) != 0; ++i) usleep(1000);
    std::ifstream pids(mark);
    pid_t trigger = 0, serving = 0, program = 0;
    pids >> trigger >> serving >> program;
    ASSERT_GT(program, 0) << "the trigger never ran";
    ASSERT_NE(serving, ServerPid());
    ASSERT_EQ(kill(serving, c.signal), 0);
    waitpid(client, nullptr, 0);
    EXPECT_TRUE(WaitGone(serving));
    EXPECT_TRUE(WaitGone(trigger)) << "the trigger outlived its limit";
    EXPECT_TRUE(WaitGone(program)) << "the trigger's program outlived its limit";
    kill(-trigger, SIGKILL);
    Ok({"triggers", "-i"}, [] {
      QxOptions none;
      none.input = "Triggers:\n";
      return none;
    }());
  }
}

// A trigger whose serving process is killed, and which then ends by itself
// well inside its limit: what stood watch over its group ends with it, and
// nothing of the server's is left running to the limit.
TEST_F(CommandEndsTest, ATriggerThatEndsAfterItsServingProcessLeavesNothingWaitingOnIt) {
  const std::string script = Path("ends.sh");
  // $PPID is the serving process; the trigger ends once the test says so.
  WriteFile("ends.sh", "#!/bin/sh\necho $$ $PPID > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n"
                       "while [ ! -e \"$1.go\" ]; do sleep 0.05; done\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const std::string mark = Path("ends.mark");
  QxOptions in;
  in.input = "Triggers:\n\tends change-submit //depot/... \"" + script + " " + mark + "\"\n";
  Ok({"triggers", "-i"}, in);
  WriteFile("ws/e.txt", "e\n");
  Ok({"add", "e.txt"});
  const pid_t client = QxStart({"submit", "-d", "ends"});
  for (int i = 0; i < 120000 && access(mark.c_str(), F_OK) != 0; ++i) usleep(1000);
  std::ifstream pids(mark);
  pid_t trigger = 0, serving = 0;
  pids >> trigger >> serving;
  ASSERT_GT(serving, 0) << "the trigger never ran";
  // The group the trigger runs in is led by what stands watch over it.
  std::ifstream stat("/proc/" + std::to_string(trigger) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string state;
  pid_t parent = 0, group = 0;
  fields >> state >> parent >> group;
  ASSERT_GT(group, 0) << line;
  ASSERT_NE(group, trigger) << "the trigger leads its own group: nothing stands watch";
  ASSERT_EQ(kill(serving, SIGKILL), 0);
  waitpid(client, nullptr, 0);
  EXPECT_TRUE(WaitGone(serving));
  WriteFile("ends.mark.go", "");
  EXPECT_TRUE(WaitGone(trigger));
  // Far inside the 600 seconds the trigger was allowed.
  EXPECT_TRUE(WaitGone(group)) << "the watch over the trigger's group outlived it";
}

// An allocation fails while a submit writes its archives (the fault layer
// throws where the second archive is written, as an allocation that write
// needed would): the client is told why, nothing is submitted or left
// staged, the serving process ends as after any failure (no signal in the
// log), and the retry submits.
TEST_F(CommandEndsTest, ASubmitThatRunsOutOfMemoryIsToldAndTheRetrySubmits) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has fault points only in debug builds";
#endif
  std::vector<std::string> add = {"add"};
  for (int i = 0; i < 5; ++i) {
    WriteFile("ws/m" + std::to_string(i) + ".txt", "text " + std::to_string(i) + "\n");
    add.push_back("m" + std::to_string(i) + ".txt");
  }
  Ok(add);
  ASSERT_NO_FATAL_FAILURE(RestartServerWithFaultOfKind("write tmp.*.*", 2, "1:NOMEM"));
  QxResult cut = Qx({"submit", "-d", "out of memory"});
  const std::vector<FiredFault> fired = FaultsFired(ReadFile("fault.log"));
  ASSERT_EQ(fired.size(), 1u) << ReadFile("fault.log") << cut.out << cut.err;
  EXPECT_EQ(fired[0].fault, "NOMEM");
  EXPECT_NE(cut.status, 0) << cut.out;
  EXPECT_NE(cut.err.find("Out of memory"), std::string::npos) << cut.err;
  EXPECT_EQ(cut.err.find("Partner exited unexpectedly"), std::string::npos) << cut.err;
  ASSERT_NO_FATAL_FAILURE(RestartServerWithFaults(""));
  const std::string log = ReadFile("qxd.log");
  EXPECT_EQ(log.find("exited on a signal"), std::string::npos) << log;
  EXPECT_EQ(Qx({"files", "//depot/m*"}).out, "");
  QxResult v = Qx({"verify", "-q", "//depot/..."});
  EXPECT_EQ(v.err.find("STRANDED"), std::string::npos) << v.err;
  QxResult opened = Ok({"opened"});
  const size_t at = opened.out.find("add change ");
  ASSERT_NE(at, std::string::npos) << opened.out;
  const std::string change = std::to_string(atoi(opened.out.c_str() + at + 11));
  Ok({"submit", "-c", change});
  const std::string files = Ok({"files", "//depot/m*"}).out;
  EXPECT_NE(files.find("//depot/m4.txt#1 - add change " + change), std::string::npos) << files;
}

// A start that waits on a table another process holds (a connection left
// by a server killed before it, here the test itself) says so before it
// waits, naming that process and the table, and goes on once let go: in
// the log when the wait comes after the log is known, on standard error
// before (db.config is read to find it).
TEST_F(CommandEndsTest, AStartThatWaitsOnAnotherProcesssTableSaysWhoHoldsIt) {
  for (const char* table : {"db.counters", "db.config", "db.rev"}) {
    SCOPED_TRACE(table);
    KillServer();
    unlink(Path("qxd.log").c_str());
    unlink(Path("qxd.err").c_str());
    const int fd = open(Path(std::string("root/") + table).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    bool up = false;
    std::thread start([&] { up = TryRestartServer(); });
    const std::string said = "Waiting for process " + std::to_string(getpid()) + ", which holds the table " + table;
    std::string told;
    for (int i = 0; i < 60000 && told.find(said) == std::string::npos; ++i) {
      told = ReadFile("qxd.log") + ReadFile("qxd.err");
      if (told.find(said) == std::string::npos) usleep(1000);
    }
    EXPECT_NE(told.find(said), std::string::npos) << told;
    flock(fd, LOCK_UN);
    close(fd);
    start.join();
    ASSERT_TRUE(up) << ReadFile("qxd.log") << ReadFile("qxd.err");
    Ok({"info"});
  }
}

// A trigger that ends the process that runs it at once, before that
// process could have said anything more of it, and then ends: what stood
// watch over its group ends with it, far inside its limit.
TEST_F(CommandEndsTest, ATriggerThatEndsItsServingProcessAtOnceLeavesNothingWaitingOnIt) {
  const std::string script = Path("cut.sh");
  // Its group (field 5 of its stat) is led by what stands watch over it.
  WriteFile("cut.sh", "#!/bin/sh\ncut -d' ' -f5 /proc/$$/stat > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\nkill -9 $PPID\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  const std::string mark = Path("cut.mark");
  QxOptions in;
  in.input = "Triggers:\n\tcut change-submit //depot/... \"" + script + " " + mark + "\"\n";
  Ok({"triggers", "-i"}, in);
  WriteFile("ws/c.txt", "c\n");
  Ok({"add", "c.txt"});
  const QxResult r = Qx({"submit", "-d", "cut"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  std::ifstream marked(mark);
  pid_t group = 0;
  marked >> group;
  ASSERT_GT(group, 0) << "the trigger never ran";
  EXPECT_TRUE(WaitGone(group)) << "the watch over the trigger's group outlived it";
}

}  // namespace
