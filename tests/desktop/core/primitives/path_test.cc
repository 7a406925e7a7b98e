/*
 * Pins down how server paths, local paths and the factory that picks between them accept,
 * normalise, join and compare text. The tests are tables of inputs and expected results, and the
 * loops stream a value from the row so that a failure can be traced to it. A server path built
 * from unfit text is expected to throw qx::AssertionFailure, while a failed join of local paths
 * comes back as a path whose isValid() is false.
 */
#include "desktop/core/primitives/path.h"

#include <gtest/gtest.h>

#include <QString>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/core/error/qxassert.h"
#include "desktop/core/primitives/pathfactory.h"
#include "desktop/core/primitives/qxserverpath.h"

namespace {

using primitive::LocalPath;
using primitive::Path;
using primitive::PathFactory;
using primitive::QXServerPath;

TEST(ServerPathTest, CouldBe) {
  struct Case {
    const char* text;
    bool could;
  } cases[] = {{"//", true},  {"//depot/a", true}, {"//depot/a/", false}, {"///a", false},
               {"/a", false}, {"//x", true},       {"", false},           {"/", false},
               {"a//b", false}};
  for (const Case& c : cases) EXPECT_EQ(QXServerPath::CouldBe(c.text), c.could) << c.text;
}

// Stripping comes before the check. "//depot/a//" loses one slash, becomes "//depot/a/" and is
// refused, while "//" must keep both of its slashes, since "/" is no server path.
TEST(ServerPathTest, OneTrailingSlashIsStrippedAndABadTextRefused) {
  EXPECT_EQ(QXServerPath("//depot/a/").str(), "//depot/a");
  EXPECT_EQ(QXServerPath("//").str(), "//");
  EXPECT_EQ(QXServerPath(QString("//dépôt/ä/")).str(), "//d\xc3\xa9p\xc3\xb4t/\xc3\xa4");
  EXPECT_TRUE(QXServerPath("//").isValid());
  try {
    QXServerPath bad("//depot/a//");
    FAIL() << bad.str();
  } catch (const qx::AssertionFailure& failure) {
    // The message is the text of the failed condition followed directly by the signature of the
    // enclosing function, so rewording the condition or changing the constructor's signature
    // breaks this comparison.
    EXPECT_EQ(std::string(failure.what()),
              "CouldBe((const std::string)*this)primitive::QXServerPath::QXServerPath(const char*)");
  }
  EXPECT_THROW(QXServerPath(QString("/local")), qx::AssertionFailure);
}

TEST(LocalPathTest, NormalisationAndDrives) {
  struct Case {
    const char* text;
    const char* normal;
  } cases[] = {{"/", "/"}, {"a/b/", "a/b"}, {"/a//", "/a/"}, {"", ""}, {"a\\", "a\\"}, {"./..", "./.."}};
  // At most one trailing slash goes: "/a//" becomes "/a/", not "/a". Backslashes and dot segments
  // are left as they are.
  for (const Case& c : cases) EXPECT_EQ(LocalPath(c.text).str(), c.normal) << c.text;
  EXPECT_TRUE(LocalPath::hasWindowsDriverLetter("c:"));
  EXPECT_FALSE(LocalPath::hasWindowsDriverLetter("1:"));
  EXPECT_FALSE(LocalPath::hasWindowsDriverLetter("c"));
  EXPECT_TRUE(LocalPath::hasWindowsNetworkRoot("\\\\host"));
  EXPECT_TRUE(LocalPath::couldBeRelative(""));
  EXPECT_TRUE(LocalPath::couldBeRelative("a/b"));
  EXPECT_FALSE(LocalPath::couldBeRelative("/a"));
  EXPECT_EQ(LocalPath("C:/w").withoutDriverLetter().str(), "/w");
  EXPECT_THROW(LocalPath("C").withoutDriverLetter(), std::out_of_range);
}

TEST(LocalPathTest, Join) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
    bool valid;
  } cases[] = {
      {"/Users/me", "src/x.c", "/Users/me/src/x.c", true},
      {"/", "tmp", "/tmp", true},
      {"", "a", "a", true},
      {"/a", "/b", "/a//b", true},
      {"C:/w", "C:x", "C:/w/x", true},
      {"C:/w", "D:x", "", false},
      {"c:/w", "C:x", "", false},
      {"/w", "D:x", "/w/x", true},
  };
  // The right side loses its drive if the left has the same one or none, so "/w" + "D:x" gives
  // "/w/x". Different drives fail, and letters compare by case, so "c:/w" + "C:x" fails too. A
  // slash is put between the parts unless the left is empty or "/", even if the right begins with
  // one: "/a" + "/b" gives "/a//b".
  for (const Case& c : cases) {
    const LocalPath joined = LocalPath(c.a) + LocalPath(c.b);
    EXPECT_EQ(joined.str(), c.joined) << c.a << " + " << c.b;
    EXPECT_EQ(joined.isValid(), c.valid) << c.a << " + " << c.b;
  }
}

