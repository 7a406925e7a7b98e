// Revision limits, server paths with their escaped forms, server file types
// and their cache, and password ratings.

#include "desktop/op/qxpath.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <vector>

#include "desktop/op/filetype.h"
#include "desktop/op/passwordstrength.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

using namespace Op;

// Each row pairs a limit with the text toString() must write: '#' before a revision, head or have,
// '@' before a change or date, then the operator, then the limit text. Head drops the text it was
// given, so "ignored" with a greater-than operator becomes "#>head". A local limit writes nothing,
// and as a second end it brings no comma either. An unknown type writes nothing, while an unknown
// operator is left out and the rest stays, as in "#2".
TEST(FileSpecLimitTest, WritesEntriesAndRanges) {
  struct Case {
    FileSpecLimit limit;
    const char* text;
  } cases[] = {
      {FileSpecLimit(), ""},
      {FileSpecLimit::Head, "#head"},
      {FileSpecLimit::Have, "#have"},
      {FileSpecLimit::None, "#0"},
      {FileSpecLimit(RevisionLimit, " 7 ", OperatorNone), "#7"},
      {FileSpecLimit(HeadLimit, "ignored", OperatorGreaterThan), "#>head"},
      {FileSpecLimit(ChangeLimit, "1234", OperatorLessThanEqual), "@<=1234"},
      {FileSpecLimit(RevisionLimit, "3", OperatorNone, RevisionLimit, "5", OperatorNone), "#3,#5"},
      {FileSpecLimit(ChangeLimit, "100", OperatorNone, DateLimit, "2012/03/01", OperatorNone),
       "@100,@2012/03/01"},
      {FileSpecLimit(RevisionLimit, "3", OperatorNone, LocalLimit, "", OperatorNone), "#3"},
      {FileSpecLimit(LocalLimit, "", OperatorNone), ""},
      {FileSpecLimit(static_cast<LimitType>(9), "x", static_cast<RelativeOperator>(6)), ""},
      {FileSpecLimit(RevisionLimit, "2", static_cast<RelativeOperator>(6)), "#2"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.limit.toString(), c.text) << c.text;
  // A local limit prints as an empty string but still counts as an entry, so an empty toString()
  // does not mean that the limit is null.
  EXPECT_FALSE(FileSpecLimit(LocalLimit, "", OperatorNone).isNull());
  // The blanks around " 7 " are gone from the value that limit() returns as well, not only from
  // the written form.
  EXPECT_EQ(FileSpecLimit(RevisionLimit, " 7 ", OperatorNone).limit(0), "7");
}

// Reading an index without an entry is allowed and gives neutral values. The limit here has one
// entry, so 0 is the only valid index, 1 is the first past the end and -1 lies below the start.
TEST(FileSpecLimitTest, EntriesOutsideTheLimitReadAsNothing) {
  const FileSpecLimit l(ChangeLimit, "9", OperatorLessThan);
  for (int i : {1, 5, -1}) {
    EXPECT_EQ(l.type(i), NoLimit);
    EXPECT_TRUE(l.limit(i).isNull());
    EXPECT_EQ(l.relativeOp(i), OperatorNone);
  }
  FileSpecLimit m;
  // addRange() takes over the entry at the given index of another limit. When that index holds
  // none, as with an empty source or index 3 of a limit with one entry, the target stays null.
  m.addRange(FileSpecLimit(), 0);
  EXPECT_TRUE(m.isNull());
  m.addRange(l, 3);
  EXPECT_TRUE(m.isNull());
  m.addRange(l, 0);
  EXPECT_EQ(m.toString(), "@<9");
  // A copy has its own entries: clearing it must leave the source as it was.
  FileSpecLimit copy = m;
  copy.clear();
  EXPECT_TRUE(copy.isNull());
  EXPECT_EQ(m.toString(), "@<9");
}

// Equality compares meaning in a few cases and spelling in the rest. Revision "0" equals "none"
// but not "NONE", two heads are equal whatever their text, and labels differ by case. The operator
// and the number of entries count too. An explicit NoLimit entry is not even equal to its like,
// although two limits without entries are.
TEST(FileSpecLimitTest, EqualityFollowsTheServer) {
  struct Case {
    FileSpecLimit a, b;
    bool equal;
  } cases[] = {
      {FileSpecLimit(), FileSpecLimit(), true},
      {FileSpecLimit(RevisionLimit, "0", OperatorNone), FileSpecLimit(RevisionLimit, "none", OperatorNone), true},
      {FileSpecLimit(RevisionLimit, "0", OperatorNone), FileSpecLimit(RevisionLimit, "NONE", OperatorNone), false},
      {FileSpecLimit(HeadLimit, "a", OperatorNone), FileSpecLimit(HeadLimit, "b", OperatorNone), true},
      {FileSpecLimit(LabelLimit, "Rel", OperatorNone), FileSpecLimit(LabelLimit, "rel", OperatorNone), false},
      {FileSpecLimit(ChangeLimit, "4", OperatorLessThan), FileSpecLimit(ChangeLimit, "4", OperatorGreaterThan), false},
      {FileSpecLimit(RevisionLimit, "3", OperatorNone),
       FileSpecLimit(RevisionLimit, "3", OperatorNone, RevisionLimit, "5", OperatorNone), false},
      {FileSpecLimit(NoLimit, "", OperatorNone), FileSpecLimit(NoLimit, "", OperatorNone), false},
      {FileSpecLimit(HeadLimit, "", OperatorNone), FileSpecLimit(HaveLimit, "", OperatorNone), false},
  };
  // The comparison is written out and checked against a flag because several rows must come out
  // unequal.
  for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.a.toString().toStdString() << " " << c.b.toString().toStdString();
}

// Only a marker at the end is split off, so "//depot/a@b#7" keeps its '@' in the name. "#head" is
// dropped and leaves no limit, while "#have" is not recognised here and stays in the name as
// "%23have". A date needs two-digit months: "2012/3/01" has one digit and becomes a label. A bare
// "@" gives a label with empty text. With nothing before the marker, as in "#3", the whole text is
// the name.
TEST(QXPathTest, LimitsAreParsedOffTheEnd) {
  struct Case {
    const char* text;
    const char* base;  // the server-escaped base
    LimitType type;
    const char* limit;
    const char* full;  // the server-escaped path with its limit
  } cases[] = {
      {"//depot/main/a.c#3", "//depot/main/a.c", RevisionLimit, "3", "//depot/main/a.c#3"},
      {"//depot/main/a.c#head", "//depot/main/a.c", NoLimit, nullptr, "//depot/main/a.c"},
      {"//depot/main/a.c#have", "//depot/main/a.c%23have", NoLimit, nullptr, "//depot/main/a.c%23have"},
      {"//depot/main/a.c@1234", "//depot/main/a.c", ChangeLimit, "1234", "//depot/main/a.c@1234"},
      {"//depot/main/a.c@2012/03/01", "//depot/main/a.c", DateLimit, "2012/03/01", nullptr},
      {"//depot/main/a.c@2012/03/01:10:20:30", "//depot/main/a.c", DateLimit,
       "2012/03/01:10:20:30", nullptr},
      {"//depot/main/a.c@2012/3/01", "//depot/main/a.c", LabelLimit, "2012/3/01", nullptr},
      {"//depot/main/a.c@release2", "//depot/main/a.c", LabelLimit, "release2", nullptr},
      {"//depot/main/a.c@", "//depot/main/a.c", LabelLimit, "", "//depot/main/a.c@"},
      {"//depot/ma#in/", "//depot/ma%23in/", NoLimit, nullptr, nullptr},
      {"#3", "%233", NoLimit, nullptr, nullptr},
      {"@12", "%4012", NoLimit, nullptr, nullptr},
      {"//depot/a@b#7", "//depot/a%40b", RevisionLimit, "7", "//depot/a%40b#7"},
  };
  for (const Case& c : cases) {
    const QXPath p = QXPath::FromUnescapedPathWithLimit(c.text);
    EXPECT_EQ(p.qxEscapedBasePath(), c.base) << c.text;
    EXPECT_EQ(p.specLimit().type(0), c.type) << c.text;
    // A null column means that the row does not check this value. The empty string for the bare
    // "@" is not null, so that row is still checked.
    if (c.limit) {
      EXPECT_EQ(p.specLimit().limit(0), c.limit) << c.text;
    }
    if (c.full) {
      EXPECT_EQ(p.qxEscapedPath(), c.full) << c.text;
    }
  }
  // Server-escaped text: the escaped "@" belongs to the name.
  const QXPath e = QXPath::FromQXEscapedPathWithLimit("//depot/a%40b@label");
  EXPECT_EQ(e.unescapedBasePath(), "//depot/a@b");
  // The unescaped form writes both '@' signs bare, so it no longer shows where the name ends and
  // the label begins.
  EXPECT_EQ(e.unescapedPath(), "//depot/a@b@label");
  EXPECT_EQ(e.specLimit().type(0), LabelLimit);
}

// Both ends carry their own marker and type, so a range can mix them, for example a date with a
// change. A "#head" as second end is kept as HeadLimit, unlike a lone "#head", which the parse
// drops.
TEST(QXPathTest, ARangeIsParsedIntoItsTwoEnds) {
  struct Case {
    const char* text;  // server-escaped
    const char* base;
    LimitType first, second;
    const char* full;
  } cases[] = {
      {"//depot/a/...@12,@20", "//depot/a/...", ChangeLimit, ChangeLimit, "//depot/a/...@12,@20"},
      {"//depot/a.c#3,#5", "//depot/a.c", RevisionLimit, RevisionLimit, "//depot/a.c#3,#5"},
      {"//depot/a/...@rel1,#head", "//depot/a/...", LabelLimit, HeadLimit, "//depot/a/...@rel1,#head"},
      {"//depot/a/...@2012/03/01,@20", "//depot/a/...", DateLimit, ChangeLimit, "//depot/a/...@2012/03/01,@20"},
      // A comma without a first end belongs to the name.
      {"//depot/a,@20", "//depot/a,", ChangeLimit, NoLimit, "//depot/a,@20"},
  };
  for (const Case& c : cases) {
    const QXPath p = QXPath::FromQXEscapedPathWithLimit(c.text);
    EXPECT_EQ(p.qxEscapedBasePath(), c.base) << c.text;
    // NoLimit in the second column stands for a single limit, so one entry is expected instead of
    // two.
    EXPECT_EQ(p.specLimit().count(), c.second == NoLimit ? 1 : 2) << c.text;
    EXPECT_EQ(p.specLimit().type(0), c.first) << c.text;
    if (c.second != NoLimit) {
      EXPECT_EQ(p.specLimit().type(1), c.second) << c.text;
    }
    EXPECT_EQ(p.qxEscapedPath(), c.full) << c.text;
  }
}

// The type is written on each call, the text only when the limit has some. Callers must look at
// the type before they use the text, since a reused string can still hold an older value.
TEST(QXPathTest, CheckForRevisionLeavesLimitTextAloneWithoutOne) {
  QString limit = "untouched";
  LimitType type = ChangeLimit;
  EXPECT_EQ(QXPath::CheckForRevision("//depot/a#head", limit, &type), "//depot/a");
  EXPECT_EQ(type, HeadLimit);
  EXPECT_EQ(limit, "untouched");
  EXPECT_EQ(QXPath::CheckForRevision("//depot/a", limit, &type), "//depot/a");
  EXPECT_EQ(type, NoLimit);
}

// FromUnescapedPath() takes its text as a plain name: '@' and '#' are escaped to "%40" and "%23"
// and never read as a limit.
TEST(QXPathTest, FormsKindsAndEquality) {
  const QXPath at = QXPath::FromUnescapedPath("//depot/x@y#1");
  EXPECT_EQ(at.qxEscapedPath(), "//depot/x%40y%231");
  EXPECT_TRUE(at.specLimit().isNull());

  // The root is exactly "//". startsWithDepotRoot() asks only about the beginning, so a client
  // path such as "//myclient/x" passes as well.
  EXPECT_TRUE(QXPath::FromQXEscapedPath("//").isDepotRoot());
  EXPECT_FALSE(QXPath::FromQXEscapedPath("//depot").isDepotRoot());
  EXPECT_TRUE(QXPath::FromQXEscapedPath("//depot/x").isDepotPath());
  EXPECT_TRUE(QXPath::FromQXEscapedPath("//myclient/x").startsWithDepotRoot());
  EXPECT_FALSE(QXPath::FromUnescapedPath("/home/u/x").isDepotPath());
  EXPECT_TRUE(QXPath().isEmpty());
  EXPECT_FALSE(QXPath::FromUnescapedPath("a").isEmpty());

  // Three dots are a wildcard in all three forms. A star is one only in the escaped forms: in
  // unescaped text it is an ordinary character of the name and becomes "%2A" when escaped.
  struct Wild {
    QXPath path;
    bool wild;
  } wilds[] = {
      {QXPath::FromUnescapedPath("//depot/..."), true},
      {QXPath::FromQXEscapedPath("//depot/..."), true},
      {QXPath::FromQXvEscapedPath("//depot/..."), true},
      {QXPath::FromQXEscapedPath("//depot/*.c"), true},
      {QXPath::FromQXvEscapedPath("//depot/*.c"), true},
      {QXPath::FromUnescapedPath("//depot/*.c"), false},
  };
  for (const Wild& w : wilds) EXPECT_EQ(w.path.containsWildcard(), w.wild) << w.path.qxEscapedPath().toStdString();
  EXPECT_EQ(QXPath::FromUnescapedPath("//depot/*.c").qxEscapedPath(), "//depot/%2A.c");

  QXPath a = QXPath::FromUnescapedPath("//depot/a");
  QXPath b = QXPath::FromQXEscapedPath("//depot/a");
  // The path for add takes no part in equality. Neither does the form a path was built from, as a
  // and b come from different ones.
  a.setUnescapedDepotPathForAdd("//depot/one");
  b.setUnescapedDepotPathForAdd("//depot/two");
  EXPECT_EQ(a, b);
  // The limit does take part, by the rules of FileSpecLimit, which is why "0" and "none" make the
  // two paths equal again.
  a.setSpecLimit(FileSpecLimit(RevisionLimit, "0", OperatorNone));
  EXPECT_NE(a, b);
  b.setSpecLimit(FileSpecLimit(RevisionLimit, "none", OperatorNone));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.unescapedDepotPathForAdd(), "//depot/one");
}

