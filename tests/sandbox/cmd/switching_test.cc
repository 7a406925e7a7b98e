// The command base's pending changes, client switching and shelving before
// a switch, inside a routed command over a local qxd with streams.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/cmd/clientlock.h"
#include "sandbox/const.h"
#include "sandbox/listutil.h"
#include "sandbox/msgbroker.h"
#include "sandbox/records.h"
#include "sandbox/print.h"
#include "tests/sandbox/cmd/streamtest.h"

namespace {

// Calls the command base's own methods from inside a routed command and checks what they leave on
// the server, in the workspace and in the log. A test first builds its state with plain commands,
// then hands AsAlice a lambda that makes a Cmd::Base on the broker and calls it; AsAlice returns
// the lines shown to the user, which are compared once the lambda is done. Mark puts a marker in
// the log and LinesAfter returns what followed it, so a test can also prove that a command was not
// sent. Values needed after the lambda leave it through captured variables.
class SwitchingTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    StartBroker();
  }
  // Matches the start of a line only, so a caller can leave off trailing arguments. A line shorter
  // than the prefix compares unequal and is not counted.
  static size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.compare(0, prefix.size(), prefix) == 0;
    }));
  }
  // access() follows links: a file reached through a linked folder counts as there, a link that
  // leads nowhere does not.
  bool Exists(const std::string& rel) const { return access(Path(rel).c_str(), F_OK) == 0; }
  // The tagged rows of a command in the service client, which only the
  // service user may use (it is locked).
  static size_t ServiceRows(Cmd::Base& base, const char* command) {
    Conn::PConnection service = base.ServiceConn();
    service->Run(1, command);
    return service->AllTagged().size();
  }
};

// The first line of an auto-shelve change's description. The position may carry a change, as in
// "//streams/local@1", and the full stop comes directly after it. There is no newline at the end;
// callers add the blank line and the file list themselves.
std::string Header(const std::string& position) { return "Shelved files from stream " + position + "."; }

// The four changes made up front are decoys. The search must reject them while the client is on
// //streams/local, and the first of them becomes the right answer once the client moves to
// //streams/local@1.
TEST_F(SwitchingTest, TheAutoShelveChangeIsFoundByItsWholeHeaderInThisWorkspaceOnly) {
  Submit({{"a.c", "one\n"}});
  Client("bob-ws", "//streams/local", "bob");
  // Changes that look alike but hold the work of other positions, of text
  // that only mentions the header, and of another workspace.
  NewChange(Header("//streams/local@1") + "\n\n[default]\n//streams/local/a.c");
  NewChange("Note: " + Header("//streams/local"));
  // The hardest decoy: "Shelved files from stream //streams/local." with its full stop is also the
  // start of "Shelved files from stream //streams/local.1.", so comparing only the beginning of
  // the text would take this change. The whole first line has to be equal.
  NewChange(Header("//streams/local.1") + "\n\n[default]\n//streams/local.1/a.c");
  NewChange(Header("//streams/local") + "\n\n[default]\n//streams/local/a.c", "bob-ws");
  std::string found[3];
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    EXPECT_EQ(base.AutoShelveDescription(), Header("//streams/local"));
    // Asked while only the decoys exist, so a wrong match shows here and cannot be hidden by the
    // two real changes made next.
    EXPECT_FALSE(base.FindAutoShelveChange());
    const int older = NewChange(Header("//streams/local") + "\n\n[default]\n//x");
    // The two real changes differ below the header, "[default]" against "[3]", which shows that
    // the file list plays no part in the match.
    const int newer = NewChange(Header("//streams/local") + "\n\n[3]\n//y");
    // The one "changes" lists first: the newest.
    found[0] = base.FindAutoShelveChange().Get("Change");
    EXPECT_EQ(found[0], std::to_string(newer));
    EXPECT_NE(older, newer);
    base.SwitchClientToStream("alice-ws", "//streams/local@1");
    EXPECT_EQ(base.AutoShelveDescription(), Header("//streams/local@1"));
    found[1] = base.FindAutoShelveChange().Get("Description");
    // Off a stream the header names the client, and nothing is searched.
    Run({"client", "-f", "-s", "-S", "//streams/dev", "alice-ws"});
    base.DetachClientFromStream({"alice-ws"});
    EXPECT_EQ(base.AutoShelveDescription(), "Shelved files from client alice-ws.");
    // The mark is set after the description was asked for, so the count covers the search alone.
    const std::string mark = Mark(base, "offstream");
    EXPECT_FALSE(base.FindAutoShelveChange());
    found[2] = std::to_string(Count(LinesAfter(mark, "sand_u"), "qx -ztag changes"));
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  // The description was handed over without a final newline and comes back from the server with
  // one.
  EXPECT_EQ(found[1], Header("//streams/local@1") + "\n\n[default]\n//streams/local/a.c\n");
  EXPECT_EQ(found[2], "0");
}

