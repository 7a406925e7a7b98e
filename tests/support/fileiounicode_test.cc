/*
 * Checks the file types that translate between a file's character set and the UTF-8 a caller reads
 * and writes. FileUtf16 brings its own conversion and byte order mark, while FileUnicode converts
 * through the CharSetCvt given to Translator after Open. Characters may be split between calls, so
 * a cut one at the end shows up at Close when writing and in Read when reading. Failure messages
 * carry the line and the file, which the tests compare word for word.
 */
#include "support/fileiounicode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/charsetunicode.h"
#include "support/error.h"
#include "scratch_dir.h"

namespace {

std::string ReadRaw(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteRaw(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

// Takes the length explicitly because the texts hold zero bytes, at which a plain conversion from
// const char* would stop.
std::string S(const char* p, size_t n) { return std::string(p, n); }

std::unique_ptr<FileSys> Make(FileSysType type, const std::string& path) {
  std::unique_ptr<FileSys> f(FileSys::Create(type));
  f->Set(StrRef(path.c_str()));
  return f;
}

std::string ReadAll(FileSys* f, Error* e) {
  std::string out;
  char buf[777];
  int n;
  while ((n = f->Read(buf, sizeof(buf), e)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

std::string Message(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

// Enough mixed text to cross many buffer boundaries mid-character.
std::string MixedText() {
  std::string s;
  // Each round adds characters of one, two and three bytes. Every third round adds one of four
  // bytes, which takes a surrogate pair in UTF-16, and every tenth a newline: 36000 + 8000 + 600 =
  // 44600 bytes.
  for (int i = 0; i < 6000; ++i) {
    s += "a\xC3\xA9\xE2\x82\xAC";
    if (i % 3 == 0) s += "\xF0\x9F\x98\x80";
    if (i % 10 == 9) s += "\n";
  }
  return s;
}

TEST(FileIOUTF16, WritesMarkInHostOrder) {
  ASSERT_EQ(CharSetCvtUTF16::HostOrder(), 1) << "expectations below are little-endian";
  ScratchDir dir;
  // The literals are split after the mark because A is a hex digit and would be read as part of
  // the escape \xFE. The Windows line type adds a CR unit, so two characters written become three
  // units after the mark.
  const struct {
    FileSysType type;
    std::string want;
  } cases[] = {
      {FileUtf16, S("\xFF\xFE" "A\0\n\0", 6)},
      {FileUtf16 | FileLineWin, S("\xFF\xFE" "A\0\r\0\n\0", 8)},
  };
  for (const auto& c : cases) {
    const std::string path = dir / "w16";
    auto f = Make(c.type, path);
    Error e;
    f->Open(OpenWrite, &e);
    f->Write("A\n", 2, &e);
    f->Close(&e);
    ASSERT_FALSE(e.Test()) << Message(e);
    EXPECT_EQ(ReadRaw(path), c.want);
  }
}

TEST(FileIOUTF16, ReadsEitherOrderAndLongText) {
  ScratchDir dir;
  const std::string path = dir / "r16";
  // The first text is big-endian. Its pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600, which is F0 9F 98 80 in UTF-8. A file with nothing but the mark is an empty text and
  // no error.
  const struct {
    std::string raw;
    std::string want;
  } cases[] = {
      {S("\xFE\xFF\0A\0\n\xD8\x3D\xDE\x00", 10), "A\n\xF0\x9F\x98\x80"},
      {S("\xFF\xFE" "A\0\n\0", 6), "A\n"},
      {S("\xFF\xFE", 2), ""},
  };
  for (const auto& c : cases) {
    WriteRaw(path, c.raw);
    auto f = Make(FileUtf16, path);
    Error e;
    f->Open(OpenRead, &e);
    EXPECT_EQ(ReadAll(f.get(), &e), c.want);
    EXPECT_FALSE(e.Test()) << Message(e);
    f->Close(&e);
  }

  // Written and read back through the buffers, characters split anywhere.
  const std::string text = MixedText();
  auto w = Make(FileUtf16, path);
  Error e;
  w->Open(OpenWrite, &e);
  // A step of 1001 cuts characters: the first write ends after the first byte of a three-byte one,
  // which has to be held until the next write.
  for (size_t at = 0; at < text.size(); at += 1001)
    w->Write(text.data() + at, static_cast<int>(std::min<size_t>(1001, text.size() - at)), &e);
  w->Close(&e);
  ASSERT_FALSE(e.Test()) << Message(e);
  auto r = Make(FileUtf16, path);
  r->Open(OpenRead, &e);
  EXPECT_EQ(ReadAll(r.get(), &e), text);
  EXPECT_FALSE(e.Test()) << Message(e);
}

TEST(FileIOUTF16, SetResetsContentCharSet) {
  auto f = Make(FileUtf16, "/nonexistent/x");
  EXPECT_EQ(f->contentCharSet, 17);
  f->contentCharSet = 1;
  // Set puts the value back, so a caller's own contentCharSet has to be assigned after the path.
  f->Set(StrRef("/nonexistent/y"));
  EXPECT_EQ(f->contentCharSet, 17);
}

TEST(FileIOUnicode, ReportsLineAndFileOfBadText) {
  ScratchDir dir;
  const std::string path = dir / "bad";
  const struct {
    int charSet;
    std::string raw;
  } cases[] = {
      {18, "one\ntwo\nth\xFFree\n"},
      {13, S("1\0\n\0" "2\0\n\0" "3\0\x00\xDC\n\0", 14)},
  };
  for (const auto& c : cases) {
    WriteRaw(path, c.raw);
    auto f = Make(FileUnicode, path);
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(static_cast<CharSetApi::CharSet>(c.charSet),
                                                        CharSetApi::UTF_8));
    Error e;
    f->Open(OpenRead, &e);
    f->Translator(cvt.get());
    char buf[100];
    // The two good lines before the bad one are not handed out by this call; the read as a whole
    // gives -1.
    EXPECT_EQ(f->Read(buf, sizeof(buf), &e), -1) << c.charSet;
    ASSERT_TRUE(e.Test());
    EXPECT_EQ(Message(e), "Translation of file content failed near line 3 file " + path) << c.charSet;
    f->Close(&e);
  }
}

TEST(FileIOUnicode, WritesThroughConverterAndDropsPartialTail) {
  ScratchDir dir;
  const std::string path = dir / "out";
  auto f = Make(FileUnicode, path);
  std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindCvt(CharSetApi::UTF_8, CharSetApi::UTF_16_BE_BOM));
  Error e;
  f->Open(OpenWrite, &e);
  f->Translator(cvt.get());
  // The three bytes E2 82 AC are split over the two writes and must come out as the one unit 20
  // AC. The closing C3 has no second byte.
  f->Write("x\xE2\x82", 3, &e);
  f->Write("\xAC" "y\xC3", 3, &e);
  f->Close(&e);
  // The message is set although Test is false, so a dropped tail does not count as a failure and
  // the text before it stays written.
  EXPECT_FALSE(e.Test());
  // The cut last character is dropped and reported at close.
  EXPECT_EQ(Message(e), "Partial character in translation");
  EXPECT_EQ(ReadRaw(path), S("\xFE\xFF\0x\x20\xAC\0y", 8));

  // Without a converter the bytes pass unchanged; an invalid character in
  // the UTF-8 given is refused on the way out.
  auto g = Make(FileUnicode, path);
  Error e2;
  g->Open(OpenWrite, &e2);
  g->Write("raw\xFF", 4, &e2);
  g->Close(&e2);
  EXPECT_EQ(ReadRaw(path), "raw\xFF");
  std::unique_ptr<CharSetCvt> to16(CharSetCvt::FindCvt(CharSetApi::UTF_8, CharSetApi::UTF_16_LE));
  Error e3;
  g->Open(OpenWrite, &e3);
  g->Translator(to16.get());
  g->Write("ok\n\xF8\x80\x80\x80\x80", 8, &e3);
  g->Close(&e3);
  EXPECT_TRUE(e3.Test());
  EXPECT_EQ(Message(e3), "Translation of file content failed near line 2 file " + path);
}

// The content read is not the file's whole: an error naming the file, as
// for a byte the set cannot read, and never a quiet end of the file.
TEST(FileIOUnicode, TruncatedFileEndsWithPartialCharacterError) {
  ScratchDir dir;
  const std::string path = dir / "odd";
  // The first text ends in half a 16-bit unit, the second has two bytes of a three-byte character,
  // and the others end after the first byte of a two-byte one.
  const struct {
    FileSysType type;
    int charSet;  // for FileUnicode, the file's set
    std::string raw;
  } cases[] = {
      {FileUtf16, 0, S("\xFF\xFE" "A\0B", 5)},
      {FileUnicode, 1, "abc\xE6\x97"},
      {FileUnicode, 1, "\xC3"},
      {FileUnicode, 4, "\x93\xFA\x96\x7B\x93"},
      {FileUnicode, 28, "\xD6\xD0\xD6"},
  };
  for (const auto& c : cases) {
    WriteRaw(path, c.raw);
    auto f = Make(c.type, path);
    // The reader a client gives its files: the reverse of its writer.
    std::unique_ptr<CharSetCvt> to, cvt;
    if (c.charSet) {
      // FindCvt gives the converter from UTF-8 to the file's set, and ReverseCvt turns that into
      // the reading direction. Set 0 skips this, as FileUtf16 needs no converter from outside.
      to.reset(CharSetCvt::FindCvt(CharSetApi::UTF_8, static_cast<CharSetApi::CharSet>(c.charSet)));
      cvt.reset(to->ReverseCvt());
    }
    Error e;
    f->Open(OpenRead, &e);
    if (cvt) f->Translator(cvt.get());
    ReadAll(f.get(), &e);
    EXPECT_TRUE(e.Test()) << c.raw;
    EXPECT_EQ(Message(e),
              "Translation of file content failed: partial character at the end near line 1 file " +
                  path)
        << c.raw;
    Error ce;
    f->Close(&ce);
  }
}

}  // namespace
