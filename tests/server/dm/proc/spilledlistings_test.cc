// The listings of a whole depot or workspace (fstat, files, have, sync,
// integrate, the open of edit or delete, and over the opened files opened,
// revert and describe of their pending change) hold a bounded part of their rows while the rows
// wait for the client, however many there are, and hand every row back as
// it was made, in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "server/dm/proc/dmpdescribe.h"
#include "server/dm/proc/dmpfiles.h"
#include "server/dm/proc/dmpfstat.h"
#include "server/dm/proc/dmphave.h"
#include "server/dm/proc/dmpinteg.h"
#include "server/dm/proc/dmpopen.h"
#include "server/dm/proc/dmpopened.h"
#include "server/dm/proc/dmprelease.h"
#include "server/dm/proc/dmpsync.h"
#include "support/tunable.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class ListingProc : public DmWorkspaceTest {
 protected:
  void TearDown() override {
    qxtunable.Unset("dbjournal.bufsize");
    DmWorkspaceTest::TearDown();
  }
  // The pending change the opened files are in.
  static constexpr int kPending = 900000;
  // Files 0..n-1 at two revisions each, had at the first, every tenth
  // opened for edit in the pending change.
  void Depot(int from, int to) {
    for (int i = from; i < to; ++i) {
      std::string d = "//depot/f" + std::to_string(10000 + i);
      std::string c = "//ws/f" + std::to_string(10000 + i);
      Revs(d.c_str(), 2);
      Have(c.c_str(), d.c_str(), 1);
      if (i % 10 == 0) {
        DmrWorking w;
        w.WOchange = kPending;
        w.WOcfile = c.c_str();
        w.WOdfile = d.c_str();
        w.WOclient = "ws";
        w.WOuser = "bob";
        w.WOaction = DmtActEdit;
        w.WOhrev = 1;
        w.WOwrev = 2;
        // With its lock row, as an open leaves it.
        Error e;
        dm->PutWorking(w, &e);
        ASSERT_FALSE(e.Test()) << Messages(e);
      }
    }
  }
};

// What a listing handed out: each row as one line, and the rows it held in
// memory once made.
struct Listed {
  std::vector<std::string> rows;
  size_t inMemory = 0;
};

