// Creating, recognising, upgrading and refusing table files.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "server/db/btformat.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "tests/server/db/testutil_bt.h"

using namespace BTFmt;

namespace {

uint32_t W(const std::vector<unsigned char>& p, unsigned off) { return Get32(p.data() + off); }

std::string Message(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

std::vector<unsigned char> MetaPage(uint32_t magic, uint32_t version, uint32_t pageSize,
                                    unsigned size = 8192) {
  std::vector<unsigned char> p(size, 0);
  Put32(p.data() + MoMagic, magic);
  Put32(p.data() + MoVersion, version);
  Put32(p.data() + MoPageSize, pageSize);
  return p;
}

// Page 1 as a new table has it: the lower bound sits right after the header and the upper bound at
// the end of the page, so everything between is free and zero.
std::vector<unsigned char> EmptyLeaf(unsigned size = 8192) {
  std::vector<unsigned char> p(size, 0);
  Put32(p.data() + PhPgno, 1);
  Put32(p.data() + PhTreeId, 1);
  Put32(p.data() + PhFlags, PageLeaf);
  Put16(p.data() + PhLower, HeaderSize);
  Put16(p.data() + PhUpper, static_cast<uint16_t>(size));
  return p;
}

// Gives an empty string when the file cannot be opened, so it serves to compare a file with its
// earlier self, not to test that it exists.
std::string FileBytes(const std::string& path) {
  std::string s;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return s;
  char b[4096];
  size_t n;
  while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
  std::fclose(f);
  return s;
}

}  // namespace

TEST(BTreeOpen, EmptyFileBecomesMetaPageAndRootLeaf) {
  BTTestDir dir;
  std::string path = dir.Path("db.new");
  // With no umask the mode of the new file is what the open asked for. A usual umask would strip
  // group and world bits by itself and hide a mode that is too wide.
  mode_t old = umask(0);
  {
    Error e;
    auto t = OpenTree(path, &e);
    ASSERT_FALSE(e.Test()) << Message(e);
    EXPECT_TRUE(t->Created());
  }
  umask(old);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(2 * 8192, st.st_size);
  // Tables hold password and ticket rows: never group or world readable.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  auto meta = ReadPage(path, 0);
  EXPECT_EQ(MetaMagic, W(meta, MoMagic));
  EXPECT_EQ(5u, W(meta, MoVersion));
  EXPECT_EQ(8192u, W(meta, MoPageSize));
  EXPECT_EQ(0u, W(meta, MoFreeHead));
  EXPECT_EQ(0u, W(meta, MoFreeRoot));
  // A new table starts at generation 2, and the first commit after creation makes it 3, as the
  // next test shows.
  EXPECT_EQ(2u, W(meta, MoGeneration));
  EXPECT_EQ(1u, W(meta, MoFlags));
  EXPECT_EQ(0u, W(meta, MoChecksum));
  EXPECT_EQ(0u, W(meta, MoWriterPid));
  // The whole root page is compared, so a stray byte anywhere in it fails, not only a wrong header
  // field.
  EXPECT_EQ(ReadPage(path, 1), EmptyLeaf());
}

TEST(BTreeOpen, WriterTrackingOffKeepsAllOnesPid) {
  BTTestDir dir;
  std::string path = dir.Path("db.nopid");
  Error e;
  auto t = OpenTree(path, &e, 8192, true, BTree::OptFormat | BTree::OptNoWriterPid);
  ASSERT_FALSE(e.Test());
  ASSERT_EQ(0, t->Lock(true, false, &e));
  BTBytes k("k", 1), v("v", 1);
  ASSERT_EQ(0, t->Put(k, v, &e));
  // Looked at twice, under the lock after a change and again after Unlock: with tracking off
  // neither step may replace the marker by a pid or by zero. The generation still advances.
  EXPECT_EQ(NoWriter, W(ReadPage(path, 0), MoWriterPid));
  ASSERT_EQ(0, t->Unlock(&e));
  EXPECT_EQ(NoWriter, W(ReadPage(path, 0), MoWriterPid));
  EXPECT_EQ(3u, W(ReadPage(path, 0), MoGeneration));
}

TEST(BTreeOpen, UnusableMetaPagesAreRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    std::vector<unsigned char> page0;
    const ErrorId& message;
  } cases[] = {
      {"later version", MetaPage(MetaMagic, 6, 8192), MsgDb::TreeAlreadyUpgraded},
      {"legacy magic, other version", MetaPage(MetaMagicLegacy, 4, 8192), MsgDb::TreeCorrupt},
      {"unknown magic", MetaPage(0x12345678, 5, 8192), MsgDb::TreeCorrupt},
      {"131072-byte pages", MetaPage(MetaMagic, 5, 131072), MsgDb::TreeNotSupported},
      {"tiny pages", MetaPage(MetaMagic, 5, 16), MsgDb::TreeCorrupt},
  };
  for (const Case& c : cases) {
    // A writable open could upgrade or format a file, a read-only one could not. Both must refuse
    // these files with the same message and write nothing.
    for (bool writable : {true, false}) {
      BTTestDir dir;
      std::string path = dir.Path("db.bad");
      int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(8192, pwrite(fd, c.page0.data(), 8192, 0));
      // A sound leaf follows the bad meta page, so the refusal can come only from page 0.
      auto leaf = EmptyLeaf();
      ASSERT_EQ(8192, pwrite(fd, leaf.data(), 8192, 8192));
      close(fd);
      std::string before = FileBytes(path);
      Error e;
      auto t = OpenTree(path, &e, 8192, writable);
      ASSERT_TRUE(e.Test()) << c.name;
      EXPECT_TRUE(e.HasId(c.message)) << c.name << ": " << Message(e);
      EXPECT_EQ(before, FileBytes(path)) << c.name;
      // The handle stays unusable.
      Error e2;
      // A fresh Error is passed, so the result shows the state of the handle and not an error left
      // over from the open.
      EXPECT_EQ(1, t->Lock(false, false, &e2)) << c.name;
      t.reset();
      // Compared again once the handle is gone, because closing it must not write to the file
      // either.
      EXPECT_EQ(before, FileBytes(path)) << c.name;
    }
  }
}

