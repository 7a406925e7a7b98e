#include "desktop/core/util/path.h"

#include <gtest/gtest.h>

#include "desktop/core/util/platform.h"
#include "tests/desktop/core/testing/qttest.h"

using Core::Path;

namespace {

struct Mapping {
  const char* in;
  const char* out;
};

struct Flag {
  const char* in;
  bool expected;
};

QString S(const char* s) { return QString::fromUtf8(s); }

TEST(PathTest, LinuxIsPlatformZeroWithCaseSensitiveFiles) {
  EXPECT_EQ(Platform::ID(), 0);
  EXPECT_TRUE(Platform::AreLocalFilesCaseSensitive());
  EXPECT_EQ(Path::LocalDelimiter(), QChar('/'));
  EXPECT_EQ(Path::LocalFilesystemCaseSensitivity(), Qt::CaseSensitive);
  {
    QxTest::ScopedPlatformID mac(Platform::MacID);
    EXPECT_EQ(Path::LocalFilesystemCaseSensitivity(), Qt::CaseInsensitive);
  }
  EXPECT_EQ(Platform::ID(), 0);
}

TEST(PathTest, TrailingDelimiters) {
  const Flag cases[] = {{"//", false},      {"//depot/", true}, {"C:\\", true}, {"", false},
                        {"//depot//", false}, {"//depot", false}, {"/", true}};
  for (const Flag& c : cases) EXPECT_EQ(Path::HasTrailingDelimiter(S(c.in)), c.expected) << c.in;

  EXPECT_EQ(Path::StripTrailingDelimiter("//depot/"), "//depot");
  EXPECT_EQ(Path::StripTrailingDelimiter("//"), "//");
  EXPECT_EQ(Path::ForceTrailingDelimiter("//depot"), "//depot/");
  EXPECT_EQ(Path::ForceTrailingDelimiter("//depot/"), "//depot/");
  EXPECT_EQ(Path::ForceTrailingDelimiter("/tmp/x", QChar('\\')), "/tmp/x\\");
}

TEST(PathTest, Parents) {
  const Mapping cases[] = {
      {"//", ""},        {"//depot", "//"}, {"//depot/dir/", "//depot"}, {"//depot/dir", "//depot"},
      {"//depot//", "//depot"}, {"/", ""},   {"/Users", "/"},           {"/Users/me/", "/Users"},
      {"relative", ""},  {"", ""},
  };
  for (const Mapping& c : cases) EXPECT_EQ(Path::ToParent(S(c.in)), S(c.out)) << c.in;
}

TEST(PathTest, WindowsParentsAndRoots) {
  QxTest::ScopedPlatformID windows(Platform::WindowsID);
  EXPECT_TRUE(Path::IsLocalDelimiterWin());
  const Mapping cases[] = {{"C:\\", "\\"}, {"\\", ""}, {"C:\\dir", "C:"}, {"C:\\dir\\sub\\", "C:\\dir"}};
  for (const Mapping& c : cases) EXPECT_EQ(Path::ToParent(S(c.in)), S(c.out)) << c.in;
  EXPECT_TRUE(Path::IsWindowsNullRootPath("\\"));
  EXPECT_EQ(Path::LocalForceParent("\\", "C:\\x"), "C:\\x");
  EXPECT_EQ(Path::LocalForceParent("D:\\to", "C:\\from\\x"), "D:\\to\\x");
}

TEST(PathTest, ElementsAndNames) {
  EXPECT_EQ(Path::LastElement("//", QChar('/')), "//");
  EXPECT_EQ(Path::LastElement("a", QChar('/')), "a");
  EXPECT_EQ(Path::LastElement("//depot/dir/", QChar('/')), "dir/");
  EXPECT_EQ(Path::LastElement("//depot/dir/f.c", QChar('/')), "f.c");

  EXPECT_EQ(Path::DepotPathToElementList("//depot/main/a.c"), QStringList({"//", "depot", "main", "a.c"}));
  EXPECT_EQ(Path::DepotPathToElementList("//depot//"), QStringList({"//", "depot", ""}));
  EXPECT_EQ(Path::DepotPathToElementList("a/b"), QStringList({"a", "b"}));
  EXPECT_EQ(Path::DepotPathToElementList("//"), QStringList({"//"}));
  EXPECT_TRUE(Path::DepotPathToElementList("").isEmpty());
  EXPECT_EQ(Path::LocalPathToElementList("/a//b/"), QStringList({"a", "b"}));

  EXPECT_EQ(Path::ToDepotName("//depot"), "depot");
  EXPECT_TRUE(Path::ToStreamName("//depot").isNull());
  EXPECT_EQ(Path::ToStreamName("//depot/main/x"), "main");
}

TEST(PathTest, StreamPaths) {
  const Mapping cases[] = {
      {"//depot/main/dir/a.c", "//depot/main"}, {"//depot/main", "//depot/main"},
      {"//depot/main/", "//depot/main"},        {"//depot/main/dir/", "//depot/main"},
      {"//depot", ""},                          {"//depot/", "//depot/"},
  };
  for (const Mapping& c : cases) EXPECT_EQ(Path::ToStreamPath(S(c.in)), S(c.out)) << c.in;
  EXPECT_TRUE(Path::IsStreamPath("//depot/main"));
  EXPECT_FALSE(Path::IsStreamPath("//depot/main/"));
}

TEST(PathTest, ExtensionsAndRevisions) {
  struct Case {
    const char* in;
    int pos;
  } ext[] = {{"a.tar.gz", 5}, {".profile", -1}, {"/dir.d/file", -1}, {"//depot/x.c", 9}, {"noext", -1}};
  for (const Case& c : ext) EXPECT_EQ(Path::FindExtensionPosition(S(c.in)), c.pos) << c.in;

  const Mapping rev[] = {{"//depot/a.c#12", "//depot/a.c"}, {"//depot/a.c#head", "//depot/a.c#head"},
                         {"//depot/a.c@3", "//depot/a.c@3"}, {"//depot/a.c#", "//depot/a.c#"},
                         {"//depot/a.c#12\n", "//depot/a.c#12\n"}, {"123", "123"}};
  for (const Mapping& c : rev) EXPECT_EQ(Path::StripRevisionSpecifier(S(c.in)), S(c.out)) << c.in;
}

TEST(PathTest, Joining) {
  struct Case {
    const char* a;
    const char* b;
    const char* out;
  } cases[] = {{"a/", "/b", "a/b"}, {"a", "b", "a/b"}, {"a//", "/b", "a//b"}, {"", "b", "b"},
               {"a", "", "a"},      {"a/", "b", "a/b"}, {"a", "/b", "a/b"}};
  for (const Case& c : cases) EXPECT_EQ(Path::PathConcat(S(c.a), S(c.b), QChar('/')), S(c.out)) << c.a << "+" << c.b;
  EXPECT_EQ(Path::DepotPathConcat("//depot", "x"), "//depot/x");
}

TEST(PathTest, CommonPaths) {
  struct Case {
    const char* a;
    const char* b;
    const char* out;
  } cases[] = {{"//depot/main/a.c", "//depot/main/b/c.c", "//depot/main/"}, {"//a/x", "//b/x", ""},
               {"/Users/a", "/Users/b", "/Users/"}, {"/a", "/b", ""}, {"//depot/x", "//depot/x", "//depot/"},
               {"abc", "abd", ""}};
  for (const Case& c : cases) EXPECT_EQ(Path::CommonPath(S(c.a), S(c.b)), S(c.out)) << c.a << " " << c.b;

  EXPECT_EQ(Path::CommonPath(QStringList()), "");
  EXPECT_EQ(Path::CommonPath(QStringList({"//depot/one"})), "//depot/one");
  EXPECT_EQ(Path::CommonPath(QStringList({"//depot/a/x", "//depot/a/y", "//depot/b"})), "//depot/");

  EXPECT_EQ(Path::StripCommonPath("//depot/main/dir/f", "//depot/main/", QChar('/'), Qt::CaseSensitive), "dir/f");
  EXPECT_EQ(Path::StripCommonPath("//depot/MAIN/dir/f", "//depot/main/", QChar('/'), Qt::CaseInsensitive), "dir/f");
  EXPECT_EQ(Path::StripCommonPath("//depot/MAIN/dir/f", "//depot/main/", QChar('/'), Qt::CaseSensitive), "MAIN/dir/f");
  EXPECT_EQ(Path::StripCommonPath("//x", "//x/y/z", QChar('/'), Qt::CaseSensitive), "");
}

TEST(PathTest, UnderPathFollowsLocalCaseSensitivity) {
  EXPECT_FALSE(Path::UnderPath("/Users/me/wsx", "/Users/me/ws"));
  EXPECT_TRUE(Path::UnderPath("/Users/me/ws", "/Users/me/ws"));
  EXPECT_TRUE(Path::UnderPath("/Users/me/ws/a", "/Users/me/ws/"));
  EXPECT_TRUE(Path::UnderPath("/anything", "/"));
  EXPECT_TRUE(Path::UnderPath("//depot/x", "/Users"));
  EXPECT_FALSE(Path::UnderPath("/Users/ME/ws/a", "/Users/me/ws"));
  EXPECT_NE(Path::CompareLocal("A", "a"), 0);
  QxTest::ScopedPlatformID mac(Platform::MacID);
  EXPECT_TRUE(Path::UnderPath("/Users/ME/ws/a", "/Users/me/ws"));
  EXPECT_EQ(Path::CompareLocal("A", "a"), 0);
}

TEST(PathTest, Classification) {
  EXPECT_TRUE(Path::IsDepotPath("//ws/a"));
  EXPECT_FALSE(Path::IsLocalPath(""));
  EXPECT_TRUE(Path::IsLocalPath("rel"));
  EXPECT_FALSE(Path::IsDriveLetter("C:/"));
  EXPECT_TRUE(Path::IsDriveLetter("C:"));
  EXPECT_TRUE(Path::IsDriveLetter("c:\\"));
  EXPECT_FALSE(Path::IsDriveLetter("1:"));
  EXPECT_TRUE(Path::StartsWithDriveLetter("C:\\dir"));
  EXPECT_TRUE(Path::IsLocalAbsolutePath("/x"));
  EXPECT_FALSE(Path::IsLocalAbsolutePath("C:\\x"));
  {
    QxTest::ScopedPlatformID windows(Platform::WindowsID);
    const Flag cases[] = {{"C:", false}, {"C:\\x", true}, {"C:x", true}, {"\\", true},
                          {"\\x", false}, {"/x", false},  {"1:\\x", false}};
    for (const Flag& c : cases) EXPECT_EQ(Path::IsLocalAbsolutePath(S(c.in)), c.expected) << c.in;
  }
  EXPECT_EQ(Path::Syntax("//ws/a", "//ws/"), Core::ClientPathSyntax);
  EXPECT_EQ(Path::Syntax("//depot/a", "//ws/"), Core::DepotPathSyntax);
  EXPECT_EQ(Path::Syntax("", "//ws/"), Core::LocalPathSyntax);
  EXPECT_EQ(Path::Syntax("/x", "//ws/"), Core::LocalPathSyntax);
  EXPECT_EQ(Path::Syntax("//ws/a", ""), Core::DepotPathSyntax);
  EXPECT_TRUE(Path::IsClientRootPath("//ws", "//ws/"));
}

TEST(PathTest, WorkspaceMapping) {
  EXPECT_EQ(Path::ClientRootPath("ws"), "//ws/");
  EXPECT_EQ(Path::LocalToClientPath("/Users/me/ws/src/a.c", "ws", "/Users/me/ws"), "//ws/src/a.c");
  EXPECT_EQ(Path::LocalToClientPath("/Users/me/ws", "ws", "/Users/me/ws"), "//ws/");
  EXPECT_EQ(Path::LocalToClientPath("/elsewhere/a.c", "ws", "/Users/me/ws"), "/elsewhere/a.c");
  EXPECT_EQ(Path::ClientToLocalPath("//ws/src/a.c", "ws", "/Users/me/ws"), "/Users/me/ws/src/a.c");
  EXPECT_EQ(Path::ClientToLocalPath("//ws/src/a.c", "ws", "/Users/me/ws/"), "/Users/me/ws/src/a.c");

  QxTest::ScopedPlatformID windows(Platform::WindowsID);
  EXPECT_EQ(Path::ClientToLocalPath("//ws/src/a.c", "ws", "C:\\ws"), "C:\\ws\\src\\a.c");
  EXPECT_EQ(Path::LocalToClientPath("C:\\ws\\src\\a.c", "ws", "C:\\ws"), "//ws/src/a.c");
  EXPECT_EQ(Path::LocalToClientPath("C:\\x", "ws", "\\"), "//ws/C:/x");
  EXPECT_EQ(Path::ClientToLocalPath("//ws/C:/x", "ws", "\\"), "C:\\x");
}

TEST(PathTest, NamesForFolders) {
  const Mapping cases[] = {{"My Stream/1.0 #2", "My_Stream1.0_2"}, {"a%%%%b....c", "a%b..c"},
                           {"x@y*z", "xyz"}, {"%%%", "%"}, {".....", ".."}};
  for (const Mapping& c : cases) EXPECT_EQ(Path::NameToFolder(S(c.in)), S(c.out)) << c.in;
}

TEST(PathTest, DriveLetterConversion) {
  EXPECT_EQ(Platform::ConvertDriveLetter("C:/x"), "C:/x");
  QxTest::ScopedPlatformID windows(Platform::WindowsID);
  EXPECT_EQ(Platform::ConvertDriveLetter("C:/x"), "c:\\x");
  EXPECT_EQ(Platform::ConvertDriveLetter("c:\\x"), "c:\\x");
  EXPECT_EQ(Platform::ConvertDriveLetter("C"), "C");
}

}  // namespace
