/*
 * Adds revisions to RCS archives and deletes them, then checks both the texts that come back and
 * the structure of the file. The newest trunk revision holds its full text and an older one a
 * script that makes it from the next newer, so a change to one revision can mean a new script for
 * its neighbour. Most tests check in through an Lbr, look at the links and raw scripts in a parse
 * of the file, and fetch the texts again to prove that the scripts still fit. Tests of failure
 * compare the archive's bytes and the directory's names before and after.
 */
#include "server/lbr/rcsckin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/lbr/lbrrcs.h"
#include "server/lbr/rcsrev.h"
#include "support/datetime.h"
#include "support/msglbr.h"
#include "support/strarray.h"
#include "tests/server/lbr/lbrtest.h"
#include "tests/server/lbr/rcstest.h"

namespace {

// The helpers without a name argument work on depot/a.c or its directory. They make a new Lbr for
// each step, so nothing passes from one step to the next except through the file on disk.
class RcsCheckin : public LbrRoot {
 protected:
  // Checks the text in as revision rev of depot/a.c; the test fails on error.
  static void In(const char* rev, const std::string& text, long long time = 0) {
    std::unique_ptr<Lbr> a = Make(LbrKindRcs, "depot/a.c", rev);
    // A time of 0 means none is given, and the revision is then dated with the time of the
    // check-in.
    if (time) a->ModTime(time);
    Error e;
    Store(a.get(), text, &e);
    EXPECT_FALSE(e.Test()) << rev << ": " << Text(e);
  }
  static std::string Out(const char* rev, Error* e, int chunk = 4096) {
    return Fetch(Make(LbrKindRcs, "depot/a.c", rev).get(), e, chunk);
  }
  static void Delete(const char* rev, Error* e) { Make(LbrKindRcs, "depot/a.c", rev)->Delete(e); }

  // The archive as it is on disk now.
  static std::unique_ptr<ParsedRcs> OnDisk() {
    // This is a snapshot: after another check-in or delete it has to be taken again. Pointers from
    // Rev lead into it and last no longer than it does.
    std::unique_ptr<ParsedRcs> p(new ParsedRcs(Slurp("depot/a.c,v")));
    EXPECT_FALSE(p->e.Test()) << RcsErrorText(p->e);
    return p;
  }
  // Gives null for a number the archive does not have; the error is dropped.
  static RcsRev* Rev(ParsedRcs* p, const char* rev) {
    Error e;
    return RcsRevFind(&p->archive, StrRef(rev), &e);
  }
  // The raw bytes of the file: full text for the head, an edit script for an older revision, and
  // "@" signs still doubled in both.
  static std::string TextOf(ParsedRcs* p, const char* rev) {
    RcsRev* r = Rev(p, rev);
    return r ? p->file.data.substr(static_cast<size_t>(r->text.offset), static_cast<size_t>(r->text.length))
             : "<none>";
  }
  // The revisions written in the file, in file order.
  static std::vector<std::string> Numbers(ParsedRcs* p) {
    std::vector<std::string> v;
    // The list through next is the order in the file; the trunk is linked by number through
    // nextRev, which the tests check separately.
    for (RcsRev* r = p->archive.revs; r; r = r->next) v.push_back(r->number.Text());
    return v;
  }
  // Names in the archive's directory.
  static std::set<std::string> Names() {
    std::unique_ptr<FileSys> d(FileSys::Create(FileBinary));
    d->Set(StrRef("depot"));
    Error e;
    std::unique_ptr<StrArray> a(d->ScanDir(&e));
    std::set<std::string> names;
    // Without a listing the set stays empty, so a directory that cannot be read looks the same as
    // an empty one.
    for (int i = 0; a && i < a->Count(); ++i) names.insert(a->Get(i)->Text());
    return names;
  }
};

TEST_F(RcsCheckin, TheFirstRevisionMakesTheArchive) {
  In("1.1", "hello\nworld\n");
  std::unique_ptr<ParsedRcs> p = OnDisk();
  EXPECT_STREQ(p->archive.head.Text(), "1.1");
  RcsRev* r = Rev(p.get(), "1.1");
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->author.Text(), "qx");
  EXPECT_STREQ(r->state.Text(), "Exp");
  EXPECT_EQ(r->log.length, 0);
  EXPECT_EQ(TextOf(p.get(), "1.1"), "hello\nworld\n");
  // The new text and the replacement were temporary.
  EXPECT_EQ(Names(), std::set<std::string>{"a.c,v"});
}

