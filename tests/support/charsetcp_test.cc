// The double-byte code pages, Shift-JIS and EUC-JP: every table entry
// through the converters, the private-use rules, errors and byte-order marks.

#include "support/charsetcp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "support/charsetjp.h"
#include "support/charstep.h"
#include "tests/support/charsettest.h"
#include "tests/support/testutil_capture.h"

namespace {

using CS = CharSetApi;

// How a table key is written in the file form of its set.
std::string Encoded(CS::CharSet cs, unsigned int key) {
  std::string s;
  if (cs == CS::EUCJP) {
    if (key >= 0xA1 && key <= 0xDF) {
      s += '\x8E';
    } else if (key >= 0x100 && key < 0x8000) {
      s += '\x8F';
      key += 0x8080;
    } else if (key >= 0xFD && key <= 0xFF) {
      return std::string("\x8F\x81") + static_cast<char>(key - 0x80);
    }
  }
  if (key > 0xFF) s += static_cast<char>(key >> 8);
  s += static_cast<char>(key & 0xFF);
  return s;
}

struct TableSet {
  CS::CharSet cs;
  const CharSetCvt::MapEnt* fwd;
  int fwdCount;
  const CharSetCvt::MapEnt* rev;
  int revCount;
  int expectFwd;  // the sizes of the published sets these tables carry
  int expectRev;
};

const TableSet kTables[] = {
    {CS::CP936, CharSetCvtCp936toUTF8::Cp936toUCS2, CharSetCvtCp936toUTF8::MapCount,
     CharSetCvtUTF8toCp936::UCS2toCp936, CharSetCvtUTF8toCp936::MapCount, 21792, 21792},
    {CS::CP949, CharSetCvtCp949toUTF8::Cp949toUCS2, CharSetCvtCp949toUTF8::MapCount,
     CharSetCvtUTF8toCp949::UCS2toCp949, CharSetCvtUTF8toCp949::MapCount, 17048, 17048},
    {CS::CP950, CharSetCvtCp950toUTF8::Cp950toUCS2, CharSetCvtCp950toUTF8::MapCount,
     CharSetCvtUTF8toCp950::UCS2toCp950, CharSetCvtUTF8toCp950::MapCount, 13503, 13493},
    {CS::SHIFTJIS, CharSetCvtShiftJistoUTF8::ShiftJistoUCS2, CharSetCvtShiftJistoUTF8::MapCount,
     CharSetCvtUTF8toShiftJis::UCS2toShiftJis, CharSetCvtUTF8toShiftJis::MapCount, 7887, 7497},
    {CS::EUCJP, CharSetCvtEUCJPtoUTF8::EUCJPtoUCS2, CharSetCvtEUCJPtoUTF8::MapCount,
     CharSetCvtUTF8toEUCJP::UCS2toEUCJP, CharSetCvtUTF8toEUCJP::MapCount, 13671, 13282},
};

// Keys whose single bytes lead two-byte codes when read, so reading never
// reaches their entries.
bool Unreadable(CS::CharSet cs, unsigned int key) {
  if (cs != CS::SHIFTJIS && cs != CS::EUCJP) return false;
  return key == 0xA0 || (key >= 0xFD && key <= 0xFF);
}

// Reverse entries that accept a second form of a character; reading the
// code gives the form of the forward table.
bool ExtraReverse(CS::CharSet cs, unsigned int cp) {
  static const unsigned int kSjis[] = {0xA2, 0xA3, 0xA5, 0xAC, 0x2016, 0x203E, 0x2212, 0x301C};
  static const unsigned int kEuc[] = {0xA2, 0xA3, 0xA5, 0xA6, 0xAC, 0x2016, 0x203E, 0x2212, 0x301C};
  if (cs == CS::SHIFTJIS) {
    for (unsigned int c : kSjis)
      if (c == cp) return true;
  }
  if (cs == CS::EUCJP) {
    for (unsigned int c : kEuc)
      if (c == cp) return true;
  }
  return false;
}

TEST(CharSetCodePage, TablesAreSortedAndSized) {
  for (const TableSet& t : kTables) {
    EXPECT_EQ(t.fwdCount, t.expectFwd) << CS::Name(t.cs);
    EXPECT_EQ(t.revCount, t.expectRev) << CS::Name(t.cs);
    for (int i = 1; i < t.fwdCount; ++i) ASSERT_LT(t.fwd[i - 1].cfrom, t.fwd[i].cfrom) << i;
    for (int i = 1; i < t.revCount; ++i) ASSERT_LT(t.rev[i - 1].cfrom, t.rev[i].cfrom) << i;
  }
}

// The indexed tables the converters read answer every key as the search
// over the sorted table does, absent keys included, and are built once.
TEST(CharSetCodePage, DirectMapAnswersEveryKeyAsTheSearch) {
  for (const TableSet& t : kTables) {
    const struct {
      const CharSetCvt::MapEnt* table;
      int count;
    } sides[] = {{t.fwd, t.fwdCount}, {t.rev, t.revCount}};
    for (const auto& side : sides) {
      const unsigned short* index = CharSetCvt::DirectMap(side.table, side.count);
      ASSERT_NE(index, nullptr);
      EXPECT_EQ(CharSetCvt::DirectMap(side.table, side.count), index) << CS::Name(t.cs);
      int bad = 0;
      for (unsigned int key = 0; key <= 0xFFFF && bad < 5; ++key) {
        const unsigned short want =
            CharSetCvt::MapThru(static_cast<unsigned short>(key), side.table, side.count, 0xFFFD);
        if (index[key] != want) {
          ADD_FAILURE() << CS::Name(t.cs) << " key " << std::hex << key << ": " << index[key]
                        << " not " << want;
          ++bad;
        }
      }
    }
  }
}

// Every forward entry reads as its character, and the character writes the
// code the reverse table names, which reads back as the same character.
TEST(CharSetCodePage, EveryForwardEntryReadsAndRoundTrips) {
  for (const TableSet& t : kTables) {
    auto in = To8(t.cs);
    auto out = From8(t.cs);
    ASSERT_TRUE(in && out);
    int bad = 0;
    for (int i = 0; i < t.fwdCount && bad < 5; ++i) {
      const unsigned int key = t.fwd[i].cfrom;
      const unsigned int cp = t.fwd[i].cto;
      if (Unreadable(t.cs, key)) continue;
      const std::string bytes = Encoded(t.cs, key);
      const CvtResult r = Convert(in.get(), bytes);
      if (r.err != 0 || r.out != Utf8(cp) || r.consumed != static_cast<int>(bytes.size())) {
        ADD_FAILURE() << CS::Name(t.cs) << " key " << std::hex << key << " err " << r.err;
        ++bad;
        continue;
      }
      const unsigned short code = CharSetCvt::MapThru(static_cast<unsigned short>(cp), t.rev,
                                                      t.revCount, 0xFFFD);
      const CvtResult w = Convert(out.get(), r.out);
      const CvtResult back = Convert(in.get(), w.out);
      if (code == 0xFFFD || w.err != 0 || w.out != Encoded(t.cs, code) || back.out != r.out) {
        ADD_FAILURE() << CS::Name(t.cs) << " U+" << std::hex << cp << " err " << w.err;
        ++bad;
      }
    }
  }
}

// Every reverse entry writes its code; apart from the accepted second forms
// the code belongs to the character in the forward table.
TEST(CharSetCodePage, EveryReverseEntryWritesItsCode) {
  for (const TableSet& t : kTables) {
    auto out = From8(t.cs);
    int bad = 0;
    for (int i = 0; i < t.revCount && bad < 5; ++i) {
      const unsigned int cp = t.rev[i].cfrom;
      const unsigned int code = t.rev[i].cto;
      const CvtResult w = Convert(out.get(), Utf8(cp));
      const unsigned short fwd = CharSetCvt::MapThru(static_cast<unsigned short>(code), t.fwd,
                                                     t.fwdCount, 0xFFFD);
      const bool inverse = ExtraReverse(t.cs, cp) ? fwd != cp : fwd == cp;
      if (w.err != 0 || w.out != Encoded(t.cs, code) || !inverse) {
        ADD_FAILURE() << CS::Name(t.cs) << " U+" << std::hex << cp << " -> " << code;
        ++bad;
      }
    }
  }
}

// Every character of the Basic Multilingual Plane, mapped or not, writes
// what the search over the sorted reverse table names, or stops with error
// 1 at its first byte. The user areas follow rules of their own.
TEST(CharSetCodePage, EveryCodePointWritesAsTheSortedTableSays) {
  for (const TableSet& t : kTables) {
    auto out = From8(t.cs);
    const bool userArea = t.cs == CS::SHIFTJIS || t.cs == CS::EUCJP;
    int bad = 0;
    for (unsigned int cp = 0x80; cp <= 0xFFFF && bad < 5; ++cp) {
      if ((cp >= 0xD800 && cp <= 0xDFFF) || (userArea && cp >= 0xE000 && cp <= 0xE757)) continue;
      const unsigned short code =
          CharSetCvt::MapThru(static_cast<unsigned short>(cp), t.rev, t.revCount, 0xFFFD);
      // After another character, so that no byte-order mark is dropped.
      const CvtResult w = Convert(out.get(), "a" + Utf8(cp));
      const bool ok = code == 0xFFFD
                          ? w.err == 1 && w.out == "a" && w.consumed == 1
                          : w.err == 0 && w.out == "a" + Encoded(t.cs, code);
      if (!ok) {
        ADD_FAILURE() << CS::Name(t.cs) << " U+" << std::hex << cp << " err " << w.err;
        ++bad;
      }
    }
  }
}

struct Case {
  CS::CharSet cs;
  bool toUtf8;
  std::string in;
  std::string out;
  int consumed;
  int err;
};

TEST(CharSetCodePage, Cases) {
  const Case cases[] = {
      // Code page 936's single euro byte, both ways.
      {CS::CP936, true, "\x80", "\xE2\x82\xAC", 1, 0},
      {CS::CP936, false, "\xE2\x82\xAC", "\x80", 3, 0},
      {CS::CP936, true, "a\xB0\xA1z", "a\xE5\x95\x8Az", 4, 0},
      {CS::CP936, true, "a\xB0", "a", 1, 2},
      {CS::CP936, true, "\xFF", "", 0, 1},
      // 0xC7 does not lead a code in 950, 0xC9 does not in 949.
      {CS::CP950, true, "\xC7\xA1", "", 0, 1},
      {CS::CP950, true, "\xA4\x51", "\xE5\x8D\x81", 2, 0},
      {CS::CP950, true, "\xA2\xCC", "\xE5\x8D\x81", 2, 0},
      {CS::CP950, false, "\xE5\x8D\x81", "\xA4\x51", 3, 0},
      {CS::CP950, false, "\xE2\x95\x90", "\xF9\xF9", 3, 0},
      {CS::CP950, true, "\x80", "", 0, 1},
      {CS::CP950, true, "\xC6\xA1", "", 0, 1},
      {CS::CP949, true, "\xC9\xA1", "", 0, 1},
      {CS::CP949, true, "\xB0\xA1", "\xEA\xB0\x80", 2, 0},
      // Shift-JIS user area and the JIS forms of a few characters.
      {CS::SHIFTJIS, true, "\xF0\x40", "\xEE\x80\x80", 2, 0},
      {CS::SHIFTJIS, true, "\xF0\x80", "\xEE\x80\xBF", 2, 0},
      {CS::SHIFTJIS, true, "\xF9\xFC", "\xEE\x9D\x97", 2, 0},
      {CS::SHIFTJIS, true, "\xF0\x7F", "", 0, 1},
      {CS::SHIFTJIS, false, "\xEE\x80\x80", "\xF0\x40", 3, 0},
      {CS::SHIFTJIS, false, "\xEE\x80\xBF", "\xF0\x80", 3, 0},
      {CS::SHIFTJIS, false, "\xEE\x9D\x97", "\xF9\xFC", 3, 0},
      {CS::SHIFTJIS, false, "\xEE\x9D\x98", "", 0, 1},
      {CS::SHIFTJIS, false, "\xC2\xA5", "\x5C", 2, 0},
      {CS::SHIFTJIS, true, "\x5C~", "\\~", 2, 0},
      {CS::SHIFTJIS, true, "\xB1\x0A", "\xEF\xBD\xB1\n", 2, 0},
      {CS::SHIFTJIS, false, "\xE2\x89\x92\xE2\x85\xB0", "\x81\xE0\xFA\x40", 6, 0},
      {CS::SHIFTJIS, false, "\xEF\xA3\xB0", "\xA0", 3, 0},
      {CS::SHIFTJIS, true, "\x81", "", 0, 2},
      {CS::SHIFTJIS, false, "\xE2\x80\x94", "", 0, 1},
      {CS::EUCJP, false, "\xC2\x80", "", 0, 1},
      // EUC-JP: the three forms, the user areas and DEL.
      {CS::EUCJP, true, "\x8F\xF5\xA1", "\xEE\x8E\xAC", 3, 0},
      {CS::EUCJP, false, "\xEE\x8E\xAC", "\x8F\xF5\xA1", 3, 0},
      {CS::EUCJP, true, "\xF5\xA1", "\xEE\x80\x80", 2, 0},
      {CS::EUCJP, false, "\xEE\x80\x80", "\xF5\xA1", 3, 0},
      {CS::EUCJP, true, "\x8E\xB1", "\xEF\xBD\xB1", 2, 0},
      {CS::EUCJP, false, "\xEF\xBD\xB1", "\x8E\xB1", 3, 0},
      {CS::EUCJP, true, "\x8F\xA2\xC3", "\xEF\xBF\xA4", 3, 0},
      {CS::EUCJP, false, "\xC2\xA6", "\x8F\xA2\xC3", 2, 0},
      {CS::EUCJP, false, "\xE2\x85\xB0", "\x8F\xF3\xF3", 3, 0},
      {CS::EUCJP, false, "\xE2\x88\xAA", "\xA2\xC0", 3, 0},
      {CS::EUCJP, true, "\xF9\xA1", "\xE7\xBA\x8A", 2, 0},
      {CS::EUCJP, false, "\xEF\xA3\xB1", "\x8F\x81\x7D", 3, 0},
      {CS::EUCJP, true, "\x8F\x81\x7D", "\xEF\xA3\xB1", 3, 0},
      {CS::EUCJP, true, "\x7F" "A", "", 0, 1},
      {CS::EUCJP, false, "\x7F", "", 0, 1},
      {CS::EUCJP, true, "a\x8F\xB0", "a", 1, 2},
      {CS::EUCJP, true, "\x8E", "", 0, 2},
      // Malformed shifts stay errors: 8E takes only katakana, and 8F bytes
      // below the high half do not wrap onto other keys.
      {CS::EUCJP, true, "\x8E" "A", "", 0, 1},
      {CS::EUCJP, true, "\x8E\xA0", "", 0, 1},
      {CS::EUCJP, true, "\x8F\x22\x21", "", 0, 1},
      {CS::EUCJP, true, "\x8F\x80\x0A", "", 0, 1},
      // A stray continuation byte is no character.
      {CS::EUCJP, false, "\xA1", "", 0, 1},
      {CS::CP936, false, "\xA1", "", 0, 1},
      // Four-byte UTF-8 has no place in any of these sets.
      {CS::CP936, false, "a\xF0\x9F\x98\x80", "a", 1, 1},
      {CS::CP949, false, "\xF0\x9F\x98\x80", "", 0, 1},
      {CS::CP950, false, "\xF0\x9F\x98\x80", "", 0, 1},
      {CS::SHIFTJIS, false, "\xF0\x9F\x98\x80", "", 0, 1},
      {CS::EUCJP, false, "\xF0\x9F\x98\x80", "", 0, 1},
      {CS::SHIFTJIS, false, "\xE3\x81", "", 0, 2},
      {CS::CP936, false, "\xE4\xB8\x80\xF0\x9F", "\xD2\xBB", 3, 2},
  };
  for (const Case& c : cases) {
    auto cvt = c.toUtf8 ? To8(c.cs) : From8(c.cs);
    ASSERT_TRUE(cvt);
    const CvtResult r = Convert(cvt.get(), c.in);
    EXPECT_EQ(r.out, c.out) << CS::Name(c.cs) << (c.toUtf8 ? " read " : " write ") << c.in;
    EXPECT_EQ(r.consumed, c.consumed) << CS::Name(c.cs) << " " << c.in;
    EXPECT_EQ(r.err, c.err) << CS::Name(c.cs) << " " << c.in;
  }
}

// A character that does not fit stops with error 2 at its first byte; no
// room at all is not an error.
TEST(CharSetCodePage, OutputTooSmallStopsAtTheCharacter) {
  struct Row {
    CS::CharSet cs;
    bool toUtf8;
    std::string in;
    int room;
    std::string out;
    int err;
  };
  const Row rows[] = {
      {CS::CP936, true, "a\xB0\xA1", 3, "a", 2},
      {CS::CP936, false, "a\xE5\x95\x8A", 2, "a", 2},
      {CS::CP936, true, "a\xB0\xA1", 1, "a", 0},
      {CS::SHIFTJIS, true, "a\xF0\x40", 2, "a", 2},
      {CS::SHIFTJIS, false, "a\xEE\x80\x80", 2, "a", 2},
      {CS::EUCJP, true, "a\x8F\xF5\xA1", 3, "a", 2},
      {CS::EUCJP, false, "a\xEE\x8E\xAC", 3, "a", 2},
      {CS::EUCJP, false, "a\xEF\xBD\xB1", 2, "a", 2},
  };
  for (const Row& r : rows) {
    auto cvt = r.toUtf8 ? To8(r.cs) : From8(r.cs);
    const CvtResult got = Convert(cvt.get(), r.in, r.room);
    EXPECT_EQ(got.out, r.out) << CS::Name(r.cs) << " " << r.in;
    EXPECT_EQ(got.consumed, 1) << CS::Name(r.cs) << " " << r.in;
    EXPECT_EQ(got.err, r.err) << CS::Name(r.cs) << " " << r.in;
  }
}

TEST(CharSetCodePage, ByteOrderMarkOnlyAtTheStart) {
  const CS::CharSet sets[] = {CS::CP936, CS::CP949, CS::CP950, CS::SHIFTJIS, CS::EUCJP};
  for (CS::CharSet cs : sets) {
    auto cvt = From8(cs);
    cvt->IgnoreBOM();
    CvtResult r = Convert(cvt.get(), "\xEF\xBB\xBF" "ab");
    EXPECT_EQ(r.out, "ab") << CS::Name(cs);
    EXPECT_EQ(r.err, 0);
    cvt->IgnoreBOM();
    r = Convert(cvt.get(), "a\xEF\xBB\xBF");
    EXPECT_EQ(r.err, 1) << CS::Name(cs);
    EXPECT_EQ(r.consumed, 1);
    // Without a stream start the mark is an unmapped character.
    auto fresh = From8(cs);
    EXPECT_EQ(Convert(fresh.get(), "\xEF\xBB\xBF").err, 1) << CS::Name(cs);
  }
}

TEST(CharSetCodePage, CountsCharactersAndLines) {
  auto cvt = To8(CS::SHIFTJIS);
  Convert(cvt.get(), "a\x82\xA0\n\xB1\xF0\x40");
  EXPECT_EQ(cvt->currentLine, 2);
  EXPECT_EQ(cvt->column, 2);
  auto w = From8(CS::EUCJP);
  Convert(w.get(), "\xE3\x81\x82\n\nx\xEE\x8E\xAC");
  EXPECT_EQ(w->currentLine, 3);
  EXPECT_EQ(w->column, 2);
}

// The whole-buffer operations step over an unmapped character with the
// set's own stepper.
TEST(CharSetCodePage, QuestionMarksStepWholeCharacters) {
  auto cvt = To8(CS::CP936);
  int len = 0;
  const char* out = cvt->FastCvtQues("a\xFF\xB0\xA1" "b", 5, &len);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out, static_cast<size_t>(len)), "a?\xE5\x95\x8A" "b");
  auto sj = To8(CS::SHIFTJIS);
  out = sj->FastCvtQues("\x85\x40z", 3, &len);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out, static_cast<size_t>(len)), "?z");
}

