#include "support/fileiobuffer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/error.h"
#include "support/lockfile.h"
#include "tests/support/filetest.h"

namespace {

FileSysType TextType(LineType lt) {
  static const int field[] = {FileLineUnix, FileLineMac, FileLineWin, FileLineShare};
  return FileText | field[lt];
}

// Reads the whole file in chunks of chunk bytes with a buffer of bufSize.
std::string ReadAll(const std::string& path, LineType lt, unsigned long bufSize, int chunk) {
  FilePtr f = MakeFile(TextType(lt), path);
  f->SetBufferSize(bufSize);
  Error e;
  f->Open(OpenRead, &e);
  std::string out;
  std::vector<char> buf(static_cast<size_t>(chunk));
  for (;;) {
    int n = f->Read(buf.data(), chunk, &e);
    if (n <= 0) break;
    out.append(buf.data(), static_cast<size_t>(n));
  }
  f->Close(&e);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  return out;
}

// An append file opened for write on a log that holds before; null, with
// the failure reported, when it cannot be opened.
FilePtr OpenLogHolding(const std::string& log, const std::string& before) {
  WriteRaw(log, before);
  FilePtr f = MakeFile(FileAppend, log);
  f->perms = PermReadWrite;
  Error e;
  f->Open(OpenWrite, &e);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  if (e.Test()) f.reset();
  return f;
}

struct Translation {
  LineType line;
  std::string disk;
  std::string memory;
};

const Translation kReads[] = {
    {LineLf, "a\r\nb\rc\n", "a\r\nb\rc\n"},
    {LineCr, "x\ry\r", "x\ny\n"},
    {LineCr, "x\ny", "x\ny"},
    {LineCrLf, "a\r\nb", "a\nb"},
    {LineCrLf, "a\rb", "a\rb"},
    {LineCrLf, "a\r", "a\r"},
    {LineCrLf, "a\r\r\nb\n", "a\r\nb\n"},
    {LineShare, "a\rb\r\nc\n", "a\nb\nc\n"},
    {LineShare, "\r\r\n\n", "\n\n\n"},
};

// Every split of the bytes between buffer fills and between reads gives the
// same result.
TEST(FileIOBufferRead, TranslatesLineEndsAcrossEverySplit) {
  FileTestDir d;
  for (const Translation& t : kReads) {
    WriteRaw(d.Path("f"), t.disk);
    for (unsigned long bs = 1; bs <= 8; ++bs)
      for (int chunk = 1; chunk <= 7; ++chunk)
        ASSERT_EQ(ReadAll(d.Path("f"), t.line, bs, chunk), t.memory)
            << "line type " << t.line << " disk " << testing::PrintToString(t.disk)
            << " buffer " << bs << " chunk " << chunk;
    EXPECT_EQ(ReadAll(d.Path("f"), t.line, 4096, 4096), t.memory);
  }
}

const Translation kWrites[] = {
    {LineLf, "x\ny\r\n", "x\ny\r\n"},
    {LineShare, "x\ny\n", "x\ny\n"},
    {LineCr, "x\r", "x\n"},
    {LineCr, "a\rb\r\r", "a\nb\n\n"},
    {LineCrLf, "x\r\n", "x\n"},
    {LineCrLf, "a\r\n\r\nb", "a\n\nb"},
};

TEST(FileIOBufferWrite, TranslatesLineEndsAcrossEverySplit) {
  FileTestDir d;
  for (const Translation& t : kWrites) {
    for (unsigned long bs = 1; bs <= 6; ++bs) {
      for (int chunk = 1; chunk <= 5; ++chunk) {
        std::string p = d.Path("f");
        unlink(p.c_str());
        FilePtr f = MakeFile(TextType(t.line), p);
        f->SetBufferSize(bs);
        f->perms = PermReadWrite;
        Error e;
        f->Open(OpenWrite, &e);
        for (size_t i = 0; i < t.memory.size(); i += static_cast<size_t>(chunk)) {
          std::string piece = t.memory.substr(i, static_cast<size_t>(chunk));
          f->Write(piece.data(), static_cast<int>(piece.size()), &e);
        }
        f->Close(&e);
        ASSERT_FALSE(e.Test()) << Fmt(e);
        ASSERT_EQ(ReadRaw(p), t.disk) << "line type " << t.line << " buffer " << bs
                                      << " chunk " << chunk;
      }
    }
  }
}

struct LineCase {
  LineType line;
  std::string disk;
  unsigned long bufSize;
  std::vector<std::pair<std::string, int>> lines;  // text and result, in order
};

TEST(FileIOBufferReadLine, SplitsLines) {
  const LineCase cases[] = {
      {LineCrLf, "a\r\n", 4096, {{"a", 1}, {"", 0}}},
      {LineCrLf, "a\r\nb", 4096, {{"a", 1}, {"b", -1}, {"", 0}}},
      // The first fill ends right after the CR.
      {LineCrLf, "x\na\rb\n", 4, {{"x", 1}, {"a\rb", 1}, {"", 0}}},
      {LineCrLf, "x\na\r\n", 4, {{"x", 1}, {"a", 1}, {"", 0}}},
      {LineCrLf, "a\r", 2, {{"a\r", -1}, {"", 0}}},
      {LineShare, "a\r\nb\n", 4096, {{"a", 1}, {"b", 1}, {"", 0}}},
      {LineLf, "a\r\n\nb", 4096, {{"a\r", 1}, {"", 1}, {"b", -1}, {"", 0}}},
      {LineCr, "a\rb\nc", 4096, {{"a", 1}, {"b", 1}, {"c", -1}, {"", 0}}},
      // Lines longer than the buffer come in pieces.
      {LineLf, "abcdef\n", 4, {{"abcd", -1}, {"ef", 1}, {"", 0}}},
      {LineCrLf, "abc\r\nd", 4, {{"abc", 1}, {"d", -1}, {"", 0}}},
      {LineLf, "", 4096, {{"", 0}}},
  };
  FileTestDir d;
  for (const LineCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "line type " << c.line << " disk "
                                    << testing::PrintToString(c.disk) << " buffer " << c.bufSize);
    WriteRaw(d.Path("f"), c.disk);
    FilePtr f = MakeFile(TextType(c.line), d.Path("f"));
    f->SetBufferSize(c.bufSize);
    Error e;
    f->Open(OpenRead, &e);
    StrBuf line;
    for (auto& want : c.lines) {
      EXPECT_EQ(f->ReadLine(&line, &e), want.second);
      EXPECT_EQ(std::string(line.Text(), line.Length()), want.first);
    }
    f->Close(&e);
    EXPECT_FALSE(e.Test());
  }
}

