// resolve and resolved against a running qxd, as a user runs them: an
// opened file falls behind when a newer revision is written straight into
// the server root, sync schedules its resolve, and the workspace file is
// what the client leaves on disk.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "tests/e2e/e2edepot.h"

namespace {

class ResolveTest : public DepotTest {
 protected:
  // f at revision 1 in the workspace, opened for edit and changed there to
  // yours; theirs becomes revision 2, and sync schedules the resolve.
  void Behind(const std::string& base, const std::string& yours, const std::string& theirs,
              const std::string& name = "f") {
    Submit("//depot/" + name, base.c_str());
    ASSERT_EQ(Qx({"sync"}).status, 0);
    InRoot([&](DmContext& dm, Error& e) {
      DmrWorking w;
      w.WOcfile = ("//ws/" + name).c_str();
      w.WOdfile = ("//depot/" + name).c_str();
      w.WOclient = "ws";
      w.WOuser = "alice";
      w.WOaction = DmtActEdit;
      w.WOhrev = 1;
      w.WOwrev = 1;
      dm.PutWorking(w, &e);
    });
    chmod(Path("ws/" + name).c_str(), 0644);
    WriteFile("ws/" + name, yours);
    Submit("//depot/" + name, theirs.c_str());
    QxResult s = Qx({"sync"});
    ASSERT_EQ(s.status, 0) << s.err;
  }
  std::string F() const { return Path("ws") + "/f"; }
};

TEST_F(ResolveTest, AcceptMergedHoldsBothEditsAndIsListed) {
  Behind("a\nb\nc\n", "A\nb\nc\n", "a\nb\nC\n");
  QxResult n = Qx({"resolve", "-n", "-o"});
  EXPECT_EQ(n.status, 0) << n.err;
  EXPECT_EQ(n.out, F() + " - merging //depot/f#2 using base //depot/f#1\n");
  EXPECT_EQ(ReadFile("ws/f"), "A\nb\nc\n");  // a preview changes nothing

  QxResult r = Qx({"resolve", "-am"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("ws/f"), "A\nb\nC\n");
  EXPECT_NE(r.out.find(F() + " - merge from //depot/f"), std::string::npos) << r.out;

  QxResult l = Qx({"resolved"});
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.out, F() + " - merge from //depot/f#2\n");
  QxResult again = Qx({"resolve", "-am"});
  EXPECT_EQ(again.err, "No file(s) to resolve.\n");
}

TEST_F(ResolveTest, ConflictsAreLeftMarkedUnderAcceptMerged) {
  Behind("a\nb\nc\n", "a\nY\nc\n", "a\nT\nc\n");
  QxResult r = Qx({"resolve", "-am"});
  // Nothing was accepted: the file stays as it was and the resolve pending.
  EXPECT_EQ(ReadFile("ws/f"), "a\nY\nc\n");
  QxResult l = Qx({"resolved"});
  EXPECT_EQ(l.err, "No file(s) resolved.\n");
  // Forced, the merge is taken with its conflict marked.
  QxResult f = Qx({"resolve", "-af"});
  EXPECT_EQ(f.status, 0) << f.err;
  std::string merged = ReadFile("ws/f");
  EXPECT_NE(merged.find("a\n>>>> ORIGINAL"), std::string::npos) << merged;
  EXPECT_NE(merged.find("\nb\n"), std::string::npos) << merged;
  EXPECT_NE(merged.find("\nT\n"), std::string::npos) << merged;
  EXPECT_NE(merged.find("\nY\n"), std::string::npos) << merged;
  EXPECT_NE(merged.find("<<<<\nc\n"), std::string::npos) << merged;
}

TEST_F(ResolveTest, AcceptTheirsYoursOrAnUnknownLetter) {
  struct Case {
    const char* flag;
    const char* name;
    const char* file;
    const char* how;
  } cases[] = {
      {"-at", "t", "a\nb\nC\n", "copy from"},
      {"-ay", "y", "A\nb\nc\n", "ignored"},
      // An unknown accept letter merges as -am does.
      {"-ae", "e", "A\nb\nC\n", "merge from"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.flag);
    Behind("a\nb\nc\n", "A\nb\nc\n", "a\nb\nC\n", c.name);
    QxResult r = Qx({"resolve", c.flag, std::string("//ws/") + c.name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(std::string("ws/") + c.name), c.file);
    QxResult l = Qx({"resolved", std::string("//ws/") + c.name});
    EXPECT_EQ(l.out, Path("ws/") + c.name + " - " + c.how + " //depot/" + c.name + "#2\n");
  }
}

TEST_F(ResolveTest, UsageAndEmptyResults) {
  QxResult bad = Qx({"resolve", "-Ax"});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("Usage: resolve [ -af -am -as -at -ay -A<flags>"), std::string::npos) << bad.err;
  QxResult none = Qx({"resolve", "-am", "//ws/nothing"});
  EXPECT_EQ(none.err, "//ws/nothing - no file(s) to resolve.\n");
  QxResult listed = Qx({"resolved", "//ws/nothing"});
  EXPECT_EQ(listed.err, "//ws/nothing - no file(s) resolved.\n");
}

// Two workspaces edit the same files through the commands a user runs: ws2
// submits first, and ws must sync and resolve before its own submit goes in.
class TwoWorkspaceTest : public ResolveTest {
 protected:
  void SetUp() override {
    ResolveTest::SetUp();
    Workspace("ws2", "alice");
    InRoot([&](DmContext& dm, Error& e) {
      PutViewLines(dm, "ws2", {{"//depot/...", "//ws2/..."}}, &e);
    });
  }
  QxOptions In(const char* ws) {
    QxOptions o;
    o.client = ws;
    o.dir = ws;
    return o;
  }
  // Each name at revision 1 holding base, synced and opened for edit in
  // both workspaces.
  void Shared(const std::vector<std::string>& names, const char* base) {
    files = names;
    for (const std::string& n : names) Submit("//depot/" + n, base);
    for (const char* ws : {"ws", "ws2"}) {
      ASSERT_EQ(Qx({"sync"}, In(ws)).status, 0);
      for (const std::string& n : names) {
        QxResult r = Qx({"edit", n}, In(ws));
        ASSERT_EQ(r.status, 0) << r.err;
      }
    }
  }
  // A new numbered change holding the shared files; its number.
  std::string Change(const char* ws) {
    QxOptions o = In(ws);
    o.input = std::string("Change:\tnew\nClient:\t") + ws +
              "\nUser:\talice\nStatus:\tnew\nDescription:\n\tedit\nFiles:\n";
    for (const std::string& n : files) o.input += "\t//depot/" + n + "\n";
    QxResult r = Qx({"change", "-i"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    size_t at = r.out.find("Change ");
    return at == std::string::npos ? "" : r.out.substr(at + 7, r.out.find(' ', at + 7) - at - 7);
  }
  QxResult SubmitIn(const char* ws, const std::string& change) {
    return Qx({"submit", "-c", change}, In(ws));
  }
  void ExpectRefused(const QxResult& r, const char* why) {
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find(why), std::string::npos) << r.out << r.err;
  }
  std::vector<std::string> files;
};

TEST_F(TwoWorkspaceTest, EditsOfDifferentLinesMergeAndBothReachTheDepot) {
  Shared({"f"}, "a\nb\nc\n");
  WriteFile("ws2/f", "a\nb\nC\n");
  QxResult first = SubmitIn("ws2", Change("ws2"));
  ASSERT_EQ(first.status, 0) << first.out << first.err;

  WriteFile("ws/f", "A\nb\nc\n");
  const std::string change = Change("ws");
  ExpectRefused(SubmitIn("ws", change), "Out of date files must be resolved or reverted.");

  ASSERT_EQ(Qx({"sync"}, In("ws")).status, 0);
  // Scheduled but not yet settled, the resolve still holds the submit back.
  ExpectRefused(SubmitIn("ws", change), "//ws/f - must resolve //depot/f#2\n");
  QxResult r = Qx({"resolve", "-am"}, In("ws"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("ws/f"), "A\nb\nC\n");
  QxResult second = SubmitIn("ws", change);
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  ASSERT_EQ(Qx({"sync"}, In("ws2")).status, 0);
  EXPECT_EQ(ReadFile("ws2/f"), "A\nb\nC\n");
}

TEST_F(TwoWorkspaceTest, ConflictingEditsWaitForAnExplicitAccept) {
  Shared({"y", "t", "m"}, "a\nb\nc\n");
  for (const std::string& n : files) WriteFile("ws2/" + n, "a\nT\nc\n");
  ASSERT_EQ(SubmitIn("ws2", Change("ws2")).status, 0);
  for (const std::string& n : files) WriteFile("ws/" + n, "a\nY\nc\n");
  const std::string change = Change("ws");
  ASSERT_EQ(Qx({"sync"}, In("ws")).status, 0);

  // A merge with conflicts is not taken automatically: every file stays
  // yours and the submit is still refused.
  Qx({"resolve", "-am"}, In("ws"));
  for (const std::string& n : files) EXPECT_EQ(ReadFile("ws/" + n), "a\nY\nc\n") << n;
  ExpectRefused(SubmitIn("ws", change), "Merges still pending -- use 'resolve' to merge files.");

  struct Case {
    const char* file;
    const char* flag;
    const char* how;
  } cases[] = {
      {"y", "-ay", "ignored"},
      {"t", "-at", "copy from"},
      // Forced, the conflict markers make it an edit of the merge.
      {"m", "-af", "edit from"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    QxResult r = Qx({"resolve", c.flag, std::string("//ws/") + c.file}, In("ws"));
    EXPECT_EQ(r.status, 0) << r.err;
    QxResult l = Qx({"resolved", std::string("//ws/") + c.file}, In("ws"));
    EXPECT_EQ(l.out, Path("ws/") + c.file + " - " + c.how + " //depot/" + c.file + "#2\n");
  }
  QxResult done = SubmitIn("ws", change);
  ASSERT_EQ(done.status, 0) << done.out << done.err;

  ASSERT_EQ(Qx({"sync"}, In("ws2")).status, 0);
  EXPECT_EQ(ReadFile("ws2/y"), "a\nY\nc\n");
  EXPECT_EQ(ReadFile("ws2/t"), "a\nT\nc\n");
  const std::string forced = ReadFile("ws2/m");
  EXPECT_EQ(forced.rfind("a\n>>>> ORIGINAL", 0), 0u) << forced;
  for (const char* piece : {"\nb\n", "\nT\n", "\nY\n", "<<<<\nc\n"})
    EXPECT_NE(forced.find(piece), std::string::npos) << piece << forced;
}

}  // namespace
