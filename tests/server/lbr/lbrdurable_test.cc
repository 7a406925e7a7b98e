#include "server/lbr/lbrdurable.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/lbr/lbr.h"
#include "server/lbr/lbrdb.h"
#include "server/lbr/lbrstranded.h"
#include "support/error.h"
#include "support/tunable.h"
#include "tests/server/lbr/lbrtest.h"
#include "tests/support/liveheap.h"

namespace {

class LbrDurableTest : public LbrRoot {
 protected:
  void TearDown() override {
    LbrDurable::Abandon();
    LbrRoot::TearDown();
  }
  // Ends the open batch: committed, or abandoned.
  static void EndBatch(bool commit, Error* e) {
    if (commit)
      LbrDurable::Commit(e);
    else
      LbrDurable::Abandon();
  }
  // The names in the folder, sorted.
  static std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* ent = readdir(d))
        if (ent->d_name[0] != '.') out.push_back(ent->d_name);
      closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// RCS files and full copies written in a batch appear at their names only
// at Commit, whole; an abandoned batch leaves neither them nor their
// temporary files.
TEST_F(LbrDurableTest, NewArchivesAppearAtCommitAndAnAbandonedBatchLeavesNothing) {
  struct Case {
    int kind;
    const char* file;
    const char* archive;
  } cases[] = {{LbrKindRcs, "depot/a.c", "depot/a.c,v"},
               {LbrKindBinary, "depot/b.bin", "depot/b.bin,d/1.1"}};
  for (bool commit : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.file) + (commit ? " committed" : " abandoned"));
      LbrDurable::Begin();
      Error e;
      std::unique_ptr<Lbr> a = Make(c.kind, c.file, "1.1");
      Store(a.get(), "content\n", &e);
      ASSERT_FALSE(e.Test());
      a.reset();
      EXPECT_FALSE(Exists(c.archive));
      if (commit) {
        LbrDurable::Commit(&e);
        ASSERT_FALSE(e.Test());
        std::unique_ptr<Lbr> r = Make(c.kind, c.file, "1.1");
        EXPECT_EQ(Fetch(r.get(), &e), "content\n");
        EXPECT_FALSE(e.Test());
      } else {
        LbrDurable::Abandon();
        EXPECT_FALSE(Exists(c.archive));
      }
      EXPECT_FALSE(LbrDurable::Active());
    }
    if (!commit) {
      // Only the folders the archives were made in remain.
      EXPECT_EQ(Names("depot"), (std::vector<std::string>{"b.bin,d"}));
      EXPECT_TRUE(Names("depot/b.bin,d").empty());
    }
    std::filesystem::remove_all("depot");
  }
}

// An archive that exists is rewritten in place at once: its earlier
// revisions never wait on the batch, and an abandoned batch keeps the new one.
TEST_F(LbrDurableTest, AnExistingArchiveIsReplacedAtOnce) {
  Error e;
  std::unique_ptr<Lbr> first = Make(LbrKindRcs, "depot/a.c", "1.1");
  Store(first.get(), "one\n", &e);
  ASSERT_FALSE(e.Test());
  LbrDurable::Begin();
  std::unique_ptr<Lbr> second = Make(LbrKindRcs, "depot/a.c", "1.2");
  Store(second.get(), "two\n", &e);
  ASSERT_FALSE(e.Test());
  LbrDurable::Abandon();
  std::unique_ptr<Lbr> r1 = Make(LbrKindRcs, "depot/a.c", "1.1");
  std::unique_ptr<Lbr> r2 = Make(LbrKindRcs, "depot/a.c", "1.2");
  EXPECT_EQ(Fetch(r1.get(), &e), "one\n");
  EXPECT_EQ(Fetch(r2.get(), &e), "two\n");
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(Names("depot"), (std::vector<std::string>{"a.c,v"}));
}

