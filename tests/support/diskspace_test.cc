/*
 * Checks how byte counts become short size texts and how DiskSpace::Get fills its record for a
 * FileSys path. Expected totals come from a direct statvfs call on the same directory, so the
 * tests do not depend on a disk of a certain size. The path's last part need not exist; its
 * directory must.
 */
#include "support/diskspace.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "support/error.h"
#include "support/filesys.h"
#include "tests/support/scratch_dir.h"

namespace {

// The division drops the fraction, so 1610612736 bytes, one and a half GB, reads 1GB. INT64_MIN,
// whose magnitude does not fit the type, must still give -2^63 / 2^40 = -8388608TB.
TEST(SizeText, UnitsByMagnitude) {
  struct {
    std::int64_t bytes;
    const char* want;
  } cases[] = {
      {0, "0MB"},
      {1048575, "0MB"},
      {524288000, "500MB"},
      {1073741823, "1023MB"},
      {1073741824, "1GB"},
      {1610612736, "1GB"},
      {1099511627775, "1023GB"},
      {1099511627776, "1TB"},
      {-1048576, "-1MB"},
      {-2147483648LL, "-2GB"},
      {INT64_MIN, "-8388608TB"},
  };
  for (const auto& c : cases) EXPECT_STREQ(SizeText(c.bytes).Text(), c.want) << c.bytes;
}

struct VfsTotal {
  bool ok;
  std::int64_t total;
};

VfsTotal TotalOf(const std::string& dir) {
  struct statvfs v;
  if (statvfs(dir.c_str(), &v) < 0) return {false, 0};
  // f_blocks counts units of f_frsize, not of f_bsize. Both are widened first so that the product
  // is formed in 64 bits.
  return {true, static_cast<std::int64_t>(v.f_frsize) * static_cast<std::int64_t>(v.f_blocks)};
}

TEST(DiskSpace, FillsTheRecordForTheFileSystemOfTheDirectory) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::unique_ptr<FileSys> f(FileSys::Create(FileText));
  f->Set(StrRef((dir / "not-yet-there").c_str()));
  DiskSpace d;
  EXPECT_STREQ(d.fsType.Text(), "unknown");
  Error e;
  d.Get(f.get(), &e);
  ASSERT_FALSE(e.Test());
  VfsTotal want = TotalOf(dir.path());
  ASSERT_TRUE(want.ok);
  EXPECT_EQ(d.totalBytes, want.total);
  EXPECT_GT(d.blockSize, 0u);
  EXPECT_EQ(d.usedBytes, d.totalBytes - d.freeBytes);
  EXPECT_GE(d.pctUsed, 0);
  EXPECT_LE(d.pctUsed, 100);
  if (d.totalBytes) {
    EXPECT_EQ(d.pctUsed, static_cast<int>(static_cast<double>(d.usedBytes) / d.totalBytes * 100));
  }
  EXPECT_STRNE(d.fsType.Text(), "unknown");
}

TEST(DiskSpace, BareNameMeansTheCurrentDirectory) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  std::unique_ptr<FileSys> f(FileSys::Create(FileText));
  f->Set(StrRef("leaf"));
  DiskSpace d;
  Error e;
  d.Get(f.get(), &e);
  // Measured while the scratch directory is still current. The old directory comes back before the
  // next assertions, because a failing ASSERT returns at once and would leave later tests in the
  // wrong place.
  VfsTotal want = TotalOf(".");
  ASSERT_EQ(chdir(old), 0);
  ASSERT_FALSE(e.Test());
  ASSERT_TRUE(want.ok);
  EXPECT_EQ(d.totalBytes, want.total);
}

TEST(DiskSpace, MissingDirectoryIsASystemErrorNamingIt) {
  ScratchDir dir;
  std::unique_ptr<FileSys> f(FileSys::Create(FileText));
  std::string missing = dir / "no-such-dir";
  f->Set(StrRef((missing + "/file").c_str()));
  DiskSpace d;
  Error e;
  d.Get(f.get(), &e);
  ASSERT_TRUE(e.Test());
  StrBuf msg;
  e.Fmt(msg);
  EXPECT_NE(std::string(msg.Text()).find("statvfs"), std::string::npos) << msg.Text();
  EXPECT_NE(std::string(msg.Text()).find(missing), std::string::npos) << msg.Text();
  EXPECT_STREQ(d.fsType.Text(), "unknown");
  EXPECT_EQ(d.totalBytes, 0);
}

}  // namespace
