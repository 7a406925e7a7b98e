// The portable Apple file: the stream's data fork in the file, the other
// entries in the "%" header file beside it, and both kept together.

#include "support/fileioapple.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/error.h"
#include "tests/support/appletest.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Message(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  std::string s(b.Text(), static_cast<size_t>(b.Length()));
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::unique_ptr<FileSys> Apple(const std::string& path) {
  std::unique_ptr<FileSys> f(FileSys::Create(FileAppleBinary));
  f->Set(StrRef(path.c_str()));
  return f;
}

void WriteStream(FileSys* f, const std::string& s, int piece, Error* e) {
  f->Open(OpenWrite, e);
  for (size_t i = 0; i < s.size(); i += static_cast<size_t>(piece))
    f->Write(s.data() + i, static_cast<int>(std::min(s.size() - i, static_cast<size_t>(piece))), e);
  f->Close(e);
}

std::string ReadStream(FileSys* f, Error* e) {
  f->Open(OpenRead, e);
  std::string out;
  char buf[333];
  int n;
  while ((n = f->Read(buf, sizeof buf, e)) > 0) out.append(buf, static_cast<size_t>(n));
  f->Close(e);
  return out;
}

const std::string kInfo(32, 'i');

TEST(FileIOApple, DataForkInTheFileTheRestInTheHeader) {
  ScratchDir dir;
  const std::string path = dir / "f";
  const std::vector<Entry> entries = {{9, kInfo}, {4, ""}, {2, "resource"}, {1, "the data\n"}};
  auto f = Apple(path);
  Error e;
  WriteStream(f.get(), Stream(entries, true), 7, &e);
  ASSERT_FALSE(e.Test()) << Message(e);
  EXPECT_EQ(Slurp(path), "the data\n");
  EXPECT_EQ(Slurp(dir / "%f"), Stream({{9, kInfo}, {4, ""}, {2, "resource"}}, false));
  EXPECT_EQ(ReadStream(f.get(), &e), Stream(entries, true));
  EXPECT_FALSE(e.Test()) << Message(e);
  EXPECT_TRUE(static_cast<FileIOApple*>(f.get())->HasResourceFork());
}

TEST(FileIOApple, StreamWithoutDataForkLeavesAnEmptyFile) {
  ScratchDir dir;
  auto f = Apple(dir / "g");
  Error e;
  WriteStream(f.get(), Stream({{9, kInfo}}, false), 1000, &e);
  ASSERT_FALSE(e.Test()) << Message(e);
  EXPECT_EQ(Slurp(dir / "g"), "");
  EXPECT_EQ(ReadStream(f.get(), &e), Stream({{9, kInfo}, {1, ""}}, true));
  EXPECT_FALSE(static_cast<FileIOApple*>(f.get())->HasResourceFork());
}

TEST(FileIOApple, Failures) {
  ScratchDir dir;
  {
    // A plain file without its header.
    std::ofstream(dir / "plain") << "x";
    auto f = Apple(dir / "plain");
    Error e;
    ReadStream(f.get(), &e);
    EXPECT_NE(Message(e).find("Unable to read AppleDouble Header."), std::string::npos) << Message(e);
  }
  {
    // A broken stream stops the write with the stream's error.
    auto f = Apple(dir / "bad");
    Error e;
    WriteStream(f.get(), "not a stream at all, longer than a header", 100, &e);
    EXPECT_NE(Message(e).find("Bad AppleSingle/Double header."), std::string::npos) << Message(e);
    EXPECT_FALSE(FileSys::FileExists((dir / "%bad").c_str()));
  }
  {
    // A header in a folder that cannot be written.
    auto f = Apple(dir / "no/such");
    Error e;
    WriteStream(f.get(), Stream({{9, kInfo}}, false), 100, &e);
    EXPECT_TRUE(e.Test());
  }
}

TEST(FileIOApple, BothFilesMoveTogether) {
  ScratchDir dir;
  auto f = Apple(dir / "a");
  Error e;
  f->modTime = 1000000000;
  f->perms = PermReadWrite;
  WriteStream(f.get(), Stream({{9, kInfo}, {1, "d"}}, true), 100, &e);
  ASSERT_FALSE(e.Test()) << Message(e);
  EXPECT_EQ(f->StatModTime(), 1000000000);
  EXPECT_TRUE(f->Stat() & StatExists);
  auto target = Apple(dir / "b");
  f->Rename(target.get(), &e);
  ASSERT_FALSE(e.Test()) << Message(e);
  EXPECT_FALSE(FileSys::FileExists((dir / "a").c_str()));
  EXPECT_FALSE(FileSys::FileExists((dir / "%a").c_str()));
  EXPECT_EQ(Slurp(dir / "b"), "d");
  EXPECT_EQ(Slurp(dir / "%b"), Stream({{9, kInfo}}, false));
  target->Unlink(&e);
  EXPECT_FALSE(e.Test()) << Message(e);
  EXPECT_FALSE(FileSys::FileExists((dir / "b").c_str()));
  EXPECT_FALSE(FileSys::FileExists((dir / "%b").c_str()));
  EXPECT_FALSE(target->Stat() & StatExists);
}

