#include "server/rh/regexmatcher.h"

#include <gtest/gtest.h>

#include <random>
// The standard library's regular expressions set off false alarms of this
// warning in g++ 12 when inlined under the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#include <string>

#include "support/error.h"

namespace {

std::string Message(const Error& e) {
  if (!e.Test()) return "";
  StrBuf b;
  e.Fmt(b);
  return std::string(b.Text(), b.Length());
}

// -1: the pattern is refused; else 0 or 1 for the text, with the match's
// offsets.
struct Outcome {
  int hit;
  int begin;
  int end;
  std::string error;
};

// The line is the first length bytes of text (all of it when -1).
Outcome Try(int flags, const char* pattern, const std::string& text, int length = -1) {
  RegexMatcher m(flags);
  Error e;
  m.compile(pattern, &e);
  if (e.Test()) return {-1, 0, 0, Message(e)};
  int n = length < 0 ? static_cast<int>(text.size()) : length;
  int hit = m.matches(StrRef(text.data(), n), &e);
  return {hit, m.matchBegin(), m.matchEnd(), Message(e)};
}

TEST(RegexMatcher, ExpressionsMatchWhereTheyShould) {
  struct Case {
    const char* pattern;
    const char* text;
    int hit;
    int begin;
    int end;
    int flags = RegexMatcher::kBasic;
  } cases[] = {
      {"", "anything", 1, 0, 0},
      {"b+c", "abbbcd", 1, 1, 5},
      {"a|b", "xb", 1, 1, 2},
      {"a\nb", "xb", 1, 1, 2},
      {"[]a]", "]", 1, 0, 1},
      {"[]a]", "a", 1, 0, 1},
      {"[]a]", "b", 0, 0, 0},
      {"[^]a]", "a]c", 1, 2, 3},
      {"[a-]", "-", 1, 0, 1},
      {"[a-c]x", "bx", 1, 0, 2},
      // "ab" followed by any number of "c".
      {"abc*", "ab", 1, 0, 2},
      {"abc*", "abccc", 1, 0, 5},
      {"abc*", "ac", 0, 0, 0},
      // The escaped dot repeats as a literal dot.
      {"ab\\.*", "ab...x", 1, 0, 5},
      {"ab\\.*", "abxx", 1, 0, 2},
      {"a^b", "a^b", 0, 0, 0},
      {"(^a)", "ba", 0, 0, 0},
      {"(b$)", "ab", 1, 1, 2},
      {"(b$)", "abc", 0, 0, 0},
      {"\\<foo", "foo bar", 1, 0, 3},
      {"\\<foo", "bar foo", 1, 4, 7},
      {"\\<foo", "xfoo", 0, 0, 0},
      {"\\<foo", "_foo", 0, 0, 0},
      {"foo\\>", "foo", 1, 0, 3},
      {"foo\\>", "foo-x", 1, 0, 3},
      {"foo\\>", "food", 0, 0, 0},
      {"(ab)+c", "xababc", 1, 1, 6},
      {"(a|b)*c", "abbac", 1, 0, 5},
      {"x(ab)?y", "xy", 1, 0, 2},
      {"x(ab)?y", "xaby", 1, 0, 4},
      {"(1)(2)(3)(4)(5)(6)(7)(8)(9)", "123456789", 1, 0, 9},
      {"a.c", "abc", 1, 0, 3},
      {"a.c", "ac", 0, 0, 0},
      // Case, inversion and fixed strings.
      {"[a-z]+", "12ABc", 1, 2, 5, RegexMatcher::kBasic | RegexMatcher::kIgnoreCase},
      {"[a-z]+", "12AB", 0, 0, 0, RegexMatcher::kBasic},
      {"x", "abc", 1, 0, 0, RegexMatcher::kBasic | RegexMatcher::kInvert},
      {"b", "abc", 0, 0, 0, RegexMatcher::kBasic | RegexMatcher::kInvert},
      {"a.c", "xa.c", 1, 1, 4, RegexMatcher::kFixed},
      {"a.c", "abc", 0, 0, 0, RegexMatcher::kFixed},
      {"B.c", "xab.C", 1, 2, 5, RegexMatcher::kFixed | RegexMatcher::kIgnoreCase},
      {"", "abc", 1, 0, 0, RegexMatcher::kFixed},
      {"", "abc", 0, 0, 0, RegexMatcher::kFixed | RegexMatcher::kIgnoreCase},
  };
  for (auto& c : cases) {
    Outcome o = Try(c.flags, c.pattern, c.text);
    EXPECT_EQ(o.error, "") << c.pattern;
    EXPECT_EQ(o.hit, c.hit) << c.pattern << " on " << c.text;
    EXPECT_EQ(o.begin, c.begin) << c.pattern << " on " << c.text;
    EXPECT_EQ(o.end, c.end) << c.pattern << " on " << c.text;
  }
}

// A line is its bytes, however many: a NUL byte is one of them, and
// nothing past the line's length is looked at (the bytes after a counted
// line are the next line's).
TEST(RegexMatcher, ALineIsItsCountedBytes) {
  using namespace std::string_literals;
  const int basic = RegexMatcher::kBasic, fixed = RegexMatcher::kFixed;
  const int nocase = RegexMatcher::kIgnoreCase;
  struct Case {
    const char* pattern;
    std::string text;
    int length;
    int hit;
    int begin;
    int end;
    int flags;
  } cases[] = {
      {"b", "a\0b"s, -1, 1, 2, 3, basic},
      {"b$", "a\0b"s, -1, 1, 2, 3, basic},
      {"a.b", "a\0b"s, -1, 1, 0, 3, basic},
      {"a.*b", "a\0\0b"s, -1, 1, 0, 4, basic},
      {"[^x]b", "a\0b"s, -1, 1, 1, 3, basic},
      {"[ab]b", "\0b"s, -1, 0, 0, 0, basic},
      {"B", "a\0b"s, -1, 1, 2, 3, basic | nocase},
      {"b", "a\0b"s, -1, 1, 2, 3, fixed},
      {"B", "a\0b"s, -1, 1, 2, 3, fixed | nocase},
      {"c", "abc", 2, 0, 0, 0, basic},
      {"b$", "abc", 2, 1, 1, 2, basic},
      {"ab*", "abbb", 2, 1, 0, 2, basic},
      {"a.*", "abc", 2, 1, 0, 2, basic},
      {"bc", "abc", 2, 0, 0, 0, basic},
      {"bc", "abc", 2, 0, 0, 0, fixed},
      {"BC", "abc", 2, 0, 0, 0, fixed | nocase},
  };
  for (auto& c : cases) {
    Outcome o = Try(c.flags, c.pattern, c.text, c.length);
    EXPECT_EQ(o.error, "") << c.pattern;
    EXPECT_EQ(o.hit, c.hit) << c.pattern << " on " << c.text.size() << " bytes, " << c.length;
    EXPECT_EQ(o.begin, c.begin) << c.pattern << " on " << c.text.size() << " bytes, " << c.length;
    EXPECT_EQ(o.end, c.end) << c.pattern << " on " << c.text.size() << " bytes, " << c.length;
  }
}

TEST(RegexMatcher, BadPatternsAreRefusedWithTheirReason) {
  struct Case {
    const char* pattern;
    const char* reason;
  } cases[] = {
      {"a**", "nested *?+"},
      {"a+?", "nested *?+"},
      {"a?*", "nested *?+"},
      {"(a*)*", "*+ operand could be empty"},
      {"^*", "*+ operand could be empty"},
      {"*a", "?+* follows nothing"},
      {"[z-a]", "invalid [] range"},
      {"[ab", "unmatched []"},
      {"(ab", "unmatched ()"},
      {"ab)", "unmatched ()"},
      {"ab\\", "trailing \\"},
      {"(1)(2)(3)(4)(5)(6)(7)(8)(9)(10)", "too many ()"},
  };
  for (auto& c : cases) {
    Outcome o = Try(RegexMatcher::kBasic, c.pattern, "");
    EXPECT_EQ(o.hit, -1) << c.pattern;
    EXPECT_EQ(o.error, std::string("Regular expression error: ") + c.reason) << c.pattern;
  }
  Outcome big = Try(RegexMatcher::kBasic, std::string(32767, 'a').c_str(), "");
  EXPECT_EQ(big.error, "Regular expression error: regexp too big");
  // A literal of n bytes compiles to n + 11 bytes of code: 32766 fits.
  Outcome largest = Try(RegexMatcher::kBasic, std::string(32755, 'a').c_str(), "a");
  EXPECT_EQ(largest.error, "");
  Outcome over = Try(RegexMatcher::kBasic, std::string(32756, 'a').c_str(), "a");
  EXPECT_EQ(over.error, "Regular expression error: regexp too big");

  // A refused pattern leaves no program: matching fails, and inverted
  // that reads as a match.
  for (int flags : {int(RegexMatcher::kBasic), RegexMatcher::kBasic | RegexMatcher::kInvert}) {
    RegexMatcher m(flags);
    Error e;
    m.compile("[ab", &e);
    Error me;
    EXPECT_EQ(m.matches(StrRef("a"), &me), flags & RegexMatcher::kInvert ? 1 : 0);
    EXPECT_EQ(Message(me), "Regular expression error: Null parameter");
  }
}

// A line that does not match reports no positions, also when a search
// hint rules it out before any attempt, after a line that did match.
TEST(RegexMatcher, ALineWithoutAMatchHasNoPositions) {
  for (const char* pattern : {"(a|b)*c", "xy", "^q"}) {
    RegexMatcher m(RegexMatcher::kBasic);
    Error e;
    m.compile(pattern, &e);
    std::string hit = std::string(40, '-') + (pattern[0] == '^' ? "" : "abcxy");
    if (pattern[0] == '^') hit = "q";
    EXPECT_EQ(m.matches(StrRef(hit.c_str()), &e), 1) << pattern;
    EXPECT_EQ(m.matches(StrRef(""), &e), 0) << pattern;
    EXPECT_EQ(m.matchBegin(), 0) << pattern;
    EXPECT_EQ(m.matchEnd(), 0) << pattern;
  }
}

TEST(RegexMatcher, APatternOfOrdinaryBytesIsMatchedAsAFixedString) {
  struct Case {
    const char* pattern;
    int flags;
    bool fixed;
  } cases[] = {
      {"file 42/17:", RegexMatcher::kBasic, true},
      {"a{2}]b", RegexMatcher::kExtended, true},
      {"x-y", RegexMatcher::kPerl, true},
      {"a.c", RegexMatcher::kBasic, false},
      {"a\\.c", RegexMatcher::kBasic, false},
      {"ab+", RegexMatcher::kExtended, false},
      {"a\nb", RegexMatcher::kBasic, false},
      {"", RegexMatcher::kBasic, false},
      {"abc", RegexMatcher::kBasic | RegexMatcher::kIgnoreCase, false},
  };
  const std::string lines[] = {"file 42/17: x", "xa{2}]b a{2}]b", "x-y", "abc a.c", "a\nb",
                               "no such text"};
  for (const Case& c : cases) {
    RegexMatcher m(c.flags);
    Error e;
    m.compile(c.pattern, &e);
    ASSERT_FALSE(e.Test()) << c.pattern;
    EXPECT_EQ((m.Flags() & RegexMatcher::kFixed) != 0, c.fixed) << c.pattern;
    // The same answers and positions as the expression matcher gives.
    Regex r(c.flags);
    r.compile(c.pattern, &e);
    for (const std::string& l : lines) {
      StrRef line(l.data(), static_cast<int>(l.size()));
      EXPECT_EQ(m.matches(line, &e), r.matches(line, &e)) << c.pattern << " on " << l;
      EXPECT_EQ(m.matchBegin(), r.matchBegin()) << c.pattern << " on " << l;
      EXPECT_EQ(m.matchEnd(), r.matchEnd()) << c.pattern << " on " << l;
    }
  }
  // Compiled again, the matcher chooses again.
  RegexMatcher m(RegexMatcher::kBasic);
  Error e;
  m.compile("abc", &e);
  m.compile("a.c", &e);
  EXPECT_EQ(m.Flags() & RegexMatcher::kFixed, 0);
  EXPECT_EQ(m.matches(StrRef("axc"), &e), 1);
}

// The bytes a caller may search whole blocks for: every match holds them,
// and a line without them neither matches nor fails.
TEST(RegexMatcher, NeedlesAreBytesEveryMatchHolds) {
  std::string chain = "q";
  for (int i = 0; i < 40; ++i) chain += "[0-9]q";
  const int kB = RegexMatcher::kBasic;
  struct Case {
    const char* pattern;
    int flags;
    int longest;
    const char* needle;
  } cases[] = {
      {"file 42/17:", kB, 4096, "file 42/17:"},
      {"a.c", RegexMatcher::kFixed, 4096, "a.c"},
      {"abc", RegexMatcher::kFixed | RegexMatcher::kIgnoreCase, 4096, ""},
      {"abc", RegexMatcher::kFixed | RegexMatcher::kInvert, 4096, ""},
      {"", RegexMatcher::kFixed, 4096, ""},
      // Of the literals, the one of most different bytes.
      {"file 4[0-9]/1[0-9]: xxxxxxxxxxxxxxxx", RegexMatcher::kExtended, 4096, "file 4"},
      {"^ab[0-9]cd$", kB, 4096, "cd"},
      {"(ab)c", kB, 4096, "c"},
      {"\\<ab[0-9]", kB, 4096, "ab"},
      // A leading repeat: the literal that matching looks for first.
      {"x*abc", kB, 4096, "abc"},
      {"[0-9]*x[0-9]yz", kB, 4096, "yz"},
      // Loops and choices could run out of work on a line without it.
      {"ab.*cd", kB, 4096, ""},
      {"ab[0-9]+cd", kB, 4096, ""},
      {"a(b|c)d", kB, 4096, ""},
      {"ab?cd", kB, 4096, ""},
      {"ab|cd", kB, 4096, ""},
      {"[0-9]", kB, 4096, ""},
      {"a[0-9]c", kB | RegexMatcher::kIgnoreCase, 4096, ""},
      {"a[0-9]c", kB | RegexMatcher::kInvert, 4096, ""},
      // A straight pattern only while its work on the longest line is small.
      {chain.c_str(), kB, 4096, "q"},
      {chain.c_str(), kB, 16384, ""},
  };
  for (const Case& c : cases) {
    RegexMatcher m(c.flags);
    Error e;
    m.compile(c.pattern, &e);
    ASSERT_FALSE(e.Test()) << c.pattern;
    StrRef needle = m.Needle(c.longest);
    EXPECT_EQ(std::string(needle.Text(), needle.Length()), c.needle) << c.pattern;
  }

  // Why a loop gets none: this line lacks the final "b" and still runs
  // out of work instead of failing quietly.
  RegexMatcher m(kB);
  Error e;
  m.compile("xa*a*a*a*a*a*a*a*a*b", &e);
  EXPECT_EQ(m.Needle(4096).Length(), 0);
  std::string line = "x" + std::string(200, 'a');
  EXPECT_EQ(m.matches(StrRef(line.c_str()), &e), 0);
  EXPECT_EQ(Message(e), "Regular expression error: match too complex");
}

TEST(RegexMatcher, IgnoredCaseReadsBackUpperCased) {
  RegexMatcher m(RegexMatcher::kBasic | RegexMatcher::kIgnoreCase);
  Error e;
  m.compile("ab[c-d]", &e);
  EXPECT_STREQ(m.pattern().Text(), "AB[C-D]");
}

// Backtracking that would take exponential time, and a repetition deep
// enough to exhaust the stack, both end at once with an error.
TEST(RegexMatcher, RunawayMatchesStopWithAnError) {
  std::string exponential(40, 'a');
  exponential += "b!";
  std::string deep(200000, 'a');
  deep += "c";
  struct Case {
    const char* pattern;
    std::string text;
  } cases[] = {
      {"(a|a)*b$", exponential},
      {"(a|aa)*b", std::string(5000, 'a') + "xb"},
      {"(a|b)*c", deep},
  };
  for (auto& c : cases) {
    Outcome o = Try(RegexMatcher::kBasic, c.pattern, c.text.c_str());
    EXPECT_EQ(o.hit, 0) << c.pattern;
    EXPECT_EQ(o.error, "Regular expression error: match too complex") << c.pattern;
  }
  // The same matcher goes on matching ordinary lines afterwards.
  RegexMatcher m(RegexMatcher::kBasic);
  Error e;
  m.compile("(a|a)*b$", &e);
  EXPECT_EQ(m.matches(StrRef(exponential.c_str()), &e), 0);
  Error again;
  EXPECT_EQ(m.matches(StrRef("aab"), &again), 1);
  EXPECT_FALSE(again.Test());
}

// The bound of all matches together: lines each well within their own
// bound are matched until their sum passes it; that match fails and says
// so, and without the bound the same lines all finish.
TEST(RegexMatcher, ATotalBudgetBoundsTheMatchesTogether) {
  const std::string line = std::string(10, 'a') + "b!";
  for (long long total : {-1LL, 1000000LL}) {
    RegexMatcher m(RegexMatcher::kExtended);
    Error e;
    m.compile("(a|a)*b$", &e);
    m.SetTotalBudget(total);
    int matched = 0;
    for (int i = 0; i < 1000 && !e.Test(); ++i)
      if (!m.matches(StrRef(line.c_str()), &e) && !e.Test()) ++matched;
    if (total < 0) {
      EXPECT_EQ(matched, 1000);
      EXPECT_FALSE(m.TotalPassed());
      continue;
    }
    EXPECT_GT(matched, 1) << "each line alone is within its own bound";
    EXPECT_LT(matched, 1000);
    EXPECT_EQ(Message(e), "Regular expression error: match too complex");
    EXPECT_TRUE(m.TotalPassed());
  }
}

// Ordinary patterns on long lines stay within the bounds: backtracking
// from every start over the longest line grep allows, and a group
// repeated over a whole line of grep's default length.
TEST(RegexMatcher, OrdinaryPatternsOnLongLinesFinish) {
  std::string line(16384, 'a');
  std::string alternating;
  for (int i = 0; i < 2048; ++i) alternating += "ab";
  struct Case {
    const char* pattern;
    const std::string& text;
    int hit;
  } cases[] = {
      {".*x.*y", line, 0},
      {"a.*b", line, 0},
      {"(a|b)*$", alternating, 1},
      {"(ab)+$", alternating, 1},
  };
  for (auto& c : cases) {
    Outcome o = Try(RegexMatcher::kBasic, c.pattern, c.text.c_str());
    EXPECT_EQ(o.error, "") << c.pattern;
    EXPECT_EQ(o.hit, c.hit) << c.pattern;
  }
}

// Random patterns of a small grammar and random lines: wherever both this
// matcher and the standard library's extended syntax take the pattern,
// they agree on whether a line holds a match.
// A line of fewer than limit letters from "abc", the letters the patterns use.
std::string RandomLine(std::mt19937& rng, int limit) {
  std::string line;
  int length = static_cast<int>(rng() % limit);
  for (int i = 0; i < length; ++i) line += static_cast<char>('a' + rng() % 3);
  return line;
}

std::string RandomPattern(std::mt19937& rng, int depth) {
  static const char* const atoms[] = {"a", "b", "c", ".", "[ab]", "[^a]", "[a-c]", "ab"};
  std::string out;
  int pieces = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < pieces; ++i) {
    unsigned kind = rng() % 10;
    if (kind == 0 && depth < 2) {
      out += "(" + RandomPattern(rng, depth + 1) + ")";
    } else if (kind == 1 && i == 0) {
      out += "^";
      continue;
    } else {
      out += atoms[rng() % (sizeof atoms / sizeof *atoms)];
    }
    static const char* const multis[] = {"", "", "", "*", "+", "?"};
    out += multis[rng() % 6];
  }
  if (rng() % 6 == 0) out += "$";
  if (rng() % 5 == 0) out += "|" + RandomPattern(rng, depth + 1);
  return out;
}

