// shelve and unshelve against a running qxd: the content of files opened in
// one workspace stored on the server and opened, byte for byte, in another.

#include <sys/stat.h>

#include <future>
#include <string>
#include <vector>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtwords.h"
#include "tests/e2e/e2edepot.h"

namespace {

class ShelveTest : public DepotTest {
 protected:
  void SetUp() override {
    DepotTest::SetUp();
    Workspace("ws2", "alice");
    InRoot([&](DmContext& dm, Error& e) { PutViewLines(dm, "ws2", {{"//depot/...", "//ws2/..."}}, &e); });
  }
  // A pending change of alice on ws numbered by the "change" counter.
  int NewChange(const char* client = "ws") {
    int n = 0;
    InRoot([&](DmContext& dm, Error& e) {
      n = dm.NextCounter(StrRef("change"), 0, &e);
      DmrChange c;
      c.CHchange = n;
      c.CHkey = n;
      c.CHclient = client;
      c.CHuser = "alice";
      c.CHdesc = "shelf\n";
      DmrDesc d;
      d.DEkey = n;
      d.DEdesc = "shelf\n";
      dm.PutChange(c, d, &e);
    });
    return n;
  }
  // client file -> "depot file, archive type, size" of each shelved file.
  std::vector<std::string> Shelf() {
    std::vector<std::string> out;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* wx = q.GetDb(kDmtTabWorkingx, 1);
      DbTable* rs = q.GetDb(kDmtTabRevsh, 1);
      if (!q.LockAll(&e)) return;
      DbCursor c(wx);
      DmrWorking w;
      while (c.Scan(reinterpret_cast<char*>(&w), &e)) {
        DmrRev r;
        r.REdfile = w.WOdfile;
        r.RErev = w.WOhrev;
        r.REtype = w.WOtype;
        r.REaction = w.WOaction;
        r.REchange = w.WOchange;
        std::string line = std::string(w.WOcfile.Text()) + " " + w.WOclient.Text();
        if (rs->Get(reinterpret_cast<char*>(&r), &e))
          line += " " + std::string(DmtFmtFileType(&r.REatype, 0).Text()) + " " +
                  std::to_string(r.REsize);
        out.push_back(line);
      }
    });
    return out;
  }
  int ChangeStatus(int change) {
    int status = -1;
    InRoot([&](DmContext& dm, Error& e) {
      DmrChange c;
      if (dm.GetChange(change, c, &e)) status = c.CHstatus;
    });
    return status;
  }
  std::string S(int n) { return std::to_string(n); }
};

TEST_F(ShelveTest, ShelvedFilesReachAnotherWorkspaceByteForByte) {
  Submit("//depot/a/f.c", "f one\n");
  Submit("//depot/b.bin", "\x01\x02old\xff");
  ASSERT_EQ(Qx({"sync", "//depot/..."}).status, 0);
  int n = NewChange();
  ASSERT_EQ(Qx({"edit", "-c", S(n), "//depot/..."}).status, 0);
  WriteFile("ws/a/f.c", "f two\nmore\n");
  WriteFile("ws/b.bin", "new binary");

  QxResult r = Qx({"shelve", "-c", S(n)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Shelving files for change " + S(n) + ".\n"
                   "edit //depot/a/f.c#1\n"
                   "edit //depot/b.bin#1\n"
                   "Change " + S(n) + " files shelved.\n");
  EXPECT_EQ(Shelf(), (std::vector<std::string>{"//" + S(n) + "/depot/a/f.c " + S(n) + " ctext 11",
                                                "//" + S(n) + "/depot/b.bin " + S(n) + " ctext 10"}));
  EXPECT_EQ(ChangeStatus(n), 2);

  // Again without -f is refused; the shelf stays as it was.
  r = Qx({"shelve", "-c", S(n)});
  EXPECT_EQ(r.err, "//depot/a/f.c - already shelved, use -f to update.\n");

  // Submitting a shelved change is refused.
  r = Qx({"submit", "-c", S(n)});
  EXPECT_EQ(r.err, "Change " + S(n) + " has shelved files --  cannot submit.\n");

  ASSERT_EQ(Qx({"revert", "//depot/..."}).status, 0);
  EXPECT_EQ(ReadFile("ws/a/f.c"), "f one\n");
  EXPECT_EQ(ReadFile("ws/b.bin"), "\x01\x02old\xff");

  QxOptions other;
  other.client = other.dir = "ws2";
  ASSERT_EQ(Qx({"sync", "//depot/..."}, other).status, 0);
  r = Qx({"unshelve", "-s", S(n)}, other);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/a/f.c#1 - unshelved, opened for edit\n"
                   "//depot/b.bin#1 - unshelved, opened for edit\n");
  EXPECT_EQ(ReadFile("ws2/a/f.c"), "f two\nmore\n");
  EXPECT_EQ(ReadFile("ws2/b.bin"), "new binary");
  EXPECT_TRUE(Writable("ws2/a/f.c"));
}

