/*
 * Plays the server's side of reconcile against the client and checks the answers on real files.
 * Each test builds a small tree under ws, scripts the calls a peer will send, runs the command
 * with RunScripted, then reads back what the peer received under the name given in "confirm". The
 * calls of one command share state: a file checked against a digest is remembered, and a later add
 * walk leaves it out until a flush. So the order of the scripted calls is part of what is tested,
 * with edits sent before the walk that should skip them.
 */
#include "client/clientreconcile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/strbuf.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/client/testutil_run.h"

namespace {

using Vars = ScriptedPeer::Vars;

class ReconcileTest : public ClientEnvTest {
 protected:
  void SetUp() override {
    ClientEnvTest::SetUp();
    // Read after the base SetUp and before any walk, so TearDown puts back the values that were in
    // force when the test body began.
    savedCase = StrPtr::caseUse;
    savedFolding = StrPtr::foldingSet;
    ws = scratch / "ws";
    mkdir(ws.c_str(), 0755);
  }
  // The walk sets the process-wide case rule; later tests expect the default.
  void TearDown() override {
    StrPtr::caseUse = savedCase;
    StrPtr::foldingSet = savedFolding;
    ClientEnvTest::TearDown();
  }

  // Makes one level only and ignores failure, so a parent has to be made first: "sub" before
  // "sub/deep".
  void Dir(const std::string& rel) { mkdir((ws + "/" + rel).c_str(), 0755); }
  void File(const std::string& rel, const std::string& text = "x\n") {
    WriteFileText(ws + "/" + rel, text);
  }

  // The numbered "file" variables of the answer, relative to ws.
  std::vector<std::string> Reported(ScriptedPeer& peer, const std::string& func = "dm-Added") {
    std::vector<std::string> out;
    auto got = peer.Received(func);
    // Not an ASSERT, which cannot be used in a function that returns a value; the check on empty
    // below keeps got[0] valid instead.
    EXPECT_EQ(1u, got.size());
    if (got.empty()) return out;
    // Stops at the first missing number, so a gap in the answer shortens the list and fails the
    // caller's comparison.
    for (int i = 0; got[0].Has("file" + std::to_string(i)); ++i) {
      std::string p = got[0].Get("file" + std::to_string(i));
      // A path outside ws is kept whole, so it shows up as a mismatch rather than being cut to
      // something that looks right.
      out.push_back(p.compare(0, ws.size() + 1, ws + "/") == 0 ? p.substr(ws.size() + 1) : p);
    }
    return out;
  }

  // mapTable0 takes in all of ws, so callers number their own view lines from mapTable1. Extras
  // are appended, not merged: a name already set here would be in the list twice.
  Vars AddVars(Vars extra) {
    Vars v = {{"dir", ws}, {"confirm", "dm-Added"}, {"mapTable0", ws + "/..."}};
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
  }

  // Digest and type are left to the caller, because leaving them out is a case of its own.
  Vars EditVars(const std::string& rel, Vars extra) {
    Vars v = {{"path", ws + "/" + rel}, {"confirm", "dm-Edited"}};
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
  }