// Covers the pending test for a change, the adding of a line to a branch's view, and the removal
// of a change that still has a file open in the service client.
TEST_F(SwitchingTest, PendingTestsAndTheRemovalOfAChange) {
  Submit({{"a.c", "one\n"}});
  const int pending = NewChange("open");
  Form("branch", "Branch: up_main\nDescription:\n\tby hand\nView:\n\t//streams/local/a/... //streams/dev/a/...\n"
                 "\t//streams/local/b/... //streams/dev/b/...\n");
  int copy = 0;
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    const std::string mark = Mark(base, "default");
    // "default" is answered without asking the server: no line of the service connection follows
    // the mark.
    EXPECT_TRUE(base.IsPendingChange("default"));
    EXPECT_TRUE(LinesAfter(mark, "sand_p").empty());
    const struct {
      std::string change;
      bool pending;
    } cases[] = {{std::to_string(pending), true}, {"1", false}, {"999", false}, {"Default", false}};
    // Change 1 is the submitted one, 999 does not exist, and "Default" differs from the accepted
    // word by its capital alone. Each gives false, and an unknown name raises no error.
    for (const auto& c : cases) EXPECT_EQ(base.IsPendingChange(c.change), c.pending) << c.change;

    base.AppendBranchMapping("up_main", {"//streams/local/c/... //streams/dev/c/..."});
    // The new line must come after the two written by hand. Order matters in a view, since a later
    // line overrides an earlier one for the paths both cover.
    EXPECT_EQ(API::PDict::ListValues(base.LocalSpec("branch", "up_main"), "View"),
              (std::vector<std::string>{"//streams/local/a/... //streams/dev/a/...",
                                        "//streams/local/b/... //streams/dev/b/...",
                                        "//streams/local/c/... //streams/dev/c/..."}));

    // A change of the service client, as a copy leaves one.
    Conn::PConnection service = base.ServiceConn();
    // The view has to map the streams depot before the sync below can record a.c as had, and the
    // file must be had before it can be opened for delete. With -k both work on the server's
    // records, so no file is needed on disk.
    base.SwitchClientToAllDepots(Const::ServiceClient);
    service->Run("sync -k //streams/local/...");
    copy = service->NewChange("copy");
    service->Run("delete -k -c", copy, "//streams/local/a.c");
    // The file is still open in the change here. It must be reverted before the change is deleted,
    // as the server refuses to delete a pending change that holds opened files.
    Cmd::RevertAndDeleteChange(base.LocalChanges(), copy, {"//streams/local/..."});
    EXPECT_FALSE(base.IsPendingChange(std::to_string(copy)));
    EXPECT_EQ(ServiceRows(base, "opened"), 0u);
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  // Shows that the lambda got as far as making the change; without this the empty list below could
  // pass for the wrong reason.
  EXPECT_NE(copy, 0);
  EXPECT_EQ(PendingChanges(Const::ServiceClient), std::vector<int>{});
}