// A new archive is written as its text arrives: byte for byte the file a
// check-in into an empty archive and a rewrite make, whatever the text's
// "@" signs and however the writes cut it.
TEST_F(RcsCheckin, ANewArchiveIsTheOneARewriteOfAnEmptyArchiveMakes) {
  // Both archives get the same fixed time, as the date is part of the bytes compared.
  const long long when = 1700000000;
  const std::vector<std::string> texts = {"", "plain\n", "@", "@@ at@start\nand end@", "x@\n@@@\n"};
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    std::string name = "depot/n" + std::to_string(i) + ".c";
    std::unique_ptr<Lbr> a = Make(LbrKindRcs, name.c_str(), "1.3");
    a->ModTime(when);
    Error e;
    // Two bytes go into each write, and one at the end of an odd length. In the last text this
    // puts the first of three "@" signs in one write and the other two in the next. The empty text
    // has no write at all.
    a->Open(LbrWrite, &e);
    for (size_t at = 0; at < text.size() && !e.Test(); at += 2)
      a->Write(text.data() + at, static_cast<int>(text.size() - at < 2 ? 1 : 2), &e);
    a->Close(&e);
    if (!e.Test()) a->Checkin(&e);
    ASSERT_FALSE(e.Test()) << Text(e);

    Spit("text.in", text);
    // The other way to the same file: the text is checked into an archive that exists only in
    // memory, with the same number, author, state and time, and the writer puts it out whole.
    RcsArchive empty;
    RcsCkinResult result;
    std::unique_ptr<FileSys> in(FileSys::Create(FileBinary));
    in->Set(StrRef("text.in"));
    RcsCkin(&empty, in.get(), StrRef("1.3"), RcsChunk(), LbrRcs::author, StrRef("Exp"), when, &result, &e);
    std::unique_ptr<FileSys> out(FileSys::Create(FileBinary));
    out->Set(StrRef("rewritten,v"));
    out->Open(OpenWrite, &e);
    if (!e.Test()) RcsWriter(&empty, out.get(), &e);
    out->Close(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(Slurp(name + ",v"), Slurp("rewritten,v")) << i;
    EXPECT_EQ(Fetch(Make(LbrKindRcs, name.c_str(), "1.3").get(), &e), text) << i;
  }
  // A write never checked in leaves nothing behind.
  {
    // The Lbr is destroyed at the end of this block without a Checkin, which has to remove what
    // its writes have made.
    std::unique_ptr<Lbr> a = Make(LbrKindRcs, "depot/gone.c", "1.1");
    Error e;
    a->Open(LbrWrite, &e);
    a->Write("text\n", 5, &e);
    a->Close(&e);
  }
  EXPECT_EQ(Names().count("gone.c,v"), 0u);
  // One archive for each text and no temporary file; text.in and rewritten,v lie outside the
  // directory counted.
  EXPECT_EQ(Names().size(), texts.size());
}

