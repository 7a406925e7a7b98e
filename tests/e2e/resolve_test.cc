// resolve and resolved against a running qxd, as a user runs them: an
// opened file falls behind when a newer revision is written straight into
// the server root, sync schedules its resolve, and the workspace file is
// what the client leaves on disk.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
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

// A line both sides replaced is a conflict even when yours also holds
// theirs' new line elsewhere, and a conflict that runs to the end of the
// file is closed like one in the middle, whatever its last line ends with.
TEST_F(ResolveTest, EveryConflictIsFoundAndClosed) {
  struct Case {
    const char* name;
    const char* base;
    const char* yours;
    const char* theirs;
    const char* chunks;  // what -am says
    const char* forced;  // the file -af leaves
  } cases[] = {
      {"y1", "a\nb\n", "Y\nb\nT\n", "T\nb\n", "Diff chunks: 1 yours + 0 theirs + 0 both + 1 conflicting",
       ">>>> ORIGINAL //depot/y1#1\na\n==== THEIRS //depot/y1#2\nT\n==== YOURS //ws/y1\nY\n<<<<\nb\nT\n"},
      {"e1", "a\n", "Y\n", "T\n", "Diff chunks: 0 yours + 0 theirs + 0 both + 1 conflicting",
       ">>>> ORIGINAL //depot/e1#1\na\n==== THEIRS //depot/e1#2\nT\n==== YOURS //ws/e1\nY\n<<<<\n"},
      {"e2", "a\n", "Y\nb", "T\n", "Diff chunks: 0 yours + 0 theirs + 0 both + 1 conflicting",
       ">>>> ORIGINAL //depot/e2#1\na\n==== THEIRS //depot/e2#2\nT\n==== YOURS //ws/e2\nY\nb\n<<<<\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Behind(c.base, c.yours, c.theirs, c.name);
    const std::string file = std::string("//ws/") + c.name;
    QxResult am = Qx({"resolve", "-am", file});
    EXPECT_NE(am.out.find(c.chunks), std::string::npos) << am.out << am.err;
    EXPECT_EQ(ReadFile(std::string("ws/") + c.name), c.yours);  // nothing accepted
    QxResult af = Qx({"resolve", "-af", file});
    EXPECT_EQ(af.status, 0) << af.err;
    EXPECT_EQ(ReadFile(std::string("ws/") + c.name), c.forced);
  }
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

// What -am takes, told by its tally: a change of one side, the same change
// of both, changes that meet taken apart, a change contained in the
// other's at the same place; two replacements of one line that share a
// line, and a line added by one side that the other's new lines hold
// elsewhere, are conflicts, and the submit waits for them.
TEST_F(TwoWorkspaceTest, MergeTakesWhatItsRulesSayAndItsTallyTellsIt) {
  struct Case {
    const char* name;
    const char* base;
    const char* theirs;  // submitted from ws2
    const char* yours;
    const char* chunks;  // what -am says
    const char* merged;  // the file -am leaves, or none: a conflict, nothing taken
  } cases[] = {
      {"port", "cfg {\n  port = 80;\n}\n", "cfg {\n  # note\n  port = 82;\n}\n",
       "cfg {\n  port = 81;\n  # note\n}\n", "Diff chunks: 0 yours + 0 theirs + 0 both + 1 conflicting", nullptr},
      {"lead", "x\n", "}\nB\n", "A\n}\n", "Diff chunks: 0 yours + 0 theirs + 0 both + 1 conflicting", nullptr},
      {"mid", "x\ny\n", "A\n\nA\ny\n", "B\n\nB\ny\n", "Diff chunks: 0 yours + 0 theirs + 0 both + 1 conflicting",
       nullptr},
      {"absorb", "u\n", "\nd\n{\ne\n", "e\nu\n", "Diff chunks: 0 yours + 0 theirs + 0 both + 1 conflicting", nullptr},
      {"contained", "u\n", "e\nd\n{\n", "e\nu\n", "Diff chunks: 0 yours + 1 theirs + 1 both + 0 conflicting",
       "e\nd\n{\n"},
      {"apart", "a\nb\nc\n", "a\nB\nc\n", "a\nb\nC\n", "Diff chunks: 1 yours + 1 theirs + 0 both + 0 conflicting",
       "a\nB\nC\n"},
      {"same", "a\nb\nc\nd\n", "a\nX\nc\nd\n", "a\nX\nc\nD\n",
       "Diff chunks: 1 yours + 0 theirs + 1 both + 0 conflicting", "a\nX\nc\nD\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shared({c.name}, c.base);
    WriteFile(std::string("ws2/") + c.name, c.theirs);
    ASSERT_EQ(SubmitIn("ws2", Change("ws2")).status, 0);
    WriteFile(std::string("ws/") + c.name, c.yours);
    const std::string change = Change("ws");
    ASSERT_EQ(Qx({"sync", std::string("//ws/") + c.name}, In("ws")).status, 0);
    QxResult am = Qx({"resolve", "-am", std::string("//ws/") + c.name}, In("ws"));
    EXPECT_NE(am.out.find(c.chunks), std::string::npos) << am.out << am.err;
    EXPECT_EQ(ReadFile(std::string("ws/") + c.name), c.merged ? c.merged : c.yours);
    QxResult submit = SubmitIn("ws", change);
    if (c.merged) {
      EXPECT_EQ(submit.status, 0) << submit.out << submit.err;
    } else {
      ExpectRefused(submit, "Merges still pending -- use 'resolve' to merge files.");
    }
  }
}

// Resolves other than content, written straight into db.resolve as
// integrate would leave them: f is open for edit at revision 1 and the
// row asks for one kind from revision 2.
class ActionResolveTest : public ResolveTest {
 protected:
  void Pending(const std::string& name, int state, const char* theirs, int theirType,
               int action = DmtActEdit) {
    const std::string depot = "//depot/" + name, client = "//ws/" + name;
    Submit(depot, "a\n");
    ASSERT_EQ(Qx({"sync"}).status, 0);
    Submit(depot, theirs, theirType);
    InRoot([&](DmContext& dm, Error& e) {
      DmrWorking w;
      w.WOcfile = client.c_str();
      w.WOdfile = depot.c_str();
      w.WOclient = "ws";
      w.WOuser = "alice";
      w.WOaction = static_cast<unsigned char>(action);
      w.WOhrev = w.WOwrev = 1;
      dm.PutWorking(w, &e);
      if (e.Test()) return;
      DmrResolve r;
      r.Init(StrRef(depot.c_str()), StrRef(client.c_str()));
      r.RSsfrev = 1;
      r.RSefrev = 2;
      r.RSstate = state;
      r.RSbfile = depot.c_str();
      r.RSbrev = 1;
      dm.PutResolve(r, &e);
    });
  }
  struct Opened {
    int action = -1;
    int type = -1;
  };
  Opened Working(const std::string& name) {
    Opened o;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabWorking, 1);
      if (!q.LockAll(&e)) return;
      DbCursor c(t);
      DmrWorking w;
      while (c.Scan(reinterpret_cast<char*>(&w), &e))
        if (w.WOcfile == StrRef(("//ws/" + name).c_str())) {
          o.action = w.WOaction;
          o.type = w.WOtype;
        }
    });
    return o;
  }
};

