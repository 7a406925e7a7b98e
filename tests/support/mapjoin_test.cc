/*
 * Tests joining and disambiguating view tables, first on small cases with exact expected lines,
 * then on random tables checked against plain translation. Fill builds a table from view lines,
 * ViewLines prints the result in the same order and Tr translates one path. Joins return a new
 * table that the test deletes, and an empty one can carry a reason in emptyReason. Limits come
 * from the process-wide qxtunable, so a test that changes one does it through a scoped object.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdb.h"
#include "support/tunable.h"

namespace {

// Applies a tunable setting for one test and puts the row back after.
class Tunable {
 public:
  Tunable(const char* name, int value) : name_(name) {
    std::string s = name_ + "=" + std::to_string(value);
    qxtunable.Set(s.c_str());
  }
  // Runs on every way out of the test, including the early return of a failed ASSERT, so a lowered
  // limit cannot reach the tests that follow.
  ~Tunable() { qxtunable.Unset(name_.c_str()); }

 private:
  std::string name_;
};

// Holds bare pointers, so the strings behind them must live at least until Fill has run. Literals
// do; the random tests keep theirs in a separate vector.
struct Line {
  const char* flag;
  const char* left;
  const char* right;
};

// Anything but the three marks, the empty string included, is an ordinary mapping line.
MapFlag FlagOf(const std::string& f) {
  if (f == "-") return MapFlagUnmap;
  if (f == "+") return MapFlagOverlay;
  if (f == "$") return MapFlagHavemap;
  return MapFlagMap;
}

// The order of insertion is the order of precedence: a line inserted later overrides the ones
// before it.
void Fill(MapTable& t, const std::vector<Line>& lines) {
  for (const Line& l : lines) t.Insert(StrRef(l.left), StrRef(l.right), FlagOf(l.flag));
}

// The lines in view order (lowest precedence first) as "f left right".
std::vector<std::string> ViewLines(MapTable& t) {
  static const char flags[] = " -+$";
  std::vector<std::string> v;
  // Get(0) is the line of highest precedence, the one inserted last, so counting down restores the
  // order in which a view is written. The flag's numeric value picks its mark from the string
  // above.
  for (int i = t.Count() - 1; i >= 0; --i) {
    MapItem* m = t.Get(i);
    v.push_back(std::string(1, flags[m->mapFlag]) + " " + m->Ths(LHS)->GetText() + " " +
                m->Ths(RHS)->GetText());
  }
  return v;
}

std::string Tr(MapTable& t, MapTableT d, const std::string& path) {
  StrBuf out;
  return t.Translate(d, StrRef(path.c_str()), out) ? std::string(out.Text()) : "(none)";
}

TEST(MapJoin, ComposesAndRestricts) {
  struct Case {
    std::vector<Line> first, second;
    bool compose;  // Join2 (right of first with left of second), else Join
    std::vector<std::string> want;
  } cases[] = {
      {{{"", "//depot/...", "//ws/..."}},
       {{"", "//ws/a/*", "//out/x/*"}},
       true,
       {"  //depot/a/%%1 //out/x/%%1"}},
      {{{"", "//depot/...", "//ws/..."}},
       {{"", "//ws/a/...", "//out/..."}},
       true,
       {"  //depot/a/... //out/..."}},
      // Kinds combine: an exclusion on either side excludes.
      {{{"", "//depot/...", "//ws/..."}, {"-", "//depot/b/...", "//ws/b/..."}},
       {{"", "//ws/...", "//out/..."}, {"+", "//ws/c/...", "//x/..."}},
       true,
       {"  //depot/... //out/...", "+ //depot/c/... //x/...", "- //depot/b/... //out/b/..."}},
      // Join keeps the first table's two sides, cut down to the overlap.
      {{{"", "//depot/...", "//ws/..."}},
       {{"", "//depot/a/...", "//junk/..."}, {"", "//depot/b/*.c", "//junk/..."}},
       false,
       {"  //depot/a/... //ws/a/...", "  //depot/b/%%1.c //ws/b/%%1.c"}},
      {{{"", "//depot/x/...", "//ws/..."}}, {{"", "//ws/y/...", "//o/..."}}, false, {}},
  };
  for (const Case& c : cases) {
    MapTable a, b;
    Fill(a, c.first);
    Fill(b, c.second);
    // The lines of the first table decide the order of the result before those of the second. In
    // the third case the overlay, made from the first line of the first table, therefore stands
    // before the exclusion made from its second line.
    MapTable* j = c.compose ? a.Join2(RHS, &b, LHS) : a.Join(LHS, &b, LHS);
    EXPECT_EQ(ViewLines(*j), c.want) << c.first[0].left;
    EXPECT_EQ(j->joinError, 0);
    delete j;
  }
}

TEST(MapJoin, EmptyResultCarriesItsReason) {
  MapTable a, b;
  a.Insert(StrRef("//depot/x/..."), StrRef("//ws/x/..."));
  b.Insert(StrRef("//depot/y/..."), StrRef("//o/..."));
  MapTable* j = a.Join(LHS, &b, LHS, &MsgDb::MapCheckFail);
  EXPECT_EQ(j->Count(), 0);
  ASSERT_NE(j->emptyReason, nullptr);
  // Compares the codes and not the addresses, so it does not matter which message object the table
  // points to.
  EXPECT_EQ(j->emptyReason->code, MsgDb::MapCheckFail.code);
  delete j;

  // A source that maps nothing passes its own reason on.
  MapTable none;
  none.emptyReason = &MsgDb::TooWild2;
  // With an exclusion as its only line the table has content but maps nothing. Its own reason must
  // then win over the one handed to the join.
  none.Insert(StrRef("//depot/..."), StrRef("//ws/..."), MapFlagUnmap);
  j = none.Join(LHS, &b, LHS, &MsgDb::MapCheckFail);
  EXPECT_EQ(j->emptyReason->code, MsgDb::TooWild2.code);
  delete j;
}

TEST(MapJoin, LineLimitEmptiesTheResult) {
  // Each of the four lines in a meets the single line in b, which gives four joined lines against
  // a limit of 3. The result is emptied altogether, since a view cut to its first three lines
  // would map wrongly without a sign.
  Tunable max2("map.joinmax2", 3);
  MapTable a, b;
  for (const char* d : {"a", "b", "c", "d"}) {
    std::string l = std::string("//depot/") + d + "/...";
    a.Insert(StrRef(l.c_str()), StrRef(l.c_str()));
  }
  b.Insert(StrRef("//depot/..."), StrRef("//ws/..."));
  MapTable* j = a.Join2(RHS, &b, LHS);
  EXPECT_EQ(j->Count(), 0);
  ASSERT_NE(j->emptyReason, nullptr);
  EXPECT_EQ(j->emptyReason->code, MsgDb::TooWild.code);
  delete j;

  MapTable c;
  c.Insert(StrRef("//depot/a/..."), StrRef("//depot/a/..."));
  j = c.Join2(RHS, &b, LHS);
  EXPECT_EQ(j->Count(), 1);
  EXPECT_EQ(j->emptyReason, nullptr);
  delete j;
}

TEST(MapJoin, TooManyJointWildcardsStopsTheJoin) {
  Tunable wild("map.maxwild", 1);
  MapTable a, b;
  // Joining this line needs two wildcards where one is allowed. It was inserted first and so has
  // the lower precedence; the join reaches the literal line x/y before it, which is why that one
  // is already in the result.
  a.Insert(StrRef("//a/*/*"), StrRef("//b/*/*"));
  a.Insert(StrRef("//a/x/y"), StrRef("//b/x/y"));
  b.Insert(StrRef("//a/*/*"), StrRef("//c/*/*"));
  MapTable* j = a.Join(LHS, &b, LHS);
  EXPECT_EQ(j->joinError, 1);
  ASSERT_NE(j->emptyReason, nullptr);
  EXPECT_EQ(j->emptyReason->code, MsgDb::TooWild.code);
  // The line joined before the failure stays.
  EXPECT_EQ(ViewLines(*j), std::vector<std::string>{"  //a/x/y //b/x/y"});
  // A join that stopped early must not be preferred to the table it was made from.
  EXPECT_FALSE(j->Better(a, LHS));
  delete j;
}

