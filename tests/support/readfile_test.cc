/*
 * Checks a reader that searches, compares, copies and translates the bytes of a file through a
 * buffer or, when asked, from a map. Most tests put it over an in-memory file whose contents, read
 * count and failures they control, with sizes chosen so that a run crosses from one buffer fill to
 * the next. The mapping tests use real files and a process-wide switch, which their fixture turns
 * off again. Results must not depend on where a fill ends, and Tell must agree with the bytes
 * consumed.
 */
#include "support/readfile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "support/filesys.h"
#include "support/tunable.h"
#include "tests/support/memfile.h"
#include "tests/support/scratch_dir.h"

namespace {

constexpr int kBuf = 4096;  // the smallest buffer the file tunable allows

TEST(ReadFile, MemchrWithoutTheByteConsumesTheWholeFile) {
  MemFile f(std::string(10000, 'x'));
  ReadFile r;
  Error e;
  r.Open(&f, &e);
  ASSERT_FALSE(e.Test());
  // A bound of -1 means no bound. When the byte is absent the result is the number of bytes passed
  // over, not an error value.
  EXPECT_EQ(r.Memchr('\n', -1), 10000);
  EXPECT_EQ(r.Read(), 0);
}

TEST(ReadFile, MemchrStopsOnTheByteAcrossBuffers) {
  std::string s(kBuf + 100, 'a');
  s[kBuf + 10] = '\n';
  MemFile f(s);
  ReadFile r;
  Error e;
  r.Open(&f, &e);
  EXPECT_EQ(r.Memchr('\n', 5), 5);  // bounded by n
  // The line feed is at kBuf + 10 and 5 bytes are already consumed, which leaves kBuf + 5. The
  // byte itself is not counted or consumed, so the Getc below returns it.
  EXPECT_EQ(r.Memchr('\n', -1), kBuf + 5);
  EXPECT_EQ(r.Getc(), '\n');
  EXPECT_EQ(r.Tell(), kBuf + 11);
}

TEST(ReadFile, MemcmpStopsAtTheShorterFile) {
  MemFile a("0123456789");
  MemFile b("0123456789abcdefghij");
  MemFile c("0123X56789");
  ReadFile ra, rb, rc;
  Error e;
  ra.Open(&a, &e);
  rb.Open(&b, &e);
  rc.Open(&c, &e);
  // All ten bytes of the shorter file match, and its end counts as equal although 20 were asked
  // for and the other file goes on.
  EXPECT_EQ(ra.Memcmp(&rb, 20), 0);
  // The first comparison left ra at its end, while rc has not moved from 0. The files then differ
  // at index 3, where '3' sorts before 'X'.
  ra.Seek(0);
  EXPECT_LT(ra.Memcmp(&rc, 10), 0);
}

TEST(ReadFile, MemcmpAcrossDifferentBufferRuns) {
  std::string s(3 * kBuf, 'q');
  s[2 * kBuf + 7] = 'r';
  MemFile a(s), b(s);
  b.data[2 * kBuf + 7] = 's';
  ReadFile ra, rb;
  Error e;
  ra.Open(&a, &e);
  rb.Open(&b, &e);
  rb.Seek(100);
  ra.Seek(100);
  // Starting at 100, this brings both readers to 2 * kBuf - 100, short of the difference at 2 *
  // kBuf + 7. The next call crosses it and finds 'r' below 's'.
  EXPECT_EQ(ra.Memcmp(&rb, 2 * kBuf - 200), 0);
  EXPECT_LT(ra.Memcmp(&rb, kBuf), 0);
}

TEST(ReadFile, CopiesUpToAByteAndByCount) {
  MemFile f("ab\ncd\nef");
  ReadFile r;
  Error e;
  r.Open(&f, &e);
  char buf[16] = {};
  // The stop byte is copied and counted, unlike with Memchr. Where the count runs out first, as in
  // the next call, the line feed stays unread and leads the following copy.
  EXPECT_EQ(r.Memccpy(buf, '\n', 16), 3);
  EXPECT_EQ(std::string(buf, 3), "ab\n");
  EXPECT_EQ(r.Memccpy(buf, '\n', 2), 2);
  EXPECT_EQ(std::string(buf, 2), "cd");
  EXPECT_EQ(r.Memcpy(buf, 16), 3);  // fewer at the end
  EXPECT_EQ(std::string(buf, 3), "\nef");
}

// Whole lines as far as the room allows, whether the cut falls in the
// first buffer fill or a later one, near the start of a fill or near its
// end, and a last line without its line feed.
TEST(ReadFile, CopyLinesStopsAfterItsLinesOrItsRoom) {
  // Comes to 28905 bytes, about seven buffers, and its last 12 bytes have no line feed.
  std::string text;
  for (int i = 1; i <= 3000; ++i) text += "line " + std::to_string(i) + "\n";
  text += "no line feed";
  const long long size = static_cast<long long>(text.size());
  struct Case {
    long long from;
    long long n;
    int lines;
  } cases[] = {
      {0, 100, 0},           {0, 100, 1},     {0, 100, 3},        {0, 5, 3},
      {0, kBuf, 400},        {0, kBuf, 470},  {0, 3 * kBuf, 900}, {kBuf - 3, 20, 2},
      {kBuf - 3, kBuf, 1},   {5, size, 3000}, {size - 30, 100, 5}, {size - 12, 100, 1},
  };
  for (const Case& c : cases) {
    MemFile f(text);
    ReadFile r;
    Error e;
    r.Open(&f, &e);
    r.Seek(c.from);
    // What it should copy: the room's bytes, cut after the lines-th line feed.
    std::string want = text.substr(static_cast<size_t>(c.from), static_cast<size_t>(c.n));
    int feeds = 0;
    size_t cut = 0;
    // A plain model of the result: it steps past one line feed at a time until enough are found or
    // the room holds no more.
    while (feeds < c.lines && (cut = want.find('\n', cut)) != std::string::npos) {
      ++cut;
      ++feeds;
    }
    // If the room ended before the lines did, want stays uncut and a partial line is expected too:
    // room 5 with 3 lines gives "line " and no feeds. A request for 0 lines gives nothing.
    if (feeds == c.lines) want.resize(c.lines ? cut : 0);
    std::string buf(static_cast<size_t>(c.n), '\0');
    // Goes in as the limit and comes back as the number of line feeds copied, which is 0 for the
    // last line alone.
    int lines = c.lines;
    long long n = r.CopyLines(&buf[0], c.n, &lines);
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(n)), want) << c.from << " " << c.n;
    EXPECT_EQ(lines, feeds) << c.from << " " << c.n;
    EXPECT_EQ(r.Tell(), c.from + n) << c.from << " " << c.n;
  }
}

