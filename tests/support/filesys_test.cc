#include "support/filesys.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/charset.h"
#include "support/fileio.h"
#include "support/fileiobuffer.h"
#include "support/signaler.h"
#include "support/tunable.h"
#include "tests/support/filetest.h"

namespace {

enum class Cls { None, Binary, Buffer, Append, Symlink, Empty };

Cls ClassOf(FileSys* f) {
  if (!f) return Cls::None;
  if (dynamic_cast<FileIOAppend*>(f)) return Cls::Append;
  if (dynamic_cast<FileIOBuffer*>(f)) return Cls::Buffer;
  if (dynamic_cast<FileIOBinary*>(f)) return Cls::Binary;
  if (dynamic_cast<FileIOSymlink*>(f)) return Cls::Symlink;
  if (dynamic_cast<FileIOEmpty*>(f)) return Cls::Empty;
  return Cls::None;
}

TEST(FileSysCreate, MakesTheClassOfTheKind) {
  struct Case {
    int code;
    Cls cls;
    LineType line;  // for the text classes
  } cases[] = {
      {0x0001, Cls::Buffer, LineLf},   {0x1001, Cls::Buffer, LineLf},
      {0x2001, Cls::Buffer, LineCr},   {0x3001, Cls::Buffer, LineCrLf},
      {0x4001, Cls::Buffer, LineShare}, {0x5001, Cls::Buffer, LineLf},
      {0xF001, Cls::Buffer, LineLf},   {0x0002, Cls::Binary, LineLf},
      {0x0562, Cls::Binary, LineLf},   {0x0006, Cls::Symlink, LineLf},
      {0x000B, Cls::Empty, LineLf},    {0x0011, Cls::Append, LineLf},
      {0x3011, Cls::Append, LineLf},   {0x0000, Cls::None, LineLf},
      {0x0004, Cls::None, LineLf},     {0x000F, Cls::None, LineLf},
      {0x0010, Cls::None, LineLf},     {0x0012, Cls::None, LineLf},
      {0x001F, Cls::None, LineLf},     {0x0205, Cls::None, LineLf},
      {0x0005, Cls::None, LineLf},     {0x0009, Cls::None, LineLf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    FilePtr f(FileSys::Create(static_cast<FileSysType>(c.code)));
    ASSERT_EQ(ClassOf(f.get()), c.cls);
    if (!f) continue;
    EXPECT_EQ(f->type, c.code);  // modifiers and line field kept
    if (auto* b = dynamic_cast<FileIOBuffer*>(f.get())) {
      EXPECT_EQ(b->GetLineType(), c.line);
    }
  }
}

TEST(FileSysCreate, FieldsStartClear) {
  FilePtr f(FileSys::Create(FileBinary));
  EXPECT_EQ(f->perms, PermReadOnly);
  EXPECT_EQ(f->modTime, 0);
  EXPECT_EQ(f->sizeHint, 0);
  EXPECT_EQ(f->checksum, nullptr);
  EXPECT_EQ(f->isTemp, 0);
  EXPECT_EQ(f->Path()->Length(), 0);
  EXPECT_EQ(f->GetFd(), -1);
}

TEST(FileSysPerm, OnlyRwIsReadWrite) {
  struct {
    const char* text;
    FilePerm perm;
  } cases[] = {{"rw", PermReadWrite}, {"rwx", PermReadOnly}, {"RW", PermReadOnly},
               {"r", PermReadOnly},   {"", PermReadOnly},    {nullptr, PermReadOnly}};
  for (auto& c : cases) EXPECT_EQ(FileSys::Perm(c.text), c.perm) << (c.text ? c.text : "null");
}

TEST(FileSysFileExists, FollowsLinks) {
  FileTestDir d;
  WriteRaw(d.Path("f"), "x");
  ASSERT_EQ(symlink("nowhere", d.Path("dangling").c_str()), 0);
  ASSERT_EQ(symlink("f", d.Path("good").c_str()), 0);

  EXPECT_FALSE(FileSys::FileExists(nullptr));
  EXPECT_FALSE(FileSys::FileExists(d.Path("missing").c_str()));
  EXPECT_FALSE(FileSys::FileExists(d.Path("dangling").c_str()));
  EXPECT_TRUE(FileSys::FileExists(d.Path("f").c_str()));
  EXPECT_TRUE(FileSys::FileExists(d.Path("good").c_str()));
  EXPECT_TRUE(FileSys::FileExists(d.Dir().c_str()));
}

TEST(FileIOEmptyTest, IsEmptyAndDoesNothing) {
  FileTestDir d;
  WriteRaw(d.Path("f"), "content");
  FilePtr f = MakeFile(FileEmpty, d.Path("f"));
  Error e;
  f->Open(OpenWrite, &e);
  f->Write("abc", 3, &e);
  char buf[8];
  EXPECT_EQ(f->Read(buf, sizeof buf, &e), 0);
  f->Close(&e);
  f->Truncate(&e);
  f->Chmod(PermReadWrite, &e);
  f->Unlink(&e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(f->Stat(), StatEmpty);
  EXPECT_EQ(f->StatModTime(), 0);
  EXPECT_EQ(f->GetSize(), 0);
  // The real file was never touched.
  EXPECT_EQ(ReadRaw(d.Path("f")), "content");
}

// --- CheckType ---

struct TypeCase {
  const char* name;
  std::string bytes;
  bool exec;
  int expect;
};

TEST(FileSysCheckType, ByContent) {
  const TypeCase cases[] = {
      {"plain text", "hello\nworld\n", false, 0x0001},
      {"executable text", "#!/bin/sh\necho\n", true, 0x0101},
      {"latin-1 without control bytes", "caf\xe9\n", false, 0x0001},
      {"four bytes GIF8 are text", "GIF8", false, 0x0001},
      {"GIF image", std::string("GIF89a\x01\x00", 8), false, 0x0402},
      {"JPEG", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), false, 0x0402},
      {"zip", std::string("PK\x03\x04\x14\x00", 6), false, 0x0402},
      {"gzip", std::string("\x1F\x8B\x08\x00\x00\x00", 6), false, 0x0402},
      {"executable gzip", std::string("\x1F\x8B\x08\x00\x00\x00", 6), true, 0x0102},
      {"five-byte PDF", "%PDF-", false, 0x0002},
      {"PDF", "%PDF-1.4\n", false, 0x0002},
      {"executable PDF", "%PDF-1.4\n", true, 0x0102},
      {"binary with NUL", std::string("ab\0cd\n", 6), false, 0x0002},
      {"executable binary", std::string("\x7F" "ELF\x02\x01", 6), true, 0x0102},
      {"compressed signature needs five bytes", std::string("\x1F\x8B\x08\x00", 4), false, 0x0002},
      {"UTF-16LE with mark", std::string("\xFF\xFE" "A\0B\0", 6), false, 0x000E},
      {"UTF-16 mark and four bytes", std::string("\xFF\xFE\x41\x00", 4), false, 0x000E},
      {"UTF-16BE with mark", std::string("\xFE\xFF\0A", 4), false, 0x000E},
      {"executable UTF-16", std::string("\xFF\xFE" "A\0", 4), true, 0x010E},
      {"UTF-32LE mark is not UTF-16", std::string("\xFF\xFE\0\0A\0\0\0", 8), false, 0x0002},
      {"UTF-8 with mark, no charset", "\xEF\xBB\xBFhi\n", false, 0x0001},
  };

  FileTestDir d;
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = d.Path("f");
    unlink(p.c_str());
    WriteRaw(p, c.bytes, c.exec ? 0755 : 0644);
    FilePtr f = MakeFile(FileBinary, p);
    f->contentCharSet = 0;
    EXPECT_EQ(f->CheckType(), c.expect);
  }
}

TEST(FileSysCheckType, EveryByteValueAtAnyPlaceOfALongerText) {
  // One byte changed in 100 of text, at the start, inside the blocks the
  // scan takes at once and in the last one: only the control bytes (0x00
  // to 0x08, 0x0E to 0x1F, 0x7F) make it binary.
  FileTestDir d;
  for (int at : {1, 37, 99}) {
    for (int c = 0; c < 256; ++c) {
      std::string bytes(100, 'a');
      bytes[static_cast<size_t>(at)] = static_cast<char>(c);
      const bool control = c <= 0x08 || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
      WriteRaw(d.Path("f"), bytes);
      FilePtr f = MakeFile(FileBinary, d.Path("f"));
      f->contentCharSet = 0;
      EXPECT_EQ(f->CheckType(), control ? 0x0002 : 0x0001) << "byte " << c << " at " << at;
    }
  }
}

TEST(FileSysCheckType, ByContentCharSet) {
  struct {
    const char* name;
    int charSet;
    std::string bytes;
    int expect;
  } cases[] = {
      {"utf8: ascii", 1, "plain\n", 0x0001},
      {"utf8: valid", 1, "caf\xC3\xA9\n", 0x000C},
      {"utf8-bom: valid", 18, "\xE2\x82\xAC 5\n", 0x000C},
      {"utf8: mark", 1, "\xEF\xBB\xBFx\n", 0x000C},
      {"utf8: cut off at the end", 1, "caf\xC3", 0x000C},
      {"utf8: latin-1", 1, "caf\xE9\n", 0x0002},
      {"utf8: overlong", 1, "a\xC0\x80\n", 0x0002},
      {"utf8: surrogate", 1, "a\xED\xA0\x80\n", 0x0002},
      {"utf8: above U+10FFFF", 1, "a\xF4\x90\x80\x80\n", 0x0002},
      {"utf8: control", 1, std::string("caf\xC3\xA9\0", 6), 0x0002},
      {"utf16le: ascii", 13, "hello\n", 0x0001},
      {"utf16le: utf8 mark", 13, "\xEF\xBB\xBFhi\xC3\xA9", 0x0001},
      {"utf16le: UTF-32 mark", 13, std::string("\xFF\xFE\0\0A\0\0\0", 8), 0x0002},
      {"utf16le: two zero bytes first", 13, std::string("\0\0A\0", 4), 0x0002},
      {"utf32le: mark", 20, std::string("\xFF\xFE\0\0A\0\0\0", 8), 0x000C},
      {"utf32be: mark", 21, std::string("\0\0\xFE\xFF\0\0\0A", 8), 0x000C},
      {"utf32: ascii", 24, "hello\n", 0x0001},
      {"iso8859-1: ascii", 2, "hello\n", 0x0001},
      {"iso8859-1: utf8 mark", 2, "\xEF\xBB\xBFhi\n", 0x0001},
      {"iso8859-1: control", 2, std::string("a\0b", 3), 0x0002},
  };
  FileTestDir d;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRaw(d.Path("f"), c.bytes);
    FilePtr f = MakeFile(FileBinary, d.Path("f"));
    f->contentCharSet = c.charSet;
    EXPECT_EQ(f->CheckType(), c.expect);
  }
}