// While replacements are held, a full copy written over one that exists
// waits beside it until Put, and Drop leaves the old content alone; a new
// one goes in at once either way.
TEST_F(LbrDurableTest, HeldReplacementsWaitBesideTheirArchiveUntilPut) {
  for (bool put : {true, false}) {
    SCOPED_TRACE(put ? "put" : "dropped");
    Error e;
    std::unique_ptr<Lbr> old = Make(LbrKindCompress, "depot/a.c", "1.2");
    Store(old.get(), "old\n", &e);
    ASSERT_FALSE(e.Test());
    LbrDurable::HoldReplacements();
    std::unique_ptr<Lbr> repl = Make(LbrKindCompress, "depot/a.c", "1.2");
    Store(repl.get(), "new\n", &e);
    std::unique_ptr<Lbr> fresh = Make(LbrKindCompress, "depot/a.c", "1.3");
    Store(fresh.get(), "fresh\n", &e);
    ASSERT_FALSE(e.Test());
    std::unique_ptr<Lbr> r = Make(LbrKindCompress, "depot/a.c", "1.2");
    EXPECT_EQ(Fetch(r.get(), &e), "old\n");
    std::string target;
    long pid = 0;
    const std::vector<std::string> waiting = Names("depot/a.c,d");
    ASSERT_EQ(waiting.size(), 3u);
    EXPECT_TRUE(LbrDurable::ReplacementOf(waiting[1], &target, &pid));
    EXPECT_EQ(target, "1.2.gz");
    EXPECT_EQ(pid, static_cast<long>(getpid()));
    if (put) LbrDurable::PutReplacements(&e);
    else LbrDurable::DropReplacements();
    EXPECT_FALSE(e.Test());
    r = Make(LbrKindCompress, "depot/a.c", "1.2");
    EXPECT_EQ(Fetch(r.get(), &e), put ? "new\n" : "old\n");
    r = Make(LbrKindCompress, "depot/a.c", "1.3");
    EXPECT_EQ(Fetch(r.get(), &e), "fresh\n");
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(Names("depot/a.c,d"), (std::vector<std::string>{"1.2.gz", "1.3.gz"}));
    std::filesystem::remove_all("depot");
  }
}

