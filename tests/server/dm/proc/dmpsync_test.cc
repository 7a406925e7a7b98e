// The sync procedure over a workspace written straight into the tables:
// which state each client file gets, what the opened files' resolves ask
// of the engine, and the order and bounds the handler relies on.

#include "server/dm/proc/dmpsync.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class SyncProc : public DmWorkspaceTest {
 protected:
  // Runs the procedure over arg (null: the whole workspace); its error goes
  // to failed when given, else it must succeed.
  std::unique_ptr<DmSyncData> Run(const char* arg, int force = 0, int safe = 0,
                                  Error* failed = nullptr) {
    Error e;
    MakeMapper(arg, kDmAccessRead, "user-sync", &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    auto sd = std::make_unique<DmSyncData>(mapper.get(), force, 0, safe, 0, &e);
    if (failed) {
      *failed = e;
    } else {
      EXPECT_FALSE(e.Test()) << Messages(e);
    }
    return sd;
  }

  // client file -> state, in Next order.
  static std::vector<std::pair<std::string, int>> StatesOf(DmSyncData& sd) {
    std::vector<std::pair<std::string, int>> out;
    Error e;
    while (DmSyncRow* r = sd.Next(&e)) out.emplace_back(r->have.HAcfile.Text(), r->state);
    return out;
  }

};

using States = std::vector<std::pair<std::string, int>>;

TEST_F(SyncProc, EachClientFileGetsTheStateOfItsRows) {
  Revs("//depot/a", 2);                     // new to the client: add
  Revs("//depot/head", 2);                  // at head: no row, refreshed with force
  Have("//ws/head", "//depot/head", 2);
  Revs("//depot/old", 3);                   // behind: update
  Have("//ws/old", "//depot/old", 1);
  Revs("//depot/gone", 2, DmtActDelete);    // deleted at head: delete
  Have("//ws/gone", "//depot/gone", 1);
  Have("//ws/stray", "//depot/stray", 1);   // no revision at all: delete
  EXPECT_EQ(StatesOf(*Run(nullptr)),
            (States{{"//ws/gone", kSyncDelete}, {"//ws/stray", kSyncDelete},
                    {"//ws/a", kSyncAdd}, {"//ws/old", kSyncUpdate}}));
  EXPECT_EQ(StatesOf(*Run("//depot/head")), States{});
  EXPECT_EQ(StatesOf(*Run("//depot/head", 1)), (States{{"//ws/head", kSyncRefresh}}));
  // The update's target is the head; the totals count what will travel.
  auto sd = Run("//depot/old");
  EXPECT_EQ(sd->TransferCount(), 1);
  EXPECT_EQ(sd->TransferSize(), 30);
  Error e;
  DmSyncRow* r = sd->Next(&e);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->have.HArev, 3);
  EXPECT_EQ(r->oldType, 0);
}

TEST_F(SyncProc, AClientFileThatNowMapsToAnotherDepotFileIsReplaced) {
  Revs("//depot/one/f", 1);
  Revs("//depot/two/f", 1);
  Have("//ws/f", "//depot/one/f", 1);
  View({{"//depot/two/...", "//ws/..."}});
  auto sd = Run(nullptr, 0, 1);
  Error e;
  DmSyncRow* r = sd->Next(&e);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, kSyncReplace);
  EXPECT_STREQ(r->have.HAdfile.Text(), "//depot/two/f");
  // The two revisions differ, so the client checks and receives it.
  EXPECT_TRUE(DmSyncData::ReplaceSendsContent(*r));
  const int index = sd->IndexOf(r);
  DmSyncRow* checked = sd->NextToCheck(&e);
  ASSERT_TRUE(checked);
  EXPECT_EQ(sd->IndexOf(checked), index);
  EXPECT_STREQ(checked->have.HAdfile.Text(), "//depot/two/f");
}

