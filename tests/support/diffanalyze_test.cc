/*
 * Checks how Sequence cuts a file into units and how DiffAnalyze pairs the units of two files,
 * given back as a linked list of Snake runs. Pair carries two strings through flags, readers and
 * analysis, and copies the list into Spans that compare by value. Expected results come from three
 * sources: runs written out by hand, the length found by LongestCommon, and the exact runs of
 * ReferenceSearch. The random tests use fixed seeds, so a failure repeats. Tunables and the vector
 * kind are settings of the whole process, so a test that changes them must put them back or choose
 * a final value.
 */
#include "support/diffanalyze.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/strbuf.h"
#include "support/tunable.h"
#include "tests/support/memfile.h"

namespace {

// Units x up to but not including u of the first file equal units y up to v of the second. What
// lies between two spans is a change. The field order x, u, y, v differs from the x, y, u, v that
// LongestCommon takes.
struct Span {
  int x, u, y, v;
  bool operator==(const Span& o) const { return x == o.x && u == o.u && y == o.y && v == o.v; }
};

std::ostream& operator<<(std::ostream& os, const Span& r) {
  return os << "(" << r.x << "-" << r.u << "," << r.y << "-" << r.v << ")";
}

// The flags must be parsed before the readers are built, since they choose how text is cut and
// compared. Members are declared in order of dependence, so the analysis is destroyed first, then
// the readers, then the files. The constructor does not test e; a test that cares has to.
struct Pair {
  Pair(const std::string& a, const std::string& b, const char* opts = "") : fa(a), fb(b) {
    flags.Init(opts);
    A.reset(new Sequence(&fa, flags, &e));
    B.reset(new Sequence(&fb, flags, &e));
    an.reset(new DiffAnalyze(A.get(), B.get(), 0));
  }
  std::vector<Span> Runs() const {
    std::vector<Span> r;
    for (Snake* s = an->GetSnake(); s; s = s->next) r.push_back({s->x, s->u, s->y, s->v});
    return r;
  }
  int Matched() const {
    int n = 0;
    for (Snake* s = an->GetSnake(); s; s = s->next) n += s->u - s->x;
    return n;
  }
  MemFile fa, fb;
  DiffFlags flags;
  Error e;
  std::unique_ptr<Sequence> A, B;
  std::unique_ptr<DiffAnalyze> an;
};

TEST(DiffFlags, ParsesLettersAndDigits) {
  // Letters may come in any order, and a later one can override part of an earlier one: h alone
  // gives type 4 and sequence 1, while "hl" keeps type 4 but ends with sequence 2. Digits join
  // into one number even when apart, so "u1x2" has a context of 12.
  struct Case {
    const char* text;
    int type, sequence, grid, context;
  } cases[] = {
      {"", 0, 0, 0, 0},      {"u", 2, 0, 0, 0},     {"c5", 1, 0, 0, 5},  {"5c", 1, 0, 0, 5},
      {"c10", 1, 0, 0, 10},  {"U0", 2, 0, 0, 0},    {"n", 3, 0, 0, 0},   {"h", 4, 1, 0, 0},
      {"v", 4, 5, 0, 0},     {"s", 5, 0, 0, 0},     {"l", 0, 2, 0, 0},   {"ub", 2, 3, 0, 0},
      {"wG", 0, 4, 1, 0},    {"ht", 4, 1, 2, 0},    {"hl", 4, 2, 0, 0},  {"u1x2", 2, 0, 0, 12},
  };
  for (const Case& c : cases) {
    DiffFlags f;
    f.Init(c.text);
    EXPECT_EQ(f.type, c.type) << c.text;
    EXPECT_EQ(f.sequence, c.sequence) << c.text;
    EXPECT_EQ(f.grid, c.grid) << c.text;
    EXPECT_EQ(f.contextCount, c.context) << c.text;
  }
  DiffFlags f;
  f.Init("c3");
  f.Init(static_cast<const StrPtr*>(nullptr));
  EXPECT_EQ(f.type + f.contextCount, 0);
}

TEST(DiffAnalyze, EmptyAndIdenticalFiles) {
  Pair empty("", "");
  EXPECT_EQ(empty.Runs(), (std::vector<Span>{{0, 0, 0, 0}}));
  Pair same("a\nb\nc\n", "a\nb\nc\n");
  EXPECT_EQ(same.Runs(), (std::vector<Span>{{0, 3, 0, 3}}));
  // An empty run opens the list at the start of both files and another closes it at their ends.
  // The gap between them, 0 to 3 against 0 to 0, is the deletion of all three lines.
  Pair gone("a\nb\nc\n", "");
  EXPECT_EQ(gone.Runs(), (std::vector<Span>{{0, 0, 0, 0}, {3, 3, 0, 0}}));
}

TEST(DiffAnalyze, ChangesBecomeGapsBetweenRuns) {
  Pair p("1\n2\n3\n4\n5\n6\n7\n", "1\n2\nx\ny\n6\n7\n8\n");
  EXPECT_EQ(p.Runs(), (std::vector<Span>{{0, 2, 0, 2}, {5, 7, 4, 6}, {7, 7, 7, 7}}));
}

TEST(DiffAnalyze, ARepeatedLineIsInsertedAfterItsTwin) {
  Pair p("a\n\nb\n", "a\n\n\nb\n");
  EXPECT_EQ(p.Runs(), (std::vector<Span>{{0, 2, 0, 2}, {2, 3, 3, 4}}));
  Pair q("x\ny\n", "x\nx\nx\ny\n");
  EXPECT_EQ(q.Runs(), (std::vector<Span>{{0, 1, 0, 1}, {1, 2, 3, 4}}));
}

TEST(DiffAnalyze, ReadersDecideWhichLinesAreEqual) {
  // With l, CR and CRLF count as LF, but a missing last line end still differs. With b, a stretch
  // of white space equals any other and is dropped at the end of a line, though not at its start.
  // With w, white space does not count at all.
  struct Case {
    const char* opts;
    std::string a, b;
    bool equal;
  } cases[] = {
      {"", "abc", "abc\n", false},
      {"l", "abc", "abc\n", false},
      {"b", "abc", "abc\n", true},
      {"w", "abc", "abc\n", true},
      {"l", "a\r\nb\r\n", "a\nb\n", true},
      {"l", "a\rb\r", "a\nb\n", true},
      {"", "a\r\nb\r\n", "a\nb\n", false},
      {"b", "one  two\n", "one two\n", true},
      {"b", "one two  \t\n", "one two\n", true},
      {"b", "one\ttwo\r\n", "one two\n", true},
      {"b", "onetwo\n", "one two\n", false},
      {"w", "onetwo\n", "one two\n", true},
      {"w", "o n e\ttwo \n", "onetwo\n", true},
      {"w", "onetwo\n", "onetwx\n", false},
      {"b", " x\n", "x\n", false},
  };
  for (const Case& c : cases) {
    Pair p(c.a, c.b, c.opts);
    ASSERT_FALSE(p.e.Test());
    bool equal = p.an->GetSnake()->next == nullptr && p.A->Lines() == p.B->Lines();
    EXPECT_EQ(equal, c.equal) << c.opts << " [" << c.a << "] [" << c.b << "]";
  }
}

TEST(DiffAnalyze, WordsAndClassesSplitUnits) {
  struct Case {
    const char* opts;
    std::string text;
    int units;
  } cases[] = {
      {"h", "a  b\n", 3},         // "a ", " ", "b\n"
      {"h", "one two", 2},
      {"v", "ab, cd\r\n\n\n", 7},  // "ab" "," " " "cd" "\r\n" "\n" "\n"
      {"v", "x\r\r\ny", 3},        // "x" "\r\r\n" "y"
  };
  for (const Case& c : cases) {
    Pair p(c.text, c.text, c.opts);
    EXPECT_EQ(p.A->Lines(), c.units) << c.opts << " " << c.text;
  }
  Pair w("the quick fox\n", "the slow fox\n", "h");
  EXPECT_EQ(w.Runs(), (std::vector<Span>{{0, 1, 0, 1}, {2, 3, 2, 3}}));
}

TEST(DiffAnalyze, UnrelatedLargeFilesAreSplitAtTheMiddle) {
  std::string a, b;
  for (int i = 0; i < 20000; ++i) {
    a += "a" + std::to_string(i) + "\n";
    b += "b" + std::to_string(i) + "\n";
  }
  Pair p(a, b);
  // Turning one file into the other takes 40000 edits, 20000 deleted and 20000 added, far beyond
  // this bound. The search has to give up and split, and the split must not invent a match.
  EXPECT_EQ(p.an->MaxD(), 5000);
  EXPECT_EQ(p.Matched(), 0);
  EXPECT_EQ(p.Runs(), (std::vector<Span>{{0, 0, 0, 0}, {20000, 20000, 20000, 20000}}));
}

TEST(DiffAnalyze, LineTableGrowsFromItsEstimates) {
  std::string a;
  for (int i = 0; i < 5000; ++i) a += "x\n";  // 2-byte lines outrun size / 32 + 200
  Pair p(a, "");
  EXPECT_EQ(p.A->Lines(), 5000);
  EXPECT_EQ(p.A->Growths(), 2);
  // Offset one past the last line is the end of the text: 5000 lines of 2 bytes.
  EXPECT_EQ(p.A->Offset(5000), 10000);
  // Worked out from left to right in integers: 1000, 13000, 6500.
  EXPECT_EQ(p.A->Capacity(), 10000 / 10 * 13 / 2);
}

TEST(DiffAnalyze, AnUnreadableFileIsAnError) {
  MemFile bad(std::string(10000, 'q'));
  bad.failAfter = 1;
  DiffFlags f;
  Error e;
  Sequence s(&bad, f, &e);
  EXPECT_TRUE(e.Test());
}

// A random file of up to most lines, each one of letters letters: its
// text, and its lines as numbers in codes.
std::string RandomLines(std::mt19937& rng, unsigned most, unsigned letters, std::vector<int>& codes) {
  // Gives 0 to most - 1 lines, so empty files turn up too; most must not be 0.
  codes.assign(rng() % most, 0);
  std::string text;
  for (int& v : codes) text += std::string(1, static_cast<char>('a' + (v = static_cast<int>(rng() % letters)))) + "\n";
  return text;
}

// The length of a longest common subsequence of la[x..u) and lb[y..v).
int LongestCommon(const std::vector<int>& la, const std::vector<int>& lb, int x, int y, int u, int v) {
  // dp[i][j] is the answer for what remains from x + i and y + j on. The extra row and column stay
  // 0 for an empty remainder, and both loops run downwards so that the entries they read are
  // already filled.
  std::vector<std::vector<int>> dp(static_cast<size_t>(u - x + 1), std::vector<int>(static_cast<size_t>(v - y + 1)));
  for (int i = u - x; i-- > 0;)
    for (int j = v - y; j-- > 0;)
      dp[i][j] = la[x + i] == lb[y + j] ? dp[i + 1][j + 1] + 1 : std::max(dp[i + 1][j], dp[i][j + 1]);
  return dp[0][0];
}

// Runs must be ordered, bracketed, of equal lines, and as long as the
// longest common subsequence when the search is not cut short.
TEST(DiffAnalyze, RandomFilesGiveALongestCommonSubsequence) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<int> la, lb;
    std::string a = RandomLines(rng, 30, 4, la), b = RandomLines(rng, 30, 4, lb);
    Pair p(a, b);
    // With only four letters many pairings are equally long, so the length is compared here and
    // not the runs themselves.
    ASSERT_EQ(p.Matched(), LongestCommon(la, lb, 0, 0, static_cast<int>(la.size()), static_cast<int>(lb.size())))
        << a << "--\n" << b;
    std::vector<Span> r = p.Runs();
    ASSERT_EQ(r.front().x, 0);
    ASSERT_EQ(r.front().y, 0);
    ASSERT_EQ(r.back().u, static_cast<int>(la.size()));
    ASSERT_EQ(r.back().v, static_cast<int>(lb.size()));
    for (size_t k = 0; k < r.size(); ++k) {
      ASSERT_EQ(r[k].u - r[k].x, r[k].v - r[k].y);
      for (int i = r[k].x; i < r[k].u; ++i) ASSERT_EQ(la[i], lb[r[k].y + i - r[k].x]);
      if (k) {
        ASSERT_TRUE(r[k].x >= r[k - 1].u && r[k].y >= r[k - 1].v);
      }
    }
  }
}

