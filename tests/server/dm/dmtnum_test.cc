/*
 * Covers the conversions between stored values and their texts: changes, revisions, group limits,
 * special words, dates and digests. Special numbers have words of their own, such as 0 for the
 * default change or no revision, and the tests pin down which words and digits are accepted on the
 * way in. Where a scan must fail, the message has to quote the rejected text unchanged.
 */
#include "server/dm/dmtnum.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "support/error.h"
#include "support/msgdm.h"

namespace {

std::string Fmt(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

// Copies by length rather than up to a terminator, and makes the result independent of the storage
// behind the returned reference.
std::string S(const StrPtr& s) { return std::string(s.Text(), s.Length()); }

TEST(DmtFmtNumbers, Texts) {
  int zero = 0, five = 5, big = 1234567;
  long long wide = -5000000000LL;
  EXPECT_EQ(S(DmtFmtInt(-12)), "-12");
  EXPECT_EQ(S(DmtFmtInt64(&wide)), "-5000000000");
  EXPECT_EQ(S(DmtFmtIntOrNone(&zero)), "none");
  EXPECT_EQ(S(DmtFmtIntOrNone(&five)), "5");
  // Padded to twelve digits. The prefixed form below pads to six and lets longer numbers run over,
  // so 12345678 is not cut.
  EXPECT_EQ(S(DmtFmtPaddedNum(&five)), "000000000005");
  EXPECT_EQ(S(DmtFmtChange(&zero)), "default");
  EXPECT_EQ(S(DmtFmtChange(&big)), "1234567");
  EXPECT_EQ(S(DmtFmtChangeLower(&zero)), "default change");
  EXPECT_EQ(S(DmtFmtChangeLower(&five)), "change 5");
  EXPECT_EQ(S(DmtFmtChangeTitle(&zero)), "Default change");
  EXPECT_EQ(S(DmtFmtChangeTitle(&five)), "Change 5");

  StrBuf out;
  DmtFmtPrefixedNum(out, "ch", 42);
  EXPECT_STREQ(out.Text(), "ch000042");
  DmtFmtPrefixedNum(out, "x", 12345678);
  EXPECT_STREQ(out.Text(), "x12345678");
  DmtFmtRcsRev(out, &big);
  EXPECT_STREQ(out.Text(), "1.1234567");
  StrBuf marked("@=77");
  // The first function skips the two leading characters of "@=77"; the second returns the text
  // with them.
  EXPECT_EQ(S(DmtFmtNumAfterPrefix(marked)), "77");
  EXPECT_EQ(S(DmtFmtAtEqualsNum(marked)), "@=77");
}

// The start is exclusive and the end inclusive: (2, 7) covers revisions 3 to 7 and reads "#3,#7".
// A range of one revision, such as (6, 7), collapses to "#7", except that an end of 0 means none.
TEST(DmtFmtRev, RevisionsAndRanges) {
  struct Case {
    int start, end;
    const char* text;
  } cases[] = {{0, 1, "#1"}, {2, 7, "#3,#7"}, {5, 0, "#none"}, {6, 7, "#7"}, {0, 3, "#1,#3"}};
  for (const Case& c : cases)
    EXPECT_EQ(S(DmtFmtRevRange(&c.start, &c.end)), c.text) << c.start << "," << c.end;
  int none = 0, three = 3;
  EXPECT_EQ(S(DmtFmtRev(&none)), "#none");
  EXPECT_EQ(S(DmtFmtRev(&three)), "#3");
}

// The revision and change texts put their digits down by hand: each value,
// the ends of the range among them, reads as a formatted print has it.
TEST(DmtFmtRev, DigitsMatchAFormattedPrint) {
  // INT_MIN is here because its negation does not fit an int, which breaks a digit loop that
  // simply flips the sign. Zero is left out, since it prints as a word and not as digits.
  const int values[] = {1, 9, 10, 99, 100, 1234567, INT_MAX, -1, -10, INT_MIN};
  for (int v : values) {
    char want[64];
    std::snprintf(want, sizeof want, "#%d", v);
    EXPECT_EQ(S(DmtFmtRev(&v)), want);
    std::snprintf(want, sizeof want, "change %d", v);
    EXPECT_EQ(S(DmtFmtChangeLower(&v)), want);
    std::snprintf(want, sizeof want, "Change %d", v);
    EXPECT_EQ(S(DmtFmtChangeTitle(&v)), want);
  }
}

// Zero can be entered as "default" but not as "0". The largest int passes and the next number up,
// 2147483648, is refused.
TEST(DmtScanChange, Texts) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"default", true, 0}, {"1", true, 1},    {"2147483647", true, 2147483647},
      {"0", false, 0},      {"-3", false, 0},  {"12a", false, 0},
      {"", false, 0},       {"+4", false, 0},  {"2147483648", false, 0},
      {"99999999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    Error e;
    // A starting value that no accepted text produces, so a scan that stored nothing would be
    // noticed.
    int out = -7;
    DmtScanChange(out, StrRef(c.text), &e);
    EXPECT_EQ(!e.Test(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
    } else {
      EXPECT_EQ(Fmt(e), std::string("Invalid changelist number '") + c.text + "'.");
    }
  }
}

// Unlike a change number, a revision may be given as "0", "none" or an empty text, all meaning 0.
// 4294967296 is 2 to the 32nd, which would turn into 0 if it were cut to 32 bits, so it must be
// refused.
TEST(DmtScanRev, Texts) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"", true, 0},    {"none", true, 0},  {"0", true, 0},   {"17", true, 17},
               {"#3", false, 0}, {"head", false, 0}, {"3x", false, 0}, {"-1", false, 0},
               {"4294967296", false, 0}};
  for (const Case& c : cases) {
    Error e;
    int out = -7;
    DmtScanRev(out, StrRef(c.text), &e);
    EXPECT_EQ(!e.Test(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
    }
    if (!c.ok) {
      EXPECT_EQ(Fmt(e), std::string("Invalid revision number '") + c.text + "'.");
    }
  }
}