// A replacement a dead process left goes in only when its content is what
// the records say; any other is removed, the archive kept.
TEST_F(LbrDurableTest, ALeftReplacementIsSettledByTheRecordsDigest) {
  // MD5 of "new\n".
  const unsigned char newDigest[16] = {0x9c, 0xd5, 0x99, 0xa3, 0x52, 0x38, 0x98, 0xe6,
                                       0xa1, 0x2e, 0x13, 0xec, 0x78, 0x7d, 0xa5, 0x0a};
  const unsigned char otherDigest[16] = {};
  struct Case {
    const unsigned char* digest;
    const char* content;
  } cases[] = {{newDigest, "new\n"}, {otherDigest, "old\n"}, {nullptr, "old\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    Error e;
    std::unique_ptr<Lbr> old = Make(LbrKindCompress, "depot/a.c", "1.2");
    Store(old.get(), "old\n", &e);
    LbrDurable::HoldReplacements();
    std::unique_ptr<Lbr> repl = Make(LbrKindCompress, "depot/a.c", "1.2");
    Store(repl.get(), "new\n", &e);
    ASSERT_FALSE(e.Test());
    const std::string left = "depot/a.c,d/" + Names("depot/a.c,d")[1];
    // As a process killed before its Put leaves it.
    std::filesystem::rename(left, "depot/a.c,d/1.2.gz,new.1");
    LbrDurable::DropReplacements();
    std::unique_ptr<Lbr> a = Make(LbrKindCompress, "depot/a.c", "1.2");
    EXPECT_EQ(a->ReplacementKey(), "depot/a.c,d/1.2.gz");
    a->SettleReplacement("depot/a.c,d/1.2.gz,new.1", c.digest, &e);
    EXPECT_FALSE(e.Test());
    std::unique_ptr<Lbr> r = Make(LbrKindCompress, "depot/a.c", "1.2");
    EXPECT_EQ(Fetch(r.get(), &e), c.content);
    EXPECT_EQ(Names("depot/a.c,d"), (std::vector<std::string>{"1.2.gz"}));
    std::filesystem::remove_all("depot");
  }
}

// A replacement a dead process left is found for its archive's records:
// beside an archive whose name comes within bytes of the file system's
// limit (a latest-only copy ",t" of a file at it), and on a server that
// folds case, whose writes lower-case the name the records give.
TEST_F(LbrDurableTest, ALeftReplacementIsFoundForItsArchivesRecords) {
  const unsigned char newDigest[16] = {0x9c, 0xd5, 0x99, 0xa3, 0x52, 0x38, 0x98, 0xe6,
                                       0xa1, 0x2e, 0x13, 0xec, 0x78, 0x7d, 0xa5, 0x0a};
  std::string longest;
  // Two-byte characters, as many as the name check lets through.
  while (longest.size() + 2 <= NAME_MAX - 3) longest += "\xc3\xa9";
  const std::string atLimit = "depot/" + longest;
  struct Case {
    int kind;
    std::string file;
    bool folded;
    const char* dir;
  } cases[] = {{LbrKindCompress, "depot/a.c", false, "depot/a.c,d"},
               {LbrKindTempobj, atLimit, false, "depot"},
               {LbrKindCompTempobj, atLimit, false, "depot"},
               {LbrKindCompress, "depot/Mixed.C", true, "depot/mixed.c,d"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 20) + " kind " + std::to_string(c.kind));
    auto make = [&]() { return c.folded ? Folded(c.kind, c.file.c_str(), "1.2") : Make(c.kind, c.file.c_str(), "1.2"); };
    Error e;
    Store(make().get(), "old\n", &e);
    ASSERT_FALSE(e.Test());
    LbrDurable::HoldReplacements();
    Store(make().get(), "new\n", &e);
    StrBuf why;
    e.Fmt(why);
    ASSERT_FALSE(e.Test()) << why.Text();
    EXPECT_EQ(Fetch(make().get(), &e), "old\n");
    // As a process that died before its Put leaves it.
    std::string left;
    for (const std::string& n : Names(c.dir)) {
      std::string key;
      long pid = 0;
      if (LbrDurable::ReplacementOf(n, &key, &pid)) left = n;
    }
    ASSERT_FALSE(left.empty());
    EXPECT_LE(left.size(), static_cast<size_t>(NAME_MAX));
    const std::string dead = left.substr(0, left.rfind('.') + 1) + "1";
    std::filesystem::rename(std::string(c.dir) + "/" + left, std::string(c.dir) + "/" + dead);
    LbrDurable::DropReplacements();
    LbrReplacements held;
    LbrStrandedTemps("depot", false, nullptr, &held);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].first, std::string(c.dir) + "/" + dead);
    std::unique_ptr<Lbr> a = make();
    EXPECT_EQ(held[0].second, a->ReplacementKey());
    a->SettleReplacement(held[0].first, newDigest, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(Fetch(make().get(), &e), "new\n");
    EXPECT_FALSE(e.Test());
    // The archive alone.
    EXPECT_EQ(Names(c.dir).size(), 1u);
    std::filesystem::remove_all("depot");
  }
}

