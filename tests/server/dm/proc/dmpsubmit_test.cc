// The submit procedure over a pending change written straight into the
// tables: the verdicts of each opened file, the revisions a stored-revision
// limit retires, the integrations it refuses and the checksum of the file
// set.

#include "server/dm/proc/dmpsubmit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/dm/dmtfiletype.h"
#include "support/msgdm.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

constexpr int kChange = 7;

class SubmitProc : public DmWorkspaceTest {
 protected:
  std::unique_ptr<DmpSubmit> Run(Error* failed = nullptr) {
    Error e;
    MakeMapper(nullptr, kDmAccessWrite, "user-submit", &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    auto p = std::make_unique<DmpSubmit>(mapper.get(), StrRef(""), StrRef(""), kChange, 0, 0, 1,
                                         1, &e);
    if (failed) *failed = e;
    else EXPECT_FALSE(e.Test()) << Messages(e);
    return p;
  }
  static int Type(const char* text) {
    int t = 0;
    Error e;
    DmtScanFileType(t, StrRef(text), &e);
    return t;
  }
  void Resolve(const char* cfile, const char* from, int srev, int erev, int how) {
    DmrResolve r;
    r.RStfile = cfile;
    r.RSffile = from;
    r.RSsfrev = srev;
    r.RSefrev = erev;
    r.RShow = static_cast<unsigned char>(how);
    r.RSstate = 0x2;  // content resolved
    PutRow(dm->Tables(), kDmtTabResolve, r);
  }
};

TEST_F(SubmitProc, EachOpenedFileGetsItsOutOfDateVerdict) {
  Revs("//depot/live", 1);
  Revs("//depot/gone", 2, DmtActDelete);
  Revs("//depot/gone2", 2, DmtActDelete);
  Revs("//depot/fresh", 2);
  struct Case {
    const char* file;
    int action, wrev;
    int state;
  } cases[] = {
      {"live", DmtActAdd, 0, kSubmitWasAdd},             // add over a live head
      {"gone", DmtActEdit, 1, kSubmitWasDelete},         // edit over a deleted head
      {"gone2", DmtActDelete, 1, kSubmitMustResolve},    // delete over a deleted head
      {"fresh", DmtActEdit, 2, kSubmitUpToDate},         // edit at the head
      {"new", DmtActAdd, 0, kSubmitUpToDate},            // add of a new file
  };
  for (const Case& c : cases)
    Opened((std::string("//ws/") + c.file).c_str(), (std::string("//depot/") + c.file).c_str(),
           c.action, c.wrev, c.wrev, kChange);
  // Another change's file is not part of this submit.
  Opened("//ws/other", "//depot/other", DmtActAdd, 0, 0, kChange + 1);

  auto p = Run();
  ASSERT_EQ(p->Count(), 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    DmSubmitRow* row = nullptr;
    for (int i = 0; i < p->Count(); ++i)
      if (p->Row(i)->opened.WOdfile == StrRef((std::string("//depot/") + c.file).c_str()))
        row = p->Row(i);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->resolveState, c.state);
    EXPECT_EQ(row->lockState, kSubmitLockable);
  }
  // The new revision follows the head; a new file starts at 1 with its own
  // archive revision named after the change.
  DmSubmitRow* fresh = p->Row(0);
  ASSERT_EQ(fresh->opened.WOdfile, StrRef("//depot/fresh"));
  EXPECT_EQ(fresh->rev.RErev, 3);
  EXPECT_EQ(fresh->content, kSubmitFromClient);
  EXPECT_EQ(fresh->rev.REsize, -1);
  DmSubmitRow* added = p->Row(4);
  ASSERT_EQ(added->opened.WOdfile, StrRef("//depot/new"));
  EXPECT_EQ(added->rev.RErev, 1);
  EXPECT_EQ(added->rev.REarev, StrRef("1.7"));
  DmSubmitRow* del = p->Row(2);
  EXPECT_EQ(del->content, kSubmitNoContent);
}

