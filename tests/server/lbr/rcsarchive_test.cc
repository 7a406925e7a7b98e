/*
 * Takes RCS archives from tokens through parsing and rewriting to the replacement of the file on
 * disk. A parsed archive does not carry its long texts: it holds chunks that give a reader, an
 * offset and a length, so the source must stay open until the writer has copied them. kPeerFile
 * and kWritten are one archive in two layouts, the usual input and the exact output expected for
 * it. On disk the order is open, RcsWriter into the replacement, then Commit; without the commit
 * the old file stays.
 */
#include "server/lbr/rcsarchive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>

#include "server/lbr/rcslex.h"
#include "server/lbr/rcsvfile.h"
#include "support/msglbr.h"
#include "support/tunable.h"
#include "tests/server/lbr/lbrtest.h"
#include "tests/server/lbr/rcstest.h"

namespace {

// An archive as the peer's tools lay it out: tabs, symbols, a lock, a
// branch, strict locking and keyword expansion.
const char kPeerFile[] =
    "head\t1.2;\n"
    "access\tjoe mary;\n"
    "symbols\n\trel1:1.1 rel2:1.2;\n"
    "locks\n\tjoe:1.2; strict;\n"
    "comment\t@# @;\n"
    "expand\t@o@;\n"
    "\n\n"
    "1.2\n"
    "date\t2023.05.06.07.08.09;\tauthor joe;\tstate Exp;\n"
    "branches;\n"
    "next\t1.1;\n"
    "\n"
    "1.1\n"
    "date\t99.01.02.03.04.05;\tauthor head;\tstate Exp;\n"
    "branches\n\t1.1.1.1;\n"
    "next\t;\n"
    "\n"
    "1.1.1.1\n"
    "date\t2023.05.06.07.08.10;\tauthor mary;\tstate Rel;\n"
    "branches;\n"
    "next\t;\n"
    "\n\n"
    "desc\n"
    "@the description\n@\n"
    "\n\n"
    "1.2\n"
    "log\n"
    "@second @@ log\n@\n"
    "text\n"
    "@one\ntwo @@ two\nthree\n@\n"
    "\n\n"
    "1.1\n"
    "log\n"
    "@first\n@\n"
    "text\n"
    "@d2 1\n@\n"
    "\n\n"
    "1.1.1.1\n"
    "log\n"
    "@branch\n@\n"
    "text\n"
    "@a2 1\non the branch\n@\n";

// The same archive in the layout the writer always uses.
const char kWritten[] =
    "head     1.2;\n"
    "access   joe mary;\n"
    "symbols  rel1:1.1 rel2:1.2;\n"
    "locks    joe:1.2; strict;\n"
    "comment  @# @;\n"
    "expand   @o@;\n"
    "\n"
    "\n1.2\ndate     2023.05.06.07.08.09;  author joe;  state Exp;\nbranches ;\nnext     1.1;\n"
    "\n1.1\ndate     99.01.02.03.04.05;  author head;  state Exp;\nbranches 1.1.1.1;\nnext     ;\n"
    "\n1.1.1.1\ndate     2023.05.06.07.08.10;  author mary;  state Rel;\nbranches ;\nnext     ;\n"
    "\n\ndesc\n@the description\n@\n"
    "\n\n1.2\nlog\n@second @@ log\n@\ntext\n@one\ntwo @@ two\nthree\n@\n"
    "\n\n1.1\nlog\n@first\n@\ntext\n@d2 1\n@\n"
    "\n\n1.1.1.1\nlog\n@branch\n@\ntext\n@a2 1\non the branch\n@\n";

// The bytes a chunk stands for in its file.
std::string Bytes(ParsedRcs& p, const RcsChunk& c) {
  // The bytes come back as they stand in the file, with "@" signs still doubled. A chunk without a
  // reader was never set and counts as empty.
  return c.reader ? p.file.data.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.length)) : "";
}

// Writes the archive through a file in the scratch root; its bytes.
std::string Written(RcsArchive* a, Error* e) {
  std::unique_ptr<FileSys> f(FileSys::Create(FileText | FileLineUnix));
  f->Set(StrRef("written,v"));
  f->Open(OpenWrite, e);
  RcsWriter(a, f.get(), e);
  // The file is closed before it is read back, so that buffered bytes have reached it. Errors of
  // all three steps gather in e for the caller to test.
  f->Close(e);
  return LbrRoot::Slurp("written,v");
}