// The input of the whole-buffer operations has no terminator: stepping
// over an unmapped last character must not look past its end.
TEST(CharSetCodePage, QuestionMarksStayInsideTheInput) {
  struct Row {
    CS::CharSet cs;
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {CS::CP936, "a\xFE\x7F", "a?"},
      {CS::CP950, "a\xA1\x7F\xFE", "a??"},
      {CS::CP949, "\xA1\x7F\xFE", "??"},
      {CS::SHIFTJIS, "\x85\x40\x85", "(null)"},  // a cut last character
      {CS::EUCJP, "x\x8F\xA1\x21", "x?"},
  };
  for (const Row& r : rows) {
    std::unique_ptr<char[]> exact(new char[r.in.size()]);
    std::memcpy(exact.get(), r.in.data(), r.in.size());
    auto cvt = To8(r.cs);
    int len = -1;
    const char* out = cvt->FastCvtQues(exact.get(), static_cast<int>(r.in.size()), &len);
    const std::string got = out ? std::string(out, static_cast<size_t>(len)) : "(null)";
    EXPECT_EQ(got, r.out) << CS::Name(r.cs) << " " << r.in;
  }
}

TEST(CharSetCodePage, CloneReverseAndSteppers) {
  struct Row {
    CS::CharSet cs;
    const std::type_info& stepper;
  };
  const Row rows[] = {{CS::CP936, typeid(CharStepCN)},
                      {CS::CP949, typeid(CharStepCP949)},
                      {CS::CP950, typeid(CharStepCN)},
                      {CS::SHIFTJIS, typeid(CharStepShiftJis)},
                      {CS::EUCJP, typeid(CharStepEUCJP)}};
  char text[] = "x";
  for (const Row& r : rows) {
    auto to = To8(r.cs);
    auto from = From8(r.cs);
    std::unique_ptr<CharSetCvt> clone(to->Clone());
    std::unique_ptr<CharSetCvt> rev(to->ReverseCvt());
    std::unique_ptr<CharSetCvt> rev2(from->ReverseCvt());
    EXPECT_EQ(typeid(*clone), typeid(*to)) << CS::Name(r.cs);
    EXPECT_EQ(typeid(*rev), typeid(*from)) << CS::Name(r.cs);
    EXPECT_EQ(typeid(*rev2), typeid(*to)) << CS::Name(r.cs);
    std::unique_ptr<CharStep> s(to->FromCharStep(text));
    std::unique_ptr<CharStep> u(from->FromCharStep(text));
    EXPECT_EQ(typeid(*s), r.stepper) << CS::Name(r.cs);
    EXPECT_EQ(typeid(*u), typeid(CharStepUTF8)) << CS::Name(r.cs);
  }
}

