/*
 * Feeds stream path rows to StreamViewGen and checks the client and branch views that come out,
 * first directly and then through the data manager with paths stored in tables; the ViewHash table
 * is tested on its own. Client and Branch each make a new generator, feed it rows ordered from the
 * child stream up to the top, and build one view. Text writes a view out as lines, and From asks
 * where a single client file comes from. Errors in feeding a row fail inside Feed, while the
 * caller's Error goes only to the build.
 */
#include "server/dm/streamviewgen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdb.h"
#include "support/msgdm.h"
#include "support/tunable.h"
#include "tests/server/db/dbtest.h"
#include "tests/server/dm/dmstreamtest.h"

namespace {

// One path row as AddPath takes it; a parent of "none" marks the top stream. The members are bare
// pointers, so text built at run time must outlive the rows.
struct Line {
  const char* stream;
  const char* parent;
  int isVirtual;
  int type;
  const char* view;
  const char* depot;
};

typedef std::vector<Line> Lines;

// Path rows of a small hierarchy: //ace/main at the top.
const Line kMainShare = {"//ace/main", "none", 0, SptShare, "...", ""};
const Line kDevShare = {"//ace/dev", "//ace/main", 0, SptShare, "...", ""};

// A fresh Error for each row ties a failure to that row. The ASSERT leaves only this function, so
// after a failed row the caller still builds from the rows fed so far.
void Feed(StreamViewGen& g, const Lines& lines) {
  for (const Line& l : lines) {
    Error e;
    g.AddPath(StrRef(l.stream), StrRef(l.parent), l.isVirtual, l.type, StrRef(l.view),
              StrRef(l.depot), &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
}

// The generator is gone when this returns, so the map handed to the caller has to stand without
// it.
std::unique_ptr<MapTable> Client(const Lines& lines, const char* client, Error* e) {
  StreamViewGen g;
  Feed(g, lines);
  return std::unique_ptr<MapTable>(g.BuildClientView(StrRef(client), e));
}

std::unique_ptr<MapTable> Branch(const Lines& lines, int keepAll, Error* e) {
  StreamViewGen g;
  Feed(g, lines);
  return std::unique_ptr<MapTable>(g.BuildBranchView(e, keepAll));
}

// The lines of a view as a view is written, each line overriding those
// before it; "-" marks an exclusion.
std::vector<std::string> Text(MapTable& t) {
  std::vector<std::string> out;
  // Index 0 holds the line with the highest precedence. Counting down puts it last, which is where
  // a written view has its overriding line.
  for (int i = t.Count() - 1; i >= 0; --i) {
    MapItem* m = t.Get(i);
    std::string s = MapTable::GetFlag(m) == MapFlagUnmap ? "-" : "";
    s += std::string(m->Ths(LHS)->GetText()) + " " + m->Ths(RHS)->GetText();
    out.push_back(s);
  }
  return out;
}

// The depot file a client file comes from; "" when it is not mapped.
std::string From(MapTable& t, const char* clientPath) {
  StrBuf to;
  // The client side is the right half of each line, so the lookup runs from right to left.
  return t.Translate(RHS, StrRef(clientPath), to) ? to.Text() : "";
}

TEST(StreamViewGen, MainlineSharingEverything) {
  Error e;
  // An empty client name leaves the right side relative, "..." instead of "//c1/...".
  auto relative = Client({kMainShare}, "", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Text(*relative), (std::vector<std::string>{"//ace/main/... ..."}));

  auto c1 = Client({kMainShare}, "c1", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Text(*c1), (std::vector<std::string>{"//ace/main/... //c1/..."}));
}

// Each case: a hierarchy, and the depot file each file of client c1 comes
// from ("" for none).
TEST(StreamViewGen, ClientViewsTakeEachPathFromTheRightLevel) {
  struct Probe {
    const char* client;
    const char* depot;
  };
  // Rows go from child to parent. An import without a depot path in dev takes lib/x.h from its
  // parent main, while the same import in main, which has no parent, takes it from main itself;
  // src/a.c still comes from dev in both. A virtual stream has no depot path of its own in the
  // result: //c1/src/a.c passes through //ace/v to //ace/dev/src/a.c. When that stream shares only
  // src/..., doc/x maps nowhere, even though both levels above share it.
  struct Case {
    const char* name;
    Lines lines;
    std::vector<Probe> probes;
  } cases[] = {
      {"isolated path from the child's own path",
       {kDevShare, {"//ace/dev", "//ace/main", 0, SptIsolate, "bin/...", ""}, kMainShare},
       {{"//c1/bin/a.o", "//ace/dev/bin/a.o"}, {"//c1/src/a.c", "//ace/dev/src/a.c"}}},
      {"import without a depot path comes from the importing level's donor",
       {kDevShare, {"//ace/dev", "//ace/main", 0, SptImport, "lib/...", ""}, kMainShare},
       {{"//c1/lib/x.h", "//ace/main/lib/x.h"}, {"//c1/src/a.c", "//ace/dev/src/a.c"}}},
      {"import at the top comes from the top's own path",
       {kDevShare, {"//ace/main", "none", 0, SptImport, "lib/...", ""}, kMainShare},
       {{"//c1/lib/x.h", "//ace/main/lib/x.h"}, {"//c1/src/a.c", "//ace/dev/src/a.c"}}},
      {"import with a depot path goes through the level's own lines",
       {kDevShare, {"//ace/dev", "//ace/main", 0, SptImport, "lib/...", "//other/lib/..."},
        kMainShare},
       {{"//c1/lib/x.h", "//other/lib/x.h"}, {"//c1/src/a.c", "//ace/dev/src/a.c"}}},
      {"an exclusion in the parent wins over the child's share",
       {kDevShare, kMainShare, {"//ace/main", "none", 0, SptExclude, "tmp/...", ""}},
       {{"//c1/tmp/x", ""}, {"//c1/src/a.c", "//ace/dev/src/a.c"}}},
      {"an exclusion in the child wins over the parent's share",
       {kDevShare, {"//ace/dev", "//ace/main", 0, SptExclude, "doc/...", ""}, kMainShare},
       {{"//c1/doc/x", ""}, {"//c1/src/a.c", "//ace/dev/src/a.c"}}},
      {"an exclusion wins over an import",
       {kDevShare, {"//ace/dev", "//ace/main", 0, SptImport, "lib/...", ""}, kMainShare,
        {"//ace/main", "none", 0, SptExclude, "lib/...", ""}},
       {{"//c1/lib/x.h", ""}, {"//c1/src/a.c", "//ace/dev/src/a.c"}}},
      {"remapped lines move client paths",
       {kDevShare, {"//ace/dev", "//ace/main", 0, SptRemapped, "source/...", "src/..."},
        kMainShare},
       {{"//c1/source/a.c", "//ace/dev/src/a.c"}, {"//c1/inc/a.h", "//ace/dev/inc/a.h"}}},
      {"a virtual stream submits to its parent's path",
       {{"//ace/v", "//ace/dev", 1, SptShare, "...", ""}, kDevShare, kMainShare},
       {{"//c1/src/a.c", "//ace/dev/src/a.c"}}},
      {"a virtual stream narrows what it shares",
       {{"//ace/v", "//ace/dev", 1, SptShare, "src/...", ""}, kDevShare, kMainShare},
       {{"//c1/src/a.c", "//ace/dev/src/a.c"}, {"//c1/doc/x", ""}}},
  };
  for (const Case& c : cases) {
    Error e;
    auto v = Client(c.lines, "c1", &e);
    ASSERT_FALSE(e.Test()) << c.name << ": " << Messages(e);
    // A failed probe prints the whole view, since the wrong answer alone does not show which line
    // won.
    std::string all;
    for (const std::string& s : Text(*v)) all += "\n  " + s;
    for (const Probe& p : c.probes) EXPECT_EQ(From(*v, p.client), p.depot) << c.name << all;
  }
}

TEST(StreamViewGen, ExclusionLinesAreExclusions) {
  Error e;
  auto v = Client({kDevShare, kMainShare, {"//ace/main", "none", 0, SptExclude, "tmp/...", ""}},
                  "c1", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // The parent states the exclusion, yet it is written with the child's depot path, because it has
  // to cancel part of the child's share line. For the same reason it must come after that line.
  EXPECT_EQ(Text(*v), (std::vector<std::string>{"//ace/dev/... //c1/...",
                                                "-//ace/dev/tmp/... //c1/tmp/..."}));
}

TEST(StreamViewGen, IgnoredNamesAreExcludedInBothViews) {
  // The four dots are the wildcard "..." followed by ".tmp", so the pattern matches names with
  // that ending at any depth.
  const Lines lines = {kMainShare, {"//ace/main", "none", 0, SptIgnored, "....tmp", "....tmp"}};
  Error e;
  auto client = Client(lines, "c1", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  // The ignore line is rooted at the depot //ace, not at the stream, so its left side reaches
  // further than the share line it overrides.
  EXPECT_EQ(Text(*client),
            (std::vector<std::string>{"//ace/main/... //c1/...", "-//ace/....tmp //c1/....tmp"}));
  EXPECT_EQ(From(*client, "//c1/a/b.tmp"), "");
  EXPECT_EQ(From(*client, "//c1/a/b.c"), "//ace/main/a/b.c");

  // With a mainline alone, the branch view maps the stream onto itself, and the ignore line has
  // the same path on both sides.
  auto branch = Branch(lines, 0, &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(Text(*branch), (std::vector<std::string>{"//ace/main/... //ace/main/...",
                                                     "-//ace/....tmp //ace/....tmp"}));
}

TEST(StreamViewGen, BranchViewMapsOnlyWhatEveryLevelShares) {
  const Lines lines = {kDevShare,
                       {"//ace/dev", "//ace/main", 0, SptIsolate, "bin/...", ""},
                       {"//ace/dev", "//ace/main", 0, SptImport, "lib/...", ""},
                       kMainShare};
  // Only dev marks bin/... and lib/... as isolated and imported. With keepAll 0 both turn into
  // exclusions behind the share line, so they take no part in branching; with 1 they become
  // ordinary mappings to the parent.
  struct Case {
    int keepAll;
    std::vector<std::string> want;
  } cases[] = {
      {0,
       {"//ace/dev/... //ace/main/...", "-//ace/dev/bin/... //ace/main/bin/...",
        "-//ace/dev/lib/... //ace/main/lib/..."}},
      {1,
       {"//ace/dev/... //ace/main/...", "//ace/dev/bin/... //ace/main/bin/...",
        "//ace/dev/lib/... //ace/main/lib/..."}},
  };
  for (const Case& c : cases) {
    Error e;
    auto v = Branch(lines, c.keepAll, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    EXPECT_EQ(Text(*v), c.want) << "keepAll " << c.keepAll;
    StrBuf to;
    // Here the lookup runs from left to right, child to parent. It also fills the buffer that the
    // next check reads, so the order of the two matters.
    EXPECT_EQ(v->Translate(LHS, StrRef("//ace/dev/src/a.c"), to) != nullptr, true);
    EXPECT_STREQ(to.Text(), "//ace/main/src/a.c");
  }
}

TEST(StreamViewGen, BadTypesAndMissingLevelsFailTheView) {
  // A stored type outside the table of path types is refused as it is
  // fed; the line takes no part in the view.
  for (int type : {7, 9, -1}) {
    StreamViewGen g;
    Error e;
    g.AddPath(StrRef("//ace/main"), StrRef("none"), 0, type, StrRef("odd/..."), StrRef(""), &e);
    EXPECT_TRUE(e.CheckId(MsgDm::StreamPathTypeBad)) << Messages(e);
    EXPECT_EQ(Messages(e), "Stream '//ace/main' has a path of unknown type " +
                               std::to_string(type) + " ('odd/...').\n");
    // A new Error is needed, because one that is already set would stop the client view. The same
    // generator goes on being used, which shows that the refused row left nothing behind.
    Error more;
    g.AddPath(StrRef("//ace/main"), StrRef("none"), 0, SptShare, StrRef("..."), StrRef(""), &more);
    std::unique_ptr<MapTable> v(g.BuildClientView(StrRef("c1"), &more));
    ASSERT_FALSE(more.Test()) << Messages(more);
    EXPECT_EQ(Text(*v), (std::vector<std::string>{"//ace/main/... //c1/..."}));
  }

  Error none;
  StreamViewGen g;
  // With no rows fed, the branch view is an empty map and not null, and the error is only a
  // warning.
  std::unique_ptr<MapTable> b(g.BuildBranchView(&none, 0));
  EXPECT_TRUE(none.CheckId(MsgDm::NoViewSpecForIndex)) << Messages(none);
  EXPECT_EQ(none.GetSeverity(), E_WARN);
  EXPECT_EQ(b->Count(), 0);

  // An error already set stops the client view before its first line.
  Error set;
  // This is the message checked as a warning just above, so even a warning set beforehand keeps
  // the client view empty.
  set.Set(MsgDm::NoViewSpecForIndex);
  auto stopped = Client({kMainShare}, "c1", &set);
  EXPECT_EQ(stopped->Count(), 0);
}

// Paths isolated at every level of a deep hierarchy combine at each join;
// past the mapping's limit a join keeps only part of its lines, which must
// fail the view, not make it empty.
TEST(StreamViewGen, JoinsPastTheMappingLimitFailTheView) {
  Lines lines;
  const int levels = 6;
  std::vector<std::string> streams, parents;
  for (int level = 0; level < levels; ++level) {
    streams.push_back("//ace/s" + std::to_string(level));
    // Level 0 is the lowest stream and its parent is level 1; level 5 is the top and gets "none".
    parents.push_back(level == levels - 1 ? "none" : "//ace/s" + std::to_string(level + 1));
  }
  const char* dirs[] = {"a/...", "b/...", "c/...", "d/..."};
  // The rows keep pointers into these strings, so both vectors must be complete first. A later
  // push_back could reallocate the vector and leave earlier pointers dangling.
  for (int level = 0; level < levels; ++level) {
    lines.push_back({streams[level].c_str(), parents[level].c_str(), 0, SptShare, "...", ""});
    for (const char* d : dirs)
      lines.push_back({streams[level].c_str(), parents[level].c_str(), 0, SptIsolate, d, ""});
  }
  // With the default limit the 30 rows, five for each of six levels, still fit. This run shows
  // that the failures below come from the lowered limit and not from the rows themselves.
  Error fits;
  auto v = Client(lines, "c1", &fits);
  ASSERT_FALSE(fits.Test()) << Messages(fits);
  EXPECT_EQ(From(*v, "//c1/a/x"), "//ace/s0/a/x");

  qxtunable.Set("map.joinmax1=20");
  Error e;
  auto cut = Client(lines, "c1", &e);
  // The tunable is global, so it is reset right after the build, before the checks, and later
  // builds see the normal limit.
  qxtunable.Unset("map.joinmax1");
  EXPECT_TRUE(e.CheckId(MsgDb::TooWild)) << Messages(e);
  // The client build has already set the other Error, so the branch build gets its own.
  Error b;
  qxtunable.Set("map.joinmax1=20");
  auto branch = Branch(lines, 0, &b);
  qxtunable.Unset("map.joinmax1");
  EXPECT_TRUE(b.CheckId(MsgDb::TooWild)) << Messages(b);
}

TEST(ViewHash, PickPrime) {
  // The result is a table size no smaller than the count: 19 still fits 19, 20 moves up to 37, and
  // 2798 jumps from 2797 to 9999. A count of 1000001 comes back unchanged.
  struct Case {
    int count, buckets;
  } cases[] = {{0, 19},       {19, 19},      {20, 37},         {2797, 2797},
               {2798, 9999},  {3000, 9999},  {999999, 999999}, {1000001, 1000001}};
  for (const Case& c : cases) EXPECT_EQ(ViewHash::PickPrime(c.count), c.buckets) << c.count;
}

TEST(ViewHash, FirstItemStaysAndCollisionsChain) {
  ViewHash h(ViewHash::PickPrime(3));
  StrBuf ab("ab"), ba("ba"), ab2("ab"), other("//x/...");
  int one = 1, two = 2, three = 3;
  // Two different keys with one hash are needed to force a collision below. The next checks pin
  // the arithmetic: an empty key gives the start value, and "a" adds its byte value 97 times
  // 80174.
  EXPECT_EQ(ViewHash::Hash(ab), ViewHash::Hash(ba)) << "the hash ignores byte order";
  EXPECT_EQ(ViewHash::Hash(StrRef("")), 122949829u);
  EXPECT_EQ(ViewHash::Hash(StrRef("a")), 122949829u + 97u * 80174u);

  h.Add(&ab, &one);
  h.Add(&ba, &two);
  // This key has the same text as the first but sits in another buffer, so keys must be compared
  // by content. The first value stays and the item count remains 2; the one conflict comes from
  // "ba", whose hash equals that of "ab".
  h.Add(&ab2, &three);
  EXPECT_EQ(h.Find(StrRef("ab")), &one);
  EXPECT_EQ(h.Find(StrRef("ba")), &two);
  EXPECT_EQ(h.Find(other), nullptr);
  EXPECT_EQ(h.Items(), 2);
  EXPECT_EQ(h.Conflicts(), 1);
}

// The generator behind the data manager's stream view: stored path sets of
// a development stream and its mainline, read from the tables.
class GeneratedStreamViews : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    // Install gets a factory and not a generator; the data manager's Generate calls in the tests
    // below reach StreamViewGen through it.
    StreamViewBuilder::Install(&StreamViewGen::Make);
  }
};

TEST_F(GeneratedStreamViews, AStoredPathOfUnknownTypeStopsBothViews) {
  AddStream("//ace/main", "none", DmtStreamMainline);
  AddStream("//ace/dev", "//ace/main");
  // The unknown type 12 is stored in the parent, while the views are asked for the child, so the
  // error has to come up from a level above the requested stream.
  SavePaths("//ace/main", "none", DmtStreamMainline, 3, {{SptShare, "...", ""}, {12, "x/...", ""}});
  SavePaths("//ace/dev", "//ace/main", DmtStreamDevelopment, 4, {{SptShare, "...", ""}});
  Error branch;
  std::unique_ptr<MapTable> b(dm->GenerateStreamView(StrRef("//ace/dev"), nullptr, 0, &branch));
  // The data manager gives null here, not a partial map. This differs from feeding the generator
  // directly, where a refused row is left out and the remaining rows still build a view.
  EXPECT_EQ(b, nullptr);
  EXPECT_TRUE(branch.CheckId(MsgDm::StreamPathTypeBad)) << Messages(branch);
  Error client;
  int changed = 0;
  std::unique_ptr<MapTable> c(
      dm->GenerateClientView(StrRef("c1"), StrRef("//ace/dev"), nullptr, 0, changed, &client));
  EXPECT_EQ(c, nullptr);
  EXPECT_TRUE(client.CheckId(MsgDm::StreamPathTypeBad)) << Messages(client);
}

TEST_F(GeneratedStreamViews, StoredHierarchyGivesTheBranchView) {
  AddStream("//ace/main", "none", DmtStreamMainline);
  AddStream("//ace/dev", "//ace/main");
  SavePaths("//ace/main", "none", DmtStreamMainline, 3, {{SptShare, "...", ""}});
  SavePaths("//ace/dev", "//ace/main", DmtStreamDevelopment, 4,
            {{SptShare, "...", ""}, {SptIsolate, "bin/...", ""}});
  // Each expected line starts with the map flag as a number: 1 is the exclusion that Text above
  // writes as "-", and 0 is a plain mapping. Thus bin/... changes from 1 to 0 when keepAll is set.
  struct Case {
    int keepAll;
    std::vector<std::string> want;
  } cases[] = {
      {0, {"0 //ace/dev/... //ace/main/...", "1 //ace/dev/bin/... //ace/main/bin/..."}},
      {1, {"0 //ace/dev/... //ace/main/...", "0 //ace/dev/bin/... //ace/main/bin/..."}},
  };
  for (const Case& c : cases) {
    Error e;
    std::unique_ptr<MapTable> m(dm->GenerateStreamView(StrRef("//ace/dev"), nullptr, c.keepAll, &e));
    ASSERT_TRUE(m) << Messages(e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    // Lines is not the row vector declared at the top: it takes a map and yields strings, a name
    // inherited from the base fixture that hides the typedef inside these tests.
    EXPECT_EQ(Lines(m.get()), c.want) << "keepAll " << c.keepAll;
  }
}

}  // namespace
