// submit against a running qxd: files opened in a pending change of one
// workspace go into the depot and come out byte for byte in another. The
// opened rows and changes are written straight into the server root's
// tables, as the open commands would leave them.

#include <sys/stat.h>

#include <future>
#include <map>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtwords.h"
#include "server/dm/dmvtype.h"
#include "support/maptable.h"
#include "tests/e2e/e2edepot.h"

namespace {

class SubmitTest : public DepotTest {
 protected:
  void SetUp() override {
    DepotTest::SetUp();
    // A second workspace of alice's that syncs what ws submits.
    InRoot([&](DmContext& dm, Error& e) {
      DmrDomain c;
      c.DOname = "ws2";
      c.DOtype = 'c';
      c.DOowner = "alice";
      c.DOmount = Path("ws2").c_str();
      dm.PutDomain(c, 1, &e);
      if (e.Test()) return;
      DbArray rows(DmtTableList()[kDmtTabView].schema);
      DmrView v;
      v.VIdfile = "//depot/...";
      v.VIvfile = "//ws2/...";
      rows.Add(reinterpret_cast<const char*>(&v));
      dm.PutView(StrRef("ws2"), rows, &e);
    });
  }

  // file (relative to the workspace) opened in change as add, edit (at
  // rev) or delete, with the file type's text form.
  void Open(const std::string& file, int action, int change, int rev = 0,
            const char* type = "text") {
    InRoot([&](DmContext& dm, Error& e) {
      DmrWorking w;
      w.WOcfile = ("//ws/" + file).c_str();
      w.WOdfile = ("//depot/" + file).c_str();
      w.WOclient = "ws";
      w.WOuser = "alice";
      w.WOaction = static_cast<unsigned char>(action);
      w.WOchange = change;
      w.WOhrev = w.WOwrev = rev;
      DmtScanFileType(w.WOtype, StrRef(type), &e);
      w.WOctype = w.WOtype;
      if (!e.Test()) dm.PutWorking(w, &e);
    });
  }

  // depot file -> "#rev action change" of every revision (of the spec
  // depot with kDmtTabRevsx).
  std::map<std::string, std::vector<std::string>> Revisions(int table = kDmtTabRev) {
    std::map<std::string, std::vector<std::string>> out;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(table, 1);
      if (!q.LockAll(&e)) return;
      DbCursor c(t);
      DmrRev r;
      while (c.Scan(reinterpret_cast<char*>(&r), &e))
        out[r.REdfile.Text()].push_back("#" + std::to_string(r.RErev) + " " +
                                        std::to_string(r.REaction) + " " +
                                        std::to_string(r.REchange));
    });
    return out;
  }

  int OpenedCount() {
    int n = 0;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabWorking, 1);
      if (!q.LockAll(&e)) return;
      DbCursor c(t);
      DmrWorking w;
      while (c.Scan(reinterpret_cast<char*>(&w), &e)) ++n;
    });
    return n;
  }

  int ChangeStatus(int change) {
    int status = -1;
    InRoot([&](DmContext& dm, Error&) {
      DmrChange c;
      Error unknown;
      if (dm.GetChange(change, c, &unknown)) status = c.CHstatus;
    });
    return status;
  }

  // One trigger of the type on //depot/... running a shell script that
  // exits with status.
  void Trigger(int type, const std::string& body) {
    std::string path = Path("trigger.sh");
    WriteFile("trigger.sh", "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    SetTrigger("check", type, "//depot/...", path + " %changelist% %oldchangelist% %changeroot%");
  }

  // Whether the workspace's opened file is locked, in its lock row.
  bool Locked(const std::string& file, const char* client = "ws") {
    bool locked = false;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabLocks, 1);
      if (!q.LockAll(&e)) return;
      DmrLocks l;
      l.LOdfile = ("//depot/" + file).c_str();
      l.LOclient = client;
      locked = t->Get(reinterpret_cast<char*>(&l), &e) && l.LOislocked == 1;
    });
    return locked;
  }

  QxOptions In(const char* ws) {
    QxOptions o;
    o.client = ws;
    o.dir = ws;
    return o;
  }
};