TEST(CharSetCodePage, PrintmapFormats) {
  auto cp = To8(CS::CP936);
  auto sj = From8(CS::SHIFTJIS);
  auto eucIn = To8(CS::EUCJP);
  auto eucOut = From8(CS::EUCJP);
  const std::string text = CaptureStdout([&] {
    cp->printmap(0xB0A1, 0x554A);
    cp->printmap(0xB0A1, 0x554A, 0xFFFE);
    sj->printmap(0x5C, 0x815F, 0xFF3C);
    eucIn->printmap(0x41, 0x41);
    eucIn->printmap(0xB1, 0xFF71, 0xFFFE);
    eucIn->printmap(0x2243, 0xFFE4, 0xA1A1);
    eucOut->printmap(0xFF71, 0xB1);
    eucOut->printmap(0x2170, 0x7373, 0x2170);
  });
  EXPECT_EQ(text,
            "b0a1 -> U+554a\n"
            "b0a1 -> U+554a -> unknown\n"
            "U+005c -> 815f -> U+ff3c\n"
            "    41 -> U+0041\n"
            "  8eb1 -> U+ff71 -> unknown\n"
            "8fa2c3 -> U+ffe4 ->   a1a1\n"
            "U+ff71 ->   8eb1\n"
            "U+2170 -> 8ff3f3 -> U+2170\n");
}

}  // namespace
