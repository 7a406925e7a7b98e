// The Mac file layer of a build without Mac file services: data forks over
// the file's content, catalog snapshots, byte order of Finder information,
// and what answers "not available".

#include "support/macfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/scratch_dir.h"

namespace {

// The stream is a temporary that dies at the end of the statement, so the text is flushed and the
// file closed before the caller looks at it. Opening it this way also drops whatever the file held
// before.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Gives -1 for a path that cannot be looked up, which keeps a file that is gone apart from an
// empty one of size 0. CreateAndDelete depends on that difference.
off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(MacFile, MissingPathGivesFileNotFound) {
  ScratchDir dir;
  short err = 0;
  EXPECT_EQ(MacFile::GetFromPath((dir / "none").c_str(), &err), nullptr);
  EXPECT_EQ(err, kMacFnfErr);
}

// Writing 10 bytes over 100 must leave 10, not 10 new bytes followed by 90 old ones. The size is
// checked both on disk and through the object, which reported 100 before the write and must not go
// on doing so.
TEST(MacFile, DataForkWriteCutsOldContentAtClose) {
  ScratchDir dir;
  const std::string path = dir / "f";
  WriteFile(path, std::string(100, 'o'));
  std::unique_ptr<MacFile> f(MacFile::GetFromPath(path.c_str()));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->GetDataForkSize(), 100u);
  ASSERT_EQ(f->OpenDataFork(MacFile::kWritePerm), kMacNoErr);
  int put = 0;
  EXPECT_EQ(f->WriteDataFork(10, "0123456789", &put), kMacNoErr);
  EXPECT_EQ(put, 10);
  EXPECT_EQ(f->CloseDataFork(), kMacNoErr);
  EXPECT_EQ(SizeOf(path), 10);
  EXPECT_EQ(f->GetDataForkSize(), 10u);
  // Closing a fork opened for reading leaves the content.
  ASSERT_EQ(f->OpenDataFork(MacFile::kReadPerm), kMacNoErr);
  char b[4];
  int got = 0;
  EXPECT_EQ(f->ReadDataFork(4, b, &got), kMacNoErr);
  EXPECT_EQ(f->CloseDataFork(), kMacNoErr);
  EXPECT_EQ(SizeOf(path), 10);
  // A closed fork transfers nothing.
  EXPECT_EQ(f->ReadDataFork(4, b, &got), kMacNoErr);
  // got is not reset after the read on the open fork, so the zero has to be stored by the call on
  // the closed one.
  EXPECT_EQ(got, 0);
}

TEST(MacFile, ReadsToTheEndOfTheFork) {
  ScratchDir dir;
  const std::string path = dir / "f";
  WriteFile(path, std::string(4096, 'x'));
  std::unique_ptr<MacFile> f(MacFile::GetFromPath(path.c_str()));
  ASSERT_EQ(f->OpenDataFork(MacFile::kReadPerm), kMacNoErr);
  std::string buf(4096, '\0');
  int got = 0;
  // Taking exactly the bytes that are left is still a success. End of file is reported only when
  // fewer bytes arrive than were asked for.
  EXPECT_EQ(f->ReadDataFork(4096, &buf[0], &got), kMacNoErr);
  EXPECT_EQ(got, 4096);
  EXPECT_EQ(f->ReadDataFork(4096, &buf[0], &got), kMacEofErr);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(f->SetDataForkPosition(4000), kMacNoErr);
  // A short read gives the error and the data together: from position 4000 of 4096 only 96 bytes
  // remain. Callers must look at the count even when the result is kMacEofErr.
  EXPECT_EQ(f->ReadDataFork(4096, &buf[0], &got), kMacEofErr);
  EXPECT_EQ(got, 96);
  f->CloseDataFork();
}

TEST(MacFile, LockingAndSnapshot) {
  ScratchDir dir;
  const std::string path = dir / "f";
  WriteFile(path, "x");
  chmod(path.c_str(), 0644);
  std::unique_ptr<MacFile> f(MacFile::GetFromPath(path.c_str()));
  EXPECT_FALSE(f->IsLocked());
  EXPECT_FALSE(f->IsDir());
  EXPECT_EQ(f->SetLocked(true), kMacNoErr);
  EXPECT_TRUE(f->IsLocked());
  struct stat st;
  stat(path.c_str(), &st);
  // The mask 0222 covers the write bits of owner, group and others, and locking has to clear all
  // three.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  // The same value as the snapshot writes nothing, even when the file
  // changed behind the snapshot's back.
  chmod(path.c_str(), 0644);
  EXPECT_EQ(f->SetLocked(true), kMacNoErr);
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Only the reload brings the snapshot up to date. The mode on disk is 0644 by now, so IsLocked
  // turns from true to false.
  EXPECT_EQ(f->LoadCatalogInfo(), kMacNoErr);
  EXPECT_FALSE(f->IsLocked());
  std::unique_ptr<MacFile> d(MacFile::GetFromPath(dir.path().c_str()));
  EXPECT_TRUE(d->IsDir());
}

