// files, print, sizes, du, list and dirs against a running qxd, as a user
// runs them, over revisions written straight into the server root.

#include <string>
#include <vector>

#include "tests/e2e/e2edepot.h"

namespace {

// Checks the exact output of the commands that list, print and measure depot files. Each test
// submits its own small set of files, then compares whole output strings, so the order of the
// Submit calls decides the change numbers expected. A null content submits a deletion, while an
// empty string submits a revision of zero bytes. ForgetSize edits stored rows directly to get a
// state that the submits here do not leave.
class FilesTest : public DepotTest {
 protected:
  static QxOptions Tagged() {
    QxOptions o;
    o.tagged = true;
    return o;
  }
  // Stores size -1 (unknown) for one revision.
  void ForgetSize(const char* file, int rev) {
    InRoot([&](DmContext& dm, Error&) {
      // The head index keeps its own copy of the row.
      for (int table : {kDmtTabRev, kDmtTabRevhx}) {
        // Each r is a copy, so the new size reaches the table only through PutRow.
        for (DmrRev r : AllRows<DmrRev>(dm.Tables(), table)) {
          if (r.REdfile != file || r.RErev != rev) continue;
          r.REsize = -1;
          PutRow(dm.Tables(), table, r);
        }
      }
    });
  }
};

TEST_F(FilesTest, PrintOfEveryRevisionGivesTheSubmittedBytes) {
  // Covers text that grows, text without a final newline and an empty file; the text at index i
  // becomes revision i + 1.
  const std::vector<std::string> revs = {"one\n", "one\ntwo\n", "no newline at end", ""};
  for (const std::string& text : revs) Submit("//depot/a.txt", text.c_str());
  for (size_t i = 0; i < revs.size(); ++i) {
    std::string rev = "#" + std::to_string(i + 1);
    // With -q the header line is left out, so the output can be compared byte for byte with what
    // was submitted.
    QxResult r = Qx({"print", "-q", "//depot/a.txt" + rev});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, revs[i]) << rev;
  }
  QxResult r = Qx({"print", "//depot/a.txt#1"});
  EXPECT_EQ(r.out, "//depot/a.txt#1 - add change 1 (text)\none\n");
  // -o writes only the first revision selected (the newest) into the file.
  r = Qx({"print", "-a", "-o", Path("out.txt"), "//depot/a.txt#1,#2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("out.txt"), revs[1]);
}

TEST_F(FilesTest, PrintSkipsDeletedHeadsAndFilesListsThem) {
  Submit("//depot/a.txt", "a\n");
  Submit("//depot/a.txt", nullptr);
  // The deletion took change 2, so this first revision of b.txt is in change 3.
  Submit("//depot/b.txt", "b\n");
  QxResult r = Qx({"files", "//depot/..."});
  EXPECT_EQ(r.out,
            "//depot/a.txt#2 - delete change 2 (text)\n//depot/b.txt#1 - add change 3 (text)\n");
  r = Qx({"files", "-e", "//depot/..."});
  EXPECT_EQ(r.out, "//depot/b.txt#1 - add change 3 (text)\n");
  r = Qx({"print", "//depot/..."});
  EXPECT_EQ(r.out, "//depot/b.txt#1 - add change 3 (text)\nb\n");
  r = Qx({"files", "//depot/none"});
  EXPECT_EQ(r.err, "//depot/none - no such file(s).\n");
}

TEST_F(FilesTest, SizesRowsBlocksAndTotals) {
  // One byte over the block size of 1000 used below, so the count must round up to 2 blocks.
  Submit("//depot/a", std::string(1001, 'x').c_str());
  Submit("//depot/b", "");
  Submit("//depot/c", "x");
  Submit("//depot/d", "gone");
  Submit("//depot/d", nullptr);
  Submit("//depot/e", "12345");
  // From here e has no known size: it still counts as a file in the totals but adds no bytes,
  // which gives 1001 + 0 + 1 = 1002 for 4 files. The deleted d is not counted. Blocks are rounded
  // up per file before they are added, 2 + 0 + 1 = 3, where rounding the total of 1002 would give
  // 2.
  ForgetSize("//depot/e", 1);

  struct Case {
    std::vector<std::string> command;
    std::string out;
  } cases[] = {
      {{"sizes", "//depot/..."},
       "//depot/a#1 1001 bytes \n//depot/b#1 0 bytes \n//depot/c#1 1 bytes \n"
       "//depot/e#1 <n/a> bytes \n"},
      {{"sizes", "-b", "1000", "//depot/..."},
       "//depot/a#1 1001 bytes 2 blocks\n//depot/b#1 0 bytes 0 blocks\n"
       "//depot/c#1 1 bytes 1 blocks\n//depot/e#1 <n/a> bytes \n"},
      {{"sizes", "-b", "512", "//depot/b", "//depot/c"},
       "//depot/b#1 0 bytes 0 blocks\n//depot/c#1 1 bytes 1 blocks\n"},
      {{"du", "-s", "//depot/..."}, "//depot/... 4 files 1002 bytes \n"},
      {{"sizes", "-s", "-b", "1000", "//depot/..."}, "//depot/... 4 files 1002 bytes 3 blocks\n"},
      {{"sizes", "-a", "-s", "//depot/d"}, "//depot/d 1 files 4 bytes \n"},
      {{"sizes", "-m", "2", "//depot/..."}, "//depot/a#1 1001 bytes \n//depot/b#1 0 bytes \n"},
  };
  // Without a block size the bracketed part of the line is left empty.
  for (auto& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.command[1];
  }
  // For an unknown size the tagged form drops both fileSize and blockCount instead of printing a
  // placeholder.
  QxResult r = Qx({"sizes", "-b", "10", "//depot/c", "//depot/e"}, Tagged());
  EXPECT_EQ(r.out,
            "... depotFile //depot/c\n... rev 1\n... fileSize 1\n... blockCount 1\n\n"
            "... depotFile //depot/e\n... rev 1\n\n");
  r = Qx({"sizes", "-s", "-z", "//depot/..."});
  EXPECT_NE(r.status, 0);
  // Compares only the start of the message, as rfind from position 0 can match nowhere else.
  EXPECT_EQ(r.err.rfind("Usage: sizes [ -a -S ] [ -s | -z ]", 0), 0u) << r.err;
}

TEST_F(FilesTest, TemporaryListsKeepTheHighestRevisionOfEachFile) {
  Submit("//depot/a", "1");
  Submit("//depot/a", "2");
  Submit("//depot/b", "1");
  QxResult r = Qx({"list", "//depot/a"});
  EXPECT_EQ(r.status, 0) << r.err;
  // "Temporary label '" + 36 characters + "' updated 1 total file(s).\n"
  const std::string head = "Temporary label '";
  ASSERT_EQ(r.out.rfind(head, 0), 0u) << r.out;
  // The generated name differs between runs, so its 36 characters are skipped and only the text
  // around them is compared.
  EXPECT_EQ(r.out.substr(head.size() + 36), "' updated 1 total file(s).\n");
  // Both arguments for a name the same file, so three arguments make a total of 2.
  r = Qx({"list", "-l", "mine", "//depot/a#1", "//depot/a", "//depot/b"});
  EXPECT_EQ(r.out, "Temporary label 'mine' updated 2 total file(s).\n");
  r = Qx({"list", "-l", "bad*name", "//depot/a"});
  EXPECT_NE(r.status, 0);
}

TEST_F(FilesTest, DirsListsSubfoldersOnceAndDeletedOnesOnlyWithD) {
  // A file directly in the depot's root adds no folder to the results.
  Submit("//depot/top.txt", "t");
  Submit("//depot/live/a", "a");
  Submit("//depot/live/deep/b", "b");
  // A second file in deep, to show that a folder is listed once however many files it holds.
  Submit("//depot/live/deep/c", "c");
  Submit("//depot/gone/x", "x");
  // The only file of gone is now deleted, which hides the folder unless -D is given.
  Submit("//depot/gone/x", nullptr);

  struct Case {
    std::vector<std::string> command;
    std::string out;
  } cases[] = {
      {{"dirs", "//depot/*"}, "//depot/live\n"},
      {{"dirs", "-D", "//depot/*"}, "//depot/gone\n//depot/live\n"},
      {{"dirs", "//depot/live/*"}, "//depot/live/deep\n"},
      {{"dirs", "//depot/l*", "//depot/live/*"}, "//depot/live\n//depot/live/deep\n"},
  };
  for (auto& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.command.back();
  }
  QxResult r = Qx({"dirs", "//depot/..."});
  EXPECT_EQ(r.err, "Wildcard ... not allowed by 'qx dirs'.  Use * instead.\n");
  r = Qx({"dirs", "//depot/gone/*"});
  EXPECT_EQ(r.err, "//depot/gone/* - no such file(s).\n");
  // The same empty result as above, but the tagged form reports no error for it.
  r = Qx({"dirs", "//depot/gone/*"}, Tagged());
  EXPECT_EQ(r.err, "");
  r = Qx({"dirs", "//depot/*"}, Tagged());
  EXPECT_EQ(r.out, "... dir //depot/live\n\n");
}

}  // namespace