TEST_F(ListingProc, RowsHeldInMemoryDoNotGrowWithTheListing) {
  // opened, of every client or the own one, in the journal form or not.
  auto opened = [](int all, int journal) {
    return [=](DmFileMapper* fm, Error* e) {
      Listed out;
      DmpOpened p(fm, all, 1, nullptr, 0, StrRef(""), 0, 0, 0, journal, e);
      out.inMemory = p.RowsInMemory();
      while (DmpOpenedRow* r = p.Next(e)) {
        std::string line = std::string(r->work.WOdfile.Text()) + " " + r->work.WOcfile.Text() + " " +
                           r->work.WOclient.Text() + " change " + std::to_string(r->work.WOchange);
        while (DmrHave* h = p.NextHave()) line += " have #" + std::to_string(h->HArev);
        out.rows.push_back(line);
      }
      return out;
    };
  };
  // edit or delete of every file: the have rows, opened rows and heads it
  // joins count with its verdict rows.
  auto open = [this](int action, int virtualDelete) {
    return [=](DmFileMapper* fm, Error* e) {
      Listed out;
      DmFileMapper whole;
      whole.Init(dm.get(), env.get(), caller.get(), kDmAccessOpen, e);
      whole.SetArg(nullptr, kDmArgNoRev1, e);
      DmOpenData p(fm, &whole, 0, virtualDelete, action, 0, kDmpOpenNoType, 1, 0, nullptr, e);
      out.inMemory = p.RowsInMemory();
      while (DmpOpenRow* r = p.Next(e))
        out.rows.push_back(std::string(r->work.WOdfile.Text()) + " " + r->work.WOcfile.Text() +
                           " " + std::to_string(r->state) + " #" +
                           std::to_string(r->work.WOwrev) + " head " + std::to_string(r->headRev));
      return out;
    };
  };
  auto integrate = [this](DmFileMapper* to, Error* e) {
    Listed out;
    StrBuf fromArg("//depot/f...");
    DmFileMapper from;
    from.Init(dm.get(), env.get(), caller.get(), kDmAccessBranch, e);
    from.SetArg(&fromArg, kDmArgAtOrBefore, e);
    if (e->Test()) return out;
    DmpInteg p(DmpIntegArgs(), &from, &from, to, e);
    out.inMemory = p.RowsInMemory();
    while (DmpIntegResult* r = p.Next())
      out.rows.push_back(std::string(r->res.RStfile.Text()) + " " + std::to_string(r->outcome) +
                         " #" + std::to_string(r->rev.RErev));
    return out;
  };
  // The files of the depot at this size.
  int files = 0;
  struct Case {
    const char* name;
    const char* arg;  // null: the whole workspace
    int access;
    int kind;
    std::function<Listed(DmFileMapper*, Error*)> list;
    size_t perTen;      // rows of ten files
    std::string first;  // the first row
  } cases[] = {
      {"fstat", "//depot/...", kDmAccessList, kDmArgPending,
       [](DmFileMapper* fm, Error* e) {
         Listed out;
         DmpFstat p(fm, DmpFstatSwitches(), e);
         out.inMemory = p.RowsInMemory();
         while (DmpFstatRow* r = p.Next(e)) {
           int locks = 0;
           while (p.NextLock()) ++locks;
           out.rows.push_back(std::string(r->rev.REdfile.Text()) + "#" +
                              std::to_string(r->rev.RErev) + " have " +
                              std::to_string(r->haveRev) + " open " + std::to_string(r->isOpen) +
                              " " + r->clientFile.Text() + " " + std::to_string(locks));
         }
         return out;
       },
       10, "//depot/f10000#2 have 1 open 1 //ws/f10000 0"},
      // A sort holds runs of a bounded size and merges a few at a time.
      // By file, descending: read from the end, the rows are in file order.
      {"fstat, sorted", "//depot/...", kDmAccessList, kDmArgPending,
       [](DmFileMapper* fm, Error* e) {
         Listed out;
         DmpFstatSwitches s;
         s.sort = "REdfile=d";
         DmpFstat p(fm, s, e);
         p.Sort(s.sort, nullptr, e);
         out.inMemory = p.RowsInMemory();
         while (DmpFstatRow* r = p.Next(e))
           out.rows.push_back(std::string(r->rev.REdfile.Text()) + " have " +
                              std::to_string(r->haveRev) + " open " + std::to_string(r->isOpen));
         std::reverse(out.rows.begin(), out.rows.end());
         return out;
       },
       10, "//depot/f10000 have 1 open 1"},
      {"files", "//depot/...", kDmAccessList, kDmArgPendingAtOrBefore,
       [](DmFileMapper* fm, Error* e) {
         Listed out;
         DmpFilesSwitches s;
         s.all = 1;
         DmpFiles p(fm, s, e);
         out.inMemory = p.RowsInMemory();
         while (DmrRev* r = p.Next(e))
           out.rows.push_back(std::string(r->REdfile.Text()) + "#" + std::to_string(r->RErev) +
                              " " + std::to_string(r->REsize));
         return out;
       },
       20, "//depot/f10000#2 20"},
      {"have", "//depot/...", kDmAccessList, kDmArgNoRev1,
       [](DmFileMapper* fm, Error* e) {
         Listed out;
         DmpHave p(fm, e);
         out.inMemory = p.RowsInMemory();
         while (DmrHave* r = p.Next(e))
           out.rows.push_back(std::string(r->HAdfile.Text()) + "#" + std::to_string(r->HArev) +
                              " " + r->HAcfile.Text());
         return out;
       },
       10, "//depot/f10000#1 //ws/f10000"},
      // The target revisions and have rows it compares count with its rows.
      {"sync", nullptr, kDmAccessRead, kDmArgPlain,
       [](DmFileMapper* fm, Error* e) {
         Listed out;
         DmSyncData p(fm, 0, 0, 0, 0, e);
         out.inMemory = p.RowsInMemory();
         while (DmSyncRow* r = p.Next(e))
           out.rows.push_back(std::string(r->have.HAcfile.Text()) + " " +
                              std::to_string(r->state) + " #" + std::to_string(r->target.RErev));
         return out;
       },
       10, "//ws/f10000 8 #2"},
      // A safe sync: the client's check changes the states, read back in
      // both passes; the rows' states wait in a spill list too.
      {"sync, checked", nullptr, kDmAccessRead, kDmArgPlain,
       [](DmFileMapper* fm, Error* e) {
         Listed out;
         DmSyncData p(fm, 0, 0, 1, 0, e);
         out.inMemory = p.RowsInMemory();
         std::vector<int> checked;
         while (DmSyncRow* r = p.NextToCheck(e)) checked.push_back(p.IndexOf(r));
         // Every third checked file found modified, from the last checked
         // back to the first, each block of states met again after others.
         size_t modified = 0;
         for (size_t k = checked.size(); k-- > 0;) {
           DmSyncRow* r = p.Item(checked[k], e);
           if (!r) return out;
           if (k % 3 == 0 && r->state == kSyncUpdate) {
             p.SetState(checked[k], kSyncUpdateModified, e);
             ++modified;
           }
         }
         size_t found = 0;
         while (DmSyncRow* r = p.Next(e)) {
           found += r->state == kSyncUpdateModified;
           out.rows.push_back(std::string(r->have.HAcfile.Text()) + " " +
                              std::to_string(r->state) + " #" + std::to_string(r->target.RErev));
         }
         EXPECT_GT(modified, 300u);
         EXPECT_EQ(found, modified);
         return out;
       },
       10, "//ws/f10000 8 #2"},
      {"integrate", "//depot/rel/f...", kDmAccessOpen, kDmArgPlain, integrate, 10,
       "//ws/rel/f10000 " + std::to_string(kIntegDeliverNew) + " #2"},
      // The client's opened rows it looks the targets up in count too:
      // every tenth target opened for add already (for this listing only),
      // which has no history to integrate from without -i.
      {"integrate, targets opened", "//depot/opened/f...", kDmAccessOpen, kDmArgPlain,
       [this, &files, integrate](DmFileMapper* to, Error* e) {
         std::vector<DmrWorking> openedRows;
         for (int i = 0; i < files; i += 10) {
           const std::string f = "opened/f" + std::to_string(10000 + i);
           Opened(("//ws/" + f).c_str(), ("//depot/" + f).c_str(), DmtActAdd, 0, 1);
           openedRows.emplace_back();
           openedRows.back().WOcfile = ("//ws/" + f).c_str();
           openedRows.back().WOdfile = ("//depot/" + f).c_str();
           openedRows.back().WOclient = "ws";
         }
         Listed out = integrate(to, e);
         for (const DmrWorking& w : openedRows)
           if (!e->Test()) dm->DeleteWorking(w, 0, e);
         return out;
       },
       10, "//ws/opened/f10000 " + std::to_string(kIntegNoHistory) + " #1"},
      // The client's own, in the journal form: each with its have row.
      {"opened", "//depot/...", kDmAccessList, kDmArgNoRev1, opened(0, 1),
       1, "//depot/f10000 //ws/f10000 ws change " + std::to_string(kPending) + " have #1"},
      {"opened -a", "//depot/...", kDmAccessList, kDmArgNoRev1, opened(1, 0),
       1, "//depot/f10000 //ws/f10000 ws change " + std::to_string(kPending)},
      // Each with the have revision it restores.
      {"revert", "//depot/...", kDmAccessList, kDmArgNoRev1,
       [](DmFileMapper* fm, Error* e) {
         Listed out;
         DmpRelease p(fm, fm, 0, 0, 0, e);
         out.inMemory = p.RowsInMemory();
         while (DmpReleaseRow* r = p.Next(e))
           out.rows.push_back(std::string(r->work.WOdfile.Text()) + " " +
                              std::to_string(r->state) + " #" + std::to_string(r->rev.RErev) +
                              " size " + std::to_string(r->rev.REsize));
         return out;
       },
       1, "//depot/f10000 " + std::to_string(DmpReleaseRevert) + " #1 size 10"},
      {"describe, pending", nullptr, kDmAccessRead, kDmArgPlain,
       [](DmFileMapper* fm, Error* e) {
         Listed out;
         DmpDescribe p(fm, kPending, 1, 0, 0, e);
         out.inMemory = p.RowsInMemory();
         if (!p.Next(e)) return out;
         while (DmrWorking* w = p.NextFile(e))
           out.rows.push_back(std::string(w->WOdfile.Text()) + "#" + std::to_string(w->WOwrev) +
                              " " + std::to_string(w->WOaction));
         return out;
       },
       1, "//depot/f10000#2 " + std::to_string(DmtActEdit)},
      // Every tenth is opened already: the same open again.
      {"edit", "//depot/...", kDmAccessOpen, kDmArgNoRev1, open(DmtActEdit, 0), 10,
       "//depot/f10000 //ws/f10000 " + std::to_string(DmpOpenSame) + " #2 head 2"},
      {"delete -v", "//depot/...", kDmAccessOpen, kDmArgNoRev1, open(DmtActDelete, 1), 10,
       "//depot/f10000 //ws/f10000 " + std::to_string(DmpOpenOtherAction) + " #2 head 2"},
  };
  const size_t n = std::size(cases);
  // Past a thousand files integrate reads the client's have rows by a scan.
  const int sizes[] = {1200, 3600};
  std::vector<std::vector<Listed>> got(n);
  NewChange(kPending, "bob", 0, "pending\n");
  int made = 0;
  for (int size : sizes) {
    Depot(made, size);
    made = files = size;
    // A memory bound small enough that the rows of either depot go past it.
    qxtunable.Set("dbjournal.bufsize=1");
    for (size_t k = 0; k < n; ++k) {
      Error e;
      Mapper(cases[k].arg, cases[k].access, cases[k].kind, cases[k].name, mapper, &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
      got[k].push_back(cases[k].list(mapper.get(), &e));
      ASSERT_FALSE(e.Test()) << cases[k].name << ": " << Messages(e);
    }
    qxtunable.Unset("dbjournal.bufsize");
  }
  for (size_t k = 0; k < n; ++k) {
    SCOPED_TRACE(cases[k].name);
    // Every row came back, in file order.
    ASSERT_EQ(got[k][0].rows.size(), sizes[0] * cases[k].perTen / 10);
    ASSERT_EQ(got[k][1].rows.size(), sizes[1] * cases[k].perTen / 10);
    for (size_t i = 0; i < got[k][0].rows.size(); ++i)
      ASSERT_EQ(got[k][0].rows[i], got[k][1].rows[i]);
    // What the rows say, beside the tables: the head, had at #1, every
    // tenth open (by ws alone: no other client's lock rows).
    EXPECT_EQ(got[k][1].rows[0], cases[k].first);
    if (k == 0) {
      EXPECT_EQ(got[k][1].rows[1], "//depot/f10001#2 have 1 open 0 //ws/f10001 0");
    }
    if (std::string(cases[k].name) == "integrate, targets opened") {
      EXPECT_EQ(got[k][1].rows[1], "//ws/opened/f10001 " + std::to_string(kIntegDeliverNew) + " #2");
      EXPECT_EQ(got[k][1].rows[10], "//ws/opened/f10010 " + std::to_string(kIntegNoHistory) + " #1");
    }
    if (std::string(cases[k].name) == "sync, checked") {
      EXPECT_EQ(got[k][1].rows[1], "//ws/f10001 " + std::to_string(kSyncUpdateModified) + " #2");
    }
    // Three times the rows, no more held.
    EXPECT_LT(got[k][0].inMemory, 200u);
    EXPECT_EQ(got[k][1].inMemory, got[k][0].inMemory);
  }
}

}  // namespace
