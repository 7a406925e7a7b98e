/*
 * Checks that new identifiers are random-style UUIDs, distinct and printed as 36 uppercase
 * characters, and that filling, copying, comparing and swapping act on the whole value.
 */
#include "support/uuid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "support/strbuf.h"

namespace {

std::string Text(const Uuid& u) {
  StrBuf b;
  u.Fmt(&b);
  return b.Text();
}

TEST(Uuid, NewIdentifiersAreVersion4Variant10AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    Uuid u;
    // The version is the high half of its byte, so 0x40 prints as the digit 4. The variant is the
    // top two bits, 10, so its digit is 8, 9, A or B.
    EXPECT_EQ(u.Version(), 0x40);
    EXPECT_EQ(u.Variant(), 0x80);
    EXPECT_FALSE(u.IsNil());
    std::string t = Text(u);
    ASSERT_EQ(t.size(), 36u);
    for (size_t k = 0; k < t.size(); ++k) {
      bool dash = k == 8 || k == 13 || k == 18 || k == 23;
      EXPECT_TRUE(dash ? t[k] == '-' : std::strchr("0123456789ABCDEF", t[k]) != nullptr) << t;
    }
    EXPECT_EQ(t[14], '4') << t;
    EXPECT_NE(std::strchr("89AB", t[19]), nullptr) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, FillCompareCopyAndSwap) {
  Uuid a, b;
  a.Fill(0);
  EXPECT_TRUE(a.IsNil());
  EXPECT_EQ(Text(a), "00000000-0000-0000-0000-000000000000");
  b.Fill(0xAB);
  EXPECT_EQ(Text(b), "ABABABAB-ABAB-ABAB-ABAB-ABABABABABAB");
  EXPECT_NE(a, b);
  Uuid c(b);
  EXPECT_EQ(c, b);
  a.Swap(b);
  EXPECT_TRUE(b.IsNil());
  EXPECT_EQ(a, c);
  // Version only masks the byte: 0xAB gives 0xA0.
  EXPECT_EQ(a.Version(), 0xA0);
}

}  // namespace