TEST_F(SwitchingTest, TheCommandsClientMovesAndSyncsAndIsTestedAsItIsNow) {
  Submit({{"a.c", "one\n"}});
  Run({"populate", "-r", "-S", "//streams/dev"});
  StreamSpec("//streams/mirror", "mainline", "none", Const::ServiceUser);
  std::vector<std::string> switchedSaid;
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    const std::string mark = Mark(base, "switch");
    const VDict records =
        base.SwitchCurrClientToStream("//streams/dev", "", [](const API::PDict&) { return true; });
    switchedSaid = API::Util::MessageTexts(records);
    // Stream and change are passed apart here and come back joined: "//streams/local" and "1" give
    // "//streams/local@1", both in the command sent and in the current position.
    base.SwitchCurrClientToStream("//streams/local", "1");
    EXPECT_EQ(base.CurrentStreamAtChange(), "//streams/local@1");
    const auto lines = LinesAfter(mark, "sand_p");
    EXPECT_EQ(Count(lines, "qx client -f -s -S //streams/dev alice-ws"), 1u);
    EXPECT_EQ(Count(lines, "qx client -f -s -S //streams/local@1 alice-ws"), 1u);

    const struct {
      const char* stream;  // where the client is put
      bool mirror;
    } streams[] = {{"//streams/mirror", true}, {"//streams/dev", false}};
    for (const auto& s : streams) {
      base.SwitchCurrClientToStream(s.stream, "");
      EXPECT_EQ(base.CurrentStreamIsMirror(), s.mirror) << s.stream;
    }
    const struct {
      const char* options;
      // "noallwrite" contains "allwrite", so the option has to be compared as a whole word;
      // looking for the text anywhere would report true for the first row.
      bool allwrite;
    } options[] = {{"noallwrite noclobber", false}, {"allwrite noclobber", true}};
    for (const auto& o : options) {
      Client("alice-ws", "//streams/dev", "ws", o.options);
      // Client() rewrites the spec behind the base's back. Without clearing the cache the base
      // could answer from the spec it read for the row before.
      base.LocalClients()->ClearCache();
      EXPECT_EQ(base.ClientHasAllWrite(), o.allwrite) << o.options;
      EXPECT_FALSE(base.ClientViewIsEmpty());
    }
    // No cache is cleared after this call: the base must notice its own change to the client. With
    // no stream left, the mirror test has to give false and not fail.
    base.DetachClientFromStream({"alice-ws"});
    EXPECT_TRUE(base.ClientViewIsEmpty());
    EXPECT_FALSE(base.CurrentStreamIsMirror());
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  // The client's message first, then the sync's.
  EXPECT_EQ(switchedSaid, (std::vector<std::string>{"Client alice-ws switched.",
                                                    "//streams/dev/a.c#1 - replacing " + Path("ws/a.c")}));
}

// The rows run in order on one client, each starting where the last one left it, first from
// //streams/local. Row two repeats the position and must send nothing. Rows three and four show
// that the change is part of the position: going from dev to dev@1 is a move, and so is going back
// to dev.
TEST_F(SwitchingTest, AClientIsMovedOnlyWhenNotAlreadyOnTheStream) {
  Submit({{"a.c", "one\n"}});
  Run({"populate", "-r", "-S", "//streams/dev"});
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    const struct {
      const char* to;
      bool moved;
      const char* stream;  // the client's Stream and StreamAtChange after
      const char* at;
    } steps[] = {
        {"//streams/dev", true, "//streams/dev", ""},
        {"//streams/dev", false, "//streams/dev", ""},
        {"//streams/dev@1", true, "//streams/dev", "1"},
        {"//streams/dev", true, "//streams/dev", ""},
        {"//streams/local", true, "//streams/local", ""},
    };
    int step = 0;
    for (const auto& s : steps) {
      // The number keeps the marks apart, so that each row counts only the commands it caused
      // itself.
      const std::string mark = Mark(base, "step" + std::to_string(++step));
      base.SwitchClientToStream("alice-ws", s.to);
      const auto lines = LinesAfter(mark, "sand_p");
      // The client name at the end of the prefix matters: without it, a move to "//streams/dev@1"
      // would also count as one to "//streams/dev".
      EXPECT_EQ(Count(lines, std::string("qx client -f -s -S ") + s.to + " alice-ws"), s.moved ? 1u : 0u)
          << s.to;
      base.LocalClients()->ClearCache();
      const API::PDict spec = base.LocalSpec("client", "alice-ws");
      EXPECT_EQ(spec.Get("Stream"), s.stream) << s.to;
      EXPECT_EQ(spec.Get("StreamAtChange"), s.at) << s.to;
    }
    // Where the client stayed, its view still follows its stream.
    EXPECT_FALSE(base.ClientViewIsEmpty());
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
}

