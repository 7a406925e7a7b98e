/*
 * Runs two gzip file types and the Gzip codec against the gzip program, hand-built members and
 * damaged data. FileGzip keeps gzip on disk and plain text in the caller's hands, while FileGunzip
 * does the reverse. The file tests write or read through an opened object, then compare with the
 * raw bytes, the gzip program's verdict or the expected text. Failures gather in an Error passed
 * along the calls, so it is checked after the steps that could set it.
 */
#include "support/fileiogzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/error.h"
#include "support/gzip.h"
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

// The path has to be set before Open. A failed open shows in e, as the object is returned either
// way.
std::unique_ptr<FileSys> Open(FileSysType type, const std::string& path, FileOpenMode mode,
                              Error* e) {
  std::unique_ptr<FileSys> f(FileSys::Create(type));
  f->Set(StrRef(path.c_str()));
  f->Open(mode, e);
  return f;
}

// Reads all of a file object in chunks of the given size.
std::string ReadAll(FileSys* f, Error* e, int chunk = 1000) {
  std::string out;
  std::string buf(static_cast<size_t>(chunk), '\0');
  for (;;) {
    // Zero and negative results both end the loop, so callers must look at e to tell the end from
    // a failure.
    const int n = f->Read(&buf[0], chunk, e);
    if (n <= 0) break;
    out.append(buf, 0, static_cast<size_t>(n));
  }
  return out;
}

std::string Sample(int n) {
  std::string s;
  unsigned int x = 12345;
  // Index 0 and every seventh one after it get a newline, the rest a letter from the upper bits of
  // x: Sample(8) is a newline, six letters and a newline. The fixed seed gives the same text in
  // each run.
  for (int i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    s += static_cast<char>(i % 7 ? 'a' + (x >> 16) % 26 : '\n');
  }
  return s;
}