// The unshelved file is edited again before it is submitted: the revision
// must be recorded with the bytes that were sent, not the shelf's.
TEST_F(ShelveTest, AnUnshelvedFileEditedFurtherIsSubmittedWithItsOwnDigest) {
  Submit("//depot/a.txt", "one\n");
  ASSERT_EQ(Qx({"sync", "//depot/..."}).status, 0);
  int n = NewChange();
  ASSERT_EQ(Qx({"edit", "-c", S(n), "//depot/a.txt"}).status, 0);
  WriteFile("ws/a.txt", "one\ntwo\n");
  ASSERT_EQ(Qx({"shelve", "-c", S(n)}).status, 0);

  QxOptions other;
  other.client = other.dir = "ws2";
  ASSERT_EQ(Qx({"sync", "//depot/..."}, other).status, 0);
  ASSERT_EQ(Qx({"unshelve", "-s", S(n)}, other).status, 0);
  WriteFile("ws2/a.txt", "one\ntwo\nthree\n");
  QxResult r = Qx({"submit", "-d", "finished"}, other);
  ASSERT_EQ(r.status, 0) << r.err << r.out;

  EXPECT_EQ(Qx({"verify", "-q", "//depot/a.txt"}).out, "");
  ASSERT_EQ(Qx({"revert", "//depot/..."}).status, 0);
  r = Qx({"sync", "//depot/..."});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile("ws/a.txt"), "one\ntwo\nthree\n");
}

TEST_F(ShelveTest, UpdateReplaceAndDelete) {
  Submit("//depot/x", "x1\n");
  Submit("//depot/y", "y1\n");
  ASSERT_EQ(Qx({"sync", "//depot/..."}).status, 0);
  int n = NewChange();
  ASSERT_EQ(Qx({"edit", "-c", S(n), "//depot/..."}).status, 0);
  WriteFile("ws/x", "x2\n");
  ASSERT_EQ(Qx({"shelve", "-c", S(n)}).status, 0);
  auto archived = [&](const char* file) {
    struct stat st;
    return stat((root + "/depot/" + file + ",d/1." + S(n) + ".gz").c_str(), &st) == 0;
  };
  EXPECT_TRUE(archived("x"));
  EXPECT_TRUE(archived("y"));

  // -f replaces the shelved content with the workspace's.
  WriteFile("ws/x", "x3 longer\n");
  QxResult r = Qx({"shelve", "-f", "-c", S(n), "//depot/x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Shelf(), (std::vector<std::string>{"//" + S(n) + "/depot/x " + S(n) + " ctext 10",
                                                "//" + S(n) + "/depot/y " + S(n) + " ctext 3"}));

  // -r makes the shelf equal to what is opened: y is no longer.
  ASSERT_EQ(Qx({"revert", "//depot/y"}).status, 0);
  r = Qx({"shelve", "-r", "-c", S(n)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Shelf(), (std::vector<std::string>{"//" + S(n) + "/depot/x " + S(n) + " ctext 10"}));
  EXPECT_TRUE(archived("x"));
  EXPECT_FALSE(archived("y"));

  // Another user deletes the shelf with -d -f; the change is no longer shelved.
  QxOptions bob;
  bob.user = "bob";
  InRoot([&](DmContext& dm, Error& e) {
    DmrUser u;
    u.USuser = "bob";
    dm.PutUser(u, 1, 0, &e);
  });
  r = Qx({"shelve", "-d", "-f", "-c", S(n)}, bob);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Shelved change " + S(n) + " deleted.\n");
  EXPECT_TRUE(Shelf().empty());
  EXPECT_FALSE(archived("x"));
  EXPECT_EQ(ChangeStatus(n), 0);

  r = Qx({"shelve", "-d", "-c", S(n)});
  EXPECT_EQ(r.err, "No shelved files in changelist to delete.\n");
}