TEST_F(SwitchingTest, AClientDetachedKeepsItsRootAndOptionsAndLosesItsView) {
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    const std::string mark = Mark(base, "none");
    // An empty list is valid and must not touch a client; not one client command may follow the
    // mark.
    base.DetachClientFromStream({});
    EXPECT_EQ(Count(LinesAfter(mark, "sand_p"), "qx client"), 0u);
    Client("other", "//streams/dev", "other", "allwrite noclobber");
    base.DetachClientFromStream({"alice-ws", "other"});
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  for (const char* client : {"alice-ws", "other"}) {
    const API::PDict spec = Tagged({"client", "-o", client}).front();
    EXPECT_EQ(spec.Get("Stream"), "") << client;
    EXPECT_EQ(spec.Get("View0"), "") << client;
    // One side is made a std::string so that the text is compared; two char pointers would be
    // compared by address.
    EXPECT_EQ(spec.Get("Root"), Path(client == std::string("other") ? "other" : "ws"));
  }
  EXPECT_EQ(Tagged({"client", "-o", "other"}).front().Get("Options"),
            "allwrite noclobber nocompress unlocked nomodtime normdir");
}

TEST_F(SwitchingTest, APopulateLeavesTheServiceClientOnAllDepotsWithNothingHad) {
  Submit({{"a.c", "one\n"}, {"sub/b.c", "bee\n"}});
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.PopulateStream("//streams/dev");
    // The lock on the service client must be given back by the time the populate returns. The lock
    // file itself stays on disk, as checked below.
    EXPECT_EQ(Cmd::ServiceClientLock::Depth(), 0);
    // Rows left behind here would carry over into the next command that uses the shared service
    // client.
    EXPECT_EQ(ServiceRows(base, "have"), 0u);
    EXPECT_EQ(ServiceRows(base, "opened"), 0u);
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  EXPECT_TRUE(Exists("qxsandbox.client.lock"));
  EXPECT_EQ(API::Util::ValuesOf(Tagged({"files", "//streams/dev/..."}), "depotFile"),
            (std::vector<std::string>{"//streams/dev/a.c", "//streams/dev/sub/b.c"}));
  const API::PDict service = Tagged({"client", "-o", Const::ServiceClient}).front();
  EXPECT_EQ(service.Get("Stream"), "");
  EXPECT_EQ(API::PDict::ListValues(service, "View"),
            (std::vector<std::string>{"//depot/... //qxsandbox-client/depot/...",
                                      "//streams/... //qxsandbox-client/streams/..."}));
}

// "full" has an opened file, a shelf and a fix, each of which has to go before the server lets the
// change be deleted. "bare" has none of them and serves to pin the exact commands and their order.
TEST_F(SwitchingTest, APendingChangeGoesWithItsFixesFilesAndShelf) {
  Submit({{"a.c", "one\n"}});
  Form("job", "Job: job1\nStatus: open\nUser: alice\nDescription:\n\tj\n");
  const int full = NewChange("full");
  Run({"edit", "-c", std::to_string(full), Path("ws/a.c")});
  Run({"shelve", "-c", std::to_string(full)});
  Run({"fix", "-c", std::to_string(full), "job1"});
  const int bare = NewChange("bare");
  std::vector<std::string> bareLines;
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    Cmd::Base::DeletePendingChange(base.UserConn(), std::to_string(full), "");
    const std::string mark = Mark(base, "bare");
    Cmd::Base::DeletePendingChange(base.UserConn(), std::to_string(bare), "-f");
    bareLines = LinesAfter(mark, "sand_u");
    // Nothing stops it: a change that is not there is no failure.
    Cmd::Base::DeletePendingChange(base.UserConn(), "999", "");
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  EXPECT_TRUE(PendingChanges().empty());
  EXPECT_TRUE(Opened().empty());
  EXPECT_TRUE(Tagged({"fixes", "-j", "job1"}).empty());
  EXPECT_TRUE(Tagged({"describe", "-S", "-s", std::to_string(full)}).empty());
  const std::string n = std::to_string(bare);
  // The revert and the removal of the shelf are sent even though there is nothing to remove. The
  // fixes are listed first, and as none are found no command to delete one follows. The "-f"
  // passed in reaches the last command only.
  EXPECT_EQ(bareLines, (std::vector<std::string>{"qx -ztag fixes -c " + n, "qx -ztag revert -c " + n + " //...",
                                                 "qx -ztag shelve -dc " + n, "qx -ztag change -d -f " + n}));
}