TEST(QXPathTest, ListsConvertInOrder) {
  EXPECT_TRUE(QXPathList().qxEscaped().isEmpty());
  QXPath r = QXPath::FromUnescapedPath("//depot/a b@c");
  // A head limit that is set explicitly is written out as "#head" in both lists below, although
  // parsing the same text would have dropped it.
  r.setSpecLimit(FileSpecLimit::Head);
  QXPathList l(r);
  l.append(QXPath::FromUnescapedPath("//depot/*"));
  EXPECT_EQ(l.qxEscaped(), QStringList({"//depot/a b%40c#head", "//depot/%2A"}));
  EXPECT_EQ(l.unescaped(), QStringList({"//depot/a b@c#head", "//depot/*"}));
  // The list functions do not parse limits. The "#3" stays part of the name, so it shows up in the
  // unescaped text while specLimit() is null.
  const QXPathList back = QXPathList::FromQXEscaped({"//depot/a%40b#3"});
  EXPECT_EQ(back.unescaped(), QStringList({"//depot/a@b#3"}));
  EXPECT_TRUE(back[0].specLimit().isNull());
  EXPECT_EQ(QXPathList::FromUnescaped({"x#3"}).qxEscaped(), QStringList({"x%233"}));
}

// A row with type None is a text that must be refused, and then bits and count are zero. Types are
// case-sensitive, a repeated modifier is refused and an unknown letter such as 'z' is ignored.
// "+S" may carry a count from a fixed set: 10, 16 and 512 pass, while 0, 11 and 1024 fail. Bits
// add up: "S16x" gives 0x200 for S and 0x004 for x, so 0x204 with a count of 16. An alias such as
// "xtext" takes no modifiers.
TEST(FiletypeTest, ParsesModifiersByTheirRules) {
  struct Case {
    const char* text;
    VostrellFiletype::Type type;
    int bits;
    int count;
  } cases[] = {
      {"text", VostrellFiletype::Text, 0, 0},
      {"Text", VostrellFiletype::None, 0, 0},
      {"TEXT", VostrellFiletype::None, 0, 0},
      {"text+x", VostrellFiletype::Text, 0x004, 0},
      {"text+kx", VostrellFiletype::Text, 0x00C, 0},
      {"text+ko", VostrellFiletype::Text, 0x010, 0},
      {"text+kko", VostrellFiletype::None, 0, 0},
      {"text+kok", VostrellFiletype::None, 0, 0},
      {"binary+S", VostrellFiletype::Binary, 0x200, 0},
      {"binary+S10", VostrellFiletype::Binary, 0x200, 10},
      {"binary+S16x", VostrellFiletype::Binary, 0x204, 16},
      {"binary+S512", VostrellFiletype::Binary, 0x200, 512},
      {"binary+S11", VostrellFiletype::None, 0, 0},
      {"binary+S0", VostrellFiletype::None, 0, 0},
      {"binary+S1024", VostrellFiletype::None, 0, 0},
      {"binary+SS", VostrellFiletype::None, 0, 0},
      {"binary+CF", VostrellFiletype::None, 0, 0},
      {"binary+Dm", VostrellFiletype::Binary, 0x081, 0},
      {"text+xx", VostrellFiletype::None, 0, 0},
      {"text+lxl", VostrellFiletype::None, 0, 0},
      {"text+", VostrellFiletype::None, 0, 0},
      {"text+z", VostrellFiletype::Text, 0, 0},
      {"utf16+wl", VostrellFiletype::Utf16, 0x022, 0},
      {"xtext", VostrellFiletype::Text, 0x004, 0},
      {"tempobj", VostrellFiletype::Binary, 0x302, 0},
      {"xtext+k", VostrellFiletype::None, 0, 0},
      {"", VostrellFiletype::None, 0, 0},
  };
  for (const Case& c : cases) {
    const VostrellFiletype t(QString::fromLatin1(c.text));
    EXPECT_EQ(t.type(), c.type) << c.text;
    EXPECT_EQ(t.attributes(), c.bits) << c.text;
    EXPECT_EQ(t.numRevisionsStored(), c.count) << c.text;
    // The text is kept as given even when it was refused, so only type() tells a bad file type
    // from a good one.
    EXPECT_EQ(t.toString(), c.text);
  }
  // Both have type Text and bits 0x004, but they still differ, because the spelling counts in the
  // comparison.
  EXPECT_NE(VostrellFiletype("text+x"), VostrellFiletype("xtext"));
  EXPECT_EQ(VostrellFiletype("text+x"), VostrellFiletype("text+x"));
  EXPECT_TRUE(VostrellFiletype("unicode").isTextLike());
  EXPECT_FALSE(VostrellFiletype("binary").isTextLike());
  EXPECT_TRUE(VostrellFiletype("binary+x").isBinary());
  EXPECT_TRUE(VostrellFiletype("symlink").isSymLink());
  EXPECT_EQ(VostrellFiletype::TypeToString(VostrellFiletype::None), "");
  // A value outside the enumeration gives an empty name, just as None does.
  EXPECT_EQ(VostrellFiletype::TypeToString(static_cast<VostrellFiletype::Type>(8)), "");
  EXPECT_EQ(VostrellFiletype::TypeStrings(3).size(), 7);
  EXPECT_EQ(VostrellFiletype::TypeFromString("resource"), VostrellFiletype::Resource);
  // A default-constructed type prints "none", although TypeToString(None) is empty and a type made
  // from "" prints "".
  EXPECT_EQ(VostrellFiletype().toString(), "none");
}