TEST_F(RcsCheckin, ANewHeadKeepsTheFullTextAndTheOldHeadBecomesAReverseDelta) {
  const std::string one = "a\nb\nc\nd\n", two = "a\nB\nc\nd\ne\n", again = "x\na\nB\n";
  In("1.1", one);
  In("1.2", two);
  std::unique_ptr<ParsedRcs> p = OnDisk();
  EXPECT_STREQ(p->archive.head.Text(), "1.2");
  EXPECT_STREQ(Rev(p.get(), "1.2")->nextRev.Text(), "1.1");
  EXPECT_EQ(TextOf(p.get(), "1.2"), two);
  EXPECT_EQ(TextOf(p.get(), "1.1"), "d2 1\na2 1\nb\nd5 1\n");
  Error e;
  EXPECT_EQ(Out("1.1", &e), one);
  EXPECT_EQ(Out("1.2", &e), two);

  // The same number again replaces the text and the script below it.
  In("1.2", again);
  p = OnDisk();
  EXPECT_EQ(Numbers(p.get()), (std::vector<std::string>{"1.2", "1.1"}));
  EXPECT_EQ(TextOf(p.get(), "1.2"), again);
  EXPECT_EQ(Out("1.1", &e), one);
  EXPECT_EQ(Out("1.2", &e), again);
  EXPECT_FALSE(e.Test()) << Text(e);
}

TEST_F(RcsCheckin, EveryKindOfTextComesBackByteForByte) {
  const std::vector<std::string> texts = {
      "plain\nlines\n",
      "",
      "no line feed at the end",
      "an @ sign\n@@ two of them\n@\n",
      "d1 1\na1 1\nlines that look like commands\n",
      "carriage\r\nreturns\r\n",
      std::string(10000, 'w') + "\n" + std::string(5000, '@'),
      "\n\n\n",
      "plain\nlines\n",
  };
  // The whole series is checked in before anything is read, so the texts up to 1.8 come back
  // through scripts. A text that looks like commands must then be taken by the line count of its
  // "a" command and not be obeyed.
  for (size_t i = 0; i < texts.size(); ++i) In(("1." + std::to_string(i + 1)).c_str(), texts[i]);
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string rev = "1." + std::to_string(i + 1);
    SCOPED_TRACE(rev);
    for (int chunk : {1, 7, 65536}) {
      Error e;
      EXPECT_EQ(Out(rev.c_str(), &e, chunk), texts[i]);
      EXPECT_FALSE(e.Test()) << Text(e);
    }
  }
  // The head's "@" signs are doubled in the file.
  EXPECT_EQ(TextOf(OnDisk().get(), "1.9"), "plain\nlines\n");
  // Fields compare as numbers, so 1.10 is above 1.9 and becomes the head. Placed below it, the
  // file would hold a script here and not the full text.
  In("1.10", "a@b\n");
  EXPECT_EQ(TextOf(OnDisk().get(), "1.10"), "a@@b\n");
}

