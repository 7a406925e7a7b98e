// revert against a running qxd: what each kind of opened file leaves in the
// workspace and in the server's opened files once it is reverted.

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmtables.h"
#include "tests/e2e/e2edepot.h"

namespace {

class RevertTest : public DepotTest {
 protected:
  // The depot files opened on ws.
  std::vector<std::string> Opened() {
    std::vector<std::string> out;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabWorking, 1);
      if (!q.LockAll(&e)) return;
      DbCursor c(t);
      DmrWorking w;
      while (c.Scan(reinterpret_cast<char*>(&w), &e)) out.push_back(w.WOdfile.Text());
    });
    return out;
  }
  // An opened row of ws written as another command would leave it.
  void PutOpened(const char* file, int action, int hrev, const char* mfile = "") {
    InRoot([&](DmContext& dm, Error& e) {
      DmrWorking w;
      w.WOcfile = (std::string("//ws/") + file).c_str();
      w.WOdfile = (std::string("//depot/") + file).c_str();
      w.WOclient = "ws";
      w.WOuser = "alice";
      w.WOaction = static_cast<unsigned char>(action);
      w.WOhrev = hrev;
      w.WOwrev = hrev ? hrev : 1;
      if (*mfile) w.WOmfile = (std::string("//depot/") + mfile).c_str();
      dm.PutWorking(w, &e);
    });
  }
};

TEST_F(RevertTest, EditIsRestoredAndANewAddIsLeftInPlace) {
  Submit("//depot/e.txt", "old\n");
  ASSERT_EQ(Qx({"sync", "//depot/e.txt"}).status, 0);
  ASSERT_EQ(Qx({"edit", "e.txt"}).status, 0);
  WriteFile("ws/e.txt", "changed\n");
  WriteFile("ws/n.txt", "new\n");
  ASSERT_EQ(Qx({"add", "n.txt"}).status, 0);

  QxResult r = Qx({"revert", "e.txt", "n.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A file the client checks first is reported once its answer is in.
  EXPECT_EQ(r.out, "//depot/n.txt#none - was add, abandoned\n"
                   "//depot/e.txt#1 - was edit, reverted\n");
  EXPECT_EQ(ReadFile("ws/e.txt"), "old\n");
  EXPECT_FALSE(Writable("ws/e.txt"));
  EXPECT_EQ(ReadFile("ws/n.txt"), "new\n");
  EXPECT_TRUE(Opened().empty());

  // Nothing is opened any more.
  r = Qx({"revert", "e.txt"});
  EXPECT_EQ(r.err, "e.txt - file(s) not opened on this client.\n");
}

TEST_F(RevertTest, UnchangedOnlyKeepAndPreview) {
  for (const char* f : {"same", "diff", "kept", "seen"}) Submit(std::string("//depot/") + f, "v1\n");
  ASSERT_EQ(Qx({"sync", "//depot/..."}).status, 0);
  ASSERT_EQ(Qx({"edit", "//depot/..."}).status, 0);
  WriteFile("ws/diff", "mine\n");
  WriteFile("ws/kept", "mine\n");
  WriteFile("ws/seen", "mine\n");

  // -a: the changed file stays opened and is not mentioned.
  QxResult r = Qx({"revert", "-a", "same", "diff"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/same#1 - was edit, reverted\n");
  EXPECT_EQ(ReadFile("ws/diff"), "mine\n");

  // -n: told, but nothing changes.
  r = Qx({"revert", "-n", "seen"});
  EXPECT_EQ(r.out, "//depot/seen#1 - was edit, reverted\n");
  EXPECT_EQ(ReadFile("ws/seen"), "mine\n");

  // -k: only the opened state goes.
  r = Qx({"revert", "-k", "kept"});
  EXPECT_EQ(r.out, "//depot/kept#1 - was edit, cleared\n");
  EXPECT_EQ(ReadFile("ws/kept"), "mine\n");
  EXPECT_EQ(Opened(), (std::vector<std::string>{"//depot/diff", "//depot/seen"}));

  // -a without arguments covers the whole workspace.
  WriteFile("ws/seen", "v1\n");
  r = Qx({"revert", "-a"});
  EXPECT_EQ(r.out, "//depot/seen#1 - was edit, reverted\n");
  EXPECT_EQ(Opened(), (std::vector<std::string>{"//depot/diff"}));
}

TEST_F(RevertTest, RefusalsAndTheirMessages) {
  Submit("//depot/m.txt", "m1\n");
  Submit("//depot/p.txt", "p1\n");
  ASSERT_EQ(Qx({"sync", "//depot/..."}).status, 0);
  // A move whose move/delete half is named alone.
  PutOpened("m.txt", DmtActMoveDelete, 1, "m2.txt");
  PutOpened("m2.txt", DmtActMoveAdd, 1, "m.txt");
  // A file whose have revision was purged since.
  ASSERT_EQ(Qx({"edit", "p.txt"}).status, 0);
  InRoot([&](DmContext& dm, Error& e) {
    DmrRev r;
    r.REdfile = "//depot/p.txt";
    r.RErev = 1;
    dm.GetRev(r, &e);
    if (!e.Test()) dm.PurgeRev(r, &e);
  });

  struct Case {
    std::vector<std::string> command;
    std::string out, err;
  } cases[] = {
      {{"revert"},
       "",
       "Usage: revert [ -a -n -k -c changelist# ] files...\nMissing/wrong number of arguments.\n"},
      {{"revert", "m.txt"}, "//depot/m.txt#1 - has been moved, not reverted\n", ""},
      {{"revert", "p.txt"}, "",
       "//depot/p.txt has been purged and cannot be reverted. Use 'qx revert -k' and then 'qx "
       "sync' to get a newer revision.\n"},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.out, c.out) << c.command.back();
    EXPECT_EQ(r.err, c.err) << c.command.back();
  }
  EXPECT_EQ(Opened(),
            (std::vector<std::string>{"//depot/m.txt", "//depot/m2.txt", "//depot/p.txt"}));
}

TEST_F(RevertTest, RevertingTheNewHalfOfAMoveTakesTheOldFileWithIt) {
  Submit("//depot/m.txt", "moved\n");
  ASSERT_EQ(Qx({"sync", "//depot/..."}).status, 0);
  struct Case {
    const char* what;
    int carried;  // the revision the new half carries
    std::string out;
    bool restored;
  } cases[] = {
      {"the old file restored", 1,
       "//depot/m2.txt#none - was move/add, deleted\n"
       "//depot/m.txt#1 - was move/delete, reverted\n",
       true},
      // Nothing to give back: the workspace no longer has the old file.
      {"no revision to give back", 0,
       "//depot/m2.txt#none - was move/add, deleted\n"
       "//depot/m.txt#none - was move/delete, cleared\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // As a move leaves it: the file under its new name, both halves opened.
    PutOpened("m.txt", DmtActMoveDelete, 1, "m2.txt");
    PutOpened("m2.txt", DmtActMoveAdd, c.carried, "m.txt");
    WriteFile("ws/m2.txt", "moved and changed\n");
    ASSERT_EQ(unlink(Path("ws/m.txt").c_str()), 0);

    QxResult r = Qx({"revert", "m2.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_FALSE(Exists("ws/m2.txt"));
    EXPECT_TRUE(Opened().empty());
    if (c.restored) {
      EXPECT_EQ(ReadFile("ws/m.txt"), "moved\n");
      EXPECT_EQ(Have(), (std::map<std::string, std::string>{{"//ws/m.txt", "//depot/m.txt#1"}}));
    } else {
      EXPECT_TRUE(Have().empty());
    }
  }
}

}  // namespace
