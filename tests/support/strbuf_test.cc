/*
 * Checks the string classes with fixed inputs and results: how a StrBuf allocates, edits and
 * trims, how the StrPtr comparisons order text under three case modes, and how numbers are parsed
 * and formatted. Tests that depend on the mode put a CaseMode object in scope first, because the
 * static compare functions are not passed the mode. Buffer sizes are compared exactly, so a change
 * to the growth rule shows up here.
 */
#include "support/strbuf.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/casemode.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(StrBufGrowth, FollowsTheAllocationRule) {
  StrBuf b;
  EXPECT_EQ(b.BufSize(), 0u);
  EXPECT_EQ(b.Text(), StrBuf::nullStrBuf);
  b.Append("abc");
  EXPECT_EQ(b.BufSize(), 5u);
  b.Append("de");
  // Five characters and the NUL need 6 bytes, and an existing buffer grows to (3 * 6 + 90) / 2 =
  // 54.
  EXPECT_EQ(b.BufSize(), 54u);
  EXPECT_STREQ(b.Text(), "abcde");
  EXPECT_EQ(b.Length(), 5);

  StrBuf empty;
  empty.Append("", 0ul);
  EXPECT_EQ(empty.BufSize(), 2u);
  EXPECT_EQ(empty.Length(), 0);

  // Both lengths end at 4096 bytes; with 4095 characters the NUL takes the very last one.
  for (int n : {4094, 4095}) {
    StrBuf big;
    std::string text(n, 'x');
    big.Append(text.c_str());
    EXPECT_EQ(big.BufSize(), 4096u) << n;
    EXPECT_EQ(big.Length(), n);
    EXPECT_EQ(big.Text()[n], 0);
  }
}

TEST(StrBufGrowth, SizeComputationDoesNotWrap) {
  // 3R + 90 passes 2^32 from R = 1,431,655,736 on; the rule must not wrap.
  const std::uint64_t r = 1431655736;
  // Here 3r + 90 is 2^32 + 2, so 32-bit arithmetic would give 2 / 2 = 1 instead of 2147483649.
  EXPECT_EQ(StrBuf::GrowSize(r, false), (3 * r + 90) / 2);
  EXPECT_GT(StrBuf::GrowSize(r, false), r);
  EXPECT_EQ(StrBuf::GrowSize(2147483647ull, false), (3 * 2147483647ull + 90) / 2);
  EXPECT_EQ(StrBuf::GrowSize(2147483648ull, false), 0u);
  EXPECT_EQ(StrBuf::GrowSize(5000000000ull, true), 0u);
}

TEST(StrBufGrowth, AppendsOwnTextSafely) {
  StrBuf b;
  b.Append("0123456789");
  // The source lies in the buffer being grown, so its bytes must survive a reallocation; six
  // doublings take 10 to 640.
  for (int i = 0; i < 6; ++i) b.Append(b.Text(), static_cast<unsigned long>(b.Length()));
  EXPECT_EQ(b.Length(), 640);
  EXPECT_EQ(std::string(b.Text(), 20), "01234567890123456789");
}

TEST(StrBuf, EmbeddedNulsAndNumbers) {
  StrBuf b;
  b.Append("a\0b", 3ul);
  EXPECT_EQ(b.Length(), 3);
  b << -42 << 7;
  EXPECT_EQ(std::string(b.Text(), b.Length()), std::string("a\0b-427", 7));
  b.Clear();
  EXPECT_EQ(b.Length(), 0);
  b.Set("xyz");
  b.Set(b.Text());  // setting from itself leaves it alone
  EXPECT_STREQ(b.Text(), "xyz");
}

TEST(StrBuf, TrimAndFill) {
  struct Case { const char* in; const char* trim; const char* truncate; } cases[] = {
    {"  a b  ", "a b", "  a b"},
    {"\ta b\t", "\ta b\t", "\ta b\t"},
    {"    ", "", ""},
    {"x", "x", "x"},
  };
  for (auto& c : cases) {
    StrBuf t(c.in), u(c.in);
    t.TrimBlanks();
    u.TruncateBlanks();
    EXPECT_STREQ(t.Text(), c.trim) << c.in;
    EXPECT_EQ(t.Length(), static_cast<int>(strlen(c.trim)));
    EXPECT_STREQ(u.Text(), c.truncate) << c.in;
  }
  StrBuf f("abcdef");
  f.Fill("*", 3);
  EXPECT_STREQ(f.Text(), "***def");
  // Fill overwrites within the current length: 100 is cut to 6 and the text does not grow.
  f.Fill("-", 100);
  EXPECT_STREQ(f.Text(), "------");
}