// Small texts are held and diffed in memory, larger ones go through
// temporary files: the archive is byte for byte the same either way, also
// for texts at the limit and one byte past it.
TEST_F(RcsCheckin, AScriptMadeInMemoryIsTheOneMadeThroughFiles) {
  // The limit is a static member, shared with the tests that run later, so its value is kept and
  // put back after the loop.
  const long long saved = RcsDeltaChunk::memoryLimit;
  const int limit = 64;
  // With the line feed this is 64 bytes, just the limit, and the next one is 65. Written five
  // bytes at a time, the longer one is still within the limit after twelve writes (60) and passes
  // it with the thirteenth.
  const std::string atLimit = std::string(limit - 1, 'l') + "\n";
  const std::string pastLimit = std::string(limit, 'p') + "\n";
  // The length is given because the text has zero bytes, and the constructor would otherwise stop
  // after "bin". Its first nine bytes are the first line with its line feed, which the case below
  // uses to insert an empty line behind it.
  const std::string binary("bin\0ary\r\n\xff\xfe\0\n\0", 14);
  struct {
    std::string from, to;
  } cases[] = {
      {"a\nb\nc\n", "a\nB\nc\nd\n"},
      {"", "a text\n"},
      {"a text\n", ""},
      {"no line feed", "no line feed\nat the end"},
      {"@\n@@ x\n", "@@@\n@\nx@\n"},
      {"d1 1\na1 1\n", "a1 1\nd1 1\nline\n"},
      {binary, binary.substr(0, 9) + "\n" + binary},
      {atLimit, "first\n" + atLimit.substr(6)},
      {pastLimit, "short\n"},
      {"short\n", "short\n" + pastLimit},
  };
  const long long when = 1700000000;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(i);
    std::string archive[2];
    // -1: every text goes through files.
    const long long limits[2] = {-1, limit};
    for (int m = 0; m < 2; ++m) {
      RcsDeltaChunk::memoryLimit = limits[m];
      // Each mode gets an archive of its own, so that the second does not build on what the first
      // has made.
      std::string name = "depot/m" + std::to_string(i) + "_" + std::to_string(m) + ".c";
      for (int r = 0; r < 2; ++r) {
        std::unique_ptr<Lbr> a = Make(LbrKindRcs, name.c_str(), r ? "1.2" : "1.1");
        a->ModTime(when);
        // In pieces, so that a text past the limit leaves memory midway.
        const std::string& text = r ? cases[i].to : cases[i].from;
        Error e;
        a->Open(LbrWrite, &e);
        for (size_t at = 0; at < text.size() && !e.Test(); at += 5)
          a->Write(text.data() + at, static_cast<int>(std::min<size_t>(5, text.size() - at)), &e);
        a->Close(&e);
        if (!e.Test()) a->Checkin(&e);
        ASSERT_FALSE(e.Test()) << Text(e);
      }
      archive[m] = Slurp(name + ",v");
      Error e;
      EXPECT_EQ(Fetch(Make(LbrKindRcs, name.c_str(), "1.1").get(), &e), cases[i].from);
      EXPECT_EQ(Fetch(Make(LbrKindRcs, name.c_str(), "1.2").get(), &e), cases[i].to);
      EXPECT_FALSE(e.Test()) << Text(e);
    }
    EXPECT_EQ(archive[1], archive[0]);
  }
  RcsDeltaChunk::memoryLimit = saved;
}

TEST_F(RcsCheckin, NumbersBetweenAndAboveExistingOnesAreLinkedInPlace) {
  const std::string t1 = "1\n2\n3\n", t3 = "1\n3\n4\n", t5 = "0\n1\n3\n4\n", t2 = "1\n2\n2.5\n3\n";
  In("1.1", t1);
  In("1.3", t3);
  In("1.5", t5);
  std::unique_ptr<ParsedRcs> p = OnDisk();
  EXPECT_STREQ(p->archive.head.Text(), "1.5");
  EXPECT_STREQ(Rev(p.get(), "1.5")->nextRev.Text(), "1.3");
  EXPECT_STREQ(Rev(p.get(), "1.3")->nextRev.Text(), "1.1");

  // The new revision goes between 1.3 and 1.1. It becomes a script against 1.3, and 1.1, until now
  // a script against 1.3 too, has to be made again against 1.2.
  In("1.2", t2);
  p = OnDisk();
  EXPECT_EQ(Numbers(p.get()), (std::vector<std::string>{"1.5", "1.3", "1.2", "1.1"}));
  EXPECT_STREQ(Rev(p.get(), "1.3")->nextRev.Text(), "1.2");
  EXPECT_STREQ(Rev(p.get(), "1.2")->nextRev.Text(), "1.1");
  struct {
    const char* rev;
    const std::string& text;
  } cases[] = {{"1.1", t1}, {"1.2", t2}, {"1.3", t3}, {"1.5", t5}};
  for (const auto& c : cases) {
    Error e;
    EXPECT_EQ(Out(c.rev, &e), c.text) << c.rev;
  }
}

