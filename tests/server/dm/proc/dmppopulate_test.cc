// The populate procedure over a depot written straight into the tables:
// the rows it plans for a target, when a target shares the source's
// archive, and what it refuses.

#include "server/dm/proc/dmppopulate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/msgdm.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class PopProc : public DmWorkspaceTest {
 protected:
  struct Planned {
    std::vector<DmpPopRow> rows;
    std::string error;
    std::string pattern, description;
    int copies = 0;
  };
  Planned Run(const char* from, const char* to, DmpPopArgs a = DmpPopArgs()) {
    Planned out;
    Error e;
    DmFileMapper* tm = Mapper(to, kDmAccessWrite, kDmArgEscaped, "user-populate", mapper, &e);
    EXPECT_TRUE(tm) << Messages(e);
    DmFileMapper src;
    src.Init(dm.get(), env.get(), caller.get(), kDmAccessBranch, &e);
    StrBuf f(from);
    src.SetArg(&f, kDmArgNoRange, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    DmpPop pop(&src, &src, tm, a, &e);
    if (e.Test()) {
      out.error = Messages(e);
      EXPECT_EQ(pop.Count(), 0);
      return out;
    }
    while (DmpPopRow* r = pop.Next()) out.rows.push_back(*r);
    while (pop.NextToCopy()) ++out.copies;
    if (out.rows.empty()) {
      StrBuf t(to);
      pop.EmptyResult(&f, &t, &e);
      out.error = Messages(e);
    }
    out.pattern = pop.PathPattern().Text();
    out.description = pop.Description().Text();
    return out;
  }
};

TEST_F(PopProc, HeadsBranchedAndDeletedOnesOnlyWithForce) {
  Revs("//depot/main/a", 3);
  Revs("//depot/main/gone", 2, DmtActDelete);
  Planned p = Run("//depot/main/...", "//depot/rel/...");
  ASSERT_EQ(p.rows.size(), 1u) << p.error;
  const DmpPopRow& a = p.rows[0];
  EXPECT_STREQ(a.rev.REdfile.Text(), "//depot/rel/a");
  EXPECT_EQ(a.rev.RErev, 1);
  EXPECT_EQ(a.rev.REaction, DmtActBranch);
  EXPECT_EQ(a.source.RErev, 3);
  EXPECT_EQ(a.rev.REsize, a.source.REsize);
  EXPECT_EQ(a.integ.INhow, DmtHowBranchFrom);
  EXPECT_EQ(a.integ.INsfrev, 0);
  EXPECT_EQ(a.integ.INefrev, 3);
  EXPECT_EQ(a.integ.INetrev, 1);
  EXPECT_EQ(p.pattern, "//depot/rel/*");
  EXPECT_EQ(p.description, "Populate //depot/rel/... from //depot/main/....\n");

  DmpPopArgs force;
  force.includeDeleted = 1;
  p = Run("//depot/main/...", "//depot/rel/...", force);
  ASSERT_EQ(p.rows.size(), 2u) << p.error;
  const DmpPopRow& gone = p.rows[1];
  EXPECT_STREQ(gone.rev.REdfile.Text(), "//depot/rel/gone");
  EXPECT_EQ(gone.rev.REaction, DmtActDelete);
  EXPECT_EQ(gone.integ.INhow, 8);
  EXPECT_EQ(gone.rev.REalazy, 0);
  // A delete has no content to copy.
  EXPECT_EQ(p.copies, 0);
}

TEST_F(PopProc, OnlyDeletedHeadsGiveNothingToBranch) {
  Revs("//depot/main/gone", 2, DmtActDelete);
  Planned p = Run("//depot/main/...", "//depot/rel/...");
  EXPECT_TRUE(p.rows.empty());
  EXPECT_EQ(p.error, "//depot/main/... - no such file(s).\n");
}

TEST_F(PopProc, SharedArchiveOrACopyByStorageKind) {
  struct Case {
    int atype;
    bool lazy;
  } cases[] = {
      {1, true}, {3, true}, {4, false}, {6, false}, {0x81, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atype);
    std::string src = "//depot/k" + std::to_string(c.atype) + "/f";
    std::string dst = "//depot/t" + std::to_string(c.atype) + "/...";
    Revs(src.c_str(), 2, DmtActEdit, 0, c.atype);
    Planned p = Run(("//depot/k" + std::to_string(c.atype) + "/...").c_str(), dst.c_str());
    ASSERT_EQ(p.rows.size(), 1u) << p.error;
    const DmrRev& r = p.rows[0].rev;
    EXPECT_EQ(r.REalazy, c.lazy ? 1 : 0);
    EXPECT_EQ(r.REatype, c.atype);
    EXPECT_EQ(p.copies, c.lazy ? 0 : 1);
    if (c.lazy) {
      EXPECT_STREQ(r.REafile.Text(), src.c_str());
      EXPECT_STREQ(r.REarev.Text(), p.rows[0].source.REarev.Text());
    } else {
      EXPECT_STREQ(r.REafile.Text(), r.REdfile.Text());
      EXPECT_STREQ(r.REarev.Text(), "1.1");
    }
  }
}

TEST_F(PopProc, AnyTargetRevisionRefusesTheWhole) {
  Revs("//depot/main/a", 1);
  Revs("//depot/main/b", 1);
  Revs("//depot/rel/deep/old", 1, DmtActDelete);
  Planned p = Run("//depot/main/...", "//depot/rel/...");
  EXPECT_TRUE(p.rows.empty());
  EXPECT_EQ(p.error, "Can't populate target path when files already exist.\n");
}

TEST_F(PopProc, MaxFilesAndPattern) {
  Revs("//depot/main/a", 1);
  Revs("//depot/main/x/b", 1);
  DmpPopArgs one;
  one.maxFiles = 1;
  Planned p = Run("//depot/main/...", "//depot/rel/...", one);
  ASSERT_EQ(p.rows.size(), 1u);
  EXPECT_STREQ(p.rows[0].rev.REdfile.Text(), "//depot/rel/a");
  p = Run("//depot/main/...", "//depot/rel/...");
  ASSERT_EQ(p.rows.size(), 2u);
  EXPECT_EQ(p.pattern, "//depot/rel/...");
}

TEST_F(PopProc, TargetsTheUserMayNotWriteAreLeftOut) {
  Revs("//depot/main/a", 1);
  Protect({{0xff, 0, "//..."}, {0x1f, 1, "//depot/rel/..."}});
  Planned p = Run("//depot/main/...", "//depot/rel/...");
  EXPECT_TRUE(p.rows.empty());
  EXPECT_EQ(p.error, "//depot/rel/... - no permission for operation on file(s).\n");
}

}  // namespace