TEST_F(ShelveTest, UsageAndLimits) {
  Submit("//depot/x", "x1\n");
  ASSERT_EQ(Qx({"sync", "//depot/..."}).status, 0);
  int n = NewChange();
  ASSERT_EQ(Qx({"edit", "-c", S(n), "//depot/x"}).status, 0);
  ASSERT_EQ(QxdMode({"-c", "set dm.shelve.maxfiles=0"}).status, 0);
  struct Case {
    std::vector<std::string> command;
    std::string err;
  } cases[] = {
      {{"shelve", "a", "b"}, "Usage: shelve [ files ]\nMissing/wrong number of arguments.\n"},
      {{"shelve", "-r", "-f", "-c", S(n)},
       "Usage: shelve -c changelist# [ -d [ -f ] [ file ... ] | -r | [ -f ] [ file ... ] ]\n"},
      {{"shelve", "-c", S(n)}, "Shelve file limit exceeded (over 0).\n"},
      {{"unshelve"}, "Usage: unshelve -s shelvelist# [ -f -n ] [-c changelist#] [file ...]\n"},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.err, c.err) << c.command.back();
  }
  EXPECT_TRUE(Shelf().empty());
}

}  // namespace

namespace {

TEST_F(ShelveTest, UnshelveOverAnOpenedFileMergesForNewerClients) {
  Submit("//depot/m", "base\n");
  Submit("//depot/s", "base\n");
  ASSERT_EQ(Qx({"sync", "//depot/..."}).status, 0);
  int n = NewChange();
  ASSERT_EQ(Qx({"edit", "-c", S(n), "//depot/..."}).status, 0);
  WriteFile("ws/m", "shelved\n");
  WriteFile("ws/s", "shelved\n");
  ASSERT_EQ(Qx({"shelve", "-c", S(n)}).status, 0);

  QxOptions other;
  other.client = other.dir = "ws2";
  ASSERT_EQ(Qx({"sync", "//depot/..."}, other).status, 0);
  ASSERT_EQ(Qx({"edit", "//depot/..."}, other).status, 0);
  WriteFile("ws2/m", "mine\n");
  WriteFile("ws2/s", "shelved\n");

  // Level 68 cannot merge: both files are refused and nothing is asked.
  QxOptions old = other;
  old.level = "68";
  QxResult r = Qx({"unshelve", "-s", S(n)}, old);
  EXPECT_EQ(r.out, "//depot/m - can't unshelve (already opened for edit)\n"
                   "//depot/s - can't unshelve (already opened for edit)\n");

  // A newer client keeps its files; only the one that differs needs a resolve.
  r = Qx({"unshelve", "-s", S(n)}, other);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/m#1 - unshelved, opened for edit\n"
                   "//depot/m - must resolve //depot/m@=" + S(n) + " before submitting\n"
                   "//depot/m - also opened by alice@ws\n"
                   "//depot/s#1 - unshelved, opened for edit\n"
                   "//depot/s - also opened by alice@ws\n");
  EXPECT_EQ(ReadFile("ws2/m"), "mine\n");
  int pending = 0;
  InRoot([&](DmContext& dm, Error& e) {
    DbQuery q(dm.Tables());
    DbTable* t = q.GetDb(kDmtTabResolve, 1);
    if (!q.LockAll(&e)) return;
    DbCursor c(t);
    DmrResolve res;
    while (c.Scan(reinterpret_cast<char*>(&res), &e)) {
      EXPECT_STREQ(res.RStfile.Text(), "//ws2/m");
      ++pending;
    }
  });
  EXPECT_EQ(pending, 1);
}

}  // namespace