TEST_F(ActionResolveTest, AcceptedActionsChangeTheOpenedFile) {
  const int kExec = 0x20000;  // text with the executable bit
  struct Case {
    const char* name;
    int state;
    const char* theirs;
    const char* flag;
    const char* result;  // what resolve says once it is done, after the file
    const char* kind;
    int action, type;
    const char* file;  // the workspace file after, null when gone
  } cases[] = {
      // The merged type is theirs: -am takes it and reopens the file.
      {"t", 4, "a\n", "-am", "", "filetype", DmtActEdit, kExec, "a\n"},
      {"tk", 4, "a\n", "-ay", " - ignored //depot/tk", "filetype", DmtActEdit, 0, "a\n"},
      {"d", 64, nullptr, "-at", " - delete from //depot/d", "delete", DmtActDelete, 0, nullptr},
      {"dk", 64, nullptr, "-ay", " - ignored //depot/dk", "delete", DmtActEdit, 0, "a\n"},
      // With a base the branch is suggested: the file becomes theirs.
      {"b", 16, "b\n", "-am", " - branch from //depot/b", "branch", DmtActBranch, kExec, "b\n"},
      {"bk", 16, "b\n", "-ay", " - ignored //depot/bk", "branch", DmtActInteg, 0, "a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string client = std::string("//ws/") + c.name;
    const std::string local = Path("ws/") + c.name;
    Pending(c.name, c.state, c.theirs, c.theirs ? kExec : 0,
            c.state == 16 ? DmtActInteg : DmtActEdit);
    QxResult r = Qx({"resolve", c.flag, client});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string done = *c.result ? local + c.result + "\n"
                                       : "//depot/t#1 - reopened; type xtext\n";
    EXPECT_EQ(r.out, local + " - resolving " + c.kind + " from //depot/" + c.name + "#2\n" + done);
    QxResult l = Qx({"resolved", client});
    EXPECT_EQ(l.out, local + " - resolved " + c.kind + " from //depot/" + c.name + "#2\n");
    Opened o = Working(c.name);
    EXPECT_EQ(o.action, c.action);
    EXPECT_EQ(o.type, c.type);
    if (c.file) EXPECT_EQ(ReadFile(std::string("ws/") + c.name), c.file);
    else EXPECT_FALSE(Exists(std::string("ws/") + c.name));
    EXPECT_EQ(Qx({"resolve", "-am", client}).err, client + " - no file(s) to resolve.\n");
  }
}

// bob changes a file's type, or alice does, or both, each editing a line
// of their own; her sync schedules a content and a type decision. A
// preview under each accept mode says each line the resolve will say of
// the type, in the same words, and changes nothing.
TEST_F(ResolveTest, APreviewSaysTheTypeTheResolveWillTake) {
  QxOptions bob = UserWorkspace("wb", "bob");
  struct Case {
    const char* base;
    const char* yours;  // her edit -t, empty for none
    const char* theirs;
  } cases[] = {
      {"text", "", "text+x"},       {"text", "text+x", ""},          {"text", "text+k", "text+x"},
      {"binary", "", "text"},       {"text+l", "text+lx", "binary+l"},
  };
  const char* const modes[] = {"-am", "-as", "-at", "-ay", "-af"};
  int n = 0;
  for (const Case& c : cases) {
    for (const char* mode : modes) {
      const std::string name = "p" + std::to_string(++n), file = "//depot/" + name;
      SCOPED_TRACE(std::string(c.base) + " / yours " + c.yours + " / theirs " + c.theirs + " / " + mode);
      WriteFile("ws/" + name, "a\nb\nc\n");
      ASSERT_EQ(Qx({"add", "-t", c.base, name}).status, 0);
      ASSERT_EQ(Qx({"submit", "-d", "base"}).status, 0);
      ASSERT_EQ(Qx({"sync", file}, bob).status, 0);
      std::vector<std::string> edit = {"edit", name};
      if (*c.theirs) edit = {"edit", "-t", c.theirs, name};
      ASSERT_EQ(Qx(edit, bob).status, 0);
      WriteFile("wb/" + name, "a\nb\nC\n");
      QxResult s = Qx({"submit", "-d", "theirs"}, bob);
      ASSERT_EQ(s.status, 0) << s.out << s.err;
      edit = {"edit", name};
      if (*c.yours) edit = {"edit", "-t", c.yours, name};
      ASSERT_EQ(Qx(edit).status, 0);
      WriteFile("ws/" + name, "A\nb\nc\n");
      ASSERT_EQ(Qx({"sync", name}).status, 0);
      const std::string opened = Qx({"opened", name}).out;

      QxResult preview = Qx({"resolve", "-n", mode, name});
      EXPECT_EQ(preview.status, 0) << preview.err;
      EXPECT_EQ(ReadFile("ws/" + name), "A\nb\nc\n");
      EXPECT_EQ(Qx({"opened", name}).out, opened);
      QxResult resolve = Qx({"resolve", mode, name});
      EXPECT_EQ(resolve.status, 0) << resolve.err;
      // The type's start line and what follows it, in both.
      const std::vector<std::string> said = Lines(resolve.out), shown = Lines(preview.out);
      bool typeTold = false;
      for (size_t i = 0; i + 1 < said.size(); ++i) {
        if (said[i].find(" - resolving filetype from ") == std::string::npos) continue;
        typeTold = true;
        bool found = false;
        for (size_t j = 0; j + 1 < shown.size(); ++j)
          found = found || (shown[j] == said[i] && shown[j + 1] == said[i + 1]);
        EXPECT_TRUE(found) << "the resolve said:\n" << resolve.out << "the preview:\n" << preview.out;
      }
      EXPECT_TRUE(typeTold) << resolve.out;
      // Nothing the preview said is missing from the resolve.
      for (const std::string& line : shown)
        EXPECT_NE(std::find(said.begin(), said.end(), line), said.end())
            << line << "\nthe resolve said:\n" << resolve.out;
      ASSERT_EQ(Qx({"revert", name}).status, 0);
    }
  }
}

TEST_F(ActionResolveTest, PromptsAskTheUserUnlessPreviewedOrTheClientIsTooOld) {
  Pending("d", 64, nullptr, 0);
  const std::string local = Path("ws/d");
  // -N shows the prompt's texts and changes nothing.
  QxResult n = Qx({"resolve", "-N"});
  EXPECT_EQ(n.status, 0) << n.err;
  EXPECT_NE(n.out.find("Delete resolve:"), std::string::npos) << n.out;
  EXPECT_NE(n.out.find("at: delete"), std::string::npos) << n.out;
  EXPECT_NE(n.out.find("ay: ignore"), std::string::npos) << n.out;
  EXPECT_TRUE(Exists("ws/d"));

  // A client below level 70 cannot prompt: warned and skipped, while -ay
  // works for it.
  QxOptions old;
  old.level = "69";
  QxResult o = Qx({"resolve"}, old);
  EXPECT_NE(o.err.find(local + " - upgrade to a 2011.1 or later client to perform an interactive "
                               "delete resolve, or use resolve -a."),
            std::string::npos)
      << o.out << o.err;
  EXPECT_EQ(Qx({"resolved"}).err, "No file(s) resolved.\n");

  // An unknown answer is told and asked again; "at" deletes the file.
  QxOptions ask;
  ask.answers = "x\nat\n";
  QxResult r = Qx({"resolve"}, ask);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("'x' is not an option."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(local + " - delete from //depot/d"), std::string::npos) << r.out;
  EXPECT_FALSE(Exists("ws/d"));
  EXPECT_EQ(Working("d").action, DmtActDelete);
}

TEST_F(ActionResolveTest, FlagsTheClientCannotServeAreRefused) {
  struct Case {
    const char* flag;
    const char* level;
    const char* err;
  } cases[] = {
      {"-as", "1", "Your client doesn't support the -as flag.\n"},
      {"-v", "2", "Your client doesn't support the -v flag.\n"},
  };
  for (const Case& c : cases) {
    QxOptions o;
    o.level = c.level;
    QxResult r = Qx({"resolve", c.flag}, o);
    EXPECT_NE(r.status, 0) << c.flag;
    EXPECT_EQ(r.err, c.err);
  }
  // One level up both are served.
  QxOptions o;
  o.level = "3";
  EXPECT_EQ(Qx({"resolve", "-as", "-v"}, o).err, "No file(s) to resolve.\n");
}

}  // namespace