TEST(MapJoin, TenJointWildcardsKeepTheirOwnDigits) {
  // One "*" meeting ten numbered wildcards needs ten joint ones; a tenth
  // written "%%10" would read back as "%%1" and a "0".
  MapTable a, b;
  a.Insert(StrRef("//a/*"), StrRef("//x/*"));
  b.Insert(StrRef("//x/%%1-%%2-%%3-%%4-%%5-%%6-%%7-%%8-%%9-%%0"),
           StrRef("//y/%%0-%%9-%%8-%%7-%%6-%%5-%%4-%%3-%%2-%%1"));
  MapTable* j = a.Join2(RHS, &b, LHS);
  ASSERT_EQ(j->Count(), 1);
  EXPECT_EQ(j->joinError, 0);
  Error e;
  // The joined line must still be a valid view line with matching wildcards on both sides, not
  // just one that happens to translate.
  EXPECT_TRUE(MapTable::Validate(j->Get(0)->Ths(LHS)->Text(), j->Get(0)->Ths(RHS)->Text(), &e));
  // The "*" matches all of a-b-c-d-e-f-g-h-i-j, which the second table splits into a for %%1 up to
  // j for %%0. Its right side lists them backwards, so a mixed-up digit would show as a letter out
  // of place.
  EXPECT_EQ(Tr(*j, LHS, "//a/a-b-c-d-e-f-g-h-i-j"), "//y/j-i-h-g-f-e-d-c-b-a");
  delete j;
}

