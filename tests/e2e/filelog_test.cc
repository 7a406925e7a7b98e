// filelog against a running qxd, as a user runs it, over histories written
// straight into the server root.

#include <string>
#include <vector>

#include "tests/e2e/e2ehistory.h"

namespace {

// Checks the exact text filelog prints for three files linked by a branch and a copy. SetUp builds
// the history anew for each test, and the order of its steps fixes the change and revision numbers
// that the expected strings quote. kRel and kMain hold the full listings of the two source files,
// so a test that follows sources appends one to the other.
class FilelogTest : public HistoryTest {
 protected:
  // main/a.txt #1 #2 (changes 1, 2); rel/a.txt branched from it (3) and
  // edited (4); cp/a.txt copied from rel/a.txt (5).
  void SetUp() override {
    HistoryTest::SetUp();
    Commit("//depot/main/a.txt", "1\n");
    Commit("//depot/main/a.txt", "1\n2\n");
    // The head of main is #2, so the record spans 0 to 2 and prints as "#1,#2"; kind 2 shows on
    // rel as "branch from", its mirror 3 on main as "branch into".
    Derive("//depot/main/a.txt", "//depot/rel/a.txt", DmtActBranch, 2, 3);
    Commit("//depot/rel/a.txt", "1\n2\nr\n");
    // Uses up revision 1 and change 5, so the copy below lands as #2 in change 6.
    Commit("//depot/cp/a.txt", "old\n");
    Derive("//depot/rel/a.txt", "//depot/cp/a.txt", DmtActInteg, 4, 5);
  }
};

// Newest revision first, each followed by its integration lines. The space before the closing
// quote stands where the description's newline was.
const char kRel[] =
    "//depot/rel/a.txt\n"
    "... #2 change 4 edit on 2023/11/14 by alice@ws (text) 'change 4 '\n"
    "... ... copy into //depot/cp/a.txt#2\n"
    "... #1 change 3 branch on 2023/11/14 by alice@ws (text) 'change 3 '\n"
    "... ... branch from //depot/main/a.txt#1,#2\n";
const char kMain[] =
    "//depot/main/a.txt\n"
    "... #2 change 2 edit on 2023/11/14 by alice@ws (text) 'change 2 '\n"
    "... ... branch into //depot/rel/a.txt#1\n"
    "... #1 change 1 add on 2023/11/14 by alice@ws (text) 'change 1 '\n";

TEST_F(FilelogTest, BranchSourcesAreFollowedOnlyWithI) {
  QxResult r = Qx({"filelog", "//depot/rel/a.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kRel);
  // A workspace path names the file the client has.
  r = Qx({"filelog", "rel/a.txt"});
  EXPECT_EQ(r.err, "rel/a.txt - file(s) not on client.\n");
  // Asserted because the same relative path is refused until the workspace has the file.
  ASSERT_EQ(Qx({"sync"}).status, 0);
  r = Qx({"filelog", "rel/a.txt"});
  EXPECT_EQ(r.out, kRel) << r.err;
  r = Qx({"filelog", "-i", "//depot/rel/a.txt"});
  EXPECT_EQ(r.out, std::string(kRel) + kMain);
  // -s leaves the source's "branch into" out.
  r = Qx({"filelog", "-s", "//depot/main/a.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "//depot/main/a.txt\n"
            "... #2 change 2 edit on 2023/11/14 by alice@ws (text) 'change 2 '\n"
            "... #1 change 1 add on 2023/11/14 by alice@ws (text) 'change 1 '\n");
}

TEST_F(FilelogTest, ContentHistoryStopsAtTheCopyAndGoesOnInItsSource) {
  QxResult r = Qx({"filelog", "-h", "-m", "1", "//depot/cp/a.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Each file shows one revision; a newer client follows no further.
  EXPECT_EQ(r.out,
            "//depot/cp/a.txt\n"
            "... #2 change 6 integrate on 2023/11/14 by alice@ws (text) 'change 6 '\n"
            "... ... copy from //depot/rel/a.txt#1,#2\n");
  // The "old" content of cp's #1 is not listed, as the copy replaced it; the history goes on in
  // rel and, over the branch, in main.
  r = Qx({"filelog", "-h", "//depot/cp/a.txt"});
  EXPECT_EQ(r.out,
            "//depot/cp/a.txt\n"
            "... #2 change 6 integrate on 2023/11/14 by alice@ws (text) 'change 6 '\n"
            "... ... copy from //depot/rel/a.txt#1,#2\n"
            "//depot/rel/a.txt\n"
            "... #2 change 4 edit on 2023/11/14 by alice@ws (text) 'change 4 '\n"
            "... ... copy into //depot/cp/a.txt#2\n"
            "... #1 change 3 branch on 2023/11/14 by alice@ws (text) 'change 3 '\n"
            "... ... branch from //depot/main/a.txt#1,#2\n" +
                std::string(kMain));
  // Without -h the copy is listed but not followed.
  r = Qx({"filelog", "-m", "1", "//depot/cp/a.txt"});
  EXPECT_EQ(r.out,
            "//depot/cp/a.txt\n"
            "... #2 change 6 integrate on 2023/11/14 by alice@ws (text) 'change 6 '\n"
            "... ... copy from //depot/rel/a.txt#1,#2\n");
}

TEST_F(FilelogTest, TaggedRowsLongDescriptionsAndEmptyArguments) {
  QxOptions t;
  t.tagged = true;
  QxResult r = Qx({"filelog", "-m", "1", "//depot/rel/a.txt"}, t);
  EXPECT_EQ(r.status, 0) << r.err;
  // In "how0,0" the first number is the revision's place in the listing, the second the
  // integration's under it. The start of a range is exclusive: srev #1 with erev #2 is what the
  // plain form prints as "#2".
  EXPECT_EQ(r.out,
            "... depotFile //depot/rel/a.txt\n... rev0 2\n... change0 4\n... action0 edit\n"
            "... type0 text\n... time0 1700000004\n... user0 alice\n... client0 ws\n"
            "... fileSize0 6\n... digest0 18AEAD8683F40660397CBC5A5D37831B\n"
            "... desc0 change 4 \n... how0,0 copy into\n... file0,0 //depot/cp/a.txt\n"
            "... srev0,0 #1\n... erev0,0 #2\n\n");
  r = Qx({"filelog", "-l", "-m", "1", "//depot/main/a.txt"});
  EXPECT_EQ(r.out,
            "//depot/main/a.txt\n"
            "... #2 change 2 edit on 2023/11/14 by alice@ws (text)\n\n\tchange 2\n\n"
            "... ... branch into //depot/rel/a.txt#1\n");
  r = Qx({"filelog", "-c", "4", "//depot/main/..."});
  EXPECT_EQ(r.err, "//depot/main/... - no such file(s).\n");
  // The change picks the files and the revision to start from, not the only one shown: rel's #1,
  // from change 3, is still listed.
  r = Qx({"filelog", "-c", "4", "//depot/..."});
  EXPECT_EQ(r.out, kRel);
}

}  // namespace