TEST(ReadFile, TextcpyTranslatesLineEnds) {
  struct Case {
    LineType lt;
    std::string in;
    // room bounds the bytes written and count the bytes taken from the file. Joined pairs make
    // them differ: under LineCrLf 8 bytes in give 6 out, and the lone CR in the middle stays.
    long long room, count;
    std::string out;
    long long consumed;
  } cases[] = {
      {LineLf, "a\r\nb\rc\n", 100, 7, "a\r\nb\rc\n", 7},
      {LineCr, "a\rb\r", 100, 4, "a\nb\n", 4},
      {LineCrLf, "a\r\nb\rc\r\n", 100, 8, "a\nb\rc\n", 8},
      {LineShare, "x\r\n\r\n", 100, 5, "x\n\n", 5},
      {LineCrLf, "\r\nz", 1, 2, "\n", 2},   // room 1 takes the whole pair
      {LineCrLf, "ab\r\n", 100, 3, "ab\r", 3},  // the LF lies past the count
  };
  for (const Case& c : cases) {
    MemFile f(c.in);
    ReadFile r;
    Error e;
    r.Open(&f, &e);
    char buf[128];
    long long n = r.Textcpy(buf, c.room, c.count, c.lt);
    EXPECT_EQ(std::string(buf, n), c.out) << c.lt << " " << c.in;
    EXPECT_EQ(r.Tell(), c.consumed) << c.lt << " " << c.in;
  }
}

TEST(ReadFile, TextcpyJoinsCrLfSplitAcrossBufferFills) {
  // Puts the CR in the last byte of the first fill and the LF in the first byte of the second.
  std::string s(kBuf - 1, 'a');
  s += "\r\nb";
  MemFile f(s);
  ReadFile r;
  Error e;
  r.Open(&f, &e);
  std::string out(s.size(), '\0');
  long long n = r.Textcpy(&out[0], out.size(), s.size(), LineCrLf);
  // kBuf + 2 bytes went in and one pair became a single byte.
  ASSERT_EQ(n, kBuf + 1);
  EXPECT_EQ(out.substr(kBuf - 1, 2), "\nb");
  EXPECT_EQ(f.reads, 2);
}