// "unset" is stored as 0 and "unlimited" as -1, but neither number may be typed directly. Letters
// after the digits are ignored: "50k" gives 50, not 50000.
TEST(DmtGroupLimit, ScanAndFormat) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"unset", true, 0},  {"unlimited", true, -1}, {"100", true, 100},
               {"50k", true, 50},   {"0", false, 0},         {"-5", false, 0},
               {"abc", false, 0},   {"99999999999", false, 0}};
  for (const Case& c : cases) {
    Error e;
    int out = -7;
    DmtScanGroupLimit(out, StrRef(c.text), &e);
    EXPECT_EQ(!e.Test(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
    }
    if (!c.ok) {
      EXPECT_EQ(Fmt(e), std::string("Invalid maximum value '") + c.text + "'.");
    }
  }
  // -2 shows that negative values other than -1 read as "unset".
  int values[] = {7, -1, 0, -2};
  const char* words[] = {"7", "unlimited", "unset", "unset"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(S(DmtFmtGroupLimit(&values[i])), words[i]);
}

TEST(DmtSpecialWord, SetAndCompare) {
  const char* words[] = {"closed", "ignore", "(default)", "same"};
  for (int i = 0; i < 4; ++i) {
    StrBuf b;
    DmtSetSpecialWord(b, i);
    EXPECT_STREQ(b.Text(), words[i]);
    EXPECT_TRUE(DmtIsSpecialWord(b, i));
    // The modulus pairs the last word with the first, so each word is also compared with one it
    // must not match.
    EXPECT_FALSE(DmtIsSpecialWord(b, (i + 1) % 4));
  }
}

TEST(DmtDate, ScanAndFormatAgree) {
  Error e;
  int d = 0;
  DmtScanDate(d, StrRef("2012/03/04 10:00:00"), &e);
  ASSERT_FALSE(e.Test()) << Fmt(e);
  EXPECT_EQ(S(DmtFmtDate(&d)), "2012/03/04 10:00:00");
  EXPECT_EQ(S(DmtFmtDay(&d)), "2012/03/04");
  // 3725 seconds are one hour (3600), two minutes (120) and five seconds.
  int later = d + 3725;
  EXPECT_EQ(S(DmtFmtElapsed(&d, &later)), "01:02:05");
  DmtScanDate(d, StrRef("not a date"), &e);
  EXPECT_TRUE(e.Test());
}

// A digest is 16 bytes, so its text needs 32 hex digits and "0011" is refused. A cleared digest
// counts as not set and serves as the other side of the comparison.
TEST(DmtDigest, ScanFormatCompare) {
  unsigned char d[16], z[16];
  DmtDigestClear(z);
  EXPECT_FALSE(DmtDigestIsSet(z));
  Error e;
  DmtScanDigest(d, StrRef("00112233445566778899AABBCCDDEEFF"), &e);
  ASSERT_FALSE(e.Test());
  EXPECT_TRUE(DmtDigestIsSet(d));
  EXPECT_TRUE(DmtDigestDiffers(d, z));
  EXPECT_FALSE(DmtDigestDiffers(d, d));
  StrBuf hex;
  DmtFmtDigest(d, hex);
  EXPECT_STREQ(hex.Text(), "00112233445566778899AABBCCDDEEFF");

  DmtScanDigest(d, StrRef("0011"), &e);
  EXPECT_EQ(Fmt(e), "Invalid digest string '0011'.");

  StrBuf bytes, back;
  DmtScanHexBytes(StrRef("414243"), bytes);
  EXPECT_STREQ(bytes.Text(), "ABC");
  DmtFmtHexBytes(bytes, back);
  EXPECT_STREQ(back.Text(), "414243");
}

}  // namespace
