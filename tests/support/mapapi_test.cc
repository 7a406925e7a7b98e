/*
 * Checks the public view-mapping interface by inserting lines, reading them back and translating
 * paths in both directions. Later lines take precedence, and the lines read back are those left
 * after disambiguation, including exclusions that were never inserted. Joins build a new map that
 * the caller deletes.
 */
#include "support/mapapi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error.h"

namespace {

// The type value serves as an index into the prefixes, so the order include, exclude, overlay
// matters here.
std::vector<std::string> Lines(MapApi& m) {
  static const char* const types[] = {"", "-", "+"};
  std::vector<std::string> v;
  for (int i = 0; i < m.Count(); ++i)
    v.push_back(std::string(types[m.GetType(i)]) + m.GetLeft(i)->Text() + " " + m.GetRight(i)->Text());
  return v;
}

// Turns a failed translation into "(none)", so that one string comparison covers both the result
// and its absence.
std::string Tr(MapApi& m, const char* path, MapDir d) {
  StrBuf out;
  return m.Translate(StrRef(path), out, d) ? std::string(out.Text()) : "(none)";
}

TEST(MapApi, DisambiguatesBeforeEveryQuery) {
  struct Case {
    std::vector<std::vector<const char*>> inserts;  // left, right, type
    std::vector<std::string> want;
  } cases[] = {
      // An exclusion that overlaps nothing earlier does not survive.
      {{{"//d/a/...", "//c/a/...", ""}, {"//e/...", "//f/...", "-"}}, {"//d/a/... //c/a/..."}},
      {{{"//d/...", "//c/...", ""}, {"//d/y/...", "//c/x/...", ""}},
       {"//d/... //c/...", "-//d/x/... //c/x/...", "-//d/y/... //c/y/...", "//d/y/... //c/x/..."}},
      {{{"//d/...", "//c/...", ""}, {"//d/x/...", "//c/x/...", ""}}, {"//d/... //c/...", "//d/x/... //c/x/..."}},
      {{{"//d/...", "//c/...", ""}, {"//d/p/...", "//c/p/...", "-"}}, {"//d/... //c/...", "-//d/p/... //c/p/..."}},
      {{{"//d/...", "//c/...", ""}, {"//e/...", "//c/e/...", "+"}}, {"//d/... //c/...", "+//e/... //c/e/..."}},
  };
  // In the second case the later line claims //d/y on the left and //c/x on the right. The first
  // line must give up both, and since each claim cuts a different part of it, two exclusions
  // appear between the two lines.
  for (const Case& c : cases) {
    MapApi m;
    for (const auto& l : c.inserts) {
      std::string t = l[2];
      m.Insert(StrRef(l[0]), StrRef(l[1]), t == "-" ? MapTypeExclude : t == "+" ? MapTypeOverlay : MapTypeInclude);
    }
    EXPECT_EQ(Lines(m), c.want);
  }
}

TEST(MapApi, TranslatesBothWays) {
  MapApi m;
  m.Insert(StrRef("//depot/main/..."), StrRef("//ws/..."));
  m.Insert(StrRef("//depot/main/doc/..."), StrRef("//ws/doc/..."), MapTypeExclude);
  m.Insert(StrRef("//depot/rel/*.h"), StrRef("//ws/inc/*.h"));
  EXPECT_EQ(Tr(m, "//depot/main/a/b.c", MapDirLeftToRight), "//ws/a/b.c");
  EXPECT_EQ(Tr(m, "//ws/a/b.c", MapDirRightToLeft), "//depot/main/a/b.c");
  EXPECT_EQ(Tr(m, "//depot/main/doc/x", MapDirLeftToRight), "(none)");
  EXPECT_EQ(Tr(m, "//ws/doc/x", MapDirRightToLeft), "(none)");
  // Both the first and the third line could produce //ws/inc/x.h. The later one wins, so the way
  // back leads to rel and not to main.
  EXPECT_EQ(Tr(m, "//ws/inc/x.h", MapDirRightToLeft), "//depot/rel/x.h");
  // The main line gave up its inc/*.h to the later line.
  EXPECT_EQ(Tr(m, "//depot/main/inc/x.h", MapDirLeftToRight), "(none)");

  // The same pattern on both sides.
  MapApi same;
  same.Insert(StrRef("//x/..."));
  EXPECT_EQ(Tr(same, "//x/y", MapDirRightToLeft), "//x/y");
  same.Clear();
  EXPECT_EQ(same.Count(), 0);
}

TEST(MapApi, JoinComposesLeftToRight) {
  MapApi client, branch;
  client.Insert(StrRef("//depot/main/..."), StrRef("//ws/..."));
  branch.Insert(StrRef("//depot/main/..."), StrRef("//depot/rel/..."));

  // The client's right side (workspace) to the branch's... right side.
  MapApi* j = MapApi::Join(&client, MapDirRightToLeft, &branch, MapDirLeftToRight);
  ASSERT_EQ(j->Count(), 1);
  EXPECT_EQ(Tr(*j, "//ws/a.c", MapDirLeftToRight), "//depot/rel/a.c");
  delete j;

  MapApi second;
  second.Insert(StrRef("//ws/src/..."), StrRef("/home/u/src/..."));
  // Without directions the right side of the first map meets the left side of the second:
  // //depot/main/src/f becomes //ws/src/f, then /home/u/src/f. Paths outside src have no second
  // step and map to nothing.
  j = MapApi::Join(&client, &second);
  EXPECT_EQ(Tr(*j, "//depot/main/src/f", MapDirLeftToRight), "/home/u/src/f");
  EXPECT_EQ(Tr(*j, "//depot/main/other/f", MapDirLeftToRight), "(none)");
  delete j;
}

TEST(MapApi, LinesPastTheMatcherAreReported) {
  MapApi m;
  m.Insert(StrRef("//a/.../.../.../.../.../.../.../.../.../.../..."), StrRef("//b/..."));
  m.Insert(StrRef("//c/..."), StrRef("//d/..."));
  Error e;
  EXPECT_TRUE(m.LimitError(&e));
  // A line with too many wildcards drops out alone; the others go on translating.
  EXPECT_EQ(Tr(m, "//c/x", MapDirLeftToRight), "//d/x");
  EXPECT_EQ(Tr(m, "//a/1/2/3/4/5/6/7/8/9/10/11", MapDirLeftToRight), "(none)");
}

}  // namespace
