// Validation finds what is wrong with a file; repair mends what it can.

#include <gtest/gtest.h>
#include <algorithm>
#include <unistd.h>

#include "server/db/btcache.h"
#include "server/db/btformat.h"
#include "support/error.h"
#include "tests/server/db/testutil_bt.h"

using namespace BTFmt;

namespace {

// Builds a table through ordinary locks, damages chosen pages directly in the file, then validates
// or repairs it and inspects the messages. Fill, Check and Pages each open a handle of their own
// and drop it on return, so the page edits happen between handles. Each Check replaces the output
// kept from the one before, which is what Said searches. Most damage tests follow one path: see
// the fault reported, repair, then check again and expect silence.
class BTreeValidate : public ::testing::Test {
 protected:
  void Fill(int n) {
    Error e;
    auto t = OpenTree(path, &e);
    ASSERT_EQ(0, t->Lock(true, false, &e));
    for (int i = 0; i < n; ++i) {
      char k[16];
      std::snprintf(k, sizeof k, "k%05d", i);
      // One key in 50 gets a value longer than a page, which goes to an overflow chain: keys 7, 57
      // and so on to 1957 make 40 chains among 2000 keys, and 6 among 300.
      std::string v(i % 50 == 7 ? 20000 : 150, static_cast<char>('a' + i % 26));
      BTBytes key(k, 6), val(v.data(), static_cast<unsigned>(v.size()));
      ASSERT_EQ(0, t->Put(key, val, &e));
    }
    ASSERT_EQ(0, t->Unlock(&e));
  }
  // Validates at a level; returns the result and keeps the messages.
  int Check(int level, bool repair = false) {
    Error e;
    auto t = OpenTree(path, &e);
    EXPECT_FALSE(e.Test());
    DebugCapture cap(level);
    EXPECT_EQ(0, t->Lock(repair, false, &e));
    BTBytes key;
    int r = t->Validate(repair ? 1 : 0, &key);
    EXPECT_EQ(0, t->Unlock(&e));
    // The capture ends with this call, so its text is copied out for the assertions that follow.
    lines = cap.lines;
    log = cap.All();
    return r;
  }
  bool Said(const std::string& s) const { return log.find(s) != std::string::npos; }
  uint32_t Pages() {
    Error e;
    auto t = OpenTree(path, &e);
    return t->Cache()->pageCount();
  }
  // A page of the main tree of the given type.
  uint32_t FindPage(uint32_t flags) {
    // Page 0 is the meta page and page 1 the root, so the search starts behind them. That also
    // leaves 0 free to mean that no page matched.
    for (uint32_t n = 2; n < Pages(); ++n) {
      auto p = ReadPage(path, n);
      if (Get32(p.data() + PhFlags) == flags && Get32(p.data() + PhTreeId) == TreeMain) return n;
    }
    return 0;
  }

  BTTestDir dir;
  std::string path = dir.Path("db.val");
  std::vector<std::string> lines;
  std::string log;
};

}  // namespace

TEST_F(BTreeValidate, ASoundTableGivesNoSummary) {
  Fill(0);
  EXPECT_EQ(0, Check(1));
  EXPECT_TRUE(lines.empty()) << log;
  Fill(2000);
  EXPECT_EQ(0, Check(1));
  EXPECT_TRUE(lines.empty()) << log;
  EXPECT_EQ(0, Check(2));
  EXPECT_TRUE(Said("leaf page free space: ")) << log;
  EXPECT_TRUE(Said("wrinkle factor: ")) << log;
  EXPECT_TRUE(Said("missing pages: 0")) << log;
  EXPECT_TRUE(Said("overflow chains: 40")) << log;
}

TEST_F(BTreeValidate, OneChangedByteIsAChecksumMismatch) {
  for (uint32_t type : {PageLeaf, PageOverflow}) {
    Fill(300);
    uint32_t n = FindPage(type);
    ASSERT_NE(0u, n);
    auto p = ReadPage(path, n);
    // The exclusive-or flips a single bit, so the byte is certain to change whatever it held.
    p[8100] ^= 0x01;  // data bytes sit at the end of a leaf
    WritePage(path, n, p);
    // A checksum mismatch alone is reported but does not count as a problem: the result stays 0
    // and no summary is printed.
    EXPECT_EQ(0, Check(1));
    EXPECT_TRUE(Said("\t**** Checksum mismatch **** possible data corruption")) << log;
    EXPECT_FALSE(Said("Problems Summary")) << log;
    Check(1, true);
    EXPECT_TRUE(Said("\tRepair Resetting Checksum!")) << log;
    EXPECT_EQ(0, Check(1));
    EXPECT_TRUE(lines.empty()) << log;
    // Removing the file lets the next page type start from a new table instead of the repaired
    // one.
    unlink(path.c_str());
  }
}

