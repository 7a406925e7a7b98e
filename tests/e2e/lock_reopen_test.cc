// lock, unlock and reopen against a running qxd: what the user is told and
// what the opened rows and their lock rows hold afterwards.

#include <map>
#include <string>

#include "tests/e2e/e2eopened.h"

namespace {

class LockReopenTest : public OpenedTest {
 protected:
  void SetUp() override {
    OpenedTest::SetUp();
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) Submit(std::string("//depot/") + f, "x\n");
    ASSERT_EQ(Qx({"sync"}).status, 0);
    ASSERT_EQ(Qx({"edit", "a.txt", "b.txt", "c.txt"}).status, 0);
  }
};

TEST_F(LockReopenTest, LockAndUnlockReportEachFileAndKeepBothRowsInStep) {
  // bob holds the lock of c.txt in his own workspace.
  Workspace("other", "bob");
  InRoot([&](DmContext& dm, Error& e) {
    PutViewLines(dm, "other", {{"//depot/...", "//other/..."}}, &e);
  });
  PutOpened("//other/c.txt", "//depot/c.txt", "other", "bob", DmtActEdit, 1, 1);
  struct Step {
    std::vector<std::string> command;
    std::string out;
  } steps[] = {
      {{"lock", "a.txt"}, "//depot/a.txt - locking\n"},
      {{"lock"},
       "//depot/a.txt - already locked\n//depot/b.txt - locking\n"
       "//depot/c.txt - already locked by bob@other\n"},
      {{"unlock", "a.txt"}, "//depot/a.txt - unlocking\n"},
      {{"unlock", "a.txt"}, "//depot/a.txt - already unlocked\n"},
      {{"unlock", "c.txt"}, "//depot/c.txt - locked by bob@other\n"},
  };
  for (const Step& s : steps) {
    QxResult r = Qx(s.command);
    EXPECT_EQ(r.status, 0) << s.command[0] << r.err;
    EXPECT_EQ(r.out, s.out) << s.command[0];
  }
  std::map<std::string, std::string> want = {
      {"//ws/a.txt", "//depot/a.txt 1 0 alice text"},
      {"//ws/b.txt", "//depot/b.txt 1 0 alice text locked"},
      {"//ws/c.txt", "//depot/c.txt 1 0 alice text"},
      {"//other/c.txt", "//depot/c.txt 1 0 bob text locked"},
  };
  EXPECT_EQ(OpenedRows(), want);

  // unlock -f takes every workspace's locks as its own: none is "locked by".
  QxResult r = Qx({"unlock", "-f", "//depot/..."});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/b.txt - unlocking\n//depot/c.txt - unlocking\n");
  want["//ws/b.txt"] = "//depot/b.txt 1 0 alice text";
  want["//other/c.txt"] = "//depot/c.txt 1 0 bob text";
  EXPECT_EQ(OpenedRows(), want);

  // Tagged, a file locked anew is only its depot path.
  QxOptions tagged;
  tagged.tagged = true;
  r = Qx({"lock", "b.txt"}, tagged);
  EXPECT_EQ(r.out, "... depotFile //depot/b.txt\n\n");
}

TEST_F(LockReopenTest, ArgumentsThatSelectNothingOrBadFlagsSayWhy) {
  int change = NewChange();
  struct Case {
    std::vector<std::string> command;
    std::string err;
  } cases[] = {
      {{"lock", "-c", std::to_string(change), "a.txt"},
       "a.txt - file(s) not opened in that changelist.\n"},
      {{"unlock", "-c", std::to_string(change)}, "File(s) not opened in that changelist.\n"},
      {{"lock", "-f", "a.txt"}, "Usage: lock [-c changelist#] [files...]\nInvalid option: -f.\n"},
      {{"lock", "-c", "99", "a.txt"}, "Change 99 unknown.\n"},
      {{"reopen"}, "Usage: reopen [-c changelist#] [-t type] files...\n"
                   "Missing/wrong number of arguments.\n"},
      {{"reopen", "nope.txt"}, "nope.txt - file(s) not opened on this client.\n"},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.err, c.err) << c.command[0] << " " << c.command.back();
    EXPECT_EQ(r.out, "") << c.command[0];
  }
}