TEST_F(SubmitProc, AStoredRevisionLimitRetiresTheOldHead) {
  const int s1 = Type("text+S");
  ASSERT_EQ(DmtFileTypeStoredRevs(&s1), 1);
  // Three edits of a +S1 file: the earlier heads were purged as they went.
  Revs("//depot/s", 3, DmtActEdit, s1, s1);
  for (int r = 1; r <= 2; ++r) {
    DmrRev rev;
    rev.REdfile = "//depot/s";
    rev.RErev = r;
    Error e;
    dm->GetRev(rev, &e);
    dm->PurgeRev(rev, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  Opened("//ws/s", "//depot/s", DmtActEdit, 3, 3, kChange, s1);
  Revs("//depot/plain", 3);
  Opened("//ws/plain", "//depot/plain", DmtActEdit, 3, 3, kChange);

  auto p = Run();
  std::vector<std::string> purged;
  while (DmSubmitRow* r = p->Next())
    while (DmrRev* old = p->Rev())
      purged.push_back(std::string(r->opened.WOdfile.Text()) + "#" + std::to_string(old->RErev));
  EXPECT_EQ(purged, std::vector<std::string>{"//depot/s#3"});
}

TEST_F(SubmitProc, TwoBranchIntegrationsIntoOneFileAreRefused) {
  Revs("//depot/src1", 1);
  Revs("//depot/src2", 1);
  Opened("//ws/t", "//depot/t", DmtActBranch, 0, 0, kChange);
  Resolve("//ws/t", "//depot/src1", 0, 1, DmtHowBranchFrom);
  Resolve("//ws/t", "//depot/src2", 0, 1, DmtHowBranchFrom);
  Error e;
  Run(&e);
  ASSERT_TRUE(e.Test());
  EXPECT_EQ(e.GetId(0)->code, MsgDm::SubmitMultiBranch.code);
  EXPECT_NE(Messages(e).find("//depot/t has more than one 'branch' or 'delete' integration"),
            std::string::npos)
      << Messages(e);
}

TEST_F(SubmitProc, ASingleBranchIntegrationSharesItsSourceArchive) {
  Revs("//depot/src", 1);
  Opened("//ws/t", "//depot/t", DmtActBranch, 0, 0, kChange);
  Resolve("//ws/t", "//depot/src", 0, 1, DmtHowBranchFrom);
  auto p = Run();
  ASSERT_EQ(p->Count(), 1);
  DmSubmitRow* r = p->Next();
  EXPECT_EQ(r->content, kSubmitLazyCopy);
  EXPECT_EQ(r->rev.REalazy, 1);
  EXPECT_EQ(r->rev.REafile, StrRef("//depot/src"));
  EXPECT_EQ(p->IntegCount(), 1);
}

TEST_F(SubmitProc, TheChecksumFollowsTheFileSet) {
  Opened("//ws/a", "//depot/a", DmtActAdd, 0, 0, kChange);
  StrBuf first(Run()->Checksum());
  EXPECT_EQ(Run()->Checksum(), first);
  Opened("//ws/b", "//depot/b", DmtActAdd, 0, 0, kChange);
  StrBuf second(Run()->Checksum());
  EXPECT_NE(second, first);
  DmrWorking b;
  b.WOcfile = "//ws/b";
  b.WOclient = "ws";
  Error e;
  dm->DeleteWorking(b, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Run()->Checksum(), first);
}

// The two halves of a move find each other among the rows, also when
// other files sort between them; a half without its partner is broken.
TEST_F(SubmitProc, TheHalvesOfAMoveFindEachOther) {
  Revs("//depot/a", 1);
  Revs("//depot/lone", 1);
  auto half = [&](const char* cfile, const char* dfile, int action, const char* from) {
    DmrWorking w;
    w.WOchange = kChange;
    w.WOcfile = cfile;
    w.WOdfile = dfile;
    w.WOclient = "ws";
    w.WOuser = "bob";
    w.WOaction = static_cast<unsigned char>(action);
    w.WOhrev = w.WOwrev = action == DmtActMoveDelete ? 1 : 0;
    w.WOmfile = from;
    PutRow(dm->Tables(), kDmtTabWorking, w);
  };
  half("//ws/a", "//depot/a", DmtActMoveDelete, "//depot/z/b");
  half("//ws/z/b", "//depot/z/b", DmtActMoveAdd, "//depot/a");
  for (const char* f : {"m1", "m2", "m3"})
    Opened((std::string("//ws/") + f).c_str(), (std::string("//depot/") + f).c_str(), DmtActAdd,
           0, 0, kChange);
  auto p = Run();
  ASSERT_EQ(p->Count(), 5);
  EXPECT_EQ(p->CheckMovePairs(0), 0);

  half("//ws/lone", "//depot/lone", DmtActMoveDelete, "//depot/gone");
  auto q = Run();
  EXPECT_EQ(q->CheckMovePairs(0), 1);
  int broken = 0;
  while (DmSubmitRow* r = q->Next())
    if (r->lockState == kSubmitNeedsPartner) {
      ++broken;
      EXPECT_EQ(r->opened.WOdfile, StrRef("//depot/lone"));
    }
  EXPECT_EQ(broken, 1);
}

// The rows are kept packed between passes: every field of a row comes back
// as it was built, and what a pass changes in the row it holds is what the
// next pass sees.
TEST_F(SubmitProc, RowsKeepEveryFieldAndTheCallersChangesAcrossPasses) {
  // A path long enough for lengths of more than one byte, a head with a
  // digest and an add whose size is not known (-1).
  const std::string deep = "//depot/" + std::string(300, 'd') + "/f";
  const std::string deepClient = "//ws/" + std::string(300, 'd') + "/f";
  Revs(deep.c_str(), 2);
  Opened(deepClient.c_str(), deep.c_str(), DmtActEdit, 2, 2, kChange, Type("text+S"));
  Opened("//ws/new", "//depot/new", DmtActAdd, 0, 0, kChange);

  auto p = Run();
  ASSERT_EQ(p->Count(), 2);
  DmSubmitRow* edit = p->Row(0);
  ASSERT_EQ(edit->opened.WOdfile, StrRef(deep.c_str()));
  EXPECT_EQ(edit->opened.WOcfile, StrRef(deepClient.c_str()));
  EXPECT_EQ(edit->opened.WOclient, StrRef("ws"));
  EXPECT_EQ(edit->opened.WOuser, StrRef("bob"));
  EXPECT_EQ(edit->opened.WOtype, Type("text+S"));
  ASSERT_TRUE(edit->HasHead());
  EXPECT_EQ(edit->head.RErev, 2);
  EXPECT_EQ(edit->head.REsize, 20);
  EXPECT_NE(edit->head.REdigest[0], 0);
  EXPECT_EQ(edit->head.REafile, StrRef(deep.c_str()));
  EXPECT_EQ(edit->rev.RErev, 3);
  EXPECT_EQ(edit->rev.REsize, -1);
  EXPECT_EQ(edit->rev.REarev, StrRef("1.7"));
  DmSubmitRow* added = p->Row(1);
  EXPECT_FALSE(added->HasHead());
  EXPECT_EQ(added->rev.REafile, StrRef("//depot/new"));
  // The first copy is still whole after the second.
  EXPECT_EQ(edit->opened.WOdfile, StrRef(deep.c_str()));

  // A pass changes texts, numbers and digests; the next pass sees them.
  while (DmSubmitRow* r = p->Next()) {
    r->skip = 1;
    r->rev.REafile = "//depot/elsewhere";
    r->rev.REchange = 123456789;
    r->rev.REsize = -5000000000LL;
    r->opened.WOdigest[15] = 0xab;
    r->opened.WOchange = 0;
  }
  p->Reset();
  int seen = 0;
  while (DmSubmitRow* r = p->Next()) {
    ++seen;
    EXPECT_EQ(r->skip, 1);
    EXPECT_EQ(r->rev.REafile, StrRef("//depot/elsewhere"));
    EXPECT_EQ(r->rev.REchange, 123456789);
    EXPECT_EQ(r->rev.REsize, -5000000000LL);
    EXPECT_EQ(r->opened.WOdigest[15], 0xab);
    EXPECT_EQ(r->opened.WOchange, 0);
    EXPECT_EQ(r->opened.WOclient, StrRef("ws"));
  }
  EXPECT_EQ(seen, 2);
}

}  // namespace
