/*
 * Checks that CheckMemory returns 1 for sizes that can be allocated and 0 when either argument is
 * impossibly large.
 */
#include "support/checkmemory.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(CheckMemory, ModestBlocksFit) {
  EXPECT_EQ(CheckMemory(0), 1);
  EXPECT_EQ(CheckMemory(16), 1);
  EXPECT_EQ(CheckMemory(1 << 20, 4096), 1);
}

TEST(CheckMemory, ImpossibleBlockFails) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer aborts on impossible allocations";
#else
  // Half the range of size_t is more than an allocator can supply.
  const std::size_t huge = static_cast<std::size_t>(-1) / 2;
  EXPECT_EQ(CheckMemory(huge), 0);
  EXPECT_EQ(CheckMemory(64, huge), 0);
#endif
}

}  // namespace
