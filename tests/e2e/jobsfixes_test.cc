// jobs and fixes over a running qxd by the files that changes fixing the
// jobs touched, by query, and by ranges of change numbers.

#include <string>
#include <vector>

#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "tests/e2e/e2edepot.h"

namespace {

class JobsFixesTest : public DepotTest {
 protected:
  // Changes 1 and 3 touch a.txt, 2 touches b.txt; 100 and 150 touch
  // nothing. job000001 ("Crash in a") is fixed by 1 and 150, job000002
  // ("Crash in b") by 2 and 100, job000003 ("Typo in a") by 3.
  void SetUp() override {
    DepotTest::SetUp();
    Submit("//depot/a.txt", "one\n");
    Submit("//depot/b.txt", "bee\n");
    Submit("//depot/a.txt", "two\n");
    for (int n : {1, 2, 3}) {
      InRoot([&](DmContext& dm, Error& e) {
        DmrChange c;
        c.CHchange = c.CHkey = n;
        c.CHclient = "ws";
        c.CHuser = "alice";
        c.CHstatus = 1;
        c.CHdesc = "submitted\n";
        DmrDesc d;
        d.DEkey = n;
        d.DEdesc = c.CHdesc;
        dm.PutChange(c, d, &e);
      });
    }
    NewChange(100);
    NewChange(150);
    for (const char* d : {"Crash in a.", "Crash in b.", "Typo in a."}) {
      QxOptions o;
      o.input = std::string("Job:\tnew\nStatus:\topen\nUser:\talice\nDescription:\n\t") + d + "\n";
      ASSERT_EQ(Qx({"job", "-i"}, o).status, 0);
    }
    for (auto& f : std::vector<std::pair<const char*, const char*>>{
             {"1", "job000001"}, {"150", "job000001"}, {"2", "job000002"},
             {"100", "job000002"}, {"3", "job000003"}}) {
      QxResult r = Qx({"fix", "-c", f.first, f.second});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }

  // The job names of a listing, the first word of each line.
  std::vector<std::string> Names(const std::vector<std::string>& command) {
    QxResult r = Qx(command);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out;
    size_t at = 0;
    while (at < r.out.size()) {
      size_t end = r.out.find('\n', at);
      if (end == std::string::npos) end = r.out.size();
      std::string line = r.out.substr(at, end - at);
      // fixes lines: "job fixed by change N on ..."
      size_t by = line.find(" fixed by change ");
      if (by != std::string::npos)
        out.push_back(line.substr(0, by) + "@" + line.substr(by + 17, line.find(' ', by + 17) - by - 17));
      else if (!line.empty() && line[0] != '\t')
        out.push_back(line.substr(0, line.find(' ')));
      at = end + 1;
    }
    return out;
  }
};

using Names_ = std::vector<std::string>;

TEST_F(JobsFixesTest, JobsByFilesQueryAndBoth) {
  struct Case {
    std::vector<std::string> command;
    Names_ want;
  } cases[] = {
      {{"jobs"}, {"job000001", "job000002", "job000003"}},
      {{"jobs", "//depot/a.txt"}, {"job000001", "job000003"}},
      {{"jobs", "-e", "crash"}, {"job000001", "job000002"}},
      // Only the jobs in both.
      {{"jobs", "-e", "crash", "//depot/a.txt"}, {"job000001"}},
      {{"jobs", "-e", "typo", "//depot/b.txt"}, {}},
      {{"jobs", "-r", "//depot/..."}, {"job000003", "job000002", "job000001"}},
      {{"jobs", "-m", "1", "-r", "//depot/a.txt"}, {"job000003"}},
      // Changes at or before 2 touched a#1 and b#1.
      {{"jobs", "//depot/...@2"}, {"job000001", "job000002"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.command), c.want) << c.command.back();
  QxResult r = Qx({"jobs", "-l", "//depot/b.txt"});
  EXPECT_NE(r.out.find("job000002 on "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n\n\tCrash in b.\n"), std::string::npos) << r.out;
}

TEST_F(JobsFixesTest, FixesByEachWayAndJob) {
  struct Case {
    std::vector<std::string> command;
    Names_ want;
  } cases[] = {
      {{"fixes"}, {"job000001@150", "job000001@1", "job000002@100", "job000002@2", "job000003@3"}},
      {{"fixes", "-j", "job000002"}, {"job000002@100", "job000002@2"}},
      {{"fixes", "-c", "150"}, {"job000001@150"}},
      // Bounds without a path: the change range, changes without files too.
      {{"fixes", "@100,@200"}, {"job000001@150", "job000002@100"}},
      {{"fixes", "-j", "job000001", "@100,@200"}, {"job000001@150"}},
      {{"fixes", "-m", "1", "@100,@200"}, {"job000001@150"}},
      // The same bounds after a path: the changes of the files' revisions.
      {{"fixes", "//...@100,@200"}, {}},
      {{"fixes", "//depot/a.txt"}, {"job000001@1", "job000003@3"}},
      {{"fixes", "-j", "job000003", "//depot/a.txt"}, {"job000003@3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(c.command), c.want) << c.command.back();
}

// A delete the server refuses leaves the spec and exits non-zero, so a script
// that deletes and goes on is stopped; the delete that works exits 0.
TEST_F(JobsFixesTest, ARefusedDeleteExitsNonZeroAndKeepsItsSpec) {
  ASSERT_EQ(Qx({"sync"}).status, 0);
  QxResult opened = Qx({"edit", "//depot/b.txt"});
  ASSERT_EQ(opened.out, "//depot/b.txt#1 - opened for edit\n") << opened.err;
  struct Case {
    std::vector<std::string> command;
    int status;
    std::string err;
    std::vector<std::string> stillThere;
  } cases[] = {
      {{"job", "-d", "job000001"}, 1,
       "job000001 has 2 fixes associated with it and can't be deleted.\n", {"jobs"}},
      {{"job", "-d", "-f", "job000003"}, 1,
       "job000003 has 1 fixes associated with it and can't be deleted.\n", {"jobs"}},
      {{"user", "-d", "alice"}, 1,
       "User alice has file(s) open on 1 client(s) and can't be deleted.\n", {"users"}},
      {{"user", "-d", "-f", "alice"}, 1,
       "User alice has file(s) open on 1 client(s) and can't be deleted.\n", {"users"}},
  };
  for (const Case& c : cases) {
    std::string what = c.command[0] + " " + c.command.back();
    QxResult r = Qx(c.command);
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_NE(Qx(c.stillThere).out.find(c.command.back()), std::string::npos) << what;
  }
  // The same deletes once nothing holds them back.
  ASSERT_EQ(Qx({"revert", "//depot/b.txt"}).status, 0);
  ASSERT_EQ(Qx({"fix", "-d", "-c", "3", "job000003"}).status, 0);
  QxResult r = Qx({"job", "-d", "job000003"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Job job000003 deleted.\n");
}

}  // namespace
