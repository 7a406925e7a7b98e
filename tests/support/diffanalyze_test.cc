#include "support/diffanalyze.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/strbuf.h"
#include "tests/support/memfile.h"

namespace {

struct Span {
  int x, u, y, v;
  bool operator==(const Span& o) const { return x == o.x && u == o.u && y == o.y && v == o.v; }
};

std::ostream& operator<<(std::ostream& os, const Span& r) {
  return os << "(" << r.x << "-" << r.u << "," << r.y << "-" << r.v << ")";
}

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
  EXPECT_EQ(p.A->Offset(5000), 10000);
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

// Runs must be ordered, bracketed, of equal lines, and as long as the
// longest common subsequence when the search is not cut short.
TEST(DiffAnalyze, RandomFilesGiveALongestCommonSubsequence) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<int> la(rng() % 30), lb(rng() % 30);
    std::string a, b;
    for (int& v : la) a += std::string(1, 'a' + (v = rng() % 4)) + "\n";
    for (int& v : lb) b += std::string(1, 'a' + (v = rng() % 4)) + "\n";
    Pair p(a, b);
    std::vector<std::vector<int>> dp(la.size() + 1, std::vector<int>(lb.size() + 1));
    for (size_t i = la.size(); i-- > 0;)
      for (size_t j = lb.size(); j-- > 0;)
        dp[i][j] = la[i] == lb[j] ? dp[i + 1][j + 1] + 1 : std::max(dp[i + 1][j], dp[i][j + 1]);
    ASSERT_EQ(p.Matched(), dp[0][0]) << a << "--\n" << b;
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

}  // namespace