// Anchored, the runs hold every anchor and, between two, a longest common
// subsequence of what lies between, so no more than that: no run crosses an
// anchor.
TEST(DiffAnalyze, AnchorsAreKeptAndNoRunCrossesThem) {
  auto runs = [](DiffAnalyze& an) {
    std::vector<Span> r;
    for (Snake* s = an.GetSnake(); s; s = s->next) r.push_back({s->x, s->u, s->y, s->v});
    return r;
  };
  {
    // Alone, the search pairs the two T lines; anchored at b, it may not.
    Pair p("T\nb\n", "Y\nb\nT\n");
    EXPECT_EQ(p.Runs(), (std::vector<Span>{{0, 0, 0, 0}, {0, 1, 2, 3}, {2, 2, 3, 3}}));
    Snake b{nullptr, 1, 2, 1, 2};
    DiffAnalyze an(p.A.get(), p.B.get(), 0, &b);
    EXPECT_EQ(runs(an), (std::vector<Span>{{0, 0, 0, 0}, {1, 2, 1, 2}, {2, 2, 3, 3}}));
  }
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    std::vector<int> la, lb;
    std::string a = RandomLines(rng, 25, 3, la), b = RandomLines(rng, 25, 3, lb);
    // Anchors: equal pairs, increasing in both files.
    std::vector<Snake> anchors;
    // Taking a pair moves both indexes on and skipping moves one, so anchors strictly increase in
    // both files and the walk ends.
    for (int i = 0, j = 0; i < static_cast<int>(la.size()) && j < static_cast<int>(lb.size());) {
      if (la[i] == lb[j] && rng() % 3 == 0) {
        anchors.push_back({nullptr, i, i + 1, j, j + 1});
        ++i, ++j;
      } else if (rng() % 2) {
        ++i;
      } else {
        ++j;
      }
    }
    // Linked only once the vector is complete: push_back may move the elements and leave earlier
    // next pointers dangling.
    for (size_t k = 1; k < anchors.size(); ++k) anchors[k - 1].next = &anchors[k];
    Pair p(a, b);
    DiffAnalyze an(p.A.get(), p.B.get(), 0, anchors.empty() ? nullptr : &anchors[0]);
    // The most a run list can match: each segment's longest common
    // subsequence, and the anchors.
    auto lcs = [&](int x, int y, int u, int v) { return LongestCommon(la, lb, x, y, u, v); };
    int best = 0, x = 0, y = 0;
    for (const Snake& s : anchors) {
      best += lcs(x, y, s.x, s.y) + 1;
      x = s.u, y = s.v;
    }
    best += lcs(x, y, static_cast<int>(la.size()), static_cast<int>(lb.size()));
    std::vector<Span> r = runs(an);
    int matched = 0;
    for (const Span& s : r) matched += s.u - s.x;
    ASSERT_EQ(matched, best) << a << "--\n" << b;
    for (const Snake& s : anchors) {
      // An anchor may be swallowed by a longer run, so look for a run that covers its line on the
      // same diagonal. Run 2-5,4-7 holds anchor 3,5 because 4 + (3 - 2) is 5.
      bool kept = std::any_of(r.begin(), r.end(), [&](const Span& q) {
        return q.x <= s.x && s.x < q.u && q.y + (s.x - q.x) == s.y;
      });
      ASSERT_TRUE(kept) << "anchor " << s.x << "," << s.y << "\n" << a << "--\n" << b;
    }
  }
}

