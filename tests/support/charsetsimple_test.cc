// The single-byte sets: every byte of each table both ways, ISO 8859-1 by
// arithmetic, errors, byte-order marks and the whole-buffer operations.

#include "support/charsetsimple.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "support/charstep.h"
#include "tests/support/charsettest.h"

namespace {

using CS = CharSetApi;

// Ties a character set to its index in simpleCharSetMaps and to the first table byte and
// reverse-table length that record must have.
struct SetRow {
  CS::CharSet cs;
  int map;
  int first;
  int fromCount;
};

// A count equal to 0x100 minus the first byte means no byte lacks a character: 128 from 0x80, 96
// from 0xA0. WIN_CP_1251 has 127 because 0x98 is unassigned, and WIN_US_ANSI has 123, so five of
// its high bytes are unassigned. ISO8859_1 has no row because it uses no table.
const SetRow kSets[] = {
    {CS::WIN_US_OEM, 0, 0x80, 128}, {CS::MACOS_ROMAN, 1, 0x80, 128}, {CS::ISO8859_15, 2, 0xA0, 96},
    {CS::ISO8859_5, 3, 0xA0, 96},   {CS::KOI8_R, 4, 0x80, 128},      {CS::WIN_CP_1251, 5, 0x80, 127},
    {CS::WIN_US_ANSI, 6, 0x80, 123},
};

TEST(CharSetSimple, RecordsMatchTheirSets) {
  for (const SetRow& r : kSets) {
    const SimpleCharSetMap& m = simpleCharSetMaps[r.map];
    EXPECT_EQ(m.firstByte, r.first) << CS::Name(r.cs);
    EXPECT_EQ(m.fromUnicodeCount, r.fromCount) << CS::Name(r.cs);
    // Strictly ascending characters rule out duplicates, so with the next loop the entries must
    // name distinct bytes.
    for (int i = 1; i < m.fromUnicodeCount; ++i)
      EXPECT_LT(m.fromUnicode[i - 1].cfrom, m.fromUnicode[i].cfrom) << CS::Name(r.cs);
    // The inverse holds exactly the bytes that have a character.
    for (int i = 0; i < m.fromUnicodeCount; ++i) {
      const int b = m.fromUnicode[i].cto;
      // Stops the test before a byte below firstByte can turn into a negative index in the next
      // check.
      ASSERT_GE(b, m.firstByte);
      EXPECT_EQ(m.toUnicode[b - m.firstByte], m.fromUnicode[i].cfrom) << CS::Name(r.cs);
    }
  }
}

// Every high byte of every set: read, and when it has a character, written
// back from that character.
TEST(CharSetSimple, EveryByteBothWays) {
  for (const SetRow& r : kSets) {
    const SimpleCharSetMap& m = simpleCharSetMaps[r.map];
    auto in = To8(r.cs);
    auto out = From8(r.cs);
    ASSERT_TRUE(in && out);
    // The counter is an int because an 8-bit one could never exceed 0xFF and the loop would not
    // end.
    for (int b = 0x80; b <= 0xFF; ++b) {
      const std::string byte(1, static_cast<char>(b));
      const CvtResult got = Convert(in.get(), byte);
      // Bytes below the table count as unassigned, just like table entries of 0xFFFD. For
      // ISO8859_15, 0x85 lies below 0xA0 and must fail, while 0xA4 reads entry 4.
      const unsigned int cp = b < m.firstByte ? 0xFFFD : m.toUnicode[b - m.firstByte];
      if (cp == 0xFFFD) {
        EXPECT_EQ(got.err, 1) << CS::Name(r.cs) << " " << b;
        EXPECT_EQ(got.consumed, 0);
        continue;
      }
      EXPECT_EQ(got.out, Utf8(cp)) << CS::Name(r.cs) << " " << b;
      // The UTF-8 just produced is the input here, so a fault in either direction breaks the round
      // trip.
      const CvtResult back = Convert(out.get(), got.out);
      EXPECT_EQ(back.out, byte) << CS::Name(r.cs) << " " << b;
      EXPECT_EQ(back.err, 0);
    }
  }
}

struct Case {
  CS::CharSet cs;
  bool toUtf8;
  std::string in;
  std::string out;
  // Counts input bytes up to the character that failed, not including it, so a caller can resume
  // or report from there.
  int consumed;
  // 0 is success, 1 a character that has no mapping, and 2 a character cut short by the end of the
  // input or by lack of room.
  int err;
};

TEST(CharSetSimple, Cases) {
  // "x\xD0" ends in a lead byte that more input could complete, so it gives 2, while the complete
  // E4 B8 80 has no KOI8_R byte and gives 1. The over-long C1 81 decodes as (1 << 6) | 1 = 0x41,
  // which is "A". EF BB BF fails for ISO8859_1 because IgnoreBOM was not called, so the mark is an
  // ordinary character above 0xFF.
  const Case cases[] = {
      {CS::ISO8859_15, true, "\x85", "", 0, 1},
      {CS::ISO8859_15, true, "\xA4", "\xE2\x82\xAC", 1, 0},
      {CS::ISO8859_15, false, "\xE2\x82\xAC", "\xA4", 3, 0},
      {CS::ISO8859_5, true, "\x9F", "", 0, 1},
      {CS::WIN_US_ANSI, true, "a\x81", "a", 1, 1},
      {CS::WIN_US_ANSI, true, "\x80", "\xE2\x82\xAC", 1, 0},
      {CS::WIN_CP_1251, false, "\xE2\x82\xAC", "\x88", 3, 0},
      {CS::WIN_CP_1251, false, "\xC2\x98", "", 0, 1},
      {CS::WIN_CP_1251, true, "\x98", "", 0, 1},
      {CS::WIN_US_OEM, true, "\x80\xFF", "\xC3\x87\xC2\xA0", 2, 0},
      {CS::MACOS_ROMAN, true, "\xDB\xF0", "\xE2\x82\xAC\xEF\xA3\xBF", 2, 0},
      {CS::KOI8_R, true, "\x80\xC1", "\xE2\x94\x80\xD0\xB0", 2, 0},
      // An over-long ASCII form is written as the byte itself.
      {CS::KOI8_R, false, "\xC1\x81", "A", 2, 0},
      {CS::KOI8_R, false, "\xF0\x9F\x98\x80", "", 0, 1},
      {CS::KOI8_R, false, "x\xD0", "x", 1, 2},
      {CS::KOI8_R, false, "\xE4\xB8\x80", "", 0, 1},
      // ISO 8859-1 by arithmetic.
      {CS::ISO8859_1, false, "\xC3\xA9", "\xE9", 2, 0},
      {CS::ISO8859_1, false, "\xC2\x80z", "\x80z", 3, 0},
      {CS::ISO8859_1, false, "a\xE2\x82\xAC", "a", 1, 1},
      {CS::ISO8859_1, false, "\xC3", "", 0, 2},
      {CS::ISO8859_1, false, "\xEF\xBB\xBF", "", 0, 1},
      {CS::ISO8859_1, true, "\xFF", "\xC3\xBF", 1, 0},
      {CS::ISO8859_1, true, "a\x80\n", "a\xC2\x80\n", 3, 0},
  };
  for (const Case& c : cases) {
    // A new converter for each row keeps line counts and start-of-input state from leaking between
    // cases.
    auto cvt = c.toUtf8 ? To8(c.cs) : From8(c.cs);
    ASSERT_TRUE(cvt);
    const CvtResult r = Convert(cvt.get(), c.in);
    EXPECT_EQ(r.out, c.out) << CS::Name(c.cs) << (c.toUtf8 ? " read " : " write ") << c.in;
    EXPECT_EQ(r.consumed, c.consumed) << CS::Name(c.cs) << " " << c.in;
    EXPECT_EQ(r.err, c.err) << CS::Name(c.cs) << " " << c.in;
  }
}

TEST(CharSetSimple, OutputTooSmall) {
  for (CS::CharSet cs : {CS::ISO8859_1, CS::MACOS_ROMAN}) {
    auto cvt = To8(cs);
    // "a" takes one of the two bytes and 0xDB needs at least two in UTF-8, so the second character
    // must stay unread and nothing of it may be written.
    CvtResult r = Convert(cvt.get(), "a\xDB", 2);
    EXPECT_EQ(r.out, "a") << CS::Name(cs);
    EXPECT_EQ(r.consumed, 1);
    EXPECT_EQ(r.err, 2) << CS::Name(cs);
    // With room for "a" alone the output is exactly full, which is not an error even though input
    // remains.
    r = Convert(cvt.get(), "a\xDB", 1);
    EXPECT_EQ(r.err, 0) << CS::Name(cs);
  }
}

TEST(CharSetSimple, ByteOrderMarkOnlyAtTheStart) {
  for (CS::CharSet cs : {CS::ISO8859_1, CS::WIN_US_ANSI, CS::WIN_US_OEM, CS::MACOS_ROMAN,
                         CS::ISO8859_15, CS::ISO8859_5, CS::KOI8_R, CS::WIN_CP_1251}) {
    auto cvt = From8(cs);
    // IgnoreBOM must come before the conversion; it makes a mark at the start of the next input
    // disappear.
    cvt->IgnoreBOM();
    CvtResult r = Convert(cvt.get(), "\xEF\xBB\xBF" "ab");
    EXPECT_EQ(r.out, "ab") << CS::Name(cs);
    EXPECT_EQ(r.err, 0) << CS::Name(cs);
    // Arms the skip again, so the failure below is due to the mark's position after "a" and not to
    // a skip already used up.
    cvt->IgnoreBOM();
    r = Convert(cvt.get(), "a\xEF\xBB\xBF");
    EXPECT_EQ(r.consumed, 1) << CS::Name(cs);
    EXPECT_EQ(r.err, 1) << CS::Name(cs);
  }
}

TEST(CharSetSimple, WholeBufferOperations) {
  auto cvt = From8(CS::ISO8859_1);
  int len = 0;
  // The length counts bytes: 1 + 3 + 1 = 5. The three-byte character becomes a single question
  // mark.
  const char* out = cvt->FastCvtQues("a\xE2\x82\xAC" "b", 5, &len);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out, static_cast<size_t>(len)), "a?b");
  // Without substitution the same input gives no buffer at all, and the reason stays available
  // through LastErr.
  EXPECT_EQ(cvt->FastCvt("a\xE2\x82\xAC" "b", 5, &len), nullptr);
  EXPECT_EQ(cvt->LastErr(), 1);
  auto koi = To8(CS::KOI8_R);
  // The caller owns this buffer and must release it with delete[], unlike the FastCvtQues result
  // above, which is not freed here.
  char* whole = koi->CvtBuffer("\xC1\xC2\n", 3, &len);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(std::string(whole, static_cast<size_t>(len)), "\xD0\xB0\xD0\xB1\n");
  delete[] whole;
  // Lines count from 1, so the one newline converted above leaves the counter at 2.
  EXPECT_EQ(koi->currentLine, 2);
}