// A revision kept as a row of tiny.db is replaced as a file is: the new
// content waits under its own key until Put, goes at Drop, and one a
// process that died left is put in only when the records' digest is its.
TEST_F(LbrDurableTest, AReplacedTinyRowWaitsUnderItsOwnKeyUntilItsRecordsStand) {
  const unsigned char newDigest[16] = {0x9c, 0xd5, 0x99, 0xa3, 0x52, 0x38, 0x98, 0xe6,
                                       0xa1, 0x2e, 0x13, 0xec, 0x78, 0x7d, 0xa5, 0x0a};
  const unsigned char otherDigest[16] = {};
  enum Mode { kPut, kDrop, kLeft };
  struct Case {
    Mode mode;
    const unsigned char* digest;
    const char* content;
  } cases[] = {{kPut, nullptr, "new\n"},
               {kDrop, nullptr, "old\n"},
               {kLeft, newDigest, "new\n"},
               {kLeft, otherDigest, "old\n"},
               {kLeft, nullptr, "old\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.content);
    auto make = [] { return Make(LbrKindTiny, "depot/a.c", "1.2"); };
    Error e;
    Store(make().get(), "old\n", &e);
    ASSERT_FALSE(e.Test());
    if (c.mode == kLeft) {
      // A process that ends between its writes and its Put, as a kill leaves it.
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        Error ce;
        LbrDurable::HoldReplacements();
        Store(make().get(), "new\n", &ce);
        _exit(ce.Test() ? 1 : 0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_EQ(status, 0);
    } else {
      LbrDurable::HoldReplacements();
      Store(make().get(), "new\n", &e);
      ASSERT_FALSE(e.Test());
      EXPECT_EQ(Fetch(make().get(), &e), "old\n");
      if (c.mode == kPut) LbrDurable::PutReplacements(&e);
      else LbrDurable::DropReplacements();
    }
    EXPECT_EQ(Fetch(make().get(), &e), c.mode == kLeft ? "old\n" : c.content);
    LbrReplacements held;
    LbrDb::LeftReplacements(&held, &e);
    EXPECT_FALSE(e.Test());
    if (c.mode == kLeft) {
      ASSERT_EQ(held.size(), 1u);
      std::unique_ptr<Lbr> a = make();
      EXPECT_EQ(held[0].second, a->ReplacementKey());
      a->SettleReplacement(held[0].first, c.digest, &e);
      EXPECT_FALSE(e.Test());
      held.clear();
      LbrDb::LeftReplacements(&held, &e);
    }
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(Fetch(make().get(), &e), c.content);
    EXPECT_FALSE(e.Test());
    for (const auto& f : std::filesystem::directory_iterator("."))
      if (f.path().filename().string().rfind("tiny.db", 0) == 0) std::filesystem::remove(f.path());
  }
}

// A batch that made a folder writes the archives in it without looking
// for them there; a later batch finds what was written in it meanwhile.
TEST_F(LbrDurableTest, AFolderABatchMadeIsTakenAsEmptyByThatBatchOnly) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "first batch committed" : "first batch abandoned");
    Error e;
    LbrDurable::Begin();
    for (const char* file : {"depot/d/a.c", "depot/d/b.c"}) {
      std::unique_ptr<Lbr> a = Make(LbrKindRcs, file, "1.1");
      Store(a.get(), std::string(file) + " one\n", &e);
      ASSERT_FALSE(e.Test()) << Text(e);
    }
    EndBatch(commit, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    // Outside a batch, c.c's first revision is in place at once.
    std::unique_ptr<Lbr> c1 = Make(LbrKindRcs, "depot/d/c.c", "1.1");
    Store(c1.get(), "c one\n", &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    LbrDurable::Begin();
    std::unique_ptr<Lbr> c2 = Make(LbrKindRcs, "depot/d/c.c", "1.2");
    Store(c2.get(), "c two\n", &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    LbrDurable::Commit(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    std::unique_ptr<Lbr> r1 = Make(LbrKindRcs, "depot/d/c.c", "1.1");
    std::unique_ptr<Lbr> r2 = Make(LbrKindRcs, "depot/d/c.c", "1.2");
    EXPECT_EQ(Fetch(r1.get(), &e), "c one\n");
    EXPECT_EQ(Fetch(r2.get(), &e), "c two\n");
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(Names("depot/d"), commit ? (std::vector<std::string>{"a.c,v", "b.c,v", "c.c,v"})
                                       : (std::vector<std::string>{"c.c,v"}));
    std::filesystem::remove_all("depot");
  }
}

std::vector<std::string> steps;

void Record(const char* step, const char* path) { steps.push_back(std::string(step) + " " + path); }

// Where in steps the first entry that is step, or starts with it when it
// ends in "/", is; -1 when none.
int At(const std::string& step) {
  bool prefix = step.back() == '/';
  for (size_t i = 0; i < steps.size(); i++)
    if (prefix ? steps[i].compare(0, step.size(), step) == 0 : steps[i] == step) return static_cast<int>(i);
  return -1;
}

// A batch makes exactly its own files durable, each content before its
// name and each name before its directory: a new archive (in a new folder,
// whose own entry is synced too) and an edited one, for RCS files and full
// copies. Nothing else is synced. So too in a batch announced as many
// thousands of files (whose files start no write-back of their own) that
// holds only these.
TEST_F(LbrDurableTest, CommitSyncsOnlyTheBatchsFilesContentThenNameThenDirectory) {
  struct Case {
    int kind;
    const char* file;
    const char* archive;
    const char* dir;
  } cases[] = {{LbrKindRcs, "depot/new/a.c", "depot/new/a.c,v", "depot/new"},
               {LbrKindTempobj, "depot/new/t.bin", "depot/new/t.bin,t", "depot/new"}};
  for (int announced : {0, 5000}) {
    for (bool edited : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (edited ? " edited" : " new") + " announced " +
                     std::to_string(announced));
        Error e;
        if (edited) {
          std::unique_ptr<Lbr> first = Make(c.kind, c.file, "1.1");
          Store(first.get(), "one\n", &e);
          ASSERT_FALSE(e.Test());
        }
        steps.clear();
        LbrDurable::Observe(Record);
        LbrDurable::Begin(announced);
        EXPECT_EQ(LbrDurable::StartsWriteBack(), announced == 0);
        std::unique_ptr<Lbr> a = Make(c.kind, c.file, edited ? "1.2" : "1.1");
        Store(a.get(), "two\n", &e);
        ASSERT_FALSE(e.Test());
        a.reset();
        LbrDurable::Commit(&e);
        LbrDurable::Observe(nullptr);
        ASSERT_FALSE(e.Test());

        const std::string dir = c.dir;
        int content = At("fdatasync " + dir + "/");
        int rename = At(std::string("rename ") + c.archive);
        int folder = At("fsync " + dir);
        int parent = At("fsync depot");
        ASSERT_GE(content, 0);
        EXPECT_NE(steps[content], std::string("fdatasync ") + c.archive);  // its temporary file
        EXPECT_LT(content, rename);
        EXPECT_LT(rename, folder);
        EXPECT_LT(folder, parent);
        for (const std::string& s : steps)
          EXPECT_TRUE(s.compare(0, 10, "fdatasync ") || s.compare(10, dir.size(), dir) == 0) << s;
        std::unique_ptr<Lbr> r = Make(c.kind, c.file, edited ? "1.2" : "1.1");
        EXPECT_EQ(Fetch(r.get(), &e), "two\n");
        EXPECT_FALSE(e.Test());
        std::filesystem::remove_all("depot");
      }
    }
  }
}

// Past a few thousand new files one flush of the file system makes their
// contents durable before any is renamed in; their names are then made
// durable by each directory's sync, never by a second flush. So too when
// the batch was announced that large, and its files started no write-back
// of their own.
TEST_F(LbrDurableTest, AManyFileBatchFlushesContentsOnceAndSyncsItsDirectories) {
  const int n = 4200;
  for (int announced : {0, n}) {
    SCOPED_TRACE("announced " + std::to_string(announced));
    steps.clear();
    LbrDurable::Observe(Record);
    LbrDurable::Begin(announced);
    Error e;
    for (int i = 0; i < n && !e.Test(); i++) {
      std::string file = "depot/" + std::string(i % 2 ? "odd" : "even") + "/f" + std::to_string(i);
      std::unique_ptr<Lbr> a = Make(LbrKindRcs, file.c_str(), "1.1");
      Store(a.get(), "content\n", &e);
    }
    ASSERT_FALSE(e.Test());
    LbrDurable::Commit(&e);
    LbrDurable::Observe(nullptr);
    ASSERT_FALSE(e.Test());

    int flushes = 0, renames = 0, lastRename = -1;
    for (size_t i = 0; i < steps.size(); i++) {
      if (steps[i].compare(0, 7, "syncfs ") == 0) {
        flushes++;
        EXPECT_EQ(renames, 0) << "a flush after a rename: " << steps[i];
      } else if (steps[i].compare(0, 7, "rename ") == 0) {
        renames++;
        lastRename = static_cast<int>(i);
      } else {
        EXPECT_EQ(steps[i].compare(0, 6, "fsync "), 0) << steps[i];
      }
    }
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(renames, n);
    for (const char* dir : {"fsync depot/odd", "fsync depot/even", "fsync depot"})
      EXPECT_GT(At(dir), lastRename) << dir;
    // Each folder before the one holding its entry.
    for (const char* dir : {"fsync depot/odd", "fsync depot/even"})
      EXPECT_LT(At(dir), At("fsync depot")) << dir;
    EXPECT_EQ(Names("depot/odd").size(), static_cast<size_t>(n / 2));
    std::unique_ptr<Lbr> r = Make(LbrKindRcs, "depot/odd/f4199", "1.1");
    EXPECT_EQ(Fetch(r.get(), &e), "content\n");
    EXPECT_FALSE(e.Test());
    std::filesystem::remove_all("depot");
  }
}

// The directories of one depth are synced together, all before their
// parent. When some of them cannot be synced, the batch fails with the
// first of them in that order, every time, and the parent is not synced.
TEST_F(LbrDurableTest, ADirectoryThatCannotBeSyncedFailsTheBatchBeforeItsParent) {
  const std::vector<std::string> dirs = {"depot/d0", "depot/d1", "depot/d2", "depot/d3", "depot/d4",
                                         "depot/d5", "depot/d6", "depot/d7", "depot/d8", "depot/d9"};
  for (const std::string& d : dirs) std::filesystem::create_directories(d);
  // Gone after their archives were renamed in: d3 and d8.
  const std::vector<std::string> gone = {"depot/d8", "depot/d3"};
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    steps.clear();
    LbrDurable::Observe(Record);
    LbrDurable::Begin();
    for (const std::string& d : dirs) LbrDurable::Renamed(StrRef((d + "/a.c,v").c_str()));
    for (const std::string& d : gone) std::filesystem::remove(d);
    Error e;
    LbrDurable::Commit(&e);
    LbrDurable::Observe(nullptr);
    EXPECT_TRUE(e.Test());
    const std::string text = Text(e);
    EXPECT_NE(text.find("depot/d3"), std::string::npos) << text;
    EXPECT_EQ(text.find("depot/d8"), std::string::npos) << text;
    EXPECT_EQ(At("fsync depot"), -1);
    EXPECT_FALSE(LbrDurable::Active());
    for (const std::string& d : gone) std::filesystem::create_directories(d);
  }
  // With every directory there the same batch commits, the parent last.
  steps.clear();
  LbrDurable::Observe(Record);
  LbrDurable::Begin();
  for (const std::string& d : dirs) LbrDurable::Renamed(StrRef((d + "/a.c,v").c_str()));
  Error e;
  LbrDurable::Commit(&e);
  LbrDurable::Observe(nullptr);
  EXPECT_FALSE(e.Test()) << Text(e);
  for (const std::string& d : dirs) EXPECT_LT(At("fsync " + d), At("fsync depot")) << d;
}

