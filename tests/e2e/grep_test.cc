// grep against a running qxd, as a user runs it, over revisions written
// straight into the server root.

#include <string>
#include <vector>

#include "tests/e2e/e2edepot.h"

namespace {

class GrepTest : public DepotTest {
 protected:
  QxOptions Tagged() {
    QxOptions o;
    o.tagged = true;
    return o;
  }
};

TEST_F(GrepTest, MatchingLinesWithTheirNumbersAndPositions) {
  Submit("//depot/a.txt", "one\naaa\nthree\n");
  Submit("//depot/b.txt", "Alpha\nbeta\n");

  struct Case {
    std::vector<std::string> command;
    std::string out;
  } cases[] = {
      {{"grep", "-e", "a", "//depot/..."},
       "//depot/a.txt#1:aaa\n//depot/b.txt#1:Alpha\n//depot/b.txt#1:beta\n"},
      {{"grep", "-n", "-e", "^a", "//depot/..."}, "//depot/a.txt#1:2:aaa\n"},
      {{"grep", "-i", "-e", "^A", "//depot/..."}, "//depot/a.txt#1:aaa\n//depot/b.txt#1:Alpha\n"},
      {{"grep", "-v", "-e", "a", "//depot/a.txt"}, "//depot/a.txt#1:one\n//depot/a.txt#1:three\n"},
      {{"grep", "-F", "-e", "a.", "//depot/..."}, ""},
      {{"grep", "-E", "-e", "t(wo|hree)$", "//depot/..."}, "//depot/a.txt#1:three\n"},
      {{"grep", "-l", "-e", "e", "//depot/..."}, "//depot/a.txt#1\n//depot/b.txt#1\n"},
      {{"grep", "-L", "-e", "^t", "//depot/..."}, "//depot/b.txt#1\n"},
  };
  for (auto& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.command[c.command.size() - 2];
  }

  // "a" in "aaa" matches at 0 and 2: the byte after a match never starts
  // the next one. A pattern anchored at the start has one position.
  QxResult r = Qx({"grep", "-n", "-e", "a", "//depot/a.txt"}, Tagged());
  EXPECT_EQ(r.out,
            "... depotFile //depot/a.txt\n... rev 1\n... line 2\n... matchedLine aaa\n"
            "... matchBegin0 0\n... matchEnd0 1\n... matchBegin1 2\n... matchEnd1 3\n\n");
  r = Qx({"grep", "-e", "^a", "//depot/a.txt"}, Tagged());
  EXPECT_EQ(r.out,
            "... depotFile //depot/a.txt\n... rev 1\n... matchedLine aaa\n"
            "... matchBegin0 0\n... matchEnd0 1\n\n");
}

// Numbers stay right where blocks are searched whole for the bytes every
// match holds: matches in several blocks, in a line that crosses from one
// block into the next, in a last line without its newline, and lines that
// hold the bytes without matching. Inverted and case-blind searches, which
// look at every line, give the same lines.
// A line past the matcher's bound is named with its file and line; the
// grep goes on with the next revision and still ends with what it found.
TEST_F(GrepTest, ALineTooComplexToMatchIsNamedAndTheGrepGoesOn) {
  Submit("//depot/bad.txt", ("ok b\n" + std::string(40, 'a') + "b!\nlater b\n").c_str());
  Submit("//depot/good.txt", "ab\n");
  QxResult r = Qx({"grep", "-n", "-E", "-e", "(a|a)*b$", "//depot/..."});
  EXPECT_EQ(r.out, "//depot/bad.txt#1:1:ok b\n//depot/good.txt#1:1:ab\n") << r.err;
  EXPECT_EQ(r.err,
            "//depot/bad.txt#1 - line 2: match too complex; the rest of this revision was not "
            "searched\n");
}

// The bound of the whole command: lines each within their own bound add
// up past it; the grep ends at the line that passed it, naming the bound,
// and searches nothing after it.
TEST_F(GrepTest, AGrepPastItsCommandBoundEndsNamingWhereItStopped) {
  ASSERT_EQ(QxdMode({"-c", "set dm.grep.maxsteps=1"}).status, 0);
  std::string text = "ok b\n";
  for (int i = 0; i < 2000; ++i) text += std::string(10, 'a') + "b!\n";
  Submit("//depot/many.txt", text.c_str());
  Submit("//depot/zlater.txt", "ab\n");
  QxResult r = Qx({"grep", "-n", "-E", "-e", "(a|a)*b$", "//depot/..."});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "//depot/many.txt#1:1:ok b\n") << r.err;
  const std::string tail =
      ": matching passed the command's bound of 1000000 steps (dm.grep.maxsteps); this line and "
      "every one after it were not searched\n";
  EXPECT_EQ(r.err.rfind("//depot/many.txt#1 - line ", 0), 0u) << r.err;
  ASSERT_GT(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
}

TEST_F(GrepTest, SearchesOfWholeBlocksKeepTheirLineNumbers) {
  std::string text;
  std::string expected;
  std::string across;
  for (int i = 1; i <= 3000; ++i) {
    // The first block holds 4096 bytes: this line starts in it and ends
    // in the next.
    bool crosses = across.empty() && text.size() + 14 > 4096;
    bool needle = i == 2 || i == 1500 || i == 2999 || crosses;
    std::string line = (needle ? "a needle at " : "line ") + std::to_string(i);
    text += line + "\n";
    if (needle) expected += "//depot/long.txt#1:" + std::to_string(i) + ":" + line + "\n";
    if (crosses) across = "//depot/long.txt#1:" + std::to_string(i) + ":" + line + "\n";
  }
  ASSERT_NE(across, "");
  text += "needle at the end";
  Submit("//depot/long.txt", text.c_str());
  const std::string last = "//depot/long.txt#1:3001:needle at the end\n";
  struct Case {
    std::vector<std::string> flags;
    std::string out;
  } cases[] = {
      {{"-F", "-e", "needle"}, expected + last},
      {{"-G", "-e", "needle"}, expected + last},
      {{"-G", "-e", "n[e]edle"}, expected + last},
      {{"-E", "-e", "(n)eedle at [0-9t]"}, expected + last},
      {{"-G", "-e", "^a n[e]edle at"}, expected},
      {{"-G", "-e", "e[e]dle at the end$"}, last},
      {{"-G", "-e", "needle across"}, ""},
      {{"-i", "-G", "-e", "NEE[D]LE"}, expected + last},
      {{"-v", "-G", "-e", "^line [0-9]*$"}, expected + last},
      {{"-F", "-e", "line 2998"}, "//depot/long.txt#1:2998:line 2998\n"},
  };
  for (auto& c : cases) {
    std::vector<std::string> command = {"grep", "-n"};
    command.insert(command.end(), c.flags.begin(), c.flags.end());
    command.push_back("//depot/long.txt");
    QxResult r = Qx(command);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.flags[c.flags.size() - 1];
  }
  QxResult r = Qx({"grep", "-l", "-e", "n[e]edle", "//depot/long.txt"});
  EXPECT_EQ(r.out, "//depot/long.txt#1\n");
  r = Qx({"grep", "-n", "-e", "a n[e]edle at [0-9]*$", "//depot/long.txt"});
  EXPECT_NE(r.out.find(across), std::string::npos) << r.out;
}

TEST_F(GrepTest, ContextLinesAndSeparatorsBetweenGroups) {
  Submit("//depot/a.txt", "1\n2\nm3\n4\n5\n6\nm7\n8\n9\n10\n11\n12\nm13\n14\n");
  Submit("//depot/b.txt", "m1\n2\n");

  QxResult r = Qx({"grep", "-n", "-C", "2", "-e", "^m", "//depot/..."});
  EXPECT_EQ(r.status, 0) << r.err;
  // m3 and m7 are four lines apart: one group. m13 starts another, and so
  // does the match of the second file.
  EXPECT_EQ(r.out,
            "//depot/a.txt#1-1-1\n//depot/a.txt#1-2-2\n//depot/a.txt#1:3:m3\n"
            "//depot/a.txt#1-4-4\n//depot/a.txt#1-5-5\n//depot/a.txt#1-6-6\n"
            "//depot/a.txt#1:7:m7\n//depot/a.txt#1-8-8\n//depot/a.txt#1-9-9\n--\n"
            "//depot/a.txt#1-11-11\n//depot/a.txt#1-12-12\n//depot/a.txt#1:13:m13\n"
            "//depot/a.txt#1-14-14\n--\n//depot/b.txt#1:1:m1\n//depot/b.txt#1-2-2\n");

  r = Qx({"grep", "-A", "0", "-B", "0", "-e", "^m", "//depot/a.txt"});
  EXPECT_EQ(r.out, "//depot/a.txt#1:m3\n//depot/a.txt#1:m7\n//depot/a.txt#1:m13\n");
  r = Qx({"grep", "-A", "1", "-e", "^m", "//depot/a.txt"});
  EXPECT_EQ(r.out,
            "//depot/a.txt#1:m3\n//depot/a.txt#1-4\n--\n//depot/a.txt#1:m7\n"
            "//depot/a.txt#1-8\n--\n//depot/a.txt#1:m13\n//depot/a.txt#1-14\n");
}

TEST_F(GrepTest, RevisionsSearched) {
  Submit("//depot/a.txt", "old\n");
  Submit("//depot/a.txt", "new\n");
  Submit("//depot/gone.txt", "old\n");
  Submit("//depot/gone.txt", nullptr);
  Submit("//depot/bin.dat", "old\n", 0x10003);

  QxResult r = Qx({"grep", "-e", "old", "//depot/..."});
  EXPECT_EQ(r.out, "");
  r = Qx({"grep", "-a", "-e", "old", "//depot/..."});
  EXPECT_EQ(r.out, "//depot/a.txt#1:old\n//depot/gone.txt#1:old\n");
  r = Qx({"grep", "-t", "-e", "old", "//depot/bin.dat"});
  EXPECT_EQ(r.out, "//depot/bin.dat#1:old\n");
  r = Qx({"grep", "-e", "old", "//depot/bin.dat"});
  EXPECT_EQ(r.err, "//depot/bin.dat - no file(s) of type text.\n");
  r = Qx({"grep", "-e", "old", "//depot/none.txt"});
  EXPECT_EQ(r.err, "//depot/none.txt - no such file(s).\n");

  // Four revisions hold content. Exactly the limit passes; one more fails
  // the command.
  ASSERT_EQ(QxdMode({"-c", "set dm.grep.maxrevs=4"}).status, 0);
  r = Qx({"grep", "-a", "-t", "-e", "old", "//depot/..."});
  EXPECT_EQ(r.out, "//depot/a.txt#1:old\n//depot/bin.dat#1:old\n//depot/gone.txt#1:old\n");
  ASSERT_EQ(QxdMode({"-c", "set dm.grep.maxrevs=3"}).status, 0);
  r = Qx({"grep", "-a", "-t", "-e", "old", "//depot/..."});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Grep revision limit exceeded (over 3).\n");
}

// A line is all its bytes: one holding NUL bytes is matched past them,
// and its match positions count them. (The test client shows a line only
// up to its first NUL byte, so only that much of it is compared.)
TEST_F(GrepTest, LinesHoldingNulBytesAreMatchedWhole) {
  using namespace std::string_literals;
  SubmitBytes("//depot/bin.dat", "one\0two match\0end\nnone\n"s, 0x10003);
  SubmitBytes("//depot/a.txt", "x\0y\nz\n"s);
  struct Case {
    std::vector<std::string> command;
    std::string shown;  // the one line printed, as far as the client shows it
  } cases[] = {
      {{"grep", "-t", "-e", "match", "//depot/bin.dat"}, "//depot/bin.dat#1:one"},
      {{"grep", "-t", "-e", "end$", "//depot/bin.dat"}, "//depot/bin.dat#1:one"},
      {{"grep", "-t", "-F", "-e", "end", "//depot/bin.dat"}, "//depot/bin.dat#1:one"},
      {{"grep", "-t", "-e", "m[a]tch", "//depot/bin.dat"}, "//depot/bin.dat#1:one"},
      {{"grep", "-n", "-e", "x.y", "//depot/a.txt"}, "//depot/a.txt#1:1:x"},
      {{"grep", "-v", "-e", "y", "//depot/a.txt"}, "//depot/a.txt#1:z"},
  };
  for (auto& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << c.command[c.command.size() - 2] << r.out;
    EXPECT_EQ(r.out.compare(0, c.shown.size(), c.shown), 0) << c.command[c.command.size() - 2];
  }
  QxResult r = Qx({"grep", "-t", "-e", "match", "//depot/bin.dat"}, Tagged());
  EXPECT_NE(r.out.find("... matchBegin0 8\n... matchEnd0 13\n"), std::string::npos) << r.out;
}

TEST_F(GrepTest, LongLinesAbandonARevision) {
  std::string text = "x\n" + std::string(5000, 'y') + "\nx\n";
  Submit("//depot/long.txt", text.c_str());
  Submit("//depot/short.txt", "x\n");
  QxResult r = Qx({"grep", "-e", "x", "//depot/..."});
  EXPECT_EQ(r.out, "//depot/long.txt#1:x\n//depot/short.txt#1:x\n");
  EXPECT_EQ(r.err, "//depot/long.txt#1 - line 2: maximum line length of 4096 exceeded\n");
  r = Qx({"grep", "-s", "-e", "x", "//depot/..."});
  EXPECT_EQ(r.out, "//depot/long.txt#1:x\n//depot/short.txt#1:x\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(GrepTest, MistakesAreRefusedBeforeAnySearch) {
  Submit("//depot/a.txt", "a\n");
  const std::string usage =
      "Usage: grep [ -a -i -n -A after -B before -C context -t -s ] [ -v | -l | -L ] [ -F | -G ] "
      "-e pattern files...\n";
  struct Case {
    std::vector<std::string> command;
    std::string err;
  } cases[] = {
      {{"grep", "-v", "-l", "-e", "a", "//..."}, usage},
      {{"grep", "-l", "-L", "-e", "a", "//..."}, usage},
      {{"grep", "-F", "-E", "-e", "a", "//..."}, usage},
      {{"grep", "//..."}, usage},
      {{"grep", "-B", "1001", "-e", "a", "//..."}, "1001: larger than maximum of 1000\n"},
      {{"grep", "-e", "a**", "//..."}, "Regular expression error: nested *?+\n"},
      {{"grep", "-e", "[z-a]", "//..."}, "Regular expression error: invalid [] range\n"},
  };
  for (auto& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_NE(r.status, 0) << c.command[1];
    EXPECT_EQ(r.out, "") << c.command[1];
    EXPECT_EQ(r.err, c.err) << c.command[1];
  }
}

}  // namespace
