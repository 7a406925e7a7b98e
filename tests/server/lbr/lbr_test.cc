#include "server/lbr/lbr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "server/dm/dmrows.h"
#include "server/lbr/lbrfile.h"
#include "server/lbr/lbrrcs.h"
#include "server/lbr/rcsarchive.h"
#include "support/diffanalyze.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/md5.h"
#include "support/msglbr.h"
#include "tests/server/lbr/lbrtest.h"

namespace {

using LbrFactory = LbrRoot;
using LbrStreaming = LbrRoot;

TEST_F(LbrFactory, MakesTheClassOfEachKindAndRefusesTheRest) {
  struct {
    int kind;
    bool made;
  } cases[] = {{0, true},  {1, true},  {2, true},  {3, true},  {4, true},  {5, true},
               {6, true},  {7, true},  {8, true},  {9, false}, {12, false}, {15, false},
               {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Error e;
    std::unique_ptr<Lbr> a(
        Lbr::Create(c.kind, StrRef("//depot/main/a.c"), StrRef("depot/main/a.c"), StrRef("1.7"), &e));
    if (c.made) {
      ASSERT_NE(a, nullptr);
      EXPECT_FALSE(e.Test());
      EXPECT_EQ(a->lbrType, c.kind);
      EXPECT_STREQ(a->depotFile.Text(), "//depot/main/a.c");
      EXPECT_STREQ(a->file.Text(), "depot/main/a.c");
      EXPECT_STREQ(a->lbrRev.Text(), "1.7");
      EXPECT_EQ(a->caseFold, 0);
    } else {
      EXPECT_EQ(a, nullptr);
      EXPECT_TRUE(e.IsFatal());
      EXPECT_TRUE(e.CheckId(MsgLbr::UnsupportedType));
      EXPECT_NE(Text(e).find("Unsupported librarian file type " + std::to_string(c.kind) + "!"),
                std::string::npos);
    }
  }
  // Construction opened and created nothing.
  EXPECT_FALSE(Exists("depot"));
  EXPECT_FALSE(Exists("tiny.db"));
}

TEST_F(LbrFactory, RefusesArchivePathsThatLeaveTheRoot) {
  struct {
    const char* file;
    const char* rev;
    bool refused;
  } cases[] = {
      {"../outside/a.c", "1.1", true},        {"/etc/passwd", "1.1", true},
      {"depot/../../outside", "1.1", true},   {"depot/main/..", "1.1", true},
      {"depot/a.c", "../../../outside", true}, {"depot/a.c", "/tmp/x", true},
      {"depot/a..c", "1.1", false},           {"depot/..a/b..", "1.1", false},
      {"depot/.../a.c", "1.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.rev);
    for (int kind : {1, 2, 3, 4}) {
      Error e;
      std::unique_ptr<Lbr> a(
          Lbr::Create(kind, StrRef("//depot/x"), StrRef(c.file), StrRef(c.rev), &e));
      EXPECT_EQ(a == nullptr, c.refused);
      EXPECT_EQ(e.CheckId(MsgLbr::NotUnderRoot), c.refused);
      if (c.refused) {
        EXPECT_NE(Text(e).find("is not under the server root"), std::string::npos);
      }
    }
  }
}

// A revision of kind 1 holding content.
std::unique_ptr<Lbr> Stored(const std::string& content, const char* rev = "1.1") {
  std::unique_ptr<Lbr> a = LbrRoot::Make(1, "depot/a.c", rev);
  Error e;
  LbrRoot::Store(a.get(), content, &e);
  EXPECT_FALSE(e.Test());
  return a;
}

std::string Md5Text(const std::string& s) {
  MD5 m;
  m.Update(s.data(), static_cast<int>(s.size()));
  StrBuf t;
  m.Final(t);
  return t.Text();
}

TEST_F(LbrStreaming, SizeAndDigestReadTheWholeContentInBufferSizedBlocks) {
  std::string content;
  for (int i = 0; i < 1000; ++i) content += "line " + std::to_string(i) + "\n";
  for (int bufsize : {1, 7, 4096, 1 << 20}) {
    SCOPED_TRACE(bufsize);
    SetBufSize(bufsize);
    for (const std::string& c : {std::string(), content}) {
      std::unique_ptr<Lbr> a = Stored(c);
      Error e;
      EXPECT_EQ(Lbr::FileSize(a.get(), &e), static_cast<long long>(c.size()));
      StrBuf text;
      Lbr::Digest(a.get(), &text, nullptr, &e);
      EXPECT_EQ(text.Text(), Md5Text(c));
      unsigned char raw[16];
      Lbr::Digest(a.get(), nullptr, raw, &e);
      MD5 m;
      m.Update(c.data(), static_cast<int>(c.size()));
      unsigned char want[16];
      m.Final(want);
      EXPECT_EQ(std::memcmp(raw, want, 16), 0);
      EXPECT_FALSE(e.Test());
    }
  }
}

TEST_F(LbrStreaming, AnArchiveThatCannotBeOpenedHasNoSizeAndNoDigest) {
  std::unique_ptr<Lbr> a = Make(1, "depot/missing.c", "1.1");
  Error e;
  EXPECT_EQ(Lbr::FileSize(a.get(), &e), 0);
  EXPECT_TRUE(e.Test());

  Error d;
  StrBuf text("untouched");
  Lbr::Digest(a.get(), &text, nullptr, &d);
  EXPECT_TRUE(d.Test());
  EXPECT_STREQ(text.Text(), "untouched");

  Error p;
  std::unique_ptr<Lbr> purged = Make(5, "depot/gone.c", "1.2");
  EXPECT_EQ(Lbr::FileSize(purged.get(), &p), 0);
  EXPECT_TRUE(p.CheckId(MsgLbr::PurgedRevision));
}

TEST_F(LbrStreaming, CopyToFileWritesTheRevisionIntoALocalFile) {
  SetBufSize(5);
  std::unique_ptr<Lbr> a = Stored("hello, local file\n");
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  f->Set(StrRef("out.txt"));
  Error e;
  Lbr::CopyToFile(a.get(), f.get(), &e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(Slurp("out.txt"), "hello, local file\n");

  std::unique_ptr<Lbr> missing = Make(1, "depot/none.c", "1.1");
  Error m;
  f->Set(StrRef("out2.txt"));
  Lbr::CopyToFile(missing.get(), f.get(), &m);
  EXPECT_TRUE(m.Test());
}

TEST_F(LbrStreaming, CopyArchiveChecksInOnlyWhenEveryStepSucceeded) {
  SetBufSize(3);
  std::unique_ptr<Lbr> source = Stored("new content", "1.1");
  std::unique_ptr<Lbr> dest = Make(3, "depot/b.c", "1.4");
  Error e;
  Lbr::CopyArchive(dest.get(), source.get(), &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(Fetch(dest.get(), &e), "new content");

  // A source that cannot be read leaves the destination as it was.
  std::unique_ptr<Lbr> old = Make(1, "depot/c.c", "1.1");
  Store(old.get(), "old content", &e);
  ASSERT_FALSE(e.Test());
  for (int kind : {1, 5}) {
    SCOPED_TRACE(kind);
    std::unique_ptr<Lbr> bad = Make(kind, "depot/absent.c", "1.9");
    std::unique_ptr<Lbr> target = Make(1, "depot/c.c", "1.1");
    Error f;
    Lbr::CopyArchive(target.get(), bad.get(), &f);
    EXPECT_TRUE(f.Test());
    target.reset();
    EXPECT_EQ(Slurp("depot/c.c,d/1.1"), "old content");
  }
}

TEST_F(LbrStreaming, ReadContentCopiesWholeBlocksWhileTheyFit) {
  SetBufSize(4);
  std::unique_ptr<Lbr> a = Stored("abcdefghij");  // blocks abcd efgh ij
  struct {
    int room;
    int hex;
    const char* want;
  } cases[] = {
      {10, 0, "abcdefghij"},
      {64, 0, "abcdefghij"},
      {9, 0, "abcdefgh"},  // one byte short: the last block is left out
      {3, 0, ""},
      {20, 1, "6162636465666768696A"},
      {19, 1, "6162636465666768"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    std::string out(c.room, '\0');
    Error e;
    int n = Lbr::ReadContent(a.get(), &out[0], c.room, c.hex, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(out.substr(0, n), c.want);
  }
  std::unique_ptr<Lbr> missing = Make(1, "depot/none.c", "1.1");
  char buf[8];
  Error e;
  EXPECT_EQ(Lbr::ReadContent(missing.get(), buf, sizeof buf, 0, &e), 0);
  EXPECT_TRUE(e.Test());
}

TEST_F(LbrFactory, DescribeMakesANewTransferRowOfUnknownSize) {
  std::unique_ptr<Lbr> a = Make(3, "depot/main/a.c", "1.7");
  DmrLbr row;
  row.LSstatus = 3;
  row.LSdigest[0] = 9;
  row.LSwho = 42;
  Lbr::Describe(a.get(), row);
  EXPECT_EQ(row.LSfile, "//depot/x");
  EXPECT_EQ(row.LSrev, "1.7");
  EXPECT_EQ(row.LStype, 3);
  EXPECT_EQ(row.LSstatus, 0);
  EXPECT_EQ(row.LSdigest[0], 0);
  EXPECT_EQ(row.LSsize, -1);
  EXPECT_EQ(row.LSwho, 42);
}

// A size field of /proc/self/status in kB: VmHWM is the peak since the
// last reset, VmRSS the current size.
long StatusKb(const std::string& field) {
  std::ifstream s("/proc/self/status");
  std::string line;
  while (std::getline(s, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}
void ResetPeak() {
  std::ofstream c("/proc/self/clear_refs");
  c << "5";
}

TEST_F(LbrStreaming, LargeRevisionsStreamThroughAFewBuffers) {
  const int kMiB = 1 << 20;
  const int kSize = 100 * kMiB;
  SetBufSize(65536);
  std::unique_ptr<Lbr> a = Make(1, "depot/big.bin", "1.1");
  std::string block(kMiB, '\0');
  for (int i = 0; i < kMiB; ++i) block[i] = static_cast<char>((i % 2048) * 7919u >> 3);
  Error e;
  a->Open(LbrWrite, &e);
  for (int i = 0; i < kSize / kMiB && !e.Test(); ++i) {
    block[0] = static_cast<char>(i);
    a->Write(block.data(), kMiB, &e);
  }
  a->Close(&e);
  a->Checkin(&e);
  ASSERT_FALSE(e.Test());

  ResetPeak();
  long before = StatusKb("VmRSS");
  ASSERT_GT(before, 0);

  EXPECT_EQ(Lbr::FileSize(a.get(), &e), kSize);
  StrBuf digest;
  Lbr::Digest(a.get(), &digest, nullptr, &e);
  EXPECT_EQ(digest.Length(), 32);
  std::unique_ptr<Lbr> copy = Make(3, "depot/big.bin", "1.2");
  Lbr::CopyArchive(copy.get(), a.get(), &e);
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  f->Set(StrRef("big.out"));
  Lbr::CopyToFile(copy.get(), f.get(), &e);
  ASSERT_FALSE(e.Test());

  long growth = StatusKb("VmHWM") - before;
  // Holding the content would cost 100 MiB; a few buffers and the
  // compressor's state stay far below.
  EXPECT_LT(growth, 16 * 1024) << "peak grew by " << growth << " kB";

  StrBuf again;
  std::unique_ptr<Lbr> back = Make(7, "depot/big.bin", "1.2");
  EXPECT_LT(Lbr::FileSize(back.get(), &e), kSize / 4);  // stored compressed
  std::unique_ptr<FileSys> out(FileSys::Create(FileBinary));
  out->Set(StrRef("big.out"));
  Error d;
  out->Digest(&again, &d);
  EXPECT_STREQ(again.Text(), digest.Text());
}

}  // namespace

namespace {

using LbrRcsReadsTest = LbrRoot;

// Revision k of an archive of n: a line appended per revision, and every
// third revision an edit of an older line, so that revisions are many
// pieces of several texts.
std::string Revision(int k) {
  std::string s;
  for (int i = 1; i <= k; ++i)
    s += "line " + std::to_string(i) + (i % 3 == 0 && i * 2 <= k ? " edited" : "") + "\n";
  return s;
}

std::string RevName(int k) { return "1." + std::to_string(k); }

// Reads of many revisions of one archive inside a scope parse each file
// once, whatever order they are asked in, and give every revision's text
// and error as reads without the scope do.
TEST_F(LbrRcsReadsTest, ManyRevisionsOfAFileParseItOnce) {
  const int n = 60;
  for (const char* file : {"f", "g"})
    for (int k = 1; k <= n; ++k) {
      Error e;
      Store(Make(LbrKindRcs, file, RevName(k).c_str()).get(), Revision(k), &e);
      ASSERT_FALSE(e.Test()) << Text(e);
    }
  std::vector<int> oldestFirst, newestFirst, scattered;
  for (int k = 1; k <= n; ++k) {
    oldestFirst.push_back(k);
    newestFirst.push_back(n + 1 - k);
    scattered.push_back((k * 37) % n + 1);
  }
  // Walks of the two files' deltas from their heads: one each where every
  // read is further down the way of the one before, a step a revision.
  const struct {
    const char* name;
    std::vector<int> order;
    int walks;
  } cases[] = {{"oldest first", oldestFirst, 2}, {"newest first", newestFirst, 2}, {"scattered", scattered, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const long long before = RcsParseCount(), walks = LbrRcsReads::Walks(), steps = LbrRcsReads::Steps();
    {
      LbrRcsReads reads;
      for (int k : c.order)
        for (const char* file : {"f", "g"}) {
          Error e;
          EXPECT_EQ(Fetch(Make(LbrKindRcs, file, RevName(k).c_str()).get(), &e), Revision(k))
              << file << " " << k;
          EXPECT_FALSE(e.Test()) << Text(e);
        }
      EXPECT_EQ(RcsParseCount() - before, 2);
      if (c.walks >= 0) {
        EXPECT_EQ(LbrRcsReads::Walks() - walks, c.walks);
        EXPECT_EQ(LbrRcsReads::Steps() - steps, 2 * (n - 1));
      }
    }
    EXPECT_EQ(LbrRcsReads::Current(), nullptr);
    // A revision the archive lacks fails as it does without the scope.
    Error alone, inside;
    Fetch(Make(LbrKindRcs, "f", "1.99").get(), &alone);
    {
      LbrRcsReads reads;
      Fetch(Make(LbrKindRcs, "f", "1.99").get(), &inside);
    }
    ASSERT_TRUE(alone.Test());
    EXPECT_EQ(Text(inside), Text(alone));
  }
}

}  // namespace

namespace {

using LbrRcsEditsTest = LbrRoot;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    size_t next = nl == std::string::npos ? text.size() : nl + 1;
    out.push_back(text.substr(at, next - at));
    at = next;
  }
  return out;
}

// An archive that does not parse whole (its end cut off, inside the
// oldest revision's text) is parsed in a scope only once more for each
// revision a parse of its own can read; every read gives the text or the
// error a read without the scope gives.
TEST_F(LbrRcsReadsTest, AnArchiveThatDoesNotParseIsNotParsedAgainForItsError) {
  const int n = 8;
  for (int k = 1; k <= n; ++k) {
    Error e;
    Store(Make(LbrKindRcs, "f", RevName(k).c_str()).get(), Revision(k), &e);
    ASSERT_FALSE(e.Test()) << Text(e);
  }
  const std::string whole = Slurp("f,v");
  ASSERT_GT(whole.size(), 4u);
  Spit("f,v", whole.substr(0, whole.size() - 4));
  std::vector<std::string> revs;
  for (int k = 1; k <= n; ++k) revs.push_back(RevName(k));
  revs.push_back("1.99");
  revs.push_back("1.1.1.1");
  std::vector<std::string> alone;
  int readable = 0;
  for (const std::string& r : revs) {
    Error e;
    const std::string got = Fetch(Make(LbrKindRcs, "f", r.c_str()).get(), &e);
    alone.push_back(got + "|" + Text(e));
    readable += !e.Test();
  }
  // The cut reaches the oldest revision alone.
  ASSERT_EQ(readable, n - 1);
  const long long before = RcsParseCount();
  {
    LbrRcsReads reads;
    for (size_t i = 0; i < revs.size(); ++i) {
      Error e;
      const std::string got = Fetch(Make(LbrKindRcs, "f", revs[i].c_str()).get(), &e);
      EXPECT_EQ(got + "|" + Text(e), alone[i]) << revs[i];
    }
  }
  EXPECT_EQ(RcsParseCount() - before, 1 + readable);
}

// Past the bound of what a scope keeps, a read walks from the nearest
// revision kept above it, not from the head: the steps of reading every
// revision stay a few per read, in any order, and every text is right.
TEST_F(LbrRcsReadsTest, PastTheBoundAReadWalksFromTheNearestKept) {
  const int n = 60;
  for (int k = 1; k <= n; ++k) {
    Error e;
    Store(Make(LbrKindRcs, "f", RevName(k).c_str()).get(), Revision(k), &e);
    ASSERT_FALSE(e.Test()) << Text(e);
  }
  const long long saved = LbrRcsReads::keptLimit;
  // Room for a few of the revisions' pieces: a sixth of what all hold.
  LbrRcsReads::keptLimit = 200;
  std::vector<int> oldestFirst, scattered;
  for (int k = 1; k <= n; ++k) {
    oldestFirst.push_back(k);
    scattered.push_back((k * 37) % n + 1);
  }
  for (const std::vector<int>* o : {&oldestFirst, &scattered}) {
    const std::vector<int>& order = *o;
    const long long steps = LbrRcsReads::Steps();
    {
      LbrRcsReads reads;
      for (int k : order) {
        Error e;
        EXPECT_EQ(Fetch(Make(LbrKindRcs, "f", RevName(k).c_str()).get(), &e), Revision(k)) << k;
        EXPECT_FALSE(e.Test()) << Text(e);
      }
    }
    // From the head each time would be some n * n / 2.
    EXPECT_LT(LbrRcsReads::Steps() - steps, n * n / 4) << (o == &oldestFirst ? "oldest first" : "scattered");
  }
  LbrRcsReads::keptLimit = saved;
}

// Each revision of a history told by its delta from the one before is
// that revision: the runs both hold are equal lines, from the start of
// both to their ends, and the rest is the newer one's own lines. Asked
// oldest first, as annotate asks, the archive is walked once.
TEST_F(LbrRcsEditsTest, EachStepIsTheNewerRevisionFromTheDeltaAlone) {
  const struct {
    const char* name;
    std::vector<std::string> revisions;
  } histories[] = {
      {"appended", {"a\n", "a\nb\n", "a\nb\nc\n", "a\nb\nc\nd\n"}},
      {"edited in the middle", {"a\nb\nc\n", "a\nB\nc\n", "a\nc\n", "a\nx\ny\nc\n", "a\nx\nc\n"}},
      {"at the start", {"b\nc\n", "a\nb\nc\n", "c\n", "z\ny\nc\n"}},
      {"no last line feed", {"a\nb", "a\nbb", "a\nbb\nc", "a\nbb\nc\n", "a"}},
      {"emptied and refilled", {"a\nb\n", "", "b\n", "", "c\nd\n"}},
      {"emptied at the head", {"a\nb\n", "a\n", ""}},
      {"repeated lines", {"x\nx\n", "x\nx\nx\n", "x\ny\nx\n", "y\nx\nx\ny\n"}},
      {"quoted", {"@\n", "@@\n@\n", "a@b\n@@\n"}},
  };
  for (const auto& h : histories) {
    SCOPED_TRACE(h.name);
    const std::string file = std::string("f-") + std::to_string(&h - histories);
    const int n = static_cast<int>(h.revisions.size());
    for (int k = 1; k <= n; ++k) {
      Error e;
      Store(Make(LbrKindRcs, file.c_str(), RevName(k).c_str()).get(), h.revisions[k - 1], &e);
      ASSERT_FALSE(e.Test()) << Text(e);
    }
    const long long walks = LbrRcsReads::Walks();
    LbrRcsReads reads;
    Error e;
    EXPECT_EQ(Fetch(Make(LbrKindRcs, file.c_str(), RevName(1).c_str()).get(), &e), h.revisions[0]);
    for (int k = 2; k <= n; ++k) {
      SCOPED_TRACE(k);
      std::vector<Snake> same;
      StrBuf added;
      std::unique_ptr<Lbr> older = Make(LbrKindRcs, file.c_str(), RevName(k - 1).c_str());
      std::unique_ptr<Lbr> newer = Make(LbrKindRcs, file.c_str(), RevName(k).c_str());
      ASSERT_TRUE(reads.Edits(older.get(), newer.get(), &same, &added));
      const std::vector<std::string> a = Lines(h.revisions[k - 2]), b = Lines(h.revisions[k - 1]);
      const std::vector<std::string> own = Lines(std::string(added.Text(), added.Length()));
      ASSERT_FALSE(same.empty());
      EXPECT_EQ(same.front().x, 0);
      EXPECT_EQ(same.front().y, 0);
      EXPECT_EQ(same.back().u, static_cast<int>(a.size()));
      EXPECT_EQ(same.back().v, static_cast<int>(b.size()));
      std::string made;
      size_t next = 0;
      for (const Snake* s = same.data(); s; s = s->next) {
        ASSERT_EQ(s->u - s->x, s->v - s->y);
        for (int i = 0; i < s->u - s->x; ++i) {
          EXPECT_EQ(a[static_cast<size_t>(s->x + i)], b[static_cast<size_t>(s->y + i)]);
          made += a[static_cast<size_t>(s->x + i)];
        }
        if (!s->next) break;
        EXPECT_LE(s->u, s->next->x);
        for (int l = s->v; l < s->next->y; ++l) {
          ASSERT_LT(next, own.size());
          made += own[next++];
        }
      }
      EXPECT_EQ(next, own.size());
      EXPECT_EQ(made, h.revisions[k - 1]);
    }
    EXPECT_EQ(LbrRcsReads::Walks() - walks, 1);
  }
}

// Only neighbours of one archive, read plainly, are told by a delta, and
// one revision twice (a lazy copy after its source) as all shared.
TEST_F(LbrRcsEditsTest, OtherPairsAreLeftToADiff) {
  for (const char* file : {"f", "g"})
    for (int k = 1; k <= 3; ++k) {
      Error e;
      Store(Make(LbrKindRcs, file, RevName(k).c_str()).get(), Revision(k), &e);
      ASSERT_FALSE(e.Test()) << Text(e);
    }
  Error e;
  Store(Make(LbrKindBinary, "b", "1.1").get(), Revision(1), &e);
  ASSERT_FALSE(e.Test()) << Text(e);
  const struct {
    const char* name;
    int olderKind;
    const char* olderFile;
    int olderRev;
    const char* newerFile;
    int newerRev;
    bool told;
  } cases[] = {
      {"neighbours", LbrKindRcs, "f", 2, "f", 3, true},
      {"one revision twice", LbrKindRcs, "f", 2, "f", 2, true},
      {"the head twice", LbrKindRcs, "f", 3, "f", 3, true},
      {"one between", LbrKindRcs, "f", 1, "f", 3, false},
      {"newest first", LbrKindRcs, "f", 3, "f", 2, false},
      {"other files", LbrKindRcs, "g", 2, "f", 3, false},
      {"not in the archive", LbrKindRcs, "f", 9, "f", 3, false},
      {"a single copy", LbrKindBinary, "b", 1, "f", 2, false},
  };
  LbrRcsReads reads;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Snake> same;
    StrBuf added;
    ASSERT_EQ(reads.Edits(Make(c.olderKind, c.olderFile, RevName(c.olderRev).c_str()).get(),
                          Make(LbrKindRcs, c.newerFile, RevName(c.newerRev).c_str()).get(), &same, &added),
              c.told);
    if (!c.told) continue;
    EXPECT_EQ(same.back().u, static_cast<int>(Lines(Revision(c.olderRev)).size()));
    EXPECT_EQ(same.back().v, static_cast<int>(Lines(Revision(c.newerRev)).size()));
  }
}

}  // namespace