TEST_F(LockReopenTest, ReopenMovesChangesRetypesAndTakesOverFiles) {
  int change = NewChange();
  std::string c = std::to_string(change);
  // carol opened d.txt in alice's workspace.
  Submit("//depot/d.txt", "d\n");
  PutOpened("//ws/d.txt", "//depot/d.txt", "ws", "carol", DmtActEdit, 1);
  struct Step {
    std::vector<std::string> command;
    std::string out;
  } steps[] = {
      {{"reopen", "-c", c, "a.txt"}, "//depot/a.txt#1 - reopened; change " + c + "\n"},
      {{"reopen", "-c", c, "a.txt"}, "//depot/a.txt#1 - nothing changed\n"},
      {{"reopen", "-t", "+x", "b.txt"}, "//depot/b.txt#1 - reopened; type xtext\n"},
      {{"reopen", "-c", "default", "-t", "binary", "a.txt"},
       "//depot/a.txt#1 - reopened; type binary; default change\n"},
      {{"reopen", "d.txt"}, "//depot/d.txt#1 - reopened; user alice\n"},
  };
  for (const Step& s : steps) {
    size_t journaled = ReadFile("root/journal").size();
    QxResult r = Qx(s.command);
    EXPECT_EQ(r.status, 0) << s.command.back() << r.err;
    EXPECT_EQ(r.out, s.out) << s.command.back();
    // What changes nothing writes no opened row.
    std::string written = ReadFile("root/journal").substr(journaled);
    EXPECT_EQ(written.find("@db.working@") == std::string::npos,
              s.out.find("nothing changed") != std::string::npos)
        << s.command.back() << ": " << written;
  }
  std::map<std::string, std::string> want = {
      {"//ws/a.txt", "//depot/a.txt 1 0 alice binary"},
      {"//ws/b.txt", "//depot/b.txt 1 0 alice xtext"},
      {"//ws/c.txt", "//depot/c.txt 1 0 alice text"},
      {"//ws/d.txt", "//depot/d.txt 1 0 alice text"},
  };
  EXPECT_EQ(OpenedRows(), want);

  QxOptions tagged;
  tagged.tagged = true;
  QxResult r = Qx({"reopen", "-c", c, "c.txt"}, tagged);
  EXPECT_EQ(r.out, "... depotFile //depot/c.txt\n... workRev 1\n... change change " + c + "\n\n");
}

// alice opens a file, taking another type at the open or after it; bob
// lists the file and opens it too. While the head is exclusive her open
// holds it: each listing says so exactly when bob's open is refused, and
// each opened row keeps its lock row.
TEST_F(LockReopenTest, AnOpenHoldsAnExclusiveHeadWhateverTypeItTakesSince) {
  QxOptions bob = UserWorkspace("wb", "bob");
  struct Case {
    const char* head;
    const char* atOpen;  // edit -t, empty for none
    const char* reopen;  // reopen -t, empty for none
    bool held;
  } cases[] = {
      {"binary+l", "", "", true},       {"binary+l", "", "binary", true},
      {"text+l", "", "text+x", true},   {"text+l", "text", "", true},
      {"text+kl", "binary", "text", true}, {"binary", "", "", false},
      {"text", "", "+x", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "x" + std::to_string(++n), depot = "//depot/" + name;
    SCOPED_TRACE(std::string(c.head) + " / edit -t " + c.atOpen + " / reopen -t " + c.reopen);
    int type = 0;
    Error te;
    DmtScanFileType(type, StrRef(c.head), &te);
    ASSERT_FALSE(te.Test());
    Submit(depot, "x\n", type);
    ASSERT_EQ(Qx({"sync", depot}).status, 0);
    ASSERT_EQ(Qx({"sync", depot}, bob).status, 0);
    std::vector<std::string> edit = {"edit", name};
    if (*c.atOpen) edit = {"edit", "-t", c.atOpen, name};
    QxResult r = Qx(edit);
    ASSERT_EQ(r.status, 0) << r.err;
    if (*c.reopen) {
      ASSERT_EQ(Qx({"reopen", "-t", c.reopen, name}).status, 0);
    }
    const std::string hers = Qx({"opened", name}).out, listed = Qx({"opened", "-a", depot}, bob).out;
    EXPECT_EQ(hers.find(" *exclusive*") != std::string::npos, c.held) << hers;
    EXPECT_EQ(listed.find(" by alice@ws *exclusive*") != std::string::npos, c.held) << listed;
    // bob's open, as the file is or with a type of his own.
    for (const std::vector<std::string>& open :
         {std::vector<std::string>{"edit", name}, std::vector<std::string>{"edit", "-t", "binary", name}}) {
      r = Qx(open, bob);
      EXPECT_EQ(r.out.find(depot + " - can't edit exclusive file already opened") != std::string::npos, c.held)
          << open[1] << ": " << r.out << r.err;
      for (const auto& row : OpenedRows())
        EXPECT_EQ(row.second.find("(lock row differs)"), std::string::npos) << row.first << " " << row.second;
      Qx({"revert", name}, bob);
    }
    ASSERT_EQ(Qx({"revert", name}).status, 0);
  }
}

}  // namespace
