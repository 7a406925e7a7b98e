// The changes listing over real tables: the way the rows are found, the
// counting that sends a large path through the change table, user
// exclusion, the newest-first limit and restricted changes of other users.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmtables.h"
#include "server/dm/proc/dmplists.h"
#include "support/tunable.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class ChangesProc : public DmWorkspaceTest {
 protected:
  void TearDown() override {
    qxtunable.Unset("dm.changes.thresh1");
    qxtunable.Unset("dm.changes.thresh2");
    DmWorkspaceTest::TearDown();
  }

  // A submitted change of user with one revision of each file; status
  // bits beyond submitted (4 restricted) may be added.
  void Change(int number, const char* user, const std::vector<const char*>& files,
              int extra = 0, const char* root = "//depot/...") {
    NewChange(number, user, 1 | extra, "full description of the change", root);
    Error e;
    for (const char* f : files) {
      DmrRev r;
      r.REdfile = f;
      r.RErev = ++revs[f];
      r.REchange = number;
      r.REafile = f;
      dm->SubmitRev(nullptr, nullptr, r, 0, &e);
    }
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  void Pending(int number, const char* user, int extra = 0) {
    NewChange(number, user, extra, "pending", "");
  }

  // The change numbers listed for arg as bob, and the way taken.
  std::vector<int> List(const char* arg, const DmpChangesOptions& o, char* way = nullptr,
                        int access = kDmAccessList) {
    Error e;
    Mapper(arg, access, kDmArgAtOrBefore, "changes", mapper, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    DmpChanges p(mapper.get(), arg != nullptr, o, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    if (way) *way = p.Way();
    std::vector<int> out;
    while (DmrChange* c = p.Next()) out.push_back(c->CHchange);
    return out;
  }

  void HideSecret() {
    DbArray rows(DmtTableList()[kDmtTabProtect].schema);
    const struct {
      int flag;
      const char* path;
    } lines[] = {{0, "//..."}, {1, "//depot/secret/..."}};
    for (const auto& l : lines) {
      DmrProtect p;
      p.PRuser = "*";
      p.PRhost = "*";
      p.PRperm = 0xff;
      p.PRmapflag = l.flag;
      p.PRdfile = l.path;
      rows.Add(reinterpret_cast<char*>(&p));
    }
    Error e;
    dm->PutProtections(rows, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  std::map<std::string, int> revs;
};

TEST_F(ChangesProc, TheWayFollowsTheArgumentAndTheCountUnderThePath) {
  Change(1, "alice", {"//depot/a/x.h", "//depot/a/y.h", "//depot/a/z.h"});
  Change(2, "alice", {"//depot/a/main.c"});
  Pending(3, "alice");
  qxtunable.Set("dm.changes.thresh2=2");
  struct Case {
    const char* arg;
    char way;
    std::vector<int> changes;
  } cases[] = {
      {nullptr, 'E', {3, 2, 1}},
      {"@2,@3", 'E', {3, 2}},
      {"//depot/a/*.c", 'B', {2}},
      {"//depot/a/...", 'A', {2, 1}},
      {"//depot/a/...@1", 'B', {1}},
  };
  DmpChangesOptions o;
  for (const Case& c : cases) {
    char way = 0;
    EXPECT_EQ(List(c.arg, o, &way), c.changes) << (c.arg ? c.arg : "none");
    EXPECT_EQ(way, c.way) << (c.arg ? c.arg : "none");
  }

  // Three rows of the path's range rejected before one passes: past a
  // budget of two the count gives up and the change table is used, with
  // no error.
  qxtunable.Set("dm.changes.thresh1=2");
  char way = 0;
  EXPECT_EQ(List("//depot/a/*.c", o, &way), (std::vector<int>{2}));
  EXPECT_EQ(way, 'A');
}

TEST_F(ChangesProc, UsersLimitsAndDescriptions) {
  Change(1, "alice", {"//depot/a"});
  Change(2, "bob", {"//depot/b"});
  Change(3, "carol", {"//depot/c"});
  DmpChangesOptions o;
  StrRef notBob("-bob");
  o.user = &notBob;
  EXPECT_EQ(List(nullptr, o), (std::vector<int>{3, 1}));
  o = DmpChangesOptions();
  o.max = 1;
  EXPECT_EQ(List(nullptr, o), (std::vector<int>{3}));

  o = DmpChangesOptions();
  o.shortDesc = 1;
  Error e;
  Mapper(nullptr, kDmAccessList, kDmArgAtOrBefore, "changes", mapper, &e);
  DmpChanges p(mapper.get(), 0, o, &e);
  DmrChange* c = p.Next();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(p.Description(*c).Text()), "full description of the change");
}

TEST_F(ChangesProc, RestrictedChangesOfOthersNeedAVisibleFile) {
  HideSecret();
  Change(1, "alice", {"//depot/secret/s"}, 4, "//depot/secret/s");
  Change(2, "alice", {"//depot/open/o"}, 4, "//depot/open/o");
  Pending(3, "alice", 4);
  Change(4, "bob", {"//depot/secret/mine"}, 4, "//depot/secret/mine");
  DmpChangesOptions o;
  EXPECT_EQ(List(nullptr, o), (std::vector<int>{4, 2}));
  // A range alone finds rows outside the file mapping: they are tested too.
  EXPECT_EQ(List("@1,@999999", o), (std::vector<int>{4, 2}));
  o.all = 1;
  EXPECT_EQ(List(nullptr, o, nullptr, kDmAccessAdmin), (std::vector<int>{4, 3, 2, 1}));
}

}  // namespace