using RcsFormat = LbrRoot;

// A tokenizer over text in memory.
struct Lexed {
  // Members are built in the order declared below, so reader exists when lex takes its address;
  // the body then opens it on file before a token is asked for.
  explicit Lexed(const std::string& text) : file(text), lex(&reader) { reader.Open(&file, &e); }
  CountingFile file;
  ReadFile reader;
  RcsLex lex;
  Error e;
};

// A string token gives the place of its contents, not a copy. "@a@@b@" has them at offset 1 with
// length 4, the pair still doubled, which makes the kind Quoted; without a pair it is Raw. In "%5"
// the prefix and its line feed take three bytes, so the text starts at 3, and the five bytes
// counted may hold a bare "@".
TEST(RcsLex, StringsAndWords) {
  struct {
    const char* input;
    int token;
    long long offset, length;
    int kind;
    const char* word;
  } cases[] = {
      {"@@", RcsTokString, 1, 0, RcsChunkRaw, ""},
      {"@a@@b@ ;", RcsTokString, 1, 4, RcsChunkQuoted, ""},
      {"  \t\n@x\ny@", RcsTokString, 5, 3, RcsChunkRaw, ""},
      {"%5\nab@cd;", RcsTokString, 3, 5, RcsChunkText, ""},
      {"1.2.0.4;", RcsTokRev, 0, 0, 0, "1.2.0.4"},
      {"a,b:1.2", RcsTokWord, 0, 0, 0, "a,b"},
      {"head", RcsTokHead, 0, 0, 0, "head"},
      {"headx", RcsTokWord, 0, 0, 0, "headx"},
      {", x", RcsTokComma, 0, 0, 0, ""},
      {"", RcsTokEof, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Lexed l(c.input);
    EXPECT_EQ(l.lex.Next(1, &l.e), c.token);
    ASSERT_FALSE(l.e.Test()) << RcsErrorText(l.e);
    // Offset, length and kind are compared for strings alone; the zeros in the other rows are
    // fillers.
    if (c.token == RcsTokString) {
      EXPECT_EQ(l.lex.String().offset, c.offset);
      EXPECT_EQ(l.lex.String().length, c.length);
      EXPECT_EQ(l.lex.String().kind, c.kind);
    } else if (*c.word) {
      EXPECT_STREQ(l.lex.Word(), c.word);
    }
  }

  // Where a <string> is expected a keyword is just a word.
  Lexed l("head");
  EXPECT_EQ(l.lex.Next(0, &l.e), RcsTokWord);
}

// A word may have 127 characters but not 128. In "@ends in a pair@@" the last two signs stand for
// one "@" in the text, so the string is still open when the input ends; "%10" promises ten bytes
// and finds five.
TEST(RcsLex, FailuresAndLimits) {
  struct {
    std::string input;
    const char* message;  // null: accepted
  } cases[] = {
      {std::string(127, 'w'), nullptr},
      {std::string(128, 'w'), "RCS token too big!"},
      {"@never closed", "RCS EOF in @ block!"},
      {"@ends in a pair@@", "RCS EOF in @ block!"},
      {"%10\nshort", "RCS EOF in @ block!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Lexed l(c.input);
    l.lex.Next(1, &l.e);
    if (c.message)
      EXPECT_EQ(RcsErrorText(l.e), c.message);
    else
      EXPECT_FALSE(l.e.Test()) << RcsErrorText(l.e);
  }
}

TEST(RcsParse, ReadsEveryFieldAndLocatesTheTexts) {
  ParsedRcs p(kPeerFile);
  ASSERT_FALSE(p.e.Test()) << RcsErrorText(p.e);
  RcsArchive& a = p.archive;
  EXPECT_STREQ(a.head.Text(), "1.2");
  EXPECT_EQ(a.strict, 1);
  EXPECT_EQ(a.hasExpand, 1);
  EXPECT_EQ(Bytes(p, a.comment), "# ");
  EXPECT_EQ(Bytes(p, a.desc), "the description\n");
  ASSERT_NE(a.locks.First(), nullptr);
  EXPECT_STREQ(a.locks.First()->name.Text(), "joe");
  EXPECT_STREQ(a.locks.First()->revision.Text(), "1.2");
  ASSERT_NE(a.symbols.First(), nullptr);
  ASSERT_NE(a.symbols.First()->next, nullptr);
  EXPECT_STREQ(a.symbols.First()->next->name.Text(), "rel2");

  Error e;
  RcsRev* r11 = RcsRevFind(&a, StrRef("1.1"), &e);
  ASSERT_NE(r11, nullptr);
  EXPECT_STREQ(r11->author.Text(), "head");  // a keyword is a valid author
  EXPECT_STREQ(r11->branches.First()->revision.Text(), "1.1.1.1");
  EXPECT_EQ(r11->nextRev.Length(), 0);
  RcsRev* r12 = RcsRevFind(&a, StrRef("1.2"), &e);
  ASSERT_NE(r12, nullptr);
  EXPECT_EQ(Bytes(p, r12->log), "second @@ log\n");
  EXPECT_EQ(r12->log.kind, RcsChunkQuoted);
  EXPECT_EQ(Bytes(p, r12->text), "one\ntwo @@ two\nthree\n");

  // The whole error text is compared, so this also shows that the two successful finds above left
  // e clear.
  EXPECT_EQ(RcsRevFind(&a, StrRef("1.9"), &e), nullptr);
  EXPECT_EQ(RcsErrorText(e), "RCS no such revision 1.9!");
}

TEST(RcsParse, FailuresNameWhatWasExpectedAndTheLine) {
  const std::string admin = "head 1.1;\naccess;\nsymbols;\nlocks;\n";
  const std::string delta = "1.1\ndate 2023.01.01.00.00.00; author a; state Exp;\nbranches;\nnext ;\n";
  const std::string desc = "desc\n@@\n";
  struct {
    std::string text;
    const char* messages;
  } cases[] = {
      {admin + "1.1\ndate 2023.01.01.00.00.00; author 1.2; state Exp;\nbranches;\nnext ;\n" + desc,
       "RCS parse error at line 6!\nRCS expected <string>, got <rev>!"},
      {admin + delta, "RCS parse error at line 9!\nRCS expected desc!"},
      {admin + "branch x;\n" + desc, "RCS parse error at line 5!\nRCS expected optional revision!"},
      {"head 1.1;\naccess a @b@;\n", "RCS parse error at line 2!\nRCS expected ;!"},
      {admin + delta + desc + "\nlog\n", "RCS parse error at line 12!\nRCS expected EOF!"},
      {admin + delta + desc + "1.9\nlog\n@@\ntext\n@@\n",
       "RCS parse error at line 11!\nRCS log without matching revision!\nRCS no such revision 1.9!"},
      {admin + delta + desc + "1.1\nlog\n@@\n", "RCS parse error at line 14!\nRCS expected text, got EOF!"},
      {admin + delta + desc + "1.1\nlog\n@@\ntext\n@never closed\n",
       "RCS parse error at line 15!\nRCS EOF in @ block!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedRcs p(c.text);
    EXPECT_TRUE(p.e.IsFatal());
    EXPECT_EQ(RcsErrorText(p.e), c.messages);
  }
}

TEST(RcsParse, LineFeedsInsideStringsCountOnlyWhenTracing) {
  // The fast scan jumps from "@" to "@"; the traced one steps byte by byte.
  const std::string text =
      "head 1.1;\naccess;\nsymbols;\nlocks;\ncomment @one\ntwo\nthree\n@;\nbogus\n";
  struct {
    const char* level;
    const char* message;
  } cases[] = {{"rcs=0", "RCS parse error at line 6!\nRCS expected desc!"},
               {"rcs=4", "RCS parse error at line 9!\nRCS expected desc!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    // The level is shared by the whole process and must be in force while the constructor parses;
    // it is taken back before the checks, which can then not leave it set.
    qxtunable.Set(c.level);
    ParsedRcs p(text);
    qxtunable.Unset("rcs");
    EXPECT_EQ(RcsErrorText(p.e), c.message);
    EXPECT_EQ(Bytes(p, p.archive.comment), "one\ntwo\nthree\n");
  }
}

TEST(RcsParse, AStopRevisionOnTheTrunkSkipsTheRest) {
  // Everything after 1.2's texts is damaged: only a parse that stops there
  // succeeds, and only for a trunk revision.
  std::string text = std::string(kPeerFile);
  // The search includes "log" because 1.1 also has an entry with its date further up, which must
  // stay whole.
  text.resize(text.find("\n\n1.1\nlog"));
  text += "\n\n1.1\nlog\n@broken";
  StrRef stop12("1.2"), stop111("1.1.1.1");
  ParsedRcs whole(text);
  EXPECT_TRUE(whole.e.CheckId(MsgLbr::RcsEofInString));
  ParsedRcs head(text, &stop12);
  EXPECT_FALSE(head.e.Test()) << RcsErrorText(head.e);
  Error e;
  // The head is stored as full text, so its checkout needs nothing from the part that was not
  // read. The doubled "@" of the file comes out single.
  EXPECT_EQ(RcsCheckout(&head.archive, "1.2", &e), "one\ntwo @ two\nthree\n");
  ParsedRcs branch(text, &stop111);
  EXPECT_TRUE(branch.e.Test());
}

TEST(RcsParse, AFileWithOnlyTheAdminSectionParses) {
  std::string text(kPeerFile);
  // Cuts the file behind the description: the revisions are still listed with their dates and
  // links, but no log or text follows.
  text.resize(text.find("\n\n1.2\nlog"));
  ParsedRcs p(text);
  ASSERT_FALSE(p.e.Test()) << RcsErrorText(p.e);
  // Both kinds of revision have to fail: 1.2, whose own text is the whole content, and 1.1, which
  // is a script on top of it.
  for (const char* rev : {"1.2", "1.1"}) {
    Error e;
    RcsCheckout(&p.archive, rev, &e);
    EXPECT_TRUE(e.CheckId(MsgLbr::RcsRevMissing)) << RcsErrorText(e);
    EXPECT_NE(RcsErrorText(e).find(std::string("RCS checkout ") + rev + " failed!"), std::string::npos);
  }
}

TEST_F(RcsFormat, RewritingKeepsEveryTextByteForByteInTheFixedLayout) {
  ParsedRcs p(kPeerFile);
  ASSERT_FALSE(p.e.Test()) << RcsErrorText(p.e);
  Error e;
  std::string out = Written(&p.archive, &e);
  ASSERT_FALSE(e.Test()) << RcsErrorText(e);
  EXPECT_EQ(out, kWritten);

  // The written form parses to the same and is written the same again.
  ParsedRcs again(out);
  ASSERT_FALSE(again.e.Test()) << RcsErrorText(again.e);
  // The parsed copy keeps its bytes in memory, so writing to the same scratch name again does not
  // disturb the source of its chunks.
  EXPECT_EQ(Written(&again.archive, &e), out);
}

// In the output the line feed after the locks comes with "strict;", so without that word the
// comment follows at once. The comment is written even though the input has none, while expand is
// left out.
TEST_F(RcsFormat, LocksWithoutStrictShareTheirLineWithTheComment) {
  ParsedRcs p("head 1.1;\naccess;\nsymbols;\nlocks;\n\n1.1\ndate 2023.01.01.00.00.00; author a; state Exp;\n"
              "branches;\nnext ;\ndesc\n@@\n1.1\nlog\n@@\ntext\n@x\n@\n");
  ASSERT_FALSE(p.e.Test()) << RcsErrorText(p.e);
  Error e;
  std::string out = Written(&p.archive, &e);
  EXPECT_EQ(out.substr(0, out.find("\n\n")), "head     1.1;\naccess   ;\nsymbols  ;\nlocks    ;comment  @@;");
}

TEST_F(RcsFormat, PlainAndLengthPrefixedTextsAreWrittenWithEveryAtDoubled) {
  // A length-prefixed block holding "@": written verbatim it would end the
  // string early and corrupt the file.
  const std::string text = "line @one\n@@\nlast@";
  // The description is the four bytes "@d@" and a line feed, given by count, and the text is 18
  // bytes with four "@" signs.
  std::string file = "head 1.1;\naccess;\nsymbols;\nlocks;\n\n1.1\ndate 2023.01.01.00.00.00; author a; "
                     "state Exp;\nbranches;\nnext ;\ndesc\n%4\n@d@\n\n1.1\nlog\n@@\ntext\n%" +
                     std::to_string(text.size()) + "\n" + text + "\n";
  ParsedRcs p(file);
  ASSERT_FALSE(p.e.Test()) << RcsErrorText(p.e);
  Error e;
  EXPECT_EQ(RcsCheckout(&p.archive, "1.1", &e), text);

  // A plain text (as a checkin supplies) is quoted the same way, also when
  // the writer's buffer ends inside it.
  CountingFile plain(text);
  ReadFile reader;
  reader.Open(&plain, &e);
  // The chunk now points into the local reader, so reader and plain must live until the archive
  // has been written.
  p.archive.revs->text.Set(&reader, 0, static_cast<long long>(text.size()), RcsChunkText);

  std::string out = Written(&p.archive, &e);
  ASSERT_FALSE(e.Test()) << RcsErrorText(e);
  // One sign opens the string, then "@d@" becomes "@@d@@", and the last sign, after the line feed,
  // closes it.
  EXPECT_NE(out.find("desc\n@@@d@@\n@\n"), std::string::npos) << out;
  // The text ends in "@" without a line feed, so three signs meet at its end: two for the text's
  // own and one that closes the string.
  EXPECT_NE(out.find("text\n@line @@one\n@@@@\nlast@@@\n"), std::string::npos) << out;

  ParsedRcs back(out);
  ASSERT_FALSE(back.e.Test()) << RcsErrorText(back.e);
  EXPECT_EQ(RcsCheckout(&back.archive, "1.1", &e), text);
  EXPECT_FALSE(e.Test()) << RcsErrorText(e);
}

TEST_F(RcsFormat, OpeningForWriteAMissingArchiveIsANewEmptyArchive) {
  // A missing file is no error when writing, even if reading is asked for too. The first round
  // makes the directory and the second finds it there.
  for (int flags : {int(RcsVfileWrite), RcsVfileRead | RcsVfileWrite | RcsVfileKeepWritable}) {
    SCOPED_TRACE(flags);
    RcsFile f;
    Error e;
    f.Open(StrRef("depot/new/a.c"), nullptr, flags, 0, &e);
    EXPECT_FALSE(e.Test()) << RcsErrorText(e);
    EXPECT_EQ(f.vfile.reader, nullptr);
    EXPECT_EQ(f.archive.revs, nullptr);
    EXPECT_TRUE(Exists("depot/new"));
  }
  // For reading alone the same missing file is an error, and the message gives the name with the
  // ",v" that Open adds.
  RcsFile f;
  Error e;
  f.Open(StrRef("depot/new/a.c"), nullptr, RcsVfileRead, 0, &e);
  EXPECT_TRUE(e.Test());
  EXPECT_NE(RcsErrorText(e).find("depot/new/a.c,v"), std::string::npos) << RcsErrorText(e);
  // Nothing was committed: no archive and no temporary file is left.
  EXPECT_TRUE(Exists("depot/new"));
  // rmdir refuses a directory that holds anything, so its success proves that the opens above left
  // nothing in it.
  EXPECT_EQ(rmdir("depot/new"), 0);
}

// A writer of new archives only is told that one exists without a
// replacement being made beside it or the file being read; a missing one
// it writes as usual.
TEST_F(RcsFormat, WritingOnlyANewArchiveLeavesAnExistingOneUnopened) {
  Spit("a.c,v", kPeerFile);
  const int flags = RcsVfileRead | RcsVfileWrite | RcsVfileKeepWritable | RcsVfileOnlyNew;
  struct {
    const char* name;
    bool exists;
  } cases[] = {{"a.c", true}, {"b.c", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error e;
    RcsFile f;
    f.Open(StrRef(c.name), nullptr, flags, 0, &e);
    ASSERT_FALSE(e.Test()) << RcsErrorText(e);
    EXPECT_EQ(f.vfile.existed, c.exists ? 1 : 0);
    EXPECT_EQ(f.vfile.reader, nullptr);
    EXPECT_EQ(f.archive.revs, nullptr);
    EXPECT_EQ(f.vfile.replacement != nullptr, !c.exists);
    // The directory is listed while f is still open, when an uncommitted replacement would be
    // lying beside the archive.
    std::unique_ptr<FileSys> dir(FileSys::Create(FileBinary));
    dir->Set(StrRef("."));
    std::unique_ptr<StrArray> names(dir->ScanDir(&e));
    ASSERT_NE(names, nullptr);
    // The archive, and the replacement only for the missing one.
    EXPECT_EQ(names->Count(), c.exists ? 1 : 2);
  }
  EXPECT_EQ(Slurp("a.c,v"), kPeerFile);
  EXPECT_FALSE(Exists("b.c,v"));
}

// The two settings vary two things apart from each other: rcs.nofsync decides whether the
// replacement carries FileModSync, and KeepWritable whether the committed file has mode 0600 or
// 0400.
TEST_F(RcsFormat, TheReplacementIsSyncedAndTakesTheArchivesPlaceOnlyAtCommit) {
  Spit("a.c,v", kPeerFile);
  struct {
    const char* nofsync;
    int flags;
    bool synced;
    mode_t mode;
  } cases[] = {
      // Archives are owner-only whatever the umask.
      {"rcs.nofsync=0", RcsVfileRead | RcsVfileWrite, true, 0400},
      {"rcs.nofsync=1", RcsVfileRead | RcsVfileWrite | RcsVfileKeepWritable, false, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nofsync);
    qxtunable.Set(c.nofsync);
    Error e;
    {
      RcsFile f;
      f.Open(StrRef("a.c"), nullptr, c.flags, 0, &e);
      ASSERT_FALSE(e.Test()) << RcsErrorText(e);
      EXPECT_EQ((f.vfile.replacement->type & FileModSync) != 0, c.synced);
      RcsWriter(&f.archive, f.vfile.replacement, &e);
      // Until the commit the archive is the old file.
      EXPECT_EQ(Slurp("a.c,v"), kPeerFile);
    }
    // Dropped uncommitted: the old file, and no temporary file beside it.
    EXPECT_EQ(Slurp("a.c,v"), kPeerFile);
    RcsFile f;
    f.Open(StrRef("a.c"), nullptr, c.flags, 0, &e);
    // The writer copies the texts out of the old archive, so it has to finish before Commit puts
    // the new file in that place.
    RcsWriter(&f.archive, f.vfile.replacement, &e);
    f.vfile.Commit(&e);
    ASSERT_FALSE(e.Test()) << RcsErrorText(e);
    EXPECT_EQ(Slurp("a.c,v"), kWritten);
    struct stat sb;
    ASSERT_EQ(stat("a.c,v", &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, c.mode);
    // The next case needs the peer's layout again: starting from the rewritten file, old and new
    // bytes would be equal and the checks before the commit would prove nothing.
    Spit("a.c,v", kPeerFile);
  }
  qxtunable.Unset("rcs.nofsync");
  std::unique_ptr<FileSys> dir(FileSys::Create(FileBinary));
  dir->Set(StrRef("."));
  Error e;
  std::unique_ptr<StrArray> names(dir->ScanDir(&e));
  ASSERT_NE(names, nullptr);
  // Two dropped and two committed replacements later, the archive is the sole name left in the
  // directory.
  EXPECT_EQ(names->Count(), 1);
}

TEST_F(RcsFormat, CaseFoldingReadsAMixedCaseArchiveAndCommitsItLowerCased) {
  ASSERT_EQ(mkdir("Dir", 0777), 0);
  Spit("Dir/A.c,v", kPeerFile);
  RcsFile f;
  Error e;
  // The 1 turns case folding on. There is no dir/a.c,v yet, so the read falls back to Dir/A.c,v,
  // and fellBack records that.
  f.Open(StrRef("Dir/A.c"), nullptr, RcsVfileRead | RcsVfileWrite, 1, &e);
  // The lower-cased directory is made for the replacement; the archive
  // itself is read under the name as given.
  ASSERT_FALSE(e.Test()) << RcsErrorText(e);
  EXPECT_EQ(f.vfile.fellBack, 1);
  EXPECT_STREQ(f.archive.head.Text(), "1.2");
  RcsWriter(&f.archive, f.vfile.replacement, &e);
  f.vfile.Commit(&e);
  ASSERT_FALSE(e.Test()) << RcsErrorText(e);
  EXPECT_EQ(Slurp("dir/a.c,v"), kWritten);
  // The commit also removes the archive under its old name; otherwise two files would stand for
  // one archive.
  EXPECT_FALSE(Exists("Dir/A.c,v"));
}

}  // namespace