// A creation killed after it wrote the root and before the meta page leaves
// a zeroed page 0 over an empty leaf, or zeros alone: a writable open told
// that no row can be lost makes the table anew. Told nothing, it refuses
// the file and says it looks cut (a disk may zero a table that held rows).
// Any other file under a zeroed page 0 holds what may be rows: refused, and
// left as it is.
TEST(BTreeOpen, OnlyACreationCutBeforeItsMetaPageIsMadeAgain) {
  auto leafWithData = EmptyLeaf();
  // The header still says the leaf is empty. Only the last byte of the page differs, so the open
  // must look at the contents and not just at the header fields.
  leafWithData[8191] = 'x';
  const std::vector<unsigned char> zeros(8192, 0), half(4096, 0);
  // Both options together are what permits a remake. The cases with OptFormat alone must be
  // refused and reported as cut.
  const int remake = BTree::OptFormat | BTree::OptRemakeCut;
  struct Case {
    const char* name;
    std::vector<std::vector<unsigned char>> pages;  // after the zeroed page 0
    bool writable;
    int options;
    // made says that the open must succeed with a new table, cut what CreationCut() must return.
    // They are never both true, and both are false when the file is refused without looking cut,
    // as with a third page.
    bool made, cut;
  } cases[] = {
      {"empty leaf, writable", {EmptyLeaf()}, true, remake, true, false},
      {"zeros, writable", {zeros}, true, remake, true, false},
      {"empty leaf, not to be made again", {EmptyLeaf()}, true, BTree::OptFormat, false, true},
      {"zeros, not to be made again", {zeros}, true, BTree::OptFormat, false, true},
      {"a page and a half of zeros, not to be made again", {half}, true, BTree::OptFormat, false,
       true},
      {"empty leaf, read-only", {EmptyLeaf()}, false, remake, false, false},
      {"leaf with bytes", {leafWithData}, true, remake, false, false},
      {"empty leaf and a third page", {EmptyLeaf(), EmptyLeaf()}, true, remake, false, false},
  };
  for (const Case& c : cases) {
    BTTestDir dir;
    std::string path = dir.Path("db.cut");
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(8192, pwrite(fd, zeros.data(), 8192, 0));
    // Page i of the case goes to offset 8192 * (i + 1), behind the zeroed page 0. With the half
    // page the file is 12288 bytes long, not a whole number of pages.
    for (size_t i = 0; i < c.pages.size(); ++i)
      ASSERT_EQ(static_cast<ssize_t>(c.pages[i].size()),
                pwrite(fd, c.pages[i].data(), c.pages[i].size(), static_cast<off_t>(8192 * (i + 1))));
    close(fd);
    const std::string before = FileBytes(path);
    Error e;
    auto t = OpenTree(path, &e, 8192, c.writable, c.options);
    // Checked before the cases part, since the answer matters for refused and remade files alike.
    EXPECT_EQ(c.cut, t->CreationCut()) << c.name;
    if (!c.made) {
      EXPECT_TRUE(e.HasId(MsgDb::TreeCorrupt)) << c.name << ": " << Message(e);
      t.reset();
      EXPECT_EQ(before, FileBytes(path)) << c.name;
      continue;
    }
    ASSERT_FALSE(e.Test()) << c.name << ": " << Message(e);
    // A remade table has to work, not just open: a row is committed, the handle is closed, and a
    // read-only handle then finds the row in the file.
    ASSERT_EQ(0, t->Lock(true, false, &e)) << c.name;
    BTBytes k("k", 1), v("v", 1);
    EXPECT_EQ(0, t->Put(k, v, &e)) << c.name;
    ASSERT_EQ(0, t->Unlock(&e)) << c.name;
    t.reset();
    const auto meta = ReadPage(path, 0);
    EXPECT_EQ(MetaMagic, W(meta, MoMagic)) << c.name;
    Error e2;
    auto again = OpenTree(path, &e2, 8192, false);
    ASSERT_FALSE(e2.Test()) << c.name;
    ASSERT_EQ(0, again->Lock(false, false, &e2));
    BTBytes key("k", 1), got;
    EXPECT_EQ(0, again->Get(key, got, &e2)) << c.name;
    EXPECT_EQ("v", Str(got)) << c.name;
    ASSERT_EQ(0, again->Unlock(&e2));
  }
}