TEST_F(RcsCheckin, ANumberBelowTheOldestRevisionEndsTheTrunk) {
  In("1.2", "two\n");
  In("1.3", "three\n");
  // Nothing is older than 1.1, so no existing script depends on it: 1.2 gains a link to it, and
  // the new text is kept as a script against 1.2.
  In("1.1", "one\n");
  std::unique_ptr<ParsedRcs> p = OnDisk();
  EXPECT_STREQ(Rev(p.get(), "1.3")->nextRev.Text(), "1.2");
  EXPECT_STREQ(Rev(p.get(), "1.2")->nextRev.Text(), "1.1");
  Error e;
  EXPECT_EQ(Out("1.1", &e), "one\n");
  EXPECT_EQ(Out("1.2", &e), "two\n");
  EXPECT_EQ(Out("1.3", &e), "three\n");
  EXPECT_FALSE(e.Test()) << Text(e);
}

TEST_F(RcsCheckin, DeletingMarksPrunesOrRemovesTheFile) {
  In("1.1", "one\n");
  In("1.2", "two\n");
  In("1.3", "three\n");
  Error e;

  // The head, with live revisions below it: only marked.
  Delete("1.3", &e);
  ASSERT_FALSE(e.Test()) << Text(e);
  std::unique_ptr<ParsedRcs> p = OnDisk();
  EXPECT_EQ(Numbers(p.get()), (std::vector<std::string>{"1.3", "1.2", "1.1"}));
  EXPECT_STREQ(Rev(p.get(), "1.3")->state.Text(), "deleted");
  EXPECT_EQ(Out("1.3", &e), "three\n");

  // The oldest, with nothing after it: gone, and 1.2 ends the trunk.
  Delete("1.1", &e);
  ASSERT_FALSE(e.Test()) << Text(e);
  p = OnDisk();
  EXPECT_EQ(Numbers(p.get()), (std::vector<std::string>{"1.3", "1.2"}));
  EXPECT_EQ(Rev(p.get(), "1.2")->nextRev.Length(), 0);
  EXPECT_EQ(Out("1.2", &e), "two\n");

  Error missing;
  Delete("1.1", &missing);
  EXPECT_EQ(Text(missing), "RCS non-existant revision 1.1 to delete!");

  // The last live revision, with only deleted ones above: the file goes.
  Delete("1.2", &e);
  ASSERT_FALSE(e.Test()) << Text(e);
  EXPECT_FALSE(Exists("depot/a.c,v"));
  EXPECT_TRUE(Names().empty());

  // A sole revision likewise.
  In("1.1", "one\n");
  Delete("1.1", &e);
  EXPECT_FALSE(e.Test()) << Text(e);
  EXPECT_FALSE(Exists("depot/a.c,v"));
}

TEST_F(RcsCheckin, ARevisionABranchGrowsFromStaysWhenDeleted) {
  // 1.1 is the base of branch 1.1.1: dropping its text would lose 1.1.1.1.
  ASSERT_EQ(mkdir("depot", 0777), 0);
  Spit("depot/a.c,v",
       "head 1.2;\naccess;\nsymbols;\nlocks;\n"
       "1.2\ndate 2023.01.01.00.00.00; author a; state Exp;\nbranches;\nnext 1.1;\n"
       "1.1\ndate 2023.01.01.00.00.00; author a; state Exp;\nbranches 1.1.1.1;\nnext ;\n"
       "1.1.1.1\ndate 2023.01.01.00.00.00; author a; state Exp;\nbranches;\nnext ;\n"
       "desc\n@@\n1.2\nlog\n@@\ntext\n@x\ny\n@\n1.1\nlog\n@@\ntext\n@d1 1\n@\n"
       "1.1.1.1\nlog\n@@\ntext\n@a1 1\nz\n@\n");
  Error e;
  // 1.1 ends the trunk, and without the branch it would be dropped from the file as in the test
  // above.
  Delete("1.1", &e);
  ASSERT_FALSE(e.Test()) << Text(e);
  std::unique_ptr<ParsedRcs> p = OnDisk();
  EXPECT_EQ(Numbers(p.get()), (std::vector<std::string>{"1.2", "1.1", "1.1.1.1"}));
  EXPECT_STREQ(Rev(p.get(), "1.1")->state.Text(), "deleted");
  // The path runs through the deleted revision: 1.2 is "x", "y"; 1.1 deletes the first line and
  // leaves "y"; the branch adds "z" after it.
  EXPECT_EQ(Out("1.1.1.1", &e), "y\nz\n");

  // The branch's own revision has nothing after it: it goes, and the
  // branch with it.
  Delete("1.1.1.1", &e);
  ASSERT_FALSE(e.Test()) << Text(e);
  p = OnDisk();
  // 1.1 stays in the file although nothing grows from it any longer: a delete removes the revision
  // it names and does not go on to those marked earlier.
  EXPECT_EQ(Numbers(p.get()), (std::vector<std::string>{"1.2", "1.1"}));
  EXPECT_FALSE(Rev(p.get(), "1.1")->branches.HasRevision());
  EXPECT_EQ(Out("1.2", &e), "x\ny\n");
  EXPECT_FALSE(e.Test()) << Text(e);
}

