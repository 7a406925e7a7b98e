#include "support/ignore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/strarray.h"
#include "tests/support/scratch_dir.h"

namespace {

class IgnoreTest : public ::testing::Test {
 protected:
  void Write(const std::string& rel, const std::string& text) {
    std::ofstream(dir / rel) << text;
  }
  void MkDir(const std::string& rel) { ASSERT_EQ(0, mkdir((dir / rel).c_str(), 0700)); }
  bool Rejects(const std::string& rel, const char* name = ".qxignore") {
    return ig.Reject(StrRef((dir / rel).c_str()), StrRef(name));
  }

  ScratchDir dir;
  Ignore ig;
};

TEST_F(IgnoreTest, NoIgnoreFileAcceptsEverything) {
  EXPECT_FALSE(Rejects("a.o"));
  EXPECT_FALSE(Rejects("x"));
}

TEST_F(IgnoreTest, UnsetNameReadsNoFile) {
  Write("unset", "*\n");
  EXPECT_FALSE(Rejects("a.o", "unset"));
}

TEST_F(IgnoreTest, LinesAndOrder) {
  struct Case {
    const char* file;
    const char* path;
    bool rejected;
  } cases[] = {
      {"*.o\n", "a.o", true},
      {"*.o\n", "sub/deep/a.o", true},
      {"*.o\n", "a.c", false},
      // A later "!" line re-includes what an earlier line excluded...
      {"*.o\n!keep.o\n", "keep.o", false},
      {"*.o\n!keep.o\n", "other.o", true},
      // ...but not the other way round.
      {"!keep.o\n*.o\n", "keep.o", true},
      // A name without a wildcard covers a directory's contents at any depth.
      {"build\n", "build", true},
      {"build\n", "build/x/y.c", true},
      {"build\n", "src/build/y.c", true},
      {"build\n", "builder", false},
      {"  # comment\n\n   tmp   \n", "tmp", true},
      {"# tmp\n", "tmp", false},
      // "..." in a line is accepted and matches nothing.
      {"...\n", "a.c", false},
      {"a...\n", "abc", false},
      {"CRLF.txt\r\n", "CRLF.txt", true},
  };
  for (const Case& c : cases) {
    Ignore fresh;
    Write(".qxignore", c.file);
    std::string p = dir / c.path;
    EXPECT_EQ(c.rejected, fresh.Reject(StrRef(p.c_str()), StrRef(".qxignore")))
        << c.file << " / " << c.path;
  }
}

TEST_F(IgnoreTest, DeeperFileOverridesParent) {
  MkDir("sub");
  Write(".qxignore", "*.log\n");
  Write("sub/.qxignore", "!keep.log\n");
  EXPECT_TRUE(Rejects("a.log"));
  EXPECT_TRUE(Rejects("sub/other.log"));
  EXPECT_FALSE(Rejects("sub/keep.log"));
  // The parent's own files are not affected by the deeper file.
  EXPECT_TRUE(Rejects("keep.log"));
}

TEST_F(IgnoreTest, ListRebuiltForAnotherDirectory) {
  MkDir("sub");
  Write("sub/.qxignore", "x\n");
  EXPECT_TRUE(Rejects("sub/x"));
  // The list of one directory is reused; a change to an ignore file takes
  // effect once another directory has been asked about.
  Write("sub/.qxignore", "y\n");
  EXPECT_TRUE(Rejects("sub/x"));
  EXPECT_FALSE(Rejects("x"));
  EXPECT_TRUE(Rejects("sub/y"));
  EXPECT_FALSE(Rejects("sub/x"));
}

// Against a server that folds case, two folders of a disk that tells case
// apart are still two folders: one's rules never stand for the other's.
TEST_F(IgnoreTest, FoldersSpelledApartKeepTheirOwnRulesUnderAFoldingCaseMode) {
  MkDir("D");
  MkDir("d");
  Write("D/.qxignore", "two.txt\n");
  const int mode = StrPtr::caseUse, fixed = StrPtr::foldingSet;
  StrPtr::SetCaseUse(StrPtr::ST_WINDOWS);
  const bool inUpper = Rejects("D/two.txt");
  const bool inLower = Rejects("d/two.txt");
  StrPtr::caseUse = mode;
  StrPtr::foldingSet = fixed;
  EXPECT_TRUE(inUpper);
  EXPECT_FALSE(inLower);
}

TEST(IgnoreInsert, Patterns) {
  struct Case {
    const char* line;
    std::vector<std::string> want;
  } cases[] = {
      {"tmp", {"/d/tmp", "/d/.../tmp", "/d/tmp/...", "/d/.../tmp/..."}},
      {"*.o", {"/d/....o"}},
      {"a*.o", {"/d/a*.o", "/d/.../a*.o"}},
      {"!tmp", {"!/d/tmp", "!/d/.../tmp", "!/d/tmp/...", "!/d/.../tmp/..."}},
      {"!*.o", {"!/d/....o"}},
      {"x...", {"### SENSELESS JUXTAPOSITION /d/x...", "### SENSELESS JUXTAPOSITION /d/.../x...",
                "### SENSELESS JUXTAPOSITION /d/x.../...",
                "### SENSELESS JUXTAPOSITION /d/.../x.../..."}},
  };
  for (const Case& c : cases) {
    StrArray list;
    Ignore::Insert(&list, StrRef(c.line), StrRef("/d"));
    std::vector<std::string> got;
    for (int i = 0; i < list.Count(); ++i) got.push_back(list.Get(i)->Text());
    EXPECT_EQ(c.want, got) << c.line;
  }
}

}  // namespace
