/*
 * Checks the conversions between three spellings of a path: plain text; the server form, which
 * writes @ # % * as %40 %23 %25 %2A; and the desktop form, where "**%" is a literal asterisk and a
 * single "*" a wildcard. The static functions come first, mostly as tables of input and expected
 * output, followed by the two checks that report through captured warnings. The last tests cover
 * EscapedPath objects, which are made from one form and work out the others on request.
 */
#include "desktop/core/util/escapedpath.h"

#include <gtest/gtest.h>

#include "tests/desktop/core/testing/qttest.h"

using Core::EscapedPath;

namespace {

// One table row: the conversion under test has to turn in into out. The round-trip test also runs
// it backwards.
struct Conversion {
  const char* in;
  const char* out;
};

TEST(EscapedPathTest, ServerEscapingRoundTrips) {
  const Conversion cases[] = {
      {"//depot/a@b#c%d*e", "//depot/a%40b%23c%25d%2Ae"},
      {"plain/path with space", "plain/path with space"},
      {"%%", "%25%25"},
      {"", ""},
  };
  for (const Conversion& c : cases) {
    // The percent sign has to be escaped as well, as in "%%" to "%25%25"; otherwise a plain name
    // that contains "%40" would come back as "@".
    const QString escaped = EscapedPath::UnescapedToQXEscaped(QString::fromUtf8(c.in));
    EXPECT_EQ(escaped, QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(EscapedPath::QXEscapedToUnescaped(escaped), QString::fromUtf8(c.in)) << c.in;
  }
  // Non-ASCII text passes through the byte conversion unchanged.
  const QString umlaut = QString::fromUtf8("//depot/\xC3\xA4@\xE6\x97\xA5");
  EXPECT_EQ(EscapedPath::UnescapedToQXEscaped(umlaut), QString::fromUtf8("//depot/\xC3\xA4%40\xE6\x97\xA5"));
}

TEST(EscapedPathTest, UnescapingRemovesOneLevelOfTheFourEscapesOnly) {
  // Hex digits may be of either case. The output is not scanned again: in "%2540" the "%25" turns
  // into "%" and the "40" is copied, which leaves "%40". In "a%%2A" the pair "%%" is copied as a
  // unit, so its second character does not begin an escape.
  const Conversion cases[] = {
      {"%41%2a%", "%41*%"},  // other escapes and a lone "%" stay
      {"%2540", "%40"},      // one level only
      {"%23%25%2A%40", "#%*@"},
      {"a%%2A", "a%%2A"},    // a doubled "%" is copied through
      {"%2", "%2"},
      {"%zz", "%zz"},
  };
  for (const Conversion& c : cases)
    EXPECT_EQ(EscapedPath::QXEscapedToUnescaped(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(EscapedPathTest, NulCharacterEndsServerConversions) {
  // What follows U+0000 is dropped, not merely left unconverted: "#c" here and "%23" below are
  // missing from the results.
  const QString withNul = QStringLiteral("a@b") + QChar(0) + QStringLiteral("#c");
  EXPECT_EQ(EscapedPath::UnescapedToQXEscaped(withNul), QStringLiteral("a%40b"));
  const QString escapedWithNul = QStringLiteral("a%40") + QChar(0) + QStringLiteral("%23");
  EXPECT_EQ(EscapedPath::QXEscapedToUnescaped(escapedWithNul), QStringLiteral("a@"));
}

TEST(EscapedPathTest, DesktopFormKeepsWildcardsApartFromLiteralAsterisks) {
  // Only "**%" turns into "%2A"; a lone "*" and the "..." are wildcards and stay, while "@" and
  // "#" beside them are escaped.
  const Conversion toServer[] = {
      {"a**%b*c", "a%2Ab*c"}, {"**%", "%2A"}, {"*", "*"}, {"x@*...#", "x%40*...%23"},
      {"**%**%", "%2A%2A"},
  };
  for (const Conversion& c : toServer)
    EXPECT_EQ(EscapedPath::QXvEscapedToQXEscaped(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;

  const Conversion toDesktop[] = {
      {"a%2Ab*c", "a**%b*c"}, {"%2A", "**%"}, {"*", "*"}, {"x%40*%23", "x@*#"},
  };
  for (const Conversion& c : toDesktop)
    EXPECT_EQ(EscapedPath::QXEscapedToQXvEscaped(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;

  // Plain text cannot tell a wildcard from a literal asterisk. "a**%b*" becomes "a*b*" and,
  // converted back, "a**%b**%", so the wildcard at the end has turned into a literal.
  EXPECT_EQ(EscapedPath::UnescapedToQXvEscaped("a*b*"), "a**%b**%");
  EXPECT_EQ(EscapedPath::QXvEscapedToUnescaped("a**%b*"), "a*b*");
}

TEST(EscapedPathTest, ContainsTests) {
  // The two answers are not opposites: "%2A*" has both an escape and a bare special character,
  // "plain" has neither. A "%" counts as unescaped unless it begins one of the four escapes, as in
  // "%2G" or "100%".
  struct Case {
    const char* s;
    bool qxEscaped;
    bool unescaped;
  } cases[] = {
      {"%2A", true, false},   {"%2G", false, true},  {"a%", false, true},  {"100%", false, true},
      {"a%2ab", true, false}, {"x#y", false, true},  {"x*", false, true},  {"a@b", false, true},
      {"plain", false, false}, {"%2A*", true, true}, {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapedPath::ContainsQXEscaped(c.s), c.qxEscaped) << c.s;
    EXPECT_EQ(EscapedPath::ContainsUnescaped(c.s), c.unescaped) << c.s;
  }
  // The scans stop at U+0000.
  const QString hidden = QStringLiteral("ab") + QChar(0) + QStringLiteral("%2A*");
  EXPECT_FALSE(EscapedPath::ContainsQXEscaped(hidden));
  EXPECT_FALSE(EscapedPath::ContainsUnescaped(hidden));

  // The two paths after this one each miss one condition: the first already holds an escape, the
  // second has a single leading slash.
  EXPECT_TRUE(EscapedPath::IsUnescapedDepot("//depot/a@b"));
  EXPECT_FALSE(EscapedPath::IsUnescapedDepot("//depot/a%40b"));
  EXPECT_FALSE(EscapedPath::IsUnescapedDepot("/local/a@b"));
}

TEST(EscapedPathTest, DoubleEscaping) {
  // A path is doubled where "%25" is followed by the rest of one of the four escapes, so "%2540"
  // is "%40" escaped again. The search goes on after a miss: in "%25zz%2523" only the second "%25"
  // counts. "%252" breaks off too early.
  struct Case {
    const char* s;
    bool doubled;
  } cases[] = {
      {"//depot/%252Ax", true}, {"%25%25", false}, {"%25", false}, {"", false},
      {"%2540", true},          {"%25zz%2523", true}, {"//depot/%252A", true}, {"//depot/%252", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapedPath::IsDoubleQXEscaped(c.s), c.doubled) << c.s;
}

TEST(EscapedPathTest, ChecksWarnWithTheCallersLocation) {
  {
    QxTest::CapturedWarnings warnings;
    // The path has a bare "*" and also "%252A". Both are reported, so the first finding does not
    // end the check.
    EscapedPath::CheckQXEscaped("//depot/x*%252A.c", "caller.cc", 12);
    ASSERT_EQ(warnings.messages().size(), 2);
    EXPECT_EQ(warnings.messages()[0],
              "ASSERT: \"ContainsUnescaped: //depot/x*%252A.c\" in file caller.cc, line 12");
    EXPECT_EQ(warnings.messages()[1],
              "ASSERT: \"IsDoubleQXEscaped: //depot/x*%252A.c\" in file caller.cc, line 12");
  }
  {
    QxTest::CapturedWarnings warnings;
    // The "%252A" here and the "%23" two lines on are what the checks complain about elsewhere.
    // These paths pass in silence, so the checks make exceptions that cover them.
    EscapedPath::CheckQXEscaped("//depot/zolm/Random File Mix/%252A.txt", "f", 1);
    EscapedPath::CheckQXEscaped("//depot/a%40b", "f", 1);
    EscapedPath::CheckUnescaped("//depot/dir_dorvix%23/x", "f", 1);
    EscapedPath::CheckUnescaped("//depot/a@b", "f", 1);
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
  }
  {
    QxTest::CapturedWarnings warnings;
    EscapedPath::CheckUnescaped("//depot/a%40b", "g.cc", 3);
    ASSERT_EQ(warnings.messages().size(), 1);
    EXPECT_EQ(warnings.messages()[0], "ASSERT: \"ContainsQXEscaped: //depot/a%40b\" in file g.cc, line 3");
  }
}

TEST(EscapedPathTest, ObjectConvertsLazilyAndComparesByServerForm) {
  const EscapedPath fromUnescaped = EscapedPath::FromUnescaped("a*b");
  // toString shows what is cached and converts nothing. It has to come before the getters below,
  // which fill the two empty fields although the object is const.
  EXPECT_EQ(fromUnescaped.toString(), "unesc=a*b qxEsc= qxvEsc=");
  EXPECT_EQ(fromUnescaped.qxEscaped(), "a%2Ab");
  EXPECT_EQ(fromUnescaped.qxvEscaped(), "a**%b");
  EXPECT_EQ(fromUnescaped.toString(), "unesc=a*b qxEsc=a%2Ab qxvEsc=a**%b");

  EXPECT_TRUE(EscapedPath::FromQXvEscaped("a**%b") == fromUnescaped);
  EXPECT_TRUE(EscapedPath::FromQXEscaped("a%2Ab") == fromUnescaped);
  // Both spellings unescape to "a*b", so the inequality shows that the server text is compared and
  // not the plain text.
  EXPECT_TRUE(EscapedPath::FromQXEscaped("a%2ab") != fromUnescaped);  // case counts
  EXPECT_EQ(EscapedPath::FromQXvEscaped("x**%y*").unescaped(), "x*y*");
  EXPECT_EQ(EscapedPath::FromQXEscaped("x%2Ay*").qxvEscaped(), "x**%y*");

  // Copies carry the filled caches.
  const EscapedPath copy = fromUnescaped;
  EXPECT_EQ(copy.toString(), fromUnescaped.toString());
}

TEST(EscapedPathTest, DepotPathsPreferTheServerForm) {
  const EscapedPath depot = EscapedPath::FromQXvEscaped("//depot/a");
  EXPECT_TRUE(depot.isDepot());
  EXPECT_EQ(depot.better(), "//depot/a");
  // The object was made from the desktop form alone; the calls above have filled in the server
  // form.
  EXPECT_TRUE(depot.toString().contains("qxEsc=//depot/a"));

  const EscapedPath depotAt = EscapedPath::FromUnescaped("//depot/a@1");
  // For a depot path better() gives the server form, so "@" appears as "%40"; the local path below
  // keeps its plain "@".
  EXPECT_EQ(depotAt.better(), "//depot/a%401");

  const EscapedPath local = EscapedPath::FromUnescaped("/Users/x@y");
  EXPECT_FALSE(local.isDepot());
  EXPECT_EQ(local.better(), "/Users/x@y");
}

TEST(EscapedPathTest, DefaultObjectIsEmpty) {
  // An unset path gives an empty result for each form, so a caller can ask for one without testing
  // isEmpty first.
  const EscapedPath empty;
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_FALSE(empty.isDepot());
  EXPECT_TRUE(empty.qxEscaped().isEmpty());
  EXPECT_TRUE(empty.unescaped().isEmpty());
  EXPECT_TRUE(empty.qxvEscaped().isEmpty());
  EXPECT_TRUE(empty.better().isEmpty());
  EXPECT_TRUE(empty == EscapedPath::FromUnescaped(""));
  EXPECT_FALSE(EscapedPath::FromUnescaped("x").isEmpty());
}

}  // namespace