TEST(CharSetSimple, CloneReverseAndSteppers) {
  char text[] = "x";
  for (CS::CharSet cs : {CS::ISO8859_1, CS::KOI8_R}) {
    auto to = To8(cs);
    auto from = From8(cs);
    // ReverseCvt, Clone and FromCharStep hand over new objects, which the unique_ptrs release.
    std::unique_ptr<CharSetCvt> rev(to->ReverseCvt());
    std::unique_ptr<CharSetCvt> rev2(from->ReverseCvt());
    std::unique_ptr<CharSetCvt> clone(from->Clone());
    // typeid on the dereferenced pointers compares the concrete classes, which a check through the
    // base class would not tell apart.
    EXPECT_EQ(typeid(*rev), typeid(*from));
    EXPECT_EQ(typeid(*rev2), typeid(*to));
    // The clone carries the same table.
    EXPECT_EQ(Convert(clone.get(), "\xD0\xB0").out, Convert(from.get(), "\xD0\xB0").out);
    // The stepper follows the source side of the converter: single bytes for one that reads a
    // simple set, UTF-8 sequences for one that reads UTF-8.
    std::unique_ptr<CharStep> s(to->FromCharStep(text));
    std::unique_ptr<CharStep> u(from->FromCharStep(text));
    EXPECT_EQ(typeid(*s), typeid(CharStep));
    EXPECT_EQ(typeid(*u), typeid(CharStepUTF8));
  }
  // The reverse of a table converter uses the same record.
  auto cp = To8(CS::WIN_CP_1251);
  std::unique_ptr<CharSetCvt> w(cp->ReverseCvt());
  // The byte identifies the table, since the euro sign is 0x88 in WIN_CP_1251 but 0x80 in
  // WIN_US_ANSI.
  EXPECT_EQ(Convert(w.get(), "\xE2\x82\xAC").out, "\x88");
}

}  // namespace