TEST_F(SwitchingTest, NoAutoShelveWithoutOpenedFilesAndNoAutoUnshelveOverThem) {
  Submit({{"a.c", "one\n"}});
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    std::string mark = Mark(base, "nothing");
    base.AutoShelveOpenedFiles(true);
    // The list of opened files is the one command the user's connection sends: with nothing open,
    // no change is made.
    EXPECT_EQ(LinesAfter(mark, "sand_u"), std::vector<std::string>{"qx -ztag opened"});
    mark = Mark(base, "noshelf");
    base.AutoUnshelve(true);
    // The shelf is looked for first. Without one, the opened files are not even asked for, so open
    // work does not get in the way of a switch that has nothing to bring back.
    EXPECT_EQ(Count(LinesAfter(mark, "sand_u"), "qx -ztag opened"), 0u);

    const int shelf = NewChange(Header("//streams/local") + "\n\n[default]\n//streams/local/a.c");
    Run({"edit", Path("ws/a.c")});
    try {
      // Now both a matching change and an opened file exist, so the call must throw. The change
      // holds no shelved files, which does not matter because the refusal comes before any
      // unshelving.
      base.AutoUnshelve(true);
      ADD_FAILURE() << "unshelved over an opened file";
    } catch (const PError& e) {
      EXPECT_EQ(e->GetId(0)->code, MsgBroker::OpenedNoUnshelve.code);
      EXPECT_EQ(API::Util::ErrorText(*e), "File(s) opened. Cannot auto-unshelve change " +
                                              std::to_string(shelf) + ".");
    }
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  // The refusal leaves the auto-shelve change in place for a later try.
  EXPECT_EQ(PendingChanges().size(), 1u);
}

// Four files take three paths: a.c and new.c are shelved and reverted, gone.c has no file left to
// send, and out/linked.c is reached through a folder that has become a link out of the workspace.
TEST_F(SwitchingTest, FilesThatCannotBeSentStayOpenTheOthersAreShelvedAndReverted) {
  Submit({{"a.c", "one\n"}});
  const int edits = NewChange("edits");
  Run({"edit", "-c", std::to_string(edits), Path("ws/a.c")});
  WriteFile("ws/a.c", "one\ntwo\n");
  WriteFile("ws/gone.c", "x\n");
  WriteFile("ws/new.c", "new\n");
  Run({"add", Path("ws/gone.c"), Path("ws/new.c")});
  unlink(Path("ws/gone.c").c_str());
  // A workspace folder that comes to lead out of the workspace once its
  // file is opened: nothing is sent from it.
  WriteFile("ws/out/linked.c", "inside\n");
  Run({"add", Path("ws/out/linked.c")});
  WriteFile("outside/linked.c", "secret\n");
  ASSERT_EQ(0, unlink(Path("ws/out/linked.c").c_str()));
  // rmdir works on an empty folder only, so the file goes first, and the link needs the name to be
  // free. The steps are asserted because the checks below mean nothing if the link was not made.
  ASSERT_EQ(0, rmdir(Path("ws/out").c_str()));
  ASSERT_EQ(0, symlink(Path("outside").c_str(), Path("ws/out").c_str()));
  int shelf = 0;
  std::vector<std::string> heard;
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.AutoShelveOpenedFiles(false);
    // The newest change is listed first, so this is the one just made and not "edits".
    shelf = PendingChanges().front();
  });
  const std::string n = std::to_string(shelf);
  EXPECT_EQ(shown, (std::vector<std::string>{"//streams/local/gone.c - could not be shelved, left open in change " + n + ".",
                                             "//streams/local/out/linked.c - could not be shelved, left open in change " + n + "."}));
  // The two files that failed are open in the auto-shelve change, no longer in the default one,
  // which is why the messages name that change.
  EXPECT_EQ(Opened(), (std::vector<std::string>{"//streams/local/gone.c " + n + " add",
                                                "//streams/local/out/linked.c " + n + " add"}));
  EXPECT_EQ(API::Util::ValuesOf(Tagged({"describe", "-S", "-s", n}), "depotFile0"),
            std::vector<std::string>{"//streams/local/a.c"});
  EXPECT_EQ(ReadFile("ws/a.c"), "one\n");
  // Reverting an add leaves the file on disk, so it has to be removed separately.
  EXPECT_FALSE(Exists("ws/new.c"));
  EXPECT_EQ(ReadFile("outside/linked.c"), "secret\n");
  // The list names the files by the change they came from, including the two that could not be
  // shelved. a.c stands under the number of "edits" although its file was moved to the new change.
  EXPECT_EQ(Description(shelf), Header("//streams/local") + "\n\n[" + std::to_string(edits) +
                                    "]\n//streams/local/a.c\n[default]\n//streams/local/gone.c\n"
                                    "//streams/local/new.c\n//streams/local/out/linked.c\n");
}