TEST(ReadFile, SeekBackIntoTheBufferDoesNotReadAgain) {
  MemFile f(std::string(2 * kBuf, 'z') + "tail");
  ReadFile r;
  Error e;
  r.Open(&f, &e);
  r.Seek(kBuf);
  // Makes the reader fill its buffer from kBuf on, so that the read count taken next already
  // includes this fill.
  r.Memchr('t', 10);
  int reads = f.reads;
  r.Seek(kBuf + 2);
  EXPECT_EQ(r.Tell(), kBuf + 2);
  // Runs from kBuf + 2 exactly to 2 * kBuf, the last place that can be reached without another
  // read.
  EXPECT_EQ(r.Memchr('t', kBuf - 2), kBuf - 2);
  EXPECT_EQ(f.reads, reads);
  r.Seek(0);                  // outside: the file is read again
  EXPECT_EQ(r.Getc(), 'z');
  EXPECT_EQ(f.reads, reads + 1);
}

TEST(ReadFile, AReadErrorEndsTheDataAndIsKept) {
  MemFile f(std::string(3 * kBuf, 'k'));
  f.failAfter = 1;
  ReadFile r;
  Error e;
  r.Open(&f, &e);
  // A failed read looks like the end of the data: the count is merely short. A caller has to look
  // at the reader's error member to tell the two apart.
  EXPECT_EQ(r.Memchr('\n', -1), kBuf);
  EXPECT_EQ(r.Read(), 0);
  EXPECT_TRUE(r.error.Test());
  // The size ends up as what was really read, one buffer out of three.
  EXPECT_EQ(r.size, kBuf);
}

TEST(ReadFile, OpenFailureGoesToTheCaller) {
  MemFile f("x");
  f.failOpen = true;
  ReadFile r;
  Error e;
  r.Open(&f, &e);
  EXPECT_TRUE(e.Test());
  EXPECT_EQ(r.Getc(), -1);
}

// The server's reading: whole files mapped when their bytes are read as they
// are on disk, everything else through the buffer.
class ReadFileMapped : public ::testing::Test {
 protected:
  void SetUp() override { ReadFile::MapFiles(true); }
  void TearDown() override {
    // The switch and the tunable are shared by the whole process, and other tests here count on
    // unmapped reading.
    ReadFile::MapFiles(false);
    qxtunable.Unset("filesys.maxmap");
  }
  void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Every byte the reader gives, by Getc after a seek back to the start.
  static std::string All(ReadFile& r) {
    r.Seek(0);
    std::string out;
    // c is an int because Getc marks the end with a negative value, which a char could not tell
    // from byte 0xff.
    for (int c; (c = r.Getc()) >= 0;) out.push_back(static_cast<char>(c));
    return out;
  }
  ScratchDir dir;
};