namespace {

std::string LinkTarget(const std::string& path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string("not a link") : std::string(buf, static_cast<size_t>(n));
}

// A link holds one line, its target: a link both sides retargeted is
// resolved by a choice, never by a merge, and no conflict marker reaches
// the link or the depot, whatever the flags; a link only one side changed
// takes that side's target.
TEST_F(TwoWorkspaceTest, ALinkIsResolvedByChoosingATargetNeverByMarkers) {
  struct Case {
    const char* name;
    const char* yours;  // ws's target; "target/a" leaves it as it was
    std::vector<std::string> flags;
    const char* after;  // the link after the resolve
    bool resolved;
  } cases[] = {
      {"af", "target/c", {"-af"}, "target/c", false},
      {"am", "target/c", {"-am"}, "target/c", false},
      {"vaf", "target/c", {"-v", "-af"}, "target/c", false},
      {"as", "target/c", {"-as"}, "target/c", false},
      {"at", "target/c", {"-at"}, "target/b", true},
      {"ay", "target/c", {"-ay"}, "target/c", true},
      {"theirs", "target/a", {"-af"}, "target/b", true},
      {"vtheirs", "target/a", {"-v", "-af"}, "target/b", true},
  };
  mkdir(Path("ws").c_str(), 0755);
  mkdir(Path("ws2").c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string l = std::string("l-") + c.name;
    ASSERT_EQ(symlink("target/a", Path("ws2/" + l).c_str()), 0);
    ASSERT_EQ(Qx({"add", l}, In("ws2")).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "link"}, In("ws2")).status, 0);
    ASSERT_EQ(Qx({"sync"}, In("ws")).status, 0);
    ASSERT_EQ(LinkTarget(Path("ws/" + l)), "target/a");
    ASSERT_EQ(Qx({"edit", l}, In("ws2")).status, 0);
    unlink(Path("ws2/" + l).c_str());
    ASSERT_EQ(symlink("target/b", Path("ws2/" + l).c_str()), 0);
    ASSERT_EQ(Qx({"submit", "-d", "theirs"}, In("ws2")).status, 0);
    ASSERT_EQ(Qx({"edit", l}, In("ws")).status, 0);
    unlink(Path("ws/" + l).c_str());
    ASSERT_EQ(symlink(c.yours, Path("ws/" + l).c_str()), 0);
    ASSERT_EQ(Qx({"sync", l}, In("ws")).status, 0);
    std::vector<std::string> command = {"resolve"};
    command.insert(command.end(), c.flags.begin(), c.flags.end());
    command.push_back(l);
    QxResult r = Qx(command, In("ws"));
    EXPECT_EQ(LinkTarget(Path("ws/" + l)), c.after) << r.out << r.err;
    QxResult n = Qx({"resolve", "-n", l}, In("ws"));
    EXPECT_EQ(n.status == 0 && !n.out.empty(), !c.resolved) << n.out << n.err;
    if (!c.resolved) {
      EXPECT_NE(r.out.find("Non-text diff: 0 yours + 0 theirs + 0 both + 1 conflicting"), std::string::npos)
          << r.out << r.err;
      QxResult at = Qx({"resolve", "-at", l}, In("ws"));
      EXPECT_EQ(at.status, 0) << at.out << at.err;
      EXPECT_EQ(LinkTarget(Path("ws/" + l)), "target/b");
    }
    QxResult s = Qx({"submit", "-d", "resolved"}, In("ws"));
    EXPECT_EQ(s.status, 0) << s.out << s.err;
    QxResult p = Qx({"print", "-q", "//depot/" + l}, In("ws"));
    EXPECT_EQ(p.out.find(">>>>"), std::string::npos) << p.out;
    ASSERT_EQ(Qx({"sync", l}, In("ws2")).status, 0);
    EXPECT_EQ(LinkTarget(Path("ws2/" + l)), LinkTarget(Path("ws/" + l)));
  }
}

}  // namespace
