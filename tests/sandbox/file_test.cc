/*
 * Exercises the file helpers on real files in temporary directories, and the builder of the
 * configure command on plain strings. Most tests are tables whose rows give the input and the
 * wanted result, with the row's input printed on failure where the bare values would not tell. The
 * tests that delete also plant files or links outside the target and check that these survive.
 * Failures are expected in three forms, depending on the helper: a thrown PError, a filled Error
 * or a plain return value.
 */
#include "sandbox/file.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "sandbox/err.h"
#include "support/error.h"
#include "support/filesys.h"

namespace {

namespace File = API::File;

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next call reads it. Earlier contents are replaced.
void Put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Sets access and modification time alike. Tests that depend on age set it by hand, because files
// written in quick succession could share a timestamp.
void SetMtime(const std::string& path, long seconds) {
  struct timeval tv[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(0, utimes(path.c_str(), tv));
}

// Gives the permission bits alone, or -1 if stat fails, which equals no real mode.
int Mode(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 ? static_cast<int>(sb.st_mode & 0777) : -1;
}

TEST(FileTest, PathText) {
  // Joining leaves one slash at the seam but does not tidy the rest, so "a//" and "b" keep both
  // slashes. The ignore path is empty unless the root lies strictly below the workspace, and the
  // match must end at a path component: "/wx/root" is not below "/w". An "@" in the path comes out
  // as "%40".
  struct Row {
    std::string got;
    std::string want;
  } rows[] = {
      {File::ConcatPaths("a", "b"), "a/b"},
      {File::ConcatPaths("a/", "b"), "a/b"},
      {File::ConcatPaths("a", "/b"), "a/b"},
      {File::ConcatPaths("a/", "/b"), "a/b"},
      {File::ConcatPaths("a//", "b"), "a//b"},
      {File::ConcatPaths("", "/b"), "/b"},
      {File::ConcatPaths("a", ""), "a"},
      {File::Concat(static_cast<const char*>(nullptr), "b"), "b"},
      {File::DirName("/x"), ""},
      {File::DirName("a/b/c"), "a/b"},
      {File::DirName("abc"), ""},
      {File::WithTrailingSlash(""), "/"},
      {File::Rel2Abs("/a/b", "../c"), "/a/c"},
      {File::Rel2Abs("/a/b", "/abs"), "/abs"},
      {File::CalcQXROOTIgnored("/w/sb/root", "/w"), "/sb/root/..."},
      {File::CalcQXROOTIgnored("/w/sb/root", "/w/"), "/sb/root/..."},
      {File::CalcQXROOTIgnored("/w", "/w"), ""},
      {File::CalcQXROOTIgnored("/w/", "/w"), ""},
      {File::CalcQXROOTIgnored("/wx/root", "/w"), ""},
      {File::CalcQXROOTIgnored("/w/sb@2/root", "/w"), "/sb%402/root/..."},
      {File::CalcQXROOTIgnored("", "/w"), ""},
  };
  for (const Row& row : rows) EXPECT_EQ(row.want, row.got);
}

// Trimming looks from half the limit before the end for the first newline and keeps what follows
// it. The text has 25 bytes: limit 12 starts at byte 19, the newline of the fourth line, and keeps
// the fifth. Limit 10 starts at byte 20, finds the newline at 24 and keeps nothing.
TEST(FileTest, TrimKeepsLastWholeLinesBelowHalfTheLimit) {
  File::TempDir dir;
  std::string path = dir.Path() + "/log";
  const std::string five = "xxxx\nxxxx\nxxxx\nxxxx\nxxxx\n";
  struct Row {
    unsigned long limit;
    std::string want;
  } rows[] = {
      {12, "xxxx\n"},  // search starts inside the fourth line
      {10, ""},        // search starts on the last line, whose own end is the first found
      {25, five},      // not above the limit: untouched
      {100, five},
  };
  for (const Row& row : rows) {
    Put(path, five);
    File::TrimFile(path.c_str(), row.limit);
    EXPECT_EQ(row.want, File::ReadText(path)) << row.limit;
  }
  // A log many reads long: the kept half starts on a line start exactly,
  // and so the line that starts there is skipped too.
  std::string big, kept;
  for (int i = 0; i < 30000; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "line%05d\n", i);
    big += line;
    if (i > 30000 - 10000) kept += line;
  }
  Put(path, big);
  File::TrimFile(path.c_str(), 200000);
  EXPECT_EQ(File::ReadText(path), kept);
}

// File i gets time 1000000 + i * 100, so keeping 3 of the 5 deletes numbers 0 and 1. The file
// other.log is older than all of them but lacks the prefix, so it stays and does not count towards
// the 3.
TEST(FileTest, PruneOldFilesDeletesOnlyTheOldestMatching) {
  File::TempDir dir;
  for (int i = 0; i < 5; ++i) {
    std::string name = dir.Path() + "/qxd.rolling." + std::to_string(i) + ".log";
    Put(name, "x");
    SetMtime(name, 1000000 + i * 100);
  }
  Put(dir.Path() + "/other.log", "x");
  SetMtime(dir.Path() + "/other.log", 10);

  File::PruneOldFiles(dir.Path(), "qxd.rolling.", 3);
  std::vector<std::string> left = File::ListDir(dir.Path().c_str());
  // Sorted because the comparison needs a fixed order and a directory listing promises none.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(std::vector<std::string>({"other.log", "qxd.rolling.2.log", "qxd.rolling.3.log",
                                      "qxd.rolling.4.log"}),
            left);

  File::PruneOldFiles(dir.Path(), "qxd.rolling.", 0);
  EXPECT_EQ(std::vector<std::string>({"other.log"}), File::ListDir(dir.Path().c_str()));
  // Pruning a missing directory is no error, although ListDir throws for one.
  EXPECT_NO_THROW(File::PruneOldFiles(dir.Path() + "/missing", "qxd.rolling.", 0));
}

