/*
 * Checks the character set names and properties, the converters found by set number, their
 * whole-buffer calls, the table search, case folding and the character steppers. Converters mostly
 * pass through UTF-8: FindCvt or a constructor makes one, Convert runs it over a string, and the
 * result holds the output, the bytes consumed and the error. A converter keeps its last error,
 * line, column and byte-order mark state between calls, so tests that reuse one depend on the
 * order of those calls. Objects returned by FindCvt, Clone, ReverseCvt, FromCharStep and Create
 * are owned by the caller, hence the unique_ptr around them.
 */
#include "support/charset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/charsetunicode.h"
#include "support/charstep.h"
#include "tests/support/charsettest.h"

namespace {

// The explicit length keeps zero bytes, which UTF-16 output is full of.
std::string Bytes(const char* p, int n) { return std::string(p, static_cast<size_t>(n)); }

TEST(CharSetApi, NamesNumbersAndProperties) {
  EXPECT_EQ(CharSetApi::Lookup("utf8"), CharSetApi::UTF_8);
  // Names match by exact case, so the upper-case form is not found.
  EXPECT_EQ(CharSetApi::Lookup("UTF8"), CharSetApi::CSLOOKUP_ERROR);
  EXPECT_EQ(CharSetApi::Lookup("cp950"), CharSetApi::CP950);
  EXPECT_EQ(CharSetApi::Lookup(""), CharSetApi::CSLOOKUP_ERROR);
  EXPECT_EQ(CharSetApi::Name(static_cast<CharSetApi::CharSet>(30)), nullptr);
  EXPECT_EQ(CharSetApi::Name(static_cast<CharSetApi::CharSet>(-1)), nullptr);
  for (int i = 0; i < CharSetApi::kCharSetCount; ++i) {
    const auto cs = static_cast<CharSetApi::CharSet>(i);
    ASSERT_NE(CharSetApi::Name(cs), nullptr);
    // Going from number to name and back also proves that no two sets share a name.
    EXPECT_EQ(CharSetApi::Lookup(CharSetApi::Name(cs)), cs) << i;
    const bool unicode = i == 1 || i == 3 || (i >= 13 && i <= 26);
    EXPECT_EQ(CharSetApi::isUnicode(cs), unicode) << i;
    // Granularity is the code unit size in bytes. Being Unicode does not settle it: sets 1, 18, 25
    // and 26 are Unicode and still have 1.
    const int gran = (i == 3 || (i >= 13 && i <= 17)) ? 2 : (i >= 19 && i <= 24) ? 4 : 1;
    EXPECT_EQ(CharSetApi::Granularity(cs), gran) << i;
  }
  EXPECT_STREQ(CharSetApi::Name(CharSetApi::UTF_8_UNCHECKED_BOM), "utf8unchecked-bom");
  // Numbers out of range give 0, which no real set has, rather than the default of 1.
  EXPECT_EQ(CharSetApi::Granularity(static_cast<CharSetApi::CharSet>(30)), 0);
  EXPECT_FALSE(CharSetApi::isUnicode(static_cast<CharSetApi::CharSet>(-5)));
}

TEST(CharSetCvtFind, UnsupportedPairsGiveNull) {
  // The pairs cover two sets that are both not Unicode, set 0 in both directions, numbers out of
  // range on either side, two different Unicode sets, and a set paired with itself.
  const int pairs[][2] = {{2, 4}, {0, 1}, {1, 0}, {30, 1}, {1, -1}, {13, 14}, {3, 3}};
  for (const auto& p : pairs) {
    std::unique_ptr<CharSetCvt> c(CharSetCvt::FindCvt(static_cast<CharSetApi::CharSet>(p[0]),
                                                       static_cast<CharSetApi::CharSet>(p[1])));
    EXPECT_EQ(c, nullptr) << p[0] << " to " << p[1];
  }
}

TEST(CharSetCvtFind, EveryUnicodeSetHasBothDirections) {
  for (int i = 1; i <= 26; ++i) {
    if (!CharSetApi::isUnicode(static_cast<CharSetApi::CharSet>(i))) continue;
    const auto cs = static_cast<CharSetApi::CharSet>(i);
    std::unique_ptr<CharSetCvt> to(CharSetCvt::FindCvt(CharSetApi::UTF_8, cs));
    std::unique_ptr<CharSetCvt> from(CharSetCvt::FindCvt(cs, CharSetApi::UTF_8));
    ASSERT_NE(to, nullptr) << i;
    ASSERT_NE(from, nullptr) << i;
    EXPECT_EQ(to->LastErr(), 0);
    EXPECT_EQ(to->currentLine, 1);
    EXPECT_EQ(to->column, 0);
    // A round trip through the set gives back the text.
    const std::string text = "a\xC3\xA9\n\xF0\x9F\x98\x80z";
    // The text is compared exactly at the end, so a byte-order mark left in it would fail the
    // test. Both converters are told to ignore one before they see the first byte. The text mixes
    // characters of 1, 2 and 4 bytes, and the last kind needs a surrogate pair in UTF-16.
    to->IgnoreBOM();
    from->IgnoreBOM();
    const CvtResult there = Convert(to.get(), text);
    ASSERT_EQ(there.err, 0) << i;
    const CvtResult back = Convert(from.get(), there.out);
    EXPECT_EQ(back.err, 0) << i;
    EXPECT_EQ(back.out, text) << i;
  }
}

TEST(CharSetCvtFind, UncheckedCopiesBytesUnchanged) {
  std::unique_ptr<CharSetCvt> c(CharSetCvt::FindCvt(CharSetApi::UTF_8, CharSetApi::UTF_8_UNCHECKED));
  // FF can never occur in UTF-8 and the C3 at the end lacks its second byte, yet neither is an
  // error for the unchecked set.
  const std::string in = "ok\xFF\xC3";
  CvtResult r = Convert(c.get(), in);
  EXPECT_EQ(r.out, in);
  EXPECT_EQ(r.err, 0);
  // Output room limits the copy.
  r = Convert(c.get(), in, 3);
  EXPECT_EQ(r.out, "ok\xFF");
  EXPECT_EQ(r.consumed, 3);
}

TEST(CharSetCvtBuffers, FastCvtEmptyAndTruncated) {
  CharSetCvtUTF816 cvt(1, 0);
  // Starting from -1 shows that the call itself stores the zero length.
  int len = -1;
  // Empty input is a success: the result is not null and ends in two zero bytes, a whole UTF-16
  // terminator.
  const char* out = cvt.FastCvt("", 0, &len);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);

