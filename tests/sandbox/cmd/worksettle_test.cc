// The settle of what commands cut short left, inside a routed command over
// a local qxd with streams: a record is settled by any contact as the
// workspace it names, one whose command still runs is left alone, and a
// change is known by the number the record gives it.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sandbox/cmd/cutwork.h"
#include "sandbox/const.h"
#include "sandbox/file.h"
#include "sandbox/strops.h"
#include "sandbox/worknote.h"
#include "tests/sandbox/cmd/streamtest.h"

namespace {

class WorkSettleTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    StartBroker();
    Submit({{"a.c", "one\n"}, {"b.c", "bee\n"}});
    // alice's second workspace, on the same stream in a folder of its own.
    mkdir(Path("ws/two").c_str(), 0700);
    Client("alice-two", "//streams/local", "ws/two");
    Run({"sync"}, "alice-two");
  }
  // A merge down's record of alice-two naming the change (none: one was
  // being made past the number before).
  Sand::WorkFields MergeRecord(const std::string& change, const std::string& before = "") {
    Sand::WorkFields record;
    record.Set(Const::Record::Command, Const::Note::MergeDown)
        .Set(Const::Record::User, "alice")
        .Set(Const::Record::Client, "alice-two")
        .Set("stream", "//streams/local");
    if (!change.empty()) record.Set(Const::Record::Local, change);
    if (!before.empty()) record.Set(Const::Record::Making, before);
    return record;
  }
  std::string RecordPath() const {
    return Sand::WorkNote(scratch, Const::Note::MergeDown, "alice", "alice-two").Path();
  }
  // A contact of alice's through alice-two.
  std::vector<std::string> AsTwo(std::function<void(Sand::Broker&)> body) {
    return AsAlice(body, {{"client", "alice-two"}, {"cwd", Path("ws/two")}});
  }
  bool Said(const std::vector<std::string>& heard, const std::string& part) {
    return std::any_of(heard.begin(), heard.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
};

// A contact of alice-ws settles the cut merge down of alice-two: the
// change the record names goes with what it holds, and nothing else; the
// user's own change in that workspace keeps its open file and text. What
// was done is alice-two's to hear: said at her next contact, not before.
TEST_F(WorkSettleTest, AnyContactSettlesARecordAsTheWorkspaceItNames) {
  const int mine = NewChange("Merge", "alice-two");
  Run({"edit", "-c", std::to_string(mine), Path("ws/two/b.c")}, "alice-two");
  WriteFile("ws/two/b.c", "bee mine\n");
  const int merge = NewChange("Merge down //streams/local", "alice-two");
  Run({"edit", "-c", std::to_string(merge), Path("ws/two/a.c")}, "alice-two");
  WriteFile("ws/two/a.c", "merged\n");
  ASSERT_TRUE(Sand::WorkNote(RecordPath()).Save(MergeRecord(std::to_string(merge))));
  // What its resolve logs beside the record as it writes a file.
  WriteFile(RecordPath().substr(scratch.size() + 1) + ".wrote",
            API::StrOps::Md5Hex("merged\n") + " " + Path("ws/two/a.c") + "\n");

  const auto heard = AsAlice([](Sand::Broker& b) { Cmd::SettleLeftWork(b, false); });
  EXPECT_FALSE(Said(heard, "The merge down into //streams/local was cut short"));
  EXPECT_EQ(PendingChanges("alice-two"), std::vector<int>{mine});
  const auto told = AsTwo([](Sand::Broker& b) { Cmd::SettleLeftWork(b, false); });
  EXPECT_TRUE(Said(told, "The merge down into //streams/local was cut short")) << told.size();
  EXPECT_FALSE(API::File::Exists(RecordPath()));
  EXPECT_EQ(Opened("alice-two"), std::vector<std::string>{"//streams/local/b.c " + std::to_string(mine) + " edit"});
  EXPECT_EQ(ReadFile("ws/two/b.c"), "bee mine\n");
  EXPECT_EQ(ReadFile("ws/two/a.c"), "one\n");
  EXPECT_TRUE(PendingChanges().empty());
}

// Cut while its change was being made, the record names no change: only
// an empty change of that workspace numbered past the one before goes,
// not an older one of the user's, nor one holding files.
TEST_F(WorkSettleTest, AChangeBeingMadeIsKnownByTheNumberBeforeItAndItsEmptiness) {
  const int older = NewChange("older, empty", "alice-two");
  const std::string before = std::to_string(older);
  const int made = NewChange("Merge down //streams/local", "alice-two");
  const int held = NewChange("held", "alice-two");
  Run({"edit", "-c", std::to_string(held), Path("ws/two/a.c")}, "alice-two");
  ASSERT_TRUE(Sand::WorkNote(RecordPath()).Save(MergeRecord("", before)));

  AsAlice([](Sand::Broker& b) { Cmd::SettleLeftWork(b, false); });
  const std::vector<int> left = PendingChanges("alice-two");
  EXPECT_EQ(left, (std::vector<int>{held, older})) << made;
  EXPECT_FALSE(API::File::Exists(RecordPath()));
}

// A record whose command still runs (another process holds its lock) is
// not settled, nor is it taken away.
TEST_F(WorkSettleTest, ARecordOfACommandStillRunningIsLeftAlone) {
  const int merge = NewChange("Merge down //streams/local", "alice-two");
  Run({"edit", "-c", std::to_string(merge), Path("ws/two/a.c")}, "alice-two");
  ASSERT_TRUE(Sand::WorkNote(RecordPath()).Save(MergeRecord(std::to_string(merge))));
  int locked[2], done[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  if (child == 0) {
    Sand::WorkNote running(RecordPath());
    const char ok = running.Lock(false) ? 'y' : 'n';
    char wait = 0;
    const bool told = write(locked[1], &ok, 1) == 1 && read(done[0], &wait, 1) == 1;
    _exit(told ? 0 : 1);
  }
  char ok = 0;
  ASSERT_EQ(read(locked[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  AsAlice([](Sand::Broker& b) { Cmd::SettleLeftWork(b, false); });
  EXPECT_TRUE(API::File::Exists(RecordPath()));
  EXPECT_EQ(PendingChanges("alice-two"), std::vector<int>{merge});
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  for (int fd : {locked[0], locked[1], done[0], done[1]}) close(fd);

  // Its command gone, the next contact settles it.
  AsTwo([](Sand::Broker& b) { Cmd::SettleLeftWork(b, false); });
  EXPECT_FALSE(API::File::Exists(RecordPath()));
  EXPECT_TRUE(PendingChanges("alice-two").empty());
}

}  // namespace
