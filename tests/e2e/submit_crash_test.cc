// A submit whose server process dies inside the commit: after a restart
// on the same root the change is there whole or not at all, the tables
// agree with each other and with the journal, and the next submit works.
// The process is stopped by the server's own crash points (debug builds).

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "server/db/dbjournalfile.h"
#include "server/db/dbquery.h"
#include "server/db/dbtables.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "tests/e2e/e2edepot.h"

namespace {

struct CrashCase {
  const char* at;  // the crash point (QX_CRASH_AT)
  bool submitted;  // whether the change must be there after the restart
};

// A test name of the crash point's letters and digits.
std::string CrashName(const ::testing::TestParamInfo<CrashCase>& info) {
  std::string name;
  for (const char* p = info.param.at; *p; ++p) name += isalnum(*p) ? *p : '_';
  return name;
}

class SubmitCrashTest : public DepotTest, public ::testing::WithParamInterface<CrashCase> {
 protected:
  void TearDown() override {
    unsetenv("QX_CRASH_AT");
    DepotTest::TearDown();
  }

  // depot file -> its revisions, "#rev change", newest first, in the
  // tables of the root (the server's when empty).
  std::map<std::string, std::vector<std::string>> Revisions(const std::string& of = "") {
    std::map<std::string, std::vector<std::string>> out;
    EachRevision(
        [&](const DmrRev& r) {
          out[r.REdfile.Text()].push_back("#" + std::to_string(r.RErev) + " " +
                                          std::to_string(r.REchange));
        },
        of);
    return out;
  }