// Every line's hash is h * 293 + byte over its bytes, whatever their
// values, lengths and places across the reader's buffer fills.
TEST(DiffAnalyze, LineHashesFollowTheFormula) {
  std::mt19937 rng(293);
  std::vector<std::string> lines;
  for (int n = 1; n < 60; ++n) lines.push_back(std::string(n - 1, 'x') + "\n");
  for (int i = 0; i < 300; ++i) {
    std::string l(rng() % 200, 0);
    for (char& c : l) c = static_cast<char>(1 + rng() % 255);
    l.erase(std::remove(l.begin(), l.end(), '\n'), l.end());
    lines.push_back(l + "\n");
  }
  lines.push_back(std::string(20000, '\xE9') + "\n");
  lines.push_back("no newline");
  std::string text;
  for (const std::string& l : lines) text += l;
  Pair p(text, "");
  ASSERT_EQ(p.A->Lines(), static_cast<int>(lines.size()));
  for (size_t i = 0; i < lines.size(); ++i) {
    uint32_t h = 0;
    // Bytes must be taken as unsigned: \xE9 adds 233, not a negative number. The line "x\n" hashes
    // to 120 * 293 + 10 = 35170, and longer lines wrap at 32 bits.
    for (unsigned char c : lines[i]) h = h * 293 + c;
    ASSERT_EQ(p.A->Hash(static_cast<int>(i)), h) << i;
  }
}