// Random patterns and lines: wherever the matcher names a needle, a line
// without it has no match and no error.
TEST(RegexMatcher, LinesWithoutTheNeedleNeitherMatchNorFail) {
  std::mt19937 rng(20261219);
  int named = 0;
  for (int p = 0; p < 600; ++p) {
    std::string pattern = RandomPattern(rng, 0);
    RegexMatcher m(RegexMatcher::kExtended);
    Error e;
    m.compile(pattern.c_str(), &e);
    if (e.Test()) continue;
    StrRef n = m.Needle(64);
    if (!n.Length()) continue;
    std::string needle(n.Text(), n.Length());
    ++named;
    for (int l = 0; l < 40; ++l) {
      std::string line = RandomLine(rng, 12);
      Error me;
      int hit = m.matches(StrRef(line.c_str()), &me);
      EXPECT_FALSE(me.Test()) << pattern;
      if (line.find(needle) != std::string::npos) continue;
      EXPECT_EQ(hit, 0) << "/" << pattern << "/ on \"" << line << "\" without " << needle;
    }
  }
  EXPECT_GT(named, 60);
}

TEST(RegexMatcher, AgreesWithTheStandardExtendedSyntax) {
  std::mt19937 rng(20240611);
  int compared = 0;
  for (int p = 0; p < 400; ++p) {
    std::string pattern = RandomPattern(rng, 0);
    std::regex standard;
    try {
      standard.assign(pattern, std::regex::extended);
    } catch (const std::regex_error&) {
      continue;
    }
    RegexMatcher m(RegexMatcher::kExtended);
    Error e;
    m.compile(pattern.c_str(), &e);
    if (e.Test()) continue;
    for (int l = 0; l < 20; ++l) {
      std::string line = RandomLine(rng, 8);
      Error me;
      int ours = m.matches(StrRef(line.c_str()), &me);
      EXPECT_FALSE(me.Test()) << pattern;
      EXPECT_EQ(ours, std::regex_search(line, standard) ? 1 : 0)
          << "/" << pattern << "/ on \"" << line << "\"";
      ++compared;
    }
  }
  EXPECT_GT(compared, 2000);
}

}  // namespace
