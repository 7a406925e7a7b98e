#include "server/dm/proc/diffmerge3.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/filestrptr.h"
#include "support/strbuf.h"

namespace {

struct Piece {
  int flags;
  std::string text;
};

// Every piece read, with the calls of one piece joined; a piece's closing
// call of length 0 is dropped, so an entry of empty text is a chunk
// boundary or an empty side. A tiny buffer makes pieces span calls.
std::vector<Piece> Merge(const std::string& b, const std::string& l1, const std::string& l2,
                         const char* flagText = "", int bufSize = 3) {
  StrBuf sb, s1, s2;
  sb.Set(b.c_str(), static_cast<int>(b.size()));
  s1.Set(l1.c_str(), static_cast<int>(l1.size()));
  s2.Set(l2.c_str(), static_cast<int>(l2.size()));
  FileStrPtr fb(&sb), f1(&s1), f2(&s2);
  DiffFlags flags;
  flags.Init(flagText);
  Error e;
  DiffMerge3 m(&fb, &f1, &f2, flags, LineLf, &e);
  EXPECT_FALSE(e.Test());
  std::vector<Piece> out;
  std::vector<char> buf(static_cast<size_t>(bufSize));
  bool open = false;  // the last entry is a piece still being read
  for (int calls = 0; calls < 10000000; ++calls) {
    int len = -1;
    int f = m.Read(buf.data(), bufSize, &len);
    if (!f) break;
    if (len > 0 && open && out.back().flags == f) {
      out.back().text.append(buf.data(), static_cast<size_t>(len));
    } else if (len > 0) {
      out.push_back({f, std::string(buf.data(), static_cast<size_t>(len))});
      open = true;
    } else if (open) {
      open = false;  // the end of a piece that had text
    } else {
      out.push_back({f, ""});
    }
  }
  return out;
}

std::string Show(const std::vector<Piece>& ps) {
  std::string s;
  for (auto& p : ps) s += std::to_string(p.flags) + "[" + p.text + "]";
  return s;
}

// The text of every piece that has all of the bits.
std::string Side(const std::vector<Piece>& ps, int bits) {
  std::string s;
  for (auto& p : ps)
    if ((p.flags & bits) == bits) s += p.text;
  return s;
}

// The text of every piece flagged exactly so.
std::string Exactly(const std::vector<Piece>& ps, int flags) {
  std::string s;
  for (auto& p : ps)
    if (p.flags == flags) s += p.text;
  return s;
}

int Conflicts(const std::vector<Piece>& ps) {
  int n = 0;
  for (auto& p : ps) n += p.flags == 17;
  return n;
}

TEST(DiffMerge3, ChunksArePiecesFlaggedByTheirSides) {
  struct Case {
    const char* name;
    const char* base;
    const char* theirs;
    const char* yours;
    const char* flags;
    const char* pieces;
  } cases[] = {
      {"three identical files", "a\nb\n", "a\nb\n", "a\nb\n", "", "15[a\nb\n]"},
      {"theirs edits a line yours keeps", "a\nb\nc\n", "a\nB\nc\n", "a\nb\nc\n", "",
       "15[a\n]15[]5[b\n]10[B\n]15[c\n]"},
      {"yours edits a line theirs keeps", "a\nb\nc\n", "a\nb\nc\n", "a\nb\nY\n", "",
       "15[a\nb\n]15[]3[c\n]12[Y\n]"},
      {"both make the same edit", "a\nb\nc\n", "a\nX\nc\n", "a\nX\nc\n", "",
       "15[a\n]15[]1[b\n]14[X\n]15[c\n]"},
      {"both edit one line differently", "a\nb\nc\n", "a\nT\nc\n", "a\nY\nc\n", "",
       "15[a\n]15[]17[b\n]26[T\n]28[Y\n]15[c\n]"},
      {"theirs deletes a line", "a\nb\nc\n", "a\nc\n", "a\nb\nc\n", "",
       "15[a\n]15[]5[b\n]10[]15[c\n]"},
      {"yours appends", "a\n", "a\n", "a\nz\n", "", "15[a\n]15[]3[]12[z\n]"},
      {"all empty", "", "", "", "", ""},
      {"theirs fills an empty base", "", "t\n", "", "", "15[]5[]10[t\n]"},
      {"no final newline, edited by yours", "a\nb", "a\nb", "a\nc", "", "15[a\n]15[]3[b]12[c]"},
      {"a final newline added by theirs", "a\nb", "a\nb\n", "a\nb", "", "15[a\n]15[]5[b]10[b\n]"},
      // Yours holds theirs' new line elsewhere: the line both replaced is
      // still a conflict, not two edits.
      {"both replace a line, yours adds theirs' line too", "a\nb\n", "T\nb\n", "Y\nb\nT\n", "",
       "15[]17[a\n]26[T\n]28[Y\n]15[b\n]15[]3[]12[T\n]"},
      // Both replace one line, the texts sharing a line: one conflict, the
      // shared line in both texts, not a "both" between two edits.
      {"both replace a line, the texts sharing a line", "c\np\n}\n", "c\nN\nT\n}\n", "c\nY\nN\n}\n", "",
       "15[c\n]15[]17[p\n]26[N\nT\n]28[Y\nN\n]15[}\n]"},
      {"both replace a line, the texts sharing their first", "x\n", "L\nA\n", "L\nB\n", "",
       "15[]17[x\n]26[L\nA\n]28[L\nB\n]"},
      // Theirs' change is contained in yours' where both end: yours' first
      // line is its own, the line both made is "both".
      {"a change contained where both end", "a\nb\nc\n", "a\nX\nc\n", "A\nX\nc\n", "",
       "15[]3[a\n]12[A\n]15[]1[b\n]14[X\n]15[c\n]"},
      // Yours' added line is theirs' last: not where yours put it.
      {"yours adds a line theirs' new text holds elsewhere", "u\n", "\nd\n{\ne\n", "e\nu\n", "",
       "15[]17[u\n]26[\nd\n{\ne\n]28[e\nu\n]"},
      {"yours adds theirs' first line before the line theirs replaced", "u\n", "e\nd\n", "e\nu\n", "",
       "15[]1[]14[e\n]15[]5[u\n]10[d\n]"},
      {"yours adds theirs' last line after the line theirs replaced", "u\n", "d\ne\n", "u\ne\n", "",
       "15[]5[u\n]10[d\n]15[]1[]14[e\n]"},
      {"two-way: equal lines agree, others conflict", "ignored\n", "a\nt\nc\n", "a\ny\nc\n", "t",
       "15[]1[]14[a\n]15[]17[]26[t\n]28[y\n]15[]1[]14[c\n]"},
  };
  for (auto& c : cases) EXPECT_EQ(Show(Merge(c.base, c.theirs, c.yours, c.flags)), c.pieces) << c.name;
}

// Both sides replace one base line (or insert at one place) with
// different texts of their own lines and a shared one, first, last, in the
// middle or alone: always one conflict of the two texts whole.
TEST(DiffMerge3, DifferentReplacementsOfOnePlaceAreOneConflictWhateverTheyShare) {
  const char* const shared[] = {"\n", "}\n", "common();\n"};
  auto around = [](const std::string& l, const std::string& own, int how) {
    switch (how) {
      case 0: return own + l;
      case 1: return l + own;
      case 2: return own + l + own;
      default: return l;
    }
  };
  for (const char* l : shared)
    for (const char* replaced : {"p\n", ""})
      for (int t = 0; t < 4; ++t)
        for (int y = 0; y < 4; ++y) {
          if (t == 3 && y == 3) continue;  // the same change
          const std::string theirs = around(l, "T\n", t), yours = around(l, "Y\n", y);
          const std::string b = std::string("a\n") + replaced + "z\n";
          auto ps = Merge(b, "a\n" + theirs + "z\n", "a\n" + yours + "z\n");
          SCOPED_TRACE(Show(ps));
          EXPECT_EQ(Conflicts(ps), 1);
          EXPECT_EQ(Side(ps, 17), replaced);
          EXPECT_EQ(Side(ps, 26), theirs);
          EXPECT_EQ(Side(ps, 28), yours);
          EXPECT_EQ(Exactly(ps, 14), "");
        }
}

// Yours adds lines I before or after the base line u that theirs replaces
// by a text holding I at its start, its end or in its middle: taken as
// theirs only where I stands where yours put it, else one conflict.
TEST(DiffMerge3, AnAddedLineIsContainedOnlyWhereItStands) {
  for (const std::string ins : {"e\n", "e\nf\n"})
    for (bool before : {true, false})
      for (int at = 0; at < 3; ++at) {
        const std::string theirs = at == 0 ? ins + "d\n{\n" : at == 1 ? "d\n{\n" + ins : "d\n" + ins + "{\n";
        const std::string yours = before ? ins + "u\n" : "u\n" + ins;
        auto ps = Merge("a\nu\nz\n", "a\n" + theirs + "z\n", "a\n" + yours + "z\n");
        SCOPED_TRACE(Show(ps));
        const bool contained = (before && at == 0) || (!before && at == 1);
        EXPECT_EQ(Conflicts(ps), contained ? 0 : 1);
        if (contained) {
          EXPECT_EQ(Side(ps, 8), "a\n" + theirs + "z\n");
          EXPECT_EQ(Exactly(ps, 14), ins);
        } else {
          EXPECT_EQ(Side(ps, 26), theirs);
          EXPECT_EQ(Side(ps, 28), yours);
        }
      }
}

// One side replaces base lines, the other some of them, its new lines the
// first's first where both start at one base line, or its last where both
// end at one: merged as the first's text, in the middle of the file or at
// its end, whichever side holds which. Where the inner's new lines are
// not the outer's at that end, it stays a conflict.
TEST(DiffMerge3, AChangeContainedAtEitherEndIsTakenAsTheOuter) {
  struct Case {
    const char* name;
    const char* outer;
    const char* inner;
    bool contained;
  } cases[] = {
      {"two lines, the last kept by both ends", "X\nZ\n", "b\nZ\n", true},
      {"three lines, the last", "X\nY\nZ\n", "b\nc\nZ\n", true},
      {"two lines, the first where both start", "X\nZ\n", "X\nc\n", true},
      {"three lines, the first", "X\nY\nZ\n", "X\nc\nd\n", true},
      {"the outer's last line put where both start", "X\nZ\n", "Z\nc\n", false},
      {"the outer's first line put where both end", "X\nZ\n", "b\nX\n", false},
  };
  for (const Case& c : cases)
    for (bool theirsOuter : {true, false})
      for (const char* after : {"e\n", ""}) {
        // The base lines the outer replaced: as many as the inner has.
        std::string replaced;
        for (char l = 'b'; replaced.size() < std::string(c.inner).size(); ++l) replaced += std::string(1, l) + "\n";
        const std::string b = "a\n" + replaced + after;
        const std::string o = std::string("a\n") + c.outer + after, in = std::string("a\n") + c.inner + after;
        auto ps = theirsOuter ? Merge(b, o, in) : Merge(b, in, o);
        SCOPED_TRACE(std::string(c.name) + (theirsOuter ? ", theirs outer" : ", yours outer") +
                     (*after ? "" : ", at the end") + " " + Show(ps));
        EXPECT_EQ(Conflicts(ps), c.contained ? 0 : 1);
        if (c.contained) {
          EXPECT_EQ(Side(ps, 8), o);
          EXPECT_NE(Exactly(ps, 14), "");
        }
      }
  // Yours' lines end with theirs' new line, but yours kept b2, which
  // theirs replaced: two changes of yours, not one, and theirs' deletion
  // of b2 would be lost.
  auto ps = Merge("b0\nb1\nb2\n", "b0\nY\n", "Y\nT\nT\nb2\nY\nY\n");
  EXPECT_EQ(Conflicts(ps), 1) << Show(ps);
}

TEST(DiffMerge3, BufferSizeDoesNotChangeThePieces) {
  std::string b = "one\ntwo\nthree\nfour\n", t = "one\n2\nthree\nfour\nfive\n", y = "zero\none\ntwo\nthree\n4\n";
  std::string small = Show(Merge(b, t, y, "", 1));
  EXPECT_EQ(small, Show(Merge(b, t, y, "", 4096)));
  // Theirs' line added right after the line yours edited: one conflict.
  EXPECT_EQ(small, "15[]3[]12[zero\n]15[one\n]15[]5[two\n]10[2\n]15[three\n]15[]17[four\n]26[four\nfive\n]28[4\n]");
}

TEST(DiffMerge3, WhitespaceFlagsDecideWhatIsAnEdit) {
  // With -b, yours only re-spaced a line: theirs' edit elsewhere merges cleanly.
  auto ps = Merge("a b\nc\n", "a b\nC\n", "a  b\nc\n", "b");
  EXPECT_EQ(Conflicts(ps), 0) << Show(ps);
  EXPECT_EQ(Side(ps, 2), "a b\nC\n");
}

std::vector<std::string> Lines(std::mt19937& rng, int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back("l" + std::to_string(rng() % 6) + "\n");
  return v;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (auto& l : v) s += l;
  return s;
}

// An edit of one side: base lines [at, at+del) become ins.
struct Edit {
  int at, del;
  std::vector<std::string> ins;
};

std::vector<std::string> Apply(const std::vector<std::string>& base, const std::vector<Edit>& edits) {
  std::vector<std::string> out;
  size_t i = 0;
  for (auto& ed : edits) {
    while (i < static_cast<size_t>(ed.at)) out.push_back(base[i++]);
    i += static_cast<size_t>(ed.del);
    for (auto& l : ed.ins) out.push_back(l);
  }
  while (i < base.size()) out.push_back(base[i++]);
  return out;
}

TEST(DiffMerge3, RandomEditsApartMergeCleanlyAndOverlapsConflict) {
  std::mt19937 rng(46);
  for (int round = 0; round < 400; ++round) {
    int n = 8 + static_cast<int>(rng() % 40);
    // Base lines are unique so that an edit cannot be matched elsewhere.
    std::vector<std::string> base;
    for (int i = 0; i < n; ++i) base.push_back("base " + std::to_string(i) + "\n");
    // Alternate regions between the sides, with untouched lines between.
    std::vector<Edit> e1, e2, all;
    int at = static_cast<int>(rng() % 3);
    bool first = rng() % 2;
    while (at < n) {
      Edit ed{at, std::min(n - at, static_cast<int>(rng() % 3)), {}};
      int ins = static_cast<int>(rng() % 3);
      if (ed.del == 0 && ins == 0) ins = 1;
      for (int k = 0; k < ins; ++k) ed.ins.push_back((first ? "theirs " : "yours ") + std::to_string(rng()) + "\n");
      (first ? e1 : e2).push_back(ed);
      all.push_back(ed);
      first = !first;
      at += ed.del + 2 + static_cast<int>(rng() % 4);
    }
    std::string b = Join(base), t = Join(Apply(base, e1)), y = Join(Apply(base, e2));
    auto ps = Merge(b, t, y, "", 1 + static_cast<int>(rng() % 64));
    ASSERT_EQ(Conflicts(ps), 0) << "round " << round << "\n" << b << "--\n" << t << "--\n" << y << Show(ps);
    ASSERT_EQ(Side(ps, 8), Join(Apply(base, all))) << "round " << round << Show(ps);

    // Now both sides edit one more line in their own ways.
    int line = static_cast<int>(rng() % n);
    auto t2 = Apply(base, {Edit{line, 1, {"theirs own\n"}}});
    auto y2 = Apply(base, {Edit{line, 1, {"yours own\n"}}});
    auto cs = Merge(b, Join(t2), Join(y2));
    ASSERT_EQ(Conflicts(cs), 1) << Show(cs);
    EXPECT_EQ(Side(cs, 17), base[static_cast<size_t>(line)]);
    EXPECT_EQ(Side(cs, 26), "theirs own\n");
    EXPECT_EQ(Side(cs, 28), "yours own\n");
  }
}

// Under the flags that compare lines loosely, lines called equal may hold
// other bytes: each side's pieces still give that side's bytes, split off
// where they differ (the piece's flags first, with no text, so that the
// client counts and marks the chunk as before), and the merged file takes
// the base's bytes where all agree, but never a line without its LF that
// more text follows.
TEST(DiffMerge3, UnderLooseFlagsEachSideKeepsItsBytesAndNoLineIsGlued) {
  struct Case {
    const char* name;
    const char* base;
    const char* theirs;
    const char* yours;
    const char* flags;
    const char* result;
    const char* pieces;  // when not empty
  } cases[] = {
      {"theirs re-indents", "f\n    r\n", "f\n        r\n", "f\n    r\n", "w", "f\n    r\n",
       "15[]13[f\n    r\n]2[f\n        r\n]"},
      {"theirs re-spaces, yours edits", "a b\nc\n", "a  b\nc\n", "a b\nC\n", "b", "a b\nC\n",
       "15[]13[a b\n]2[a  b\n]15[]3[c\n]12[C\n]"},
      {"theirs turns LF into CR LF", "a\nb\n", "a\r\nb\r\n", "a\nb\n", "l", "a\nb\n", ""},
      {"both re-indent alike", "a\n", " a\n", " a\n", "w", "a\n", "15[]9[a\n]6[ a\n]"},
      {"both make one change, spaced apart", "a\nb\n", "a\nX Y\n", "a\nX  Y\n", "w", "a\nX Y\n",
       "15[a\n]15[]1[b\n]14[]2[X Y\n]8[X Y\n]4[X  Y\n]"},
      {"yours adds after a base line without LF", "a\nb\nc", "A\nb\nc", "a\nb\nc\nY\n", "w",
       "A\nb\nc\nY\n", ""},
      {"theirs adds after it", "a\nb\nc", "a\nb\nc\nT\n", "A\nb\nc", "b", "A\nb\nc\nT\n", ""},
      {"yours adds after it, with CR LF", "a\nb\nc", "A\nb\nc", "a\nb\nc\r\nY\r\n", "b",
       "A\nb\nc\r\nY\r\n", ""},
      {"theirs drops the last LF, yours adds after it", "a\nb\n", "A\nb", "a\nb\nY\n", "w", "A\nb\nY\n", ""},
      {"nothing follows: the base's bytes stay", "a\nb", "a\nb\n", "a\nb", "w", "a\nb", ""},
  };
  for (const Case& c : cases) {
    auto ps = Merge(c.base, c.theirs, c.yours, c.flags);
    EXPECT_EQ(Side(ps, 1), c.base) << c.name << " " << Show(ps);
    EXPECT_EQ(Side(ps, 2), c.theirs) << c.name << " " << Show(ps);
    EXPECT_EQ(Side(ps, 4), c.yours) << c.name << " " << Show(ps);
    EXPECT_EQ(Side(ps, 8), c.result) << c.name << " " << Show(ps);
    if (*c.pieces) {
      EXPECT_EQ(Show(ps), c.pieces) << c.name;
    }
  }

  // Random triples that differ in spaces, line ends and the final newline.
  std::mt19937 rng(253);
  const char* const texts[] = {"a b\n", " a b\n", "a  b\n", "a b \n", "a b\r\n", "c\n", "c", "\tc\n", "d e\n"};
  auto side = [&](const std::vector<std::string>& from) {
    std::vector<std::string> v = from;
    for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
      size_t at = v.empty() ? 0 : rng() % v.size();
      if (rng() % 3 == 0 && !v.empty()) v.erase(v.begin() + static_cast<long>(at));
      else if (rng() % 2 && !v.empty()) v[at] = texts[rng() % 9];
      else v.insert(v.begin() + static_cast<long>(at), texts[rng() % 9]);
    }
    for (size_t i = 0; i + 1 < v.size(); ++i)
      if (v[i].back() != '\n') v[i] += "\n";
    return v;
  };
  for (int round = 0; round < 600; ++round) {
    std::vector<std::string> b;
    for (int n = static_cast<int>(rng() % 6); n > 0; --n) b.push_back(texts[rng() % 9]);
    for (size_t i = 0; i + 1 < b.size(); ++i)
      if (b[i].back() != '\n') b[i] += "\n";
    const std::string base = Join(b), theirs = Join(side(b)), yours = Join(side(b));
    // "t": two-way, the base an empty file.
    for (const char* flags : {"w", "b", "l", "wt"}) {
      auto ps = Merge(base, theirs, yours, flags, 1 + static_cast<int>(rng() % 8));
      const std::string where = std::to_string(round) + " -d" + flags + " " + Show(ps);
      ASSERT_EQ(Side(ps, 1), flags[1] ? "" : base) << where;
      ASSERT_EQ(Side(ps, 2), theirs) << where;
      ASSERT_EQ(Side(ps, 4), yours) << where;
      if (Conflicts(ps)) continue;
      // Each line of the merged file is an input's line with its line end.
      const std::string merged = Side(ps, 8);
      for (size_t at = 0; at < merged.size();) {
        size_t nl = merged.find('\n', at);
        size_t end = nl == std::string::npos ? merged.size() : nl + 1;
        const std::string line = merged.substr(at, end - at);
        bool known = false;
        for (const std::string* in : {&base, &theirs, &yours}) {
          size_t p = in->find(line);
          for (; p != std::string::npos && !known; p = in->find(line, p + 1))
            known = (p == 0 || (*in)[p - 1] == '\n') && (nl != std::string::npos || p + line.size() == in->size());
        }
        ASSERT_TRUE(known) << "line [" << line << "] " << where;
        at = end;
      }
    }
  }
}

