/*
 * Checks how file type texts turn into integer type words and back, how words are merged, and what
 * is derived from them. The scanning tests fix the word for each text, and the later tests work on
 * such words directly in hex. A round trip ties scanner and formatter together. The word 0xFFFF
 * recurs as "unset": it is what the formatter shows under that name, what a merge treats as no
 * type, and what a three-way merge gives when the sides cannot be reconciled.
 */
#include "server/dm/dmtfiletype.h"

#include <gtest/gtest.h>

#include <string>

#include "support/error.h"
#include "support/msgdm.h"
#include "support/tunable.h"

namespace {

std::string Fmt(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

// The formatter takes a pointer, so the by-value parameter lets callers pass literals. The result
// is copied into a std::string before anything else can be formatted.
std::string Type(int t, int decompose = 0) { return DmtFmtFileType(&t, decompose).Text(); }

// A text without a base type gives a partial word: "" is 0x1000005 and "+x" adds 0x0020000 to it.
// For +S the word gets 0x080, and for counts up to ten the count less one goes into the next four
// bits: S10 is 0x080 + 0x900, which on binary (0x0010003) makes 0x0010983.
TEST(DmtScanFileType, AcceptedTexts) {
  struct Case {
    const char* text;
    int word;
  } cases[] = {
      {"text", 0x0000000},
      {"binary", 0x0010003},
      {"ubinary", 0x0010001},
      {"binary+S", 0x0010083},
      {"binary+S10", 0x0010983},
      {"binary+S512", 0x0010F83},
      {"text+S1", 0x0000080},
      {"text+S0", 0x0000080},
      {"binary+CS", 0x0010083},
      {"text+ko", 0x0000010},
      {"text+k", 0x0000020},
      {"+x", 0x1020005},
      {"", 0x1000005},
      {"text+FS4", 0x0000381},
      {"text+lwmx", 0x0320040},
      {"auto", 0x1010005},
      // A later count replaces an earlier one: 3 revisions, not 2|3 codes.
      {"text+S2S3", 0x0000280},
      {"text+S3S", 0x0000280},
  };
  for (const Case& c : cases) {
    Error e;
    // Starts at a value no row expects, so a scan that failed to store its result would show.
    int t = -1;
    DmtScanFileType(t, StrRef(c.text), &e);
    EXPECT_FALSE(e.Test()) << c.text << ": " << Fmt(e);
    EXPECT_EQ(t, c.word) << c.text;
  }
}

// Rows with a null message check the error's id but not its wording. A count too large for an int
// must be reported as a bad count, not wrap round to some valid one.
TEST(DmtScanFileType, RefusedTexts) {
  struct Case {
    const char* text;
    const ErrorId* id;
    const char* message;
  } cases[] = {
      {"Text", &MsgDm::BadType, "Invalid file type 'Text'; see 'qx help filetypes'."},
      {"binary+q", &MsgDm::BadTypeMod,
       "Invalid file type modifier on 'binary+q'; see 'qx help filetypes'."},
      {"binary+CF", &MsgDm::BadStorageCombo,
       "Only one storage modifier +C +D +F or +S allowed on 'binary+CF'."},
      {"binary+S11", &MsgDm::BadVersionCount,
       "Bad version count '+S11', only values 1-10,16,32,64,128,256,512 allowed."},
      {"binary+S99999999999999", &MsgDm::BadVersionCount, nullptr},
      {"symlink+x", &MsgDm::BadTypeCombo,
       "Disallowed modifier (executable symlinks) on 'symlink+x'; see 'qx help filetypes'."},
      {"resource+x", &MsgDm::BadTypeCombo, nullptr},
      {"apple+k", &MsgDm::BadTypeCombo,
       "Disallowed modifier (RCS keyed Macintosh file) on 'apple+k'; see 'qx help filetypes'."},
  };
  for (const Case& c : cases) {
    Error e;
    int t = 0;
    DmtScanFileType(t, StrRef(c.text), &e);
    // Stops the test here, because the checks below read an error that has to exist.
    ASSERT_TRUE(e.Test()) << c.text;
    EXPECT_EQ(e.GetErrorCount(), 1) << c.text;
    EXPECT_TRUE(e.CheckId(*c.id)) << c.text << ": " << Fmt(e);
    if (c.message) {
      EXPECT_EQ(Fmt(e), c.message) << c.text;
    }
  }
}

// Both scanners refuse "auto"; the full one also refuses a partial type such as "+x", which the
// other accepts.
TEST(DmtScanFileType, StricterScanners) {
  struct Case {
    const char* text;
    bool full;
    const ErrorId* id;  // null: accepted
  } cases[] = {
      {"auto", false, &MsgDm::BadTypeAuto}, {"+x", false, nullptr},
      {"auto", true, &MsgDm::BadTypeAuto},  {"+x", true, &MsgDm::BadTypePartial},
      {"text", true, nullptr},              {"Text", true, &MsgDm::BadType},
  };
  for (const Case& c : cases) {
    Error e;
    int t = 0;
    if (c.full)
      DmtScanFileTypeFull(t, StrRef(c.text), &e);
    else
      DmtScanFileTypeNoAuto(t, StrRef(c.text), &e);
    if (!c.id) {
      EXPECT_FALSE(e.Test()) << c.text;
      continue;
    }
    // A text that does not parse at all must give its parse error and nothing on top, so "Text"
    // counts one error from the full scanner.
    EXPECT_EQ(e.GetErrorCount(), 1) << c.text;
    EXPECT_TRUE(e.CheckId(*c.id)) << c.text << ": " << Fmt(e);
  }
}

// With decompose set, a combined name is spelled as base and modifiers: 0x0020000 is "xtext"
// without it and "text+x" with it. Words that have no combined name, such as 0x0000381, read the
// same either way. Storage is shown when it is not the base's usual one, hence "binary+D" for
// 0x0010000.
TEST(DmtFmtFileType, Texts) {
  struct Case {
    int word;
    int decompose;
    const char* text;
  } cases[] = {
      {0xFFFF, 0, "unset"},           {0x0010003, 0, "binary"},
      {0x0010003, 1, "binary"},       {0x0010000, 0, "binary+D"},
      {0x0020000, 0, "xtext"},        {0x0020000, 1, "text+x"},
      {0x0010001, 0, "ubinary"},      {0x0000381, 0, "text+FS4"},
      {0x0000381, 1, "text+FS4"},     {0x0000010, 1, "text+ko"},
      {0x0010083, 0, "binary+S"},     {0x0010F83, 0, "binary+S512"},
      {0x1020005, 0, "+x"},           {0x0110081, 1, "binary+FSw"},
      {0x0090000, 1, "unset"},  // no name has this base
  };
  for (const Case& c : cases) EXPECT_EQ(Type(c.word, c.decompose), c.text) << std::hex << c.word;
}

// Formatting may choose another spelling than the input, so the words are compared and not the
// texts.
TEST(DmtFmtFileType, ParsesBack) {
  const char* texts[] = {"text+FS4", "binary+klx", "unicode+wm", "utf16+S32", "symlink", "+lS"};
  for (const char* text : texts) {
    Error e;
    int t = 0, again = 0;
    // One Error gathers both scans; a failure in either is caught by the single check below.
    DmtScanFileType(t, StrRef(text), &e);
    std::string shown = Type(t, 1);
    DmtScanFileType(again, StrRef(shown.c_str()), &e);
    EXPECT_FALSE(e.Test()) << text;
    EXPECT_EQ(again, t) << text << " shown as " << shown;
  }
}

// Applies one type on top of another. A stored count is sticky: 0x0000480 with 0x0010003 applied
// becomes 0x0010483, binary with the old count, unless replaceCount is set. A plain +S (0x1000085)
// does reset it, giving 0x0000080. Modifiers the current type cannot take are dropped without an
// error.
TEST(DmtMergeFileType, Applying) {
  struct Case {
    int current;
    int applied;
    int replaceCount;
    int result;
  } cases[] = {
      {0x0010003, 0xFFFF, 0, 0x0010003},     // unset applies nothing
      {0x0010003, 0x1020005, 0, 0x0030003},  // +x on binary: xbinary
      {0x0000480, 0x1000085, 0, 0x0000080},  // +S: one revision, storage stays
      {0x0000000, 0x1000001, 0, 0x0000001},  // +F replaces storage
      {0xFFFF, 0x1020005, 0, 0x1020005},     // onto unset: taken whole
      {0x0000000, 0x1010005, 0, 0x1000005},  // auto becomes partial
      {0x0000480, 0x0010003, 0, 0x0010483},  // the kept count survives
      {0x0000480, 0x0010003, 1, 0x0010003},  // unless replaced
      {0x0000480, 0x0010283, 0, 0x0010483},  // kept count wins over applied
      {0x0040000, 0x1020005, 0, 0x0040000},  // +x on symlink dropped silently
      {0x0000020, 0x1000015, 0, 0x0000020},  // +ko onto +k keeps +k
  };
  for (const Case& c : cases) {
    // The merge writes its result over the current type, so it gets a copy and the table row stays
    // usable in the failure text.
    int t = c.current;
    DmtMergeFileType(t, &c.applied, c.replaceCount);
    EXPECT_EQ(t, c.result) << std::hex << c.current << " <- " << c.applied;
  }
}

// A change made on one side wins over the unchanged base: from 0x0020000, theirs adds 0x20 and
// yours drops 0x0020000, leaving 0x0000020. When base, theirs and yours all differ in the same
// part, the result is unset. With an unset base, the two sides must agree.
TEST(DmtMergeFileTypes3, Merges) {
  struct Case {
    int base, theirs, yours, result;
  } cases[] = {
      {0x0000000, 0x0010003, 0x0080000, 0xFFFF},     // three different bases
      {0x0020000, 0x0020020, 0x0000000, 0x0000020},  // ktext
      {0xFFFF, 0x0000001, 0x0000001, 0x0000001},
      {0xFFFF, 0x0000001, 0x0000002, 0xFFFF},
      {0x0000000, 0x0000001, 0x0000003, 0xFFFF},     // storage three ways
      {0x0000000, 0x0000001, 0x0020000, 0x0020001},  // each side's change kept
      {0x0000000, 0x0000280, 0x0000380, 0xFFFF},     // counts three ways
  };
  for (const Case& c : cases)
    EXPECT_EQ(DmtMergeFileTypes3(&c.base, &c.theirs, &c.yours), c.result)
        << std::hex << c.base << " " << c.theirs << " " << c.yours;
}

// Without +S the answer is 1. 0x0000980 holds count code 9, meaning 10 revisions, while the
// highest code, F, means 512.
TEST(DmtFileType, StoredRevsAndCompatibility) {
  int t = 0x0000000, s10 = 0x0000980, s512 = 0x0000F80;
  EXPECT_EQ(DmtFileTypeStoredRevs(&t), 1);
  EXPECT_EQ(DmtFileTypeStoredRevs(&s10), 10);
  EXPECT_EQ(DmtFileTypeStoredRevs(&s512), 512);

  struct Pair {
    int a, b, compatible;
  } pairs[] = {
      {0x0000000, 0x0080000, 1}, {0x0000000, 0x0010003, 1}, {0x0010003, 0x0080000, 1},
      {0x0040000, 0x0040000, 1}, {0x0040000, 0x0000000, 0}, {0x0050003, 0x0010003, 0},
      {0x1080000, 0x0000000, 0}, {0x0000000, 0x0040000, 0},
  };
  // Text, unicode and binary words go with one another, but a symlink goes just with a symlink,
  // whichever side it is on.
  for (const Pair& p : pairs)
    EXPECT_EQ(DmtFileTypesCompatible(&p.a, &p.b), p.compatible) << std::hex << p.a << " " << p.b;
}

// The tunable affects binaries stored as deltas (0x0010000) and leaves ordinary binary (0x0010003)
// undiffed.
TEST(DmtFileType, DiffsAsText) {
  int text = 0x0000000, binary = 0x0010003, deltaBinary = 0x0010000;
  EXPECT_EQ(DmtFileTypeDiffsAsText(&text), 1);
  EXPECT_EQ(DmtFileTypeDiffsAsText(&binary), 0);
  EXPECT_EQ(DmtFileTypeDiffsAsText(&deltaBinary), 0);
  qxtunable.Set("diff.binary.rcs=1");
  EXPECT_EQ(DmtFileTypeDiffsAsText(&deltaBinary), 1);
  EXPECT_EQ(DmtFileTypeDiffsAsText(&binary), 0);
  // The tunable is process-wide and would otherwise change the answers in later tests.
  qxtunable.Unset("diff.binary.rcs");
}

// The code has three characters, and one input can affect more than one: option 0x10 turns "000"
// into "910". The two flags cover different storage: binaryAsText makes 0x0010003 a "900", while
// deltaBinaryAsText does that for 0x0010000 and leaves 0x0010003 at "100".
TEST(DmtFmtClientFileType, Codes) {
  struct Case {
    int type;
    unsigned options;
    int binaryAsText, deltaBinaryAsText;
    const char* code;
  } cases[] = {
      {0x0000000, 0x10, 0, 0, "910"},  {0x0000000, 0x0, 0, 0, "000"},
      {0x1080000, 0x0, 0, 0, "O00"},   {0x0020000, 0x10, 0, 0, "B10"},
      {0x0000000, 0x300, 0, 0, "030"}, {0x0000000, 0x200, 0, 0, "020"},
      {0x0000000, 0x400, 0, 0, "040"}, {0x0010003, 0x0, 1, 0, "900"},
      {0x00D0003, 0x0, 1, 0, "C00"},   {0x0010000, 0x0, 0, 1, "900"},
      {0x0010003, 0x0, 0, 1, "100"},   {0x0400000, 0x0, 0, 0, "001"},
      {0x1010005, 0x0, 0, 0, "H00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::string(DmtFmtClientFileType(&c.type, &c.options, c.binaryAsText,
                                               c.deltaBinaryAsText)
                              .Text()),
              c.code)
        << std::hex << c.type << " " << c.options;
}

}  // namespace
