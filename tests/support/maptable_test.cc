/*
 * Checks translation, validation, containment and line handling of the mapping table by comparing
 * its results with fixed expectations and with a second matcher. Most tests build a table, push
 * one path or pattern through it and compare the text that comes back, with "(none)" standing for
 * no translation. The second matcher splits a pattern into tokens, records what each wildcard took
 * in numbered slots and expands the other side from those slots. A randomized test feeds the same
 * lines and paths to both and expects equal answers. Insertion order matters throughout, since a
 * later line takes precedence over an earlier one.
 */
#include "support/maptable.h"

#include <gtest/gtest.h>

#include <random>
#include <algorithm>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/msgdb.h"
#include "tests/support/casemode.h"

namespace {

// One view line as written in the case tables. The pointers are not owned; the tests here fill
// them with string literals, which outlive the tables.
struct Line {
  const char* flag;  // "", "-", "+", "$"
  const char* left;
  const char* right;
};

// Text other than the three signs, including "", gives a plain map, so a mistyped flag in a case
// table would pass unnoticed.
MapFlag FlagOf(const std::string& f) {
  if (f == "-") return MapFlagUnmap;
  if (f == "+") return MapFlagOverlay;
  if (f == "$") return MapFlagHavemap;
  return MapFlagMap;
}

// Inserts from first to last, so the last element of the vector gets the highest precedence and
// becomes Get(0) in the table.
void Fill(MapTable& t, const std::vector<Line>& lines) {
  for (const Line& l : lines) t.Insert(StrRef(l.left), StrRef(l.right), FlagOf(l.flag));
}

// The translation, or "(none)".
std::string Tr(MapTable& t, MapTableT d, const char* path) {
  // The buffer is read only when Translate reports success, so the tests do not depend on what a
  // failed translation leaves in it.
  StrBuf out;
  return t.Translate(d, StrRef(path), out) ? std::string(out.Text()) : "(none)";
}

std::string Formatted(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

TEST(MapTableTranslate, ViewsTranslateBothWays) {
  struct Case {
    std::vector<Line> view;
    MapTableT side;
    const char* path;
    const char* want;
  } cases[] = {
      // An exclusion hides its paths on both sides.
      {{{"", "//depot/...", "//ws/..."}, {"-", "//depot/a/...", "//ws/a/..."}}, LHS, "//depot/b/x", "//ws/b/x"},
      {{{"", "//depot/...", "//ws/..."}, {"-", "//depot/a/...", "//ws/a/..."}}, LHS, "//depot/a/x", "(none)"},
      {{{"", "//depot/...", "//ws/..."}, {"-", "//depot/a/...", "//ws/a/..."}}, RHS, "//ws/a/x", "(none)"},
      {{{"", "//depot/...", "//ws/..."}, {"-", "//depot/a/...", "//ws/a/..."}}, RHS, "//ws/b/x", "//depot/b/x"},
      // Numbered wildcards may change places.
      {{{"", "//depot/%%1/%%2.c", "//ws/%%2/%%1.c"}}, LHS, "//depot/x/y.c", "//ws/y/x.c"},
      {{{"", "//depot/%%1/%%2.c", "//ws/%%2/%%1.c"}}, RHS, "//ws/y/x.c", "//depot/x/y.c"},
      // "*" stays within one segment, "..." does not.
      {{{"", "//depot/*.c", "//ws/*.c"}}, LHS, "//depot/a.c", "//ws/a.c"},
      {{{"", "//depot/*.c", "//ws/*.c"}}, LHS, "//depot/a/b.c", "(none)"},
      {{{"", "//depot/....c", "//ws/....c"}}, LHS, "//depot/a.c", "//ws/a.c"},
      {{{"", "//depot/....c", "//ws/....c"}}, LHS, "//depot/a/b.c", "//ws/a/b.c"},
      // The later line wins whatever is more specific.
      {{{"", "//depot/a/...", "//ws/one/..."}, {"", "//depot/...", "//ws/two/..."}}, LHS, "//depot/a/x", "//ws/two/a/x"},
      {{{"", "//depot/...", "//ws/two/..."}, {"", "//depot/a/...", "//ws/one/..."}}, LHS, "//depot/a/x", "//ws/one/x"},
      // Overlays govern like maps in translation.
      {{{"", "//depot/a/...", "//ws/..."}, {"+", "//depot/b/...", "//ws/..."}}, RHS, "//ws/f", "//depot/b/f"},
      // Wildcards with a fixed tail, and a wildcard that has to give back.
      {{{"", "//d/*/x*y/...", "//c/*/*/..."}}, LHS, "//d/p/xayby/z/w", "//c/p/ayb/z/w"},
      {{{"", "//d/...-...", "//c/...+..."}}, LHS, "//d/a-b-c", "//c/a-b+c"},
      {{{"", "//d/file", "//c/file"}}, LHS, "//d/file2", "(none)"},
      {{{"", "//d/file", "//c/file"}}, LHS, "//d/fil", "(none)"},
      {{{"", "//d/...", "//c/..."}}, LHS, "//d/", "//c/"},
      {{}, LHS, "//d/x", "(none)"},
  };
  for (const Case& c : cases) {
    // A new table for each case, because lines left from an earlier view would still match and
    // could govern the result.
    MapTable t;
    Fill(t, c.view);
    EXPECT_EQ(Tr(t, c.side, c.path), c.want) << c.path;
  }
}

// Captured text keeps the case of the path while fixed text comes from the target pattern. In mode
// 1 "//DEPOT/a.C" therefore becomes "//ws/a.c": "a" is captured, and ".c" is the target's own.
TEST(MapTableTranslate, CaseModes) {
  struct Case {
    int mode;
    const char* path;
    const char* want;
  } cases[] = {
      {0, "//Depot/A.c", "(none)"},
      {0, "//depot/A.c", "//ws/A.c"},
      {1, "//Depot/A.c", "//ws/A.c"},
      {1, "//DEPOT/a.C", "//ws/a.c"},
      // Hybrid sorts folded but matches exactly.
      {2, "//Depot/A.c", "(none)"},
      {2, "//depot/A.c", "//ws/A.c"},
  };
  for (const Case& c : cases) {
    // Created before the table and destroyed after it, so inserting and translating both run while
    // this mode object is alive.
    CaseMode mode(c.mode);
    MapTable t;
    t.Insert(StrRef("//depot/....c"), StrRef("//ws/....c"));
    t.Insert(StrRef("//other/..."), StrRef("//ws/o/..."));
    EXPECT_EQ(Tr(t, LHS, c.path), c.want) << c.mode << " " << c.path;
  }
}

// Get(1) is the line inserted first and Get(0) the exclusion. For "//a/p/q/r" the "*" takes "p"
// and the "..." takes "q/r"; the target lists them in the other order, which gives "//b/q/r/p".
// The exclusion yields no translation although its pattern covers "//x/p", and Check likewise
// returns null for that path.
TEST(MapTableTranslate, OneLineAndStaticMatch) {
  MapTable t;
  t.Insert(StrRef("//a/*/..."), StrRef("//b/.../*"));
  t.Insert(StrRef("//x/..."), StrRef("//y/..."), MapFlagUnmap);
  StrBuf out;
  EXPECT_TRUE(t.Translate(t.Get(1), LHS, StrRef("//a/p/q/r"), out));
  EXPECT_STREQ(out.Text(), "//b/q/r/p");
  EXPECT_FALSE(t.Translate(t.Get(1), LHS, StrRef("//c/p/q"), out));
  EXPECT_FALSE(t.Translate(t.Get(0), LHS, StrRef("//x/p"), out));

  EXPECT_TRUE(MapTable::Match(StrRef("*.o"), StrRef("main.o")));
  EXPECT_FALSE(MapTable::Match(StrRef("*.o"), StrRef("obj/main.o")));
  EXPECT_TRUE(MapTable::Match(StrRef(".../build/..."), StrRef("src/build/x")));
  EXPECT_TRUE(t.Check(LHS, StrRef("//a/p/q")) == t.Get(1));
  EXPECT_TRUE(t.Check(LHS, StrRef("//x/p")) == nullptr);
}

// A reference matcher: recursive, each wildcard trying its longest text
// first, which is the order in which the table's matcher backtracks.
struct RefLine {
  // Owns its text, unlike Line, because the random patterns are built at run time and have to
  // outlive the function that made them.
  std::string left, right;
  MapFlag flag;
};

// One step of a parsed pattern: a literal character, or a wildcard with the capture slot it fills.
// Slots 0-9 belong to "%%0" to "%%9", 10-19 to "*" in order of appearance, and 20-29 to "..." in
// order of appearance.
struct Tok {
  char c;     // 0 for a wildcard
  bool dots;  // a "..." wildcard
  int param;
};

std::vector<Tok> Tokens(const std::string& p) {
  std::vector<Tok> t;
  int stars = 0, dots = 0;
  for (size_t i = 0; i < p.size();) {
    // Near the end of the pattern compare sees fewer than three characters and reports a
    // difference, so this needs no length check of its own.
    if (p.compare(i, 3, "...") == 0) {
      t.push_back({0, true, 20 + dots++});
      i += 3;
    } else if (p.compare(i, 2, "%%") == 0 && i + 2 < p.size() && isdigit(static_cast<unsigned char>(p[i + 2]))) {
      t.push_back({0, false, p[i + 2] - '0'});
      i += 3;
    } else if (p[i] == '*') {
      t.push_back({0, false, 10 + stars++});
      ++i;
    } else {
      t.push_back({p[i++], false, 0});
    }
  }
  return t;
}

// Matches the tokens from ti on against the path from pi on. Success requires both to run out
// together, so a pattern that ends early does not match a longer path. After a failure caps may
// hold text from abandoned attempts, so it is meaningful only when the result is true.
bool RefRec(const std::vector<Tok>& t, size_t ti, const std::string& path, size_t pi, std::string caps[30]) {
  if (ti == t.size()) return pi == path.size();
  const Tok& k = t[ti];
  if (k.c) return pi < path.size() && path[pi] == k.c && RefRec(t, ti + 1, path, pi + 1, caps);
  // "..." may reach the end of the path and the others stop before the next slash. Without a slash
  // find returns npos, which min turns into the path length.
  size_t end = k.dots ? path.size() : std::min(path.find('/', pi), path.size());
  // Runs from end down to pi inclusive, so the last attempt captures an empty string. Starting at
  // end + 1 and decrementing inside the test keeps the unsigned counter from wrapping when pi is
  // 0.
  for (size_t e = end + 1; e-- > pi;) {
    caps[k.param] = path.substr(pi, e - pi);
    if (RefRec(t, ti + 1, path, e, caps)) return true;
  }
  return false;
}

bool RefMatch(const std::string& pat, const std::string& path, std::string caps[30]) {
  // Slots are shared by successive lines of a view, so text from an earlier failed line has to go
  // before the next attempt.
  for (int i = 0; i < 30; ++i) caps[i].clear();
  return RefRec(Tokens(pat), 0, path, 0, caps);
}

// Counts "*" and "..." afresh on the target side, so the nth of a kind there receives what the nth
// of that kind captured on the source side. Numbered wildcards go by their digit instead, which
// lets them change places.
std::string RefExpand(const std::string& pat, std::string caps[30]) {
  std::string out;
  int stars = 0, dots = 0;
  for (size_t i = 0; i < pat.size();) {
    if (pat.compare(i, 3, "...") == 0) {
      out += caps[20 + dots++];
      i += 3;
    } else if (pat.compare(i, 2, "%%") == 0 && i + 2 < pat.size() && isdigit(static_cast<unsigned char>(pat[i + 2]))) {
      out += caps[pat[i + 2] - '0'];
      i += 3;
    } else if (pat[i] == '*') {
      out += caps[10 + stars++];
      ++i;
    } else {
      out += pat[i++];
    }
  }
  return out;
}

// The highest line whose pattern matches governs.
std::string RefTranslate(const std::vector<RefLine>& lines, MapTableT d, const std::string& path) {
  std::string caps[30];
  // Walks from the newest line down and stops at the first match. A matching exclusion ends the
  // search with "(none)" rather than letting an older line translate the path.
  for (size_t i = lines.size(); i-- > 0;) {
    const RefLine& l = lines[i];
    const std::string& from = d == LHS ? l.left : l.right;
    const std::string& to = d == LHS ? l.right : l.left;
    if (RefMatch(from, path, caps))
      return l.flag == MapFlagUnmap ? "(none)" : RefExpand(to, caps);
  }
  return "(none)";
}

// Random valid lines over a small alphabet, so that prefixes collide.
std::string RandomPattern(std::mt19937& rng, int wilds[3]) {
  // wilds counts the "*", "..." and numbered wildcards used so far, in that order. The caller must
  // pass zeros and reads the counts afterwards to build a right side with the same set.
  static const char* const parts[] = {"a", "b", "ab", "/", "x/", "a/b", "/a"};
  std::string p = "//";
  int n = 1 + rng() % 4;
  for (int i = 0; i < n; ++i) {
    p += parts[rng() % 7];
    if (rng() % 3 == 0 && wilds[0] + wilds[1] + wilds[2] < 3) {
      int k = rng() % 3;
      // A kind that has reached its own limit falls through to a numbered wildcard. The digit
      // comes from the count, so a pattern gets "%%1" and then "%%2", without duplicates.
      if (k == 0 && wilds[0] < 2) {
        p += "*";
        ++wilds[0];
      } else if (k == 1 && wilds[1] < 1) {
        p += "...";
        ++wilds[1];
      } else if (wilds[2] < 2) {
        p += "%%";
        p += static_cast<char>('1' + wilds[2]++);
      }
      p += parts[rng() % 2];  // keep wildcards apart
    }
  }
  return p;
}

// Draws from nearly the same pieces as the patterns so that many paths match some line. With n at
// 0 the path is just "//".
std::string RandomPath(std::mt19937& rng) {
  static const char* const parts[] = {"a", "b", "/", "x", "ab", "/a", "y"};
  std::string p = "//";
  int n = rng() % 8;
  for (int i = 0; i < n; ++i) p += parts[rng() % 7];
  return p;
}

// Builds exactly n lines. Pairs the table's own validation rejects are drawn again, so the
// comparison runs on valid lines only.
std::vector<RefLine> RandomView(std::mt19937& rng, int n) {
  std::vector<RefLine> lines;
  while (static_cast<int>(lines.size()) < n) {
    int wl[3] = {0, 0, 0};
    std::string l = RandomPattern(rng, wl);
    // The right side uses the same wildcards in another arrangement.
    std::string r = "//r" + std::string(rng() % 2 ? "q/" : "");
    // Puts the numbered wildcards in descending order: two of them give "%%2-%%1-". The "-" here
    // and the "_" after each "*" keep wildcards from touching, which validation would refuse.
    for (int i = 0; i < wl[2]; ++i) r += "%%" + std::string(1, static_cast<char>('1' + (wl[2] - 1 - i))) + "-";
    for (int i = 0; i < wl[0]; ++i) r += "*_";
    for (int i = 0; i < wl[1]; ++i) r += "/...";
    Error e;
    if (!MapTable::Validate(StrRef(l.c_str()), StrRef(r.c_str()), &e)) continue;
    // Of six outcomes one is an exclusion, one an overlay and four are plain maps, so lines often
    // hide or override one another.
    int f = rng() % 6;
    lines.push_back({l, r, f == 0 ? MapFlagUnmap : f == 1 ? MapFlagOverlay : MapFlagMap});
  }
  return lines;
}

// The fixed seed makes a failure repeatable, and the message names the round and the path. Views
// have 1 to 25 lines.
TEST(MapTableTranslate, TreeSearchAgreesWithReference) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 150; ++round) {
    std::vector<RefLine> lines = RandomView(rng, 1 + rng() % 25);
    MapTable t;
    for (const RefLine& l : lines) t.Insert(StrRef(l.left.c_str()), StrRef(l.right.c_str()), l.flag);
    for (int i = 0; i < 60; ++i) {
      std::string path = RandomPath(rng);
      EXPECT_EQ(Tr(t, LHS, path.c_str()), RefTranslate(lines, LHS, path)) << "round " << round << " " << path;
      // Paths of the right side: translations of left paths, and noise.
      std::string back = Tr(t, LHS, path.c_str());
      if (back != "(none)") {
        // The result is compared with the reference and not with the original path, because a
        // higher line with an overlapping right side may govern the way back.
        EXPECT_EQ(Tr(t, RHS, back.c_str()), RefTranslate(lines, RHS, back)) << back;
      }
    }
  }
}