  int savedCase = 1;
  int savedFolding = 0;
  std::string ws;
};

TEST_F(ReconcileTest, ScanDirListsSortedEntriesWithoutDanglingLinks) {
  Dir("B");
  File("a");
  ASSERT_EQ(0, symlink("nowhere", (ws + "/c").c_str()));
  File("plain");
  ScriptedPeer peer;
  peer.SetProtocol("server2", "33");
  peer.On("reconcile")
      .Send("client-ScanDir", {{"dir", ws}, {"confirm", "dm-Scanned"}})
      .Send("client-ScanDir", {{"dir", ws + "/plain"}, {"confirm", "dm-Scanned"}});
  RecordingUser ui;
  // The one error comes from the second scan, whose path is a plain file; that call is still
  // answered.
  EXPECT_EQ(1, RunScripted(peer, "reconcile", &ui));
  auto got = peer.Received("dm-Scanned");
  ASSERT_EQ(2u, got.size());
  Vars entries;
  // The answer uses "dir" both for the echoed request and for subdirectories, so only the value
  // tells them apart: ws is dropped, "B" is kept.
  for (const auto& v : got[0].vars)
    if (v.first == "dir" && v.second == ws) continue;  // the server's own, echoed
    else if (v.first == "file" || v.first == "dir") entries.push_back(v);
  // The order ignores case: by byte value "B" would come before "a". The link "c" is absent
  // because its target does not exist.
  EXPECT_EQ((Vars{{"file", "a"}, {"dir", "B"}, {"file", "plain"}}), entries);
  // A path that is no directory is reported and answered without entries.
  EXPECT_FALSE(got[1].Has("file"));
  ASSERT_EQ(1u, ui.handled.size());
  EXPECT_NE(std::string::npos, ui.handled[0].find("plain")) << ui.handled[0];
}

// Unlike the directory scan, the walk reports symbolic links as files, dangling or not, and does
// not descend through them: "link" points to sub, yet no link/c.c is expected.
TEST_F(ReconcileTest, AddWalksTheViewAndTheIgnoreRules) {
  setenv("QXIGNORE", ".qxignore", 1);
  File(".qxignore", "*.o\n");
  File("a.c");
  File("b.o");
  Dir("sub");
  File("sub/c.c");
  Dir("sub/deep");
  File("sub/deep/d.c");
  Dir("ex");
  File("ex/e.c");
  ASSERT_EQ(0, symlink("sub", (ws + "/link").c_str()));
  ASSERT_EQ(0, symlink("nowhere", (ws + "/dangle").c_str()));
  // Sent in every case, so ex/e.c never appears, even when the walk traverses and skips the ignore
  // rules. The last case continues the numbering with mapTable2 and mapTable3; its link/... line
  // also removes "link" itself.
  const Vars exclude = {{"mapTable1", "-" + ws + "/ex/..."}};
  struct Case {
    const char* name;
    Vars extra;
    std::vector<std::string> want;
  } cases[] = {
      {"this directory only", {}, {".qxignore", "a.c", "dangle", "link"}},
      {"traverse",
       {{"traverse", ""}},
       {".qxignore", "a.c", "dangle", "link", "sub/c.c", "sub/deep/d.c"}},
      {"traverse, no ignore rules",
       {{"traverse", ""}, {"skipIgnore", ""}},
       {".qxignore", "a.c", "b.o", "dangle", "link", "sub/c.c", "sub/deep/d.c"}},
      {"only part of the view",
       {{"traverse", ""}, {"mapTable2", "-" + ws + "/sub/deep/..."}, {"mapTable3", "-" + ws + "/link/..."}},
       {".qxignore", "a.c", "dangle", "sub/c.c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vars extra = exclude;
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    ScriptedPeer peer;
    peer.SetProtocol("server2", "33");
    peer.On("reconcile").Send("client-ReconcileAdd", AddVars(extra));
    RecordingUser ui;
    EXPECT_EQ(0, RunScripted(peer, "reconcile", &ui));
    EXPECT_EQ(c.want, Reported(peer));
  }
}

TEST_F(ReconcileTest, StartingPathThatIsAFile) {
  File("one.c");
  ScriptedPeer peer;
  peer.SetProtocol("server2", "33");
  // The view is not consulted for the starting path.
  peer.On("reconcile").Send("client-ReconcileAdd",
                            {{"dir", ws + "/one.c"}, {"confirm", "dm-Added"}, {"mapTable0", "-" + ws + "/..."}});
  RecordingUser ui;
  EXPECT_EQ(0, RunScripted(peer, "reconcile", &ui));
  EXPECT_EQ(std::vector<std::string>{"one.c"}, Reported(peer));
}

// A file is left out of the walk once it was checked with a digest, whether or not the digest
// matched: a/b is "same" and a.c differs, and both are skipped. That leaves m.c, checked without a
// digest, and z, never checked.
TEST_F(ReconcileTest, EditedFilesAreNotReportedAgain) {
  File("a.c", "A\n");
  Dir("a");
  File("a/b", "B\n");
  File("m.c", "M\n");
  File("z", "Z\n");
  ScriptedPeer peer;
  peer.SetProtocol("server2", "33");
  peer.On("reconcile")
      // "a.c" sorts before "a/b", yet the walk meets "a/b" first.
      .Send("client-ReconcileEdit", EditVars("a/b", {{"digest", Md5Of("B\n")}, {"type", "0"}}))
      .Send("client-ReconcileEdit", EditVars("a.c", {{"digest", Md5Of("changed\n")}}))
      // Checked without a digest: not remembered.
      .Send("client-ReconcileEdit", EditVars("m.c", {}))
      .Send("client-ReconcileEdit", EditVars("gone.c", {{"digest", Md5Of("x\n")}}))
      .Send("client-ReconcileAdd", AddVars({{"traverse", ""}}));
  RecordingUser ui;
  EXPECT_EQ(0, RunScripted(peer, "reconcile", &ui));
  auto edits = peer.Received("dm-Edited");
  ASSERT_EQ(4u, edits.size());
  // Type and status for each edit in the order sent. The "0" is the type sent with a/b; the others
  // send none and get "text".
  const char* want[][2] = {{"0", "same"}, {"text", "exists"}, {"text", "exists"}, {"text", "missing"}};
  for (size_t i = 0; i < edits.size(); ++i) {
    EXPECT_EQ(want[i][0], edits[i].Get("type")) << i;
    EXPECT_EQ(want[i][1], edits[i].Get("status")) << i;
  }
  // Numbered without gaps.
  EXPECT_EQ((std::vector<std::string>{"m.c", "z"}), Reported(peer));
}

TEST_F(ReconcileTest, AnswersAndWindowAcknowledgementsKeepTheOrderOfTheCalls) {
  // The files' digests are taken beside the calls: an answer that waits
  // for one is still sent before everything the server sent after it.
  File("a.c", "A\n");
  File("b.c", "B\n");
  File("d.c", "D\n");
  ScriptedPeer peer;
  peer.SetProtocol("server2", "33");
  peer.On("reconcile")
      .Send("client-ReconcileEdit", EditVars("a.c", {{"digest", Md5Of("A\n")}, {"n", "1"}}))
      .Send("client-ReconcileEdit", EditVars("b.c", {{"digest", Md5Of("changed\n")}, {"n", "2"}}))
      .Send("flush1", {{"fseq", "7"}})
      .Send("client-ReconcileEdit", EditVars("gone.c", {{"digest", Md5Of("x\n")}, {"n", "3"}}))
      .Send("client-ReconcileEdit", EditVars("d.c", {{"digest", Md5Of("D\n")}, {"n", "4"}}))
      .Send("flush1", {{"fseq", "9"}})
      .Send("client-ReconcileAdd", AddVars({}));
  RecordingUser ui;
  EXPECT_EQ(0, RunScripted(peer, "reconcile", &ui));
  std::vector<std::string> order;
  // "n" is an extra variable that comes back in the answer and identifies the call.
  // Acknowledgements go into the same list, so one overtaking an answer changes the sequence:
  // "flush2 7" has to fall between 2 and 3.
  for (const auto& m : peer.Received()) {
    if (m.func == "dm-Edited") order.push_back(m.Get("n") + " " + m.Get("status"));
    if (m.func == "flush2") order.push_back("flush2 " + m.Get("fseq"));
    if (m.func == "dm-Added") order.push_back("added");
  }
  EXPECT_EQ((std::vector<std::string>{"1 same", "2 exists", "flush2 7", "3 missing", "4 same",
                                      "flush2 9", "added"}),
            order);
  // Nothing is left to add: a.c, b.c and d.c were checked with digests, and gone.c does not exist.
  EXPECT_EQ(std::vector<std::string>{}, Reported(peer));
}

// The first flush has nothing to forget and must raise no error. The second add answers under
// another name because Reported expects exactly one answer for each name.
TEST_F(ReconcileTest, FlushForgetsTheEdits) {
  File("a.c", "A\n");
  ScriptedPeer peer;
  peer.SetProtocol("server2", "33");
  peer.On("reconcile")
      .Send("client-ReconcileFlush")
      .Send("client-ReconcileEdit", EditVars("a.c", {{"digest", Md5Of("A\n")}}))
      .Send("client-ReconcileAdd", AddVars({}))
      .Send("client-ReconcileFlush")
      .Send("client-ReconcileAdd", {{"dir", ws}, {"confirm", "dm-Again"}, {"mapTable0", ws + "/..."}});
  RecordingUser ui;
  EXPECT_EQ(0, RunScripted(peer, "reconcile", &ui));
  EXPECT_EQ(std::vector<std::string>{}, Reported(peer));
  EXPECT_EQ(std::vector<std::string>{"a.c"}, Reported(peer, "dm-Again"));
}

// The exclusion names keep.c while the file is Keep.c, so it applies only when the server
// announces nocase. The listing order ignores case either way: drop.c comes before Keep.c in the
// case-sensitive row too.
TEST_F(ReconcileTest, WalkFollowsTheServersCaseRule) {
  File("Keep.c");
  File("drop.c");
  struct Case {
    bool nocase;
    std::vector<std::string> want;
  } cases[] = {
      {false, {"drop.c", "Keep.c"}},
      {true, {"drop.c"}},
  };
  // Both rows run within one test, so TearDown restores the case rule only after the last of them,
  // not in between.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nocase);
    ScriptedPeer peer;
    peer.SetProtocol("server2", "33");
    if (c.nocase) peer.SetProtocol("nocase", "");
    // An exclusion in another case than the file.
    peer.On("reconcile").Send("client-ReconcileAdd",
                              AddVars({{"mapTable1", "-" + ws + "/keep.c"}}));
    RecordingUser ui;
    EXPECT_EQ(0, RunScripted(peer, "reconcile", &ui));
    EXPECT_EQ(c.want, Reported(peer));
  }
}

}  // namespace
