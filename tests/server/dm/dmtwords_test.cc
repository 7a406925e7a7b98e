/*
 * Tests the tables that turn stored codes, bit masks and type letters into words and back. Most
 * formatters take a pointer to the stored value and fall back to a fixed word for a code they do
 * not know; scanners write through a reference and report an unknown word in the Error. Several
 * settings share one option word, so some tests check that a scan changes its own bits and keeps
 * the rest.
 */
#include "server/dm/dmtwords.h"

#include <gtest/gtest.h>

#include <string>

#include "support/error.h"
#include "support/msgdm.h"

namespace {

std::string Fmt(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

std::string S(const StrPtr& s) { return std::string(s.Text(), s.Length()); }

TEST(DmtWordTables, FormatAndFallback) {
  struct Case {
    // The fallback differs by table: invalid, ? or UNKNOWN. Codes just past the end and -1 check
    // both bounds.
    const StrPtr& (*fmt)(const int*);
    int code;
    const char* word;
  } cases[] = {
      {DmtFmtUserLevel, 2, "operator"},       {DmtFmtUserLevel, 3, "invalid"},
      {DmtFmtUserLevel, -1, "invalid"},       {DmtFmtTrigger, 17, "service-check"},
      {DmtFmtTrigger, 18, "invalid"},         {DmtFmtStreamPathType, 4, "Remapped"},
      {DmtFmtStreamPathType, 6, "?"},         {DmtFmtStreamType, 3, "virtual"},
      {DmtFmtFirmerThanParent, 3, "n/a"},     {DmtFmtFirmerThanParent, 2, "false"},
      {DmtFmtFirmerThanParent, 4, "UNKNOWN"}, {DmtFmtTraitKind, 2, "binary/propagating"},
      {DmtFmtChangeType, 1, "restricted"},    {DmtFmtServerType, 2, "broker"},
      {DmtFmtRunState, 0, "R"},               {DmtFmtRunState, 2, "P"},
      {DmtFmtRunState, 1, "T"},               {DmtFmtResolveType, 6, "none"},
      {DmtFmtMapFlag, 0, ""},                 {DmtFmtMapFlag, 3, "$"},
      {DmtFmtMapFlag, 4, "?"},                {DmtFmtDepotType, 4, "archive"},
      {DmtFmtDepotType, 5, "invalid"},
  };
  for (const Case& c : cases) EXPECT_EQ(S(c.fmt(&c.code)), c.word) << c.code;

  struct ByteCase {
    // Status codes are made of bits: 1 submitted, 2 shelved, 4 restricted. 1 and 2 exclude each
    // other, so 3 and 7 are invalid. 5 is submitted and restricted, of which DmtFmtStatus shows
    // only the first.
    const StrPtr& (*fmt)(const char*);
    int code;
    const char* word;
  } bytes[] = {
      {DmtFmtStatusFull, 2, "shelved"},     {DmtFmtStatusFull, 4, "restricted"},
      {DmtFmtStatusFull, 7, "invalid"},     {DmtFmtStatus, 2, "pending"},
      {DmtFmtStatus, 5, "submitted"},       {DmtFmtStatusType, 1, "public"},
      {DmtFmtStatusType, 6, "restricted"},  {DmtFmtStatusType, 3, "invalid"},
      {DmtFmtReviewType, 0, "review"},      {DmtFmtJobStatus, 2, "suspended"},
      {DmtFmtJobStatus, 200, "invalid"},
  };
  for (const ByteCase& c : bytes) {
    // Where char is signed, 200 becomes -56, so a formatter has to treat the value with care
    // before using it as an index.
    char v = static_cast<char>(c.code);
    EXPECT_EQ(S(c.fmt(&v)), c.word) << c.code;
  }
}

TEST(DmtWordTables, ActionsAndIntegKinds) {
  struct Case {
    // The level limits which words may appear. At 0 the move actions 7 and 8 fall back to delete
    // and add; at 1 action 9 prints as purge, and from 2 on as archive.
    int code, level;
    const char* word;
  } actions[] = {{7, 0, "delete"}, {8, 0, "add"},    {7, 1, "move/delete"}, {9, 1, "purge"},
                 {9, 2, "archive"}, {9, 9, "archive"}, {10, 9, "invalid"},  {4, 0, "integrate"}};
  for (const Case& c : actions) {
    char v = static_cast<char>(c.code);
    EXPECT_EQ(S(DmtFmtAction(&v, c.level)), c.word) << c.code << " at " << c.level;
  }
  struct HowCase {
    int code, showMoves;
    const char* word;
  } hows[] = {{14, 1, "moved from"}, {14, 0, "add from"}, {15, 0, "add into"},
              {19, 0, "ignored by"}, {20, 1, "invalid"},  {0, 0, "merge from"}};
  for (const HowCase& c : hows) EXPECT_EQ(S(DmtFmtIntegHow(c.code, c.showMoves)), c.word) << c.code;
}

TEST(DmtScanWord, Scanners) {
  struct Case {
    // Matching is exact, so Service is refused. An empty text is no error for DmtScanHow, which
    // gives 1, nor for DmtScanMapFlagWord, which gives 0.
    void (*scan)(int&, const StrPtr&, Error*);
    const char* text;
    int value;     // -1: refused
    const char* message;
  } cases[] = {
      {DmtScanUserLevel, "service", 1, nullptr},
      {DmtScanUserLevel, "Service", -1, "Invalid user type 'Service'."},
      {DmtScanTrigger, "form-commit", 7, nullptr},
      {DmtScanTrigger, "save", 5, nullptr},
      {DmtScanTrigger, "bogus", -1, "Invalid trigger 'bogus'."},
      {DmtScanStreamPathType, "exclude", 3, nullptr},
      {DmtScanStreamType, "development", 2, nullptr},
      {DmtScanChangeType, "restricted", 1, nullptr},
      {DmtScanServerType, "proxy", 1, nullptr},
      {DmtScanReviewType, "review", 0, nullptr},
      {DmtScanMapFlagWord, "$", 3, nullptr},
      {DmtScanMapFlagWord, "", 0, nullptr},
      {DmtScanDepotType, "stream", 3, nullptr},
      {DmtScanDepotType, "cloud", -1, "Invalid depot type 'cloud'."},
      {DmtScanAction, "move/add", 8, nullptr},
      {DmtScanHow, "theirs", 4, nullptr},
      {DmtScanHow, "edit", 12, nullptr},
      {DmtScanHow, "", 1, nullptr},
      {DmtScanHow, "copy", -1, "Invalid how 'copy'."},
  };
  for (const Case& c : cases) {
    Error e;
    // No case expects 99, so a scanner that leaves its output unset is caught; a refused word must
    // store 0.
    int out = 99;
    c.scan(out, StrRef(c.text), &e);
    if (c.value >= 0) {
      EXPECT_FALSE(e.Test()) << c.text << ": " << Fmt(e);
      EXPECT_EQ(out, c.value) << c.text;
    } else {
      EXPECT_EQ(e.GetErrorCount(), 1) << c.text;
      EXPECT_EQ(Fmt(e), c.message);
      EXPECT_EQ(out, 0) << c.text;
    }
  }
}

TEST(DmtScanWord, TextsEndAtTheirLength) {
  Error e;
  int out = -1;
  // The texts here have characters beyond their length that would spoil the word if they were
  // read.
  DmtScanServerType(out, StrRef("proxyX", 5), &e);
  EXPECT_EQ(out, 1);
  DmtScanPerm(out, StrRef("readX", 4), &e);
  EXPECT_EQ(out, 0x07);
  unsigned w = 0;
  DmtScanStreamOptions(w, StrRef("locked bogus", 6), &e);
  EXPECT_EQ(w, 2u);
  EXPECT_FALSE(e.Test()) << Fmt(e);
}

TEST(DmtScanWord, AddsToAnExistingError) {
  Error e;
  e.Set(MsgDm::BadChange) << "x";
  int out;
  DmtScanTrigger(out, StrRef("nope"), &e);
  EXPECT_EQ(e.GetErrorCount(), 2) << "the earlier message stays";
}

TEST(DmtScanStatus, LowBitsAndOr) {
  Error e;
  int status = 4;  // restricted, pending
  // DmtScanStatusLow replaces the low two bits and keeps 4: first 4 | 2 = 6, then 4 | 1 = 5.
  DmtScanStatusLow(status, StrRef("shelved"), &e);
  EXPECT_EQ(status, 6);
  DmtScanStatusLow(status, StrRef("submitted"), &e);
  EXPECT_EQ(status, 5);
  status = 1;
  // DmtScanStatus adds to what is there: 1 | 4 = 5.
  DmtScanStatus(status, StrRef("restricted"), &e);
  EXPECT_EQ(status, 5);
  EXPECT_FALSE(e.Test());
}

TEST(DmtScanMapFlag, LinePrefixes) {
  struct Case {
    const char* line;
    int flag;
    const char* rest;
  } cases[] = {{"+//a/...", 2, "//a/..."}, {"-//a/b", 1, "//a/b"},
               {"$//a", 0, "$//a"},        {"//a", 0, "//a"}, {"", 0, ""}};
  for (const Case& c : cases) {
    // A leading + or - is consumed by moving line forward. $ is no prefix here and stays in the
    // text, although DmtScanMapFlagWord knows it as 3.
    StrRef line(c.line);
    int flag = -1;
    DmtScanMapFlag(flag, line);
    EXPECT_EQ(flag, c.flag) << c.line;
    EXPECT_EQ(S(line), c.rest) << c.line;
  }
}

TEST(DmtPerm, FormatAndScan) {
  struct Case {
    // The whole mask has to match an entry. 0x55 matches none of them and prints as none, the same
    // word as 0.
    int mask;
    const char* word;
  } cases[] = {{0, "none"},     {0x01, "list"},   {0x07, "read"},    {0xBF, "admin"},
               {0xFF, "super"}, {0x27, "review"}, {0x10, "=write"},  {0x55, "none"}};
  for (const Case& c : cases) {
    char v = static_cast<char>(c.mask);
    EXPECT_EQ(S(DmtFmtPerm(&v)), c.word) << c.mask;
  }
  Error e;
  int out = 0;
  DmtScanPerm(out, StrRef("super"), &e);
  EXPECT_EQ(out, 0xFF);
  // The old 0xFF is replaced, not extended: the form with = stands for one bit alone.
  DmtScanPerm(out, StrRef("=branch"), &e);
  EXPECT_EQ(out, 0x04);
  EXPECT_FALSE(e.Test());
  DmtScanPerm(out, StrRef("Super"), &e);
  EXPECT_EQ(Fmt(e), "Invalid permission 'Super'.");
}

TEST(DmtOptions, ClientOptions) {
  Error e;
  unsigned w = 0;
  DmtScanDomainOpts(w, StrRef("locked unlocked"), 'c', &e);
  EXPECT_EQ(w & 8, 8u) << "the earlier word wins";
  // 0x10 is a line end bit that these words do not touch. The options add 4, 2, 0x20, 1 and 0x40,
  // and unlocked adds nothing, so the result is 0x77.
  w = 0x10;
  DmtScanDomainOpts(w, StrRef("allwrite clobber compress unlocked modtime rmdir"), 'c', &e);
  EXPECT_EQ(w, 0x10u | 4 | 2 | 0x20 | 1 | 0x40) << "line end bits kept";
  EXPECT_EQ(S(DmtFmtDomainOpts(&w, 'c')), "allwrite clobber compress unlocked modtime rmdir");
  w = 0;
  DmtScanDomainOpts(w, StrRef("nocrlf"), 'c', &e);
  EXPECT_EQ(w, 0x10u) << "nocrlf sets unix line ends";
  w = 0;
  DmtScanDomainOpts(w, StrRef("crlf"), 'c', &e);
  EXPECT_EQ(w & 0x710, 0u) << "crlf gives local line ends";
  // With no bits set all six options still print, each in its negative form.
  EXPECT_EQ(S(DmtFmtDomainOpts(&w, 'c')), "noallwrite noclobber nocompress unlocked nomodtime normdir")
      << "the crlf words never print";
  EXPECT_FALSE(e.Test()) << Fmt(e);

  w = 0x7777;
  DmtScanDomainOpts(w, StrRef("locked bogus"), 'c', &e);
  EXPECT_EQ(Fmt(e), "Invalid option 'bogus' in client option field.");
  // x has no options of its own: the old 5 is cleared and formatting gives an empty text.
  unsigned other = 5;
  Error e2;
  DmtScanDomainOpts(other, StrRef("locked"), 'x', &e2);
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(S(DmtFmtDomainOpts(&other, 'x')), "");
}

TEST(DmtOptions, OtherTables) {
  Error e;
  unsigned w = 0x8;
  EXPECT_EQ(S(DmtFmtDomainOpts(&w, 'l')), "locked");
  DmtScanDomainOpts(w, StrRef("unlocked"), 'b', &e);
  EXPECT_EQ(w, 0u);

  w = 0x0308;  // win line ends, locked
  // The submit option goes into the top digit as 5 and leaves the 3 of the line end and the 8 of
  // locked. The line end scan below then changes just that 3 to a 4.
  DmtScanSubmitOptions(w, StrRef("revertunchanged+reopen"), &e);
  EXPECT_EQ(w, 0x5308u);
  EXPECT_EQ(S(DmtFmtSubmitOptions(&w)), "revertunchanged+reopen");
  EXPECT_EQ(S(DmtFmtLineEnd(&w)), "win");
  DmtScanLineEnd(w, StrRef("share"), &e);
  EXPECT_EQ(w, 0x5408u);
  EXPECT_EQ(S(DmtFmtLineEnd(&w)), "share");

  unsigned s = 0;
  // 1 for ownersubmit, 2 for locked and 8 for fromparent make 0xB. notoparent leaves 4 clear, and
  // the two flow formatters read 4 and 8 back.
  DmtScanStreamOptions(s, StrRef("ownersubmit locked notoparent fromparent"), &e);
  EXPECT_EQ(s, 0xBu);
  EXPECT_EQ(S(DmtFmtStreamOptions(&s)), "ownersubmit locked notoparent fromparent");
  EXPECT_EQ(S(DmtFmtFlowsToParent(&s)), "false");
  EXPECT_EQ(S(DmtFmtFlowsFromParent(&s)), "true");

  int p = 0;
  EXPECT_EQ(S(DmtFmtPartition(&p)), "");
  DmtScanPartition(p, StrRef("private"), &e);
  EXPECT_EQ(p, 1);
  EXPECT_EQ(S(DmtFmtPartition(&p)), "private");
  EXPECT_FALSE(e.Test()) << Fmt(e);

  DmtScanLineEnd(w, StrRef("dos"), &e);
  EXPECT_EQ(Fmt(e), "Invalid option 'dos' in lineend option field.");
  Error none;
  DmtScanStreamOptions(s, StrRef(""), &none);
  EXPECT_EQ(s, 0u) << "an empty text gives no options";
  EXPECT_FALSE(none.Test());
}

TEST(DmtLetters, DomainAndSpecTypes) {
  // The formatters get a pointer into the middle of this string, so they may read just one letter.
  // The last one, x, is unknown and gives an empty word.
  const char letters[] = "bcdlstx";
  const char* lower[] = {"branch", "client", "depot", "label", "stream", "typemap", ""};
  const char* title[] = {"Branch", "Client", "Depot", "Label", "Stream", "Typemap", ""};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(S(DmtFmtDomainType(&letters[i])), lower[i]);
    EXPECT_EQ(S(DmtFmtDomainTypeTitle(&letters[i])), title[i]);
  }
  EXPECT_EQ(DmtNormDomainType('s'), 's');
  // A letter that is no domain type becomes c, the client letter.
  EXPECT_EQ(DmtNormDomainType('x'), 'c');
  EXPECT_EQ(DmtNormDomainType('\0'), 'c');
  EXPECT_EQ(S(DmtFmtSpecType('e')), "jobspec");
  EXPECT_EQ(S(DmtFmtSpecTypeTitle('T')), "Triggers");
  EXPECT_EQ(S(DmtFmtSpecType('z')), "");
}

TEST(DmtStreamFlow, LevelsAndRule) {
  // Bits 4 and 8 hold the flow level: 0 clears both, 1 sets 4 and 2 sets both. The lower bits,
  // here 3, must survive.
  unsigned o = 0xF;
  DmtSetStreamFlowLevel(o, 0);
  EXPECT_EQ(o, 0x3u);
  DmtSetStreamFlowLevel(o, 1);
  EXPECT_EQ(o, 0x7u);
  DmtSetStreamFlowLevel(o, 2);
  EXPECT_EQ(o, 0xFu);

  struct Case {
    // In these rows direction 0 needs a firmer of 1 and direction 1 needs a firmer of 2, while 0
    // and 3 are refused. An other of 7 refuses even a firmer of 1.
    int firmer, other, direction, allowed;
  } cases[] = {{1, 2, 0, 1}, {1, 0, 0, 1}, {1, 3, 0, 1}, {1, 7, 0, 0}, {2, 1, 0, 0},
               {2, 1, 1, 1}, {2, 0, 1, 1}, {1, 1, 1, 0}, {0, 1, 0, 0}, {3, 1, 1, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(DmtStreamFlowAllowed(&c.firmer, c.other, c.direction), c.allowed)
        << c.firmer << " " << c.other << " " << c.direction;
    EXPECT_EQ(DmtStreamFlowDenied(&c.firmer, c.other, c.direction), !c.allowed);
  }
}

}  // namespace