// Deleting a sandbox must not take the empty workspace folder that held it.
TEST(FileTest, RemoveTreeRemovesOnlyItsOwnTree) {
  File::TempDir dir;
  std::string ws = dir.Path() + "/ws";
  std::string root = ws + "/.qxsandbox";
  // Creates the missing parents as well, ws among them.
  File::MkDir((root + "/db/sub").c_str());
  Put(root + "/db/sub/f", "x");
  Put(root + "/top", "x");
  Put(dir.Path() + "/outside", "kept");
  // The link points back to the directory that holds everything here. Following it would delete
  // "outside" and lead into the tree being removed, so the link itself must be removed instead.
  ASSERT_EQ(0, symlink(dir.Path().c_str(), (root + "/link").c_str()));

  Error e;
  File::RemoveTree(root, &e);
  EXPECT_FALSE(e.Test());
  EXPECT_FALSE(File::Exists(root));
  EXPECT_TRUE(File::IsDir(ws.c_str()));
  EXPECT_TRUE(File::ListDir(ws.c_str()).empty());
  EXPECT_EQ("kept", File::ReadText(dir.Path() + "/outside"));

  // A missing tree is reported through the Error, not thrown.
  Error missing;
  File::RemoveTree(dir.Path() + "/none", &missing);
  EXPECT_TRUE(missing.Test());
}

// The return value says whether the path was accepted as below the root, not whether a file was
// deleted: a file that is absent still gives true and one call of the callback. Refused paths
// leave the callback uncalled and the file in place. Dot components are refused even where they
// stay inside, as in "/./f.c", and the root plus "x/h.c" shares the root's text but is a sibling.
TEST(FileTest, RemoveBelowDeletesOnlyThroughRealDirectoriesUnderTheRoot) {
  File::TempDir dir;
  const std::string root = dir.Path() + "/ws";
  const std::string outside = dir.Path() + "/outside";
  File::MkDir((root + "/sub/deep").c_str());
  File::MkDir(outside.c_str());
  ASSERT_EQ(0, symlink(outside.c_str(), (root + "/link").c_str()));
  // The root itself may be reached through a link; it is the directories below it that must be
  // real.
  ASSERT_EQ(0, symlink(root.c_str(), (dir.Path() + "/rootlink").c_str()));
  struct Row {
    std::string root;
    std::string path;
    std::string file;  // put there first, and gone after exactly when removed
    bool below;
    bool removed;  // and told just before
  } rows[] = {
      {root, root + "/a.c", root + "/a.c", true, true},
      {root + "/", root + "/sub/deep/b.c", root + "/sub/deep/b.c", true, true},
      {dir.Path() + "/rootlink", dir.Path() + "/rootlink/sub/c.c", root + "/sub/c.c", true, true},
      // A file that is not there: its removal fails unseen.
      {root, root + "/sub/none.c", "", true, true},
      {root, root + "/link/d.c", outside + "/d.c", false, false},
      {root, root + "/sub/../../outside/e.c", outside + "/e.c", false, false},
      {root, root + "/./f.c", root + "/f.c", false, false},
      {root, outside + "/g.c", outside + "/g.c", false, false},
      {root, root + "x/h.c", "", false, false},
      {root, root, "", false, false},
      {"", "/i.c", "", false, false},
  };
  for (const Row& row : rows) {
    if (!row.file.empty()) Put(row.file, "x");
    int told = 0;
    EXPECT_EQ(File::RemoveBelow(row.root, row.path, [&] { ++told; }), row.below) << row.path;
    EXPECT_EQ(told, row.removed ? 1 : 0) << row.path;
    if (!row.file.empty()) {
      EXPECT_EQ(File::Exists(row.file), !row.removed) << row.path;
    }
  }
  // The link itself, as a file of the workspace, is removed, not its target.
  ASSERT_EQ(0, symlink((outside + "/kept").c_str(), (root + "/sub/l.c").c_str()));
  Put(outside + "/kept", "x");
  EXPECT_TRUE(File::RemoveBelow(root, root + "/sub/l.c"));
  EXPECT_TRUE(File::Exists(outside + "/kept"));
  // lstat looks at the link itself, where stat would go on to its target.
  struct stat sb;
  EXPECT_NE(0, lstat((root + "/sub/l.c").c_str(), &sb));
}