  // a.txt and b.txt added and submitted in change 1.
  void SubmitFirstChange(const char* description) {
    WriteFile("ws/a.txt", "alpha\n");
    WriteFile("ws/b.txt", "beta\n");
    ASSERT_EQ(Qx({"add", "a.txt", "b.txt"}).status, 0);
    QxResult r = Qx({"submit", "-d", description});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  std::string Print(const std::string& file) {
    QxResult r = Qx({"print", "-q", file});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
};

TEST_P(SubmitCrashTest, TheChangeIsWhollySubmittedOrWhollyPending) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has crash points only in debug builds";
#endif
  const CrashCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(SubmitFirstChange("first"));

  // The change that dies: an edit (a new archive revision of a.txt) and
  // two adds.
  ASSERT_EQ(Qx({"edit", "a.txt"}).status, 0);
  WriteFile("ws/a.txt", "alpha\nsecond\n");
  WriteFile("ws/c.txt", "gamma\n");
  WriteFile("ws/d/e.txt", "epsilon\n");
  ASSERT_EQ(Qx({"add", "c.txt", "d/e.txt"}).status, 0);

  KillServer();
  setenv("QX_CRASH_AT", c.at, 1);
  RestartServer();
  QxResult r = Qx({"submit", "-d", "second"});
  EXPECT_NE(r.status, 0) << "the commit was not cut short: " << r.out;
  EXPECT_EQ(r.out.find("submitted."), std::string::npos) << r.out;
  KillServer();
  unsetenv("QX_CRASH_AT");
  RestartServer();

  std::map<std::string, std::vector<std::string>> revs = Revisions();
  std::map<std::string, std::string> have = Have();
  if (c.submitted) {
    EXPECT_EQ(revs["//depot/a.txt"], (std::vector<std::string>{"#2 2", "#1 1"}));
    EXPECT_EQ(revs["//depot/c.txt"], std::vector<std::string>{"#1 2"});
    EXPECT_EQ(revs["//depot/d/e.txt"], std::vector<std::string>{"#1 2"});
    EXPECT_EQ(have["//ws/a.txt"], "//depot/a.txt#2");
    EXPECT_EQ(have["//ws/d/e.txt"], "//depot/d/e.txt#1");
    EXPECT_EQ(Rows(kDmtTabWorking), 0);
    EXPECT_EQ(Rows(kDmtTabLocks), 0);
    EXPECT_EQ(Rows(kDmtTabChangex), 0);
    EXPECT_EQ(Print("//depot/a.txt"), "alpha\nsecond\n");
    EXPECT_EQ(Print("//depot/d/e.txt"), "epsilon\n");
  } else {
    EXPECT_EQ(revs["//depot/a.txt"], std::vector<std::string>{"#1 1"});
    EXPECT_EQ(revs.count("//depot/c.txt"), 0u);
    EXPECT_EQ(revs.count("//depot/d/e.txt"), 0u);
    EXPECT_EQ(have["//ws/a.txt"], "//depot/a.txt#1");
    EXPECT_EQ(have.count("//ws/c.txt"), 0u);
    EXPECT_EQ(Rows(kDmtTabWorking), 3);
    EXPECT_EQ(Rows(kDmtTabLocks), 3);
    // What the cut submit wrote of files no revision has is named by
    // verify; the archive of a revision is not.
    QxResult named = Qx({"verify", "-q", "//depot/..."});
    for (const char* archive : {"depot/c.txt,v", "depot/d/e.txt,v"}) {
      if (Exists(std::string("root/") + archive)) {
        EXPECT_NE(named.err.find(std::string(archive) + " - archive of no revision"),
                  std::string::npos)
            << named.err;
      }
    }
    EXPECT_EQ(named.err.find("depot/a.txt,v - archive"), std::string::npos) << named.err;
  }
  EXPECT_EQ(have["//ws/b.txt"], "//depot/b.txt#1");
  QxResult counter = Qx({"counter", "change"});
  EXPECT_GE(std::atoi(counter.out.c_str()), c.submitted ? 2 : 1) << counter.out;

  QxResult v = QxdMode({"-xv"});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_EQ(v.err, "");

  // The next submit works: the pending change goes in, or a further edit
  // on top of the one that went in.
  if (c.submitted) {
    ASSERT_EQ(Qx({"edit", "a.txt"}).status, 0);
    WriteFile("ws/a.txt", "alpha\nthird\n");
  }
  // A change cut short stays the numbered change it had become.
  r = c.submitted ? Qx({"submit", "-d", "again"}) : Qx({"submit", "-c", "2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  revs = Revisions();
  EXPECT_EQ(revs["//depot/a.txt"].size(), c.submitted ? 3u : 2u);
  EXPECT_EQ(revs["//depot/d/e.txt"].size(), 1u);
  EXPECT_EQ(Print("//depot/a.txt"), c.submitted ? "alpha\nthird\n" : "alpha\nsecond\n");
  EXPECT_EQ(Print("//depot/a.txt#1"), "alpha\n");
  EXPECT_EQ(Print("//depot/c.txt"), "gamma\n");
  EXPECT_EQ(Rows(kDmtTabWorking), 0);
  v = QxdMode({"-xv"});
  EXPECT_EQ(v.status, 0) << v.out << v.err;

  // The journal holds every change once and whole: replayed into an empty
  // root it gives the same revisions.
  mkdir(Path("replayed").c_str(), 0755);
  InRootOf(Path("replayed"), [&](DmContext& dm, Error& e) {
    DbJournalFile journal(StrRef((root + "/journal").c_str()), FileText);
    journal.Open(OpenRead, &e);
    if (!e.Test()) dm.Tables()->Replay(&journal, 0, 5000, nullptr, &e);
  });
  EXPECT_EQ(Revisions(Path("replayed")), revs);
}

// The server goes on after the death of the process that committed: the
// next command that writes completes the commit before it changes a table.
TEST_F(SubmitCrashTest, TheNextWriterCompletesACommitCutShortWhileTheServerRuns) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has crash points only in debug builds";
#endif
  WriteFile("ws/a.txt", "alpha\n");
  WriteFile("ws/b.txt", "beta\n");
  ASSERT_EQ(Qx({"add", "a.txt"}).status, 0);
  KillServer();
  setenv("QX_CRASH_AT", "table:2", 1);
  RestartServer();
  QxResult r = Qx({"submit", "-d", "first"});
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_TRUE(Exists("root/db.redo"));

  ASSERT_EQ(Qx({"add", "b.txt"}).status, 0);
  EXPECT_FALSE(Exists("root/db.redo"));
  std::map<std::string, std::vector<std::string>> revs = Revisions();
  EXPECT_EQ(revs["//depot/a.txt"], std::vector<std::string>{"#1 1"});
  EXPECT_EQ(Have()["//ws/a.txt"], "//depot/a.txt#1");
  EXPECT_EQ(Rows(kDmtTabWorking), 1);
  r = Qx({"opened"});
  EXPECT_EQ(r.out, "//depot/b.txt#1 - add default change (text)\n") << r.err;
}

// A commit cut short between its tables' write-backs (db.rev's before its
// indexes', or after) leaves db.redo: the cross-table check, which mends an
// index from db.rev, does not take the tables' missing half for lost rows
// while no process completed it. It refuses, writing nothing, and names
// the cure; once the server's start completed the commit it finds nothing
// to mend.
TEST_F(SubmitCrashTest, TheCrossTableCheckRefusesACommitLeftInTheRedoFile) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has crash points only in debug builds";
#endif
  ASSERT_NO_FATAL_FAILURE(SubmitFirstChange("first"));
  for (const char* at : {"table:1", "table:4"}) {
    SCOPED_TRACE(at);
    ASSERT_EQ(Qx({"edit", "a.txt"}).status, 0);
    WriteFile("ws/a.txt", std::string("alpha\n") + at + "\n");
    KillServer();
    setenv("QX_CRASH_AT", at, 1);
    RestartServer();
    EXPECT_NE(Qx({"submit", "-d", at}).status, 0);
    KillServer();
    unsetenv("QX_CRASH_AT");
    ASSERT_TRUE(Exists("root/db.redo"));
    const std::string redo = ReadFile("root/db.redo");
    QxResult x = QxdMode({"-xx"});
    EXPECT_GT(x.status, 0) << x.out << x.err;
    EXPECT_NE(x.err.find("db.redo holds a commit"), std::string::npos) << x.err;
    EXPECT_FALSE(Exists("root/jnl.fix")) << ReadFile("root/jnl.fix");
    EXPECT_EQ(ReadFile("root/db.redo"), redo);
    RestartServer();
    EXPECT_FALSE(Exists("root/db.redo"));
    x = QxdMode({"-xx"});
    EXPECT_EQ(x.status, 0) << x.out << x.err;
    EXPECT_EQ(ReadFile("root/jnl.fix").find("@pv@"), std::string::npos) << ReadFile("root/jnl.fix");
    unlink(Path("root/jnl.fix").c_str());
  }
}

// A change that fixes a job and is renumbered when it goes in: its fix
// moves to the new number and the job closes with the change, wherever the
// commit is cut short.
class SubmitFixCrashTest : public SubmitCrashTest {};

TEST_P(SubmitFixCrashTest, TheFixesGoInWithTheChange) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has crash points only in debug builds";
#endif
  const CrashCase& c = GetParam();
  auto input = [](const std::string& text) {
    QxOptions o;
    o.input = text;
    return o;
  };
  QxResult r = Qx({"job", "-i"}, input("Job:\tnew\nStatus:\topen\nUser:\talice\n"
                                        "Description:\n\tbroken\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  WriteFile("ws/a.txt", "alpha\n");
  ASSERT_EQ(Qx({"add", "a.txt"}).status, 0);
  r = Qx({"change", "-i"}, input("Change:\tnew\n\nDescription:\n\tfixes it\n\n"
                                 "Jobs:\n\tjob000001\n\nFiles:\n\t//depot/a.txt\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // A later change takes the next number: change 1 goes in as 3.
  r = Qx({"change", "-i"}, input("Change:\tnew\n\nDescription:\n\tlater\n"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  KillServer();
  setenv("QX_CRASH_AT", c.at, 1);
  RestartServer();
  r = Qx({"submit", "-c", "1"});
  EXPECT_NE(r.status, 0) << "the commit was not cut short: " << r.out;
  KillServer();
  unsetenv("QX_CRASH_AT");
  RestartServer();

  r = Qx({"fixes"});
  EXPECT_NE(r.out.find(c.submitted ? "job000001 fixed by change 3 " : "job000001 fixed by change 1 "),
            std::string::npos)
      << r.out << r.err;
  r = Qx({"job", "-o", "job000001"});
  EXPECT_NE(r.out.find(c.submitted ? "Status:\tclosed\n" : "Status:\topen\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(Revisions()["//depot/a.txt"],
            c.submitted ? std::vector<std::string>{"#1 3"} : std::vector<std::string>{});
  QxResult v = QxdMode({"-xv"});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_EQ(v.err, "");
}

// A forced edit of a submitted change that dies while it is saved: after
// the restart the change and each of its revisions carry one date, the old
// one with the old description or the new one with the new.
class ChangeRedateCrashTest : public SubmitCrashTest {};

TEST_P(ChangeRedateCrashTest, TheChangeAndItsRevisionsAgreeOnTheDate) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has crash points only in debug builds";
#endif
  const CrashCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(SubmitFirstChange("as it was"));
  int before = 0;
  InRoot([&](DmContext& dm, Error& e) {
    DmrChange ch;
    if (dm.GetChange(1, ch, &e)) before = ch.CHdate;
  });

  KillServer();
  setenv("QX_CRASH_AT", c.at, 1);
  RestartServer();
  QxOptions form;
  form.input = "Change:\t1\n\nDate:\t2020/01/02 03:04:05\n\nClient:\tws\n\nUser:\talice\n\n"
               "Status:\tsubmitted\n\nDescription:\n\tas it is now\n";
  QxResult r = Qx({"change", "-f", "-i"}, form);
  EXPECT_EQ(r.out.find("updated"), std::string::npos) << "the save was not cut short: " << r.out;
  KillServer();
  unsetenv("QX_CRASH_AT");
  RestartServer();

  int date = 0;
  std::string desc;
  InRoot([&](DmContext& dm, Error& e) {
    DmrChange ch;
    if (!dm.GetChange(1, ch, &e)) return;
    date = ch.CHdate;
    DmrDesc d;
    d.DEkey = ch.CHkey;
    if (dm.GetDesc(d, &e)) desc = d.DEdesc.Text();
  });
  EXPECT_EQ(desc, c.submitted ? "as it is now\n" : "as it was\n");
  EXPECT_EQ(date != before, c.submitted) << date;
  int revisions = 0;
  EachRevision([&](const DmrRev& rev) {
    ++revisions;
    EXPECT_EQ(rev.REdate, date) << rev.REdfile.Text();
  });
  EXPECT_EQ(revisions, 2);
  QxResult v = QxdMode({"-xv"});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_EQ(v.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, ChangeRedateCrashTest,
    ::testing::Values(CrashCase{"record:1", false}, CrashCase{"record:4", false},
                      CrashCase{"journal", true}, CrashCase{"table:1", true}),
    CrashName);

INSTANTIATE_TEST_SUITE_P(
    KillPoints, SubmitFixCrashTest,
    ::testing::Values(CrashCase{"record:2", false}, CrashCase{"journal", true},
                      CrashCase{"done", true}),
    CrashName);

INSTANTIATE_TEST_SUITE_P(
    KillPoints, SubmitCrashTest,
    ::testing::Values(CrashCase{"record:1", false}, CrashCase{"record:7", false},
                      CrashCase{"record:15", false}, CrashCase{"redo", true},
                      CrashCase{"journal", true}, CrashCase{"table:1", true},
                      CrashCase{"table:4", true}),
    CrashName);

}  // namespace

namespace {

// A resolve and then a submit of many files, the submit killed at each of
// its page writes in turn: after the restart the resolves are there until
// a submit takes them into integration records, the tables validate, and
// the next integrate offers nothing already submitted.
TEST_F(SubmitCrashTest, AnIntegrateSubmitKilledAtAnyPageWriteKeepsItsResolves) {
#ifndef QX_CRASH_POINTS
  GTEST_SKIP() << "qxd has crash points only in debug builds";
#endif
  const int files = 20;
  auto count = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  for (int i = 0; i < files; ++i) Submit("//depot/src/f" + std::to_string(i), "one\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  ASSERT_EQ(Qx({"integ", "//depot/src/...", "//depot/rel/..."}).status, 0);
  QxResult r = Qx({"submit", "-d", "branch"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  int kills = 0;
  for (int n = 1, head = 1; n < 1000; ++n) {
    SCOPED_TRACE("killed at page write " + std::to_string(n));
    ++head;
    for (int i = 0; i < files; ++i)
      Submit("//depot/src/f" + std::to_string(i), ("v" + std::to_string(n) + "\n").c_str());
    ASSERT_EQ(Qx({"integ", "//depot/src/...", "//depot/rel/..."}).status, 0);
    ASSERT_EQ(Qx({"resolve", "-am"}).status, 0);
    ASSERT_EQ(count(Qx({"resolved"}).out), files);
    KillServer();
    setenv("QX_CRASH_AT", ("page:" + std::to_string(n)).c_str(), 1);
    RestartServer();
    r = Qx({"submit", "-d", "merge"});
    const bool killed = r.status != 0;
    KillServer();
    unsetenv("QX_CRASH_AT");
    RestartServer();
    QxResult v = QxdMode({"-xv"});
    ASSERT_EQ(v.status, 0) << v.out << v.err;
    QxResult opened = Qx({"opened"});
    if (count(opened.out)) {
      ASSERT_TRUE(killed);
      ASSERT_EQ(count(opened.out), files) << opened.out;
      ASSERT_EQ(count(Qx({"resolved"}).out), files) << "resolves lost";
      const size_t at = opened.out.find(" change ");
      const int c = std::atoi(opened.out.c_str() + at + 8);
      r = c ? Qx({"submit", "-c", std::to_string(c)}) : Qx({"submit", "-d", "merge"});
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    kills += killed;
    // Every file's new revision came from the source: nothing is offered
    // again.
    r = Qx({"integrated", "//depot/rel/f0"});
    EXPECT_NE(r.out.find("from //depot/src/f0#" + std::to_string(head) + "\n"), std::string::npos)
        << r.out;
    r = Qx({"integ", "-n", "//depot/src/...", "//depot/rel/..."});
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("already integrated"), std::string::npos) << r.err;
    if (HasFailure() || !killed) break;
  }
  EXPECT_GT(kills, 10);
}

}  // namespace
