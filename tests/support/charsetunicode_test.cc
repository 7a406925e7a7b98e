/*
 * Checks conversion between UTF-8 and the UTF-16, UTF-32 and marked UTF-8 forms, and the validator
 * for UTF-8. The table tests get a converter from Find by set number, pass it one input through
 * Convert, and compare the output, the bytes consumed and the error. Other tests keep one object
 * over several calls, because the start-of-stream state, the byte order in use, the line count and
 * a half-read sequence outlive a call. In those tests the order of the calls is part of what is
 * checked.
 */
#include "support/charsetunicode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/charsetvalid.h"
#include "tests/support/charsettest.h"

namespace {

// Takes plain numbers so the tables can list sets by value; 1 is UTF-8, and the source set comes
// first.
std::unique_ptr<CharSetCvt> Find(int from, int to) {
  return std::unique_ptr<CharSetCvt>(CharSetCvt::FindCvt(static_cast<CharSetApi::CharSet>(from),
                                                         static_cast<CharSetApi::CharSet>(to)));
}

// UTF-16 and UTF-32 text contains zero bytes, at which a string built from a bare literal would
// end, so n must give the full byte count.
std::string S(const char* p, size_t n) { return std::string(p, n); }

TEST(CharSetCvtUnicode, FromUtf8ByForm) {
  // U+1F600 lies beyond 16 bits. Minus 0x10000 it is 0xF600, whose top ten bits 0x3D give the high
  // surrogate D83D and whose low ten bits 0x200 give the low surrogate DE00.
  const std::string smile = "\xF0\x9F\x98\x80";
  const struct {
    int set;
    // IgnoreBOM puts the converter at the start of a stream: sets 15, 16 and 23 then write their
    // mark, while set 14 still writes none.
    bool ignoreBom;
    std::string in;
    // Literals are split between an escape and a following "A" because A is a hex digit and would
    // become part of the escape.
    std::string want;
  } cases[] = {
      {15, true, "A", S("\xFF\xFE" "A\0", 4)},
      {14, true, "A", S("\0A", 2)},
      {13, false, smile, S("\x3D\xD8\x00\xDE", 4)},
      {14, false, smile, S("\xD8\x3D\xDE\x00", 4)},
      {21, false, smile, S("\x00\x01\xF6\x00", 4)},
      {20, false, smile, S("\x00\xF6\x01\x00", 4)},
      {23, true, "A", S("\0\0\xFE\xFF\0\0\0A", 8)},
      // A mark at the start of the input is dropped, not doubled.
      {16, true, "\xEF\xBB\xBF" "A", S("\xFE\xFF\0A", 4)},
      // Surrogates written in UTF-8 pass through unchecked.
      {14, false, "\xED\xA0\x80", S("\xD8\x00", 2)},
  };
  for (const auto& c : cases) {
    auto cvt = Find(1, c.set);
    if (c.ignoreBom) cvt->IgnoreBOM();
    const CvtResult r = Convert(cvt.get(), c.in);
    EXPECT_EQ(r.err, 0) << c.set;
    EXPECT_EQ(r.out, c.want) << c.set;
    EXPECT_EQ(r.consumed, static_cast<int>(c.in.size())) << c.set;
  }
}

TEST(CharSetCvtUnicode, FromUtf8Errors) {
  // Error 1 means no input to come could help, 2 that more input or room could. F4 90 80 80
  // decodes to 0x110000, one past the last code point. With 5 bytes of room, "a" uses two in
  // UTF-16 and leaves three, too few for a surrogate pair.
  const struct {
    int set;
    std::string in;
    int room;
    int err;
    int consumed;
  } cases[] = {
      {14, "ab\xF8\x88\x80\x80\x80", 64, 1, 2},  // five-byte lead
      {14, "a\x80", 64, 1, 1},                   // stray continuation
      {14, "a\xC3", 64, 2, 1},                   // cut at the end
      {14, "\xF5\x80\x80\x80", 64, 1, 0},        // beyond U+10FFFF
      {14, "\xF4\x90\x80\x80", 64, 1, 0},
      {20, "\xF7\xBF\xBF\xBF", 64, 1, 0},
      {14, "ab", 3, 2, 1},                       // one byte of room left
      {14, "ab", 2, 0, 1},                       // output full: no error
      {14, "a\xF0\x9F\x98\x80", 5, 2, 1},        // a pair needs four bytes
      {21, "ab", 6, 2, 1},
  };
  for (const auto& c : cases) {
    auto cvt = Find(1, c.set);
    const CvtResult r = Convert(cvt.get(), c.in, c.room);
    EXPECT_EQ(r.err, c.err) << c.set << " " << c.in;
    EXPECT_EQ(r.consumed, c.consumed) << c.set << " " << c.in;
  }
}

TEST(CharSetCvtUnicode, ToUtf8ByForm) {
  const struct {
    int set;
    std::string in;
    std::string want;
  } cases[] = {
      // A reversed mark switches the order.
      {15, S("\xFE\xFF\0A", 4), "A"},
      {16, S("\xFE\xFF\0A", 4), "A"},
      {14, S("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},
      {13, S("\xE9\0\xAC\x20", 4), "\xC3\xA9\xE2\x82\xAC"},
      {22, S("\0\0\xFE\xFF\0\0\0A", 8), "A"},
      {21, S("\0\x01\xF6\0", 4), "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    auto cvt = Find(c.set, 1);
    // Needed for the rows that begin with a mark; rows without one convert as usual.
    cvt->IgnoreBOM();
    const CvtResult r = Convert(cvt.get(), c.in);
    EXPECT_EQ(r.err, 0) << c.set;
    EXPECT_EQ(r.out, c.want) << c.set;
  }
}

TEST(CharSetCvtUnicode, ToUtf8Errors) {
  // A high surrogate followed by "y" is wrong for good and gives 1, but one at the end of the
  // input may still get its partner and gives 2. In both cases consumed stays at 2, just before
  // the surrogate. In the row with 3 bytes of room, "x" leaves two and U+20AC needs three.
  const struct {
    int set;
    std::string in;
    int room;
    int err;
    int consumed;
    std::string out;
  } cases[] = {
      {14, S("\0x\xDC\0", 4), 64, 1, 2, "x"},              // lone low surrogate
      {14, S("\0x\xD8\0\0y", 6), 64, 1, 2, "x"},           // high without low
      {14, S("\0x\xD8\0", 4), 64, 2, 2, "x"},              // pair cut
      {14, S("\0x\xFF\xFE", 4), 64, 1, 2, "x"},            // U+FFFE
      {14, S("\0x\xFD\xD0", 4), 64, 1, 2, "x"},            // U+FDD0
      {14, S("\0x\0y\0", 5), 64, 2, 4, "xy"},              // odd length
      {14, S("\0x\x20\xAC", 4), 3, 2, 2, "x"},             // no room for 3 bytes
      {21, S("\0\x01\xFF\xFF", 4), 64, 1, 0, ""},          // U+1FFFF
      {21, S("\0\x11\0\0", 4), 64, 1, 0, ""},              // beyond Unicode
      {21, S("\0\0\0x\0\0", 6), 64, 2, 4, "x"},
  };
  // c has to be a reference, because the messages work out the row number from its address within
  // the array.
  for (const auto& c : cases) {
    auto cvt = Find(c.set, 1);
    const CvtResult r = Convert(cvt.get(), c.in, c.room);
    EXPECT_EQ(r.err, c.err) << c.set << " case " << (&c - cases);
    EXPECT_EQ(r.consumed, c.consumed) << c.set << " case " << (&c - cases);
    EXPECT_EQ(r.out, c.out) << c.set << " case " << (&c - cases);
  }
}

TEST(CharSetCvtUnicode, CountsLinesAndColumns) {
  auto cvt = Find(14, 1);
  const CvtResult r = Convert(cvt.get(), S("\0a\0\n\0b\0\n\0c\0\n\0d\0e", 16));
  EXPECT_EQ(r.out, "a\nb\nc\nde");
  EXPECT_EQ(cvt->currentLine, 4);
  EXPECT_EQ(cvt->column, 2);
}

TEST(CharSetCvtUnicode, MarkRepeatsUntilFirstCharacterAndOnlyAtStart) {
  CharSetCvtUTF816 cvt(1, 1);
  cvt.IgnoreBOM();
  // Even an empty input yields the mark, but as no character has been written the converter is
  // still at the start.
  EXPECT_EQ(Convert(&cvt, "", 64).out, "\xFF\xFE");
  // Two bytes hold the mark but not "A" as well. The call fails without leaving the start state,
  // so the next one writes the mark again.
  EXPECT_EQ(Convert(&cvt, "A", 2).err, CharSetCvt::PARTIALCHAR);
  EXPECT_EQ(Convert(&cvt, "A").out, S("\xFF\xFE" "A\0", 4));
  // Depends on the call before it: once a character has gone out, the mark is not repeated.
  EXPECT_EQ(Convert(&cvt, "B").out, S("B\0", 2));
  // A mark later in the stream is a character like any other.
  EXPECT_EQ(Convert(&cvt, "\xEF\xBB\xBF").out, "\xFF\xFE");
}

TEST(CharSetCvtUnicode, CloneAndReverseKeepConfiguredOrder) {
  CharSetCvtUTF168 from(1, 1);
  from.IgnoreBOM();
  // The input's mark is opposite to the configured order 1, so only currentByteOrder changes to 0.
  // The reverse and the clone must start from the configured value, not from what this stream
  // happened to contain.
  Convert(&from, S("\xFE\xFF\0A", 4));
  EXPECT_EQ(from.currentByteOrder, 0);
  std::unique_ptr<CharSetCvt> rev(from.ReverseCvt());
  auto* to = dynamic_cast<CharSetCvtUTF816*>(rev.get());
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(to->byteOrder, 1);
  EXPECT_EQ(to->writeBom, 1);
  std::unique_ptr<CharSetCvt> cl(from.Clone());
  auto* c = dynamic_cast<CharSetCvtUTF168*>(cl.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->currentByteOrder, 1);
  EXPECT_EQ(c->currentLine, 1);
  CharSetCvtUTF832 w(0, 0);
  std::unique_ptr<CharSetCvt> wr(w.ReverseCvt());
  EXPECT_NE(dynamic_cast<CharSetCvtUTF328*>(wr.get()), nullptr);
  // An order of -1 asks for the order of the machine, which the constructor resolves at once.
  CharSetCvtUTF16 host(-1, 0);
  EXPECT_EQ(host.byteOrder, CharSetCvtUTF16::HostOrder());
}

TEST(CharSetCvtUnicode, Utf8ToUtf8Forms) {
  // Reading "utf8-bom": mark dropped, validated, lines counted up to the fault.
  auto rd = Find(18, 1);
  rd->IgnoreBOM();
  CvtResult r = Convert(rd.get(), "\xEF\xBB\xBF" "a\nb\n\xC3\xA9\xED\xA0\x80z");
  EXPECT_EQ(r.err, CharSetCvt::NOMAPPING);
  EXPECT_EQ(r.out, "a\nb\n\xC3\xA9");
  EXPECT_EQ(r.consumed, 9);
  EXPECT_EQ(rd->currentLine, 3);
  // A sequence cut by the end of the input is kept for the next call.
  r = Convert(rd.get(), "xy\xE2\x82");
  EXPECT_EQ(r.err, CharSetCvt::PARTIALCHAR);
  EXPECT_EQ(r.out, "xy");
  // The caller sends the sequence again from its first byte. If the converter had held on to E2
  // 82, a second E2 would be malformed.
  r = Convert(rd.get(), "\xE2\x82\xAC");
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.out, "\xE2\x82\xAC");

  // Writing "utf8unchecked-bom": one mark, then plain copies.
  auto wr = Find(1, 26);
  wr->IgnoreBOM();
  EXPECT_EQ(Convert(wr.get(), "hi").out, "\xEF\xBB\xBFhi");
  EXPECT_EQ(Convert(wr.get(), "hi").out, "hi");
  wr->IgnoreBOM();
  // The three-byte mark does not fit in two bytes of room.
  EXPECT_EQ(Convert(wr.get(), "x", 2).err, CharSetCvt::PARTIALCHAR);

  // "utf8" to "utf8" copies without checking; a lone EF at the start waits.
  auto plain = Find(1, 1);
  EXPECT_EQ(Convert(plain.get(), "\xFF\xED\xA0\x80").out, "\xFF\xED\xA0\x80");
  plain->IgnoreBOM();
  // These two bytes could still grow into a mark, so they can be neither copied nor dropped yet,
  // and the next call still skips a full mark.
  EXPECT_EQ(Convert(plain.get(), "\xEF\xBB").err, CharSetCvt::PARTIALCHAR);
  EXPECT_EQ(Convert(plain.get(), "\xEF\xBB\xBFq").out, "q");

  std::unique_ptr<CharSetCvt> back(rd->ReverseCvt());
  auto* b = dynamic_cast<CharSetCvtUTF8UTF8*>(back.get());
  // The cast gives null for another class, so this has to pass before the fields are read.
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->direction, 1);
  EXPECT_EQ(b->checkFlags, 3);
}

TEST(CharSetUTF8Valid, WellFormedness) {
  // Valid returns 1 for well-formed text, 0 for malformed text and 3 for text that ends inside a
  // sequence. Several rows sit on the limits of the second byte: ED allows up to 9F, which keeps
  // surrogates out, and F4 up to 8F. E0 9F BF would decode to 0x7FF, which fits in two bytes, so
  // it is over-long.
  const struct {
    std::string in;
    int want;
  } cases[] = {
      {"plain", 1},
      {"\xC3\xA9\xE2\x82\xAC", 1},
      {"\xF0\x90\x80\x80", 1},
      {"\xF4\x8F\xBF\xBF", 1},
      {"\xED\x9F\xBF", 1},
      {"\xED\xA0\x80", 0},
      {"\xC0\x80", 0},
      {"\xC1\xBF", 0},
      {"\xE0\x9F\xBF", 0},
      {"\xF0\x8F\xBF\xBF", 0},
      {"\xF4\x90\x80\x80", 0},
      {"\xF5\x80\x80\x80", 0},
      {"\x80", 0},
      {"\xC3" "a", 0},
      {"a\xE2\x82", 3},
  };
  for (const auto& c : cases) {
    // A validator remembers an unfinished sequence, so sharing one would let a row affect the
    // next.
    CharSetUTF8Valid v;
    EXPECT_EQ(v.Valid(c.in.data(), static_cast<int>(c.in.size())), c.want) << c.in;
  }
}

TEST(CharSetUTF8Valid, CarriesStateAcrossCalls) {
  CharSetUTF8Valid v;
  const char* last = nullptr;
  const char text[] = "a\xE2\x82\xAC";
  // Three bytes end inside the euro sign, so last points at its lead byte, the end of the complete
  // characters. The single byte AC in the next call completes it and moves last to the end.
  EXPECT_EQ(v.Valid(text, 3, &last), 3);
  EXPECT_EQ(last, text + 1);
  EXPECT_EQ(v.Valid(text + 3, 1, &last), 1);
  EXPECT_EQ(last, text + 4);
  // Across the call boundary the first-continuation check still applies.
  EXPECT_EQ(v.Valid("\xED", 1), 3);
  EXPECT_EQ(v.Valid("\xA0\x80", 2), 0);
  // Clears what the malformed sequence left behind before the validator is used again.
  v.Reset();
  EXPECT_EQ(v.Valid("z", 1), 1);
}

}  // namespace
