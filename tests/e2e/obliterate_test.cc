// obliterate and verify against a running qxd: revisions removed for good
// while the lazy copies and shelves that share their archives keep their
// content, and the archives checked against their digests.

#include <sys/stat.h>

#include <string>

#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "tests/e2e/e2edepot.h"

namespace {

class ObliterateTest : public DepotTest {
 protected:
  void SetUp() override {
    DepotTest::SetUp();
    WholeDepotWorkspace("ws2");
  }
  std::string S(int n) { return std::to_string(n); }
  // The archive of Submit's revision in change.
  bool Archived(const std::string& file, int change) {
    struct stat st;
    return stat((root + "/depot/" + file + ",d/1." + S(change)).c_str(), &st) == 0;
  }
};

// A branch submitted as a lazy copy, a shelf of the branch's file and a
// shelved branch of the source (a copy with no archive map line) all keep
// the source's content after the source is obliterated.
TEST_F(ObliterateTest, LazyCopiesAndShelvesKeepTheSourcesContent) {
  int c1 = Submit("//depot/a", "the bytes\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  int c2 = PendingChange();
  ASSERT_EQ(Qx({"integrate", "-c", S(c2), "//depot/a", "//depot/b"}).status, 0);
  QxResult r = Qx({"submit", "-c", S(c2)});
  ASSERT_EQ(r.status, 0) << r.err << r.out;

  int c3 = PendingChange();
  ASSERT_EQ(Qx({"edit", "-c", S(c3), "//depot/b"}).status, 0);
  r = Qx({"shelve", "-c", S(c3)});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Qx({"revert", "//depot/b"}).status, 0);
  int c4 = PendingChange();
  ASSERT_EQ(Qx({"integrate", "-c", S(c4), "//depot/a", "//depot/c"}).status, 0);
  r = Qx({"shelve", "-c", S(c4)});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Qx({"revert", "//depot/c"}).status, 0);

  // Report mode first: nothing goes.
  r = Qx({"obliterate", "//depot/a"});
  EXPECT_EQ(r.out, "Would delete 1 client 2 integration 1 revision record(s).\n");
  EXPECT_EQ(r.err, "This was report mode.  Use -y to remove files.\n");
  EXPECT_EQ(Qx({"print", "-q", "//depot/a"}).out, "the bytes\n");