namespace {

TEST_F(ShelveTest, ShelvingTheDefaultChangeGoesThroughTheChangeForm) {
  Submit("//depot/f", "f1\n");
  ASSERT_EQ(Qx({"sync", "//depot/..."}).status, 0);
  QxResult r = Qx({"shelve"});
  EXPECT_EQ(r.err, "No files to shelve from the default changelist.\n");

  ASSERT_EQ(Qx({"edit", "//depot/f"}).status, 0);
  WriteFile("ws/f", "f2\n");
  QxOptions form;
  form.formIn = "Change:\tnew\n\nClient:\tws\n\nUser:\talice\n\nStatus:\tnew\n\n"
                "Description:\n\tshelved work\n\nFiles:\n\t//depot/f\t# edit\n";
  r = Qx({"shelve"}, form);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> shelf = Shelf();
  ASSERT_EQ(shelf.size(), 1u);
  EXPECT_NE(shelf[0].find("/depot/f "), std::string::npos) << shelf[0];
}

}  // namespace

namespace {

TEST_F(ShelveTest, UnshelvePreviewAndATargetChange) {
  Submit("//depot/gone", "g1\n");
  ASSERT_EQ(Qx({"sync", "//depot/..."}).status, 0);
  int n = NewChange();
  WriteFile("ws/new", "brand new\n");
  ASSERT_EQ(Qx({"add", "-c", S(n), "new"}).status, 0);
  ASSERT_EQ(Qx({"delete", "-c", S(n), "//depot/gone"}).status, 0);
  ASSERT_EQ(Qx({"shelve", "-c", S(n)}).status, 0);

  QxOptions other;
  other.client = other.dir = "ws2";
  ASSERT_EQ(Qx({"sync", "//depot/..."}, other).status, 0);
  // ws keeps its opens: shelving leaves them.
  const std::string lines = "//depot/gone#1 - unshelved, opened for delete\n"
                            "//depot/gone - also opened by alice@ws\n"
                            "//depot/new#none - unshelved, opened for add\n"
                            "//depot/new - also opened by alice@ws\n";
  QxResult r = Qx({"unshelve", "-n", "-s", S(n)}, other);
  EXPECT_EQ(r.out, lines);
  EXPECT_TRUE(Exists("ws2/gone"));
  EXPECT_FALSE(Exists("ws2/new"));

  int m = NewChange("ws2");
  r = Qx({"unshelve", "-s", S(n), "-c", S(m)}, other);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, lines);
  EXPECT_FALSE(Exists("ws2/gone"));
  EXPECT_EQ(ReadFile("ws2/new"), "brand new\n");
  std::vector<std::string> opened;
  InRoot([&](DmContext& dm, Error& e) {
    DbQuery q(dm.Tables());
    DbTable* t = q.GetDb(kDmtTabWorking, 1);
    if (!q.LockAll(&e)) return;
    DbCursor c(t);
    DmrWorking w;
    while (c.Scan(reinterpret_cast<char*>(&w), &e))
      if (w.WOclient == "ws2") opened.push_back(std::string(w.WOcfile.Text()) + " " + S(w.WOchange));
  });
  EXPECT_EQ(opened, (std::vector<std::string>{"//ws2/gone " + S(m), "//ws2/new " + S(m)}));
  // The shelf stays as it was.
  EXPECT_EQ(Shelf().size(), 2u);
}