TEST_F(ReadFileMapped, OnlyUntranslatedFilesWithinTheLimitAreMapped) {
  std::string big(3 * kBuf + 17, '\0');
  // 7 and 256 have no common factor, so the pattern runs through all 256 byte values, 0xff and
  // line ends included.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
  std::string large(300 * 1024, 'l');
  // The UTF-16 bytes get an explicit length because they hold NULs, and stand in two literals
  // because an a right after \xfe would be taken into the escape.
  struct Case {
    const char* what;
    FileSysType type;
    std::string disk;
    const char* maxmap;
    // 0 is reading through the buffer, 1 a real map, 2 a file read into memory whole.
    int mapped;
    std::string want;
  } cases[] = {
      // Small files are read into memory whole, larger ones mapped.
      {"binary", FileBinary, big, nullptr, 2, big},
      {"large", FileBinary, large, nullptr, 1, large},
      {"text with unix line ends", FileText | FileLineUnix, "a\r\nb\n", nullptr, 2, "a\r\nb\n"},
      {"text with windows line ends", FileText | FileLineWin, "a\r\nb\r\n", nullptr, 0, "a\nb\n"},
      {"utf-16", FileUtf16 | FileLineUnix, std::string("\xff\xfe" "a\0b\0", 6), nullptr, 0, "ab"},
      {"empty", FileBinary, "", nullptr, 0, ""},
      {"at the limit", FileBinary, "0123456789", "filesys.maxmap=10", 2, "0123456789"},
      {"over the limit", FileBinary, big, "filesys.maxmap=10", 0, big},
  };
  for (auto& c : cases) {
    // The tunable keeps its value from row to row, so rows without one must clear it.
    if (c.maxmap) qxtunable.Set(c.maxmap);
    else qxtunable.Unset("filesys.maxmap");
    std::string path = dir / "f";
    Put(path, c.disk);
    std::unique_ptr<FileSys> f(FileSys::Create(c.type));
    f->Set(StrRef(path.c_str()));
    ReadFile r;
    Error e;
    r.Open(f.get(), &e);
    ASSERT_FALSE(e.Test()) << c.what;
    EXPECT_EQ(r.mapped, c.mapped) << c.what;
    EXPECT_EQ(All(r), c.want) << c.what;
    // The position counts bytes as delivered: the Windows text row ends at 4, though its file has
    // 6 bytes.
    EXPECT_EQ(r.Tell(), static_cast<long long>(c.want.size())) << c.what;
    r.Close();
  }
}

TEST_F(ReadFileMapped, MappedFileSeeksAndCompares) {
  std::string s(2 * kBuf + 50, 'm');
  s[kBuf + 9] = '\n';
  std::string path = dir / "m";
  Put(path, s);
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  f->Set(StrRef(path.c_str()));
  ReadFile r;
  Error e;
  r.Open(f.get(), &e);
  // Without this the rest could pass through the buffer and show nothing about mapped files.
  ASSERT_NE(r.mapped, 0);
  EXPECT_EQ(r.Memchr('\n', -1), kBuf + 9);
  r.Seek(kBuf + 10);
  EXPECT_EQ(r.Tell(), kBuf + 10);
  EXPECT_EQ(r.Getc(), 'm');
  // Past the end reads nothing and never writes into the map.
  r.Seek(10 * kBuf);
  EXPECT_EQ(r.Getc(), -1);
  EXPECT_EQ(r.Read(), 0);
  r.Seek(1);
  MemFile other(s);
  ReadFile ro;
  ro.Open(&other, &e);
  ro.Seek(1);
  // Asks for one byte more than is left after offset 1; both readers end together, so the result
  // is 0 and r is at its end.
  EXPECT_EQ(r.Memcmp(&ro, static_cast<long long>(s.size())), 0);
  EXPECT_TRUE(r.Eof());
}

TEST(ReadFile, UnmappedUnlessTheServerAsks) {
  ScratchDir dir;
  std::string path = dir / "u";
  std::ofstream(path, std::ios::binary) << "plain";
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  f->Set(StrRef(path.c_str()));
  ReadFile r;
  Error e;
  r.Open(f.get(), &e);
  EXPECT_EQ(r.mapped, 0);
  EXPECT_EQ(r.Getc(), 'p');
}

// The disk size of a compressed file is no bound on what it reads as.
TEST(ReadFile, ACompressedFileReadsPastItsDiskSize) {
  ScratchDir dir;
  const std::string path = dir / "big.gz";
  const std::string data(5 * kBuf, 'z');
  Error e;
  {
    // The writer is closed and destroyed within this block, so the size taken below is that of the
    // finished file.
    std::unique_ptr<FileSys> w(FileSys::Create(FileGzip));
    w->Set(StrRef(path.c_str()));
    w->Open(OpenWrite, &e);
    w->Write(data.data(), static_cast<int>(data.size()), &e);
    w->Close(&e);
    ASSERT_FALSE(e.Test());
  }
  std::unique_ptr<FileSys> f(FileSys::Create(FileGzip));
  f->Set(StrRef(path.c_str()));
  // Makes sure the case is a real one: 20480 equal bytes must take less than one buffer on disk,
  // or a reader that stopped at the disk size could go unnoticed.
  ASSERT_LT(f->GetSize(), kBuf);
  ReadFile r;
  r.Open(f.get(), &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(r.Memchr('\n', -1), static_cast<long long>(data.size()));
  EXPECT_EQ(r.Read(), 0);
}

}  // namespace