  r = Qx({"obliterate", "-y", "//depot/a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Deleted 1 client 2 integration 1 revision record(s).\n");
  EXPECT_TRUE(Archived("a", c1));
  EXPECT_EQ(Qx({"files", "//depot/a"}).err, "//depot/a - no such file(s).\n");

  EXPECT_EQ(Qx({"print", "-q", "//depot/b"}).out, "the bytes\n");
  r = Qx({"unshelve", "-s", S(c3)}, In("ws2"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("ws2/b"), "the bytes\n");
  r = Qx({"unshelve", "-s", S(c4)}, In("ws2"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("ws2/c"), "the bytes\n");
  r = Qx({"verify", "-q", "//..."});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

// A branch that submit or populate made is known as the source archive's
// user through the archive map alone.
TEST_F(ObliterateTest, ABranchKeepsItsSourceArchive) {
  for (const char* how : {"submit", "populate"}) {
    SCOPED_TRACE(how);
    std::string src = std::string("//depot/") + how + "/a";
    std::string rel = std::string("//depot/") + how + "-rel/a";
    int c1 = Submit(src, "the bytes\n");
    if (std::string(how) == "submit") {
      ASSERT_EQ(Qx({"sync"}).status, 0);
      int c2 = PendingChange();
      ASSERT_EQ(Qx({"integrate", "-c", S(c2), src, rel}).status, 0);
      ASSERT_EQ(Qx({"submit", "-c", S(c2)}).status, 0);
    } else {
      QxResult p = Qx({"populate", src, rel});
      ASSERT_EQ(p.status, 0) << p.err;
    }
    QxResult r = Qx({"obliterate", "-y", src});
    EXPECT_EQ(r.out.find("purged"), std::string::npos) << r.out;
    EXPECT_TRUE(Archived(std::string(how) + "/a", c1));
    EXPECT_EQ(Qx({"print", "-q", rel}).out, "the bytes\n");
    // Its last user gone, the archive goes too.
    r = Qx({"obliterate", "-y", rel});
    EXPECT_EQ(r.out.rfind(rel + "#1 - purged\n", 0), 0u) << r.out;
    EXPECT_FALSE(Archived(std::string(how) + "/a", c1));
  }
}

// An archive that nothing else uses goes with its revision; -a leaves it.
TEST_F(ObliterateTest, UnsharedArchivesGoUnlessAskedToStay) {
  int c1 = Submit("//depot/x", "x1\n");
  int c2 = Submit("//depot/y", "y1\n");
  QxResult r = Qx({"obliterate", "-y", "//depot/x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/x#1 - purged\nDeleted 1 revision record(s).\n");
  EXPECT_FALSE(Archived("x", c1));

  r = Qx({"obliterate", "-y", "-a", "//depot/y"});
  EXPECT_EQ(r.out, "Deleted 1 revision record(s).\n");
  EXPECT_TRUE(Archived("y", c2));

  QxOptions tagged;
  tagged.tagged = true;
  Submit("//depot/z", "z1\n");
  r = Qx({"obliterate", "//depot/z"}, tagged);
  EXPECT_EQ(r.out,
            "... purgeFile //depot/z\n... purgeRev 1\n\n"
            "... clientRecDeleted 0\n... labelRecDeleted 0\n... integrationRecDeleted 0\n"
            "... workingRecDeleted 0\n... revisionRecDeleted 1\n... integrationRecAdded 0\n\n"
            "... reportOnly \n\n");
}

TEST_F(ObliterateTest, RefusalsComeBeforeAnythingIsRead) {
  Submit("//depot/x", "x1\n");
  QxResult r = Qx({"obliterate"});
  EXPECT_EQ(r.err.rfind("Usage: obliterate [-y -A -b -a -h] files...\n", 0), 0u) << r.err;
  r = Qx({"obliterate", "-b", "-y", "//depot/x#1"});
  EXPECT_EQ(r.err, "'//depot/x#1' has revision range (not compatible with -b).\n");
  ASSERT_EQ(QxdMode({"-c", "set run.obliterate.allow=0"}).status, 0);
  r = Qx({"obliterate", "-y", "//depot/x"});
  EXPECT_EQ(r.err, "Operation 'obliterate' disabled on this server.\n");
  EXPECT_EQ(Qx({"files", "//depot/x"}).out, "//depot/x#1 - add change 1 (text)\n");
}

}  // namespace

// A pending integration whose source another user obliterates stays
// workable: what the workspace holds is shelved and submitted, as an edit
// (a branch as an add): the integration records of the source that is
// gone go with it, whichever way it was resolved, or when it was not.
TEST_F(ObliterateTest, APendingIntegrationOfAnObliteratedSourceStaysWorkable) {
  const struct {
    const char* resolve;  // the resolve before the obliterate; null: none
    const char* holds;    // what the workspace file then holds
    bool branch;          // rel is a new branch of main, not yet submitted
  } kCases[] = {
      {"-am", "main two\n", false}, {"-at", "main two\n", false}, {"-ay", "main\n", false},
      {nullptr, "main\n", false},   {nullptr, "main two\n", true},
  };
  int round = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.branch ? "branch" : c.resolve ? c.resolve : "unresolved");
    const std::string main = "//depot/main" + S(round) + "/f.txt", rel = "//depot/rel" + S(round) + "/f.txt";
    const std::string local = "ws/rel" + S(round) + "/f.txt";
    ++round;
    // rel branched from main#1, main edited since.
    Submit(main, "main\n");
    ASSERT_EQ(Qx({"sync"}).status, 0);
    if (!c.branch) {
      const std::string b = S(PendingChange());
      ASSERT_EQ(Qx({"integrate", "-c", b, main, rel}).status, 0);
      ASSERT_EQ(Qx({"submit", "-c", b}).status, 0);
    }
    Submit(main, "main two\n");
    ASSERT_EQ(Qx({"sync"}).status, 0);
    const std::string n = S(PendingChange());
    QxResult r = Qx({"integrate", "-c", n, main, rel});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    if (c.resolve) {
      r = Qx({"resolve", c.resolve, rel});
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    r = Qx({"obliterate", "-y", main}, In("ws2"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(local), c.holds);

    r = Qx({"shelve", "-c", n});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Qx({"print", "-q", rel + "@=" + n}).out, c.holds);
    EXPECT_EQ(Qx({"shelve", "-d", "-c", n}).status, 0);
    r = Qx({"submit", "-c", n});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Qx({"print", "-q", rel}).out, c.holds);
    EXPECT_EQ(Qx({"opened"}).out, "");
  }
}