// A shelved add of an exclusive file, while bob has the file opened for add
// in another workspace: the unshelve is refused however bob spelled its
// name, on a server that folds case.
TEST_F(ShelveTest, AnExclusiveFileOpenedElsewhereIsNotUnshelvedUnderAnySpelling) {
  QxOptions bob = UserWorkspace("bws", "bob");
  struct Case {
    const char* shelved;
    const char* bobs;
  } cases[] = {{"y", "y"}, {"x", "X"}, {"sub/Mixed", "SUB/mixed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bobs);
    const std::string depot = std::string("//depot/") + c.shelved;
    int n = NewChange();
    WriteFile(std::string("ws/") + c.shelved, "alice's\n");
    ASSERT_EQ(Qx({"add", "-c", S(n), "-t", "text+l", c.shelved}).status, 0);
    ASSERT_EQ(Qx({"shelve", "-c", S(n)}).status, 0);
    ASSERT_EQ(Qx({"revert", c.shelved}).status, 0);
    WriteFile(std::string("bws/") + c.bobs, "bob's\n");
    ASSERT_EQ(Qx({"add", "-t", "text+l", c.bobs}, bob).status, 0);

    QxResult r = Qx({"unshelve", "-s", S(n)}, In("ws2"));
    EXPECT_EQ(r.out, depot + " - can't add exclusive file already opened\n") << r.err;
    EXPECT_EQ(Qx({"opened"}, In("ws2")).err, "File(s) not opened on this client.\n");
    EXPECT_FALSE(Exists(std::string("ws2/") + c.shelved));
  }
}

}  // namespace