TEST_F(SyncProc, AReplaceSendsContentUnlessTheFileOnDiskWouldBeTheSame) {
  struct Case {
    const char* name;
    unsigned char had, gets;  // first digest byte of each revision; 0: unset
    bool sends;
    int hadType = kFtText, getsType = kFtText;
  } cases[] = {
      {"same", 7, 7, false},
      {"different", 7, 8, true},
      // Unset digests compare equal, yet say nothing of the content.
      {"old unset", 0, 7, true},
      {"new unset", 7, 0, true},
      {"both unset", 0, 0, true},
      // The same bytes under a type that writes them otherwise.
      {"writable", 7, 7, true, kFtText | kFtWritable, kFtText},
      {"made writable", 7, 7, true, kFtText, kFtText | kFtWritable},
      {"exec", 7, 7, true, kFtText, kFtText | kFtExec},
      {"modtime", 7, 7, true, kFtBinary | kFtModTime, kFtBinary},
      {"link", 7, 7, true, kFtSymlink, kFtText},
      {"binary", 7, 7, true, kFtText, kFtBinary},
      // Keywords name the depot file, which a replace changes.
      {"keywords", 7, 7, true, kFtText | kFtKeywordAll, kFtText | kFtKeywordAll},
      // How the archive keeps it, or who may open it, is not on disk.
      {"storage", 7, 7, false, kFtBinary, kFtBinary | kFtStorageFull},
      {"exclusive", 7, 7, false, kFtText, kFtText | kFtExclusive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string from = std::string("//depot/one/") + c.name;
    std::string to = std::string("//depot/two/") + c.name;
    for (auto& f : {std::make_tuple(from, c.had, c.hadType), std::make_tuple(to, c.gets, c.getsType)}) {
      DmrRev rev;
      rev.REdfile = std::get<0>(f).c_str();
      rev.RErev = 1;
      rev.REaction = DmtActAdd;
      rev.REtype = std::get<2>(f);
      rev.REchange = ++change;
      rev.REdigest[0] = std::get<1>(f);
      rev.REafile = std::get<0>(f).c_str();
      Error e;
      dm->SubmitRev(nullptr, nullptr, rev, 0, &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
    }
    std::string cfile = std::string("//ws/") + c.name;
    Have(cfile.c_str(), from.c_str(), 1);
    View({{"//depot/two/...", "//ws/..."}});
    auto sd = Run(cfile.c_str());
    Error e;
    DmSyncRow* r = sd->Next(&e);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->state, kSyncReplace);
    EXPECT_EQ(DmSyncData::ReplaceSendsContent(*r), c.sends);
  }
}

// A replace compares the target with the revision the client has, read for
// each file: have rows that follow the revision table's order, that skip a
// file's older revisions, that run against that order, and one whose
// revision is gone each get their own revision's digest and size.
TEST_F(SyncProc, EachReplaceCarriesTheDigestOfTheExactRevisionTheClientHas) {
  const struct Case {
    const char* name;   // the client file and the file on //depot/two
    const char* dfile;  // what the client has
    int revs, have;
  } cases[] = {
      {"a", "//depot/one/a", 1, 1},
      {"b", "//depot/one/b", 3, 3},  // the head: its older revisions follow it
      {"c", "//depot/one/c", 3, 1},
      {"d", "//depot/one/d", 3, 2},
      {"e", "//depot/one/y", 2, 2},  // e and f name files in the other order
      {"f", "//depot/one/x", 2, 1},
      {"g", "//depot/one/g", 1, 5},  // no such revision
      {"h", "//depot/one/h", 2, 2},
  };
  for (const Case& c : cases) {
    Revs(c.dfile, c.revs);
    Have((std::string("//ws/") + c.name).c_str(), c.dfile, c.have);
    Revs((std::string("//depot/two/") + c.name).c_str(), 1);
  }
  View({{"//depot/two/...", "//ws/..."}});
  auto sd = Run(nullptr);
  Error e;
  size_t seen = 0;
  while (DmSyncRow* r = sd->Next(&e)) {
    ASSERT_LT(seen, std::size(cases));
    const Case& c = cases[seen++];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r->have.HAcfile.Text(), std::string("//ws/") + c.name);
    EXPECT_EQ(r->state, kSyncReplace);
    DmrRev had;
    had.REdfile = c.dfile;
    had.RErev = c.have;
    dm->GetRev(had, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(r->opened.WOdigest[0], had.REdigest[0]);
    EXPECT_EQ(r->opened.WOsize, had.REsize);
  }
  EXPECT_EQ(seen, std::size(cases));
  // The missing revision leaves the digest unknown, so its content is sent.
  EXPECT_TRUE(DmSyncData::ReplaceSendsContent(*sd->Item(6, &e)));
}

TEST_F(SyncProc, OpenedFilesBehindTheTargetScheduleResolves) {
  struct Case {
    const char* name;
    int action, hrev, wrev, heads, headAction;
    int state, haveAfter;
    std::string range;  // of the one resolve the engine gives, or none
  } cases[] = {
      {"edit", DmtActEdit, 3, 3, 5, DmtActEdit, kSyncOpenedResolve, 5, "//depot/edit 3..5"},
      {"later", DmtActEdit, 2, 6, 5, DmtActEdit, kSyncOpenedLater, 5, ""},
      {"deleted", DmtActDelete, 2, 2, 5, DmtActEdit, kSyncOpenedDeleted, 5, ""},
      // A deleted head leaves the revision had, as "not changed" says.
      {"edit-of-deleted", DmtActEdit, 2, 2, 3, DmtActDelete, kSyncOpenedDeleted, 2, ""},
      {"added", DmtActAdd, 2, 2, 3, DmtActEdit, kSyncOpenedNoReplace, 0, ""},
  };
  for (const Case& c : cases) {
    std::string dfile = std::string("//depot/") + c.name;
    std::string cfile = std::string("//ws/") + c.name;
    Revs(dfile.c_str(), c.heads, c.headAction);
    Have(cfile.c_str(), dfile.c_str(), c.hrev);
    Opened(cfile.c_str(), dfile.c_str(), c.action, c.hrev, c.wrev);
    auto sd = Run(dfile.c_str());
    Error e;
    DmSyncRow* r = sd->Next(&e);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->state, c.state) << c.name;
    EXPECT_EQ(r->have.HArev, c.haveAfter) << c.name;
    std::string range;
    while (DmrResolve* res = sd->NextResolve())
      range += std::string(res->RSffile.Text()) + " " + std::to_string(res->RSsfrev) + ".." +
               std::to_string(res->RSefrev);
    EXPECT_EQ(range, c.range) << c.name;
    if (c.state == kSyncOpenedResolve) {
      EXPECT_EQ(r->opened.WOhrev, c.heads) << c.name;
      EXPECT_EQ(r->opened.WOwrev, c.heads) << c.name;
    }
    EXPECT_FALSE(sd->Next(&e)) << c.name;
  }
}

