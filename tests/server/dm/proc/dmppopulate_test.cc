// The populate procedure over a depot written straight into the tables:
// the rows it plans for a target, when a target shares the source's
// archive, and what it refuses.

#include "server/dm/proc/dmppopulate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/dm/dmtfiletype.h"
#include "support/msgdm.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

// Runs a populate over depot rows written into the tables and checks the plan, the refusal or the
// empty answer that comes back. Run builds a source and a target mapper, hands both to a DmpPop,
// drains its row walk and then its copy walk, and gathers the results in a Planned. Its DmpPop
// ends with the call, so the last test builds its own to rewind it and set values between walks.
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
    // The source is mapped under the branch right and the target under the write right, which lets
    // the protection tests close one side while the other stays open.
    src.Init(dm.get(), env.get(), caller.get(), kDmAccessBranch, &e);
    StrBuf f(from);
    src.SetArg(&f, kDmArgNoRange, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    DmpPop pop(&src, &src, tm, a, &e);
    // An error from the constructor is a refusal of the whole plan: no row may be counted, and
    // pattern and description stay empty.
    if (e.Test()) {
      out.error = Messages(e);
      EXPECT_EQ(pop.Count(), 0);
      return out;
    }
    while (DmpPopRow* r = pop.Next()) out.rows.push_back(*r);
    while (pop.NextToCopy()) ++out.copies;
    // Asked only when the walk gave no row, so error stays empty on success and a non-empty one
    // tells why nothing was planned.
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
  // The target begins at revision 1 however many the source has; here the source head is 3, and
  // the integration record covers 0 to 3 landing on 1.
  EXPECT_EQ(a.rev.RErev, 1);
  EXPECT_EQ(a.rev.REaction, DmtActBranch);
  EXPECT_EQ(a.source.RErev, 3);
  EXPECT_EQ(a.rev.REsize, a.source.REsize);
  EXPECT_EQ(a.integ.INhow, DmtHowBranchFrom);
  EXPECT_EQ(a.integ.INsfrev, 0);
  EXPECT_EQ(a.integ.INefrev, 3);
  EXPECT_EQ(a.integ.INetrev, 1);
  EXPECT_EQ(p.pattern, "//depot/rel/*");
  // Four dots at the end: three belong to the source path, the last one closes the sentence.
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
    // Whether the target points at the source's archive (lazy) or needs a copy of its own. 0x81
    // has the same low bits as 1, which is shared, yet must be copied, so the low bits alone can't
    // decide.
    bool lazy;
  } cases[] = {
      {1, true}, {3, true}, {4, false}, {6, false}, {0x81, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atype);
    // Each case gets its own directories, named by the decimal value: 0x81 uses //depot/k129 and
    // //depot/t129, so no case maps another's files.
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
  // The one target file is deleted, lies in a subdirectory and matches no source name, and still
  // nothing may be planned.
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
  // With a limit of one, the first file in path order is kept: a comes before x/b.
  EXPECT_STREQ(p.rows[0].rev.REdfile.Text(), "//depot/rel/a");
  p = Run("//depot/main/...", "//depot/rel/...");
  ASSERT_EQ(p.rows.size(), 2u);
  // One file straight under rel gave a pattern ending in a star; x/b lies a directory deeper, so
  // the pattern has to widen to three dots.
  EXPECT_EQ(p.pattern, "//depot/rel/...");
}

TEST_F(PopProc, TargetsTheUserMayNotWriteAreLeftOut) {
  Revs("//depot/main/a", 1);
  Protect({{0xff, 0, "//..."}, {0x1f, 1, "//depot/rel/..."}});
  Planned p = Run("//depot/main/...", "//depot/rel/...");
  EXPECT_TRUE(p.rows.empty());
  // The answer names the target argument here; when the source is what the user may not see, it
  // names the source.
  EXPECT_EQ(p.error, "//depot/rel/... - no permission for operation on file(s).\n");
}

// A source under the branch right but not the list right is named by no
// listing, and no populate branches it either: it is answered as a
// missing one.
TEST_F(PopProc, SourcesTheUserMayNotListAreLeftOut) {
  Revs("//depot/main/a", 1);
  Protect({{0xff, 0, "//depot/rel/..."}, {0x04, 0, "//depot/main/..."}});
  Planned p = Run("//depot/main/...", "//depot/rel/...");
  EXPECT_TRUE(p.rows.empty());
  EXPECT_EQ(p.error, "//depot/main/... - no such file(s).\n");
}