TEST_F(BTreeValidate, AnOrphanPageBecomesTheHeadOfTheFreeList) {
  Fill(300);
  uint32_t n = Pages();
  auto leaf = ReadPage(path, FindPage(PageLeaf));
  // The page count is also the first number past the end, so the copy extends the file by one
  // page. Giving it its own number leaves the missing reference as the fault to find.
  Put32(leaf.data() + PhPgno, n);
  WritePage(path, n, leaf);
  EXPECT_EQ(1, Check(1));
  EXPECT_TRUE(Said("Problems Summary:")) << log;
  EXPECT_TRUE(Said("pages which are not connected to tree or freelist")) << log;
  Check(1, true);
  auto meta = ReadPage(path, 0);
  EXPECT_EQ(n, Get32(meta.data() + MoFreeHead));
  auto p = ReadPage(path, n);
  EXPECT_EQ(n, Get32(p.data() + PhPgno));
  EXPECT_EQ(0u, Get32(p.data() + PhTreeId));
  EXPECT_EQ(PageFreed, Get32(p.data() + PhFlags));
  EXPECT_EQ(0, Check(1));
  EXPECT_TRUE(lines.empty()) << log;
}

TEST_F(BTreeValidate, APageReferencedTwiceLosesTheSecondReference) {
  Fill(300);
  auto root = ReadPage(path, 1);
  ASSERT_EQ(PageInternal, Get32(root.data() + PhFlags));
  unsigned s1 = Get16(root.data() + HeaderSize + 2), s2 = Get16(root.data() + HeaderSize + 4);
  // Item 2 now names the same child as item 1, counting from 0. Its former child is left without a
  // reference, so repair has to deal with that page as well as the doubled one.
  Put32(root.data() + s2 + 4, Get32(root.data() + s1 + 4));
  WritePage(path, 1, root);
  EXPECT_EQ(1, Check(3));
  EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("visited twice in tree") != std::string::npos; }));
  EXPECT_TRUE(Said("pages which are visited multiple times in tree and freelist")) << log;
  Check(3, true);
  EXPECT_TRUE(Said("REPAIR: removing item 2")) << log;
  EXPECT_EQ(0, Check(1));
  EXPECT_TRUE(lines.empty()) << log;
}

TEST_F(BTreeValidate, ALoopingFreeListStopsAtTheRepeatedPage) {
  Fill(10);
  uint32_t n = Pages();
  std::vector<unsigned char> p(8192, 0);
  // The two pages name each other, n to n + 1 and back to n. With the head set to n, the walk
  // meets n again on its third step, and that is the number the message must give.
  for (uint32_t x : {n, n + 1}) {
    Put32(p.data() + PhPgno, x);
    Put32(p.data() + PhNext, x == n ? n + 1 : n);
    Put32(p.data() + PhFlags, PageFreed);
    WritePage(path, x, p);
  }
  auto meta = ReadPage(path, 0);
  Put32(meta.data() + MoFreeHead, n);
  WritePage(path, 0, meta);
  EXPECT_EQ(1, Check(3));
  EXPECT_TRUE(Said("circular loop in free list at page number " + std::to_string(n))) << log;
  EXPECT_TRUE(Said("circular free list")) << log;
}

TEST_F(BTreeValidate, StatsShowLeavesInFileOrder) {
  Error e;
  auto t = OpenTree(path, &e);
  // Ascending long keys: three levels, leaves appended one after another.
  ASSERT_EQ(0, t->Lock(true, false, &e));
  // An entry takes about 9 + 206 + 150 = 365 bytes, so an 8192-byte leaf holds at most 22 and the
  // 3000 rows need well over 100 leaves.
  for (int i = 0; i < 3000; ++i) {
    char k[16];
    std::snprintf(k, sizeof k, "k%05d", i);
    std::string key = k + std::string(200, '-'), v(150, 'v');
    BTBytes bk(key.data(), static_cast<unsigned>(key.size())), bv(v.data(), 150);
    ASSERT_EQ(0, t->Put(bk, bv, &e));
  }
  ASSERT_EQ(0, t->Unlock(&e));
  ASSERT_EQ(0, t->Lock(false, false, &e));
  StrBuf out;
  t->PrintStats(out, 1, &e);
  ASSERT_EQ(0, t->Unlock(&e));
  std::string s = out.Text();
  EXPECT_NE(std::string::npos, s.find("\tpage size 8k end page ")) << s;
  EXPECT_NE(std::string::npos, s.find(" levels 2 ")) << s;
  EXPECT_NE(std::string::npos, s.find("\tChecksum ")) << s;
  size_t at = s.find("\tordered leaves: ");
  ASSERT_NE(std::string::npos, at) << s;
  // The offset of 17 skips the label with its leading tab. The bound can be this high because
  // ascending inserts keep adding leaves at the end of the file.
  EXPECT_GE(std::atoi(s.c_str() + at + 17), 95) << s;
  EXPECT_NE(std::string::npos, s.find("\t            1")) << s;
}