  const char cut[] = "ab\xE2\x82";
  // E2 82 is the start of a three-byte character. A cut character is not an unmapped one, so the
  // question mark variant fails on it as well instead of replacing it.
  EXPECT_EQ(cvt.FastCvt(cut, 4, &len), nullptr);
  EXPECT_EQ(cvt.LastErr(), CharSetCvt::PARTIALCHAR);
  EXPECT_EQ(cvt.FastCvtQues(cut, 4, &len), nullptr);
  EXPECT_EQ(cvt.LastErr(), CharSetCvt::PARTIALCHAR);
  // CvtBuffer hands over an array the caller must delete, unlike FastCvt, whose result is never
  // freed here.
  std::unique_ptr<char[]> owned(cvt.CvtBuffer(cut, 4, &len));
  EXPECT_EQ(owned, nullptr);
}

TEST(CharSetCvtBuffers, FastCvtGrowsAndTerminates) {
  // UTF-16 output is twice the input: the first buffer is too small and
  // must grow rather than fail.
  CharSetCvtUTF816 cvt(1, 0);
  std::string in(1000, 'x');
  // The second round runs on the same converter after its buffer has had to grow, and must give
  // the same result. IgnoreBOM is repeated because each round is a new stream.
  for (int round = 0; round < 2; ++round) {
    cvt.IgnoreBOM();
    int len = 0;
    const char* out = cvt.FastCvt(in.data(), static_cast<int>(in.size()), &len);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(len, 2000);
    // With a first constructor argument of 1 the low byte comes first; the converter made with 0
    // in the next test writes the high byte first.
    EXPECT_EQ(Bytes(out, 4), std::string("x\0x\0", 4));
    EXPECT_EQ(out[len], 0);
    EXPECT_EQ(out[len + 1], 0);
  }
  std::unique_ptr<char[]> owned(cvt.CvtBuffer(in.data(), static_cast<int>(in.size())));
  ASSERT_NE(owned, nullptr);
  // The 1000th character starts at 999 * 2 = 1998, and the terminator follows at 2000.
  EXPECT_EQ(owned[1998], 'x');
  EXPECT_EQ(owned[2000], 0);
}