// The descriptors open in this process.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* ent = readdir(d))
      if (ent->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}

// Edited archives of a batch let go of their old files by the time the
// batch ends, committed or abandoned: no descriptor is left open, and each
// archive holds its new revision over the old ones.
TEST_F(LbrDurableTest, ReplacedArchivesLeaveNoDescriptorOpenWhenTheBatchEnds) {
  const int n = 40;
  auto name = [](int i) { return "depot/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".c"; };
  Error e;
  for (int i = 0; i < n; i++) {
    std::unique_ptr<Lbr> a = Make(LbrKindRcs, name(i).c_str(), "1.1");
    Store(a.get(), "one " + std::to_string(i) + "\n", &e);
  }
  ASSERT_FALSE(e.Test()) << Text(e);
  const int before = OpenDescriptors();
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "abandoned");
    const char* rev = commit ? "1.2" : "1.3";
    LbrDurable::Begin();
    for (int i = 0; i < n && !e.Test(); i++) {
      std::unique_ptr<Lbr> a = Make(LbrKindRcs, name(i).c_str(), rev);
      Store(a.get(), std::string(rev) + " " + std::to_string(i) + "\n", &e);
    }
    ASSERT_FALSE(e.Test()) << Text(e);
    EndBatch(commit, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(OpenDescriptors(), before);
    for (int i = 0; i < n; i++) {
      std::unique_ptr<Lbr> r = Make(LbrKindRcs, name(i).c_str(), rev);
      EXPECT_EQ(Fetch(r.get(), &e), std::string(rev) + " " + std::to_string(i) + "\n");
      std::unique_ptr<Lbr> first = Make(LbrKindRcs, name(i).c_str(), "1.1");
      EXPECT_EQ(Fetch(first.get(), &e), "one " + std::to_string(i) + "\n");
    }
    EXPECT_FALSE(e.Test()) << Text(e);
  }
}