TEST(FileIOBufferPosition, TellCountsBufferedBytes) {
  FileTestDir d;
  FilePtr f = MakeFile(FileText, d.Path("f"));
  f->perms = PermReadWrite;
  Error e;
  f->Open(OpenWrite, &e);
  f->Write("0123456789", 10, &e);
  EXPECT_EQ(f->Tell(), 10);
  EXPECT_EQ(ReadRaw(d.Path("f")), "");  // nothing flushed yet
  f->Seek(2, &e);                        // flushes first
  EXPECT_EQ(ReadRaw(d.Path("f")), "0123456789");
  f->Write("ab", 2, &e);
  f->Close(&e);
  EXPECT_EQ(ReadRaw(d.Path("f")), "01ab456789");

  f->Open(OpenRead, &e);
  char buf[4];
  EXPECT_EQ(f->Read(buf, 3, &e), 3);
  EXPECT_EQ(f->Tell(), 3);
  f->Seek(8, &e);
  EXPECT_EQ(f->Read(buf, 4, &e), 2);
  EXPECT_EQ(std::string(buf, 2), "89");
  f->Close(&e);
  EXPECT_FALSE(e.Test());
}

TEST(FileIOBufferClose, DestroyingAnOpenWriterKeepsItsData) {
  FileTestDir d;
  {
    FilePtr f = MakeFile(FileText | FileLineWin, d.Path("f"));
    f->perms = PermReadWrite;
    Error e;
    f->Open(OpenWrite, &e);
    f->Write("kept\n", 5, &e);
  }
  EXPECT_EQ(ReadRaw(d.Path("f")), "kept\r\n");
}