namespace {

TEST_F(ShelveTest, ShelveTriggersGuardTheShelfAndFollowIt) {
  Submit("//depot/x", "x1\n");
  ASSERT_EQ(Qx({"sync", "//depot/..."}).status, 0);
  int n = NewChange();
  ASSERT_EQ(Qx({"edit", "-c", S(n), "//depot/x"}).status, 0);
  WriteFile("ws/x", "x2\n");
  std::string script = Path("trigger.sh");
  WriteFile("trigger.sh", "#!/bin/sh\necho \"$1 $2\" >> " + Path("seen") + "\nexit $3\n");
  chmod(script.c_str(), 0755);
  // One trigger of each shelve type on //depot/..., each exiting with its status.
  auto triggers = [&](int submit, int commit, int del) {
    InRoot([&](DmContext& dm, Error& e) {
      DbArray rows(DmtTableList()[kDmtTabTrigger].schema);
      struct {
        int type;
        const char* name;
        int status;
      } list[] = {{kTriggerShelveSubmit, "submit", submit},
                  {kTriggerShelveCommit, "commit", commit},
                  {kTriggerShelveDelete, "delete", del}};
      int seq = 0;
      for (const auto& l : list) {
        DmrTrigger t;
        t.TRseq = seq++;
        t.TRname = l.name;
        t.TRtrigger = l.type;
        t.TRdfile = "//depot/...";
        t.TRaction = (script + " %changelist% " + l.name + " " + std::to_string(l.status)).c_str();
        rows.Add(reinterpret_cast<const char*>(&t));
      }
      dm.PutTriggers(rows, &e);
    });
  };
  const std::string failed = "Shelve validation failed -- fix problems then try again.";

  // A failing shelve-submit trigger: nothing is stored.
  triggers(1, 0, 0);
  QxResult r = Qx({"shelve", "-c", S(n)});
  EXPECT_NE(r.err.find(failed), std::string::npos) << r.err;
  EXPECT_TRUE(Shelf().empty());
  EXPECT_EQ(ReadFile("seen"), S(n) + " submit\n");

  // A failing shelve-commit trigger is only reported: the shelf is written.
  triggers(0, 1, 0);
  r = Qx({"shelve", "-c", S(n)});
  EXPECT_EQ(r.err.find(failed), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Change " + S(n) + " files shelved."), std::string::npos) << r.out;
  EXPECT_EQ(Shelf().size(), 1u);
  EXPECT_EQ(ReadFile("seen"), S(n) + " submit\n" + S(n) + " submit\n" + S(n) + " commit\n");

  // A failing shelve-delete trigger keeps the shelf; the commit trigger
  // does not run for a delete.
  triggers(0, 0, 1);
  r = Qx({"shelve", "-d", "-c", S(n)});
  EXPECT_NE(r.err.find(failed), std::string::npos) << r.err;
  EXPECT_EQ(Shelf().size(), 1u);
  triggers(0, 0, 0);
  r = Qx({"shelve", "-d", "-c", S(n)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Shelf().empty());
  EXPECT_EQ(ReadFile("seen"), S(n) + " submit\n" + S(n) + " submit\n" + S(n) + " commit\n" +
                                  S(n) + " delete\n" + S(n) + " delete\n");
}

TEST_F(ShelveTest, TaggedRowsOfShelveUnshelveAndRevert) {
  Submit("//depot/x", "x1\n");
  ASSERT_EQ(Qx({"sync", "//depot/..."}).status, 0);
  int n = NewChange();
  WriteFile("ws/new", "new\n");
  ASSERT_EQ(Qx({"add", "-c", S(n), "new"}).status, 0);
  ASSERT_EQ(Qx({"edit", "-c", S(n), "//depot/x"}).status, 0);
  WriteFile("ws/x", "x2\n");
  QxOptions tagged;
  tagged.tagged = true;
  QxOptions other = tagged;
  other.client = other.dir = "ws2";
  ASSERT_EQ(Qx({"sync", "//depot/..."}, other).status, 0);

  struct Case {
    std::vector<std::string> command;
    QxOptions opts;
    std::string out;
  } cases[] = {
      // The change travels with the first row only.
      {{"shelve", "-c", S(n)}, tagged,
       "... change " + S(n) + "\n... depotFile //depot/new\n... rev none\n... action add\n\n"
       "... depotFile //depot/x\n... rev 1\n... action edit\n\n"},
      {{"unshelve", "-s", S(n)}, other,
       "... depotFile //depot/new\n... rev none\n... action add\n\n"
       "//depot/new - also opened by alice@ws\n"
       "... depotFile //depot/x\n... rev 1\n... action edit\n\n"
       "//depot/x - also opened by alice@ws\n"},
      {{"revert", "//depot/..."}, tagged,
       "... depotFile //depot/new\n... clientFile " + Path("ws/new") +
           "\n... haveRev none\n... oldAction add\n... action abandoned\n\n"
           "... depotFile //depot/x\n... clientFile " + Path("ws/x") +
           "\n... haveRev 1\n... oldAction edit\n... action reverted\n\n"},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.command, c.opts);
    EXPECT_EQ(r.status, 0) << c.command[0] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.command[0];
  }
  EXPECT_EQ(ReadFile("ws/x"), "x1\n");
  EXPECT_EQ(ReadFile("ws2/x"), "x2\n");
}

}  // namespace

namespace {

// The marks a shelve -f sets on the shelved copies it replaces hold off a
// shelve of another workspace while it runs; once it has ended without
// taking them back (killed, or the journal full), they are taken over.
TEST_F(ShelveTest, MarksOfALiveShelveHoldOffOthersAndThoseLeftBehindAreTakenOver) {
  Submit("//depot/x", "x1\n");
  ASSERT_EQ(Qx({"sync", "//depot/..."}).status, 0);
  const int n = NewChange();
  ASSERT_EQ(Qx({"edit", "-c", S(n), "//depot/x"}).status, 0);
  WriteFile("ws/x", "x2\n");
  ASSERT_EQ(Qx({"shelve", "-c", S(n)}).status, 0);
  const std::vector<std::string> shelf = Shelf();
  const std::string locked = "//depot/x - shelved file locked, try again later.\n";

  // Held in its shelve-submit trigger, after its marks.
  SetTrigger("hold", kTriggerShelveSubmit, "//depot/...", HoldingTrigger());
  WriteFile("round", "1\n");
  WriteFile("ws/x", "x3\n");
  std::future<QxResult> held =
      std::async(std::launch::async, [this, n] { return Qx({"shelve", "-f", "-c", S(n)}); });
  ASSERT_TRUE(AppearsWithin("entered.1", 60));
  QxResult other = Qx({"shelve", "-d", "-f", "-c", S(n)}, In("ws2"));
  EXPECT_EQ(other.status, 1);
  EXPECT_NE((other.out + other.err).find(locked), std::string::npos) << other.out << other.err;
  EXPECT_EQ(Shelf(), shelf);
  WriteFile("go.1", "");
  QxResult done = held.get();
  EXPECT_EQ(done.status, 0) << done.out << done.err;
  SetTrigger("hold", kTriggerShelveSubmit, "//depot/...", "");

  // A mark no shelve holds any more.
  InRoot([&](DmContext& dm, Error& e) {
    DbQuery q(dm.Tables());
    DbTable* wx = q.GetDb(kDmtTabWorkingx, 2);
    if (!q.LockAll(&e)) return;
    DmrWorking w;
    w.WOcfile = ("//" + S(n) + "/depot/x").c_str();
    ASSERT_TRUE(wx->Get(reinterpret_cast<char*>(&w), &e));
    w.WOislocked = 1;
    dm.PutWorkingX(w, &e);
  });
  WriteFile("ws/x", "x4\n");
  QxResult again = Qx({"shelve", "-f", "-c", S(n)});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  QxResult print = Qx({"print", "-q", "//depot/x@=" + S(n)});
  EXPECT_EQ(print.out, "x4\n");
  QxResult deleted = Qx({"shelve", "-d", "-f", "-c", S(n)}, In("ws2"));
  EXPECT_EQ(deleted.status, 0) << deleted.out << deleted.err;
  EXPECT_TRUE(Shelf().empty());
}

}  // namespace

namespace {

// A shelved edit unshelved over the same file opened for edit, and the
// merge resolved in each mode: the change submits as the edit it now is,
// and the shelf stays whole and its owner's to delete.
TEST_F(ShelveTest, AResolvedUnshelveSubmitsAndLeavesTheShelfToItsOwner) {
  struct Case {
    const char* flag;
    const char* how;   // what resolve says it did
    const char* text;  // the workspace file after it, and the revision submitted
  } cases[] = {
      {"-am", "merge from", "A\nb\nC\n"},
      {"-ay", "ignored", "a\nb\nC\n"},  // yours kept, as after an integrate
      {"-at", "copy from", "A\nb\nc\n"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    const std::string file = "f" + S(++i) + ".txt", depot = "//depot/" + file;
    Submit(depot, "a\nb\nc\n");
    QxOptions other;
    other.client = other.dir = "ws2";
    ASSERT_EQ(Qx({"sync", depot}).status, 0);
    ASSERT_EQ(Qx({"sync", depot}, other).status, 0);
    const int n = NewChange("ws2");
    ASSERT_EQ(Qx({"edit", "-c", S(n), depot}, other).status, 0);
    WriteFile("ws2/" + file, "A\nb\nc\n");
    ASSERT_EQ(Qx({"shelve", "-c", S(n)}, other).status, 0);

    ASSERT_EQ(Qx({"edit", depot}).status, 0);
    WriteFile("ws/" + file, "a\nb\nC\n");
    QxResult u = Qx({"unshelve", "-s", S(n), depot});
    EXPECT_NE(u.out.find(depot + " - must resolve " + depot + "@=" + S(n) + " before submitting"),
              std::string::npos) << u.out << u.err;
    QxResult r = Qx({"resolve", c.flag});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(Path("ws/" + file) + " - " + c.how + " " + depot + "@=" + S(n)), std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile("ws/" + file), c.text);

    QxResult s = Qx({"submit", "-d", "merged"});
    EXPECT_EQ(s.status, 0) << s.out << s.err;
    EXPECT_EQ(Qx({"opened"}).err, "File(s) not opened on this client.\n");
    QxResult p = Qx({"print", "-q", depot});
    EXPECT_EQ(p.out, c.text) << p.err;
    // The submit settled the merge from the shelf: the file opened again
    // in the workspace holds nothing of it.
    ASSERT_EQ(Qx({"edit", depot}).status, 0);
    QxResult d = Qx({"shelve", "-d", "-c", S(n)}, other);
    EXPECT_EQ(d.status, 0) << d.out << d.err;
    EXPECT_TRUE(Shelf().empty());
    // Nothing of the merge from the shelf stays among the shelves' rows.
    unlink(Path("resolvex.ckp").c_str());
    QxResult dump = QxdMode({"-jd", Path("resolvex.ckp"), "db.resolvex"});
    ASSERT_EQ(dump.status, 0) << dump.out << dump.err;
    EXPECT_EQ(ReadFile("resolvex.ckp").find(file + "@"), std::string::npos) << ReadFile("resolvex.ckp");
    ASSERT_EQ(Qx({"revert", depot}, other).status, 0);
    ASSERT_EQ(Qx({"revert", depot}).status, 0);
  }
}

}  // namespace

// An integration shelved at no revision (a target the workspace did not
// have, integrated -v), unshelved once the workspace has the file, then
// reverted: at each step the have list says what the disk holds, and a
// sync brings the file back.
TEST_F(ShelveTest, AnIntegrationShelvedAtNoRevisionUnshelvedOverAFileAndRevertedKeepsHaveAsTheDisk) {
  Submit("//depot/main/f.txt", "main\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  const std::string b = std::to_string(NewChange());
  ASSERT_EQ(Qx({"integrate", "-c", b, "//depot/main/f.txt", "//depot/rel/f.txt"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-c", b}).status, 0);
  Submit("//depot/main/f.txt", "main two\n");
  ASSERT_EQ(Qx({"sync", "//depot/rel/f.txt#none"}).status, 0);
  const std::string n = std::to_string(NewChange());
  ASSERT_EQ(Qx({"integrate", "-v", "-c", n, "//depot/main/f.txt", "//depot/rel/f.txt"}).status, 0);
  ASSERT_EQ(Qx({"resolve", "-am"}).status, 0);
  QxResult r = Qx({"shelve", "-c", n});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(Qx({"revert", "//depot/rel/f.txt"}).status, 0);
  ASSERT_EQ(Qx({"sync", "//depot/rel/f.txt"}).status, 0);
  ASSERT_EQ(ReadFile("ws/rel/f.txt"), "main\n");

  r = Qx({"unshelve", "-s", n, "-c", n});
  EXPECT_EQ(r.out, "//depot/rel/f.txt#none - unshelved, opened for integrate\n") << r.err;
  EXPECT_EQ(ReadFile("ws/rel/f.txt"), "main two\n");
  EXPECT_EQ(Qx({"have", "//depot/rel/f.txt"}).out, "");
  r = Qx({"revert", "-c", n, "//..."});
  EXPECT_EQ(r.out, "//depot/rel/f.txt#none - was integrate, deleted\n") << r.err;
  struct stat st;
  EXPECT_NE(stat(Path("ws/rel/f.txt").c_str(), &st), 0);
  EXPECT_EQ(Qx({"have", "//depot/rel/f.txt"}).out, "");
  ASSERT_EQ(Qx({"sync", "//depot/rel/f.txt"}).status, 0);
  EXPECT_EQ(ReadFile("ws/rel/f.txt"), "main\n");
}
