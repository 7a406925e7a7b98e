// diff and diff2 against a running qxd, as a user runs them: the headers,
// the difference text in each output form, the status listings, and
// unified output that GNU patch applies.

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "server/dm/dmtfiletype.h"
#include "tests/e2e/e2ehistory.h"

namespace {

const char kOld[] = "one\ntwo\nthree\nfour\nfive\n";
const char kNew[] = "one\n2\nthree\nfour\nfive\nsix\n";

class DiffTest : public HistoryTest {
 protected:
  // Applies the unified difference in patchText to a copy of old; the
  // patched text, or "patch failed".
  std::string Patch(const std::string& old, const std::string& patchText) {
    // The file to patch is named on the command line, so the depot paths in the difference's
    // headers do not choose the target.
    WriteFile("patched/file", old);
    WriteFile("patched/diff", patchText);
    std::string cmd = "patch -s -f -p0 " + Path("patched/file") + " < " + Path("patched/diff") +
                      " > " + Path("patched/out") + " 2>&1";
    // system returns a wait status, so WIFEXITED has to hold before WEXITSTATUS means anything. On
    // failure the text patch printed is returned, which makes a failed comparison show the reason.
    int st = std::system(cmd.c_str());
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return "patch failed: " + ReadFile("patched/out");
    return ReadFile("patched/file");
  }
  // The full path of a workspace file, as diff prints it for the right side.
  std::string Local(const std::string& rel) { return Path("ws/" + rel); }
};

TEST_F(DiffTest, Diff2HeadersAndDifferenceForms) {
  Commit("//depot/a.txt", kOld);
  Commit("//depot/a.txt", kNew);
  struct Case {
    std::vector<std::string> command;
    std::string out;
  } cases[] = {
      {{"diff2", "//depot/a.txt#1", "//depot/a.txt#2"},
       "==== //depot/a.txt#1 (text) - //depot/a.txt#2 (text) ==== content\n"
       "2c2\n< two\n---\n> 2\n5a6\n> six\n"},
      {{"diff2", "-dn", "//depot/a.txt#1", "//depot/a.txt#2"},
       "==== //depot/a.txt#1 (text) - //depot/a.txt#2 (text) ==== content\n"
       "d2 1\na2 1\n2\na5 1\nsix\n"},
      {{"diff2", "-ds", "//depot/a.txt#1", "//depot/a.txt#2"},
       "==== //depot/a.txt#1 (text) - //depot/a.txt#2 (text) ==== content\n"
       "add 1 chunks 1 lines\ndeleted 0 chunks 0 lines\nchanged 1 chunks 1 / 1 lines\n"},
      {{"diff2", "-q", "//depot/a.txt#1", "//depot/a.txt#2"},
       "==== //depot/a.txt#1 (text) - //depot/a.txt#2 (text) ==== content\n"},
      {{"diff2", "//depot/a.txt#2", "//depot/a.txt#2"},
       "==== //depot/a.txt#2 (text) - //depot/a.txt#2 (text) ==== identical\n"},
  };
  for (auto& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.command[1];
  }
  // For the context form only the row of asterisks and the "!" mark of a changed line are looked
  // for, not the whole text.
  QxResult r = Qx({"diff2", "-dc", "//depot/a.txt#1", "//depot/a.txt#2"});
  EXPECT_NE(r.out.find("***************\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("! two\n"), std::string::npos) << r.out;
  // An identical pair left out leaves nothing that differs.
  r = Qx({"diff2", "-q", "//depot/a.txt#2", "//depot/a.txt#2"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "//depot/a.txt#2 - no differing files.\n");
}

TEST_F(DiffTest, Diff2UnifiedOutputPatchesTheOldRevisionIntoTheNew) {
  Commit("//depot/a.txt", kOld);
  Commit("//depot/a.txt", kNew);
  Commit("//depot/b.txt", "b\n");
  QxResult r = Qx({"diff2", "-u", "//depot/a.txt#1", "//depot/a.txt#2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("--- //depot/a.txt\t2023-11-14 22:13:21.000000000 0000\n"
                        "+++ //depot/a.txt\t2023-11-14 22:13:22.000000000 0000\n@@ -1,5 +1,6 @@\n",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(Patch(kOld, r.out), kNew);
  // Pairs with the same content print nothing under -u.
  r = Qx({"diff2", "-u", "//depot/b.txt", "//depot/b.txt"});
  EXPECT_EQ(r.out, "");
}

TEST_F(DiffTest, Diff2PairsOneSidedLazyAndBinaryFiles) {
  Commit("//depot/main/a.txt", "a\n");
  Commit("//depot/main/gone.txt", "g\n");
  Commit("//depot/main/bin", "\x01\x02", kFtBinary | kFtStorageFull);
  Derive("//depot/main/a.txt", "//depot/rel/a.txt", DmtActBranch, 2, 3);
  Commit("//depot/rel/bin", "\x01\x03", kFtBinary | kFtStorageFull);
  Commit("//depot/rel/new.txt", "n\n");
  QxResult r = Qx({"diff2", "//depot/main/...", "//depot/rel/..."});
  EXPECT_EQ(r.status, 0) << r.err;
  // The branched file shares its source's archive: identical, no reading.
  EXPECT_EQ(r.out,
            "==== //depot/main/a.txt#1 (text) - //depot/rel/a.txt#1 (text) ==== identical\n"
            "==== //depot/main/bin#1 (ubinary) - //depot/rel/bin#1 (ubinary) ==== content\n"
            "(... files differ ...)\n"
            "==== //depot/main/gone.txt#1 - <none> ===\n"
            "==== <none> - //depot/rel/new.txt#1 ====\n");
  // -q drops the identical pair and the "(... files differ ...)" line, but keeps files that exist
  // on one side only.
  r = Qx({"diff2", "-q", "-t", "//depot/main/...", "//depot/rel/..."});
  EXPECT_EQ(r.out,
            "==== //depot/main/bin#1 (ubinary) - //depot/rel/bin#1 (ubinary) ==== content\n"
            "==== //depot/main/gone.txt#1 - <none> ===\n"
            "==== <none> - //depot/rel/new.txt#1 ====\n");
  QxOptions old;
  old.level = "56";
  // Two files named outright are paired whatever their names, though the wildcards above left both
  // one-sided.
  r = Qx({"diff2", "//depot/main/gone.txt", "//depot/rel/new.txt"}, old);
  EXPECT_EQ(r.out, "==== //depot/main/gone.txt#1 (text) - //depot/rel/new.txt#1 (text) ==== content\n"
                   "1c1\n< g\n---\n> n\n");
  // Tagged output ends each record with a blank line. A one-sided record carries just the fields
  // of its own side, those of the right side ending in 2.
  QxOptions t;
  t.tagged = true;
  r = Qx({"diff2", "-q", "//depot/main/...", "//depot/rel/..."}, t);
  EXPECT_EQ(r.out,
            "... status content\n... depotFile //depot/main/bin\n... rev 1\n... type ubinary\n"
            "... depotFile2 //depot/rel/bin\n... rev2 1\n... type2 ubinary\n\n"
            "... status left only\n... depotFile //depot/main/gone.txt\n... rev 1\n"
            "... type text\n\n"
            "... status right only\n... depotFile2 //depot/rel/new.txt\n... rev2 1\n"
            "... type2 text\n\n");
  r = Qx({"diff2", "//depot/main/none", "//depot/rel/none"});
  EXPECT_EQ(r.err, "//depot/main/none - no such file(s).\n");
  // Without a branch view a single file argument is a usage error.
  r = Qx({"diff2", "//depot/main/a.txt"});
  EXPECT_EQ(r.err.rfind("Usage: diff2 [ -d<flags> -q -t -u ] file file2\n", 0), 0u) << r.err;
}

TEST_F(DiffTest, Diff2ThroughABranchViewTakesOneArgumentAsTheTarget) {
  Commit("//depot/main/a.txt", "a\n");
  Commit("//depot/main/b.txt", "b\n");
  Commit("//depot/rel/a.txt", "A\n");
  Commit("//depot/rel/b.txt", "b\n");
  // The branch "rel" is a domain row of type 'b' plus view lines, main on the left and rel on the
  // right.
  InRoot([&](DmContext& dm, Error& e) {
    DmrDomain b;
    b.DOname = "rel";
    b.DOtype = 'b';
    b.DOowner = "alice";
    dm.PutDomain(b, 1, &e);
    PutViewLines(dm, "rel", {{"//depot/main/...", "//depot/rel/..."}}, &e);
  });
  // With no file argument the whole view is compared; -q leaves out b.txt, whose content is the
  // same on both sides.
  QxResult r = Qx({"diff2", "-q", "-b", "rel"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "==== //depot/main/a.txt#1 (text) - //depot/rel/a.txt#1 (text) ==== content\n");
  // Two archives of the same bytes: the digests make the pair identical.
  r = Qx({"diff2", "-b", "rel", "//depot/rel/b.txt"});
  EXPECT_EQ(r.out, "==== //depot/main/b.txt#1 (text) - //depot/rel/b.txt#1 (text) ==== identical\n");
  // -b and -S together are refused with the usage text.
  r = Qx({"diff2", "-b", "rel", "-S", "//depot/s", "//depot/rel/b.txt"});
  EXPECT_EQ(r.err.rfind("Usage: diff2 [ -d<flags> -q -t -u ] [ -b branchName ] [ -S stream ]", 0),
            0u)
      << r.err;
}

TEST_F(DiffTest, DiffOfOpenedFilesAndItsUnifiedFormPatches) {
  Commit("//depot/a.txt", kOld);
  Commit("//depot/b.txt", "b\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  // Synced files are not yet opened, so diff without arguments has nothing to compare.
  QxResult r = Qx({"diff"});
  EXPECT_EQ(r.err, "File(s) not opened on this client.\n");
  ASSERT_EQ(Qx({"edit", "//depot/a.txt", "//depot/b.txt"}).status, 0);
  // Only a.txt is altered; b.txt stays opened but unchanged, which the status flags below tell
  // apart.
  WriteFile("ws/a.txt", kNew);

  // In the default form an opened file without changes still gets its header line.
  r = Qx({"diff"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "==== //depot/a.txt#1 - " + Local("a.txt") + " ====\n" +
                       "2c2\n< two\n---\n> 2\n5a6\n> six\n" + "==== //depot/b.txt#1 - " +
                       Local("b.txt") + " ====\n");
  r = Qx({"diff", "-du"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The prefix stops at the tab, leaving the workspace file's time unchecked.
  EXPECT_EQ(r.out.rfind("--- //depot/a.txt\t2023-11-14 22:13:21.000000000 0000\n+++ " +
                            Local("a.txt") + "\t",
                        0),
            0u)
      << r.out;
  // b.txt is unchanged: no header of a patch that changes nothing.
  EXPECT_EQ(r.out.find("//depot/b.txt"), std::string::npos) << r.out;
  EXPECT_EQ(Patch(kOld, r.out), kNew);
  r = Qx({"diff", "-du", "//depot/b.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The limit of one file is used up by a.txt, so even the bare header of b.txt is missing.
  r = Qx({"diff", "-m", "1"});
  EXPECT_EQ(r.out.find("//depot/b.txt"), std::string::npos) << r.out;
  // -sa lists the opened file that differs, -sr the opened file that does not.
  r = Qx({"diff", "-sa"});
  EXPECT_EQ(r.out, Local("a.txt") + "\n");
  r = Qx({"diff", "-sr"});
  EXPECT_EQ(r.out, Local("b.txt") + "\n");
}

TEST_F(DiffTest, DiffStatusListsOfUnopenedFiles) {
  Commit("//depot/same.txt", "s\n");
  Commit("//depot/changed.txt", "c\n");
  Commit("//depot/missing.txt", "m\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  // Neither file is opened: one is overwritten and one removed behind the server's back, so diff
  // has to find their state on disk.
  WriteFile("ws/changed.txt", "changed\n");
  ASSERT_EQ(std::remove(Local("missing.txt").c_str()), 0);

  // -sl puts a state word before every file, while -se and -sd list just the changed and just the
  // missing ones, without the word.
  struct Case {
    std::string flag;
    std::string out;
  } cases[] = {
      {"-sl", "diff " + Local("changed.txt") + "\nmissing " + Local("missing.txt") + "\nsame " +
                  Local("same.txt") + "\n"},
      {"-se", Local("changed.txt") + "\n"},
      {"-sd", Local("missing.txt") + "\n"},
  };
  for (auto& c : cases) {
    QxResult r = Qx({"diff", c.flag});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.flag;
  }
  // An unknown letter after -s fails with the usage text.
  QxResult r = Qx({"diff", "-sz"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err.rfind("Usage: diff [ -d<flags> -f -m max -s<flag> -t ] [files...]\n", 0), 0u)
      << r.err;
}

}  // namespace