TEST(CharSetCvtBuffers, FastCvtQuesReplacesEachBadCharacter) {
  // F8 and a stray continuation have no mapping into UTF-16; each becomes
  // one "?" and the rest converts.
  CharSetCvtUTF816 to16(0, 0);
  CharSetCvtUTF168 from16(0, 0);
  const char in[] = "a\xF8\x88\x80\x80\x80" "b\x80" "c";
  int len = 0;
  // The size leaves out the literal's own terminator, so 9 bytes are converted.
  EXPECT_EQ(to16.FastCvt(in, sizeof(in) - 1, &len), nullptr);
  EXPECT_EQ(to16.LastErr(), CharSetCvt::NOMAPPING);
  const char* out = to16.FastCvtQues(in, sizeof(in) - 1, &len);
  ASSERT_NE(out, nullptr);
  // The question mark takes one byte: three characters of two bytes and two marks make 8.
  EXPECT_EQ(Bytes(out, len), std::string("\0a?\0b?\0c", 8));
  // The error stays set although the call succeeded, so callers must judge success by the pointer
  // and not by LastErr.
  EXPECT_EQ(to16.LastErr(), CharSetCvt::NOMAPPING);

  // Towards UTF-8, a lone surrogate is skipped by the UTF-8 stepper of the
  // input position: one byte of it at a time.
  const char bad16[] = {0, 'x', '\xDC', 0, 0, 'y'};
  out = from16.FastCvtQues(bad16, 6, &len);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Bytes(out, len), "x?y");
}

TEST(CharSetCvt, MapThru) {
  // The keys must ascend for the search to work. The missing keys tried below lie before the first
  // entry (0) and between entries (6 and 201), and 0xFFFF tests the top of the key range.
  const CharSetCvt::MapEnt table[] = {{1, 10}, {5, 50}, {9, 90}, {200, 7}, {0xFFFF, 1}};
  const struct {
    unsigned short key;
    unsigned short want;
  } cases[] = {{1, 10}, {5, 50}, {9, 90}, {200, 7}, {0xFFFF, 1}, {0, 0xEE}, {6, 0xEE}, {201, 0xEE}};
  for (const auto& c : cases) EXPECT_EQ(CharSetCvt::MapThru(c.key, table, 5, 0xEE), c.want) << c.key;
  // With a count of 0 even a key present in the array gives the default.
  EXPECT_EQ(CharSetCvt::MapThru(1, table, 0, 0xEE), 0xEE);
}

TEST(CharSetCvt, Utf8Fold) {
  // A result of 1 means a malformed or cut character, and the output then keeps what was folded
  // before it. Folding can change the length: the three-byte Kelvin sign becomes a single byte.
  const struct {
    const char* in;
    const char* out;
    int rc;
  } cases[] = {
      {"\xC3\x80" "B", "\xC3\xA0" "b", 0},
      {"\xC2\xB5", "\xCE\xBC", 0},                           // micro sign
      {"\xC5\xBF", "s", 0},                                  // long s to plain s
      {"\xE2\x84\xAA", "k", 0},                              // Kelvin sign
      {"\xC1\x81", "\xC1\x81", 0},                           // over-long "A" kept
      {"\xE1\xBA\x9E", "\xC3\x9F", 0},                       // capital sharp s
      {"\xE2\xB1\xBE", "\xC8\xBF", 0},                       // U+2C7E
      {"\xC4\xB0", "\xC4\xB0", 0},                           // U+0130 stays
      {"\xEA\x9E\x8D", "\xEA\x9E\x8D", 0},                   // U+A78D: later than the table
      {"\xD4\xA6", "\xD4\xA6", 0},                           // U+0526: later than the table
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", 0},           // U+10400
      {"\xF0\xA0\x90\x80", "\xF0\xA0\x90\x80", 0},           // U+20400
      {"AB\xC3", "ab", 1},
      {"\x80", "", 1},
      {"x\xF8\x80\x80\x80\x80", "x", 1},
  };
  for (const auto& c : cases) {
    StrBuf out;
    EXPECT_EQ(CharSetCvt::Utf8Fold(StrRef(c.in), out), c.rc) << c.in;
    EXPECT_EQ(Bytes(out.Text(), out.Length()), c.out) << c.in;
  }
}

