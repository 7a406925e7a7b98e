// reconcile and status against a running qxd: files edited, deleted and
// added by hand in a synced workspace are found through the client and
// opened, or only reported.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/e2eopened.h"

namespace {

class ReconcileTest : public OpenedTest {
 protected:
  void SetUp() override {
    OpenedTest::SetUp();
    for (const char* f : {"a.txt", "b.txt", "c.txt", "d/e.txt"})
      Submit(std::string("//depot/") + f, (std::string(f) + "\n").c_str());
    ASSERT_EQ(Qx({"sync"}).status, 0);
  }
  // The work done by hand: one file changed, one deleted, one created.
  void WorkByHand() {
    WriteFile("ws/a.txt", "a.txt, changed\n");
    ASSERT_EQ(unlink(Path("ws/b.txt").c_str()), 0);
    WriteFile("ws/new.txt", "new\n");
  }
};

TEST_F(ReconcileTest, StatusReportsAndReconcileOpensExactlyTheFilesWorkedOn) {
  WorkByHand();
  QxResult r = Qx({"status"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a.txt - reconcile to edit //depot/a.txt#1\n"
                   "b.txt - reconcile to delete //depot/b.txt#1\n"
                   "new.txt - reconcile to add //depot/new.txt#1\n");
  EXPECT_EQ(OpenedRows(), (std::map<std::string, std::string>{}));

  r = Qx({"reconcile", "-n"});
  EXPECT_EQ(r.out, "//depot/a.txt#1 - opened for edit\n//depot/b.txt#1 - opened for delete\n"
                   "//depot/new.txt#1 - opened for add\n");
  EXPECT_EQ(OpenedRows(), (std::map<std::string, std::string>{}));

  r = Qx({"reconcile"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/a.txt#1 - opened for edit\n//depot/b.txt#1 - opened for delete\n"
                   "//depot/new.txt#1 - opened for add\n");
  EXPECT_EQ(OpenedRows(), (std::map<std::string, std::string>{
                              {"//ws/a.txt", "//depot/a.txt 1 0 alice text"},
                              {"//ws/b.txt", "//depot/b.txt 2 0 alice text"},
                              {"//ws/new.txt", "//depot/new.txt 0 0 alice text"},
                          }));
  EXPECT_TRUE(Writable("ws/a.txt"));

  // Opened files are the open's business: nothing is left to reconcile.
  r = Qx({"reconcile"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "... - no file(s) to reconcile.\n");
}

TEST_F(ReconcileTest, EachKindAloneFindsOnlyItsOwnFiles) {
  WorkByHand();
  struct Case {
    const char* flag;
    std::string out;
  } cases[] = {
      {"-e", "//depot/a.txt#1 - opened for edit\n"},
      {"-d", "//depot/b.txt#1 - opened for delete\n"},
      {"-a", "//depot/new.txt#1 - opened for add\n"},
  };
  for (const Case& c : cases) {
    QxResult r = Qx({"reconcile", "-n", c.flag});
    EXPECT_EQ(r.out, c.out) << c.flag;
  }
  // An argument narrows the walk; -l names files as the argument did.
  QxResult r = Qx({"reconcile", "-l", "d/..."});
  EXPECT_EQ(r.err, "d/... - no file(s) to reconcile.\n");
  WriteFile("ws/d/f.txt", "f\n");
  r = Qx({"reconcile", "-l", "d/..."});
  EXPECT_EQ(r.out, "d/f.txt#1 - opened for add\n");

  // status -A opens like reconcile, naming files by their local paths.
  r = Qx({"status", "-A"});
  EXPECT_EQ(r.out, "a.txt#1 - opened for edit\nb.txt#1 - opened for delete\n"
                   "new.txt#1 - opened for add\n");
  EXPECT_EQ(OpenedRows().size(), 4u);
}

TEST_F(ReconcileTest, StatusOfManyFilesMatchesEachAnswerToItsFile) {
  // Far more files than the connection's window holds calls, so the
  // client answers while the server is still sending, digests running
  // beside the calls: each answer must still reach its own file.
  const int kFiles = 300;
  auto name = [](int i) {
    char n[32];
    std::snprintf(n, sizeof n, "many/f%03d.txt", i);
    return std::string(n);
  };
  for (int i = 0; i < kFiles; ++i)
    Submit("//depot/" + name(i), ("line of file " + std::to_string(i) + "\n").c_str());
  ASSERT_EQ(Qx({"sync"}).status, 0);

  std::string want;
  for (int i = 0; i < kFiles; ++i) {
    const std::string f = name(i);
    const char* action = nullptr;
    if (i % 11 == 5) {
      ASSERT_EQ(unlink(Path("ws/" + f).c_str()), 0);
      action = "delete";
    } else if (i % 7 == 3) {
      // The same size: only the digest tells.
      WriteFile("ws/" + f, "LINE of file " + std::to_string(i) + "\n");
      action = "edit";
    } else if (i % 13 == 8) {
      WriteFile("ws/" + f, "line of file " + std::to_string(i) + ", longer\n");
      action = "edit";
    } else if (i == 100) {
      // A link where the depot has a text file: answered without a digest,
      // between answers that wait for theirs.
      ASSERT_EQ(unlink(Path("ws/" + f).c_str()), 0);
      ASSERT_EQ(symlink("f000.txt", Path("ws/" + f).c_str()), 0);
      action = "edit";
    }
    if (action) want += f + " - reconcile to " + action + " //depot/" + f + "#1\n";
  }
  QxResult r = Qx({"status"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");
  // Narrowed to the folder, the same files.
  EXPECT_EQ(Qx({"status", "many/..."}).out, want);
}

TEST_F(ReconcileTest, EachKindOfEntryIsTakenForWhatItIs) {
  // A synced file become a folder, and new entries of each kind the walk
  // meets: only the plain files are known from the folder's listing alone.
  ASSERT_EQ(unlink(Path("ws/c.txt").c_str()), 0);
  ASSERT_EQ(mkdir(Path("ws/c.txt").c_str(), 0755), 0);
  WriteFile("ws/n/plain.txt", "p\n");
  WriteFile("ws/n/sub/deep.txt", "d\n");
  ASSERT_EQ(symlink("../a.txt", Path("ws/n/tofile").c_str()), 0);
  ASSERT_EQ(symlink("../d", Path("ws/n/todir").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", Path("ws/n/dangling").c_str()), 0);
  QxResult r = Qx({"status"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "c.txt - reconcile to edit //depot/c.txt#1\n"
                   "n/dangling - reconcile to add //depot/n/dangling#1\n"
                   "n/plain.txt - reconcile to add //depot/n/plain.txt#1\n"
                   "n/sub/deep.txt - reconcile to add //depot/n/sub/deep.txt#1\n"
                   "n/todir - reconcile to add //depot/n/todir#1\n"
                   "n/tofile - reconcile to add //depot/n/tofile#1\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(ReconcileTest, ASubmittedLinkIsUnchangedUntilItNamesAnotherTarget) {
  ASSERT_EQ(symlink("a.txt", Path("ws/ln").c_str()), 0);
  ASSERT_EQ(Qx({"add", "ln"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "a link"}).status, 0);
  struct Case {
    const char* target;  // what the link names before status runs
    const char* out;
  } cases[] = {
      {"a.txt", ""},
      {"b.txt", "ln - reconcile to edit //depot/ln#1\n"},  // same length
      {"d/e.txt", "ln - reconcile to edit //depot/ln#1\n"},
      {"a.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(unlink(Path("ws/ln").c_str()), 0);
    ASSERT_EQ(symlink(c.target, Path("ws/ln").c_str()), 0);
    QxResult r = Qx({"status", "ln"});
    EXPECT_EQ(r.out, c.out) << r.err;
  }
}

TEST_F(ReconcileTest, AnUnchangedFileOfEachTypeIsNotReported) {
  const std::vector<std::pair<std::string, std::string>> types = {
      {"text", "plain\n"},         {"binary", std::string("\0\1\2", 3)},
      {"text+x", "#!/bin/sh\n"},   {"text+k", "$Id$ and $Revision$\n"},
      {"text+w", "writable\n"},
  };
  std::vector<std::string> names;
  for (const auto& t : types) {
    std::string name = "t/" + t.first;
    for (char& ch : name)
      if (ch == '+') ch = '_';
    names.push_back(name);
    WriteFile("ws/" + name, t.second);
    ASSERT_EQ(Qx({"add", "-t", t.first, name}).status, 0) << t.first;
  }
  ASSERT_EQ(Qx({"submit", "-d", "one of each type"}).status, 0);
  ASSERT_EQ(Qx({"sync", "-f", "t/..."}).status, 0);
  QxResult r = Qx({"status", "t/..."});
  EXPECT_EQ(r.out, "") << r.err;
  // An edit of each is still found.
  for (const std::string& name : names) {
    ASSERT_EQ(chmod(Path("ws/" + name).c_str(), 0644), 0);
    WriteFile("ws/" + name, "changed\n");
  }
  r = Qx({"status", "t/..."});
  std::string expected;
  for (const std::string& name : std::set<std::string>(names.begin(), names.end()))
    expected += name + " - reconcile to edit //depot/" + name + "#1\n";
  EXPECT_EQ(r.out, expected) << r.err;
}

TEST_F(ReconcileTest, TaggedRowsCarryEachOpenedFile) {
  WorkByHand();
  QxOptions tagged;
  tagged.tagged = true;
  QxResult r = Qx({"reconcile"}, tagged);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string ws = Path("ws");
  EXPECT_EQ(r.out, "... depotFile //depot/a.txt\n... clientFile " + ws +
                       "/a.txt\n... workRev 1\n... action edit\n... type text\n\n"
                       "... depotFile //depot/b.txt\n... clientFile " + ws +
                       "/b.txt\n... workRev 1\n... action delete\n... type text\n\n"
                       "... depotFile //depot/new.txt\n... clientFile " + ws +
                       "/new.txt\n... workRev 1\n... action add\n... type text\n\n");
  EXPECT_EQ(OpenedRows().size(), 3u);
}

TEST_F(ReconcileTest, NewFilesWhereTheUserMayNotOpenFilesAreNotAdded) {
  InRoot([&](DmContext& dm, Error& e) {
    DbArray rows(DmtTableList()[kDmtTabProtect].schema);
    const struct {
      int perm;
      int exclude;
      const char* path;
    } lines[] = {{0xff, 0, "//..."}, {0x0f, 1, "//depot/ro/..."}};
    for (const auto& l : lines) {
      DmrProtect p;
      p.PRuser = "alice";
      p.PRhost = "*";
      p.PRperm = static_cast<unsigned char>(l.perm);
      p.PRmapflag = l.exclude;
      p.PRdfile = l.path;
      rows.Add(reinterpret_cast<char*>(&p));
    }
    dm.PutProtections(rows, &e);
  });
  WriteFile("ws/ro/new.txt", "no\n");
  WriteFile("ws/rw/new.txt", "yes\n");
  QxResult r = Qx({"reconcile", "-a"});
  EXPECT_EQ(r.out, "//depot/rw/new.txt#1 - opened for add\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(OpenedRows().size(), 1u);
}

TEST_F(ReconcileTest, AnExclusiveFileOpenedElsewhereIsReportedNotOpened) {
  int exclusive = 0;
  InRoot([&](DmContext&, Error& e) { DmtScanFileType(exclusive, StrRef("text+l"), &e); });
  Submit("//depot/x.txt", "x1\n", exclusive);
  ASSERT_EQ(Qx({"sync", "x.txt"}).status, 0);
  PutOpened("//other/x.txt", "//depot/x.txt", "other", "bob", DmtActEdit, 1, 1, exclusive);
  WriteFile("ws/x.txt", "x1, changed\n");
  QxResult r = Qx({"reconcile", "x.txt"});
  EXPECT_EQ(r.out, "//depot/x.txt - can't edit exclusive file already opened\n");
  EXPECT_EQ(OpenedRows().count("//ws/x.txt"), 0u);
}

// A local name holding an ellipsis names no depot file, forced or not.
TEST_F(ReconcileTest, ALocalNameHoldingAnEllipsisIsNotReconciled) {
  WriteFile("ws/x...y.txt", "dots\n");
  QxResult r = Qx({"reconcile", "-a"});
  EXPECT_EQ(r.err, Path("ws") + "/x...y.txt - can't reconcile filename with illegal "
                                "characters.\n"
                                "... - no file(s) to reconcile.\n");
  // -f escapes the other wildcards; none makes an ellipsis a name.
  r = Qx({"reconcile", "-a", "-f"});
  EXPECT_EQ(r.err, Path("ws") + "/x...y.txt - can't reconcile filename with illegal "
                                "characters.\n"
                                "... - no file(s) to reconcile.\n");
  EXPECT_TRUE(OpenedRows().empty());
}

// New files whose names differ only in case are one file on a server that
// folds case: status and reconcile open one, the first in byte order, and
// refuse the other as an add of it would be, and what is submitted is what
// was announced.
TEST_F(ReconcileTest, NewFilesSpelledTwoWaysAreOneFile) {
  // Made in the other order, as a folder may list them.
  for (const char* f : {"case.txt", "Case.txt", "d/Two.txt", "D/two.txt"})
    WriteFile(std::string("ws/") + f, std::string(f) + "\n");
  const std::string refused = "//depot/Case.txt#1 - currently opened for add\n";
  const std::string refused2 = "//depot/D/two.txt#1 - currently opened for add\n";
  QxResult r = Qx({"status"});
  EXPECT_EQ(r.out, "Case.txt - reconcile to add //depot/Case.txt#1\n" + refused +
                       "D/two.txt - reconcile to add //depot/D/two.txt#1\n" + refused2)
      << r.err;
  r = Qx({"reconcile", "-a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/Case.txt#1 - opened for add\n" + refused +
                       "//depot/D/two.txt#1 - opened for add\n" + refused2);
  EXPECT_EQ(OpenedRows(), (std::map<std::string, std::string>{
                              {"//ws/Case.txt", "//depot/Case.txt 0 0 alice text"},
                              {"//ws/D/two.txt", "//depot/D/two.txt 0 0 alice text"},
                          }));
  r = Qx({"submit", "-d", "adds"});
  EXPECT_NE(r.out.find("add //depot/Case.txt#1\nadd //depot/D/two.txt#1\n"), std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(Qx({"print", "-q", "//depot/D/two.txt"}).out, "D/two.txt\n");
}

TEST_F(ReconcileTest, WildcardNamesOldClientsAndBadFlagsAreRefused) {
  WriteFile("ws/x@y.txt", "at\n");
  QxResult r = Qx({"reconcile", "-a"});
  EXPECT_EQ(r.err, Path("ws") + "/x@y.txt - can't reconcile filename with wildcards [@#%*]. "
                                "Use -f to force reconcile.\n"
                                "... - no file(s) to reconcile.\n");
  r = Qx({"reconcile", "-a", "x@y.txt"});
  EXPECT_EQ(r.err, "x@y.txt - can't reconcile filename with wildcards [@#%*]. "
                   "Use -f to force reconcile.\n");
  r = Qx({"reconcile", "-a", "-f"});
  EXPECT_EQ(r.out, "//depot/x%40y.txt#1 - opened for add\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(OpenedRows(), (std::map<std::string, std::string>{
                              {"//ws/x%40y.txt", "//depot/x%40y.txt 0 0 alice text"}}));

  QxOptions old;
  old.level = "70";
  r = Qx({"reconcile"}, old);
  EXPECT_EQ(r.err, "Client doesn't have necessary support for reconcile.\n");
  r = Qx({"status", "-A", "-e"});
  EXPECT_EQ(r.err, "Usage: status [ -c changelist# ] [ -A | [ -a -e -d ] ] [ -f -I ] [files...]\n");
}

// The digests a sync recorded stand for the files while they keep their
// state; a change the state shows, even one that restores the size and
// modification time, has the file read again.
class StatCacheTest : public ReconcileTest {
 protected:
  // The one cache file the client keeps under its home.
  std::string CacheFile() {
    std::string dir = Path(".qxstatcache");
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* ent = readdir(d))
        if (ent->d_name[0] != '.') found = dir + "/" + ent->d_name;
      closedir(d);
    }
    return found;
  }
  std::string CacheText() {
    std::ifstream in(CacheFile());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void SetCacheText(const std::string& text) {
    std::ofstream out(CacheFile(), std::ios::trunc);
    out << text;
  }
  // Rewrites the file with text and gives it back the modification time
  // it had.
  void RewriteKeepingTime(const std::string& rel, const std::string& text) {
    struct stat st;
    ASSERT_EQ(stat(Path(rel).c_str(), &st), 0);
    WriteFile(rel, text);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, Path(rel).c_str(), times, 0), 0);
  }
};

TEST_F(StatCacheTest, ASyncedFileIsNotReadWhileItKeepsItsState) {
  const std::string text = CacheText();
  for (const char* f : {"a.txt", "b.txt", "c.txt", "d/e.txt"})
    EXPECT_NE(text.find(" " + Path("ws/") + f + "\n"), std::string::npos) << f << "\n" << text;
  EXPECT_EQ(Qx({"status"}).out, "");

  // A wrong digest in the record is believed: the file was not read.
  std::string wrong = text;
  size_t at = wrong.find(" " + Path("ws/b.txt") + "\n");
  ASSERT_NE(at, std::string::npos);
  size_t line = wrong.rfind('\n', at) + 1;
  wrong.replace(line, 32, std::string(32, '0'));
  SetCacheText(wrong);
  EXPECT_EQ(Qx({"status"}).out, "b.txt - reconcile to edit //depot/b.txt#1\n");
}

TEST_F(StatCacheTest, ASubmittedFileIsRecordedAsItWasSent) {
  WriteFile("ws/n.txt", "new\n");
  ASSERT_EQ(Qx({"add", "n.txt"}).status, 0);
  ASSERT_EQ(Qx({"submit", "-d", "n"}).status, 0);
  // Made read-only after the submit, and still recorded.
  EXPECT_FALSE(Writable("ws/n.txt"));
  const std::string key = " " + Path("ws/n.txt") + "\n";
  std::string text = CacheText();
  size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(Qx({"status"}).out, "");
  size_t line = text.rfind('\n', at) + 1;
  text.replace(line, 32, std::string(32, '0'));
  SetCacheText(text);
  EXPECT_EQ(Qx({"status", "n.txt"}).out, "n.txt - reconcile to edit //depot/n.txt#1\n");
}

TEST_F(StatCacheTest, ChangesKeepingSizeAndTimeAreStillFound) {
  // Each way of changing a file's bytes behind the cache's back.
  RewriteKeepingTime("ws/a.txt", "A.txt\n");
  {
    // Another file of the same size and time renamed over it.
    struct stat st;
    ASSERT_EQ(stat(Path("ws/b.txt").c_str(), &st), 0);
    WriteFile("ws/b.new", "B.txt\n");
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("ws/b.new").c_str(), times, 0), 0);
    ASSERT_EQ(rename(Path("ws/b.new").c_str(), Path("ws/b.txt").c_str()), 0);
  }
  const std::string want =
      "a.txt - reconcile to edit //depot/a.txt#1\nb.txt - reconcile to edit //depot/b.txt#1\n";
  EXPECT_EQ(Qx({"status"}).out, want);
  // What status read is recorded as it is now, and still differs.
  EXPECT_EQ(Qx({"status"}).out, want);

  // Put back by hand: the same bytes again, found the same.
  RewriteKeepingTime("ws/a.txt", "a.txt\n");
  WriteFile("ws/b.txt", "b.txt\n");
  EXPECT_EQ(Qx({"status"}).out, "");
  EXPECT_EQ(Qx({"status"}).out, "");
}

TEST_F(StatCacheTest, AnotherWorkspacesCopyIsNeverTakenForThisOne) {
  // A second workspace of the same user on the same files, edited there
  // keeping size and time: each workspace answers for its own files.
  Workspace("ws2", "alice");
  InRoot([&](DmContext& dm, Error& e) { PutViewLines(dm, "ws2", {{"//depot/...", "//ws2/..."}}, &e); });
  QxOptions two;
  two.client = two.dir = "ws2";
  ASSERT_EQ(Qx({"sync"}, two).status, 0);
  EXPECT_EQ(Qx({"status"}).out, "");
  EXPECT_EQ(Qx({"status"}, two).out, "");

  RewriteKeepingTime("ws2/a.txt", "A.txt\n");
  EXPECT_EQ(Qx({"status"}, two).out, "a.txt - reconcile to edit //depot/a.txt#1\n");
  EXPECT_EQ(Qx({"status"}).out, "");
  // And the other way round, the first workspace's record untouched.
  RewriteKeepingTime("ws/b.txt", "B.txt\n");
  EXPECT_EQ(Qx({"status"}).out, "b.txt - reconcile to edit //depot/b.txt#1\n");
  EXPECT_EQ(Qx({"status"}, two).out, "a.txt - reconcile to edit //depot/a.txt#1\n");
}

TEST_F(StatCacheTest, ADamagedOrMissingCacheOnlyMeansFilesAreRead) {
  WriteFile("ws/c.txt", "C.txt\n");
  const std::string want = "c.txt - reconcile to edit //depot/c.txt#1\n";
  const std::string text = CacheText();
  ASSERT_FALSE(text.empty());
  for (const std::string& damaged :
       {std::string(), std::string("qxstatcache 1\n") + "garbage\n", text.substr(0, text.size() / 2),
        std::string("qxstatcache 9\n") + text.substr(text.find('\n') + 1)}) {
    SetCacheText(damaged);
    EXPECT_EQ(Qx({"status"}).out, want) << damaged;
  }
  ASSERT_EQ(unlink(CacheFile().c_str()), 0);
  EXPECT_EQ(Qx({"status"}).out, want);
  // A file the sync deletes leaves the record.
  ASSERT_EQ(Qx({"sync", "d/e.txt#0"}).status, 0);
  EXPECT_EQ(CacheText().find(Path("ws/d/e.txt")), std::string::npos);
}

}  // namespace
