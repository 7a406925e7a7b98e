// The digest cache of workspace files: a record made within one timestamp
// tick of the file's change is not believed, since a second change in that
// tick leaves every time as recorded.

#include "client/clientstatcache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/filesys.h"
#include "tests/support/scratch_dir.h"

namespace {

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string DigestOf(const std::string& path) {
  std::unique_ptr<FileSys> f(FileSys::Create(FileBinary));
  f->Set(StrRef(path.c_str()));
  StrBuf d;
  Error e;
  f->Digest(&d, &e);
  return d.Text();
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0);
  return st;
}

long long Nanos(const timespec& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

TEST(ClientStatCacheTest, ARewriteWithinTheTickOfItsRecordIsNotTakenForTheRecordedFile) {
  timespec res{};
  ASSERT_EQ(clock_getres(CLOCK_REALTIME_COARSE, &res), 0);
  const long long tick = Nanos(res);
  // The case needs the record made within one tick of the file's change; a
  // round the machine delayed past it proves nothing, so it is run again.
  bool within = false;
  for (int round = 0; round < 100 && !within; ++round) {
    ScratchDir d;
    const std::string cacheFile = d / "cache", file = d / "f.c";
    const StrRef path(file.c_str());
    Write(file, "one\n");
    const std::string one = DigestOf(file);
    const struct stat recorded = StatOf(file);
    StrBuf got;
    {
      ClientStatCache cache{StrRef(cacheFile.c_str())};
      cache.RecordAs(path, ClientStatCache::kKindBytes, StrRef(one.c_str()), recorded);
      timespec now{};
      clock_gettime(CLOCK_REALTIME, &now);
      const long long changed = std::max(Nanos(recorded.st_mtim), Nanos(recorded.st_ctim));
      if (Nanos(now) - changed > tick) continue;
      within = true;
      // Rewritten with the same size in the same tick: lstat would show the
      // recorded state again.
      Write(file, "two\n");
      EXPECT_FALSE(cache.Lookup(path, ClientStatCache::kKindBytes, got, recorded)) << got.Text();
      cache.Save();
    }
    ClientStatCache later{StrRef(cacheFile.c_str())};
    EXPECT_FALSE(later.Lookup(path, ClientStatCache::kKindBytes, got, recorded)) << got.Text();
  }
  EXPECT_TRUE(within) << "no round recorded the file within one tick of its change";
}

// A sync records many files at once, and more than one thread reads them
// again: each file whose bytes are no longer those of its digest is
// dropped, each other one kept. A file changed in the tick of its record
// is made here by recording its state after the change with the digest
// of before it; a modification time a moment ahead of the record makes
// every record one that is read again, however slowly the files are made.
TEST(ClientStatCacheTest, OfManyFilesRecordedAtOnceOnlyThoseChangedBehindTheCacheAreDropped) {
  const int kFiles = 1200;
  ScratchDir d;
  const std::string cacheFile = d / "cache";
  std::vector<std::string> files;
  std::vector<bool> changed;
  {
    ClientStatCache cache{StrRef(cacheFile.c_str())};
    for (int i = 0; i < kFiles; ++i) {
      files.push_back(d / ("f" + std::to_string(i)));
      Write(files[i], "one " + std::to_string(i % 10) + "\n");
      const std::string digest = DigestOf(files[i]);
      changed.push_back(i % 3 == 0);
      if (changed[i]) Write(files[i], "two " + std::to_string(i % 10) + "\n");
      timespec times[2] = {{0, UTIME_OMIT}, {}};
      clock_gettime(CLOCK_REALTIME, &times[1]);
      times[1].tv_nsec += 20000000;  // within the wait the settle allows
      if (times[1].tv_nsec >= 1000000000) {
        times[1].tv_nsec -= 1000000000;
        ++times[1].tv_sec;
      }
      ASSERT_EQ(utimensat(AT_FDCWD, files[i].c_str(), times, 0), 0);
      cache.RecordAs(StrRef(files[i].c_str()), ClientStatCache::kKindBytes, StrRef(digest.c_str()),
                     StatOf(files[i]));
    }
    cache.Save();
  }
  ClientStatCache later{StrRef(cacheFile.c_str())};
  for (int i = 0; i < kFiles; ++i) {
    StrBuf got;
    const bool found =
        later.Lookup(StrRef(files[i].c_str()), ClientStatCache::kKindBytes, got, StatOf(files[i]));
    EXPECT_EQ(found, !changed[i]) << files[i] << " " << got.Text();
    if (found) {
      EXPECT_EQ(std::string(got.Text()), DigestOf(files[i]));
    }
  }
}

TEST(ClientStatCacheTest, ARecordThatStillHoldsOnceTheTickHasPassedIsKept) {
  ScratchDir d;
  const std::string cacheFile = d / "cache", file = d / "f.c";
  const StrRef path(file.c_str());
  Write(file, "one\n");
  const std::string one = DigestOf(file);
  {
    ClientStatCache cache{StrRef(cacheFile.c_str())};
    cache.Record(path, ClientStatCache::kKindBytes, StrRef(one.c_str()));
    cache.Save();
  }
  ClientStatCache later{StrRef(cacheFile.c_str())};
  StrBuf got;
  EXPECT_TRUE(later.Lookup(path, ClientStatCache::kKindBytes, got, StatOf(file)));
  EXPECT_EQ(std::string(got.Text()), one);
}

}  // namespace