TEST(CharStep, StepsBySet) {
  // Set 0 counts bytes. In set 4, E0 40 is one character although 40 alone is ASCII, and in set 5
  // the lead 8F takes two more bytes. The lone lead C9 ending the set 27 text still counts as one.
  const struct {
    int charSet;
    const char* text;
    int chars;
  } cases[] = {
      {1, "a\xC3\xA9", 2},
      {1, "\xF0\x9F\x98\x80\xE2\x82\xAC", 2},
      {0, "a\xC3\xA9", 3},
      {4, "\x82\xA0" "a\xE0\x40", 3},
      {5, "\x8F\xA1\xA1\xA4\xA2" "b", 3},
      {27, "\xB0\xA1\xC9", 2},
      {28, "\xD6\xD0" "x", 2},
      {29, "\xA4\xA4", 1},
  };
  for (const auto& c : cases) {
    char buf[32];
    std::strcpy(buf, c.text);
    std::unique_ptr<CharStep> s(CharStep::Create(buf, c.charSet));
    // CountChars takes the address of the end, not a length.
    EXPECT_EQ(s->CountChars(buf + std::strlen(buf)), c.chars) << c.charSet << " " << c.text;
  }
}

TEST(CharStep, StopsOnTerminator) {
  char text[] = "a\xC3\xA9";
  CharStepUTF8 s(text);
  // Five steps are asked for but the text has only two characters of 1 + 2 bytes, so the stepper
  // stays on the terminator at 3. Next(0) then just reports that position.
  EXPECT_EQ(s.Next(5), text + 3);
  EXPECT_EQ(s.Next(0), text + 3);
  char sj[] = "\x82";
  CharStepShiftJis j(sj);
  // A lead byte with its trail missing moves one byte, not two; otherwise the stepper would pass
  // the terminator. The three-byte EUC form below is likewise cut to two.
  EXPECT_EQ(j.Next(), sj + 1);
  char euc[] = "\x8F\xA1";
  CharStepEUCJP e(euc);
  EXPECT_EQ(e.Next(), euc + 2);
}

TEST(CharSetCvt, FromCharStepFollowsInputSet) {
  char text[] = "\xC3\xA9x";
  std::unique_ptr<CharSetCvt> plain(new CharSetCvt);
  std::unique_ptr<CharStep> s1(plain->FromCharStep(text));
  // C3 A9 is two bytes: the plain converter's stepper moves over one of them, the UTF-16
  // converter's over both.
  EXPECT_EQ(s1->Next(), text + 1);
  CharSetCvtUTF168 from16;
  std::unique_ptr<CharStep> s2(from16.FromCharStep(text));
  EXPECT_EQ(s2->Next(), text + 2);
}

TEST(CharSetCvt, PlainCloneAndReverseCopy) {
  CharSetCvt base;
  base.lastError = 1;
  base.currentLine = 9;
  std::unique_ptr<CharSetCvt> c(base.Clone());
  std::unique_ptr<CharSetCvt> r(base.ReverseCvt());
  EXPECT_EQ(c->LastErr(), 0);
  EXPECT_EQ(c->currentLine, 1);
  EXPECT_EQ(Convert(r.get(), "xyz").out, "xyz");
  EXPECT_EQ(r->currentLine, 1);  // the byte copy does not count
}

}  // namespace