TEST_F(SubmitTest, AddedAndEditedFilesReachAnotherWorkspaceByteForByte) {
  const std::string binary("\0\1\2\3\xff binary\n", 13);
  WriteFile("ws/a.txt", "alpha\n");
  WriteFile("ws/d/b.bin", binary);
  int c1 = NewChange();
  Open("a.txt", DmtActAdd, c1);
  Open("d/b.bin", DmtActAdd, c1, 0, "binary");

  QxResult r = Qx({"submit", "-c", std::to_string(c1)});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Submitting change 1.\n"
                   "Locking 2 files ...\n"
                   "add //depot/a.txt#1\n"
                   "add //depot/d/b.bin#1\n"
                   "Change 1 submitted.\n");
  EXPECT_EQ(OpenedCount(), 0);
  EXPECT_EQ(ChangeStatus(c1) & 1, 1);

  // The edit goes in as revision 2.
  chmod(Path("ws/a.txt").c_str(), 0644);
  WriteFile("ws/a.txt", "alpha\nbeta\n");
  int c2 = NewChange();
  Open("a.txt", DmtActEdit, c2, 1);
  r = Qx({"submit", "-c", std::to_string(c2)});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Revisions()["//depot/a.txt"], (std::vector<std::string>{"#2 1 2", "#1 0 1"}));

  r = Qx({"sync"}, In("ws2"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("ws2/a.txt"), "alpha\nbeta\n");
  EXPECT_EQ(ReadFile("ws2/d/b.bin"), binary);
  r = Qx({"sync", "//depot/a.txt#1"}, In("ws2"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("ws2/a.txt"), "alpha\n");
  EXPECT_EQ(ReadFile("ws/a.txt"), "alpha\nbeta\n");

  QxResult v = QxdMode({"-xv"});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
}

TEST_F(SubmitTest, AChangeBehindTheCounterIsRenumbered) {
  WriteFile("ws/a.txt", "alpha\n");
  InRoot([&](DmContext& dm, Error& e) { dm.SetCounterInt(StrRef("change"), 14, 1, 0, &e); });
  Open("a.txt", DmtActAdd, NewChange(12));
  QxResult r = Qx({"submit", "-c", "12"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Change 12 renamed change 15 and submitted.\n"), std::string::npos) << r.out;
  EXPECT_EQ(Revisions()["//depot/a.txt"], std::vector<std::string>{"#1 0 15"});
  EXPECT_EQ(ChangeStatus(12), -1);
  EXPECT_EQ(ChangeStatus(15) & 1, 1);
}

TEST_F(SubmitTest, RefusalsLeaveNothingSubmitted) {
  WriteFile("ws/a.txt", "alpha\n");
  int c = NewChange();
  Open("a.txt", DmtActAdd, c);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"submit", "-c", "1", "a.txt"}, "Usage: submit [ -r -f option ] -c changelist#\n"},
      {{"submit", "-c", "1", "-d", "x"}, "Usage: submit [ -r -f option ] -c changelist#\n"},
      {{"submit", "-f", "nonsense", "-c", "1"},
       "Invalid option 'nonsense' in client option field.\n"},
  };
  for (const Case& k : cases) {
    QxResult r = Qx(k.args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
  }
  EXPECT_TRUE(Revisions().empty());
  EXPECT_EQ(OpenedCount(), 1);
}

TEST_F(SubmitTest, AFailingChangeSubmitTriggerCommitsNothing) {
  WriteFile("ws/a.txt", "alpha\n");
  int c = NewChange();
  Open("a.txt", DmtActAdd, c);
  Trigger(kTriggerChangeSubmit, "echo no submits today; exit 1");
  QxResult r = Qx({"submit", "-c", std::to_string(c)});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Submit validation failed -- fix problems then use 'qx submit -c 1'."),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("no submits today"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("add //depot/a.txt"), std::string::npos) << r.out;
  EXPECT_TRUE(Revisions().empty());
  EXPECT_EQ(ChangeStatus(c), 0);
  // The files stay locked for the next try.
  EXPECT_TRUE(Locked("a.txt"));
}

// A change-submit trigger that cannot be run at all fails the submit as a
// failing one does: told once, its files left locked, and a retry told the
// same, not as an undone change.
TEST_F(SubmitTest, AChangeSubmitTriggerThatCannotRunIsToldOnce) {
  WriteFile("ws/a.txt", "alpha\n");
  int c = NewChange();
  Open("a.txt", DmtActAdd, c);
  SetTrigger("check", kTriggerChangeSubmit, "//depot/...", Path("no-such-program") + " %changelist%");
  for (int attempt = 0; attempt < 2; ++attempt) {
    QxResult r = Qx({"submit", "-c", std::to_string(c)});
    EXPECT_EQ(r.status, 1) << attempt;
    EXPECT_EQ(r.err, "Submit validation failed -- fix problems then use 'qx submit -c 1'.\n"
                     "'check' validation failed: Execution Failed: " + Path("no-such-program") +
                     " 1: No such file or directory\n")
        << attempt;
  }
  EXPECT_TRUE(Revisions().empty());
  EXPECT_EQ(ChangeStatus(c), 0);
  EXPECT_TRUE(Locked("a.txt"));
}

TEST_F(SubmitTest, TheChangeCommitTriggerSeesTheOldAndNewNumbers) {
  WriteFile("ws/a.txt", "alpha\n");
  InRoot([&](DmContext& dm, Error& e) { dm.SetCounterInt(StrRef("change"), 14, 1, 0, &e); });
  Open("a.txt", DmtActAdd, NewChange(12));
  Trigger(kTriggerChangeCommit, "echo \"$1 $2 $3\" > " + Path("seen") + "; exit 1");
  QxResult r = Qx({"submit", "-c", "12"});
  // A failing change-commit trigger is only reported.
  EXPECT_NE(r.out.find("Change 12 renamed change 15 and submitted.\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile("seen"), "15 12 //depot/*\n");
  EXPECT_EQ(ChangeStatus(15) & 1, 1);
}

// Once its change is committed the client is told so, with the change's
// number, before the change-commit triggers run: with such a trigger held
// and the server killed meanwhile, the client has that line, and the
// change stands. A submit renamed and a populate each.
TEST_F(SubmitTest, TheClientIsToldOfTheCommitBeforeTheChangeCommitTriggersRun) {
  WriteFile("ws/a.txt", "alpha\n");
  InRoot([&](DmContext& dm, Error& e) { dm.SetCounterInt(StrRef("change"), 14, 1, 0, &e); });
  Open("a.txt", DmtActAdd, NewChange(12));
  SetTrigger("hold", kTriggerChangeCommit, "//depot/...", HoldingTrigger());
  const struct {
    std::vector<std::string> command;
    const char* told;
    int change;
  } cases[] = {
      {{"submit", "-c", "12"}, "Change 12 renamed change 15 and submitted.\n", 15},
      {{"populate", "-d", "branched", "//depot/a.txt", "//depot/rel/a.txt"}, "1 files branched (change 16).\n", 16},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command[0]);
    const std::string n = std::to_string(++round);
    WriteFile("round", n + "\n");
    std::future<QxResult> held = std::async(std::launch::async, [this, &c] { return Qx(c.command); });
    ASSERT_TRUE(AppearsWithin("entered." + n, 60));
    KillServer();
    // A trigger that outlived the server ends.
    WriteFile("go." + n, "");
    const QxResult r = held.get();
    EXPECT_NE(r.out.find(c.told), std::string::npos) << r.out << r.err;
    RestartServer();
    EXPECT_EQ(ChangeStatus(c.change) & 1, 1);
  }
}

TEST_F(SubmitTest, AFailedTransferLeavesTheChangePendingAndTheNextSubmitStartsClean) {
  WriteFile("ws/a.txt", "alpha\n");
  int c = NewChange();
  Open("a.txt", DmtActAdd, c);
  Open("missing.txt", DmtActAdd, c);
  QxResult r = Qx({"submit", "-c", std::to_string(c)});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Some file(s) could not be transferred from client."), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Submit aborted -- fix problems then use 'qx submit -c 1'."),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(Revisions().empty());
  EXPECT_EQ(ChangeStatus(c), 0);
  EXPECT_EQ(OpenedCount(), 2);

  // Files already locked by this workspace are not locked again.
  WriteFile("ws/missing.txt", "here now\n");
  r = Qx({"submit", "-c", std::to_string(c)});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Locking"), std::string::npos) << r.out;
  EXPECT_EQ(Revisions().size(), 2u);
  r = Qx({"sync"}, In("ws2"));
  EXPECT_EQ(ReadFile("ws2/missing.txt"), "here now\n");
}

TEST_F(SubmitTest, UnchangedFilesMoveToTheDefaultChangeUnderLeaveUnchanged) {
  WriteFile("ws/a.txt", "alpha\n");
  int c1 = NewChange();
  Open("a.txt", DmtActAdd, c1);
  ASSERT_EQ(Qx({"submit", "-c", std::to_string(c1)}).status, 0);
  int c2 = NewChange();
  Open("a.txt", DmtActEdit, c2, 1);
  QxResult r = Qx({"submit", "-f", "leaveunchanged", "-c", std::to_string(c2)});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("//depot/a.txt#1 - unchanged, moved to default changelist\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("No files to submit."), std::string::npos) << r.err;
  EXPECT_EQ(Revisions()["//depot/a.txt"].size(), 1u);
  EXPECT_EQ(ChangeStatus(c2), 0);
  EXPECT_FALSE(Locked("a.txt"));
}

// A file the submit finds unchanged, and reverts or leaves, is never told
// as submitted: only the files it stores are listed, untagged and tagged.
TEST_F(SubmitTest, AnUnchangedFileIsListedOnlyAsRevertedOrLeft) {
  struct Case {
    const char* option;
    bool tagged;
    const char* said;  // what is said of the unchanged file
  } cases[] = {
      {"revertunchanged", false, " - unchanged, reverted"},
      {"revertunchanged", true, " - unchanged, reverted"},
      {"leaveunchanged", false, " - unchanged, moved to default changelist"},
      {"leaveunchanged", true, " - unchanged, moved to default changelist"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + (c.tagged ? " tagged" : ""));
    const std::string same = "same" + std::to_string(n) + ".txt", changed = "changed" + std::to_string(n++) + ".txt";
    Submit("//depot/" + same, "same\n");
    Submit("//depot/" + changed, "old\n");
    ASSERT_EQ(Qx({"sync"}).status, 0);
    ASSERT_EQ(Qx({"edit", same, changed}).status, 0);
    WriteFile("ws/" + changed, "new\n");
    QxOptions o;
    o.tagged = c.tagged;
    const QxResult r = Qx({"submit", "-f", c.option, "-d", "one of two"}, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find(c.tagged ? "... depotFile //depot/" + same + "\n... rev 2\n... action edit\n"
                                  : "//depot/" + same + "#2"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(c.tagged ? "... depotFile //depot/" + changed + "\n... rev 2\n... action edit\n"
                                  : "edit //depot/" + changed + "#2\n"),
              std::string::npos)
        << r.out;
    if (!c.tagged) {
      EXPECT_NE(r.out.find("//depot/" + same + "#1" + c.said + "\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(Revisions()["//depot/" + same].size(), 1u);
    ASSERT_EQ(Qx({"revert", "//..."}).status, 0);
  }
}

// bob's lock holds whatever his workspace's name is next to the submitter's.
TEST_F(SubmitTest, AFileLockedInAnotherWorkspaceIsNotSubmitted) {
  const char* lockers[] = {"bws", "zws", "w", "wsx"};
  for (const char* ws : lockers) {
    SCOPED_TRACE(ws);
    const std::string file = std::string(ws) + ".txt";
    Submit("//depot/" + file, "first\n");
    WholeDepotWorkspace(ws, "bob");
    QxOptions bob = In(ws);
    bob.user = "bob";
    ASSERT_EQ(Qx({"sync", file}, bob).status, 0);
    ASSERT_EQ(Qx({"edit", file}, bob).status, 0);
    QxResult r = Qx({"lock", file}, bob);
    ASSERT_EQ(r.out, "//depot/" + file + " - locking\n") << r.err;

    ASSERT_EQ(Qx({"sync", file}).status, 0);
    ASSERT_EQ(Qx({"edit", file}).status, 0);
    WriteFile("ws/" + file, "alice's\n");
    r = Qx({"submit", "-d", "over the lock", file});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("//depot/" + file + " - already locked by bob@" + ws + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Locking"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Submit failed -- fix problems above then use 'qx submit -c "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("File(s) couldn't be locked."), std::string::npos) << r.err;
    EXPECT_EQ(Revisions()["//depot/" + file],
              std::vector<std::string>{"#1 0 " + std::to_string(changes)});
    EXPECT_TRUE(Locked(file, ws));
    EXPECT_FALSE(Locked(file));
  }
}

// On a server that folds case, d has opened a name for add and e adds the
// same file, spelled alike or not, and submits first: e's submit goes in
// whole, and d's is refused as an add of an added file, with nothing of d's
// locked and d's file still writable, opened and d's own.
TEST_F(SubmitTest, TheSecondOfTwoAddsOfOneFileIsRefusedHoweverItIsSpelled) {
  struct Case {
    const char* mine;    // d's name
    const char* theirs;  // e's name
  } cases[] = {{"Yak.txt", "Yak.txt"}, {"Zed.txt", "zed.txt"}, {"sub/Mixed.TXT", "SUB/mixed.txt"}};
  WholeDepotWorkspace("d-ws", "d");
  WholeDepotWorkspace("e-ws", "e");
  QxOptions d = In("d-ws"), e = In("e-ws");
  d.user = "d";
  e.user = "e";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theirs);
    WriteFile(std::string("d-ws/") + c.mine, "d's\n");
    WriteFile(std::string("e-ws/") + c.theirs, "e's\n");
    ASSERT_EQ(Qx({"add", c.mine}, d).status, 0);
    QxResult r = Qx({"add", c.theirs}, e);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string(" - also opened by d@d-ws")), std::string::npos) << r.out;

    r = Qx({"submit", "-d", "e's add"}, e);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("add //depot/" + std::string(c.theirs) + "#1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" submitted.\n"), std::string::npos) << r.out;
    EXPECT_EQ(Qx({"opened"}, e).err, "File(s) not opened on this client.\n");
    EXPECT_FALSE(Locked(c.theirs, "e-ws"));

    r = Qx({"submit", "-d", "d's add"}, d);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("//depot/" + std::string(c.mine) + " - add of added file; must revert\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Locking"), std::string::npos) << r.out;
    QxResult o = Qx({"opened"}, d);
    EXPECT_NE(o.out.find("//depot/" + std::string(c.mine) + "#1 - add change "), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("*locked*"), std::string::npos) << o.out;
    EXPECT_FALSE(Locked(c.mine, "d-ws"));
    struct stat st;
    ASSERT_EQ(stat(Path(std::string("d-ws/") + c.mine).c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    EXPECT_EQ(ReadFile(std::string("d-ws/") + c.mine), "d's\n");
    EXPECT_EQ(Qx({"print", "-q", std::string("//depot/") + c.mine}, d).out, "e's\n");
    Qx({"revert", c.mine}, d);
  }
}

// bob opened the file at #1 and alice has since submitted #2: whether bob
// edits or deletes it, his submit is refused until he resolves, so
// alice's edit stays the head.
TEST_F(SubmitTest, AnOpenAtAnOlderRevisionMustBeResolvedBeforeSubmitting) {
  const char* actions[] = {"edit", "delete"};
  WholeDepotWorkspace("bws", "bob");
  QxOptions bob = In("bws");
  bob.user = "bob";
  for (const char* action : actions) {
    SCOPED_TRACE(action);
    const std::string file = std::string(action) + ".txt";
    const std::string dfile = "//depot/" + file;
    Submit(dfile, "first\n");
    ASSERT_EQ(Qx({"sync", file}, bob).status, 0);

    ASSERT_EQ(Qx({"sync", file}).status, 0);
    ASSERT_EQ(Qx({"edit", file}).status, 0);
    WriteFile("ws/" + file, "alice's\n");
    QxResult r = Qx({"submit", "-d", "alice's edit", file});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    ASSERT_EQ(Qx({action, file}, bob).status, 0);
    if (std::string(action) == "edit") WriteFile("bws/" + file, "bob's\n");
    r = Qx({"submit", "-d", "bob's stale open", file}, bob);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find(dfile + " - must resolve before submitting\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("Out of date files must be resolved or reverted."), std::string::npos)
        << r.err;
    const std::string retry = "use 'qx submit -c ";
    size_t at = r.err.find(retry);
    ASSERT_NE(at, std::string::npos) << r.err;
    at += retry.size();
    const std::string pending = r.err.substr(at, r.err.find('\'', at) - at);
    EXPECT_EQ(Revisions()[dfile].size(), 2u);
    r = Qx({"sync", file}, In("ws2"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("ws2/" + file), "alice's\n");

    // Resolved over alice's edit (a delete needs no content resolve),
    // bob's open submits on top of it.
    if (std::string(action) == "edit") {
      r = Qx({"resolve", "-ay", file}, bob);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    r = Qx({"submit", "-c", pending}, bob);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Revisions()[dfile].size(), 3u);
  }
}

// change -f re-dates a submitted change and every revision it holds.
TEST_F(SubmitTest, AForcedEditOfASubmittedChangeRedatesItsRevisions) {
  WriteFile("ws/a.txt", "alpha\n");
  WriteFile("ws/d/b.txt", "beta\n");
  ASSERT_EQ(Qx({"add", "a.txt", "d/b.txt"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "as it was"}).status, 0);

  QxOptions form;
  form.input = "Change:\t1\n\nDate:\t2020/01/02 03:04:05\n\nClient:\tws\n\nUser:\talice\n\n"
               "Status:\tsubmitted\n\nDescription:\n\tas it is now\n";
  QxResult r = Qx({"change", "-f", "-i"}, form);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Change 1 updated.\n") << r.err;
  EXPECT_EQ(r.err, "");

  r = Qx({"describe", "-s", "1"});
  EXPECT_EQ(r.out.find("Change 1 by alice@ws on 2020/01/02 03:04:05\n\n\tas it is now\n"), 0u)
      << r.out;
  r = Qx({"filelog", "-t", "//depot/..."});
  EXPECT_EQ(r.out,
            "//depot/a.txt\n"
            "... #1 change 1 add on 2020/01/02 03:04:05 by alice@ws (text) 'as it is now '\n"
            "//depot/d/b.txt\n"
            "... #1 change 1 add on 2020/01/02 03:04:05 by alice@ws (text) 'as it is now '\n")
      << r.err;
  QxResult v = QxdMode({"-xv"});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
}

TEST_F(SubmitTest, AChangeWithShelvedFilesIsRefusedWithNothingLocked) {
  WriteFile("ws/a.txt", "alpha\n");
  int c = NewChange();
  Open("a.txt", DmtActAdd, c);
  InRoot([&](DmContext& dm, Error& e) { dm.SetChangeShelved(c, 0, &e); });
  QxResult r = Qx({"submit", "-c", std::to_string(c)});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Change 1 has shelved files --  cannot submit."), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("Locking"), std::string::npos) << r.out;
  EXPECT_FALSE(Locked("a.txt"));
  EXPECT_TRUE(Revisions().empty());
}

TEST_F(SubmitTest, TaggedRowsTellTheChangeTheFilesAndTheResult) {
  WriteFile("ws/a.txt", "alpha\n");
  int c = NewChange();
  Open("a.txt", DmtActAdd, c);
  QxOptions tagged;
  tagged.tagged = true;
  QxResult r = Qx({"submit", "-c", std::to_string(c)}, tagged);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "... change 1\n... locked 1\n\n"
                   "... depotFile //depot/a.txt\n... rev 1\n... action add\n\n"
                   "... submittedChange 1\n\n");

  // A refused submit still sends the change's row before the error.
  WriteFile("ws/b.txt", "beta\n");
  int c2 = NewChange();
  Open("b.txt", DmtActAdd, c2);
  InRoot([&](DmContext& dm, Error& e) { dm.SetChangeShelved(c2, 0, &e); });
  r = Qx({"submit", "-c", std::to_string(c2)}, tagged);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "... change 2\n\n");
}

}  // namespace

// Files opened with add go in through the default change: -d makes the
// numbered change at once, a file pattern takes only the files it names.
TEST_F(SubmitTest, ADescriptionSubmitsTheDefaultChangeAtOnce) {
  WriteFile("ws/a.txt", "alpha\n");
  WriteFile("ws/b.txt", "beta\n");
  WriteFile("ws/c.txt", "gamma\n");
  ASSERT_EQ(Qx({"add", "a.txt", "b.txt", "c.txt"}).status, 0);

  QxResult r = Qx({"submit", "-d", "one of three", "a.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Submitting change 1.\n"
                   "Locking 1 files ...\n"
                   "add //depot/a.txt#1\n"
                   "Change 1 submitted.\n");
  EXPECT_EQ(Revisions()["//depot/a.txt"], std::vector<std::string>{"#1 0 1"});
  EXPECT_EQ(OpenedCount(), 2);

  r = Qx({"submit", "-d", "the rest"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Change 2 submitted.\n"), std::string::npos) << r.out;
  EXPECT_EQ(OpenedCount(), 0);
  std::string desc;
  InRoot([&](DmContext& dm, Error& e) {
    DmrDesc d;
    d.DEkey = 2;
    if (dm.GetDesc(d, &e)) desc = d.DEdesc.Text();
  });
  EXPECT_EQ(desc, "the rest\n");

  r = Qx({"sync"}, In("ws2"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("ws2/a.txt"), "alpha\n");
  EXPECT_EQ(ReadFile("ws2/c.txt"), "gamma\n");
  QxResult v = QxdMode({"-xv"});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
}

// The form of the default change goes to the user's editor; what comes
// back is saved as a numbered change and submitted.
TEST_F(SubmitTest, TheEditedChangeFormIsSavedAndSubmitted) {
  WriteFile("ws/a.txt", "alpha\n");
  WriteFile("ws/b.txt", "beta\n");
  ASSERT_EQ(Qx({"add", "a.txt", "b.txt"}).status, 0);
  QxOptions edit;
  edit.keepForm = true;
  edit.formIn = "Change:\tnew\n\nClient:\tws\n\nUser:\talice\n\nStatus:\tnew\n\n"
                "Description:\n\tby the editor\n\nFiles:\n\t//depot/b.txt\t# add\n";
  QxResult r = Qx({"submit"}, edit);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(Form().find("\t//depot/a.txt\t# add\n\t//depot/b.txt\t# add\n"), std::string::npos)
      << Form();
  EXPECT_NE(Form().find("<enter description here>"), std::string::npos) << Form();
  EXPECT_EQ(r.out, "Change 1 created with 1 open file(s).\n"
                   "Submitting change 1.\n"
                   "Locking 1 files ...\n"
                   "add //depot/b.txt#1\n"
                   "Change 1 submitted.\n");
  EXPECT_EQ(Revisions().size(), 1u);
  EXPECT_EQ(OpenedCount(), 1);

  // Standard input gives the form the same way.
  QxOptions in;
  in.input = "Change:\tnew\n\nDescription:\n\tfrom input\n\nFiles:\n\t//depot/a.txt\n";
  r = Qx({"submit", "-i"}, in);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Change 2 submitted.\n"), std::string::npos) << r.out;
  EXPECT_EQ(OpenedCount(), 0);
  EXPECT_EQ(ChangeStatus(2) & 1, 1);
}

TEST_F(SubmitTest, ADefaultChangeWithoutFilesNamesThePendingChanges) {
  WriteFile("ws/a.txt", "alpha\n");
  int c = NewChange();
  Open("a.txt", DmtActAdd, c);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"submit"}, {"submit", "-d", "nothing"}}) {
    QxResult r = Qx(args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("No files to submit from the default changelist."), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "Use 'qx submit -c 1' to submit file(s) in pending change 1.\n");
  }
  EXPECT_TRUE(Revisions().empty());
}

// -c default submits the default change, which gets a number of its own.
TEST_F(SubmitTest, TheDefaultChangeIsSubmittedByName) {
  WriteFile("ws/a.txt", "alpha\n");
  ASSERT_EQ(Qx({"add", "a.txt"}).status, 0);
  QxResult r = Qx({"submit", "-c", "default"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Change 1 submitted.\n"), std::string::npos) << r.out;
  EXPECT_EQ(Revisions()["//depot/a.txt"], std::vector<std::string>{"#1 0 1"});
  EXPECT_EQ(ChangeStatus(1) & 1, 1);
  EXPECT_EQ(OpenedCount(), 0);
  QxResult v = QxdMode({"-xv"});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
}

// A job the submitted change fixes takes the fix's status, and its new form
// goes into the spec depot.
TEST_F(SubmitTest, AFixedJobIsClosedAndArchivedInTheSpecDepot) {
  auto input = [](const std::string& text) {
    QxOptions o;
    o.input = text;
    return o;
  };
  ASSERT_EQ(Qx({"depot", "-i"}, input("Depot:\tspec\nOwner:\talice\nType:\tspec\n"
                                      "Suffix:\t.qxs\nMap:\tspec/...\n"))
                .status,
            0);
  QxResult r = Qx({"job", "-i"}, input("Job:\tnew\nStatus:\topen\nUser:\talice\n"
                                          "Description:\n\tbroken\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  WriteFile("ws/a.txt", "alpha\n");
  ASSERT_EQ(Qx({"add", "a.txt"}).status, 0);
  r = Qx({"submit", "-i"}, input("Change:\tnew\n\nDescription:\n\tfixes it\n\n"
                                 "Jobs:\n\tjob000001\n\nFiles:\n\t//depot/a.txt\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  r = Qx({"job", "-o", "job000001"});
  EXPECT_NE(r.out.find("Status:\tclosed\n"), std::string::npos) << r.out;
  // Its creation, the fix the form added, then the submit.
  EXPECT_EQ(Revisions(kDmtTabRevsx)["//spec/job/job000001.qxs"].size(), 3u);
  std::string content;
  InRoot([&](DmContext& dm, Error& e) {
    DmrRev head;
    head.REdfile = "//spec/job/job000001.qxs";
    head.RErev = 3;
    DbQuery q(dm.Tables());
    DbTable* t = q.GetDb(kDmtTabRevsx, 1);
    if (!q.LockAll(&e) || !t->Get(reinterpret_cast<char*>(&head), &e)) return;
    std::unique_ptr<Lbr> a(Lbr::Create(head.REatype & 0xF, head.REafile,
                                       StrRef(head.REafile.Text() + 2), head.REarev, &e));
    if (!a) return;
    a->Open(LbrRead, &e);
    char buf[4096];
    for (int n; (n = a->Read(buf, sizeof buf, &e)) > 0;) content.append(buf, n);
    a->Close(&e);
  });
  EXPECT_NE(content.find("Status:\tclosed\n"), std::string::npos) << content;
}

namespace {

// Every submit of a file whose type expands keywords leaves the workspace
// holding the submitted revision as the depot gives it, expanded, and the
// have list naming it: whether the file was added, edited, reopened, or
// branched from another.
TEST_F(SubmitTest, ASubmittedKeywordFileIsOnTheClientExpanded) {
  struct Case {
    const char* name;
    const char* type;
    const char* how;  // add, edit, reopen (edit with -r), branch
  } cases[] = {
      {"k.txt", "text+k", "add"},   {"ko.txt", "text+ko", "add"}, {"e.txt", "text+k", "edit"},
      {"r.txt", "text+k", "reopen"}, {"b.txt", "text+k", "branch"}, {"x.bin", "binary+k", "add"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.how);
    const std::string how = c.how, file = c.name, depot = "//depot/" + file;
    std::vector<std::string> submit = {"submit", "-d", c.how};
    if (how != "branch") WriteFile("ws/" + file, "id $Id$ end\n");
    if (how == "branch") {
      WriteFile("ws/src-" + file, "id $Id$ end\n");
      ASSERT_EQ(Qx({"add", "-t", c.type, "src-" + file}).status, 0);
      ASSERT_EQ(Qx({"submit", "-d", "source"}).status, 0);
      QxResult i = Qx({"integ", "//depot/src-" + file, depot});
      ASSERT_EQ(i.status, 0) << i.out << i.err;
    } else {
      ASSERT_EQ(Qx({"add", "-t", c.type, file}).status, 0);
      if (how != "add") {
        ASSERT_EQ(Qx({"submit", "-d", "first"}).status, 0);
        ASSERT_EQ(Qx({"edit", file}).status, 0);
        WriteFile("ws/" + file, "id $Id$ again\n");
        if (how == "reopen") submit.insert(submit.begin() + 1, "-r");
      }
    }
    QxResult s = Qx(submit);
    ASSERT_EQ(s.status, 0) << s.out << s.err;
    const std::string rev = how == "add" || how == "branch" ? "1" : "2";
    EXPECT_NE(s.out.find(depot + "#" + rev + " - refreshing"), std::string::npos) << s.out;

    QxResult p = Qx({"print", "-q", depot});
    EXPECT_NE(p.out.find("$Id: " + depot + "#" + rev + " $"), std::string::npos) << p.out;
    EXPECT_EQ(ReadFile("ws/" + file), p.out);
    EXPECT_EQ(Writable("ws/" + file), how == "reopen");
    EXPECT_EQ(Qx({"have", file}).out, depot + "#" + rev + " - " + Path("ws/" + file) + "\n");
    if (how == "reopen") {
      EXPECT_EQ(Qx({"opened", file}).out.rfind(depot + "#" + rev + " - edit default change ", 0), 0u);
      continue;
    }
    // The file is the workspace's own again: it opens, and a sync has
    // nothing to bring.
    QxResult e = Qx({"edit", file});
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out, depot + "#" + rev + " - opened for edit\n") << e.err;
    EXPECT_EQ(Qx({"revert", file}).status, 0);
    EXPECT_EQ(Qx({"sync", file}).err, file + " - file(s) up-to-date.\n");
  }
  ASSERT_EQ(Qx({"revert", "//..."}).status, 0);
}

}  // namespace
