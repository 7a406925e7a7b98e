/*
 * Checks the string helpers mostly through small tables of input and expected output: trimming,
 * quoting, joining, shortening, HTML entities and searches. Many rows sit at the edges, such as
 * empty text, a limit of zero or below, or text that needs no change. Each test stands alone, and
 * the one with threads checks that a shared list has a single address.
 */
#include "desktop/core/util/stringutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

TEST(StringUtilTest, CaseAndTrimming) {
  EXPECT_EQ(CoreStringUtil::ToCaseSensitivity(true), Qt::CaseSensitive);
  EXPECT_EQ(CoreStringUtil::ToCaseSensitivity(false), Qt::CaseInsensitive);
  EXPECT_TRUE(CoreStringUtil::IsNonPrinting(QChar('\t')));
  EXPECT_FALSE(CoreStringUtil::IsNonPrinting(QChar(' ')));

  // A space counts as printing, so trimming stops at it: "\t\r\n a b \n" keeps the spaces around
  // "a b".
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"\t\r\n a b \n", " a b "}, {"\n\t", ""}, {"", ""}, {"ab", "ab"}, {"\tx", "x"}};
  for (const Case& c : cases) EXPECT_EQ(CoreStringUtil::TrimNonPrinting(S(c.in)), S(c.out)) << c.in;

  const QString untouched = "keep";
  // With nothing to trim the result shares the input's buffer, so no copy is made.
  EXPECT_TRUE(CoreStringUtil::TrimNonPrinting(untouched).isSharedWith(untouched));
  EXPECT_EQ(CoreStringUtil::Trim_if(QString("xxaxx"), [](QChar c) { return c == 'x'; }), "a");
}

TEST(StringUtilTest, PluralsQuotesColonsAndJoins) {
  // Just the number 1 takes the singular form; 0 and -1 take the plural. Each %n in the chosen
  // form is replaced.
  EXPECT_EQ(CoreStringUtil::Plural(1, "%n file", "%n files"), "1 file");
  EXPECT_EQ(CoreStringUtil::Plural(0, "%n file", "%n files"), "0 files");
  EXPECT_EQ(CoreStringUtil::Plural(-1, "%n file", "%n files"), "-1 files");
  EXPECT_EQ(CoreStringUtil::Plural(3, "%n of %n", "%n and %n"), "3 and 3");

  // Only a full pair of double quotes is removed, and only the outer one. A lone quote character
  // is not a pair with itself and stays.
  struct Case {
    const char* in;
    const char* out;
  } dequote[] = {{"\"", "\""}, {"\"abc", "\"abc"}, {"\"\"", ""}, {"\"a\"b\"", "a\"b"}, {"'a'", "'a'"}};
  for (const Case& c : dequote) EXPECT_EQ(CoreStringUtil::Dequote(S(c.in)), S(c.out)) << c.in;

  // A space triggers quoting, a tab does not. Inner quotes are kept without escaping, and "%1"
  // passes through as plain text.
  EXPECT_EQ(CoreStringUtil::EnquoteIf("a\tb"), "a\tb");
  EXPECT_EQ(CoreStringUtil::EnquoteIf("a b"), "\"a b\"");
  EXPECT_EQ(CoreStringUtil::EnquoteIf("a \"b\""), "\"a \"b\"\"");
  EXPECT_EQ(CoreStringUtil::EnquoteIf("%1 x"), "\"%1 x\"");

  EXPECT_TRUE(CoreStringUtil::EndsWithColon("Name: "));
  EXPECT_TRUE(CoreStringUtil::EndsWithColon(QString("Name:") + QChar(0x00A0)));  // Unicode spaces count
  EXPECT_FALSE(CoreStringUtil::EndsWithColon("Na:me"));
  EXPECT_FALSE(CoreStringUtil::EndsWithColon(""));
  EXPECT_EQ(CoreStringUtil::EnsureColon("Name: "), "Name: ");
  EXPECT_EQ(CoreStringUtil::EnsureColon("Name"), "Name:");

  // The separator appears only when both sides have text.
  EXPECT_EQ(CoreStringUtil::Join(", ", "", "b"), "b");
  EXPECT_EQ(CoreStringUtil::Join(", ", "a", ""), "a");
  EXPECT_EQ(CoreStringUtil::Join(", ", "a", "b"), "a, b");
  EXPECT_EQ(CoreStringUtil::EscapeWin32Arg("a \"b\""), "a \"b\"");
}

TEST(StringUtilTest, Shortening) {
  const QString twenty = "abcdefghijklmnopqrst";
  // A limit under 10 leaves the text whole. At 10 the result is 4 characters, two dots and 4
  // characters.
  EXPECT_EQ(CoreStringUtil::Abbreviate(twenty, 9), twenty);
  EXPECT_EQ(CoreStringUtil::Abbreviate(twenty, 10), "abcd..qrst");
  EXPECT_EQ(CoreStringUtil::Abbreviate(twenty, 20), twenty);
  EXPECT_EQ(CoreStringUtil::Abbreviate(twenty, 12).length(), 12);

  // The dots come on top of the limit, so "abcd" cut at 2 is five characters long. The line break
  // at the cut is dropped before they are added.
  EXPECT_EQ(CoreStringUtil::Truncate("ab\ncd", 3), "ab...");
  EXPECT_EQ(CoreStringUtil::Truncate("abc", 3), "abc");
  EXPECT_EQ(CoreStringUtil::Truncate("abcd", 2), "ab...");
  EXPECT_EQ(CoreStringUtil::Truncate("abcd", -1), "...");
}