// The search as it stood before its steps worked on blocks of diagonals at
// once, kept only here: the engine must still find exactly its runs.
class ReferenceSearch {
 public:
  // Holds references to a and b, which must outlive the object. fwd and rev point at the middle of
  // their buffers, so they can be indexed by diagonal from -(maxD + 1) to maxD + 1. After the
  // search, empty runs are added where the list does not touch the start or the end of both files.
  ReferenceSearch(const std::vector<std::string>& a, const std::vector<std::string>& b, int maxD)
      : la(a), lb(b), maxD(maxD), fbuf(2 * maxD + 3), rbuf(2 * maxD + 3) {
    for (const std::string& l : la) ha.push_back(Hash(l));
    for (const std::string& l : lb) hb.push_back(Hash(l));
    fwd = fbuf.data() + maxD + 1;
    rev = rbuf.data() + maxD + 1;
    const int n = static_cast<int>(la.size()), m = static_cast<int>(lb.size());
    if (n > 0 && m > 0) LCS(0, 0, n, m);
    if (runs.empty()) runs.push_back({0, 0, 0, 0});
    else if (runs.front().x != 0 || runs.front().y != 0) runs.insert(runs.begin(), {0, 0, 0, 0});
    if (runs.back().u < n || runs.back().v < m) runs.push_back({n, n, m, m});
    // Slides each run forward over equal lines in the gap behind it, so that a change lands as
    // late as it can. For x, y against x, x, x, y, runs 0-0,0-0 and 0-2,2-4 would become 0-1,0-1
    // and 1-2,3-4. A following run that is overtaken loses its first line, and is erased once
    // empty unless it is the last, which has to stay as the closing run.
    for (size_t k = 0; k + 1 < runs.size(); ++k) {
      Span& s = runs[k];
      size_t nx = k + 1;
      while (s.u < n && s.v < m && Same(s.u, s.v)) {
        ++s.u;
        ++s.v;
        if (s.u > runs[nx].x || s.v > runs[nx].y) {
          ++runs[nx].x;
          ++runs[nx].y;
          if (runs[nx].x == runs[nx].u && nx + 1 < runs.size()) runs.erase(runs.begin() + nx);
        }
      }
    }
  }
  std::vector<Span> runs;

