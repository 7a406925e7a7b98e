// The describe procedure over real tables: restricted descriptions, the
// revisions before each one and which of them can be diffed as text, and
// a pending change's opened files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/proc/dmpdescribe.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class DescribeProc : public DmWorkspaceTest {
 protected:
  void Change(int number, const char* user, int status) {
    NewChange(number, user, status, "secret plans\n");
  }
  void Rev(const char* file, int rev, int action, int number, int type = 0) {
    DmrRev r;
    r.REdfile = file;
    r.RErev = rev;
    r.REaction = static_cast<unsigned char>(action);
    r.REchange = number;
    r.REtype = type;
    r.REafile = file;
    Error e;
    dm->SubmitRev(nullptr, nullptr, r, 0, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  void OnlyList(const char* path) {
    DbArray rows(DmtTableList()[kDmtTabProtect].schema);
    DmrProtect p;
    p.PRuser = "*";
    p.PRhost = "*";
    p.PRperm = 0xff;
    p.PRdfile = path;
    rows.Add(reinterpret_cast<char*>(&p));
    Error e;
    dm->PutProtections(rows, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  std::unique_ptr<DmpDescribe> Describe(int number, int shortForm = 0) {
    Error e;
    MakeMapper(nullptr, kDmAccessRead, "describe", &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    auto p = std::make_unique<DmpDescribe>(mapper.get(), number, shortForm, 0, 0, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return p;
  }
  std::string Desc(DmpDescribe& p) {
    Error e;
    DmrChange* c = p.Next(&e);
    return c ? std::string(p.Description().Text()) : "none";
  }
};

TEST_F(DescribeProc, ARestrictedDescriptionShowsOnlyWithAVisibleFile) {
  OnlyList("//depot/open/...");
  Change(1, "alice", 1 | 4);
  Rev("//depot/open/a", 1, DmtActAdd, 1);
  Change(2, "alice", 1 | 4);
  Rev("//depot/hidden/b", 1, DmtActAdd, 2);
  Change(3, "bob", 1 | 4);
  Rev("//depot/hidden/c", 1, DmtActAdd, 3);
  EXPECT_EQ(Desc(*Describe(1)), "secret plans\n");
  EXPECT_EQ(Desc(*Describe(2)), "<description: restricted, no permission to view>\n");
  EXPECT_EQ(Desc(*Describe(3)), "secret plans\n");  // bob's own
}

TEST_F(DescribeProc, PriorRevisionsAndTextDiffs) {
  Change(1, "bob", 1);
  Rev("//depot/t", 1, DmtActAdd, 1);
  Rev("//depot/u", 1, DmtActAdd, 1, kFtUnicode);
  Change(2, "bob", 1);
  Rev("//depot/t", 2, DmtActEdit, 2);
  Rev("//depot/u", 2, DmtActEdit, 2);  // now plain text: no diff across the change
  Rev("//depot/gone", 3, DmtActEdit, 2);  // revision 2 obliterated
  auto p = Describe(2);
  Error e;
  ASSERT_NE(p->Next(&e), nullptr);
  struct Want {
    std::string file;
    int hasPrev, difftext;
  } want[] = {{"//depot/gone", 0, 0}, {"//depot/t", 1, 1}, {"//depot/u", 1, 0}};
  for (const Want& w : want) {
    DmpDescribeRev* r = p->NextRev(&e);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->rev.REdfile.Text()), w.file);
    EXPECT_EQ(r->hasPrev, w.hasPrev) << w.file;
    EXPECT_EQ(r->difftext, w.difftext) << w.file;
  }
  EXPECT_EQ(p->NextRev(&e), nullptr);
  EXPECT_EQ(Messages(p->Notes()),
            "Unable to show the differences for file //depot/gone because the revision prior to "
            "#3 is missing from the revisions table. If the prior revisions of this file were "
            "obliterated, this is a normal situation; otherwise it may indicate repository "
            "damage and should be investigated further.\n");

  // -s looks nothing up.
  p = Describe(2, 1);
  ASSERT_NE(p->Next(&e), nullptr);
  while (DmpDescribeRev* r = p->NextRev(&e)) EXPECT_EQ(r->hasPrev + r->difftext, 0);
  EXPECT_TRUE(p->Notes().IsEmpty());
}

TEST_F(DescribeProc, APendingChangeListsItsOpenedFiles) {
  Change(5, "bob", 0);
  Opened("//ws/a", "//depot/a", DmtActAdd, 0, 1, 5);
  Opened("//ws/b", "//depot/b", DmtActEdit, 1, 1, 0);  // the default change
  auto p = Describe(5);
  Error e;
  ASSERT_NE(p->Next(&e), nullptr);
  DmrWorking* w = p->NextFile(&e);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::string(w->WOdfile.Text()), "//depot/a");
  EXPECT_EQ(p->NextFile(&e), nullptr);
  EXPECT_EQ(p->NextRev(&e), nullptr);
  EXPECT_EQ(p->NextDiff(&e), nullptr);
}

}  // namespace