TEST(FileIOBufferSize, FollowsTheTunableAndIgnoresChangesWhileOpen) {
  FileTestDir d;
  WriteRaw(d.Path("f"), "abcdef\n");
  FilePtr f = MakeFile(FileText, d.Path("f"));
  Error e;
  f->SetBufferSize(3);
  f->Open(OpenRead, &e);
  f->SetBufferSize(4096);  // ignored: open
  StrBuf line;
  EXPECT_EQ(f->ReadLine(&line, &e), -1);
  EXPECT_STREQ(line.Text(), "abc");
  f->Close(&e);
}

// --- lockFile ---

TEST(LockFile, ExclusiveAndSharedLocks) {
  FileTestDir d;
  WriteRaw(d.Path("f"), "");
  int a = open(d.Path("f").c_str(), O_RDWR);
  int b = open(d.Path("f").c_str(), O_RDWR);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);

  EXPECT_EQ(lockFile(a, 5), -1);
  EXPECT_EQ(lockFile(a, -1), -1);
  EXPECT_EQ(lockFile(a, LockExclusive), 0);
  EXPECT_EQ(lockFile(b, LockExclusiveNoWait), -1);
  EXPECT_EQ(lockFile(b, LockSharedNoWait), -1);
  EXPECT_EQ(lockFile(a, LockUnlock), 0);
  EXPECT_EQ(lockFile(a, LockShared), 0);
  EXPECT_EQ(lockFile(b, LockSharedNoWait), 0);
  EXPECT_EQ(lockFile(b, LockExclusiveNoWait), -1);
  EXPECT_EQ(lockFile(a, LockUnlock), 0);
  EXPECT_EQ(lockFile(b, LockExclusiveNoWait), 0);
  EXPECT_EQ(lockFile(-1, LockShared), -1);
  close(a);
  close(b);
}

// --- FileIOAppend ---

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// Appends count lines "<tag> <i>" to the log, one Write per line.
int AppendLines(const std::string& path, const std::string& tag, int count) {
  FileSys* f = FileSys::Create(FileAppend);
  f->Set(StrRef(path.c_str()));
  f->perms = PermReadWrite;
  Error e;
  f->Open(OpenWrite, &e);
  for (int i = 0; i < count && !e.Test(); ++i) {
    std::string line = tag + " " + std::to_string(i) + " " + std::string(40, 'x') + "\n";
    f->Write(line.data(), static_cast<int>(line.size()), &e);
  }
  f->Close(&e);
  bool failed = e.Test();
  delete f;
  return failed ? 1 : 0;
}

// Each line must be whole and appear exactly once.
void ExpectAllLines(const std::vector<std::string>& lines, const std::vector<std::string>& tags,
                    int count) {
  std::map<std::string, int> seen;
  for (const std::string& l : lines) ++seen[l];
  EXPECT_EQ(lines.size(), tags.size() * static_cast<size_t>(count));
  for (const std::string& tag : tags)
    for (int i = 0; i < count; ++i) {
      std::string line = tag + " " + std::to_string(i) + " " + std::string(40, 'x');
      ASSERT_EQ(seen[line], 1) << line;
    }
}

TEST(FileIOAppendTest, TwoProcessesLeaveWholeLines) {
  FileTestDir d;
  std::string log = d.Path("log");
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    if (kids[k] == 0) _exit(AppendLines(log, k ? "B" : "A", 1000));
    ASSERT_GT(kids[k], 0);
  }
  for (pid_t kid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(kid, &status, 0), kid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ExpectAllLines(Lines(ReadRaw(log)), {"A", "B"}, 1000);
}