 private:
  static uint32_t Hash(const std::string& l) {
    uint32_t h = 0;
    for (unsigned char c : l) h = h * 293 + c;
    return h;
  }
  bool Same(int a, int b) const { return ha[a] == hb[b] && la[a] == lb[b]; }
  // The search compares hashes only, so a stretch it took for equal is checked here against the
  // text and cut where the text differs. With i = j = 0, s = 5 and a false match at 2, this gives
  // 0-2,0-2 and 3-5,3-5. An empty stretch adds nothing.
  void Emit(int i, int j, int s) {
    int p = i, q = j;
    for (;;) {
      int e = p, f = q;
      while (e < s && Same(e, f)) ++e, ++f;
      if (e > p) runs.push_back({p, e, q, f});
      if (e + 1 >= s) return;
      p = e + 1;
      q = f + 1;
    }
  }
  // Pairs units x to u with y to v. It strips an equal start and an equal end, then searches from
  // both corners at once for a stretch in the middle. The part before that stretch is handled by
  // recursion and the part after it by the loop, so runs are emitted in file order.
  void LCS(int x, int y, int u, int v) {
    while (x < u && y < v) {
      if (ha[x] == hb[y]) {
        int s = x, t = y;
        while (s < u && t < v && ha[s] == hb[t]) ++s, ++t;
        Emit(x, y, s);
        if (s == u || t == v) return;
        x = s;
        y = t;
        continue;
      }
      if (ha[u - 1] == hb[v - 1]) {
        int i = u, j = v;
        while (i > x && j > y && ha[i - 1] == hb[j - 1]) --i, --j;
        if (x < i && y < j) LCS(x, y, i, j);
        Emit(i, j, u);
        return;
      }
      const int N = u - x, M = v - y, delta = N - M;
      const bool odd = delta & 1;
      int mi = 0, mj = 0, ms = 0, mt = 0;
      bool found = false;
      // No slide is needed at distance 0: the stripping above left the first units unequal and the
      // last ones too.
      fwd[0] = x;
      rev[0] = u;
      for (int D = 1; D <= maxD && !found; ++D) {
        // Diagonals that would leave the box are cut off, keeping the parity of D: with M = 2 and
        // D = 3, kmin is 3 - 4 = -1.
        const int kmin = D <= M ? -D : D - 2 * M;
        const int kmax = D <= N ? D : 2 * N - D;
        for (int k = kmin; k <= kmax; k += 2) {
          // Continues from the neighbour that gets farther: from k + 1 a unit of b is skipped and
          // a stays, from k - 1 a unit of a is skipped. On a tie the second wins, being one
          // farther. Changing this choice can change which of several equally long answers is
          // found, and the test compares exact runs.
          int a;
          if (k == kmin)
            a = fwd[k + 1];
          else if (k == kmax)
            a = fwd[k - 1] + 1;
          else
            a = fwd[k - 1] < fwd[k + 1] ? fwd[k + 1] : fwd[k - 1] + 1;
          int b = a + (y - x) - k;
          int s = a, t = b;
          while (s < u && t < v && ha[s] == hb[t]) ++s, ++t;
          // When N and M differ by an odd number the two searches can only meet during a forward
          // step. The backward one has then made D - 1 steps, and its diagonals are shifted by
          // delta. The range check keeps entries it has not reached from being read.
          if (odd) {
            const int D1 = D - 1, rk = k - delta;
            const int rmin = D1 <= N ? -D1 : D1 - 2 * N;
            const int rmax = D1 <= M ? D1 : 2 * M - D1;
            if (rk >= rmin && rk <= rmax && rev[rk] <= s) {
              mi = a, mj = b, ms = s, mt = t;
              found = true;
              break;
            }
          }
          fwd[k] = s;
        }
        if (found) break;
        for (int k = -kmax; k <= -kmin; k += 2) {
          int a;
          if (k == -kmin)
            a = rev[k - 1];
          else if (k == -kmax)
            a = rev[k + 1] - 1;
          else
            a = rev[k - 1] < rev[k + 1] ? rev[k - 1] : rev[k + 1] - 1;
          int b = a + (v - u) - k;
          int i = a, j = b;
          while (i > x && j > y && ha[i - 1] == hb[j - 1]) --i, --j;
          // With an even difference they meet during a backward step, after the forward search has
          // finished the same D.
          if (!odd) {
            const int fk = k + delta;
            if (fk >= kmin && fk <= kmax && i <= fwd[fk]) {
              mi = i, mj = j, ms = a, mt = b;
              found = true;
              break;
            }
          }
          rev[k] = i;
        }
      }
      // The bound was reached without a meeting, so the box is split at its centre, widened over
      // equal units on either side.
      if (!found) {
        int i = x + N / 2, j = y + M / 2;
        int s = i, t = j;
        while (i > x && j > y && ha[i - 1] == hb[j - 1]) --i, --j;
        while (s < u && t < v && ha[s] == hb[t]) ++s, ++t;
        mi = i, mj = j, ms = s, mt = t;
      }
      if (x < mi && y < mj) LCS(x, y, mi, mj);
      Emit(mi, mj, ms);
      if (ms == u || mt == v) return;
      x = ms;
      y = mt;
    }
  }