// The cases also fix which fault is reported. Eleven "*" against a right side without any gives
// the "Too many" message, not the one about incompatible wildcards. Ten "*" alone are valid, but
// ten and a "..." exceed the combined limit.
TEST(MapHalfValidate, EachFaultHasItsMessage) {
  struct Case {
    const char* left;
    const char* right;
    const char* want;  // formatted message, "" when valid
  } cases[] = {
      {"//a/...", "//b/...", ""},
      {"//a/%%1/%%2", "//b/%%2/%%1", ""},
      {"//a/*.*", "//b/*.*", ""},
      {"//a/...", "//b/*", "Incompatible wildcards '//a/...' <-> '//b/*'."},
      {"//a/%%1", "//b/%%2", "Incompatible wildcards '//a/%%1' <-> '//b/%%2'."},
      {"//a/**", "//b/**", "Senseless juxtaposition of wildcards in '//a/**'."},
      {"...x", "...x", ""},
      {"*...", "*...", "Senseless juxtaposition of wildcards in '*...'."},
      {"//a/%%1...", "//b/%%1...", "Senseless juxtaposition of wildcards in '//a/%%1...'."},
      {"//a/.../.../.../...", "//b/...", "Only three ... permitted in '//a/.../.../.../...'."},
      {"//a/%%1/%%1", "//b/%%1", "Duplicate wildcards in '//a/%%1/%%1'."},
      {"//a/*1*2*3*4*5*6*7*8*9*0*", "//b/", "Too many *'s in '//a/*1*2*3*4*5*6*7*8*9*0*'."},
      {"//a/*1*2*3*4*5*6*7*8*9*0x", "//b/*1*2*3*4*5*6*7*8*9*0x", ""},
      {"//a/*1*2*3*4*5*6*7*8*9*0/...", "//b/", "Excessive combinations of wildcards in path and maps."},
  };
  for (const Case& c : cases) {
    Error e;
    bool ok = MapTable::Validate(StrRef(c.left), StrRef(c.right), &e);
    EXPECT_EQ(ok, !*c.want) << c.left;
    // The error is formatted only after a failure; a valid pair is compared as an empty string.
    EXPECT_EQ(ok ? std::string() : Formatted(e), c.want) << c.left;
  }
}