std::string Utf16Le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Content without a mark is converted to UTF-8 and judged by what comes out.
TEST(FileSysCheckType, ConvertsWideAndEightBitContent) {
  std::string dense;
  for (int i = 0; i < 50; ++i) dense += std::string("\x41\x01", 2);  // U+0141 without a blank
  std::string sparse = Utf16Le(std::string(39, 'x') + " ");            // one blank in forty
  std::string thin = Utf16Le(std::string(40, 'x') + " ");              // one in forty-one
  struct {
    const char* name;
    int charSet;
    std::string bytes;
    int expect;
  } cases[] = {
      {"utf16le text", 13, Utf16Le("hello world\n"), 0x000C},
      {"utf16le, one blank in forty", 13, sparse, 0x000C},
      {"utf16le, fewer blanks", 13, thin, 0x0002},
      {"utf16le without blanks", 13, dense, 0x0002},
      {"utf32le text", 20, std::string("h\0\0\0i\0\0\0\n\0\0\0", 12), 0x000C},
      {"byte-copy set with high bytes", 25, "caf\xE9\n", 0x000C},
  };
  FileTestDir d;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRaw(d.Path("f"), c.bytes);
    FilePtr f = MakeFile(FileBinary, d.Path("f"));
    f->contentCharSet = c.charSet;
    EXPECT_EQ(f->CheckType(), c.expect);
  }
}