TEST(FileIOAppendTest, RotationSendsTheNextLineToTheNewFile) {
  FileTestDir d;
  std::string log = d.Path("log"), old = d.Path("log.1");
  FilePtr writer = MakeFile(FileAppend, log);
  writer->perms = PermReadWrite;
  Error e;
  writer->Open(OpenWrite, &e);
  writer->Write("first\n", 6, &e);

  FilePtr rotator = MakeFile(FileAppend, log);
  rotator->perms = PermReadWrite;
  FilePtr target = MakeFile(FileBinary, old);
  rotator->Rename(target.get(), &e);
  ASSERT_FALSE(e.Test()) << Fmt(e);
  EXPECT_EQ(ModeOf(old) & 0222, 0);

  writer->Write("second\n", 7, &e);
  writer->Close(&e);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  EXPECT_EQ(ReadRaw(old), "first\n");
  EXPECT_EQ(ReadRaw(log), "second\n");
  EXPECT_EQ(writer->GetSize(), 7);
}

// Whatever happens to the rotated file between the rotation and a writer's
// next line, it stays read-only and the line goes to the new file at the
// path.
TEST(FileIOAppendTest, ARotatedLogStaysReadOnlyAndGetsNoMoreLines) {
  struct Case {
    const char* name;
    std::function<void(const std::string& old, FilePtr& bystander)> between;
    int oldMode;  // the rotated file's mode before the writer's next line
  } cases[] = {
      {"nothing", [](const std::string&, FilePtr&) {}, 0400},
      {"another handle opened before is closed",
       [](const std::string&, FilePtr& b) {
         Error e;
         b->Close(&e);
       },
       0400},
      {"another handle opened before is destroyed open",
       [](const std::string&, FilePtr& b) { b.reset(); }, 0400},
      {"the rotated file is made writable by hand",
       [](const std::string& old, FilePtr&) { chmod(old.c_str(), 0600); }, 0600},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileTestDir d;
    std::string log = d.Path("log"), old = d.Path("log.1");
    auto open = [&] {
      FilePtr f = MakeFile(FileAppend | FileModPrivate, log);
      f->perms = PermReadWrite;
      Error e;
      f->Open(OpenWrite, &e);
      EXPECT_FALSE(e.Test()) << Fmt(e);
      return f;
    };
    FilePtr writer = open(), bystander = open();
    Error e;
    writer->Write("first\n", 6, &e);

    FilePtr rotator = MakeFile(FileAppend | FileModPrivate, log);
    rotator->perms = PermReadWrite;
    FilePtr target = MakeFile(FileBinary | FileModPrivate, old);
    rotator->Rename(target.get(), &e);
    ASSERT_FALSE(e.Test()) << Fmt(e);
    c.between(old, bystander);
    EXPECT_EQ(ModeOf(old) & 0777, c.oldMode);

    writer->Write("second\n", 7, &e);
    writer->Close(&e);
    if (bystander) bystander->Close(&e);
    EXPECT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(ModeOf(old) & 0777, c.oldMode);
    EXPECT_EQ(ModeOf(log) & 0777, 0600);
    EXPECT_EQ(ReadRaw(old), "first\n");
    EXPECT_EQ(ReadRaw(log), "second\n");
  }
}