TEST(MapJoin, JoinCheck) {
  MapTable t;
  t.Insert(StrRef("//depot/..."), StrRef("//ws/..."));
  t.Insert(StrRef("//depot/secret/..."), StrRef("//ws/secret/..."), MapFlagUnmap);
  // The pattern need not be mapped completely: //depot/... passes although its secret part is
  // excluded. It fails when an exclusion covers all of it or when no line touches it.
  EXPECT_TRUE(t.JoinCheck(LHS, StrRef("//depot/a/*")));
  EXPECT_TRUE(t.JoinCheck(LHS, StrRef("//depot/...")));
  EXPECT_FALSE(t.JoinCheck(LHS, StrRef("//depot/secret/x")));
  EXPECT_FALSE(t.JoinCheck(LHS, StrRef("//other/...")));
  EXPECT_TRUE(t.JoinCheck(RHS, StrRef("//ws/f")));
}

TEST(MapDisambiguate, CarvesOutWhatLaterLinesClaim) {
  // In the second case the later line claims all of //c/... on the right, so the exclusion is as
  // wide as the first line itself. That line stays in the table but no longer maps anything.
  struct Case {
    std::vector<Line> view;
    std::vector<std::string> want;
  } cases[] = {
      {{{"", "//d/...", "//c/..."}, {"", "//d/y/...", "//c/x/..."}},
       {"  //d/... //c/...", "- //d/x/... //c/x/...", "- //d/y/... //c/y/...", "  //d/y/... //c/x/..."}},
      {{{"", "//d/...", "//c/..."}, {"", "//d/x/...", "//c/..."}},
       {"  //d/... //c/...", "- //d/... //c/...", "  //d/x/... //c/..."}},
      {{{"", "//d/...", "//c/..."}, {"", "//d/x/...", "//c/x/..."}},
       {"  //d/... //c/...", "  //d/x/... //c/x/..."}},
      // Exclusions work through their carve-outs and do not stay as lines.
      {{{"", "//d/...", "//c/..."}, {"-", "//d/p/...", "//c/p/..."}},
       {"  //d/... //c/...", "- //d/p/... //c/p/..."}},
      {{{"", "//d/a/...", "//c/a/..."}, {"-", "//e/...", "//f/..."}}, {"  //d/a/... //c/a/..."}},
      // Overlays take nothing away from earlier lines.
      {{{"", "//d/...", "//c/..."}, {"+", "//e/...", "//c/..."}},
       {"  //d/... //c/...", "+ //e/... //c/..."}},
  };
  for (const Case& c : cases) {
    MapTable t;
    Fill(t, c.view);
    t.Disambiguate();
    EXPECT_EQ(ViewLines(t), c.want) << c.view[1].left;
  }
}

// Random tables whose lines overlap a lot.
std::vector<Line> RandomView(std::mt19937& rng, int n, std::vector<std::string>& store,
                             const char* const* rights, int nRights) {
  // The patterns nest and cross on purpose, so that a few random lines are enough to make paths
  // ambiguous.
  static const char* const lefts[] = {"//d/...",     "//d/a/...", "//d/*/x",   "//d/a/*",
                                      "//d/b/...",   "//d/*.c",   "//d/a/b/...", "//d/.../y"};
  std::vector<Line> v;
  for (int i = 0; i < n; ++i) {
    int k = rng() % 8;
    std::string l = lefts[k];
    // A right side with the same wildcards.
    std::string r = rights[rng() % nRights];
    // Each right side has one "#" marking the place of its wildcard, which must be of the same
    // kind as the one on the left for the line to be valid.
    size_t at = r.find('#');
    std::string wild = l.find("...") != std::string::npos ? "..." : "*";
    if (l == "//d/*.c") wild = "*";
    r.replace(at, 1, wild);
    store.push_back(l);
    store.push_back(r);
    v.push_back({rng() % 5 == 0 ? "-" : "", nullptr, nullptr});
  }
  // The pointers are set only after store has stopped growing. A push_back that moves the strings
  // would leave earlier pointers dangling, above all for short strings kept inside the string
  // object. Line i finds its sides at 2*i and 2*i+1, so store has to be empty on entry.
  for (int i = 0; i < n; ++i) {
    v[i].left = store[2 * i].c_str();
    v[i].right = store[2 * i + 1].c_str();
  }
  return v;
}