TEST(FileSysCreate, NewObjectsTakeTheProcessCharacterSet) {
  int saved = GlobalCharSet::globCharSet;
  GlobalCharSet::globCharSet = CharSetApi::UTF_8;
  FilePtr f(FileSys::Create(FileText));
  GlobalCharSet::globCharSet = saved;
  EXPECT_EQ(f->charSet, CharSetApi::UTF_8);
  EXPECT_EQ(f->contentCharSet, CharSetApi::UTF_8);
}

TEST(FileSysCheckType, ByStatus) {
  FileTestDir d;
  WriteRaw(d.Path("empty"), "", 0644);
  WriteRaw(d.Path("xempty"), "", 0755);
  WriteRaw(d.Path("x"), "text\n", 0755);
  ASSERT_EQ(symlink("nowhere", d.Path("dangling").c_str()), 0);
  ASSERT_EQ(symlink("x", d.Path("execlink").c_str()), 0);
  ASSERT_EQ(mkdir(d.Path("dir").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(d.Path("fifo").c_str(), 0644), 0);

  struct {
    const char* leaf;
    int expect;
  } cases[] = {
      {"empty", 0x000B},    {"xempty", 0x000B}, {"dangling", 0x0006}, {"execlink", 0x0006},
      {"missing", 0x0009},  {"dir", 0x0005},    {"fifo", 0x0008},
  };
  for (auto& c : cases) {
    FilePtr f = MakeFile(FileBinary, d.Path(c.leaf));
    EXPECT_EQ(f->CheckType(), c.expect) << c.leaf;
  }
}

TEST(FileSysCheckType, UnreadableFileCannotTell) {
  FileTestDir d;
  ASSERT_EQ(chmod(d.Dir().c_str(), 0755), 0);
  std::string p = d.Path("f");
  WriteRaw(p, "secret\n", 0000);
  // Root reads every file: look as an ordinary user.
  int status = RunInChild([&] {
    if (geteuid() == 0 && (setgid(65534) < 0 || setuid(65534) < 0)) return 1;
    FilePtr f = MakeFile(FileBinary, p);
    return f->CheckType() == 0x000A ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
}

TEST(FileSysCheckType, ScanSizeLimitsTheLook) {
  FileTestDir d;
  std::string bytes(100, 'a');
  bytes += std::string("\0\0", 2);
  WriteRaw(d.Path("f"), bytes);
  FilePtr f = MakeFile(FileBinary, d.Path("f"));

  EXPECT_EQ(f->CheckType(50), 0x0001);
  EXPECT_EQ(f->CheckType(), 0x0002);
  EXPECT_EQ(f->CheckType(1000), 0x0002);

  // An explicit setting wins over the caller's size.
  qxtunable.Set("filesys.binaryscan=50");
  EXPECT_EQ(f->CheckType(1000), 0x0001);
  qxtunable.Unset("filesys.binaryscan");
  EXPECT_EQ(f->CheckType(1000), 0x0002);
}

TEST(FileSysCheckType, ResourceForkProbeDecidesEmptyAndBinary) {
  FileTestDir d;
  WriteRaw(d.Path("empty"), "");
  WriteRaw(d.Path("bin"), std::string("ab\0cd\n", 6), 0755);
  WriteRaw(d.Path("text"), "text\n");

  FileSys::resourceForkProbe = [](const StrPtr&) { return true; };
  FilePtr e = MakeFile(FileBinary, d.Path("empty"));
  FilePtr b = MakeFile(FileBinary, d.Path("bin"));
  FilePtr t = MakeFile(FileBinary, d.Path("text"));
  int empty = e->CheckType(), bin = b->CheckType(), text = t->CheckType();
  FileSys::resourceForkProbe = nullptr;

  EXPECT_EQ(empty, 0x0202);
  EXPECT_EQ(bin, 0x0302);
  EXPECT_EQ(text, 0x0001);
  EXPECT_EQ(e->CheckType(), 0x000B);
}

// --- interrupt clean-up ---

TEST(FileSysInterrupt, DeletesTemporaryFilesOnly) {
  FileTestDir d;
  std::string temp = d.Path("temp"), kept = d.Path("kept");
  int status = RunInChild([&] {
    FileSys* t = FileSys::Create(FileBinary);
    t->Set(StrRef(temp.c_str()));
    t->isTemp = 1;
    FileSys* k = FileSys::Create(FileText);
    k->Set(StrRef(kept.c_str()));
    Error e;
    t->Open(OpenWrite, &e);
    k->Open(OpenWrite, &e);
    k->Write("x\n", 2, &e);
    // A deleted object must have left the list.
    FileSys* gone = FileSys::Create(FileBinary);
    delete gone;
    if (e.Test() || !Exists(temp)) return 2;
    signaler.Intr();
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(Exists(temp));
  EXPECT_TRUE(Exists(kept));
}

TEST(FileSysCleanupTest, DestroyingClosesAndDeletesATemporary) {
  FileTestDir d;
  std::string p = d.Path("t");
  {
    FilePtr f = MakeFile(FileBinary, p);
    f->isTemp = 1;
    f->perms = PermReadWrite;
    Error e;
    f->Open(OpenWrite, &e);
    ASSERT_FALSE(e.Test());
    ASSERT_TRUE(Exists(p));
  }
  EXPECT_FALSE(Exists(p));
}

}  // namespace