// Insert accepts the faulty line without complaint, so validation is a separate step. The fault is
// on the right side of the older line, so the left half passes and the right half fails only if
// the check goes past the newest line.
TEST(MapHalfValidate, ValidHalfChecksEveryLine) {
  MapTable t;
  t.Insert(StrRef("//a/..."), StrRef("//b/**"));
  t.Insert(StrRef("//c/..."), StrRef("//d/..."));
  Error e;
  EXPECT_TRUE(t.ValidHalf(LHS, &e));
  EXPECT_FALSE(t.ValidHalf(RHS, &e));
  EXPECT_EQ(Formatted(e), "Senseless juxtaposition of wildcards in '//b/**'.");
}

// Patterns beyond the matcher's 30 slots or 20 backtracking entries, which
// arrive unvalidated, must match nothing rather than overrun or translate
// through a colliding slot.
TEST(MapHalfLimits, PatternsPastTheMatcherMatchNothing) {
  // Each path here would fit its pattern if there were no limits, so a failed match can come only
  // from the limit.
  std::string stars11 = "//a/";
  std::string path11 = "//a/";
  for (int i = 0; i < 11; ++i) {
    stars11 += "*-";
    path11 += std::to_string(i) + "-";
  }
  std::string dots11 = "//a/";
  std::string dpath = "//a/";
  for (int i = 0; i < 11; ++i) {
    dots11 += ".../";
    dpath += "x/";
  }
  // 8 "*", 9 numbered and 4 "..." make 21 wildcards: one more than the backtracking entries, while
  // each kind stays within its ten slots.
  std::string wild21 = "//a/";
  std::string wpath = "//a/";
  for (int i = 0; i < 8; ++i) wild21 += "*-";
  for (int i = 0; i < 9; ++i) wild21 += "%%" + std::to_string(i) + "-";
  for (int i = 0; i < 4; ++i) wild21 += ".../";
  for (int i = 0; i < 17; ++i) wpath += "q-";
  for (int i = 0; i < 4; ++i) wpath += "z/";

  struct Case {
    std::string pattern, path, message;
  } cases[] = {
      {stars11, path11, "Too many *'s in '" + stars11 + "'."},
      {dots11, dpath, "Only three ... permitted in '" + dots11 + "'."},
      {wild21, wpath, "Excessive combinations of wildcards in path and maps."},
  };
  for (const Case& c : cases) {
    StrRef pat(c.pattern.c_str());
    EXPECT_FALSE(MapTable::Match(pat, StrRef(c.path.c_str()))) << c.pattern;

    MapTable t;
    t.Insert(pat, pat);
    EXPECT_EQ(Tr(t, LHS, c.path.c_str()), "(none)") << c.pattern;
    EXPECT_EQ(Tr(t, RHS, c.path.c_str()), "(none)") << c.pattern;
    Error e;
    EXPECT_TRUE(t.LimitError(&e));
    EXPECT_EQ(Formatted(e), c.message);
    Error e2;
    EXPECT_TRUE(MapTable::PatternLimitError(pat, &e2));

    // It joins with nothing either.
    MapTable all;
    // "//..." would overlap with almost anything, so an empty join shows that the oversized
    // pattern was left out. The joined table belongs to the caller, hence the delete.
    all.Insert(StrRef("//..."), StrRef("//..."));
    MapTable* j = t.Join(LHS, &all, LHS);
    EXPECT_EQ(j->Count(), 0);
    delete j;
  }

  // Ten of each kind is what the slots hold.
  MapTable ok;
  // Cutting "*-" leaves ten stars. The path loses three characters below because its last piece is
  // "10-". Both sides of the line are the same pattern, so the path must translate to itself.
  std::string stars10 = stars11.substr(0, stars11.size() - 2);
  ok.Insert(StrRef(stars10.c_str()), StrRef(stars10.c_str()));
  Error e;
  EXPECT_FALSE(ok.LimitError(&e));
  std::string path10 = path11.substr(0, path11.size() - 3);
  EXPECT_EQ(Tr(ok, LHS, path10.c_str()), path10);
}

