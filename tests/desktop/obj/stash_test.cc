// The store of one connection: its list limits.

#include <gtest/gtest.h>

#include "desktop/obj/stash.h"
#include "tests/desktop/obj/fakecontext.h"

TEST(StashLimitsTest, ANegativeLimitIsStoredAsZeroAndTheModeDecidesTheFetchCount) {
  FakeContext context;
  Obj::Stash stash(QString(), &context);
  EXPECT_EQ(stash.specListFetchMode(), 2);
  EXPECT_EQ(stash.listFetchCount(), 100);
  EXPECT_EQ(stash.maxChangelistFileCount(), 1000);

  stash.setMaxSpecListFetchCount(-5);
  stash.setMaxChangelistFileCount(-1);
  EXPECT_EQ(stash.maxSpecListFetchCount(), 0);
  EXPECT_EQ(stash.maxChangelistFileCount(), 0);
  // Settings reach the limits through the properties.
  ASSERT_TRUE(stash.setProperty("maxSpecListFetchCount", 250));
  const struct {
    int mode;
    int count;
  } cases[] = {{0, 0}, {1, 1}, {2, 250}, {7, 250}};
  for (const auto& c : cases) {
    stash.setSpecListFetchMode(c.mode);
    EXPECT_EQ(stash.listFetchCount(), c.count) << c.mode;
  }
  stash.setMaxSpecListFetchCount(-5);
  for (int mode : {0, 2}) {
    stash.setSpecListFetchMode(mode);
    EXPECT_EQ(stash.listFetchCount(), 0) << mode;
  }
  stash.setSpecListFetchMode(1);
  EXPECT_EQ(stash.listFetchCount(), 1);
}