TEST_F(SwitchingTest, AFileChangedAfterItsIntegrationIsOpenedForEditAndShelvedAgain) {
  Run({"client", "-f", "-s", "-S", "//streams/dev", "alice-ws"});
  Submit({{"n.c", "from dev\n"}});
  Run({"client", "-f", "-s", "-S", "//streams/local", "alice-ws"});
  Run({"sync"});
  Run({"integrate", "//streams/dev/n.c", "//streams/local/n.c"});
  chmod(Path("ws/n.c").c_str(), 0644);
  WriteFile("ws/n.c", "changed after\n");
  // The rest of the test depends on the file being open for branch and not yet for edit, so this
  // is asserted before the base is called.
  ASSERT_EQ(Opened(), std::vector<std::string>{"//streams/local/n.c default branch"});
  std::vector<std::string> lines;
  int shelf = 0;
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    const std::string mark = Mark(base, "tampered");
    base.AutoShelveOpenedFiles(false);
    lines = LinesAfter(mark, "sand_u");
    const std::vector<int> pending = PendingChanges();
    if (!pending.empty()) shelf = pending.front();
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
  ASSERT_NE(shelf, 0);
  const std::string n = std::to_string(shelf);
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  // Two shelve commands and one edit: the first shelve does not take the altered file, the file is
  // opened for edit in the same change, and the second shelve sends it.
  EXPECT_EQ(Count(lines, "qx shelve -c " + n), 2u) << all;
  EXPECT_EQ(Count(lines, "qx edit -c " + n + " //alice-ws/n.c"), 1u) << all;
  const VDict described = Tagged({"describe", "-S", "-s", n});
  ASSERT_EQ(described.size(), 1u);
  EXPECT_EQ(described.front().Get("depotFile0"), "//streams/local/n.c");
  EXPECT_EQ(described.front().Get("action0"), "add");
  Conn::PConnection c = Direct();
  c->Run("print -q", "//streams/local/n.c@=" + n);
  // "@=" and a change number names the shelved copy, so this reads what was stored and not the
  // workspace file. It must be the later text, not "from dev".
  EXPECT_EQ(c->Text(), "changed after\n");
  EXPECT_TRUE(Opened().empty());
}