TEST(MapHalfLimits, EleventhStarDoesNotBorrowADotsSlot) {
  // Unchecked, the 11th "*" would share slot 20 with the "..." and the
  // translation would put the wrong text in its place.
  std::string left = "//a/";
  for (int i = 0; i < 11; ++i) left += "*-";
  left += "/...";
  std::string right = "//b/.../";
  for (int i = 0; i < 11; ++i) right += "*-";
  MapTable t;
  t.Insert(StrRef(left.c_str()), StrRef(right.c_str()));
  // "0" to "9" would fill the first ten stars, "S" the eleventh and "tail" the "...". The total of
  // twelve wildcards is under twenty, so this case rests on the count of stars alone.
  std::string path = "//a/0-1-2-3-4-5-6-7-8-9-S-/tail";
  EXPECT_EQ(Tr(t, LHS, path.c_str()), "(none)");
}

// Many wildcards over a long run of one character fail in every way of
// dividing the run; each state must be tried once, not once per division.
TEST(MapHalfLimits, BacktrackingStaysPolynomial) {
  // Ten stars, which is still within the limit. The first path has no "c" and must fail; the
  // second differs only by a "c" and must match, which shows that the failure is not the limit at
  // work.
  const std::string pattern = "//d/*a*a*a*a*a*a*a*a*c*b";
  const std::string path = "//d/" + std::string(200, 'a') + "b";
  EXPECT_FALSE(MapTable::Match(StrRef(pattern.c_str()), StrRef(path.c_str())));
  EXPECT_TRUE(MapTable::Match(StrRef(pattern.c_str()), StrRef(("//d/" + std::string(200, 'a') + "cb").c_str())));

  // The same exhaustive failure, with a pattern instead of a path as the text to be covered. "%%1"
  // does not guarantee a "c", so the outer pattern cannot contain it.
  MapHalf outer{StrRef(pattern.c_str())};
  MapHalf inner{StrRef(("//d/" + std::string(200, 'a') + "%%1b").c_str())};
  EXPECT_FALSE(outer.Match(inner));
}

