#include "server/dm/proc/dmpverify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/dm/dmlimitrev.h"
#include "support/error.h"
#include "tests/server/dm/proc/workspacetest.h"

namespace {

class DmpVerifyTest : public DmWorkspaceTest {
 protected:
  // Batches of a verify over arg: each batch's "file#rev" rows, and what
  // the last one said when it held none.
  std::vector<std::vector<std::string>> Batches(const char* arg, int mode, int perArchive,
                                                int max, int batch, std::string* empty = nullptr) {
    std::vector<std::vector<std::string>> out;
    Error e;
    DmFileMapper* fm = Mapper(arg, kDmAccessAdmin, kDmArgPlain, "verify", mapper, &e);
    EXPECT_TRUE(fm) << Messages(e);
    DmrRev at;
    bool resume = false;
    for (int guard = 0; fm && guard < 10; ++guard) {
      DmrRev next;
      DmpVerify v(fm, mode, perArchive, max, batch, resume ? &at : nullptr, &next, &e);
      EXPECT_FALSE(e.Test()) << Messages(e);
      out.emplace_back();
      while (DmrRev* r = v.Next())
        out.back().push_back(std::string(r->REdfile.Text()) + "#" + std::to_string(r->RErev));
      if (empty) {
        Error m;
        v.EmptyResult(nullptr, &m);
        *empty = Messages(m);
      }
      if (!v.More()) break;
      at = next;
      resume = true;
    }
    return out;
  }
  using B = std::vector<std::vector<std::string>>;
};

TEST_F(DmpVerifyTest, BatchesResumeWhereThePreviousOneStopped) {
  Revs("//depot/a", 3);
  Revs("//depot/b", 2);
  EXPECT_EQ(Batches("//depot/...", kDmpVerifyAll, 0, 0, 2),
            (B{{"//depot/a#3", "//depot/a#2"}, {"//depot/a#1", "//depot/b#2"}, {"//depot/b#1"}}));
  // The limit ends the argument, with no batch to follow.
  EXPECT_EQ(Batches("//depot/...", kDmpVerifyAll, 0, 1, 2), (B{{"//depot/a#3"}}));
  EXPECT_EQ(Batches("//depot/...", kDmpVerifyAll, 0, 0, 0).front().size(), 5u);
}

TEST_F(DmpVerifyTest, ModesChooseTheRevisions) {
  Revs("//depot/a", 2, DmtActDelete);
  Revs("//depot/b", 2);
  // b#2 lacks a size, b#1 a digest.
  for (int rev : {1, 2}) {
    DmrRev r;
    r.REdfile = "//depot/b";
    r.RErev = rev;
    Error e;
    dm->GetRev(r, &e);
    if (rev == 1) r.REdigest[0] = 0;
    else r.REsize = -1;
    dm->PutRev(r, 0, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  EXPECT_EQ(Batches("//depot/...", kDmpVerifyAll, 0, 0, 0),
            (B{{"//depot/a#2", "//depot/a#1", "//depot/b#2", "//depot/b#1"}}));
  EXPECT_EQ(Batches("//depot/...", kDmpVerifyContent, 0, 0, 0),
            (B{{"//depot/a#1", "//depot/b#2", "//depot/b#1"}}));
  EXPECT_EQ(Batches("//depot/...", kDmpVerifyMissing, 0, 0, 0),
            (B{{"//depot/b#2", "//depot/b#1"}}));
  std::string empty;
  EXPECT_EQ(Batches("//depot/a", kDmpVerifyMissing, 0, 0, 0, &empty), (B{{}}));
  EXPECT_EQ(empty, "File(s) already have digests.\n");
  Batches("//depot/nothing", kDmpVerifyMissing, 0, 0, 0, &empty);
  EXPECT_EQ(empty, "No such file(s).\n");
}

TEST_F(DmpVerifyTest, OnePerArchiveReadsASharedArchiveOnce) {
  Revs("//depot/a", 1);
  DmrRev copy;
  copy.REdfile = "//depot/b";
  copy.RErev = 1;
  copy.REaction = DmtActBranch;
  copy.REchange = ++change;
  copy.REalazy = 1;
  copy.REafile = "//depot/a";
  Error e;
  dm->SubmitRev(nullptr, nullptr, copy, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Batches("//depot/...", kDmpVerifyContent, 1, 0, 0), (B{{"//depot/a#1"}}));
  EXPECT_EQ(Batches("//depot/...", kDmpVerifyContent, 0, 0, 0).front().size(), 2u);
}

TEST_F(DmpVerifyTest, RowsReadAsTheirMessage) {
  Revs("//depot/a", 1);
  Error e;
  DmFileMapper* fm = Mapper("//depot/a", kDmAccessAdmin, kDmArgPlain, "verify", mapper, &e);
  ASSERT_TRUE(fm) << Messages(e);
  DmpVerify v(fm, kDmpVerifyAll, 0, 0, 0, nullptr, nullptr, &e);
  DmrRev* r = v.Next();
  ASSERT_TRUE(r);
  StrRef bad("BAD!");
  Error m;
  v.FormatRow(*r, &bad, 2, &m);
  EXPECT_EQ(Messages(m),
            "//depot/a#1 - edit change 1 (text) 01000000000000000000000000000000 BAD!\n");
  m.Clear();
  v.FormatRow(*r, nullptr, 2, &m);
  EXPECT_EQ(Messages(m), "//depot/a#1 - edit change 1 (text) 01000000000000000000000000000000\n");
}

}  // namespace
