/*
 * Fixes the rules of the path wildcards "*", "..." and "%%1" to "%%9". WildcardMatch compares a
 * name with a pattern directly, while PathMatch takes a server filter with its quotes, leading
 * minus and percent codes. The remaining functions detect, strip or convert wildcards in text.
 * Nearly all expectations are rows of tables, so a new rule usually means a new row, and the
 * failing row is printed with its name and pattern.
 */
#include "desktop/core/util/wildcard.h"

#include <gtest/gtest.h>

using Core::Wildcard;

namespace {

struct MatchCase {
  const char* name;
  const char* pattern;
  bool expected;
};

QString S(const char* s) { return QString::fromUtf8(s); }

TEST(WildcardTest, Tokens) {
  EXPECT_EQ(Wildcard::Star(), "*");
  EXPECT_EQ(Wildcard::Recurse(), "...");
  EXPECT_EQ(Wildcard::TypeToString(Wildcard::StarWildcard), "*");
  EXPECT_EQ(Wildcard::TypeToString(Wildcard::RecurseWildcard), "...");
  EXPECT_TRUE(Wildcard::TypeToString(Wildcard::NoWildcard).isNull());
  // 7 stands for a value outside the enumeration; it yields a null string like NoWildcard does.
  EXPECT_TRUE(Wildcard::TypeToString(static_cast<Wildcard::Type>(7)).isNull());
}

TEST(WildcardTest, ContainsAndStrips) {
  // "%%0" and a bare "%%" are plain text. "%%1" at the end is not reported as trailing, yet
  // stripping removes it. One wildcard goes per call, so "a**" becomes "a*".
  struct Case {
    const char* s;
    bool contains;
    bool trailing;
    const char* stripped;
  } cases[] = {
      {"//depot/%%1", true, false, "//depot/"}, {"//depot/%%0", false, false, "//depot/%%0"},
      {"...", true, true, ""},                  {"..", false, false, ".."},
      {"a%%3b", true, false, "a%%3b"},          {"a..b", false, false, "a..b"},
      {"a**", true, true, "a*"},                {"//depot/...", true, true, "//depot/"},
      {"*", true, true, ""},                    {"%%9", true, false, ""},
      {"a%%", false, false, "a%%"},             {"", false, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Wildcard::ContainsWildcard(S(c.s)), c.contains) << c.s;
    EXPECT_EQ(Wildcard::HasTrailingWildcard(S(c.s)), c.trailing) << c.s;
    EXPECT_EQ(Wildcard::StripTrailingWildcard(S(c.s)), S(c.stripped)) << c.s;
  }
}

TEST(WildcardTest, StarStaysInsideOneElementAndDotsCrossElements) {
  const MatchCase cases[] = {
      {"a/b", "a*", false},
      {"a/b", "a...", true},
      {"a\\b", "a*b", false},
      {"a\\b", "a...b", true},
      {"a/b/c.txt", "*.txt", false},
      {"a/b/c.txt", "....txt", true},
      {"dir/x/file", "dir/*/file", true},
      {"dir/x/y/file", "dir/*/file", false},
      {"dir/x/y/file", "dir/.../file", true},
      {"x/a/b.c", "x/.../b.c", true},
      {"x/b.c", "x/.../b.c", false},
      {"//depot/main/a/b.c", "//depot/.../*.c", true},
      {"//depot/main/a/b.h", "//depot/.../*.c", false},
      {"dir/file", "dir/*", true},
      {"dir/", "dir/*", true},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(Wildcard::WildcardMatch(S(c.name), S(c.pattern)), c.expected) << c.name << " ~ " << c.pattern;
}

TEST(WildcardTest, BacktracksLikeAPlainGlob) {
  // A wildcard first takes as little as possible and grows after a mismatch. For "aab" and "*ab"
  // the empty star fails at the second character, then the star takes the first "a" and the rest
  // fits.
  const MatchCase cases[] = {
      {"aab", "*ab", true},   {"aaab", "*aab", true}, {"abcabd", "*abd", true}, {"", "*", true},
      {"", "...", true},      {"x", "", false},       {"", "", true},           {"a", "a**", true},
      {"abc", "a*c*", true},  {"abc", "a*d", false},  {"ab", "a*b*c", false},   {"aXbXc", "a*b*c", true},
      {"a.b.c", "*.*.*", true}, {"a/b/c", "...b...", true}, {"a/b", "a...b", true},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(Wildcard::WildcardMatch(S(c.name), S(c.pattern)), c.expected) << c.name << " ~ " << c.pattern;
}

TEST(WildcardTest, ManyWildcardsAreAllRemembered) {
  // Ten stars: each must be able to take up matching again.
  EXPECT_TRUE(Wildcard::WildcardMatch("a1b2c3d4e5f6g7h8i9j0k", "a*b*c*d*e*f*g*h*i*j*k"));
  // The name lacks the final "k", so every star can be satisfied and the match must still fail at
  // the end.
  EXPECT_FALSE(Wildcard::WildcardMatch("a1b2c3d4e5f6g7h8i9j0", "a*b*c*d*e*f*g*h*i*j*k"));
  // A pathological pattern stays fast: no exponential backtracking.
  const QString name(4000, QChar('a'));
  // The name has no "b", so no way of dividing it among the 40 stars succeeds. A matcher that
  // tried every division would not finish in reasonable time.
  const QString pattern = QString("*a").repeated(40) + "b";
  EXPECT_FALSE(Wildcard::WildcardMatch(name, pattern));
}

TEST(WildcardTest, CaseAndStart) {
  EXPECT_FALSE(Wildcard::WildcardMatch("ABC", "abc", 0, Qt::CaseSensitive));
  EXPECT_TRUE(Wildcard::WildcardMatch("ABC", "abc", 0, Qt::CaseInsensitive));
  EXPECT_TRUE(Wildcard::WildcardMatch("STRASSE/x", "stra*/...", 0, Qt::CaseInsensitive));
  // The characters before start are the caller's business.
  EXPECT_TRUE(Wildcard::WildcardMatch("xyz/abc", "XYZ/a*", 4));
  // A negative start is read as 0; one past either end matches nothing.
  EXPECT_TRUE(Wildcard::WildcardMatch("abc", "a*", -5));
  // "b*" against "abc" must fail at index 0, which shows that the negative start does not skip the
  // comparison.
  EXPECT_FALSE(Wildcard::WildcardMatch("abc", "b*", -1));
  EXPECT_FALSE(Wildcard::WildcardMatch("ab", "ab*", 3));
  // A control character U+0007 in a pattern reads as "...".
  EXPECT_TRUE(Wildcard::WildcardMatch("a/b/c", QString("a") + QChar(7) + "c"));
}

TEST(WildcardTest, PathMatchAgainstServerFilters) {
  // The two flags are the results expected for case-sensitive and case-insensitive comparison. A
  // surrounding pair of quotes and a leading minus are ignored, so an exclusion line matches the
  // same paths as its plain form. Special characters of the path are compared in their coded form:
  // "a@b" fits "a%40*". An empty path or an empty filter matches nothing.
  struct Case {
    const char* path;
    const char* filter;
    bool sensitive;
    bool insensitive;
  } cases[] = {
      {"//depot/main/a b.c", "//depot/main/...", true, true},
      {"//depot/main", "//depot/main/...", false, false},
      {"//depot/main/", "//depot/main/*", true, true},
      {"//depot/main/sub/", "//depot/main/*", false, false},
      {"//depot/main/sub/a.c", "//depot/main/*.c", false, false},
      {"//depot/main/sub/a.c", "//depot/main/....c", true, true},
      {"//depot/x*y", "//depot/x%2Ay", true, true},
      {"//depot/x*y", "//depot/x*y", true, true},  // the star takes the "%2A"
      {"//depot/MAIN/a.c", "//depot/main/*", false, true},
      {"//depot/main/a.c", "\"-//depot/main/*.c\"", true, true},
      {"//depot/main/a.c", "-//depot/main/*.c", true, true},
      {"//depot/main/a.c", "//depot/main/a.c", true, true},
      {"//depot/main/a.cc", "//depot/main/a.c", false, false},
      {"//depot/main/A.c", "//depot/main/a.c", false, true},
      {"//depot/a@b", "//depot/a%40*", true, true},
      {"", "//depot/...", false, false},
      {"//depot/a", "", false, false},
      // A filter that starts with a wildcard matches only its own text.
      {"a.c", "*.c", false, false},
      {"...x", "...x", true, true},
  };
  for (const Case& c : cases) {
    // The path comes first and the filter second; swapping them would still compile.
    EXPECT_EQ(Wildcard::PathMatch(S(c.path), S(c.filter), Qt::CaseSensitive), c.sensitive) << c.path << " ~ " << c.filter;
    EXPECT_EQ(Wildcard::PathMatch(S(c.path), S(c.filter), Qt::CaseInsensitive), c.insensitive) << c.path << " ~ " << c.filter;
  }
}

TEST(WildcardTest, DepotFilterFromDesktopForm) {
  // Leading stars are dropped, but "**%" is a literal star and becomes "%2A". So "**x**%y" loses
  // its first two stars and turns the later "**%" into a code.
  EXPECT_EQ(Wildcard::ConvertToDepotFilter("**x**%y"), "x%2Ay");
  EXPECT_EQ(Wildcard::ConvertToDepotFilter("//depot/a@**%/..."), "//depot/a%40%2A/...");
  EXPECT_EQ(Wildcard::ConvertToDepotFilter("***"), "");
  // The three-character form is recognised even at the start, before leading stars are dropped, so
  // the star survives.
  EXPECT_EQ(Wildcard::ConvertToDepotFilter("**%x"), "%2Ax");
}

}  // namespace