// A populate of many files: each walk gives every row it should, whole,
// across many blocks of the packed rows, and later walks carry what the
// handler decided after the plan.
TEST_F(PopProc, EveryWalkOfManyRowsSeesEveryRowAndTheHandlersDecisions) {
  const std::string deep(200, 'p');
  const int kFiles = 1200;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    // Counting from 10000 keeps five digits up to f11199, so path order is number order and the
    // walk's n-th row is file n.
    names.push_back(deep + "/f" + std::to_string(10000 + i));
    // Every third kept as its latest revision only (a copy of its own),
    // every fifth a keyword file.
    Revs(("//depot/main/" + names.back()).c_str(), 1 + i % 2, DmtActEdit,
         i % 5 ? 0 : kFtKeywordAll, i % 3 ? 1 : 4);
  }
  Error e;
  DmFileMapper* tm = Mapper("//depot/rel/...", kDmAccessWrite, kDmArgEscaped, "user-populate",
                            mapper, &e);
  ASSERT_TRUE(tm) << Messages(e);
  DmFileMapper src;
  src.Init(dm.get(), env.get(), caller.get(), kDmAccessBranch, &e);
  StrBuf f("//depot/main/...");
  src.SetArg(&f, kDmArgNoRange, &e);
  DmpPop pop(&src, &src, tm, DmpPopArgs(), &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  ASSERT_EQ(pop.Count(), kFiles);

  auto check = [&](const DmpPopRow& r, int i, const char* arev, int change, int lot) {
    SCOPED_TRACE(i);
    const std::string target = "//depot/rel/" + names[static_cast<size_t>(i)];
    const std::string source = "//depot/main/" + names[static_cast<size_t>(i)];
    EXPECT_EQ(r.rev.REdfile, target.c_str());
    EXPECT_EQ(r.integ.INtfile, target.c_str());
    EXPECT_EQ(r.integ.INffile, source.c_str());
    EXPECT_EQ(r.source.REdfile, source.c_str());
    EXPECT_EQ(r.source.RErev, 1 + i % 2);
    EXPECT_EQ(r.integ.INefrev, 1 + i % 2);
    EXPECT_EQ(r.rev.REtype, i % 5 ? 0 : kFtKeywordAll);
    EXPECT_EQ(r.rev.REalazy, i % 3 ? 1 : 0);
    EXPECT_EQ(r.rev.REafile, (i % 3 ? source : target).c_str());
    // A shared row keeps the source's archive revision whatever is set later; arev applies just to
    // the copied rows, where i is a multiple of 3.
    EXPECT_EQ(r.rev.REarev, i % 3 ? r.source.REarev.Text() : arev);
    EXPECT_EQ(r.rev.REchange, change);
    EXPECT_EQ(r.integ.INchange, change);
    EXPECT_EQ(r.rev.REtraitlot, lot);
  };
  // A row's file number, from the end of its name.
  auto number = [](const DmpPopRow& r) {
    // The last five characters less 10000: a name ending in f11199 gives 1199.
    return std::stoi(r.rev.REdfile.Text() + r.rev.REdfile.Length() - 5) - 10000;
  };
  // No rewind comes between these loops, so each walk must keep its own position and start at the
  // first row after another has run out.
  std::vector<int> copied, typed;
  for (int i = 0; DmpPopRow* r = pop.Next(); ++i) {
    check(*r, i, "1.1", 0, 0);
    // Stops at the first bad row, as one fault could otherwise be reported for up to 1200 of them.
    if (HasFailure()) return;
  }
  while (DmpPopRow* r = pop.NextToCopy()) copied.push_back(number(*r));
  while (DmpPopRow* r = pop.NextTyped()) typed.push_back(number(*r));
  std::vector<int> wantCopied, wantTyped;
  for (int i = 0; i < kFiles; ++i) {
    if (i % 3 == 0) wantCopied.push_back(i);
    if (i % 5 == 0) wantTyped.push_back(i);
  }
  EXPECT_EQ(copied, wantCopied);
  EXPECT_EQ(typed, wantTyped);

  // The copies were written under change 7; the rows were submitted in
  // change 9 and the second row's attributes got a lot of their own.
  pop.SetCopyChange(7);
  // Two different changes show which field takes which: copied archives become 1.7, while the
  // revision and integration rows carry 9.
  pop.SetSubmitted(9, 1234);
  pop.Rewind();
  pop.Next();
  pop.Next();
  // Applies to the row Next gave last, so two calls after the rewind put lot 55 on row 1 and leave
  // the others at 0.
  pop.SetTraitLot(55);
  pop.Rewind();
  for (int i = 0; DmpPopRow* r = pop.Next(); ++i) {
    check(*r, i, "1.7", 9, i == 1 ? 55 : 0);
    EXPECT_EQ(r->rev.REdate, 1234);
    if (HasFailure()) return;
  }
  // The copy walk ran to its end above and has a rewind of its own; file 0, a copied one, must
  // come first again with the new archive revision.
  pop.RewindCopies();
  DmpPopRow* first = pop.NextToCopy();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->rev.REarev, "1.7");
}

}  // namespace