// A batch of several hundred new archives over several folders, as a
// populate writes them: every content is synced before any name, every
// name before its folder, and each archive is whole at its name. When
// some names cannot be taken (a folder stands where the archive goes),
// the batch fails naming one of them and leaves no temporary file
// anywhere; what it did rename is whole, and the rest is absent.
TEST_F(LbrDurableTest, ABatchOfManyFoldersRenamesEveryArchiveWholeOrFailsWithoutLeftovers) {
  const int n = 600, folders = 6;
  auto name = [](int i) {
    return "depot/d" + std::to_string(i % folders) + "/f" + std::to_string(i) + ".c";
  };
  struct Case {
    const char* what;
    std::vector<int> blocked;  // files whose archive name is taken by a folder
  } cases[] = {{"all renamed", {}}, {"two names taken", {7, 480}}, {"the first name taken", {0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    steps.clear();
    LbrDurable::Observe(Record);
    LbrDurable::Begin();
    Error e;
    for (int i = 0; i < n && !e.Test(); i++) {
      std::unique_ptr<Lbr> a = Make(LbrKindRcs, name(i).c_str(), "1.1");
      Store(a.get(), "content " + std::to_string(i) + "\n", &e);
    }
    ASSERT_FALSE(e.Test()) << Text(e);
    for (int i : c.blocked) std::filesystem::create_directories(name(i) + ",v/inside");
    LbrDurable::Commit(&e);
    LbrDurable::Observe(nullptr);
    EXPECT_FALSE(LbrDurable::Active());
    EXPECT_EQ(e.Test(), !c.blocked.empty()) << Text(e);
    if (e.Test()) {
      const std::string text = Text(e);
      bool named = false;
      for (int i : c.blocked) named = named || text.find(name(i) + ",v") != std::string::npos;
      EXPECT_TRUE(named) << text;
    }
    int renames = 0;
    for (int d = 0; d < folders; d++)
      for (const std::string& f : Names("depot/d" + std::to_string(d)))
        EXPECT_EQ(f.find("tmp."), std::string::npos) << "left behind: " << f;
    for (int i = 0; i < n; i++) {
      bool blocked = std::find(c.blocked.begin(), c.blocked.end(), i) != c.blocked.end();
      if (blocked || !Exists(name(i) + ",v")) {
        EXPECT_TRUE(e.Test()) << name(i) << " missing after a commit that succeeded";
        continue;
      }
      renames++;
      std::unique_ptr<Lbr> r = Make(LbrKindRcs, name(i).c_str(), "1.1");
      Error re;
      EXPECT_EQ(Fetch(r.get(), &re), "content " + std::to_string(i) + "\n") << name(i);
      EXPECT_FALSE(re.Test()) << Text(re);
    }
    if (c.blocked.empty()) {
      EXPECT_EQ(renames, n);
      int lastContent = -1, firstRename = -1, lastRename = -1;
      for (size_t i = 0; i < steps.size(); i++) {
        if (steps[i].compare(0, 10, "fdatasync ") == 0) lastContent = static_cast<int>(i);
        if (steps[i].compare(0, 7, "rename ") == 0) {
          if (firstRename < 0) firstRename = static_cast<int>(i);
          lastRename = static_cast<int>(i);
        }
      }
      EXPECT_LT(lastContent, firstRename);
      for (int d = 0; d < folders; d++)
        EXPECT_GT(At("fsync depot/d" + std::to_string(d)), lastRename) << d;
      EXPECT_EQ(std::count_if(steps.begin(), steps.end(),
                              [](const std::string& s) { return s.compare(0, 7, "rename ") == 0; }),
                n);
    }
    std::filesystem::remove_all("depot");
  }
}

// A batch of archives far past the held pages' bound (a small one, set by
// its tunable) keeps the process's memory to a few bytes an archive from
// its first store to the end of its commit: the names it holds wait in
// their spill list, the renames read them back a part at a time, and no
// part's room outlives its renames. A batch twice as large peaks higher
// by no more than a few bytes an archive, and every archive is in place.
TEST_F(LbrDurableTest, AManyFileBatchKeepsTheProcessUnderTheBound) {
  // The first, small, makes what any batch makes once (the spill file's
  // blocks among them).
  const int sizes[] = {200, 5000, 10000};
  size_t growth[3];
  qxtunable.Set("dbjournal.bufsize=16");
  for (int k = 0; k < 3; k++) {
    const int n = sizes[k];
    SCOPED_TRACE(std::to_string(n) + " archives");
    static size_t peak;
    const size_t before = peak = LiveHeap();
    LbrDurable::Observe([](const char*, const char*) { peak = std::max(peak, LiveHeap()); });
    LbrDurable::Begin();
    Error e;
    auto name = [](int i) { return "depot/d" + std::to_string(i % 4) + "/f" + std::to_string(i); };
    for (int i = 0; i < n && !e.Test(); i++) {
      std::unique_ptr<Lbr> a = Make(LbrKindRcs, name(i).c_str(), "1.1");
      Store(a.get(), "content\n", &e);
      peak = std::max(peak, LiveHeap());
    }
    if (!e.Test()) LbrDurable::Commit(&e);
    LbrDurable::Observe(nullptr);
    growth[k] = peak - before;
    ASSERT_FALSE(e.Test()) << Text(e);
    for (int i : {0, n / 2, n - 1}) {
      std::unique_ptr<Lbr> r = Make(LbrKindRcs, name(i).c_str(), "1.1");
      EXPECT_EQ(Fetch(r.get(), &e), "content\n") << name(i);
    }
    size_t archives = 0;
    for (int d = 0; d < 4; d++) archives += Names("depot/d" + std::to_string(d)).size();
    EXPECT_EQ(archives, static_cast<size_t>(n));
    EXPECT_FALSE(e.Test()) << Text(e);
    std::filesystem::remove_all("depot");
  }
  qxtunable.Unset("dbjournal.bufsize");
  // The spill list keeps a few chunks of its places; a part's room kept
  // for each part would be some 64 bytes an archive.
  const size_t more = static_cast<size_t>(sizes[2] - sizes[1]);
  EXPECT_LT(growth[2], growth[1] + 16 * more) << "peaks " << growth[1] << " and " << growth[2];
}

}  // namespace