TEST_F(SwitchingTest, AnAddedFileIsRemovedOnlyThroughTheWorkspacesOwnFolders) {
  WriteFile("ws/sub/x.c", "mine\n");
  WriteFile("ws/y.c", "mine too\n");
  Run({"add", Path("ws/sub/x.c"), Path("ws/y.c")});
  // The folder is swapped for a link once the file was shelved.
  ASSERT_EQ(0, rename(Path("ws/sub").c_str(), Path("elsewhere").c_str()));
  ASSERT_EQ(0, symlink(Path("elsewhere").c_str(), Path("ws/sub").c_str()));
  const auto shown = AsAlice([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.UserConn()->Run(1, "opened");
    // The rows come from "opened" with no revert before it, so the removal is tested on its own.
    // The refused file is told to the user as a line, and y.c is still removed.
    base.RemoveRevertedAdds(base.UserConn()->AllTagged());
  });
  EXPECT_EQ(shown, std::vector<std::string>{Path("ws/sub/x.c") + " - not removed: not below the client root " +
                                            Path("ws") + "."});
  EXPECT_EQ(ReadFile("elsewhere/x.c"), "mine\n");
  EXPECT_FALSE(Exists("ws/y.c"));
  EXPECT_TRUE(Audit().find("rm " + Path("ws/y.c") + "\n") != std::string::npos);
  // Only a removal that took place is logged.
  EXPECT_TRUE(Audit().find("rm " + Path("ws/sub/x.c")) == std::string::npos);
}

// The local server's own depots, no streams.
class AllDepotsTest : public ProbeTest {};

TEST_F(AllDepotsTest, EveryDepotInTheServersOrderAndOneAddedToTheServiceClient) {
  Workspace("ws", "alice");
  // Created as import, then central, but expected below as central, depot, import: the view
  // follows the server's listing, not the order of creation.
  for (const char* depot : {"import", "central"}) {
    QxOptions o;
    o.input = std::string("Depot: ") + depot + "\nType: local\nMap: " + depot + "/...\n";
    ASSERT_EQ(Qx({"depot", "-i"}, o).status, 0);
  }
  StartBroker();
  const auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    base.SwitchClientToAllDepots("ws");
    const API::PDict spec = base.LocalSpec("client", "ws");
    EXPECT_EQ(spec.Get("Stream"), "");
    EXPECT_EQ(API::PDict::ListValues(spec, "View"),
              (std::vector<std::string>{"//central/... //ws/central/...", "//depot/... //ws/depot/...",
                                        "//import/... //ws/import/..."}));
    EXPECT_TRUE(base.ClientMapsDepot("ws", "depot"));
    EXPECT_FALSE(base.ClientMapsDepot("ws", "Depot"));
    EXPECT_FALSE(base.ClientMapsDepot("ws", "other"));

    // Once on that view the client is not written again; changed from
    // outside meanwhile, as by another process, it is.
    auto writes = [&](const std::string& name) {
      base.ServiceConn()->Run("counter", "mark", name);
      base.SwitchClientToAllDepots("ws");
      const std::vector<std::string> lines = LinesAfter("qx counter mark " + name, "sand_p");
      return std::count_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("qx client -i", 0) == 0; });
    };
    EXPECT_EQ(writes("again"), 0);
    QxOptions narrowed;
    narrowed.input = "Client: ws\nOwner: alice\nRoot: " + spec.Get("Root") + "\nView:\n\t//depot/... //ws/depot/...\n";
    ASSERT_EQ(Qx({"client", "-i"}, narrowed).status, 0);
    // The client was narrowed to one depot over another connection, so the base cannot rely on
    // remembering its own last write: it has to see the changed view and write the client once.
    EXPECT_EQ(writes("narrowed"), 1);
    EXPECT_EQ(API::PDict::ListValues(base.LocalSpec("client", "ws"), "View").size(), 3u);

    Conn::PConnection conn = base.ServiceConn();
    // The service client gets its view before the depot "later" exists, so the new depot is not
    // mapped until it is added by name.
    base.SwitchClientToAllDepots(Const::ServiceClient);
    QxOptions o;
    o.input = "Depot: later\nType: local\nMap: later/...\n";
    conn->User().SetInputText(o.input);
    conn->Run("depot -i");
    EXPECT_FALSE(base.ClientMapsDepot(Const::ServiceClient, "later"));

    base.AddDepotToSandboxClient("later");
    EXPECT_TRUE(base.ClientMapsDepot(Const::ServiceClient, "later"));
    // View lines are numbered from zero: central, depot and import hold View0 to View2, so the
    // added depot is the fourth line and the others keep their places.
    EXPECT_EQ(base.LocalSpec("client", Const::ServiceClient).Get("View3"),
              "//later/... //qxsandbox-client/later/...");
  });
  EXPECT_TRUE(shown.empty()) << shown[0];
}

}  // namespace