// A leading wildcard does not count as embedded, nor does one that ends the pattern. A single "%"
// before a digit is plain text. A depot map needs a separator right before its final "...", and a
// backslash serves as well as a slash.
TEST(MapHalfPredicates, WildcardShapes) {
  struct Case {
    const char* text;
    bool embWild, posWild, depotMap;
  } cases[] = {
      {"//a/...", false, false, true},
      {"*/x", false, false, false},
      {"//a/*/b", true, false, false},
      {"//a/.../b/...", true, false, false},
      {"//a/%%1/x", true, true, false},
      {"//a/x%%1", false, true, false},
      {"//a/b\\...", false, false, true},
      {"...", false, false, false},
      {"//a/*/...", true, false, false},
      {"//a/b...", false, false, false},
      {"//a/%1/x", false, false, false},
  };
  for (const Case& c : cases) {
    StrRef t(c.text);
    EXPECT_EQ(MapHalf::HasEmbWild(t), c.embWild) << c.text;
    EXPECT_EQ(MapHalf::HasPosWild(t), c.posWild) << c.text;
    EXPECT_EQ(MapTable::ValidDepotMap(t), c.depotMap) << c.text;
  }
}

// The outer pattern contains the inner one if it covers whatever the inner can match. "*" covers
// "b*c", which stays in one segment, but not "...", which can cross a slash.
TEST(MapHalfContainment, CoversWhatItShould) {
  struct Case {
    const char* outer;
    const char* inner;
    bool contains;
  } cases[] = {
      {"//a/...", "//a/b/...", true},
      {"//a/...", "//a/*", true},
      {"//a/*", "//a/...", false},
      {"//a/*", "//a/b*c", true},
      {"//a/*", "//a/b/c", false},
      {"//a/*.c", "//a/%%1.c", true},
      {"//a/b/...", "//a/...", false},
      {"//a/x", "//A/x", false},
      {"//a/*/...", "//a/b/c/...", true},
      {"//a/.../x", "//a/b/x", true},
  };
  for (const Case& c : cases) {
    MapHalf outer{StrRef(c.outer)}, inner{StrRef(c.inner)};
    EXPECT_EQ(outer.Match(inner), c.contains) << c.outer << " ? " << c.inner;
  }
}