// A switch to a branch of the same files: each row keeps what the client's
// check and the replace need of the revision the client has (its digest,
// size and type), a row of an opened file between them keeps its whole
// opened record, and none of it reaches the rows after it.
TEST_F(SyncProc, EachRowComesBackWithItsOwnOpenedRecord) {
  struct Want {
    const char* name;
    int type;       // of the revision the client has
    bool opened;    // opened for edit at its first revision, behind the head
    int state;
    bool checked;   // by the client in a safe sync
  } wants[] = {
      {"a", 3, false, kSyncReplace, true},
      {"b", 0, true, kSyncOpenedResolve, false},
      {"c", 5, false, kSyncReplace, true},
  };
  std::map<std::string, int> digest;  // first digest byte of the have revision
  for (const Want& w : wants) {
    const std::string from = std::string("//depot/one/") + w.name;
    const std::string to = std::string("//depot/two/") + w.name;
    const std::string cfile = std::string("//ws/") + w.name;
    if (w.opened) {
      Revs(to.c_str(), 3);
      Have(cfile.c_str(), to.c_str(), 1);
      Opened(cfile.c_str(), to.c_str(), DmtActEdit, 1, 1);
    } else {
      Revs(from.c_str(), 1, DmtActAdd, w.type);
      digest[cfile] = change;
      Revs(to.c_str(), 1, DmtActAdd, w.type);
      Have(cfile.c_str(), from.c_str(), 1);
    }
  }
  View({{"//depot/two/...", "//ws/..."}});
  auto sd = Run(nullptr, 0, 1);
  ASSERT_EQ(sd->Count(), 3);
  auto expect = [&](DmSyncRow* r, const Want& w) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(r);
    const std::string cfile = std::string("//ws/") + w.name;
    EXPECT_EQ(r->have.HAcfile.Text(), cfile);
    EXPECT_EQ(r->state, w.state);
    if (w.opened) {
      EXPECT_STREQ(r->opened.WOdfile.Text(), (std::string("//depot/two/") + w.name).c_str());
      EXPECT_EQ(r->opened.WOaction, DmtActEdit);
      EXPECT_STREQ(r->opened.WOuser.Text(), "bob");
      EXPECT_EQ(r->opened.WOhrev, 3);
    } else {
      EXPECT_EQ(r->opened.WOdigest[0], digest[cfile]);
      EXPECT_EQ(r->opened.WOsize, 10);
      EXPECT_EQ(r->opened.WOtype, w.type);
      EXPECT_EQ(r->opened.WOdfile.Length(), 0);
      EXPECT_EQ(r->opened.WOuser.Length(), 0);
      EXPECT_EQ(r->opened.WOhrev, 0);
    }
  };
  Error e;
  for (const Want& w : wants)
    if (w.checked) expect(sd->NextToCheck(&e), w);
  EXPECT_FALSE(sd->NextToCheck(&e));
  for (const Want& w : wants) expect(sd->Next(&e), w);
  EXPECT_FALSE(sd->Next(&e));
  for (int i : {2, 1, 0}) expect(sd->Item(i, &e), wants[i]);
}