// A gzip member made here with the given flag bytes spliced in.
std::string GzipWith(int flags, const std::string& between, const std::string& data) {
  z_stream z{};
  // Window bits of -15 ask zlib for bare deflate data, since the gzip header and trailer are put
  // on by hand below.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(data.size() + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                  static_cast<uInt>(data.size()));
  std::string g("\x1F\x8B\x08", 3);
  g += static_cast<char>(flags);
  g += std::string("\0\0\0\0\0\x03", 6);
  g += between + out;
  // Both trailer fields go low byte first, so a length of 8 is stored as 08 00 00 00.
  for (int i = 0; i < 4; ++i) g += static_cast<char>((crc >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) g += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
  return g;
}

TEST(FileIOGzip, EmptyFileIsAValidStream) {
  ScratchDir dir;
  const std::string path = dir / "empty.gz";
  Error e;
  auto f = Open(FileGzip, path, OpenWrite, &e);
  f->Close(&e);
  ASSERT_FALSE(e.Test());
  const std::string raw = ReadRaw(path);
  // Ten header bytes and eight trailer bytes make 18, before any deflate data is counted.
  ASSERT_GE(raw.size(), 18u);
  EXPECT_EQ(raw.substr(0, 10), std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03", 10));
  EXPECT_EQ(raw.substr(raw.size() - 8), std::string(8, '\0'));
  EXPECT_EQ(std::system(("gzip -t " + path).c_str()), 0);
}

TEST(FileIOGzip, OurFilesReadByGzipAndTheirsByUs) {
  ScratchDir dir;
  const std::string text = Sample(200000);
  const std::string ours = dir / "ours.gz";
  Error e;
  {
    // The loop makes 28 writes of 7001 bytes and a last one of 3972.
    auto f = Open(FileGzip, ours, OpenWrite, &e);
    // Uneven writes cross the buffer boundaries.
    for (size_t at = 0; at < text.size(); at += 7001)
      f->Write(text.data() + at, static_cast<int>(std::min<size_t>(7001, text.size() - at)), &e);
    f->Close(&e);
    ASSERT_FALSE(e.Test());
  }
  ASSERT_EQ(std::system(("gzip -dc " + ours + " > " + dir / "ours.out").c_str()), 0);
  EXPECT_EQ(ReadRaw(dir / "ours.out"), text);

  WriteRaw(dir / "theirs", text);
  ASSERT_EQ(std::system(("gzip -n9 " + dir / "theirs").c_str()), 0);
  for (int chunk : {333, 65536}) {
    auto f = Open(FileGzip, dir / "theirs.gz", OpenRead, &e);
    const std::string back = ReadAll(f.get(), &e, chunk);
    EXPECT_FALSE(e.Test()) << chunk;
    EXPECT_EQ(back, text) << chunk;
    f->Close(&e);
  }
  // gzip with the name it stores (flag 8).
  WriteRaw(dir / "named", "hello\n");
  ASSERT_EQ(std::system(("gzip " + dir / "named").c_str()), 0);
  auto f = Open(FileGzip, dir / "named.gz", OpenRead, &e);
  EXPECT_EQ(ReadAll(f.get(), &e), "hello\n");
  EXPECT_FALSE(e.Test());
}

TEST(FileIOGzip, HeaderFieldsAcrossReads) {
  const std::string data = "payload\n";
  const std::string longName = std::string(300, 'n') + '\0';
  // The extra field starts with its length, low byte first, so 0x80 0x00 is 128. Read as a signed
  // char, that low byte would be -128.
  std::string extra("\x80\x00", 2);
  extra += std::string(0x80, 'x');
  // The header CRC bytes 0x12 0x34 are not computed from the header, so the last case needs a
  // reader that does not check them.
  const struct {
    const char* what;
    std::string gz;
  } cases[] = {
      {"name of 300 bytes", GzipWith(8, longName, data)},
      {"extra of 0x80", GzipWith(4, extra, data)},
      {"comment and header crc", GzipWith(16 | 2, std::string("note\0\x12\x34", 7), data)},
  };
  ScratchDir dir;
  const std::string path = dir / "h.gz";
  for (const auto& c : cases) {
    WriteRaw(path, c.gz);
    Error e;
    std::unique_ptr<FileSys> f(FileSys::Create(FileGzip));
    f->Set(StrRef(path.c_str()));
    f->Open(OpenRead, &e);
    EXPECT_EQ(ReadAll(f.get(), &e), data) << c.what;
    EXPECT_FALSE(e.Test()) << c.what;
  }
}

TEST(Gzip, HeaderSplitAcrossCalls) {
  // The name crosses the point where the input window ends.
  const std::string gz = GzipWith(8, std::string(300, 'n') + '\0', "abc");
  Gzip g;
  Error e;
  char out[64];
  g.os = out;
  g.oe = out + sizeof(out);
  // The name and its zero byte fill offsets 10 to 310, and the windows start at 0, 150 and 300, so
  // the name is spread over three calls.
  for (size_t at = 0; at < gz.size() && !g.Finished(); at += 150) {
    g.is = gz.data() + at;
    g.ie = gz.data() + std::min(gz.size(), at + 150);
    // Uncompress itself moves g.is on. The window has to be used up here, because the next round
    // points g.is at new data.
    while (g.is < g.ie && g.Uncompress(&e)) {
    }
    ASSERT_FALSE(e.Test());
  }
  EXPECT_TRUE(g.Finished());
  EXPECT_EQ(std::string(out, g.os), "abc");
}

TEST(FileIOGzip, DamagedFilesFail) {
  ScratchDir dir;
  const std::string text = Sample(50000);
  const std::string good = GzipWith(0, "", text);
  std::string badCrc = good;
  badCrc[badCrc.size() - 6] ^= 1;
  std::string badLen = good;
  // This is the third byte of the length, so the stored 50000 turns into 115536 while the data and
  // CRC stay right.
  badLen[badLen.size() - 2] ^= 1;
  // The text that is not gzip is longer than a ten-byte header, so the wrong magic is met before
  // the end of the file.
  const struct {
    const char* what;
    std::string raw;
    const char* message;
  } cases[] = {
      {"cut in the deflate data", good.substr(0, good.size() / 2), "Unexpected end of file"},
      {"cut in the trailer", good.substr(0, good.size() - 3), "Unexpected end of file"},
      {"cut in the header", good.substr(0, 6), "Unexpected end of file"},
      {"not gzip", "plain text that is long enough", "Gzip magic header wrong!"},
      {"bad crc", badCrc, "Inflate failed!"},
      {"bad length", badLen, "Inflate failed!"},
  };
  for (const auto& c : cases) {
    const std::string path = dir / "bad.gz";
    WriteRaw(path, c.raw);
    Error e;
    auto f = Open(FileGzip, path, OpenRead, &e);
    ReadAll(f.get(), &e);
    ASSERT_TRUE(e.Test()) << c.what;
    StrBuf msg;
    e.Fmt(&msg);
    EXPECT_NE(std::string(msg.Text()).find(c.message), std::string::npos) << c.what << ": " << msg.Text();
  }
}

TEST(FileIOGunzip, RoundTripThroughTwoObjects) {
  ScratchDir dir;
  const std::string text = Sample(150000);
  WriteRaw(dir / "plain", text);
  Error e;
  auto in = Open(FileGunzip, dir / "plain", OpenRead, &e);
  auto out = Open(FileGunzip, dir / "copy", OpenWrite, &e);
  std::string gz;
  char buf[3000];
  int n;
  while ((n = in->Read(buf, sizeof(buf), &e)) > 0) {
    gz.append(buf, static_cast<size_t>(n));
    // The object open for writing takes the gzip bytes just delivered and stores the plain text;
    // gz keeps a copy for the checks below.
    out->Write(buf, n, &e);
  }
  ASSERT_FALSE(e.Test());
  out->Close(&e);
  in->Close(&e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(ReadRaw(dir / "copy"), text);
  // What it delivered is a gzip stream the gzip program accepts.
  WriteRaw(dir / "delivered.gz", gz);
  EXPECT_EQ(std::system(("gzip -t " + dir / "delivered.gz").c_str()), 0);

  // A stream that stops early is reported when the file is closed.
  auto cut = Open(FileGunzip, dir / "cut", OpenWrite, &e);
  // Half a stream is no error yet, as more could follow in another Write.
  cut->Write(gz.data(), static_cast<int>(gz.size() / 2), &e);
  EXPECT_FALSE(e.Test());
  cut->Close(&e);
  EXPECT_TRUE(e.Test());
}

}  // namespace