// Four names with seven endings give 28 paths, picked to hit the literal parts of the random
// patterns as well as their wildcards.
std::vector<std::string> Probes() {
  std::vector<std::string> p;
  for (const char* a : {"a", "b", "c", "x"})
    for (const char* b : {"", "/x", "/y", "/b/y", ".c", "/b", "/b/q"}) p.push_back(std::string(a) + b);
  return p;
}

TEST(MapDisambiguate, LeavesOneLinePerPathBothWays) {
  static const char* const rights[] = {"//c/#", "//c/a/#", "//c/b/#", "//e/#"};
  // The seed is fixed, so each run builds the same tables and a failure can be repeated.
  std::mt19937 rng(99);
  int kept = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> store;
    store.reserve(64);
    std::vector<Line> view = RandomView(rng, 2 + rng() % 6, store, rights, 4);
    // t stays as written and serves as the reference, while d gets the same lines and is
    // disambiguated.
    MapTable t, d;
    Fill(t, view);
    Fill(d, view);
    d.Disambiguate();
    for (const std::string& probe : Probes()) {
      std::string p = "//d/" + probe;
      std::string q = Tr(t, LHS, p);
      std::string dq = Tr(d, LHS, p);
      // Only what was ambiguous is taken away, and what stays is one to one.
      if (dq != "(none)") {
        EXPECT_EQ(dq, q) << p;
        EXPECT_EQ(Tr(d, RHS, dq), p) << p;
        ++kept;
      }
      // The check in the other direction: a path that already went there and back unchanged was
      // not ambiguous, so disambiguation must not remove it.
      if (q != "(none)" && Tr(t, RHS, q) == p) {
        EXPECT_EQ(dq, q) << p;
      }
    }
  }
  // The comparisons stand behind conditions, so without this count a table that maps nothing would
  // pass.
  EXPECT_GT(kept, 100);
}

// Where translating through both tables in turn gives a path, the
// composition gives the same one. (The converse does not hold: a line the
// first table shadows can surface where the second maps nothing.)
TEST(MapJoin, CompositionMatchesTranslatingTwice) {
  static const char* const rights[] = {"//w/#", "//w/a/#", "//w/b/#"};
  std::mt19937 rng(7);
  int mapped = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> s1, s2;
    s1.reserve(64);
    s2.reserve(64);
    std::vector<Line> v1 = RandomView(rng, 1 + rng() % 5, s1, rights, 3);
    // The second table maps the first's right side onward.
    std::vector<Line> raw = RandomView(rng, 1 + rng() % 5, s2, rights, 3);
    std::vector<std::string> s3;
    s3.reserve(64);
    // Moves the second table one step along: //d becomes //w on the left and //w becomes //o on
    // the right, as substr(3) cuts off the first three characters. A line //d/a/... to //w/b/...
    // turns into //w/a/... to //o/b/.... The new strings need their own vector, because raw still
    // points into s2 while they are built.
    for (Line& l : raw) {
      s3.push_back("//w" + std::string(l.left).substr(3));
      s3.push_back("//o" + std::string(l.right).substr(3));
    }
    for (size_t i = 0; i < raw.size(); ++i) {
      raw[i].left = s3[2 * i].c_str();
      raw[i].right = s3[2 * i + 1].c_str();
    }
    MapTable a, b;
    Fill(a, v1);
    Fill(b, raw);
    // Only the first table is disambiguated; the second goes into the join as it was built.
    a.Disambiguate();
    MapTable* j = a.Join2(RHS, &b, LHS);
    ASSERT_EQ(j->joinError, 0);
    for (const std::string& probe : Probes()) {
      std::string p = "//d/" + probe;
      std::string mid = Tr(a, LHS, p);
      // A path the first table does not map stays "(none)" and is skipped below, so the marker is
      // never translated as if it were a path.
      std::string want = mid == "(none)" ? mid : Tr(b, LHS, mid);
      if (want != "(none)") {
        EXPECT_EQ(Tr(*j, LHS, p), want) << p << " via " << mid;
        ++mapped;
      }
    }
    delete j;
  }
  EXPECT_GT(mapped, 100);
}

}  // namespace