TEST(BTreeOpen, OlderMetaPagesAreUpgradedOnlyByWritableOpens) {
  struct Case {
    const char* name;
    uint32_t magic, version, generation, freeRoot, pid;
    // Versions before 4 restart at generation 2 whatever they stored, here 9, while version 4 goes
    // on from its own number, 9 to 10. The free root of 32 in version 1 must end as 0.
    uint32_t wantGeneration, wantFreeRoot;
  } cases[] = {
      {"legacy", MetaMagicLegacy, 3, 77, 0, 0, 2, 0},
      {"version 1", MetaMagic, 1, 9, 32, 0, 2, 0},
      {"version 2", MetaMagic, 2, 9, 0, 0, 2, 0},
      {"version 4", MetaMagic, 4, 9, 0, 4242, 10, 0},
  };
  for (const Case& c : cases) {
    BTTestDir dir;
    std::string path = dir.Path("db.old");
    auto meta = MetaPage(c.magic, c.version, 8192);
    Put32(meta.data() + MoFreeHead, 0);
    // A legacy page gets none of these words, they stay zero. The 77 in its case is therefore
    // never written to the file.
    if (c.magic == MetaMagic) {
      Put32(meta.data() + MoGeneration, c.generation);
      Put32(meta.data() + MoFreeRoot, c.freeRoot);
      Put32(meta.data() + MoWriterPid, c.pid);
      Put32(meta.data() + MoFlags, 1);
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(8192, pwrite(fd, meta.data(), 8192, 0));
    auto leaf = EmptyLeaf();
    ASSERT_EQ(8192, pwrite(fd, leaf.data(), 8192, 8192));
    close(fd);
    std::string before = FileBytes(path);
    {
      Error e;
      // An old table is readable without an upgrade: the lookup ends in a plain NotFound in the
      // empty leaf, and the bytes compared afterwards are unchanged.
      auto t = OpenTree(path, &e, 8192, false);
      ASSERT_FALSE(e.Test()) << c.name << ": " << Message(e);
      ASSERT_EQ(0, t->Lock(false, false, &e));
      BTBytes k("x", 1), v;
      EXPECT_EQ(BTree::NotFound, t->Get(k, v, &e)) << c.name;
      ASSERT_EQ(0, t->Unlock(&e));
    }
    EXPECT_EQ(before, FileBytes(path)) << c.name;
    {
      Error e;
      // Opening alone does the upgrade, with no lock or Put by the test. The block closes the
      // handle before page 0 is read back.
      auto t = OpenTree(path, &e);
      ASSERT_FALSE(e.Test()) << c.name << ": " << Message(e);
    }
    auto after = ReadPage(path, 0);
    EXPECT_EQ(MetaMagic, W(after, MoMagic)) << c.name;
    EXPECT_EQ(5u, W(after, MoVersion)) << c.name;
    EXPECT_EQ(8192u, W(after, MoPageSize)) << c.name;
    EXPECT_EQ(c.wantGeneration, W(after, MoGeneration)) << c.name;
    EXPECT_EQ(c.wantFreeRoot, W(after, MoFreeRoot)) << c.name;
    EXPECT_EQ(0u, W(after, MoWriterPid)) << c.name;
    // The old pid 4242 of the version 4 case is cleared by the upgrade without being counted as a
    // writer that stopped.
    EXPECT_EQ(0u, W(after, MoBadUnlocks)) << c.name;
  }
}

TEST(BTreeOpen, RecordedPageSizeWins) {
  for (unsigned size : {16384u, 65536u}) {
    BTTestDir dir;
    std::string path = dir.Path("db.big");
    {
      Error e;
      auto t = OpenTree(path, &e, size);
      ASSERT_FALSE(e.Test());
      ASSERT_EQ(0, t->Lock(true, false, &e));
      BTBytes k("key", 3), v("value", 5);
      ASSERT_EQ(0, t->Put(k, v, &e));
      ASSERT_EQ(0, t->Unlock(&e));
    }
    Error e;
    // 8192 is asked for, but the file was made with 16384 or 65536 bytes a page. The size in the
    // meta page must win, or page 1 would be looked for at the wrong offset.
    auto t = OpenTree(path, &e, 8192);
    ASSERT_FALSE(e.Test()) << size << ": " << Message(e);
    EXPECT_EQ(size, t->PageSize());
    ASSERT_EQ(0, t->Lock(false, false, &e));
    BTBytes k("key", 3), v;
    ASSERT_EQ(0, t->Get(k, v, &e));
    EXPECT_EQ("value", Str(v));
    ASSERT_EQ(0, t->Unlock(&e));
  }
}

TEST(BTreeOpen, BadOptionsAndAccessModesAreInternalUsage) {
  BTTestDir dir;
  std::string path = dir.Path("db.x");
  for (int flags : {O_RDWR | O_CREAT, O_WRONLY | O_CREAT}) {
    // One argument is wrong in each round: options 0 with a good access mode, then write-only
    // access with options 1, which other tests open tables with.
    int options = flags == (O_RDWR | O_CREAT) ? 0 : 1;
    Error e;
    // Built directly, because OpenTree takes a writable flag and could not pass the raw open flags
    // tested here.
    BTree t(path.c_str(), flags, 0600, 8192 * 96, 0, 8192, options, 0, &e);
    EXPECT_TRUE(e.HasId(MsgDb::InternalUsage)) << Message(e);
  }
}

TEST(BTreeOpen, ConcurrentCreatorsMakeOneMetaPageAndOneRoot) {
  BTTestDir dir;
  std::string path = dir.Path("db.race");
  for (int round = 0; round < 5; ++round) {
    unlink(path.c_str());
    // The parent leaves an empty file, so all four children may find it unformatted at once and
    // race to create the table.
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    close(fd);
    std::vector<pid_t> kids;
    for (int i = 0; i < 4; ++i) {
      pid_t p = fork();
      if (p == 0) {
        Error e;
        auto t = OpenTree(path, &e);
        if (e.Test()) _exit(1);
        if (t->Lock(true, false, &e)) _exit(2);
        std::string k = "child" + std::to_string(i);
        BTBytes key(k.data(), static_cast<unsigned>(k.size())), val("v", 1);
        // The result is kept until after Unlock, because _exit runs no destructors. Exit codes
        // tell the failed step: 1 open, 2 lock, 3 Put.
        int r = t->Put(key, val, &e);
        t->Unlock(&e);
        _exit(r == 0 ? 0 : 3);
      }
      kids.push_back(p);
    }
    for (pid_t p : kids) {
      int status = 0;
      waitpid(p, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    // Four short rows fit in one leaf, so the file stays at two pages. A creator that added a
    // second root would make it longer.
    EXPECT_EQ(2 * 8192, st.st_size);
    Error e;
    auto t = OpenTree(path, &e, 8192, false);
    ASSERT_FALSE(e.Test());
    ASSERT_EQ(0, t->Lock(false, false, &e));
    // All four rows must be there. A late creator that wrote the root again would wipe out a row
    // another child had already committed.
    for (int i = 0; i < 4; ++i) {
      std::string k = "child" + std::to_string(i);
      BTBytes key(k.data(), static_cast<unsigned>(k.size())), v;
      EXPECT_EQ(0, t->Get(key, v, &e)) << k;
    }
    ASSERT_EQ(0, t->Unlock(&e));
  }
}