TEST(MapTableInsert, NoDupsSkipsCoveredLines) {
  MapTable t;
  // This line covers the exclusion that follows, because the same translation holds for "x/..." on
  // both sides; the different flag does not save it. The third line has another right side and is
  // kept.
  t.InsertNoDups(StrRef("//a/..."), StrRef("//b/..."), MapFlagMap);
  t.InsertNoDups(StrRef("//a/x/..."), StrRef("//b/x/..."), MapFlagUnmap);  // covered
  t.InsertNoDups(StrRef("//a/x/..."), StrRef("//c/x/..."), MapFlagMap);    // not covered
  // Overlays are duplicates only when their texts are identical.
  t.InsertNoDups(StrRef("//a/y/..."), StrRef("//b/y/..."), MapFlagOverlay);
  // The first overlay was kept although the plain map covers it; this one repeats its text exactly
  // and is dropped. That leaves three lines, with the overlay newest at Get(0).
  t.InsertNoDups(StrRef("//a/y/..."), StrRef("//b/y/..."), MapFlagOverlay);
  ASSERT_EQ(t.Count(), 3);
  EXPECT_EQ(t.Get(0)->mapFlag, MapFlagOverlay);
  EXPECT_STREQ(t.Get(1)->Ths(RHS)->GetText(), "//c/x/...");

  // Only the eight newest lines are looked at.
  MapTable u;
  // Eight unrelated lines push this one to ninth place, outside the window, so "//a/x" is added
  // although it is covered: 1 + 8 + 1 = 10.
  u.InsertNoDups(StrRef("//a/..."), StrRef("//b/..."), MapFlagMap);
  for (int i = 0; i < 8; ++i) {
    std::string s = "//n" + std::to_string(i);
    u.InsertNoDups(StrRef(s.c_str()), StrRef(s.c_str()), MapFlagMap);
  }
  u.InsertNoDups(StrRef("//a/x"), StrRef("//b/x"), MapFlagMap);
  EXPECT_EQ(u.Count(), 10);
}

