// populate against a running qxd: a target branched from its source as
// one submitted change, without a workspace, and what it refuses.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "server/db/dbjournalfile.h"
#include "server/db/dbjournalstr.h"
#include "server/db/dbquery.h"
#include "server/db/dbrecord.h"
#include "server/db/dbtables.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtwords.h"
#include "tests/e2e/e2edepot.h"

namespace {

class PopulateTest : public DepotTest {
 protected:
  // The changes Submit made are numbered past by the next one.
  void CountChanges() {
    InRoot([&](DmContext& dm, Error& e) { dm.SetCounterInt(StrRef("change"), changes, 1, 0, &e); });
  }
  size_t PendingRevisions() {
    size_t pending = 0;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* revpx = q.GetDb(kDmtTabRevpx, 1);
      if (!q.LockAll(&e)) return;
      DbCursor c(revpx);
      DmrRev row;
      while (c.Scan(reinterpret_cast<char*>(&row), &e)) ++pending;
    });
    return pending;
  }
};

TEST_F(PopulateTest, PopulateThenListAndPrint) {
  Submit("//depot/main/a", "a1\n");
  Submit("//depot/main/a", "a2\n");
  Submit("//depot/main/sub/b", "b1\n");
  CountChanges();

  QxResult r = Qx({"populate", "-o", "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "branch //depot/rel/a#1\n"
            "branch //depot/rel/sub/b#1\n"
            "2 files branched (change 4).\n");

  r = Qx({"files", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "//depot/rel/a#1 - branch change 4 (text)\n"
            "//depot/rel/sub/b#1 - branch change 4 (text)\n");
  r = Qx({"print", "-q", "//depot/rel/a"});
  EXPECT_EQ(r.out, "a2\n");
  r = Qx({"print", "-q", "//depot/rel/sub/b"});
  EXPECT_EQ(r.out, "b1\n");

  r = Qx({"describe", "-s", "4"});
  EXPECT_NE(r.out.find("Populate //depot/rel/... from //depot/main/...."), std::string::npos)
      << r.out;
  r = Qx({"integrated", "//depot/rel/a"});
  EXPECT_EQ(r.out, "//depot/rel/a#1 - branch from //depot/main/a#1,#2\n");

  // The target now holds files: a second populate refuses, writing nothing.
  r = Qx({"populate", "//depot/main/...", "//depot/rel/..."});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, "Can't populate target path when files already exist.\n");
  r = Qx({"changes"});
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

TEST_F(PopulateTest, PreviewWritesNothing) {
  Submit("//depot/main/a", "a1\n");
  QxResult r = Qx({"populate", "-n", "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1 files branched.\n");
  r = Qx({"files", "//depot/rel/..."});
  EXPECT_EQ(r.err, "//depot/rel/... - no such file(s).\n");
}

// A preview's rows name each source, the way a caller learns which stream
// a populate would copy from before it runs one.
TEST_F(PopulateTest, PreviewRowsNameTheirSources) {
  Submit("//depot/main/a", "a1\n");
  Submit("//depot/main/a", "a2\n");
  Submit("//depot/main/sub/b", "b1\n");
  QxOptions tagged;
  tagged.tagged = true;
  QxResult r = Qx({"populate", "-n", "-o", "-m1", "//depot/main/...", "//depot/rel/..."}, tagged);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "... action branch\n... depotFile //depot/rel/a\n... rev 1\n... type text\n"
            "... fromFile //depot/main/a\n\n... fileCount 1\n\n");
  r = Qx({"files", "//depot/rel/..."});
  EXPECT_EQ(r.err, "//depot/rel/... - no such file(s).\n");
}

// Content kept as the latest revision only cannot be shared: the target
// gets an archive of its own, which outlives the source's next revision.
TEST_F(PopulateTest, LatestOnlyStorageGetsItsOwnCopy) {
  Submit("//depot/main/t", "t1\n");
  for (int kind : {LbrKindTempobj, LbrKindCompTempobj}) {
    SCOPED_TRACE(kind);
    std::string target = "//depot/rel" + std::to_string(kind) + "/...";
    InRoot([&](DmContext& dm, Error& e) {
      DmrRev rev;
      rev.REdfile = "//depot/main/t";
      rev.RErev = 1;
      dm.GetRev(rev, &e);
      rev.REatype = kind;
      rev.REarev = "1.1";
      std::unique_ptr<Lbr> a(Lbr::Create(kind, rev.REdfile, StrRef("depot/main/t"), rev.REarev, &e));
      if (!a) return;
      a->Open(LbrWrite, &e);
      a->Write("t1\n", 3, &e);
      a->Close(&e);
      a->Checkin(&e);
      dm.PutRev(rev, 0, &e);
    });
    QxResult r = Qx({"populate", "//depot/main/...", target});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Qx({"fstat", "-Oc", target});
    EXPECT_NE(r.out.find("... lbrIsLazy 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("... lbrFile //depot/main/t"), std::string::npos) << r.out;
    r = Qx({"print", "-q", target});
    EXPECT_EQ(r.out, "t1\n");
  }
}

// A keyword file's digest is that of its content as the new revision
// expands it, not the source's.
TEST_F(PopulateTest, KeywordFilesGetTheirOwnDigest) {
  Submit("//depot/main/k", "$Id$\n", kFtKeywordAll);
  CountChanges();
  QxResult r = Qx({"populate", "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Qx({"print", "-q", "//depot/rel/k"});
  ASSERT_EQ(r.out, "$Id: //depot/rel/k#1 $\n");
  MD5 md;
  md.Update(r.out.data(), static_cast<int>(r.out.size()));
  StrBuf hex;
  md.Final(hex);
  r = Qx({"fstat", "-Ol", "//depot/rel/k"});
  EXPECT_NE(r.out.find(std::string("... digest ") + hex.Text() + "\n"), std::string::npos)
      << r.out << hex.Text();
}

TEST_F(PopulateTest, ThroughABranchView) {
  Submit("//depot/main/a", "a1\n");
  Submit("//depot/main/b", "b1\n");
  CountChanges();
  InRoot([&](DmContext& dm, Error& e) {
    DmrDomain b;
    b.DOname = "rel";
    b.DOtype = 'b';
    b.DOowner = "alice";
    dm.PutDomain(b, 1, &e);
    PutViewLines(dm, "rel", {{"//depot/main/...", "//depot/rel/..."}}, &e);
  });
  // A target argument narrows the view.
  QxResult r = Qx({"populate", "-b", "rel", "//depot/rel/b"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1 files branched (change 3).\n");
  r = Qx({"files", "//depot/rel/..."});
  EXPECT_EQ(r.out, "//depot/rel/b#1 - branch change 3 (text)\n");
  r = Qx({"describe", "-s", "3"});
  EXPECT_NE(r.out.find("\tPopulate rel.\n"), std::string::npos) << r.out;
}

// A change-content trigger that fails leaves neither the change nor any
// revision behind, and the target can be populated afterwards.
TEST_F(PopulateTest, FailingContentTriggerLeavesNothing) {
  Submit("//depot/main/a", "a1\n");
  Submit("//depot/main/b/c", "c1\n");
  Submit("//depot/main/b/d", "d1\n");
  CountChanges();
  WriteFile("no.sh", "#!/bin/sh\necho refused by policy\nexit 1\n");
  chmod(Path("no.sh").c_str(), 0755);
  auto triggers = [&](bool on) {
    SetTrigger("policy", kTriggerChangeContent, "//depot/rel/...", on ? Path("no.sh") : "");
  };
  triggers(true);
  QxResult r = Qx({"populate", "//depot/main/...", "//depot/rel/..."});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("refused by policy"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Populate aborted -- fix problems and retry.\n"), std::string::npos) << r.err;
  r = Qx({"files", "//depot/rel/..."});
  EXPECT_EQ(r.err, "//depot/rel/... - no such file(s).\n");
  r = Qx({"changes"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(PendingRevisions(), 0u);

  triggers(false);
  r = Qx({"populate", "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Qx({"files", "//depot/rel/..."});
  EXPECT_EQ(r.out.rfind("//depot/rel/a#1 - branch change ", 0), 0u) << r.out;
}

// A change-content trigger that passes sees every file of the populate as
// a pending revision of the change, and none of those is left afterwards.
TEST_F(PopulateTest, PassingContentTriggerSeesEveryFileAndLeavesNoPendingRevision) {
  const int kFiles = 40;
  for (int i = 0; i < kFiles; ++i) Submit("//depot/main/f" + std::to_string(100 + i), "x\n");
  CountChanges();
  // The trigger asks the server, as the user, what the change holds.
  WriteFile("seen.sh", "#!/bin/sh\n" + std::string(QXRUN_PROGRAM) + " -p \"$2\" -u alice -c ws files " +
                           "\"//depot/rel/...@=$1\" > \"" + Path("seen.txt") + "\" 2>&1\n");
  chmod(Path("seen.sh").c_str(), 0755);
  SetTrigger("look", kTriggerChangeContent, "//depot/rel/...", Path("seen.sh") + " %change% %serverport%");
  QxResult r = Qx({"populate", "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string seen = ReadFile("seen.txt");
  for (int i = 0; i < kFiles; ++i)
    EXPECT_NE(seen.find("//depot/rel/f" + std::to_string(100 + i) + "#1 - branch change "), std::string::npos)
        << i << "\n" << seen;
  EXPECT_EQ(PendingRevisions(), 0u);
  r = Qx({"files", "//depot/rel/..."});
  EXPECT_EQ(static_cast<int>(std::count(r.out.begin(), r.out.end(), '\n')), kFiles) << r.out;
}

// The journal a populate writes, while its change-content trigger sees
// every file, replays onto the tables as they were before it to the same
// tables as the server's own after it: the pending revisions the trigger
// saw come and go in it, one put and one delete of each file, and the
// change, revisions, integration records both ways and archive map land
// as written.
TEST_F(PopulateTest, TheJournalReplaysToTheSameTables) {
  const std::vector<std::string> names = {"a", "sub/b", "sub/deeper/c", "z"};
  for (const std::string& n : names) Submit("//depot/main/" + n, (n + "\n").c_str());
  Submit("//depot/main/k", "$Id$\n", kFtKeywordAll);
  CountChanges();
  SetTrigger("look", kTriggerChangeContent, "//depot/rel/...", "pass");
  const std::string before = Path("before");
  mkdir(before.c_str(), 0755);
  // A server process still ending may make a table's file aside and take
  // it away again (its link loses to the table there): what has gone by
  // the time it is copied was no table.
  for (const auto& f : std::filesystem::directory_iterator(root)) {
    if (f.path().filename().string().rfind("db.", 0) != 0) continue;
    std::error_code failed;
    std::filesystem::copy_file(f.path(), before + "/" + f.path().filename().string(), failed);
    ASSERT_TRUE(!failed || !std::filesystem::exists(f.path())) << f.path() << ": " << failed.message();
  }
  const size_t journaled = ReadFile("root/journal").size();

  QxResult r = Qx({"populate", "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.find("5 files branched"), 0u) << r.out;

  // Every row of each table as journal text, less the transaction marks.
  auto dump = [&](const std::string& of) {
    std::map<std::string, std::string> tables;
    InRootOf(of, [&](DmContext& dm, Error& e) {
      for (int t : {kDmtTabRev, kDmtTabRevhx, kDmtTabRevdx, kDmtTabRevcx, kDmtTabRevpx,
                    kDmtTabInteged, kDmtTabChange, kDmtTabChangex, kDmtTabDesc, kDmtTabArchmap,
                    kDmtTabCounters}) {
        DbQuery q(dm.Tables());
        DbTable* table = q.GetDb(t, 1);
        if (!q.LockAll(&e)) return;
        StrBuf text;
        DbJournalStrBuf out(&text);
        const DbRecord* layout = DmtTableList()[t].schema;
        char* row = layout->New();
        DbCursor c(table);
        while (c.Scan(row, &e)) out.PutRecord(table->Name(), table->Schema(), DbJnlPv, row, &e);
        layout->Free(row);
        out.Flush(&e);
        std::istringstream lines(text.Text());
        std::string& kept = tables[table->Name()];
        for (std::string line; std::getline(lines, line);)
          if (line.rfind("@ex@", 0) != 0) kept += line + "\n";
      }
    });
    return tables;
  };
  const std::map<std::string, std::string> live = dump(root);
  EXPECT_EQ(live.at("db.revpx"), "");
  EXPECT_NE(live.at("db.integed").find("@//depot/main/sub/deeper/c@ @//depot/rel/sub/deeper/c@"),
            std::string::npos)
      << live.at("db.integed");

  const std::string tail = ReadFile("root/journal").substr(journaled);
  for (const char* op : {"@pv@", "@dv@"}) {
    size_t seen = 0;
    std::istringstream lines(tail);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(op, 0) == 0 && line.find("@db.revpx@ @//depot/rel/") != std::string::npos) ++seen;
    EXPECT_EQ(seen, names.size() + 1) << op << "\n" << tail;
  }

  WriteFile("tail.jnl", tail);
  InRootOf(before, [&](DmContext& dm, Error& e) {
    DbJournalFile file(StrRef(Path("tail.jnl").c_str()), FileText);
    file.Open(OpenRead, &e);
    if (!e.Test()) dm.Tables()->Replay(&file, 0, 5000, nullptr, &e);
  });
  EXPECT_EQ(dump(before), live);
}

// A copy that fails part-way, after an earlier file's archive was copied,
// leaves no change and no revision; the target can be populated once the
// source is whole again.
TEST_F(PopulateTest, ACopyFailingPartWayLeavesNothing) {
  Submit("//depot/main/a", "a1\n");
  Submit("//depot/main/b", "b1\n");
  CountChanges();
  // Both kept as their latest revision only, so both need a copy; b's
  // archive is not there.
  auto latestOnly = [&](const char* file, const char* archive, const char* path, bool write) {
    InRoot([&](DmContext& dm, Error& e) {
      DmrRev rev;
      rev.REdfile = file;
      rev.RErev = 1;
      dm.GetRev(rev, &e);
      rev.REatype = LbrKindTempobj;
      rev.REafile = archive;
      rev.REarev = "1.1";
      if (write) {
        std::unique_ptr<Lbr> lbr(
            Lbr::Create(LbrKindTempobj, rev.REdfile, StrRef(path), rev.REarev, &e));
        if (!lbr) return;
        lbr->Open(LbrWrite, &e);
        lbr->Write("t1\n", 3, &e);
        lbr->Close(&e);
        lbr->Checkin(&e);
      }
      dm.PutRev(rev, 0, &e);
    });
  };
  latestOnly("//depot/main/a", "//depot/main/a", "depot/main/a", true);
  latestOnly("//depot/main/b", "//depot/main/missing", "depot/main/missing", false);

  QxResult r = Qx({"populate", "//depot/main/...", "//depot/rel/..."});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("missing"), std::string::npos) << r.err;
  r = Qx({"files", "//depot/rel/..."});
  EXPECT_EQ(r.err, "//depot/rel/... - no such file(s).\n");
  r = Qx({"changes", "//depot/rel/..."});
  EXPECT_EQ(r.out, "");

  latestOnly("//depot/main/b", "//depot/main/b", "depot/main/b", true);
  r = Qx({"populate", "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Qx({"print", "-q", "//depot/rel/b"});
  EXPECT_EQ(r.out, "t1\n");
}

// Only the attributes that propagate follow a file into its branch, also
// for a keyword file, whose revision is written again with its digest.
TEST_F(PopulateTest, OnlyPropagatingAttributesFollowTheFile) {
  Submit("//depot/main/k", "$Id$\n", kFtKeywordAll);
  Submit("//depot/main/t", "t1\n");
  for (const char* f : {"//depot/main/k", "//depot/main/t"}) {
    QxResult r = Qx({"attribute", "-f", "-p", "-n", "keep", "-v", "yes", f});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Qx({"attribute", "-f", "-n", "local", "-v", "no", f});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  QxResult r = Qx({"populate", "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f : {"//depot/rel/k", "//depot/rel/t"}) {
    SCOPED_TRACE(f);
    r = Qx({"fstat", "-Oa", f});
    EXPECT_NE(r.out.find("... attr-keep yes\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("attr-local"), std::string::npos) << r.out;
  }
  r = Qx({"print", "-q", "//depot/rel/k"});
  EXPECT_EQ(r.out, "$Id: //depot/rel/k#1 $\n");
}

TEST_F(PopulateTest, Refusals) {
  Submit("//depot/main/a", "a1\n");
  Submit("//depot/rel/x", "x1\n");
  struct Case {
    std::vector<std::string> command;
    std::string err;
  } cases[] = {
      {{"populate", "//depot/main/...", "//depot/rel/..."},
       "Can't populate target path when files already exist.\n"},
      {{"populate", "-b", "br", "-S", "//s/main", "//depot/x/..."},
       "Usage: populate [ -d desc -f -m max -n -o -r -s from ] [ -b branch to... | -S stream [ "
       "-P parent ] [ file... ] | from to ]\n"},
      {{"populate", "-r", "//depot/main/...", "//depot/new/..."},
       "Usage: populate [ -d desc -f -m max -n -o -r -s from ] [ -b branch to... | -S stream [ "
       "-P parent ] [ file... ] | from to ]\n"},
      {{"populate", "@1", "//depot/new/..."}, "Empty file path not allowed in '@1'.\n"},
      {{"populate", "//depot/nothing/...", "//depot/new/..."},
       "//depot/nothing/... - no such file(s).\n"},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.err, c.err) << c.command[1];
  }
  QxResult r = Qx({"files", "//depot/new/..."});
  EXPECT_EQ(r.err, "//depot/new/... - no such file(s).\n");
}

// A target whose archive name the depot's file system cannot hold is
// refused before the change is made, as add and integrate refuse it, and
// one a little shorter is branched and stays submittable.
TEST_F(PopulateTest, ATargetTooLongForItsArchiveIsRefused) {
  Submit("//depot/main/a", "a1\n");
  CountChanges();
  struct Case {
    size_t length;
    bool fits;
  } cases[] = {{254, false}, {252, true}};
  for (const Case& c : cases) {
    const std::string target = "//depot/rel" + std::to_string(c.length) + "/" +
                               std::string(c.length, 'n');
    QxResult r = Qx({"populate", "//depot/main/a", target});
    if (c.fits) {
      EXPECT_EQ(r.status, 0) << c.length << ": " << r.err;
      EXPECT_EQ(Qx({"print", "-q", target}).out, "a1\n") << c.length;
      continue;
    }
    EXPECT_NE(r.status, 0) << c.length;
    EXPECT_EQ(r.err.rfind(target + " - name too long: its archive '", 0), 0u)
        << c.length << ": " << r.err;
    EXPECT_EQ(Qx({"files", target}).err, target + " - no such file(s).\n") << c.length;
  }
  QxResult v = Qx({"verify", "-q", "//..."});
  EXPECT_EQ(v.out + v.err, "");
}

}  // namespace

namespace {

// A stream depot with a mainline and a development stream below it, made
// through the depot and stream commands; dev takes submits from its
// owner only.
class StreamPopulateTest : public PopulateTest {
 protected:
  void SetUp() override {
    PopulateTest::SetUp();
    for (const char* spec :
         {"Depot:\tstreams\nOwner:\talice\nDescription:\n\tStreams.\nType:\tstream\n"
          "Map:\tstreams/...\n",
          "Stream:\t//streams/main\nOwner:\talice\nName:\tmain\nParent:\tnone\n"
          "Type:\tmainline\nPaths:\n\tshare ...\n",
          "Stream:\t//streams/dev\nOwner:\talice\nName:\tdev\nParent:\t//streams/main\n"
          "Type:\tdevelopment\nOptions:\townersubmit unlocked toparent fromparent\n"
          "Paths:\n\tshare ...\n"}) {
      QxOptions o;
      o.input = spec;
      QxResult r = Qx({spec[0] == 'D' ? "depot" : "stream", "-i"}, o);
      ASSERT_EQ(r.status, 0) << r.err << r.out;
    }
  }
};

TEST_F(StreamPopulateTest, ParentIntoStreamByItsOwnerOnly) {
  Submit("//streams/main/a", "a1\n");
  CountChanges();
  QxOptions bob;
  bob.user = "bob";
  QxResult r = Qx({"populate", "-r", "-S", "//streams/dev"}, bob);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, "Currently only user 'alice' can submit to stream '//streams/dev'.\n");

  r = Qx({"populate", "-r", "-S", "//streams/dev"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Qx({"files", "//streams/dev/..."});
  EXPECT_EQ(r.out, "//streams/dev/a#1 - branch change 2 (text)\n");
  r = Qx({"print", "-q", "//streams/dev/a"});
  EXPECT_EQ(r.out, "a1\n");
}

}  // namespace