// Where the rotated name is on another file system the log is copied and
// then emptied; lines written meanwhile must land in one of the two files.
TEST(FileIOAppendTest, RotationByCopyLosesNoLine) {
  FileTestDir d;
  struct stat a, b;
  if (stat("/dev/shm", &b) < 0 || stat(d.Dir().c_str(), &a) < 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "needs a second file system at /dev/shm";
  char tmpl[] = "/dev/shm/qxrotate.XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  std::string other = tmpl;

  std::string log = d.Path("log");
  const int count = 3000;
  pid_t kid = fork();
  if (kid == 0) _exit(AppendLines(log, "W", count));
  ASSERT_GT(kid, 0);

  std::string rotated;
  for (int r = 0; r < 20; ++r) {
    FilePtr rotator = MakeFile(FileAppend, log);
    rotator->perms = PermReadWrite;
    std::string name = other + "/log." + std::to_string(r);
    FilePtr target = MakeFile(FileBinary, name);
    Error e;
    rotator->Rename(target.get(), &e);
    EXPECT_FALSE(e.Test()) << Fmt(e);
    rotated += ReadRaw(name);
    unlink(name.c_str());
  }
  int status = 0;
  ASSERT_EQ(waitpid(kid, &status, 0), kid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  rmdir(other.c_str());

  ExpectAllLines(Lines(rotated + ReadRaw(log)), {"W"}, count);
}

// Another writer appends right after a failed append, so a failed append
// must leave nothing of its line behind.
TEST(FileIOAppendTest, AFailedAppendLeavesTheLogAsItWas) {
  const std::string first = "first\n";
  const std::string line = "a line that does not fit\n";
  for (int room : {0, 1, 9, static_cast<int>(line.size()) - 1}) {
    SCOPED_TRACE(room);
    FileTestDir d;
    std::string log = d.Path("log");
    FilePtr f = OpenLogHolding(log, first);
    ASSERT_TRUE(f);
    Error e;
    {
      FileSizeLimit full(static_cast<long long>(first.size()) + room);
      f->Write(line.data(), static_cast<int>(line.size()), &e);
    }
    EXPECT_TRUE(e.Test());
    EXPECT_EQ(Fmt(e).rfind("write: " + log + ": ", 0), 0u) << Fmt(e);
    EXPECT_EQ(ReadRaw(log), first);

    Error retry;
    f->Write(line.data(), static_cast<int>(line.size()), &retry);
    f->Close(&retry);
    EXPECT_FALSE(retry.Test()) << Fmt(retry);
    EXPECT_EQ(ReadRaw(log), first + line);
  }
}

// The pieces of one append in turn; the piece at failAt fails instead.
class Pieces : public FileAppendSource {
 public:
  Pieces(std::vector<std::string> p, size_t failAt) : pieces(std::move(p)), failAt(failAt) {}
  int Next(const char** piece, Error* e) override {
    if (next == failAt) {
      errno = EIO;
      e->Sys("read", "source");
      return -1;
    }
    if (next >= pieces.size()) return 0;
    *piece = pieces[next].data();
    return static_cast<int>(pieces[next++].size());
  }

 private:
  std::vector<std::string> pieces;
  size_t failAt;
  size_t next = 0;
};

// An append in pieces lands whole, an empty last piece included, or, when
// its source or a write fails at any piece, not at all.
TEST(FileIOAppendTest, AnAppendInPiecesLandsWholeOrNotAtAll) {
  const std::string first = "first\n";
  const std::vector<std::string> pieces = {"one ", std::string(5000, 'p'), " three\n", ""};
  const std::string whole = "one " + std::string(5000, 'p') + " three\n";
  struct Case {
    size_t failAt;
    long long room;  // bytes the file may grow by; -1: any
  };
  for (Case c : {Case{99, -1}, Case{0, -1}, Case{2, -1}, Case{3, -1}, Case{99, 100}}) {
    SCOPED_TRACE(std::to_string(c.failAt) + " " + std::to_string(c.room));
    FileTestDir d;
    std::string log = d.Path("log");
    FilePtr f = OpenLogHolding(log, first);
    ASSERT_TRUE(f);
    Error e;
    Pieces text(pieces, c.failAt);
    {
      FileSizeLimit full(c.room < 0 ? 1LL << 30 : static_cast<long long>(first.size()) + c.room);
      dynamic_cast<FileIOAppend*>(f.get())->WriteFrom(&text, &e);
    }
    const bool fails = c.failAt < pieces.size() || c.room >= 0;
    EXPECT_EQ(e.Test(), fails) << Fmt(e);
    EXPECT_EQ(ReadRaw(log), fails ? first : first + whole);
    f->Close(&e);
  }
}

// A file of whole lines loses what a killed writer left of a line before
// the next one goes in; a log that does not ask for it keeps every byte.
TEST(FileIOAppendTest, ATornLastLineIsCutBeforeTheNextAppend) {
  const std::string longTail(10000, 't');
  struct Case {
    std::string before;
    bool cut;
    std::string after;
  } cases[] = {
      {"", true, "next\n"},
      {"first\n", true, "first\nnext\n"},
      {"first\npart", true, "first\nnext\n"},
      {"part", true, "next\n"},
      {"first\nsecond\n" + longTail, true, "first\nsecond\nnext\n"},
      {"first\npart", false, "first\npartnext\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.substr(0, 20) + (c.cut ? " cut" : " kept"));
    FileTestDir d;
    std::string log = d.Path("log");
    WriteRaw(log, c.before);
    FilePtr f = MakeFile(FileAppend, log);
    if (c.cut) dynamic_cast<FileIOAppend*>(f.get())->CutTornLines();
    Error e;
    f->Open(OpenWrite, &e);
    f->Write("next\n", 5, &e);
    f->Close(&e);
    EXPECT_FALSE(e.Test()) << Fmt(e);
    EXPECT_EQ(ReadRaw(log), c.after);
  }
  // A writer's own earlier append does not hide a torn line that another
  // writer left after it.
  FileTestDir d;
  std::string log = d.Path("log");
  FilePtr f = MakeFile(FileAppend, log);
  dynamic_cast<FileIOAppend*>(f.get())->CutTornLines();
  Error e;
  f->Open(OpenWrite, &e);
  f->Write("first\n", 6, &e);
  FILE* other = fopen(log.c_str(), "a");
  ASSERT_TRUE(other);
  fputs("part", other);
  fclose(other);
  f->Write("next\n", 5, &e);
  f->Close(&e);
  EXPECT_FALSE(e.Test()) << Fmt(e);
  EXPECT_EQ(ReadRaw(log), "first\nnext\n");
}

// Blocks of lines that end with a line the reader takes for a block end:
// whole lines that no block end follows (what a killed writer left of a
// block) are no block, wherever the look starts, the file's start too.
TEST(FileIOAppendTest, WholeBlocksEndOnlyAtABlockEnd) {
  const FileIOAppend::BlockEnd isEnd = [](const char* line, int n) {
    return n == 3 && !strncmp(line, "END", 3);
  };
  const std::string block = "a\nb\nEND\n";
  struct Case {
    std::string text;
    size_t from;
    long long end;
  } cases[] = {
      {"", 0, 0},
      {block, 0, static_cast<long long>(block.size())},
      {block + "c\nd\n", 0, static_cast<long long>(block.size())},
      {block + "c\nd", 0, static_cast<long long>(block.size())},
      {"c\nd\n", 0, 0},
      {"c\nd\nEN", 0, 0},
      // From a place past the last block end: nothing whole after it.
      {block + "c\nd\n", block.size(), static_cast<long long>(block.size())},
      // A block end that begins at the place looked from.
      {block + "END\nc\n", block.size(), static_cast<long long>(block.size()) + 4},
      // A longer line that only ends in the end's text is none.
      {block + "xEND\n", 0, static_cast<long long>(block.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " from " + std::to_string(c.from));
    FileTestDir d;
    const std::string path = d.Path("log");
    WriteRaw(path, c.text);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(FileIOAppend::WholeBlocksEnd(fd, static_cast<long long>(c.from),
                                           static_cast<long long>(c.text.size()), isEnd),
              c.end);
    close(fd);
  }
}

TEST(FileIOAppendTest, GivesUpOnALogThatStaysReadOnly) {
  FileTestDir d;
  std::string log = d.Path("log");
  FilePtr f = MakeFile(FileAppend, log);
  f->perms = PermReadWrite;
  Error e;
  f->Open(OpenWrite, &e);
  ASSERT_EQ(chmod(log.c_str(), 0444), 0);
  f->Write("x\n", 2, &e);
  EXPECT_TRUE(e.Test());
  if (geteuid() == 0)
    EXPECT_EQ(Fmt(e), "Tired of waiting for " + log + " to be writeable.");
  else
    EXPECT_EQ(Fmt(e).rfind("open for write: " + log, 0), 0u) << Fmt(e);
  EXPECT_EQ(ReadRaw(log), "");
}

TEST(FileIOAppendTest, OpenFailureReportsTheMode) {
  FileTestDir d;
  FilePtr f = MakeFile(FileAppend, d.Path("nodir/log"));
  f->isTemp = 1;
  Error e;
  f->Open(OpenWrite, &e);
  EXPECT_EQ(Fmt(e).rfind("open for write: ", 0), 0u);
  EXPECT_EQ(f->isTemp, 0);
}

}  // namespace
