// move and rename against a running qxd: the opened pair a move leaves,
// the workspace file moved (or kept), undoing a move, refusals, and a moved
// file submitted and synced into a second workspace.

#include <map>
#include <string>
#include <vector>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "tests/e2e/e2eopened.h"

namespace {

class MoveTest : public OpenedTest {
 protected:
  void SetUp() override {
    OpenedTest::SetUp();
    Submit("//depot/a.txt", "alpha\n");
    Submit("//depot/s.txt", "synced\n");
    ASSERT_EQ(Qx({"sync"}).status, 0);
    ASSERT_EQ(Qx({"edit", "a.txt"}).status, 0);
  }

  // "to from how" of every integration record, as submit wrote them.
  std::vector<std::string> Integrations() {
    std::vector<std::string> out;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabInteged, 1);
      if (!q.LockAll(&e)) return;
      DbCursor c(t);
      DmrInteged in;
      while (c.Scan(reinterpret_cast<char*>(&in), &e))
        out.push_back(std::string(in.INtfile.Text()) + " " + in.INffile.Text() + " " +
                      std::to_string(in.INhow));
    });
    return out;
  }
};

TEST_F(MoveTest, AnEditMovesAsAPairAndMovingBackUndoesIt) {
  QxResult r = Qx({"move", "a.txt", "b.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/b.txt#1 - moved from //depot/a.txt#1\n");
  EXPECT_FALSE(Exists("ws/a.txt"));
  EXPECT_EQ(ReadFile("ws/b.txt"), "alpha\n");
  EXPECT_EQ(OpenedRows(), (std::map<std::string, std::string>{
                              {"//ws/a.txt", "//depot/a.txt 7 0 alice text from //depot/b.txt"},
                              {"//ws/b.txt", "//depot/b.txt 8 0 alice text from //depot/a.txt"},
                          }));

  // Moving the moved file again redirects the pair; moving it home undoes it.
  r = Qx({"rename", "b.txt", "c.txt"});
  EXPECT_EQ(r.out, "//depot/c.txt#1 - moved from //depot/b.txt#1\n");
  EXPECT_EQ(OpenedRows(), (std::map<std::string, std::string>{
                              {"//ws/a.txt", "//depot/a.txt 7 0 alice text from //depot/c.txt"},
                              {"//ws/c.txt", "//depot/c.txt 8 0 alice text from //depot/a.txt"},
                          }));
  r = Qx({"move", "c.txt", "a.txt"});
  EXPECT_EQ(r.out, "//depot/a.txt#1 - moved from //depot/c.txt#1\n");
  EXPECT_EQ(ReadFile("ws/a.txt"), "alpha\n");
  EXPECT_FALSE(Exists("ws/c.txt"));
  EXPECT_EQ(OpenedRows(), (std::map<std::string, std::string>{
                              {"//ws/a.txt", "//depot/a.txt 1 0 alice text"},
                          }));

  // A tagged client gets the new opened file as fields.
  QxOptions tagged;
  tagged.tagged = true;
  r = Qx({"move", "-n", "a.txt", "t.txt"}, tagged);
  EXPECT_EQ(r.out, "... clientFile //ws/t.txt\n... depotFile //depot/t.txt\n... path " +
                       Path("ws") + "/t.txt\n... action move/add\n... change default\n"
                       "... type text\n... fromFile //depot/a.txt\n\n");

  // -k records the pair and leaves the workspace file where it is; -n only tells.
  r = Qx({"move", "-n", "a.txt", "n.txt"});
  EXPECT_EQ(r.out, "//depot/n.txt#1 - moved from //depot/a.txt#1\n");
  r = Qx({"move", "-k", "a.txt", "k.txt"});
  EXPECT_EQ(r.out, "//depot/k.txt#1 - moved from //depot/a.txt#1\n");
  EXPECT_TRUE(Exists("ws/a.txt"));
  EXPECT_FALSE(Exists("ws/k.txt"));
  EXPECT_EQ(OpenedRows(), (std::map<std::string, std::string>{
                              {"//ws/a.txt", "//depot/a.txt 7 0 alice text from //depot/k.txt"},
                              {"//ws/k.txt", "//depot/k.txt 8 0 alice text from //depot/a.txt"},
                          }));
}

TEST_F(MoveTest, AMovedFileSubmittedReachesAnotherWorkspaceUnderItsNewName) {
  Workspace("ws2", "alice");
  InRoot([&](DmContext& dm, Error& e) {
    PutViewLines(dm, "ws2", {{"//depot/...", "//ws2/..."}}, &e);
  });
  ASSERT_EQ(Qx({"sync"}, [] { QxOptions o; o.client = o.dir = "ws2"; return o; }()).status, 0);
  ASSERT_EQ(ReadFile("ws2/a.txt"), "alpha\n");

  int change = NewChange();
  std::string c = std::to_string(change);
  ASSERT_EQ(Qx({"move", "a.txt", "tmp.txt"}).status, 0);
  QxResult r = Qx({"move", "-c", c, "tmp.txt", "d/b.txt"});
  EXPECT_EQ(r.out, "//depot/d/b.txt#1 - moved from //depot/tmp.txt#1\n");
  WriteFile("ws/d/b.txt", "alpha, moved\n");
  r = Qx({"submit", "-c", c});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(OpenedRows(), (std::map<std::string, std::string>{}));
  EXPECT_EQ(Integrations(), (std::vector<std::string>{"//depot/a.txt //depot/d/b.txt 15",
                                                      "//depot/d/b.txt //depot/a.txt 14"}));

  QxOptions two;
  two.client = two.dir = "ws2";
  r = Qx({"sync"}, two);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Exists("ws2/a.txt"));
  EXPECT_EQ(ReadFile("ws2/d/b.txt"), "alpha, moved\n");
}

