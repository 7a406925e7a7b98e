// The engine's shared definitions: how codes, overlap classes, chains of
// how codes, the bridge over a middle file and the extra resolves.

#include "server/dm/proc/integ/dminteg.h"

#include <gtest/gtest.h>

#include "support/tunable.h"
#include "tests/server/dm/proc/integ/integtest.h"

namespace {

TEST(IntegHow, MirrorsPairUpAndIntoCodesAreTheGivingSide) {
  const int pairs[][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 12}, {11, 13}, {14, 15},
                          {16, 17}, {18, 19}};
  for (const auto& p : pairs) {
    EXPECT_EQ(DmIntegMirror(p[0]), p[1]) << p[0];
    EXPECT_EQ(DmIntegMirror(p[1]), p[0]) << p[1];
  }
  int into = 0;
  for (int how = 0; how < kDmIntegHows; ++how) into += DmIntegIsInto(how);
  EXPECT_EQ(into, 10);
  for (int how : {1, 3, 5, 7, 9, 10, 11, 15, 17, 19}) EXPECT_TRUE(DmIntegIsInto(how)) << how;
  EXPECT_FALSE(DmIntegIsInto(20));
}

TEST(IntegHow, OverlapClassesOfTwoRanges) {
  struct Case {
    int qs, qe, rs, re, cls;
  } cases[] = {
      {0, 5, 2, 5, 3}, {2, 5, 2, 5, 4}, {3, 5, 2, 5, 5},  // same end
      {0, 7, 2, 5, 6}, {2, 7, 2, 5, 6}, {3, 7, 2, 5, 7},  // q reaches further
      {5, 7, 2, 5, 0},                                    // q starts at r's end
      {0, 2, 2, 5, 0}, {0, 3, 2, 5, 1}, {2, 3, 2, 5, 2}, {3, 4, 2, 5, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DmIntegOverlap(c.qs, c.qe, c.rs, c.re), c.cls) << c.qs << "," << c.qe << " " << c.rs << "," << c.re;
}

TEST(IntegHow, ChainsCombineByClassAndOverlap) {
  struct Case {
    bool forward;
    int first, second, overlap, how;
  } cases[] = {
      {true, 2, 2, 4, 4},     // a branch of a branch holds it as a copy
      {true, 2, 0, 3, 0},     // a branch, then a merge: a merge
      {true, 0, 2, 4, 0},     // a merge of a branch: a merge
      {true, 0, 0, 5, 10},    // merge after merge, middle index 2: nothing
      {true, 6, 2, 6, 6},     // ignored stays ignored
      {true, 8, 0, 3, 8},     // deletes carry through
      {true, 2, 8, 7, 8},
      {true, 2, 2, 2, 10},    // overlap out of the forward bounds
      {true, 10, 2, 4, 10},   // class 1 gives no credit
      {false, 2, 2, 4, 4},
      {false, 1, 0, 1, 10},   // reverse: middle index 4 of a merge's row
      {false, 3, 1, 5, 1},
      {false, 2, 2, 6, 10},   // overlap out of the reverse bounds
  };
  for (const Case& c : cases) {
    int got = c.forward ? DmIntegCombineHow(c.first, c.second, c.overlap)
                        : DmIntegCombineHowReverse(c.first, c.second, c.overlap);
    EXPECT_EQ(got, c.how) << (c.forward ? "fwd " : "rev ") << c.first << " " << c.second << " " << c.overlap;
  }
}

TEST(IntegBridge, LinksTheOuterFilesWhenTheMiddleRangesMeet) {
  // S#1,#3 was branched into X#1 (stored on X: branch from S); X#1 was
  // branched into T#1 (stored on X: branch into T).
  DmrInteged l = Integed("//x", "//s", 0, 3, 0, 1, 2);
  DmrInteged r = Integed("//x", "//t", 0, 1, 0, 1, 3, 7);
  DmrInteged fwd, rev;
  ASSERT_TRUE(DmIntegBridge(r, l, fwd, rev));
  EXPECT_STREQ(fwd.INtfile.Text(), "//t");
  EXPECT_STREQ(fwd.INffile.Text(), "//s");
  EXPECT_EQ(fwd.INsfrev, 0);
  EXPECT_EQ(fwd.INefrev, 3);
  EXPECT_EQ(fwd.INstrev, 0);
  EXPECT_EQ(fwd.INetrev, 1);
  EXPECT_EQ(fwd.INchange, 7);
  // A branch of a branch is a copy, which a branch into T makes a branch.
  EXPECT_EQ(fwd.INhow, 2);
  EXPECT_STREQ(rev.INtfile.Text(), "//s");
  EXPECT_STREQ(rev.INffile.Text(), "//t");
  EXPECT_EQ(rev.INsfrev, 0);
  EXPECT_EQ(rev.INefrev, 1);
  EXPECT_EQ(rev.INstrev, 0);
  EXPECT_EQ(rev.INetrev, 3);
  EXPECT_EQ(rev.INhow, 3);

  // X#2 went into T, but S only reached X#1.
  DmrInteged later = Integed("//x", "//t", 3, 4, 1, 2, 1);
  EXPECT_FALSE(DmIntegBridge(later, l, fwd, rev));
}

class ExtraResolves : public ::testing::Test {
 protected:
  void TearDown() override { qxtunable.Set("dm.resolve.attrib=1"); }
};

TEST_F(ExtraResolves, MarkAttributeAndTypeResolvesOrTakeTheSourceType) {
  const int text = 0x0000000, binary = 0x0010003, link = 0x0040000;
  struct Case {
    int attrib;
    const char* target;
    int workLot, srcLot, workType, srcType;
    int state, type;
  } cases[] = {
      {1, "//c/f", 0, 0, text, text, 0, text},
      {1, "//c/f", 5, 0, text, text, 1024, text},
      {1, "//c/f", 0, 5, text, text, 1024, text},
      {1, "//c/f", 5, 5, text, text, 0, text},
      {0, "//c/f", 5, 6, text, text, 0, text},        // attribute resolves off
      {1, "//c/f", 0, 0, text, binary, 4, text},      // mergeable types: a type resolve
      {1, "//c/f", 0, 0, text, link, 0, link},        // not mergeable: the source's type
      {1, "//c/other", 5, 6, text, link, 0, text},    // another file: nothing
  };
  for (const Case& c : cases) {
    qxtunable.Set(c.attrib ? "dm.resolve.attrib=1" : "dm.resolve.attrib=0");
    DmrResolve res;
    res.RStfile = c.target;
    DmrWorking w;
    w.WOcfile = "//c/f";
    w.WOtraitlot = c.workLot;
    w.WOtype = w.WOctype = c.workType;
    DmrRev src;
    src.REtraitlot = c.srcLot;
    src.REtype = c.srcType;
    DmIntegExtraResolves(res, w, src);
    EXPECT_EQ(res.RSstate, c.state) << c.workLot << "/" << c.srcLot << " " << c.srcType;
    EXPECT_EQ(w.WOtype, c.type) << c.workLot << "/" << c.srcLot << " " << c.srcType;
  }
}

}  // namespace