TEST_F(RcsCheckin, AFailedCheckinLeavesTheArchiveAsItWas) {
  In("1.1", "one\n");
  In("1.2", "two\n");
  const std::string before = Slurp("depot/a.c,v");
  const std::set<std::string> names = Names();
  // The second archive has the text up to the first semicolon, which is the head's entry,
  // exchanged for one naming 1.3. The third loses its last three bytes: a line feed, the "@" that
  // closes the last script, and the line feed after it.
  struct {
    std::string archive;
    const char* rev;
    const ErrorId& cause;
  } cases[] = {
      // No branch 1.2.1 to put it on.
      {before, "1.2.1.1", MsgLbr::RcsNoBranchToRev},
      // The head names a revision the file does not have.
      {"head 1.3;" + before.substr(before.find(';') + 1), "1.3", MsgLbr::RcsNoSuchRev},
      // The file ends inside the last text.
      {before.substr(0, before.size() - 3), "1.3", MsgLbr::RcsEofInString},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    Spit("depot/a.c,v", c.archive);
    std::unique_ptr<Lbr> a = Make(LbrKindRcs, "depot/a.c", c.rev);
    Error e;
    Store(a.get(), "new\n", &e);
    EXPECT_TRUE(e.IsFatal());
    EXPECT_TRUE(e.CheckId(c.cause)) << Text(e);
    EXPECT_EQ(Slurp("depot/a.c,v"), c.archive);
    // The Lbr still exists here, so the failed call itself must have removed its temporary files
    // and not left them to the destructor.
    EXPECT_EQ(Names(), names);
  }
}

TEST_F(RcsCheckin, AnAuthorAndAStateAreRequired) {
  Spit("new.c", "text\n");
  std::unique_ptr<FileSys> text(FileSys::Create(FileBinary));
  text->Set(StrRef("new.c"));
  // The first round leaves out the author and the second the state, so that each is refused on its
  // own. The message names the file of the new text, as this archive has no name.
  for (const char* author : {"", "qx"}) {
    RcsArchive a;
    RcsCkinResult result;
    Error e;
    RcsCkin(&a, text.get(), StrRef("1.1"), RcsChunk(), StrRef(author), StrRef(*author ? "" : "Exp"), 0, &result,
            &e);
    EXPECT_EQ(Text(e), "RCS checkin new.c#1.1 failed!\nRCS checkin author/state empty!");
  }
}