TEST(FileIOApple, PlainRenameTargetAndPermissionsCoverBothFiles) {
  ScratchDir dir;
  auto f = Apple(dir / "a");
  Error e;
  f->perms = PermReadOnly;
  WriteStream(f.get(), Stream({{9, kInfo}, {1, "d"}}, true), 100, &e);
  ASSERT_FALSE(e.Test()) << Message(e);
  EXPECT_TRUE(f->HasOnlyPerm(PermReadOnly));
  // One file of the pair with other bits fails the check.
  ASSERT_EQ(chmod((dir / "%a").c_str(), 0644), 0);
  EXPECT_FALSE(f->HasOnlyPerm(PermReadOnly));
  ASSERT_EQ(chmod((dir / "%a").c_str(), 0444), 0);
  ASSERT_EQ(chmod((dir / "a").c_str(), 0644), 0);
  EXPECT_FALSE(f->HasOnlyPerm(PermReadOnly));
  ASSERT_EQ(chmod((dir / "a").c_str(), 0444), 0);

  // The later of the two times is the file's.
  struct timeval older[2] = {{1000, 0}, {1000, 0}}, newer[2] = {{2000, 0}, {2000, 0}};
  ASSERT_EQ(utimes((dir / "a").c_str(), older), 0);
  ASSERT_EQ(utimes((dir / "%a").c_str(), newer), 0);
  EXPECT_EQ(f->StatModTime(), 2000);

  // A plain target still gets the header beside it.
  std::unique_ptr<FileSys> plain(FileSys::Create(FileBinary));
  plain->Set(StrRef((dir / "b").c_str()));
  f->Rename(plain.get(), &e);
  ASSERT_FALSE(e.Test()) << Message(e);
  EXPECT_FALSE(FileSys::FileExists((dir / "a").c_str()));
  EXPECT_FALSE(FileSys::FileExists((dir / "%a").c_str()));
  EXPECT_EQ(Slurp(dir / "b"), "d");
  EXPECT_EQ(Slurp(dir / "%b"), Stream({{9, kInfo}}, false));
}

TEST(FileIOApple, EmptyOnlyWithoutAResourceFork) {
  ScratchDir dir;
  auto withRes = Apple(dir / "r");
  auto without = Apple(dir / "n");
  Error e;
  WriteStream(withRes.get(), Stream({{9, kInfo}, {2, "res"}, {1, ""}}, true), 100, &e);
  WriteStream(without.get(), Stream({{9, kInfo}, {2, ""}, {1, ""}}, true), 100, &e);
  ASSERT_FALSE(e.Test()) << Message(e);
  EXPECT_EQ(withRes->Stat() & StatEmpty, 0);
  EXPECT_EQ(without->Stat() & StatEmpty, StatEmpty);
}

int FilesIn(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* ent = readdir(d))
      if (ent->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

TEST(FileIOApple, LargeFileRoundTripsWithoutLeavingATemporaryFile) {
  ScratchDir dir;
  ScratchDir tmp;
  EnvGuard env({"TEMP", "TMP"});
  setenv("TEMP", tmp.path().c_str(), 1);
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7) ^ (i >> 9));
  const std::string stream = Stream({{9, kInfo}, {1, big}}, true);
  auto f = Apple(dir / "big");
  Error e;
  WriteStream(f.get(), stream, 4096, &e);
  ASSERT_FALSE(e.Test()) << Message(e);
  EXPECT_TRUE(Slurp(dir / "big") == big);
  EXPECT_TRUE(ReadStream(f.get(), &e) == stream);
  EXPECT_FALSE(e.Test()) << Message(e);
  EXPECT_EQ(FilesIn(tmp.path()), 0);
}

TEST(FileIOApple, HeaderPaths) {
  const char* rows[][2] = {{"dir/sub/name", "dir/sub/%name"}, {"name", "%name"}, {"/x", "/%x"}};
  for (const auto& r : rows) {
    StrBuf out;
    FileIOApple::HeaderPath(StrRef(r[0]), out);
    EXPECT_STREQ(out.Text(), r[1]);
  }
}

}  // namespace