TEST(FiletypeTest, SuccessfulTextsParseOncePerProcessFailedOnesEveryTime) {
  auto& cache = VostrellFiletype::Cache();
  // The cache lives as long as the process and other tests fill it too, so only the difference
  // from this count means anything. The texts used here must not be parsed by another test first.
  const int before = cache.inserted();
  VostrellFiletype t;
  for (int i = 0; i < 3; ++i) t = QStringLiteral("apple+mwS7");
  EXPECT_EQ(cache.inserted(), before + 1);
  EXPECT_EQ(t.numRevisionsStored(), 7);
  // The modifier m appears twice, so the parse fails and nothing is added to the cache.
  for (int i = 0; i < 3; ++i) t = QStringLiteral("apple+mm");
  EXPECT_EQ(cache.inserted(), before + 1);
  EXPECT_EQ(t.type(), VostrellFiletype::None);
  // A value inserted first is the one every later caller gets.
  const VostrellFiletype odd("resource+F", VostrellFiletype::Resource, VostrellFiletype::Modtime);
  // Modtime serves as a mark that a parse of "+F" would not give: reading it back shows that the
  // stored entry was used. The entry stays for the rest of the process, so other tests must not
  // rely on "resource+F".
  EXPECT_EQ(cache.insert("resource+F", odd).attributes(), VostrellFiletype::Modtime);
  EXPECT_EQ(VostrellFiletype("resource+F").attributes(), VostrellFiletype::Modtime);
}