// The ending shared by both sides becomes a wildcard. If it lies within the file name it turns
// into "*": "foo.c" and "bar.c" share ".c", giving "foo*" and "bar*". If it takes in a directory
// as well it turns into "...". With no shared ending the line is stored as given.
TEST(MapTableInsert, ByPatternGeneralisesCommonEndings) {
  struct Case {
    const char* left;
    const char* right;
    const char* wantLeft;
    const char* wantRight;
  } cases[] = {
      {"//depot/a/x/foo.c", "//ws/b/x/foo.c", "//depot/a/...", "//ws/b/..."},
      {"//depot/a/foo.c", "//ws/b/bar.c", "//depot/a/foo*", "//ws/b/bar*"},
      {"//depot/a/x.c", "//ws/b/x.c", "//depot/a/*", "//ws/b/*"},
      {"//depot/a/x", "//ws/b/y", "//depot/a/x", "//ws/b/y"},
      {"//depot/main/one/two/f", "//depot/rel/one/two/f", "//depot/main/...", "//depot/rel/..."},
      {"//depot/a/x/y", "//ws/a/x/y", "//depot/...", "//ws/..."},
  };
  for (const Case& c : cases) {
    MapTable t;
    t.InsertByPattern(StrRef(c.left), StrRef(c.right), MapFlagMap);
    ASSERT_EQ(t.Count(), 1) << c.left;
    EXPECT_STREQ(t.Get(0)->Ths(LHS)->GetText(), c.wantLeft) << c.left;
    EXPECT_STREQ(t.Get(0)->Ths(RHS)->GetText(), c.wantRight) << c.left;
  }
}