TEST(DiffMerge3, EverySideIsReadBackWhole) {
  // Whatever the edits, the pieces of each side put together are that file.
  std::mt19937 rng(7);
  for (int round = 0; round < 500; ++round) {
    auto b = Lines(rng, static_cast<int>(rng() % 30));
    auto t = b, y = b;
    for (auto* v : {&t, &y}) {
      for (int k = static_cast<int>(rng() % 5); k > 0; --k) {
        size_t at = v->empty() ? 0 : rng() % v->size();
        if (rng() % 2 && !v->empty())
          v->erase(v->begin() + static_cast<long>(at));
        else
          v->insert(v->begin() + static_cast<long>(at), "n" + std::to_string(rng() % 4) + "\n");
      }
    }
    auto ps = Merge(Join(b), Join(t), Join(y), "", 5);
    ASSERT_EQ(Side(ps, 1), Join(b)) << round << Show(ps);
    ASSERT_EQ(Side(ps, 2), Join(t)) << round << Show(ps);
    ASSERT_EQ(Side(ps, 4), Join(y)) << round << Show(ps);
  }
}

TEST(DiffMerge3, LargeInputsMergeInBoundedTime) {
  std::string b, t, y, want;
  const int n = 100000;
  for (int i = 0; i < n; ++i) {
    std::string line = "line " + std::to_string(i) + "\n";
    b += line;
    t += i % 100 == 10 ? "theirs " + std::to_string(i) + "\n" : line;
    y += i % 100 == 60 ? "yours " + std::to_string(i) + "\n" : line;
    want += i % 100 == 10 ? "theirs " + std::to_string(i) + "\n" : i % 100 == 60 ? "yours " + std::to_string(i) + "\n" : line;
  }
  auto start = std::chrono::steady_clock::now();
  auto ps = Merge(b, t, y, "", 8192);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(Conflicts(ps), 0);
  EXPECT_EQ(Side(ps, 8), want);
  EXPECT_LT(secs, 30.0);
}

TEST(DiffMerge3, UnreadableFileIsAnError) {
  FileSys* missing = FileSys::Create(FileText);
  missing->Set(StrRef("/nonexistent/qx-merge-base"));
  StrBuf s;
  s.Set("a\n");
  FileStrPtr f1(&s), f2(&s);
  DiffFlags flags;
  Error e;
  DiffMerge3 m(missing, &f1, &f2, flags, LineLf, &e);
  EXPECT_TRUE(e.Test());
  delete missing;
}

}  // namespace