TEST_F(RcsCheckin, TheRevisionDateIsTheCheckinTimeToTheSecond) {
  const long long fixed = 1700000000;
  In("1.1", "one\n", fixed);
  // The second check-in takes its time from the clock, which cannot be fixed here, so readings
  // before and after it bound the date. Both ends are allowed, as the three may fall in one
  // second.
  long long before = DateTime::Now();
  In("1.2", "two\n");
  long long after = DateTime::Now();
  struct {
    const char* rev;
    long long low, high;
  } cases[] = {{"1.1", fixed, fixed}, {"1.2", before, after}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rev);
    std::unique_ptr<Lbr> a = Make(LbrKindRcs, "depot/a.c", c.rev);
    Error e;
    a->Open(LbrRead, &e);
    long long t = a->ModTime(&e);
    EXPECT_FALSE(e.Test()) << Text(e);
    EXPECT_GE(t, c.low);
    EXPECT_LE(t, c.high);
    a->Close(&e);
  }
}

TEST(RcsDate, LocalTimeInSixFieldsWithTwoDigitYearsBefore2000) {
  // Two times at the start of 1999 and one in 2023, so that both forms of the year are made
  // whatever the local zone.
  for (long long t : {915246245LL, 1700000000LL, 946684800LL - 86400 * 365}) {
    SCOPED_TRACE(t);
    StrBuf text;
    RcsDateFormat(t, text);
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    localtime_r(&tt, &tm);
    char want[20];
    // tm_year counts from 1900, so 100 is the year 2000. The lengths follow from it: five fields
    // of a dot and two digits are 15, plus four digits or two for the year, 19 or 17.
    std::strftime(want, sizeof want, tm.tm_year >= 100 ? "%Y.%m.%d.%H.%M.%S" : "%y.%m.%d.%H.%M.%S", &tm);
    EXPECT_STREQ(text.Text(), want);
    EXPECT_EQ(text.Length(), tm.tm_year >= 100 ? 19 : 17);
    // Reading back has to take a two-digit year as one of the 1900s and the fields as local time,
    // or the seconds would differ.
    EXPECT_EQ(RcsDateTime(text), t);
  }
}

TEST_F(RcsCheckin, ThroughTheFactoryWithCopiesAndDigests) {
  Error e;
  std::unique_ptr<Lbr> full = Make(LbrKindBinary, "depot/b.c", "1.1");
  Store(full.get(), "copied @ text\n", &e);
  std::unique_ptr<Lbr> rcs = Make(LbrKindRcs, "depot/a.c", "1.1");
  // The target comes first and the source second: the full file is the one that has been stored.
  Lbr::CopyArchive(rcs.get(), full.get(), &e);
  ASSERT_FALSE(e.Test()) << Text(e);
  StrBuf a, b;
  Lbr::Digest(Make(LbrKindRcs, "depot/a.c", "1.1").get(), &a, nullptr, &e);
  Lbr::Digest(full.get(), &b, nullptr, &e);
  EXPECT_FALSE(e.Test()) << Text(e);
  EXPECT_STREQ(a.Text(), b.Text());
  // The text has 14 bytes, but its "@" is doubled in the archive. Size and digest must therefore
  // come from the checked-out text, not from the stored bytes.
  EXPECT_EQ(Lbr::FileSize(Make(LbrKindRcs, "depot/a.c", "1.1").get(), &e), 14);
}

TEST_F(RcsCheckin, CaseFoldingWritesTheLowerCasedArchive) {
  In("1.1", "old\n");
  // Gives the archive a name with a capital, which the folded check-in has to find before it can
  // add to it.
  ASSERT_EQ(rename("depot/a.c,v", "depot/A.c,v"), 0);
  std::unique_ptr<Lbr> a = Folded(LbrKindRcs, "depot/A.c", "1.2");
  Error e;
  Store(a.get(), "new\n", &e);
  ASSERT_FALSE(e.Test()) << Text(e);
  EXPECT_EQ(Names(), std::set<std::string>{"a.c,v"});
  // Read without folding, under the lower-cased name: the old revision has moved into the new file
  // along with the new one.
  EXPECT_EQ(Out("1.1", &e), "old\n");
  EXPECT_EQ(Fetch(Folded(LbrKindRcs, "depot/A.c", "1.2").get(), &e), "new\n");
}

}  // namespace
