// The per-file lists of large commands: entries past the memory limit wait
// in the spill file and come back byte for byte, in any order, replaced
// ones as replaced, and nothing of the file outlives the list.

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/db/dbspilllist.h"
#include "tests/server/db/dbtest.h"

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

}  // namespace
