/*
 * Checks that the pools of temporary strings, number texts and buffers hand out slots in rotation,
 * and that numbers are written correctly up to the ends of the 64-bit range.
 */
#include "server/dm/dmtpool.h"

#include <gtest/gtest.h>

namespace {

TEST(DmtPool, SlotsComeRound) {
  const StrPtr* refs[kDmtStrRefSlots + 1];
  // Just the first call stores "first", so reading "later" through refs[0] proves its slot was
  // overwritten.
  for (int i = 0; i <= kDmtStrRefSlots; ++i) refs[i] = &DmtStrRef(i ? "later" : "first");
  EXPECT_EQ(refs[kDmtStrRefSlots], refs[0]) << "the seventh reference reuses the first slot";
  EXPECT_STREQ(refs[0]->Text(), "later");
  for (int i = 1; i < kDmtStrRefSlots; ++i) EXPECT_NE(refs[i], refs[0]);

  const StrPtr* nums[kDmtStrNumSlots + 1];
  for (int i = 0; i <= kDmtStrNumSlots; ++i) nums[i] = &DmtStrNum(i);
  EXPECT_EQ(nums[kDmtStrNumSlots], nums[0]) << "the fifth number reuses the first slot";
  // The wrap touched slot 0 alone; the second number is still intact.
  EXPECT_STREQ(nums[1]->Text(), "1");

  char* bufs[kDmtCharBufSlots + 1];
  for (int i = 0; i <= kDmtCharBufSlots; ++i) bufs[i] = DmtCharBuf();
  EXPECT_EQ(bufs[kDmtCharBufSlots], bufs[0]);
  EXPECT_NE(bufs[1], bufs[0]);
}

// The smallest value is written as a subtraction because its magnitude does not fit a long long
// literal.
TEST(DmtPool, NumberTexts) {
  struct Case {
    long long n;
    const char* text;
  } cases[] = {{0, "0"}, {-1, "-1"}, {123456789012LL, "123456789012"},
               {-9223372036854775807LL - 1, "-9223372036854775808"}};
  for (const Case& c : cases) {
    const StrPtr& s = DmtStrNum(c.n);
    EXPECT_STREQ(s.Text(), c.text);
    EXPECT_EQ(s.Length(), static_cast<int>(strlen(c.text)));
  }
}

}  // namespace