// Four threads build 2000 file types from only five texts, so they compete for the same cache
// entries.
TEST(FiletypeTest, ThreadsShareOneParse) {
  auto& cache = VostrellFiletype::Cache();
  const int before = cache.inserted();
  std::atomic<int> wrong{0};
  std::vector<QThread*> threads;
  for (int n = 0; n < 4; ++n) {
    threads.push_back(QThread::create([&wrong] {
      for (int i = 0; i < 500; ++i) {
        // i % 5 runs from 0 to 4, which gives the texts "binary+lS1" to "binary+lS5".
        const VostrellFiletype t(QStringLiteral("binary+lS%1").arg(1 + i % 5));
        // 0x220 is 0x200 for S and 0x020 for l. Failures are counted in an atomic because all four
        // threads may write to it.
        if (t.attributes() != 0x220 || t.numRevisionsStored() != 1 + i % 5) ++wrong;
      }
    }));
    threads.back()->start();
  }
  for (QThread* t : threads) {
    // QThread::create() leaves the thread object to the caller, and it must have finished before
    // it is deleted.
    t->wait();
    delete t;
  }
  EXPECT_EQ(wrong.load(), 0);
  // Five texts make five entries, even when several threads parse the same text at once.
  EXPECT_EQ(cache.inserted(), before + 5);
}