TEST(MacFile, WhatIsNotAvailableHere) {
  ScratchDir dir;
  const std::string path = dir / "f";
  WriteFile(path, "x");
  std::unique_ptr<MacFile> f(MacFile::GetFromPath(path.c_str()));
  EXPECT_EQ(f->OpenResourceFork(MacFile::kReadPerm), kMacNotAvailable);
  EXPECT_FALSE(f->HasResourceFork());
  EXPECT_TRUE(f->HasDataFork());
  // Type and creator stay in the snapshot but cannot be stored, every time.
  EXPECT_EQ(f->SetTypeAndCreator(0x54455854, 0x74747874), kMacNotAvailable);
  // The snapshot already holds these values from the first call. An early success for an unchanged
  // value, as SetLocked gives, would hide that nothing was stored.
  EXPECT_EQ(f->SetTypeAndCreator(0x54455854, 0x74747874), kMacNotAvailable);
  unsigned int type = 0, creator = 0;
  f->GetTypeAndCreator(&type, &creator);
  EXPECT_EQ(type, 0x54455854u);
  EXPECT_EQ(creator, 0x74747874u);
  EXPECT_FALSE(f->IsUnbundledApp());
  EXPECT_EQ(f->SetFInfo(nullptr), kMacNotAvailable);
  // Starts at a nonzero length so that the zero below must come from the call.
  int len = 5;
  EXPECT_EQ(f->GetComment(&len), nullptr);
  EXPECT_EQ(len, 0);
}

TEST(MacFile, CreateAndDelete) {
  ScratchDir dir;
  // Starts nonzero, so a successful create has to store kMacNoErr itself.
  short err = 1;
  std::unique_ptr<MacFile> f(MacFile::CreateFromPath((dir / "new").c_str(), false, &err));
  ASSERT_TRUE(f);
  EXPECT_EQ(err, kMacNoErr);
  EXPECT_EQ(SizeOf(dir / "new"), 0);
  EXPECT_STREQ(f->GetPrintableFullPath(), (dir / "new").c_str());
  // Creating does not open what is already there: an existing name gives null and its own error,
  // and f still refers to the first file.
  EXPECT_EQ(MacFile::CreateFromPath((dir / "new").c_str(), false, &err), nullptr);
  EXPECT_EQ(err, kMacDupFnErr);
  std::unique_ptr<MacFile> d(MacFile::CreateFromPath((dir / "sub").c_str(), true, &err));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->IsDir());
  // The parent folder "no" does not exist and is not made on the way; the result is the same error
  // as for a missing file.
  EXPECT_EQ(MacFile::CreateFromPath((dir / "no/such").c_str(), false, &err), nullptr);
  EXPECT_EQ(err, kMacFnfErr);
  EXPECT_EQ(MacFile::CreateFromPath("bare", false, &err), nullptr);
  EXPECT_EQ(f->Delete(), kMacNoErr);
  EXPECT_EQ(d->Delete(), kMacNoErr);
  EXPECT_EQ(SizeOf(dir / "new"), -1);
  EXPECT_EQ(SizeOf(dir / "sub"), -1);
  // The object outlives its file, so a second delete is a valid call that reports the file as not
  // found.
  EXPECT_EQ(f->Delete(), kMacFnfErr);
}

// Each field is swapped by its own width: two of four bytes, then four of two bytes, 16 in all. On
// a little-endian host the swapped memory reads in big-endian order, so -2 appears as FF FE.
// Swapping twice must give back the start value on either kind of host.
TEST(MacFile, FinderInfoByteOrder) {
  FInfo info = {0x54455854, 0x74747874, 0x4000, 1, -2, 3};
  FInfo swapped = info;
  MacFile::SwapFInfo(&swapped);
  const unsigned char expect[16] = {'T', 'E', 'X', 'T', 't', 't', 'x', 't', 0x40, 0,
                                    0,   1,   0xFF, 0xFE, 0, 3};
  if (!MacFile::HostIsBigEndian()) {
    EXPECT_EQ(std::memcmp(&swapped, expect, 16), 0);
  }
  MacFile::SwapFInfo(&swapped);
  EXPECT_EQ(std::memcmp(&swapped, &info, 16), 0);
  FXInfo x;
  for (int i = 0; i < 16; ++i) x.bytes[i] = static_cast<unsigned char>(i);
  FXInfo y = x;
  MacFile::SwapFXInfo(&y);
  // Not every byte moves: 0 and 1 trade places, 2 to 9 stay, 10 and 11 trade places, and 12 to 15
  // are reversed as one four-byte value.
  const unsigned char xexpect[16] = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10, 15, 14, 13, 12};
  if (!MacFile::HostIsBigEndian()) {
    EXPECT_EQ(std::memcmp(y.bytes, xexpect, 16), 0);
  }
  MacFile::SwapFXInfo(&y);
  EXPECT_EQ(std::memcmp(y.bytes, x.bytes, 16), 0);
}

TEST(MacFile, PathsAndSeparators) {
  FSRef ref;
  // The path has 602 characters, so a result cut to a 256 or 512 byte buffer would not match.
  const std::string longPath = "/" + std::string(300, 'p') + "/" + std::string(300, 'q');
  ref.path.Set(longPath.c_str());
  char* p = FSRefToPath(&ref);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p), longPath);
  // The returned path is a separate allocation that the caller releases with free, not delete.
  std::free(p);
  EXPECT_EQ(GetSystemPathStyle(), 0);
  EXPECT_EQ(GetFileSeparator(0), '/');
  EXPECT_EQ(GetFileSeparator(1), ':');
  EXPECT_EQ(GetFileSeparator(2), '\\');
  EXPECT_EQ(GetSystemFileSeparator(), '/');
}

}  // namespace