TEST(PathFactoryTest, KindsAndEquality) {
  struct Case {
    const char* text;
    int type;
    const char* stored;
  } cases[] = {{"", 1, ""},
               {"/Users/me/", 1, "/Users/me"},
               {"//depot/a/", 1, "//depot/a"},
               {"///x", 1, "///x"},
               {"//depot/a", 2, "//depot/a"},
               {"//", 2, "//"}};
  // The kind is settled on the text as given. "//depot/a/" is no server path because of its last
  // slash, so it becomes a local path (type 1) and only then is stripped to the same text that
  // "//depot/a" stores as a server path (type 2).
  for (const Case& c : cases) {
    const primitive::PathSPtr p = PathFactory::createPath(c.text);
    EXPECT_EQ(p->pathType(), c.type) << c.text;
    EXPECT_EQ(p->str(), c.stored) << c.text;
  }
  // Equality compares the text and not the kind. In the same way a failed join equals an empty
  // path, so == alone does not reveal the failure.
  EXPECT_TRUE(*PathFactory::createPath("//depot/a") == LocalPath("//depot/a"));
  EXPECT_TRUE(LocalPath("C:/w") + LocalPath("D:x") == LocalPath(""));
  EXPECT_FALSE(Path("x").isValid());
  EXPECT_EQ(Path("x").pathType(), 0);
}

TEST(ServerPathTest, CommonPath) {
  struct Case {
    std::vector<const char*> paths;
    const char* plain;
    const char* wild;
  } cases[] = {
      {{}, "//", "//"},
      {{"//depot/main/a.c", "//depot/main/sub/b.c"}, "//depot/main", "//depot/main"},
      {{"//depot/main/sub/b.c", "//depot/main/a.c"}, "//depot/main", "//depot/main"},
      {{"//depot/main/a.c", "//depot/rel/a.c"}, "//depot", "//depot"},
      {{"//a.c"}, "//", "//"},
      {{"//depot/main/a.c"}, "//depot/main", "//depot/main"},
      {{"//Depot/x/f", "//depot/x/f"}, "//", "//*/x"},
      {{"//depot/main/src/a.c", "//depot/dev/src/b.c"}, "//depot", "//depot/*/src"},
      {{"//depot1/main/src/x", "//depot2/main/src/y"}, "//", "//*/main/src"},
      {{"//d1/x/b/f1", "//d2/y/b/f2"}, "//", "//*/*/b"},
      {{"//depot/a/b/c/f", "//depot/a/x/f", "//depot/a/b/g"}, "//depot/a", "//depot/a"},
  };
  for (const Case& c : cases) {
    std::vector<QXServerPath> paths;
    for (const char* p : c.paths) paths.emplace_back(p);
    // The last component counts as a file name and is left out, so a single path yields its folder
    // and "//a.c" yields the root. Without wildcards the result ends at the first component that
    // differs, case included.
    EXPECT_EQ(QXServerPath::CommonPath(paths, false), c.plain) << c.plain;
    EXPECT_EQ(QXServerPath::CommonPath(paths, true), c.wild) << c.wild;
  }
}

}  // namespace