TEST(StringUtilTest, LinesShortenedInTheMiddle) {
  QStringList ten;
  for (int i = 1; i <= 10; ++i) ten << QString::number(i);
  const QString text = ten.join('\n');
  // The "..." line counts towards the limit and the head gets the odd line: 6 leaves five lines,
  // three in front and two behind. A limit of 1 or less gives the first line alone.
  struct Case {
    int maxLines;
    QStringList lines;
  } cases[] = {
      {5, {"1", "2", "...", "9", "10"}},
      {6, {"1", "2", "3", "...", "9", "10"}},
      {1, {"1"}},
      {2, {"1", "..."}},
      {0, {"1"}},
      {-3, {"1"}},
      {10, ten},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CoreStringUtil::TruncLinesMiddle(text, c.maxLines), c.lines.join('\n')) << c.maxLines;

  // Splitting gives five lines, three of them empty. At 2 the empty outer lines go first and the
  // rest fits; at 5 nothing is cut, so the text returns unchanged.
  const QString padded = "\n\na\nb\n";
  EXPECT_EQ(CoreStringUtil::TruncLinesMiddle(padded, 2), "a\nb");
  EXPECT_EQ(CoreStringUtil::TruncLinesMiddle(padded, 5), padded);
  EXPECT_EQ(CoreStringUtil::TruncLinesMiddle("a\r\nb\r\nc", 2), "a\r\n...");
  EXPECT_EQ(CoreStringUtil::TruncLinesMiddle("a\n\n\nb\nc", 3), "a\n...\nc");
}

TEST(StringUtilTest, TrailingSlash) {
  // Text containing a forward slash gets "/", other text gets "\\". Text that already ends in
  // either slash or in "..." is left alone.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", "\\"}, {"/", "/"}, {"a\\", "a\\"}, {"C:", "C:\\"}, {"//depot", "//depot/"},
               {"//depot/...", "//depot/..."}, {"C:\\dir...", "C:\\dir..."}};
  for (const Case& c : cases) EXPECT_EQ(CoreStringUtil::EnsureTrailingSlash(S(c.in)), S(c.out)) << c.in;
}

TEST(StringUtilTest, HtmlEntitiesBothWays) {
  EXPECT_EQ(CoreStringUtil::HTMLEscape("a<b & c>"), "a&lt;b &amp; c&gt;");
  EXPECT_EQ(CoreStringUtil::HTMLUnescape("a&lt;b &amp; c&gt;"), "a<b & c>");
  // The ampersand is decoded first, giving "&lt;", which is then decoded too. Unescaping is
  // therefore not an exact inverse of escaping for text that already holds entities.
  EXPECT_EQ(CoreStringUtil::HTMLUnescape("&amp;lt;"), "<");
  EXPECT_EQ(CoreStringUtil::HTMLEscape("&lt;"), "&amp;lt;");
  ASSERT_EQ(CoreStringUtil::HTMLEntityList().size(), 3);
  EXPECT_EQ(CoreStringUtil::HTMLEntityList()[0].character, "&");
}

TEST(StringUtilTest, EntityListIsBuiltOnceAcrossThreads) {
  // Each thread fills its own slot, so no lock is needed; equal addresses mean that all got the
  // same list.
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &CoreStringUtil::HTMLEntityList(); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), seen[0]), static_cast<long>(seen.size()));
}

TEST(StringUtilTest, SearchesAndOrdering) {
  EXPECT_EQ(CoreStringUtil::TouchingSubstrPos("abcabc", "bc", 4), 4);
  // A match also touches the position right behind it: "bc" at 1 ends at 3.
  EXPECT_EQ(CoreStringUtil::TouchingSubstrPos("abcabc", "bc", 3), 1);
  EXPECT_EQ(CoreStringUtil::TouchingSubstrPos("abcabc", "bc", 0), -1);
  EXPECT_EQ(CoreStringUtil::TouchingSubstrPos("abcabc", "ab", 0), 0);

  EXPECT_TRUE(CoreStringUtil::Longest(QStringList()).isNull());
  EXPECT_EQ(CoreStringUtil::Longest({"ab", "cd", "e"}), "ab");
  EXPECT_EQ(CoreStringUtil::Longest({"a", "bcd", "efg"}), "bcd");
  EXPECT_TRUE(CoreStringUtil::StringLengthLess("zz", "aaa"));

  const QStringList a = {"x", "Y", "z"};
  const QStringList b = {"x", "y", "q"};
  // This form of std::mismatch takes no end for the second list, so b must be at least as long as
  // a.
  auto diff = std::mismatch(a.begin(), a.end(), b.begin(), CoreStringUtil::StringMatches(Qt::CaseInsensitive));
  EXPECT_EQ(diff.first - a.begin(), 2);
  diff = std::mismatch(a.begin(), a.end(), b.begin(), CoreStringUtil::StringMatches(Qt::CaseSensitive));
  EXPECT_EQ(diff.first - a.begin(), 1);
}

}  // namespace