// On a case-folding server a refresh keeps the have row as the client has
// it, spelled its own way, though it names the target's revision.
TEST_F(SyncProc, ARefreshKeepsTheHaveRowsOwnSpelling) {
  StrPtr::caseUse = StrPtr::ST_WINDOWS;
  Revs("//depot/f", 1);
  Have("//ws/f", "//depot/F", 1);
  auto sd = Run(nullptr, 1);
  Error e;
  DmSyncRow* r = sd->Next(&e);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, kSyncRefresh);
  EXPECT_STREQ(r->have.HAdfile.Text(), "//depot/F");
  EXPECT_STREQ(r->target.REdfile.Text(), "//depot/f");
  EXPECT_FALSE(sd->Next(&e));
}

// A sync of many files, far more than one block of the packed rows holds:
// every walk gives each row whole, and what the client's check finds for a
// row (written back by index) is what the later walk sees.
TEST_F(SyncProc, ManyRowsComeBackWholeAndTheChecksStateSticks) {
  const std::string deep(200, 's');
  const int kFiles = 1200;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back(deep + "/f" + std::to_string(10000 + i));
    Revs(("//depot/" + names.back()).c_str(), 2);
    // Every other file behind on the client (an update), the rest new (an add).
    if (i % 2) Have(("//ws/" + names.back()).c_str(), ("//depot/" + names.back()).c_str(), 1);
  }
  auto sd = Run(nullptr, 0, 1);
  ASSERT_EQ(sd->Count(), kFiles);
  Error e;
  std::vector<int> checked;
  while (DmSyncRow* r = sd->NextToCheck(&e)) {
    const int i = sd->IndexOf(r);
    ASSERT_GE(i, 0);
    ASSERT_LT(i, kFiles);
    EXPECT_STREQ(r->have.HAcfile.Text(), ("//ws/" + names[static_cast<size_t>(i)]).c_str());
    checked.push_back(i);
  }
  ASSERT_EQ(checked.size(), static_cast<size_t>(kFiles));
  // The client found the 7th file already there, and modified.
  DmSyncRow* seventh = sd->Item(7, &e);
  ASSERT_TRUE(seventh);
  EXPECT_EQ(seventh->state, kSyncUpdate);
  sd->SetState(7, kSyncUpdateModified, &e);

  int i = 0;
  while (DmSyncRow* r = sd->Next(&e)) {
    SCOPED_TRACE(i);
    const std::string& name = names[static_cast<size_t>(i)];
    EXPECT_EQ(sd->IndexOf(r), i);
    EXPECT_EQ(r->state, i == 7 ? kSyncUpdateModified : i % 2 ? kSyncUpdate : kSyncAdd);
    EXPECT_STREQ(r->have.HAcfile.Text(), ("//ws/" + name).c_str());
    EXPECT_STREQ(r->have.HAdfile.Text(), ("//depot/" + name).c_str());
    EXPECT_EQ(r->have.HArev, 2);
    EXPECT_STREQ(r->target.REdfile.Text(), ("//depot/" + name).c_str());
    EXPECT_EQ(r->target.RErev, 2);
    if (HasFailure()) return;
    ++i;
  }
  EXPECT_EQ(i, kFiles);
}