// Below eight characters the rating is at most 1: "aB3$eFg" has four classes but only seven
// characters. From eight on it follows the number of classes: one gives 1, two give 2, and
// "aB3$eFgh" reaches 3. The accented letter counts as one character in a class other than lower
// case, so that password has eight characters and rates 2.
TEST(PasswordStrengthTest, RatesByLengthAndClasses) {
  const PasswordStrength ps;
  struct Case {
    QString password;
    int strength;
  } cases[] = {
      {"", 0},          {"aB3$eFg", 1},  {"aB3$eFgh", 3},      {"abcdefgh", 1},
      {"abcdefg1", 2},  {"ABCDEFGH", 1}, {QString::fromUtf8("abcdefg\xc3\xa9"), 2},
      {"12345678", 1},  {"Abcdefgh", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(ps.strength(c.password), c.strength) << c.password.toStdString();

  // Levels 2 and 3 both require a rating of 2. Levels outside 1 to 3 require nothing, so even an
  // empty password is adequate there. "abcdefgh" rates 1 and passes level 1 only, while "abcdefg1"
  // rates 2 and passes them all.
  struct Level {
    int level, required;
    bool lowerOnly, lowerDigit, empty;
  } levels[] = {{0, 0, true, true, true},   {1, 1, true, true, false}, {2, 2, false, true, false},
                {3, 2, false, true, false}, {4, 0, true, true, true},  {-1, 0, true, true, true}};
  for (const Level& l : levels) {
    EXPECT_EQ(ps.requiredStrengthForSecurityLevel(l.level), l.required) << l.level;
    EXPECT_EQ(ps.adequateForSecurityLevel("abcdefgh", l.level), l.lowerOnly) << l.level;
    EXPECT_EQ(ps.adequateForSecurityLevel("abcdefg1", l.level), l.lowerDigit) << l.level;
    EXPECT_EQ(ps.adequateForSecurityLevel("", l.level), l.empty) << l.level;
  }
}

}  // namespace
