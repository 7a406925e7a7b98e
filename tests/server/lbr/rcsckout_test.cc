/*
 * Checks how revision numbers compare and how a revision is rebuilt from an archive held in
 * memory. Archive() writes the ",v" text from a short table, ParsedRcs parses it, and
 * RcsCheckout() goes from the head to the wanted revision, applying the edit scripts on the way.
 * Parse errors land in p.e and checkout errors in a separate Error, so each checkout test asserts
 * a good parse before it judges the result. The last test also limits how many bytes a checkout
 * may read.
 */
#include "server/lbr/rcsckout.h"

#include <gtest/gtest.h>

#include <string>

#include "server/lbr/rcsrev.h"
#include "support/msglbr.h"
#include "support/tunable.h"
#include "tests/server/lbr/rcstest.h"

namespace {

// An archive from its revisions, newest first: {number, next, branches,
// text}; texts are given as they appear between the "@"s.
struct Rev {
  const char* number;
  // Empty for the last revision of a line, which writes "next ;".
  const char* next;
  const char* branches;
  std::string text;
};

// Writes the two passes of an RCS file: first the number, date, branches and next of each
// revision, then, after desc, the log and text of each. Nothing is quoted here, so a text that
// needs an "@" must already hold "@@".
std::string Archive(const char* head, std::initializer_list<Rev> revs) {
  std::string s = std::string("head ") + head + ";\naccess;\nsymbols;\nlocks;\n";
  for (const Rev& r : revs)
    s += std::string("\n") + r.number + "\ndate 2023.01.01.00.00.00; author a; state Exp;\nbranches " +
         r.branches + ";\nnext " + r.next + ";\n";
  s += "desc\n@@\n";
  for (const Rev& r : revs) s += std::string("\n") + r.number + "\nlog\n@@\ntext\n@" + r.text + "@\n";
  return s;
}

const std::string kFive = "1\n2\n3\n4\n5\n";

TEST(RcsRevCmp, WhereANumberLiesRelativeToARevision) {
  struct {
    const char* a;
    const char* b;
    int cmp;
  } cases[] = {
      {"1.3", "1.5", RcsDown},           {"1.7", "1.5", RcsUp},
      {"1.5", "1.5", RcsEqual},          {"1.2.1.1", "1.2", RcsAtBranch},
      {"1.2.1.1", "1.2.1", RcsNumBranch}, {"1.2.1.3", "1.2.1.1", RcsOut},
      {"1.2.1.1", "1.2.1.3", RcsIn},     {"1.2.2.1", "1.2.1.1", RcsMismatch},
      {"1.2.4.1", "1.2.0.4", RcsNumBranch}, {"1", "1.5", RcsMismatch},
      {"2.1", "1.9", RcsUp},             {"1.10", "1.9", RcsUp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " against " + c.b);
    // Compared by name so that a failure prints more than two integers.
    EXPECT_STREQ(RcsCmpName(RcsRevCmp(StrRef(c.a), StrRef(c.b))), RcsCmpName(c.cmp));
  }
}

TEST(RcsCkout, TheHeadIsItsTextUnquoted) {
  ParsedRcs p(Archive("1.2", {{"1.2", "1.1", "", "a@@b\n@@@@\nend"}, {"1.1", "", "", "d1 1\n"}}));
  ASSERT_FALSE(p.e.Test()) << RcsErrorText(p.e);
  Error e;
  // A null revision means the head.
  EXPECT_EQ(RcsCheckout(&p.archive, nullptr, &e), "a@b\n@@\nend");
  EXPECT_EQ(RcsCheckout(&p.archive, "1.2", &e), "a@b\n@@\nend");
  // The script "d1 1" drops the line "a@b"; the missing final line feed of the head survives the
  // edit.
  EXPECT_EQ(RcsCheckout(&p.archive, "1.1", &e), "@@\nend");
  EXPECT_FALSE(e.Test()) << RcsErrorText(e);
}

TEST(RcsCkout, EditScriptsOnTheTrunkAndOnBranches) {
  // 1.1 from 1.2 by reverse deltas; 1.1.1.1 and 1.1.1.2 forward from 1.1.
  ParsedRcs p(Archive("1.2", {
                                 {"1.2", "1.1", "", kFive},
                                 {"1.1", "", "1.1.1.1", "d1 1\na3 2\nnew a\nnew @@b\n"},
                                 {"1.1.1.1", "1.1.1.2", "", "d6 1\na6 1\nsix\n"},
                                 {"1.1.1.2", "", "", "a0 1\nzero\nd2 2\n"},
                             }));
  ASSERT_FALSE(p.e.Test()) << RcsErrorText(p.e);
  struct {
    const char* rev;
    std::string text;
  } cases[] = {
      {"1.2", kFive},
      {"1.1", "2\n3\nnew a\nnew @b\n4\n5\n"},
      {"1.1.1.1", "2\n3\nnew a\nnew @b\n4\nsix\n"},
      {"1.1.1.2", "zero\n2\nnew @b\n4\nsix\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rev);
    // The text must not depend on the chunk size; the tiny sizes make nearly every line and "@@"
    // pair straddle a boundary.
    for (int chunk : {1, 2, 3, 4096}) {
      SCOPED_TRACE(chunk);
      Error e;
      EXPECT_EQ(RcsCheckout(&p.archive, c.rev, &e, chunk), c.text);
      EXPECT_FALSE(e.Test()) << RcsErrorText(e);
    }
  }
}

TEST(RcsCkout, BadScriptsAndTreesFailTheCheckout) {
  qxtunable.Set("rcs.maxinsert=6");  // the head may have 5 lines
  struct {
    std::string archive;
    const char* rev;
    const char* messages;
  } cases[] = {
      {Archive("1.2", {{"1.2", "1.1", "", kFive}, {"1.1", "", "", "d5 2\n"}}), "1.1",
       "RCS checkout 1.1 failed!\nRCS editLineCount bogus in RcsPieceDelete!"},
      {Archive("1.2", {{"1.2", "1.1", "", kFive}, {"1.1", "", "", "d3 1\nd1 1\n"}}), "1.1",
       "RCS checkout 1.1 failed!\nRCS editLineNumber past currLineNumber!"},
      {Archive("1.2", {{"1.2", "1.1", "", kFive}, {"1.1", "", "", "c1 1\n"}}), "1.1",
       "RCS checkout 1.1 failed!\nRCS editLine 'c1 1' bogus!"},
      {Archive("1.2", {{"1.2", "1.1", "", kFive}, {"1.1", "", "", "a1 1\n"}}), "1.1", nullptr},
      {Archive("1.3", {{"1.3", "1.2", "", kFive}, {"1.2", "", "", "d1 1\n"}}), "1.1",
       "RCS checkout 1.1 failed!\nRCS no revision after 1.2!"},
      {Archive("1.3", {{"1.3", "1.1", "", kFive}}), "1.1",
       "RCS checkout 1.1 failed!\nRCS expected revision 1.1 missing!\nRCS no such revision 1.1!"},
      {Archive("1.2", {{"1.2", "1.3", "", kFive}, {"1.3", "", "", "d1 1\n"}}), "1.1",
       "RCS checkout 1.1 failed!\nRCS loop in revision tree at 1.3!"},
      {Archive("1.2", {{"1.2", "1.1", "", kFive}, {"1.1", "", "", "d1 1\n"}}), "1.1.1.1",
       "RCS checkout 1.1.1.1 failed!\nRCS no such branch 1.1.1.1!"},
      {Archive("1.2", {{"1.2", "1.1", "", kFive}, {"1.1", "", "", "d1 1\n"}}), "2.1.1.1",
       "RCS checkout 2.1.1.1 failed!\nRCS no such revision 2.1.1.1!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    ParsedRcs p(c.archive);
    ASSERT_FALSE(p.e.Test()) << RcsErrorText(p.e);
    Error e;
    RcsCheckout(&p.archive, c.rev, &e);
    // Null messages mean that the checkout must succeed, as for "a1 1" with no line after it.
    if (c.messages)
      EXPECT_EQ(RcsErrorText(e), c.messages);
    else
      EXPECT_FALSE(e.Test()) << RcsErrorText(e);
  }
  // Left set, the limit would also apply to the next test, whose head has 1,000 lines.
  qxtunable.Unset("rcs.maxinsert");
}

// Revision k of 1,000 holds the first k lines of the head: each older
// revision is the newer one with its last line deleted, and every revision
// has a log a checkout has no use for.
TEST(RcsCkout, TheOldestOfAThousandRevisionsReadsOnlyTheLinesItNeeds) {
  const int revisions = 1000;
  const std::string log(1000, 'x');
  std::string head;
  for (int i = 1; i <= revisions; ++i) head += "line " + std::to_string(i) + " of a text long enough to matter\n";
  std::string s = "head 1." + std::to_string(revisions) + ";\naccess;\nsymbols;\nlocks;\n";
  for (int k = revisions; k >= 1; --k)
    s += "\n1." + std::to_string(k) + "\ndate 2023.01.01.00.00.00; author a; state Exp;\nbranches;\nnext " +
         (k > 1 ? "1." + std::to_string(k - 1) : std::string()) + ";\n";
  s += "desc\n@@\n";
  long long needed = 0;
  for (int k = revisions; k >= 1; --k) {
    // Revision k is made from the k + 1 lines of its newer neighbour, so 1.999 has the script
    // "d1000 1" and 1.1 has "d2 1".
    std::string text = k == revisions ? head : "d" + std::to_string(k + 1) + " 1\n";
    needed += static_cast<long long>(text.size());
    s += "\n1." + std::to_string(k) + "\nlog\n@" + log + "\n@\ntext\n@" + text + "@\n";
  }

  ParsedRcs p(s);
  ASSERT_FALSE(p.e.Test()) << RcsErrorText(p.e);
  // Parsing has read the file already; only the checkout is to be counted.
  p.file.bytesRead = 0;
  // The texts come to 40,893 bytes of head and 6,888 of scripts. With 2 * 64 * 1,000 = 128,000
  // bytes of slack the limit is 175,781, far below the million bytes of logs, so reading the logs
  // cannot pass unnoticed.
  p.file.maxRead = 64;
  Error e;
  EXPECT_EQ(RcsCheckout(&p.archive, "1.1", &e), head.substr(0, head.find('\n') + 1));
  ASSERT_FALSE(e.Test()) << RcsErrorText(p.e);

  // The head's lines (a line is found by passing those before it) and the
  // 999 command lines, with at most a short read of slack at each of the
  // two positionings per script; no log, and no line twice.
  EXPECT_LE(p.file.bytesRead, needed + 2LL * p.file.maxRead * revisions)
      << "the logs alone are " << revisions * log.size() << " bytes";
}

}  // namespace