// Remove, ReadText, ListDir, AppendFile and CheckDirUsable throw, while Rename, Stat and
// ParentDirUsable answer with false or 0, so callers of these must look at the result.
TEST(FileTest, FailuresThrowOrReport) {
  File::TempDir dir;
  std::string missing = dir.Path() + "/missing";
  EXPECT_THROW(File::Remove(missing), PError);
  EXPECT_THROW(File::ReadText(missing), PError);
  EXPECT_THROW(File::ListDir(missing.c_str()), PError);
  EXPECT_THROW(File::AppendFile((missing + "/x").c_str(), "a", 1), PError);
  EXPECT_FALSE(File::Rename(missing.c_str(), (dir.Path() + "/to").c_str()));
  EXPECT_EQ(0, File::Stat(missing.c_str()));
  EXPECT_FALSE(File::ParentDirUsable((missing + "/x").c_str()));
  EXPECT_TRUE(File::ParentDirUsable((dir.Path() + "/x").c_str()));
  EXPECT_THROW(File::CheckDirUsable(missing), PError);
}

TEST(FileTest, AppendsAndPrivateFiles) {
  File::TempDir dir;
  // Fixes the umask, so that the expected 0644 does not depend on the environment the tests run
  // in.
  umask(022);
  std::string plain = dir.Path() + "/plain";
  std::string secret = dir.Path() + "/secret";
  File::AppendFile(plain.c_str(), "ab", 2);
  File::AppendFile(plain.c_str(), "c\n", 2);
  File::AppendFile(secret.c_str(), "x", 1, FileModPrivate);
  File::WriteText((secret + ".lock").c_str(), ".", FileModPrivate);
  EXPECT_EQ("abc\n", File::ReadText(plain));
  EXPECT_EQ(0644, Mode(plain));
  EXPECT_EQ(0600, Mode(secret));
  EXPECT_EQ(0600, Mode(secret + ".lock"));
  // An existing log made readable by others is made owner-only again.
  chmod(secret.c_str(), 0644);
  // Appending with FileModPrivate narrows the mode of an existing file too, not just of one it
  // creates.
  File::AppendFile(secret.c_str(), "y", 1, FileModPrivate);
  EXPECT_EQ(0600, Mode(secret));
  EXPECT_EQ("xy", File::ReadText(secret));
}

// The setting travels as the single argument "any#serviceUser=svc". Whitespace or a control
// character in the server, the name or the value is refused with a PError, so the whole setting
// stays one word.
TEST(ConfigureCommandTest, OneArgumentAndNothingThatCouldSplitIt) {
  EXPECT_EQ(std::vector<std::string>({"configure", "set", "any#serviceUser=svc"}),
            MakeConfigureSetCommand("any", "serviceUser", "svc"));
  struct Row {
    const char* server;
    const char* name;
    const char* value;
  } refused[] = {
      {"any", "serviceUser", "svc -c x"}, {"any", "a\tb", "v"}, {"a ny", "n", "v"},
      {"any", "n", "v\n"},                {"any", "n", "\x7f"},
  };
  for (const Row& row : refused)
    EXPECT_THROW(MakeConfigureSetCommand(row.server, row.name, row.value), PError) << row.value;
}

}  // namespace