TEST(StrPtrCompare, CaseModes) {
  // Mode 0 compares bytes and mode 1 folds case. Mode 2 folds first and lets bytes break a tie, so
  // abd follows ABC while abc and ABC still differ. The \xe9 row needs unsigned bytes: 233 sorts
  // after 97, but as a signed char it would be -23.
  struct Case { int mode; const char* a; const char* b; int scompare; } cases[] = {
    {0, "abc", "ABC", +1}, {0, "ABC", "abc", -1}, {0, "abc", "abc", 0},
    {1, "abc", "ABC", 0},  {1, "abd", "ABC", +1}, {1, "ab", "abc", -1},
    {2, "abc", "ABC", +1}, {2, "abd", "ABC", +1}, {2, "ABC", "abc", -1},
    {2, "abc", "abc", 0},  {1, "\xe9", "a", +1},  {0, "a", "ab", -1},
  };
  for (auto& c : cases) {
    CaseMode m(c.mode);
    EXPECT_EQ(Sign(StrPtr::SCompare(c.a, c.b)), c.scompare) << c.mode << " " << c.a << " " << c.b;
  }
  {
    CaseMode m(2);
    EXPECT_FALSE(StrPtr::SEqualF('a', 'A'));
    EXPECT_NE(StrPtr::SCompareF('a', 'B'), 0);
    EXPECT_EQ(StrPtr::SCompareF('a', 'A'), 0);
  }
  {
    CaseMode m(1);
    EXPECT_TRUE(StrPtr::SEqualF('a', 'A'));
  }
  {
    CaseMode m(0);
    EXPECT_FALSE(StrPtr::SEqualF('a', 'A'));
    EXPECT_EQ(StrPtr::CCompare("abc", "ABC"), 0);
  }
}

TEST(StrPtrCompare, SCompareNStopsAtOwnLength) {
  CaseMode m(1);
  StrRef prefix("//DEPOT/");
  EXPECT_EQ(prefix.SCompareN(StrRef("//depot/main/x")), 0);
  // At index 7 '/' (47) meets 'z' (122), so the prefix sorts lower.
  EXPECT_LT(prefix.SCompareN(StrRef("//depotz")), 0);
}

TEST(StrPtrCompare, NaturalOrder) {
  struct Case { const char* a; const char* b; int sign; } cases[] = {
    {"file9", "file10", -1}, {"file10", "file9", +1}, {"x 01", "x1", -1},
    {"ABC", "abd", -1},      {"a2b", "a2b", 0},       {"img12", "img012", +1},
    {"  a", "a", 0},         {"v1.10", "v1.9", +1},
  };
  // Sign is not applied here, so NCompare has to return exactly -1, 0 or +1.
  for (auto& c : cases)
    EXPECT_EQ(StrPtr::NCompare(c.a, c.b), c.sign) << c.a << " " << c.b;
}

TEST(StrPtrNumbers, ParseAndFormat) {
  EXPECT_EQ(StrPtr::Atoi64("  -42abc"), -42);
  EXPECT_EQ(StrPtr::Atoi64("+17"), 17);
  EXPECT_EQ(StrPtr::Atoi64("x"), 0);
  EXPECT_EQ(StrPtr::Atoi64("9223372036854775807"), 9223372036854775807LL);

  struct Num { const char* text; bool numeric; } nums[] = {
    {"-42", true}, {"42 ", false}, {"-", false}, {" 7", true}, {"", false}, {"1e3", false},
  };
  for (auto& n : nums) EXPECT_EQ(StrRef(n.text).IsNumeric(), n.numeric) << n.text;

  char buf[32];
  // The caller passes the end of the buffer and the digits are laid down backwards, so the text
  // starts at the returned pointer, not at buf.
  EXPECT_STREQ(StrPtr::Itoa64(-1234567890123LL, buf + sizeof(buf)), "-1234567890123");
  EXPECT_STREQ(StrPtr::Itoa64(0, buf + sizeof(buf)), "0");
  EXPECT_STREQ(StrPtr::Itox(31, buf + sizeof(buf)), "0x1F");
  EXPECT_STREQ(StrPtr::Itox(0xDEADBEEF, buf + sizeof(buf)), "0xDEADBEEF");
}

TEST(StrFixed, ResizesWithoutKeeping) {
  StrFixed f(10);
  char* first = f.Text();
  f.SetBufferSize(10);
  EXPECT_EQ(f.Text(), first);
  f.SetBufferSize(20);
  EXPECT_EQ(f.Length(), 20u);
}

}  // namespace
