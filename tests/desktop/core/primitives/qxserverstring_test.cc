/*
 * Covers the splitting of text into a path and up to four revision specifiers, and the rules for
 * putting such pieces together directly. Text goes through
 * QXServerStringFactory::createServerString, while the constructors take ready pieces and assert
 * their preconditions. The two routes treat excess differently: the factory keeps the first four
 * specifiers and reports the rest, but the constructor refuses a list of five.
 */
#include "desktop/core/primitives/qxserverstring.h"

#include <gtest/gtest.h>

#include <string>

#include "desktop/core/error/qxassert.h"
#include "desktop/core/primitives/pathfactory.h"

namespace {

using primitive::QXServerString;
using primitive::QXServerStringFactory;
using primitive::RevisionSpecifier;

// An empty text counts as a specifier, but a sign or comparison with nothing after it, such as "#"
// or "#>=", does not. Keywords match in lower case only. The text must be a single specifier, so
// "#3,4" and "@a#b" fail.
TEST(RevisionSpecifierTest, CouldBe) {
  struct Case {
    const char* text;
    bool could;
  } cases[] = {{"", true},          {"#3", true},        {"#head", true},
               {"#>=3", true},      {"@label", true},    {"@2012/01/01", true},
               {"#2012/01/01:10:00:00", true},           {"#none", true},
               {"#integrate", true}, {"#Head", false},   {"#3,4", false},
               {"#", false},        {"@", false},        {"@a#b", false},
               {"#1a", false},      {"#>=", false},      {"3", false},
               {"x#3", false},      {"#=head", true}};
  for (const Case& c : cases) EXPECT_EQ(RevisionSpecifier::CouldBe(c.text), c.could) << c.text;
  EXPECT_THROW(RevisionSpecifier("#Head"), qx::AssertionFailure);
}

TEST(ServerStringTest, Parsing) {
  struct Case {
    const char* text;
    int pathType;
    const char* path;
    const char* revisions;
  } cases[] = {
      {"//depot/a.c", 2, "//depot/a.c", ""},
      {"//depot/a.c#", 2, "//depot/a.c", ""},
      {"//depot/a.c#head", 2, "//depot/a.c", "#head"},
      {"//depot/a.c#HEAD", 2, "//depot/a.c", ""},
      {"/Users/me/a.c#2", 1, "/Users/me/a.c", "#2"},
      {"@label", 1, "", "@label"},
      {"//depot/a.c@", 2, "//depot/a.c", ""},
      {"//depot/a.c#3,@label", 2, "//depot/a.c", "#3,@label"},
      {"//depot/a.c#3@label", 2, "//depot/a.c", "#3,@label"},
      {"//depot/a@b/c.txt", 2, "//depot/a", "@b/c.txt"},
      // A trailing "/" makes the rest a local path, as createPath has it.
      {"//depot/dir/#3", 1, "//depot/dir", "#3"},
  };
  // A tail that is no valid specifier is dropped without failing the parse: "#HEAD" leaves the
  // path and an empty revision string. The path ends at the first sign, even inside a folder name,
  // so "//depot/a@b/c.txt" splits after "//depot/a".
  for (const Case& c : cases) {
    const primitive::QXServerStringSPtr s = QXServerStringFactory::createServerString(c.text);
    ASSERT_TRUE(s);
    EXPECT_TRUE(bool(*s)) << c.text;
    EXPECT_EQ(s->pathType(), c.pathType) << c.text;
    EXPECT_EQ(s->path(), c.path) << c.text;
    EXPECT_EQ(s->revisionString(), c.revisions) << c.text;
    // The full string is rebuilt from the parsed pieces and can differ from the input:
    // "//depot/a.c#" loses its lone sign, and "#3@label" gains a comma.
    EXPECT_EQ(s->fullString(), std::string(c.path) + c.revisions) << c.text;
  }
  const primitive::QXServerStringSPtr empty = QXServerStringFactory::createServerString("");
  // Empty text still gives an object to look at, but one that converts to false and has type 0.
  EXPECT_FALSE(bool(*empty));
  EXPECT_EQ(empty->pathType(), 0);
}

TEST(ServerStringTest, MoreSpecifiersThanFitKeepTheFirstFour) {
  std::string error;
  const primitive::QXServerStringSPtr s =
      QXServerStringFactory::createServerString("//d/a#1@b#2@c#3@x", &error);
  // Six specifiers come in, so two are left over and are listed in the message.
  EXPECT_EQ(s->revisionString(), "#1,@b,#2,@c");
  EXPECT_EQ(s->path(), "//d/a");
  EXPECT_EQ(error, "Too many revision specifiers (at most 4); ignored: #3,@x");

  error.clear();
  // Exactly four is within the limit and leaves the message empty.
  QXServerStringFactory::createServerString("//d/a#1@b#2@c", &error);
  EXPECT_TRUE(error.empty());
  // Without a place for the message the first four still come back.
  EXPECT_EQ(QXServerStringFactory::createServerString("#1#2#3#4#5")->revisionString(),
            "#1,#2,#3,#4");
}

TEST(ServerStringTest, ConstructorPreconditions) {
  std::vector<RevisionSpecifier> five(5, RevisionSpecifier("#1"));
  try {
    QXServerString s(five);
    FAIL();
  } catch (const qx::AssertionFailure& failure) {
    // rfind from position 0 can match only at the start, so this tests a prefix and leaves what
    // follows the condition unchecked.
    EXPECT_EQ(std::string(failure.what()).rfind("specifiers.size() <= 4U", 0), 0u);
  }
  EXPECT_THROW(QXServerString(primitive::PathSPtr()), qx::AssertionFailure);
  QXServerString onlySpecifiers(std::vector<RevisionSpecifier>{RevisionSpecifier("#1"),
                                                               RevisionSpecifier("@x")});
  // Built without a path the type is 0, whereas parsing "@label" gives type 1 with an empty path.
  EXPECT_EQ(onlySpecifiers.pathType(), 0);
  EXPECT_EQ(onlySpecifiers.path(), "");
  EXPECT_EQ(onlySpecifiers.revisionString(), "#1,@x");
  EXPECT_TRUE(bool(onlySpecifiers));
  QXServerString pathOnly(primitive::PathFactory::createPath("//d/a"));
  EXPECT_EQ(pathOnly.fullString(), pathOnly.path());
}

}  // namespace