// With overlay lines two depot files can reach one client file: the
// first the revisions give wins, and the client gets one row for it.
TEST_F(SyncProc, AnOverlaidClientFileTakesTheFirstDepotFile) {
  Revs("//depot/a/f", 1);
  Revs("//depot/b/f", 2);
  Revs("//depot/b/g", 1);
  View({{"//depot/a/...", "//ws/..."}, {"+//depot/b/...", "//ws/..."}});
  auto sd = Run(nullptr);
  Error e;
  std::vector<std::pair<std::string, std::string>> got;
  while (DmSyncRow* r = sd->Next(&e)) got.emplace_back(r->have.HAcfile.Text(), r->target.REdfile.Text());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"//ws/f", "//depot/a/f"}, {"//ws/g", "//depot/b/g"}}));
}

TEST_F(SyncProc, AClientIndexOutsideTheRowsIsFatal) {
  Revs("//depot/a", 1);
  Revs("//depot/b", 1);
  auto sd = Run(nullptr);
  ASSERT_EQ(sd->Count(), 2);
  for (long long index : {-1LL, 2LL, 4294967296LL}) {
    Error e;
    EXPECT_EQ(sd->Item(index, &e), nullptr) << index;
    EXPECT_EQ(e.GetSeverity(), E_FATAL) << index;
    EXPECT_EQ(Messages(e), "Index out of range " + std::to_string(index) + " of 2\n") << index;
  }
  Error e;
  EXPECT_NE(sd->Item(1, &e), nullptr);
  EXPECT_FALSE(e.Test());
}

TEST_F(SyncProc, TheCallersLimitsStopTheQueryWithTheirMessage) {
  // Enough files that the revision scan passes its first check.
  for (int i = 0; i < 12; ++i) Revs(("//depot/f" + std::to_string(10 + i)).c_str(), 1);
  struct Case {
    int results, scan;
    int rows;
    std::string message;
  } cases[] = {
      {0, 0, 12, ""},
      {12, 0, 12, ""},
      {11, 0, 0, "Request too large (over 11); see 'qx help maxresults'.\n"},
      {0, 5, 0, "Too many rows scanned (over 5); see 'qx help maxscanrows'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.results) + "/" + std::to_string(c.scan));
    maxResults = c.results;
    maxScanRows = c.scan;
    Error e;
    auto sd = Run(nullptr, 0, 0, &e);
    EXPECT_EQ(Messages(e), c.message);
    EXPECT_EQ(e.GetSeverity(), c.message.empty() ? E_EMPTY : E_FAILED);
    EXPECT_EQ(sd->Count(), c.rows);
  }
}

}  // namespace