// An unchanged move shares its source's archive: nothing is sent, no
// archive of its own is left behind, and the depot empties out whole.
TEST_F(MoveTest, AnUnchangedMoveStoresNoArchiveOfItsOwn) {
  // The fixture's depot, given its form so that depot -d knows it.
  QxOptions form;
  form.input = "Depot:\tdepot\nOwner:\talice\nType:\tlocal\nMap:\tdepot/...\n";
  ASSERT_EQ(Qx({"depot", "-i"}, form).status, 0);
  ASSERT_EQ(Qx({"move", "a.txt", "b.txt"}).status, 0);
  QxResult r = Qx({"submit", "-d", "renamed"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  DmrRev moved = StoredRev("//depot/b.txt", 1);
  EXPECT_EQ(moved.REalazy, 1);
  EXPECT_EQ(moved.REafile, "//depot/a.txt");
  r = Qx({"print", "-q", "//depot/b.txt"});
  EXPECT_EQ(r.out, "alpha\n") << r.err;
  EXPECT_FALSE(Exists("root/depot/b.txt,v"));
  EXPECT_FALSE(Exists("root/depot/b.txt,d"));

  r = Qx({"obliterate", "-y", "//depot/..."});
  ASSERT_EQ(r.status, 0) << r.err;
  // The archive the pair shared goes with them.
  EXPECT_NE(r.out.find("//depot/a.txt#1 - purged\n"), std::string::npos) << r.out;
  r = Qx({"depot", "-d", "depot"});
  EXPECT_EQ(r.out, "Depot depot deleted.\n") << r.err;
}

TEST_F(MoveTest, AForcedMoveOntoASyncedFileOpensItForEdit) {
  QxResult r = Qx({"move", "-f", "a.txt", "s.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/s.txt#1 - moved from //depot/a.txt#1\n");
  EXPECT_FALSE(Exists("ws/a.txt"));
  EXPECT_EQ(ReadFile("ws/s.txt"), "alpha\n");
  EXPECT_EQ(OpenedRows(), (std::map<std::string, std::string>{
                              {"//ws/s.txt", "//depot/s.txt 1 0 alice text"},
                          }));
  // The client no longer has a.txt: a sync brings it back.
  r = Qx({"sync", "a.txt"});
  EXPECT_EQ(r.out, "//depot/a.txt#1 - added as " + Path("ws") + "/a.txt\n");
}

// A move's target tells the moved-from file's revision as its own until
// another user submits a file of that name: then fstat, like have, says the
// workspace has none of it.
TEST_F(MoveTest, AMoveTargetSubmittedElsewhereHasNoRevisionHere) {
  QxResult r = Qx({"move", "a.txt", "sub/m4.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto fields = [&]() {
    std::string got;
    for (const char* f : {"... headRev ", "... movedRev ", "... haveRev "}) {
      QxResult s = Qx({"fstat", "//depot/sub/m4.txt"});
      size_t at = s.out.find(f);
      got += at == std::string::npos ? std::string("-") : s.out.substr(at + 4, s.out.find('\n', at) - at - 4);
      got += ";";
    }
    return got;
  };
  EXPECT_EQ(fields(), "-;movedRev 1;haveRev 1;");
  Submit("//depot/sub/m4.txt", "bob's\n");
  EXPECT_EQ(fields(), "headRev 1;movedRev 1;haveRev none;");
  EXPECT_EQ(Qx({"have", "//depot/sub/m4.txt"}).err, "//depot/sub/m4.txt - file(s) not on client.\n");
}

TEST_F(MoveTest, RefusalsRecordNothing) {
  Submit("//depot/e/1", "one\n");  // after the sync: exists, not synced
  Submit("//depot/d/1", "d1\n");
  Submit("//depot/d/2", "d2\n");
  ASSERT_EQ(Qx({"sync", "//depot/d/..."}).status, 0);
  ASSERT_EQ(Qx({"edit", "d/1", "d/2"}).status, 0);
  std::map<std::string, std::string> before = OpenedRows();
  QxOptions old;
  old.level = "64";
  QxOptions oldForce;
  oldForce.level = "66";
  struct Case {
    std::vector<std::string> command;
    QxOptions opts;
    std::string out, err;
  } cases[] = {
      // The existing target stops the scan: d/2 is not examined.
      {{"move", "d/...", "e/..."}, {}, "//depot/e/1 - can't move to an existing file\n", ""},
      {{"move", "a.txt", "s.txt"}, {}, "//ws/s.txt - is synced; use -f to force move\n", ""},
      {{"move", "s.txt", "t.txt"}, {}, "", "s.txt - file(s) not opened on this client.\n"},
      {{"move", "a.txt", "x.txt"}, old, "", "Only 2009.1 or later clients support 'qx move'.\n"},
      {{"move", "-f", "a.txt", "x.txt"}, oldForce, "",
       "Only 2010.1 or later clients support 'qx move -f'.\n"},
      {{"move", "a.txt"}, {}, "",
       "Usage: move [-c changelist#] [ -f ] [ -k ] [-t type] from to\n"
       "Missing/wrong number of arguments.\n"},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.command, c.opts);
    EXPECT_EQ(r.out, c.out) << c.command[1] << " " << c.command.back();
    EXPECT_EQ(r.err, c.err) << c.command[1] << " " << c.command.back();
  }
  EXPECT_EQ(OpenedRows(), before);

  // Disabled, even a preview is refused.
  ASSERT_EQ(QxdMode({"-c", "set run.move.allow=0"}).status, 0);
  QxResult r = Qx({"move", "-n", "a.txt", "x.txt"});
  EXPECT_EQ(r.err, "Operation 'move' disabled on this server.\n");
}

}  // namespace
