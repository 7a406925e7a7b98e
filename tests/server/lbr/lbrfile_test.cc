/*
 * Checks the archive kinds that keep content in files of their own against what is really on disk.
 * The tests store, fetch and delete through Lbr objects, then look at the folder with List, Slurp,
 * Exists and Gunzip, so a wrong name or a leftover file shows even when a read back would succeed.
 * Kinds are given as bare numbers: 1, 3 and 7 keep a file per revision in a ",d" folder, 4 and 6
 * keep one file whatever the revision, and 5 refuses to open. Paths are relative and reused, so
 * loops that go back to a path must delete it or allow for what is there.
 */
#include "server/lbr/lbrfile.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "support/error.h"
#include "support/msglbr.h"
#include "tests/server/lbr/lbrtest.h"

namespace {

using LbrFiles = LbrRoot;

// A folder that is missing gives the same empty set as one with no entries. Other dot names are
// kept, so a hidden temporary file would be seen.
std::set<std::string> List(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* ent = readdir(d))
      if (std::string(ent->d_name) != "." && std::string(ent->d_name) != "..") names.insert(ent->d_name);
    closedir(d);
  }
  return names;
}

// Unpacks with the gzip program rather than through Lbr, so a file that only Lbr itself could read
// back would fail. The path goes to the shell in single quotes and so must not contain one. If the
// pipe can't be opened the result is empty, which no caller's content matches.
std::string Gunzip(const std::string& path) {
  std::string out;
  FILE* p = popen(("gzip -dc '" + path + "'").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Kind 7 has a .gz path but gzip false: it stores the bytes it is given unchanged, so the plain
// text must be found there as written.
TEST_F(LbrFiles, EachKindKeepsItsRevisionUnderItsOwnName) {
  struct {
    int kind;
    const char* path;
    bool gzip;
  } cases[] = {
      {1, "depot/main/a.c,d/1.7", false}, {3, "depot/main/a.c,d/1.7.gz", true},
      {7, "depot/main/a.c,d/1.7.gz", false}, {4, "depot/main/a.c,t", false},
      {6, "depot/main/a.c.gz", true},
  };
  const std::string content = "int main() { return 0; }\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::unique_ptr<Lbr> a = Make(c.kind, "depot/main/a.c", "1.7");
    Error e;
    Store(a.get(), content, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    ASSERT_TRUE(Exists(c.path));
    EXPECT_EQ(c.gzip ? Gunzip(c.path) : Slurp(c.path), content);
    std::unique_ptr<Lbr> reader = Make(c.kind, "depot/main/a.c", "1.7");
    EXPECT_EQ(Fetch(reader.get(), &e, 5), content);
    EXPECT_FALSE(e.Test()) << Text(e);
    // Kinds 3 and 7 share 1.7.gz, so a file left by one round could satisfy the next round's
    // existence check.
    a->Delete(&e);
    EXPECT_FALSE(e.Test());
    EXPECT_FALSE(Exists(c.path));
  }
}

TEST_F(LbrFiles, CheckinCreatesTheArchiveDirectoryAndLeavesNoTemporaryFile) {
  std::unique_ptr<Lbr> a = Make(1, "depot/main/a.c", "1.1");
  Error e;
  a->Open(LbrWrite, &e);
  a->Write("first", 5, &e);
  // Until the check-in the content is only in a temporary file beside it.
  EXPECT_EQ(List("depot/main/a.c,d").size(), 1u);
  EXPECT_FALSE(Exists("depot/main/a.c,d/1.1"));
  a->Close(&e);
  a->Checkin(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  EXPECT_EQ(List("depot/main/a.c,d"), std::set<std::string>{"1.1"});
  EXPECT_EQ(Slurp("depot/main/a.c,d/1.1"), "first");

  // The same object writes the revision anew.
  Store(a.get(), "second", &e);
  ASSERT_FALSE(e.Test()) << Text(e);
  EXPECT_EQ(List("depot/main/a.c,d"), std::set<std::string>{"1.1"});
  EXPECT_EQ(Fetch(a.get(), &e), "second");
}

// Each kind is dropped at two points, still open and closed but not checked in; both times
// destroying the object must remove its temporary file. Both folders are compared because kinds 1
// and 3 write inside a.c,d and kinds 4 and 6 in depot itself. Files of earlier kinds stay, so the
// snapshots are taken anew for each kind.
TEST_F(LbrFiles, AWriteThatIsNotCheckedInLeavesTheOldRevisionAndNoTrace) {
  for (int kind : {1, 3, 4, 6}) {
    SCOPED_TRACE(kind);
    Error e;
    Store(Make(kind, "depot/a.c", "1.1").get(), "old", &e);
    ASSERT_FALSE(e.Test());
    std::set<std::string> before = List("depot");
    std::set<std::string> beforeDir = List("depot/a.c,d");
    for (bool close : {false, true}) {
      std::unique_ptr<Lbr> a = Make(kind, "depot/a.c", "1.1");
      a->Open(LbrWrite, &e);
      a->Write("new", 3, &e);
      if (close) a->Close(&e);
      ASSERT_FALSE(e.Test());
    }
    EXPECT_EQ(List("depot"), before);
    EXPECT_EQ(List("depot/a.c,d"), beforeDir);
    EXPECT_EQ(Fetch(Make(kind, "depot/a.c", "1.1").get(), &e), "old");
  }
}

// Removal climbs only while folders are empty: deleting 1.2 takes a.c,d away, but depot/main stays
// until b.c,t, its last entry, is deleted.
TEST_F(LbrFiles, DeletingTheLastRevisionRemovesItsDirectory) {
  Error e;
  Store(Make(1, "depot/main/a.c", "1.1").get(), "one", &e);
  Store(Make(1, "depot/main/a.c", "1.2").get(), "two", &e);
  Store(Make(4, "depot/main/b.c", "1.1").get(), "other", &e);
  ASSERT_FALSE(e.Test());

  Make(1, "depot/main/a.c", "1.1")->Delete(&e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(List("depot/main/a.c,d"), std::set<std::string>{"1.2"});
  Make(1, "depot/main/a.c", "1.2")->Delete(&e);
  EXPECT_FALSE(e.Test());
  EXPECT_FALSE(Exists("depot/main/a.c,d"));
  EXPECT_TRUE(Exists("depot/main/b.c,t"));

  // With the last archive of the directories gone, they go too.
  Make(4, "depot/main/b.c", "1.1")->Delete(&e);
  EXPECT_FALSE(Exists("depot"));

  Error gone;
  Make(1, "depot/main/a.c", "1.2")->Delete(&gone);
  EXPECT_TRUE(gone.Test());
}

TEST_F(LbrFiles, CaseFoldingPrefersTheLowerCasedArchive) {
  Error e;
  Store(Make(1, "depot/A.c", "1.3").get(), "mixed", &e);
  ASSERT_FALSE(e.Test());

  std::unique_ptr<Lbr> a = Folded(1, "depot/A.c", "1.3");
  EXPECT_EQ(Fetch(a.get(), &e), "mixed");  // a.c,d/1.3 absent: the name as given
  EXPECT_FALSE(e.Test()) << Text(e);

  Store(Make(1, "depot/a.c", "1.3").get(), "lower", &e);
  std::unique_ptr<Lbr> b = Folded(1, "depot/A.c", "1.3");
  EXPECT_EQ(Fetch(b.get(), &e), "lower");

  // A lower-cased revision that exists but cannot be read is an error,
  // not a reason to read the other one.
  Make(1, "depot/a.c", "1.3")->Delete(&e);
  // The delete above took the emptied a.c,d with it, so it is made again. A folder at the
  // revision's name exists but can't be read as a file, even by root, whom permission bits would
  // not stop.
  ASSERT_EQ(mkdir("depot/a.c,d", 0777), 0);
  ASSERT_EQ(mkdir("depot/a.c,d/1.3", 0777), 0);
  std::unique_ptr<Lbr> c = Folded(1, "depot/A.c", "1.3");
  Error f;
  EXPECT_EQ(Fetch(c.get(), &f), "");
  EXPECT_TRUE(f.Test());
  EXPECT_NE(Text(f).find("depot/a.c,d/1.3"), std::string::npos) << Text(f);

  // Writes and deletes use the lower-cased name.
  ASSERT_EQ(rmdir("depot/a.c,d/1.3"), 0);
  std::unique_ptr<Lbr> w = Folded(1, "depot/B.c", "1.1");
  Store(w.get(), "folded", &e);
  EXPECT_EQ(Slurp("depot/b.c,d/1.1"), "folded");
  // The lower-cased 1.3 is gone by now, so this delete reaches the mixed-case revision stored at
  // the start, and its emptied folder goes too.
  std::unique_ptr<Lbr> d = Folded(1, "depot/A.c", "1.3");
  d->Delete(&e);
  EXPECT_FALSE(e.Test());
  EXPECT_FALSE(Exists("depot/A.c,d"));
}

TEST_F(LbrFiles, LatestOnlyKindsKeepOneFileWhateverTheRevision) {
  for (int kind : {4, 6}) {
    SCOPED_TRACE(kind);
    Error e;
    for (const char* rev : {"1.1", "1.2", "1.3"})
      Store(Make(kind, "depot/t.c", rev).get(), std::string("content of ") + rev, &e);
    ASSERT_FALSE(e.Test());
    EXPECT_EQ(List("depot").size(), 1u);
    EXPECT_EQ(Fetch(Make(kind, "depot/t.c", "1.1").get(), &e), "content of 1.3");
    // Without this, kind 4's file would still be in depot and kind 6 would count two.
    Make(kind, "depot/t.c", "1.3")->Delete(&e);
  }
}

TEST_F(LbrFiles, LatestOnlyCopyIsMadeWritableWhenCreated) {
  ASSERT_EQ(mkdir("depot", 0777), 0);
  Spit("depot/t.c,t", "stored");
  ASSERT_EQ(chmod("depot/t.c,t", 0444), 0);
  // Making the object is enough to change the mode; nothing is opened or written before the stat.
  std::unique_ptr<Lbr> a = Make(4, "depot/t.c", "1.1");
  struct stat sb;
  ASSERT_EQ(stat("depot/t.c,t", &sb), 0);
  EXPECT_TRUE(sb.st_mode & S_IWUSR);
}

TEST_F(LbrFiles, RawCompressedKindReadsTheBytesOfTheGzipFile) {
  Error e;
  Store(Make(3, "depot/z.c", "1.2").get(), "squeeze me, squeeze me, squeeze me", &e);
  ASSERT_FALSE(e.Test());
  std::string raw = Slurp("depot/z.c,d/1.2.gz");
  EXPECT_EQ(Fetch(Make(7, "depot/z.c", "1.2").get(), &e, 3), raw);
  EXPECT_EQ(Fetch(Make(3, "depot/z.c", "1.2").get(), &e, 3), "squeeze me, squeeze me, squeeze me");

  // Raw bytes written as kind 7 read back decompressed as kind 3.
  Store(Make(7, "depot/z.c", "1.3").get(), raw, &e);
  EXPECT_EQ(Fetch(Make(3, "depot/z.c", "1.3").get(), &e), "squeeze me, squeeze me, squeeze me");
  EXPECT_FALSE(e.Test());
}

// Only Open reports the purge. The other calls do nothing and set no error, and even the refused
// write must not have created depot.
TEST_F(LbrFiles, PurgedRevisionsCannotBeOpened) {
  std::unique_ptr<Lbr> a = Make(5, "depot/p.c", "1.4");
  for (int mode : {LbrRead, LbrWrite}) {
    Error e;
    a->Open(mode, &e);
    EXPECT_EQ(e.GetSeverity(), E_FAILED);
    EXPECT_TRUE(e.CheckId(MsgLbr::PurgedRevision));
    EXPECT_NE(Text(e).find("Old revision 1.4 of tempobj depot/p.c purged; try using head revision."),
              std::string::npos);
  }
  char buf[4];
  Error e;
  EXPECT_EQ(a->Read(buf, 4, &e), 0);
  a->Checkin(&e);
  a->Delete(&e);
  EXPECT_EQ(a->ModTime(&e), 0);
  EXPECT_FALSE(e.Test());
  EXPECT_FALSE(Exists("depot"));
}

TEST_F(LbrFiles, TheModificationTimeIsStampedOnTheCheckedInRevision) {
  const long long kTime = 1300000000;
  std::unique_ptr<Lbr> a = Make(3, "depot/m.c", "1.1");
  Error e;
  a->Open(LbrWrite, &e);
  a->Write("x", 1, &e);
  // Set while the write is still open; the stamp has to last through the close and the check-in. A
  // time long past can't be mistaken for the clock's own.
  a->ModTime(kTime);
  a->Close(&e);
  a->Checkin(&e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(a->ModTime(&e), kTime);
  struct stat sb;
  ASSERT_EQ(stat("depot/m.c,d/1.1.gz", &sb), 0);
  EXPECT_EQ(sb.st_mtime, kTime);
}

TEST_F(LbrFiles, TemporaryArchivesLiveAndDieWithTheirObject) {
  for (int binary : {0, 1}) {
    SCOPED_TRACE(binary);
    std::string path;
    {
      std::unique_ptr<LbrTemp> t(Lbr::CreateTemp(binary));
      // Copied out because the name belongs to the object, and the last check needs it after the
      // inner scope has destroyed that object.
      path = t->file.Text();
      ASSERT_FALSE(path.empty());
      EXPECT_NE(path.find("/"), std::string::npos);
      Error e;
      Store(t.get(), "scratch\n", &e);
      ASSERT_FALSE(e.Test()) << Text(e);
      EXPECT_EQ(Fetch(t.get(), &e), "scratch\n");
      EXPECT_TRUE(Exists(path));
    }
    EXPECT_FALSE(Exists(path));
  }
}

}  // namespace