  const std::vector<std::string>& la;
  const std::vector<std::string>& lb;
  std::vector<uint32_t> ha, hb;
  int maxD;
  std::vector<int> fbuf, rbuf;
  int* fwd;
  int* rev;
};

// Random files of every kind of likeness, sizes and search bounds (low
// limits force the split at the middle): the engine's runs are the
// reference search's, line for line, whichever vectors it steps with.
void RunsAgreeWithTheReferenceSearch() {
  struct Bound {
    std::vector<std::string> settings;  // name=value of the tunables in force
    int rounds, maxLines;
  } bounds[] = {{{}, 150, 400},
                {{"diff.slimit2=3000"}, 150, 400},
                {{"diff.sthresh=10", "diff.slimit1=200000"}, 60, 1500},
                {{}, 4, 4000}};
  // Two lines of one hash: the search takes them for equal, the reader not.
  const std::string kTwins[] = {"ckywutov\n", "afqbfqyv\n"};
  std::mt19937 rng(63);
  for (const Bound& bound : bounds) {
    for (const std::string& t : bound.settings) qxtunable.Set(t.c_str());
    for (int round = 0; round < bound.rounds; ++round) {
      const int vocabulary = std::vector<int>{2, 6, 40, 100000}[rng() % 4];
      auto line = [&]() -> std::string {
        unsigned w = rng() % vocabulary;
        if (w < 2 && rng() % 8 == 0) return kTwins[rng() % 2];
        return w == 0 ? "\n" : "line " + std::to_string(w) + "\n";
      };
      std::vector<std::string> a(rng() % bound.maxLines), b;
      for (std::string& l : a) l = line();
      switch (rng() % 3) {
        case 0:  // unrelated
          b.resize(rng() % bound.maxLines);
          for (std::string& l : b) l = line();
          break;
        case 1:  // edited: runs kept, dropped, replaced, inserted
          for (size_t i = 0; i < a.size();) {
            // Of six equal chances three copy the stretch, one drops it and two put new lines in
            // its place. The index i advances in each case, so the loop ends.
            size_t run = 1 + rng() % 20;
            int what = rng() % 6;
            for (size_t j = 0; j < run && i < a.size(); ++j, ++i)
              if (what < 3) b.push_back(a[i]);
              else if (what == 4) b.push_back(line());
            if (what == 5)
              for (size_t j = 0; j < run; ++j) b.push_back(line());
          }
          break;
        default:  // the same lines shuffled in blocks
          b = a;
          for (size_t i = 0; i + 1 < b.size(); i += 1 + rng() % 50)
            std::swap(b[i], b[rng() % b.size()]);
      }
      // No newline at the end (a blank line would vanish instead).
      if (!a.empty() && a.back().size() > 1 && rng() % 4 == 0) a.back().pop_back();
      std::string ta, tb;
      for (const std::string& l : a) ta += l;
      for (const std::string& l : b) tb += l;
      Pair p(ta, tb);
      ASSERT_FALSE(p.e.Test());
      // The reference gets the engine's own bound, so both give up at the same distance and split
      // the same boxes.
      ReferenceSearch want(a, b, p.an->MaxD());
      ASSERT_EQ(p.Runs(), want.runs) << "maxD " << p.an->MaxD() << " round " << round << ": "
                                     << a.size() << " x " << b.size();
    }
    // Unset takes the bare name, so the text is cut at the equals sign. The next group must start
    // without these limits.
    for (const std::string& t : bound.settings) qxtunable.Unset(t.substr(0, t.find('=')).c_str());
  }
}

TEST(DiffAnalyze, RunsAreThoseOfTheReferenceSearch) {
  for (int kind = 0; kind < DiffAnalyze::VectorKindCount(); ++kind) {
    SCOPED_TRACE("vector kind " + std::to_string(kind));
    // The generator is seeded anew inside the call, so each kind of vector works on the same
    // files.
    DiffAnalyze::UseVectorKind(kind);
    RunsAgreeWithTheReferenceSearch();
  }
  DiffAnalyze::UseVectorKind(DiffAnalyze::VectorKindCount() - 1);
}

}  // namespace
