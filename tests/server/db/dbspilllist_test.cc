// The per-file lists of large commands: entries past the memory limit wait
// in the spill file and come back byte for byte, in any order, replaced
// ones as replaced, and nothing of the file outlives the list.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "server/db/dbspilllist.h"
#include "tests/server/db/dbtest.h"
#include "tests/support/filetest.h"
#include "tests/support/liveheap.h"

namespace {

class SpillList : public DbRootTest {};

// Entries of every length around the block a read takes, some longer.
std::string Entry(size_t i) {
  const size_t lengths[] = {0, 1, 17, 4096, 65535, 65536, 65537, 200000};
  return std::string(lengths[i % 8], static_cast<char>('a' + i % 26)) + std::to_string(i);
}

size_t Names() {
  size_t n = 0;
  DIR* d = opendir(".");
  while (dirent* ent = d ? readdir(d) : nullptr) n += ent->d_name[0] != '.';
  if (d) closedir(d);
  return n;
}

TEST_F(SpillList, EntriesPastTheLimitComeBackAsTheyWentInOrReplaced) {
  for (size_t limit : {size_t(1), size_t(100000), size_t(1) << 30}) {
    SCOPED_TRACE("memory " + std::to_string(limit));
    const size_t n = 64;
    {
      DbSpillList list("test list", limit);
      for (size_t i = 0; i < n; ++i) list.Append(Entry(i));
      for (size_t i = 0; i < n; i += 3) list.Set(i, Entry(i + 1000));
      ASSERT_EQ(list.Size(), n);
      EXPECT_EQ(list.InFile() > 0, limit < (size_t(1) << 30));
      auto expected = [](size_t i) { return i % 3 ? Entry(i) : Entry(i + 1000); };
      std::string got;
      Error e;
      // In order, backwards, and jumping about.
      for (size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(list.Get(i, got, &e)) << Messages(e);
        EXPECT_TRUE(got == expected(i)) << i;
      }
      for (size_t i = n; i-- > 0;) {
        ASSERT_TRUE(list.Get(i, got, &e)) << Messages(e);
        EXPECT_TRUE(got == expected(i)) << i;
      }
      for (size_t k = 0; k < n; ++k) {
        const size_t i = (k * 37) % n;
        ASSERT_TRUE(list.Get(i, got, &e)) << Messages(e);
        EXPECT_TRUE(got == expected(i)) << i;
      }
      list.Truncate(10);
      list.Append(Entry(7));
      ASSERT_EQ(list.Size(), 11u);
      ASSERT_TRUE(list.Get(10, got, &e)) << Messages(e);
      EXPECT_TRUE(got == Entry(7));
    }
    EXPECT_EQ(Names(), 0u) << "the spill file has no name";
  }
}

// A list of more entries than the chunks of places it keeps in memory:
// entries and places alike come back as they went in or were replaced,
// read in order, backwards and jumping about, across a cut into a chunk
// that waits in the file, also when the disk is full (what the files do
// not take stays in memory). In a child: the full disk is a limit of the
// process's file size.
TEST_F(SpillList, AListLongerThanItsPlacesInMemoryReadsBackWhole) {
  struct Case {
    size_t memory;
    long long fileLimit;  // 0: none
  } cases[] = {{1, 0}, {size_t(1) << 30, 0}, {1, 40000}, {size_t(1) << 30, 40000}};
  auto entry = [](size_t i, size_t v) { return std::string(i % 23, char('a' + v % 26)) + std::to_string(i); };
  for (const Case& c : cases) {
    SCOPED_TRACE("memory " + std::to_string(c.memory) + ", file limit " + std::to_string(c.fileLimit));
    const int status = RunInChild([&] {
      std::unique_ptr<FileSizeLimit> full(c.fileLimit ? new FileSizeLimit(c.fileLimit) : nullptr);
      const size_t n = 40000, cut = 5000;
      std::vector<size_t> version(n, 0);
      DbSpillList list("test list", c.memory);
      for (size_t i = 0; i < n; ++i) list.Append(entry(i, 0));
      for (size_t i = 0; i < n; i += 3) list.Set(i, entry(i, ++version[i]));
      if (list.Size() != n) return 2;
      std::string got;
      Error e;
      auto same = [&](size_t i) { return list.Get(i, got, &e) && got == entry(i, version[i]); };
      for (size_t i = n; i-- > 0;)
        if (!same(i)) return 3;
      for (size_t k = 0; k < n; ++k)
        if (!same(k * 7919 % n)) return 4;
      // Read in order last, so that the chunk of the cut waits in the file.
      for (size_t i = 0; i < n; ++i)
        if (!same(i)) return 5;
      list.Truncate(cut);
      for (size_t i = cut; i < cut + 10000; ++i) {
        version[i] = 7;
        list.Append(entry(i, 7));
      }
      if (list.Size() != cut + 10000) return 6;
      for (size_t i = 0; i < cut + 10000; ++i)
        if (!same(i)) return 7;
      return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Names(), 0u) << "the spill files have no name";
  }
}

// What a list keeps in memory does not grow with its length once its
// entries wait in the file: 4 bytes an entry for its place would be
// 200,000 bytes more for the longer list.
TEST_F(SpillList, ALongListsMemoryDoesNotGrowWithItsLength) {
  const size_t sizes[] = {50000, 100000};
  size_t peak[2];
  for (int k = 0; k < 2; ++k) {
    const size_t before = LiveHeap();
    size_t most = 0;
    {
      DbSpillList list("test list", 1);
      for (size_t i = 0; i < sizes[k]; ++i) {
        list.Append("entry " + std::to_string(i));
        if (i % 1000 == 0) most = std::max(most, LiveHeap());
      }
      std::string got;
      Error e;
      for (size_t i = 0; i < sizes[k]; ++i) ASSERT_TRUE(list.Get(i, got, &e)) << Messages(e);
      EXPECT_EQ(got, "entry " + std::to_string(sizes[k] - 1));
      most = std::max(most, LiveHeap());
    }
    peak[k] = most - before;
  }
  EXPECT_LT(peak[1], peak[0] + (sizes[1] - sizes[0]) / 4) << "peaks " << peak[0] << " and " << peak[1];
}

}  // namespace