TEST(MapTableLines, OrderPrecedenceAndCopies) {
  MapTable t;
  Fill(t, {{"", "//a/...", "//x/..."}, {"-", "//a/b/...", "//x/b/..."}, {"+", "//c/...", "//x/..."}});
  ASSERT_EQ(t.Count(), 3);
  // Index 0 is the line inserted last, and GetSlot turns an item back into its index. An index
  // past the end gives null.
  EXPECT_STREQ(t.Get(0)->Ths(LHS)->GetText(), "//c/...");
  EXPECT_EQ(t.GetSlot(t.Get(0)), 0);
  EXPECT_EQ(t.GetSlot(t.Get(2)), 2);
  EXPECT_EQ(t.Get(3), nullptr);
  EXPECT_EQ(t.CountByFlag(MapFlagUnmap), 1);
  EXPECT_TRUE(t.hasMaps && t.hasOverlays && !t.hasHavemap);
  EXPECT_FALSE(t.IsSingle());

  // A copy has to keep the order as well as the lines: "//x/f" fits both the first map and the
  // overlay, and gives "//c/f" only while the overlay stays on top.
  MapTable copy(t);
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.GetHash(), t.GetHash());
  EXPECT_EQ(Tr(copy, LHS, "//a/b/f"), "(none)");
  EXPECT_EQ(Tr(copy, RHS, "//x/f"), "//c/f");

  MapTable rev;
  // Copies the lines with left and right exchanged. Precedence is kept, since "//x/f", now a left
  // path, still goes to the overlay's "//c/f".
  rev.Insert(t, 0, 1);
  EXPECT_EQ(Tr(rev, LHS, "//x/f"), "//c/f");
  EXPECT_NE(rev.GetHash(), t.GetHash());

  // Returns a new table without the lines of that flag, which the caller deletes. With the
  // exclusion gone, "//a/b/f" falls to the first map.
  MapTable* s = t.StripMap(MapFlagUnmap);
  EXPECT_EQ(s->Count(), 2);
  EXPECT_EQ(Tr(*s, LHS, "//a/b/f"), "//x/b/f");
  delete s;

  MapTable one;
  one.Insert(StrRef("//a/f"), StrRef("//b/f"));
  EXPECT_TRUE(one.IsSingle());
  // Clearing also has to reset the summary flags, or the empty table would still claim to hold
  // maps.
  one.Clear();
  EXPECT_EQ(one.Count(), 0);
  EXPECT_FALSE(one.hasMaps);
  EXPECT_EQ(Tr(one, LHS, "//a/f"), "(none)");
}

// After the common "//s/a", "..." comes first, then "*", then fixed characters, and the text that
// ends there comes last. "/" sorts before "." although ASCII has them the other way round. The
// pattern that opens with a wildcard follows all those with a fixed start.
TEST(MapTableSort, ViewOrder) {
  MapTable t;
  const char* lines[] = {"//s/a.x", "//s/a/...", "//s/a*", "//s/a...", "%%1/s/b", "//s/a"};
  for (const char* l : lines) t.Insert(StrRef(l), StrRef(l));
  std::vector<MapItem*> v = t.Sort(LHS, 1);
  std::vector<std::string> got;
  for (MapItem* m : v) got.push_back(m->Ths(LHS)->GetText());
  std::vector<std::string> want = {"//s/a...", "//s/a*", "//s/a/...", "//s/a.x", "//s/a", "%%1/s/b"};
  EXPECT_EQ(got, want);
}

// Each prefix is the fixed text before the first wildcard, marked 1 if a wildcard follows and 0 if
// the text is complete. "//a/b/c/" and "//c/d/" are dropped because shorter prefixes cover them,
// "//a/bx" stays because "//a/b/" is not its beginning, and the exclusion contributes nothing.
TEST(MapTableStrings, DistinctPrefixes) {
  MapTable t;
  Fill(t, {{"", "//a/b/...", "x"},
           {"", "//a/b/c/...", "x"},
           {"", "//a/bx", "x"},
           {"-", "//q/...", "x"},
           {"", "//c/*", "x"},
           {"", "//c/d/*", "x"}});
  MapStrings s;
  t.Strings(LHS, s);
  std::vector<std::string> got;
  for (int i = 0; i < s.Count(); ++i) {
    StrRef p;
    int sub;
    s.Get(i, p, sub);
    // Built from pointer and length, so the result does not depend on a null byte following the
    // prefix.
    got.push_back(std::string(p.Text(), p.Length()) + ":" + std::to_string(sub));
  }
  std::vector<std::string> want = {"//a/b/:1", "//a/bx:0", "//c/:1"};
  EXPECT_EQ(got, want);
}

}  // namespace
