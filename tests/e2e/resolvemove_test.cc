// Move and attribute resolves against a running qxd, as a user runs them:
// a file renamed on one branch and edited on the other, integrated, and the
// rename taken by resolve; attributes set on both branches and merged; the
// results submitted and synced into a second workspace.

#include <string>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "tests/e2e/e2edepot.h"

namespace {

class ResolveMoveTest : public DepotTest {
 protected:
  void SetUp() override {
    DepotTest::SetUp();
    Workspace("ws2", "alice");
    InRoot([&](DmContext& dm, Error& e) {
      PutViewLines(dm, "ws2", {{"//depot/...", "//ws2/..."}}, &e);
    });
  }
  QxOptions In(const std::string& client) {
    QxOptions o;
    o.client = o.dir = client;
    return o;
  }
  void Run(std::initializer_list<std::string> args) {
    QxResult r = Qx(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // main/<from> branched to rel, renamed to main/<to> on main and edited
  // on rel.
  void RenamedOnMainEditedOnRel(const std::string& from, const std::string& to) {
    Submit("//depot/main/" + from, "a\nb\nc\n");
    ASSERT_EQ(Qx({"sync"}).status, 0);
    Run({"integrate", "//depot/main/" + from, "//depot/rel/" + from});
    Run({"submit", "-d", "branch"});
    Run({"edit", "main/" + from});
    Run({"move", "main/" + from, "main/" + to});
    Run({"submit", "-d", "rename"});
    Run({"edit", "rel/" + from});
    WriteFile("ws/rel/" + from, "a\nb\nC\n");
    Run({"submit", "-d", "edit"});
  }
};

// -at takes their name with their content; -am takes the merged name (here
// theirs, as only they renamed) and the merged content (here yours, as only
// you edited it since the branch). Either way the opened row, the file on disk and, after
// the submit, the have row carry the new name.
TEST_F(ResolveMoveTest, TheRenameIsTakenAndSubmittedUnderTheNewName) {
  RenamedOnMainEditedOnRel("a", "b");
  RenamedOnMainEditedOnRel("c", "d");
  QxResult i = Qx({"integrate", "-3", "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(i.status, 0) << i.err;
  const std::string rel = Path("ws") + "/rel/";
  QxResult n = Qx({"resolve", "-n", "//ws/rel/a"});
  EXPECT_EQ(n.out, rel + "a - merging //depot/main/b#1\n" + rel + "a - resolving move to //depot/rel/b\n");

  QxResult t = Qx({"resolve", "-at", "//ws/rel/a"});
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find(rel + "b - copy from //depot/rel/b\n"), std::string::npos) << t.out;
  EXPECT_FALSE(Exists("ws/rel/a"));
  EXPECT_EQ(ReadFile("ws/rel/b"), "a\nb\nc\n");

  QxResult m = Qx({"resolve", "-am", "//ws/rel/c"});
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_NE(m.out.find(rel + "c - merging //depot/main/d#1\n"
                                 "Diff chunks: 1 yours + 0 theirs + 0 both + 0 conflicting\n"
                                 + rel + "c - ignored //depot/main/d\n"),
            std::string::npos)
      << m.out;
  EXPECT_NE(m.out.find(rel + "d - copy from //depot/rel/d\n"), std::string::npos) << m.out;
  EXPECT_FALSE(Exists("ws/rel/c"));
  // The merged content follows the file to its new name.
  EXPECT_EQ(ReadFile("ws/rel/d"), "a\nb\nC\n");

  QxResult o = Qx({"opened"});
  EXPECT_EQ(o.out,
            "//depot/rel/a#2 - move/delete default change (text)\n"
            "//depot/rel/b#2 - move/add default change (text)\n"
            "//depot/rel/c#2 - move/delete default change (text)\n"
            "//depot/rel/d#2 - move/add default change (text)\n");
  EXPECT_EQ(Qx({"resolve", "-am"}).err, "No file(s) to resolve.\n");
  QxResult s = Qx({"submit", "-d", "integrate the renames"});
  ASSERT_EQ(s.status, 0) << s.out << s.err;
  QxResult h = Qx({"have", "//depot/rel/..."});
  EXPECT_EQ(h.out, "//depot/rel/b#1 - " + rel + "b\n//depot/rel/d#1 - " + rel + "d\n");

  ASSERT_EQ(Qx({"sync"}, In("ws2")).status, 0);
  EXPECT_EQ(ReadFile("ws2/rel/b"), "a\nb\nc\n");
  EXPECT_EQ(ReadFile("ws2/rel/d"), "a\nb\nC\n");
  EXPECT_FALSE(Exists("ws2/rel/a"));
  EXPECT_FALSE(Exists("ws2/rel/c"));
  QxResult l = Qx({"filelog", "//depot/rel/b"});
  EXPECT_NE(l.out.find("moved from //depot/rel/a"), std::string::npos) << l.out;
}

// Their name refused: a file already at it, or the file open for delete.
TEST_F(ResolveMoveTest, ANameInUseIsRefusedAndNothingMoves) {
  RenamedOnMainEditedOnRel("a", "b");
  QxResult i = Qx({"integrate", "-3", "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(i.status, 0) << i.err;
  Submit("//depot/rel/b", "taken\n");
  QxResult t = Qx({"resolve", "-Am", "-at"});
  EXPECT_NE(t.out.find("//depot/rel/b - can't move to an existing file"), std::string::npos)
      << t.out << t.err;
  EXPECT_TRUE(Exists("ws/rel/a"));
  EXPECT_EQ(Qx({"opened"}).out, "//depot/rel/a#2 - integrate default change (text)\n");
  EXPECT_EQ(Qx({"resolve", "-n", "-Am"}).out, Path("ws") + "/rel/a - resolving move to //depot/rel/b\n");
}

// main sets a propagating attribute, rel one of its own; taking theirs
// leaves the submitted file with main's set only.
TEST_F(ResolveMoveTest, TheirAttributesReplaceYours) {
  Submit("//depot/main/t", "a\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  Run({"integrate", "//depot/main/t", "//depot/rel/t"});
  Run({"submit", "-d", "branch"});
  Run({"edit", "main/t"});
  Run({"attribute", "-p", "-n", "color", "-v", "red", "main/t"});
  Run({"submit", "-d", "theirs"});
  Run({"edit", "rel/t"});
  Run({"attribute", "-p", "-n", "size", "-v", "big", "rel/t"});
  Run({"submit", "-d", "yours"});
  QxResult i = Qx({"integrate", "-3", "//depot/main/...", "//depot/rel/..."});
  ASSERT_EQ(i.status, 0) << i.err;
  QxResult n = Qx({"resolve", "-n", "-Aa"});
  EXPECT_EQ(n.out, Path("ws") + "/rel/t - resolving attributes from //depot/main/t#2\n");
  QxResult t = Qx({"resolve", "-Aa", "-at"});
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find(Path("ws") + "/rel/t - copy from //depot/main/t"), std::string::npos) << t.out;
  QxResult open = Qx({"fstat", "-Oa", "//depot/rel/t"});
  EXPECT_NE(open.out.find("... openattr-color red\n"), std::string::npos) << open.out;
  EXPECT_EQ(open.out.find("openattr-size"), std::string::npos) << open.out;
  Run({"resolve", "-am"});
  Run({"submit", "-d", "integrate"});
  QxResult ft = Qx({"fstat", "-Oa", "//depot/rel/t"});
  EXPECT_NE(ft.out.find("... attr-color red\n"), std::string::npos) << ft.out;
  EXPECT_EQ(ft.out.find("attr-size"), std::string::npos) << ft.out;
}

}  // namespace
