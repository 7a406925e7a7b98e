// The listings of a whole depot or workspace (fstat, files, have) hold a
// bounded part of their rows while the rows wait for the client, however
// many there are, and hand every row back as it was made, in order.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/dm/proc/dmpfiles.h"
#include "server/dm/proc/dmpfstat.h"
#include "server/dm/proc/dmphave.h"
#include "support/tunable.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class ListingProc : public DmWorkspaceTest {
 protected:
  void TearDown() override {
    qxtunable.Unset("dbjournal.bufsize");
    DmWorkspaceTest::TearDown();
  }
  // Files 0..n-1 at two revisions each, had at the first, every tenth
  // opened for edit.
  void Depot(int from, int to) {
    for (int i = from; i < to; ++i) {
      std::string d = "//depot/f" + std::to_string(10000 + i);
      std::string c = "//ws/f" + std::to_string(10000 + i);
      Revs(d.c_str(), 2);
      Have(c.c_str(), d.c_str(), 1);
      if (i % 10 == 0) Opened(c.c_str(), d.c_str(), DmtActEdit, 1, 2);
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
  struct Case {
    const char* name;
    std::function<Listed(DmFileMapper*, Error*)> list;
    int kind;
  } cases[] = {
      {"fstat",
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
       kDmArgPending},
      {"files",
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
       kDmArgPendingAtOrBefore},
      {"have",
       [](DmFileMapper* fm, Error* e) {
         Listed out;
         DmpHave p(fm, e);
         out.inMemory = p.RowsInMemory();
         while (DmrHave* r = p.Next(e))
           out.rows.push_back(std::string(r->HAdfile.Text()) + "#" + std::to_string(r->HArev) +
                              " " + r->HAcfile.Text());
         return out;
       },
       kDmArgNoRev1},
  };
  const int sizes[] = {200, 600};
  std::vector<Listed> got[3];
  int made = 0;
  for (int size : sizes) {
    Depot(made, size);
    made = size;
    // A memory bound small enough that the rows of either depot go past it.
    qxtunable.Set("dbjournal.bufsize=1");
    for (int k = 0; k < 3; ++k) {
      Error e;
      Mapper("//depot/...", kDmAccessList, cases[k].kind, cases[k].name, mapper, &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
      got[k].push_back(cases[k].list(mapper.get(), &e));
      ASSERT_FALSE(e.Test()) << cases[k].name << ": " << Messages(e);
    }
    qxtunable.Unset("dbjournal.bufsize");
  }
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(cases[k].name);
    // Every row came back, in file order: a revision a row for files.
    const size_t perFile = k == 1 ? 2 : 1;
    ASSERT_EQ(got[k][0].rows.size(), 200 * perFile);
    ASSERT_EQ(got[k][1].rows.size(), 600 * perFile);
    for (size_t i = 0; i < got[k][0].rows.size(); ++i)
      ASSERT_EQ(got[k][0].rows[i], got[k][1].rows[i]);
    // What the rows say, beside the tables: the head, had at #1, every
    // tenth open (by ws alone: no other client's lock rows).
    const std::string want[] = {"//depot/f10000#2 have 1 open 1 //ws/f10000 0",
                                "//depot/f10000#2 20", "//depot/f10000#1 //ws/f10000"};
    EXPECT_EQ(got[k][1].rows[0], want[k]);
    if (k == 0) {
      EXPECT_EQ(got[k][1].rows[1], "//depot/f10001#2 have 1 open 0 //ws/f10001 0");
    }
    // Three times the rows, no more held.
    EXPECT_LT(got[k][0].inMemory, 200u);
    EXPECT_EQ(got[k][1].inMemory, got[k][0].inMemory);
  }
}

}  // namespace
