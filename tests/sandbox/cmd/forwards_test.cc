// The commands the broker checks before the local server runs them (change,
// client, list, sync, reconcile, status, stream) and the file-opening
// commands, through the broker as qxrun or a bare client sends them, over a
// local qxd with streams; //streams/mirror is a mirror (a mainline of the
// service user).

#include <string>
#include <vector>

#include "sandbox/cmd/streamstatus.h"
#include "sandbox/const.h"
#include "sandbox/records.h"
#include "server/dm/dmcontext.h"
#include "tests/sandbox/cmd/streamtest.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ForwardTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    StreamSpec("//streams/mirror", "mainline", "none", Const::ServiceUser);
    StartBroker();
  }
  // A bare client of alice in alice-ws on one connection to the broker.
  RawClient::Vars AliceVars() const {
    return {{"user", "alice"}, {"client", "alice-ws"}, {"cwd", Path("ws")}, {"os", "UNIX"},
            {"host", "h"},     {"prog", "test"},       {"version", "1"}};
  }
  // What the local server itself says to the command, as alice in alice-ws.
  std::string LocalSays(const std::vector<std::string>& command) { return Said(Qx(command, Alice())); }
  void OnStream(const std::string& stream) { Client("alice-ws", stream); }
  // From the next connection on, the local server logs each command.
  void LogCommands() {
    InRoot([](DmContext& dm, Error& e) { dm.SetConfig(StrRef("any"), StrRef("server"), StrRef("1"), &e); });
  }
  // The commands the local server logged from here on, one a line.
  std::string CommandsLoggedAfter(size_t from) const {
    const std::string log = ReadFile("qxd.log");
    return from < log.size() ? log.substr(from) : std::string();
  }
};

TEST_F(ForwardTest, ChangeDeletesOnlyWhatTheLocalServerDeletes) {
  const int linked = NewChange("work\n\n[qxsandbox]\nCentralChangelist:77\nMirrorStream://streams/mirror\n");
  const int plain = NewChange("plain");
  // A flag outside the broker's letters: nothing reaches the local server.
  QxResult r = Sandbox({"change", "-d", "-O", std::to_string(plain)});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Has(Said(r), "Usage: change [ -d -i -o -s -t<type> ] [ -f | -u ] [ [ -O ] changelist# ]"))
      << Said(r);
  EXPECT_EQ(Description(plain), "plain\n");

  // Without one number the command goes on as it is, and says what the
  // local server says.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"change", "-d"},
        std::vector<std::string>{"change", "-d", std::to_string(linked), std::to_string(plain)}}) {
    const std::string direct = LocalSays(command);
    EXPECT_EQ(Said(Sandbox(command)), direct) << command.size();
  }
  EXPECT_EQ(PendingChanges(), (std::vector<int>{plain, linked}));

  // bob may not delete alice's change: the link stays and nothing central
  // is touched.
  QxOptions bob = Alice();
  bob.user = "bob";
  r = Sandbox({"change", "-d", std::to_string(linked)}, bob);
  EXPECT_NE(r.status, 0) << Said(r);
  EXPECT_FALSE(Description(linked).empty());

  r = Sandbox({"change", "-d", std::to_string(linked)});
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_TRUE(Has(Said(r), "Change " + std::to_string(linked) + " deleted.")) << Said(r);
  EXPECT_EQ(PendingChanges(), std::vector<int>{plain});
  // The changelist form is recorded as change; no central server exists
  // to be reached, and none was.
  r = Sandbox({"changelist", "-d", std::to_string(plain)});
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_TRUE(PendingChanges().empty());
  EXPECT_TRUE(Has(Audit(), "user qx change -d " + std::to_string(plain) + "\n")) << Audit();
  EXPECT_TRUE(LinesAfter("", "cent").empty());
}

TEST_F(ForwardTest, ClientSwitchesThroughTheBrokerOnlyWithBothFlags) {
  Submit({{"a.c", "one\n"}});
  Run({"populate", "-r", "-S", "//streams/dev"});
  QxResult r = Sandbox({"client", "-s", "-S", "//streams/dev"});
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_TRUE(Has(Said(r), "Client alice-ws switched")) << Said(r);
  EXPECT_EQ(Tagged({"client", "-o"}).front().Get("Stream"), "//streams/dev");
  EXPECT_TRUE(Has(Audit(), "user qx switch //streams/dev\n")) << Audit();

  r = Sandbox({"client", "-f", "-s", "-S", "//streams/local", "ignored-name"});
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_EQ(Tagged({"client", "-o"}).front().Get("Stream"), "//streams/local");
  EXPECT_TRUE(Has(Audit(), "user qx switch -f //streams/local\n")) << Audit();

  // Either flag alone is the local server's (the two runs may fall in
  // different seconds, which the spec's dates show).
  const auto undated = [](std::string text) {
    for (const char* field : {"Update:\t", "Access:\t"})
      for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at))
        text.erase(at, text.find('\n', at) - at);
    return text;
  };
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"client", "-s"}, std::vector<std::string>{"client", "-o", "-S", "//streams/dev"}}) {
    EXPECT_EQ(undated(Said(Sandbox(command))), undated(LocalSays(command))) << command[1];
  }
  EXPECT_EQ(Tagged({"client", "-o"}).front().Get("Stream"), "//streams/local");
  EXPECT_TRUE(Has(Said(Sandbox({"client", "-x"})), "Usage: client [ -d -f -i -o -s ]"));
}

TEST_F(ForwardTest, ATemporaryListLivesUntilTheNextSync) {
  Submit({{"a.c", "one\n"}});
  RawClient client(brokerPort, {{"client", "57"}});
  const RawClient::Vars vars = AliceVars();
  std::vector<std::string> said =
      RawClient::Messages(client.Run("user-list", {"-l", "tmp", "//streams/local/..."}, vars));
  ASSERT_FALSE(said.empty());
  // The list lives on the connection the broker keeps open for it.
  said = RawClient::Messages(client.Run("user-files", {"//...@tmp"}, vars));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(Has(said[0], "//streams/local/a.c#1")) << said[0];
  said = RawClient::Messages(client.Run("user-files", {"//...@tmp"}, vars));
  EXPECT_TRUE(!said.empty() && Has(said[0], "//streams/local/a.c#1"));
  client.Run("user-sync", {"-k"}, vars);
  // The sync closed it: the label is gone.
  said = RawClient::Messages(client.Run("user-files", {"//...@tmp"}, vars));
  ASSERT_FALSE(said.empty());
  EXPECT_FALSE(Has(said[0], "//streams/local/a.c#1")) << said[0];
}

TEST_F(ForwardTest, AMirrorRefusesWhatWouldChangeItButItsPreviews) {
  Submit({{"a.c", "one\n"}});
  const std::string inLocal = Said(Sandbox({"reconcile", "-n"}));
  EXPECT_FALSE(Has(inLocal, "Note:")) << inLocal;
  EXPECT_EQ(inLocal, LocalSays({"reconcile", "-n"}));
  EXPECT_EQ(Said(Sandbox({"status", "-A"})), LocalSays({"status", "-A"}));

  OnStream("//streams/mirror");
  const struct {
    std::vector<std::string> command;
    std::string said;
    bool ok;
  } cases[] = {
      {{"reconcile"}, "'qx reconcile' in a mirror stream is prohibited.\n", false},
      {{"reconcile", "-e", "..."}, "'qx reconcile' in a mirror stream is prohibited.\n", false},
      {{"status", "-A"}, "'qx status -A' in a mirror stream is prohibited.\n", false},
      {{"reconcile", "-n"}, "Note: although 'qx reconcile -n' in a mirror stream is valid, 'qx reconcile' is not.\n", true},
      {{"status"}, "Note: although 'qx status' in a mirror stream is valid, 'qx status -A' is not.\n", true},
      {{"reconcile", "-x"}, "Usage: reconcile [ -c changelist# ] [ -a -e -d -l -f -I -n ] [files...]\n", false},
      {{"status", "-x"}, "Unable to parse arguments.\n", false},
  };
  for (const auto& c : cases) {
    const std::string direct = LocalSays(c.command);
    const QxResult r = Sandbox(c.command);
    if (c.ok) {
      // The preview's own output, then the note.
      EXPECT_TRUE(Has(Said(r), direct)) << direct << " / " << Said(r);
      ASSERT_GE(r.out.size(), c.said.size());
      EXPECT_EQ(r.out.substr(r.out.size() - c.said.size()), c.said) << r.out;
    } else {
      EXPECT_TRUE(Has(Said(r), c.said)) << c.command[0] << ": " << Said(r);
      EXPECT_NE(r.status, 0) << c.command[0];
    }
  }
  // A reconcile refused by its parser is not recorded; one refused in the
  // mirror is.
  EXPECT_FALSE(Has(Audit(), "qx reconcile -x")) << Audit();
  EXPECT_TRUE(Has(Audit(), "user qx reconcile -e ...\n")) << Audit();
}

TEST_F(ForwardTest, FilesOpenOnLocalStreamsOnlyAndAsTheCommandTheClientTyped) {
  Submit({{"a.c", "one\n"}, {"b.c", "bee\n"}});
  const struct {
    std::vector<std::string> command;
    std::string said;
  } refused[] = {
      {{"add", "-k", "x.c"}, "Usage: add/delete [-c changelist#] [ -d -f -I -n -v ] [-t type] files..."},
      {{"edit"}, "Usage: add/edit/delete [-c changelist#] [ -d -f -I -k -n -v ] [-t type] files..."},
      {{"edit", "-x", "a.c"}, "Usage: add/edit/delete [-c changelist#] [ -d -f -I -k -n -v ] [-t type] files..."},
      {{"add", "-t", "apple+x", "x.c"}, "QXSandbox does not support file types 'apple' or 'resource'."},
      {{"add", "-t", "resource", "x.c"}, "QXSandbox does not support file types 'apple' or 'resource'."},
  };
  WriteFile("ws/x.c", "ex\n");
  for (const auto& c : refused) {
    const QxResult r = Sandbox(c.command);
    EXPECT_NE(r.status, 0) << c.command[0];
    EXPECT_TRUE(Has(Said(r), c.said)) << c.command[0] << ": " << Said(r);
  }
  EXPECT_TRUE(Opened().empty());

  LogCommands();
  const size_t logged = ReadFile("qxd.log").size();
  QxResult r = Sandbox({"edit", "-k", "a.c"});
  EXPECT_EQ(r.status, 0) << Said(r);
  r = Sandbox({"open", "b.c"});
  EXPECT_EQ(r.status, 0) << Said(r);
  r = Sandbox({"rename", "b.c", "c.c"});
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_EQ(Opened(), (std::vector<std::string>{"//streams/local/a.c default edit", "//streams/local/b.c default move/delete",
                                                "//streams/local/c.c default move/add"}))
      << Said(r);
  // Each reached the local server as the word the client used.
  const std::string commands = CommandsLoggedAfter(logged);
  EXPECT_TRUE(Has(commands, "'user-open b.c'")) << commands;
  EXPECT_TRUE(Has(commands, "'user-rename b.c c.c'")) << commands;
  EXPECT_FALSE(Has(commands, "'user-edit b.c'")) << commands;
  EXPECT_FALSE(Has(commands, "'user-move")) << commands;

  // Off a stream the type is left to the local server.
  Client("alice-ws", "");
  r = Sandbox({"add", "-t", "apple", "x.c"});
  EXPECT_FALSE(Has(Said(r), "QXSandbox does not support")) << Said(r);

  // A mirror takes previews only; its failures are the local server's.
  Run({"revert", "//..."});
  OnStream("//streams/mirror");
  r = Sandbox({"edit", "a.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(Said(r), "The current stream is a 'mirror', cannot directly open file(s) in //streams/mirror.\n");
  EXPECT_EQ(Said(Sandbox({"edit", "-n", "a.c"})), LocalSays({"edit", "-n", "a.c"}));
  EXPECT_TRUE(Opened().empty());
}

TEST_F(ForwardTest, ACaseCheckKeepsANameThatDiffersOnlyInCaseUnopened) {
  Submit({{"src/a.c", "one\n"}});
  Run({"counter", Const::Counter::ForceCaseCheck, "true"});
  WriteFile("ws/Src/b.c", "bee\n");
  WriteFile("ws/new.c", "new\n");
  QxResult r = Sandbox({"add", "Src/b.c", "new.c"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(Said(r), "Case conflict: file skipped - //streams/local/Src/b.c\nCase conflicts - cannot continue.\n");
  EXPECT_TRUE(Opened().empty());
  // Without the check the same add runs once, with no preview.
  Run({"counter", Const::Counter::ForceCaseCheck, "false"});
  LogCommands();
  const size_t logged = ReadFile("qxd.log").size();
  r = Sandbox({"add", "new.c", "Src/b.c"});
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_EQ(Opened().size(), 2u);
  const std::string commands = CommandsLoggedAfter(logged);
  size_t adds = 0;
  for (size_t at = commands.find("'user-add "); at != std::string::npos; at = commands.find("'user-add ", at + 1)) ++adds;
  EXPECT_EQ(adds, 1u) << commands;
  EXPECT_TRUE(Has(commands, "'user-add new.c Src/b.c'")) << commands;
}

// A local server that folds case.
class CaseFoldingTest : public ForwardTest {
 protected:
  CaseFoldingTest() { serverOptions = {"-C1"}; }
};

TEST_F(CaseFoldingTest, AStreamSpelledLikeFilesInOtherCaseIsDeletedAfterItsWrite) {
  // Files under //proj/dev, whose stream is gone.
  Form("depot", "Depot: proj\nType: stream\nMap: proj/...\n");
  StreamSpec("//proj/dev", "mainline", "none");
  Client("alice-ws", "//proj/dev");
  Submit({{"a.c", "one\n"}});
  Client("alice-ws", "//streams/local");
  Run({"stream", "-d", "//proj/dev"});
  const auto form = [](const std::string& path) {
    QxOptions o = Alice();
    o.input = "Stream: " + path + "\nOwner: alice\nName: n\nParent: none\nType: mainline\nPaths:\n\tshare ...\n";
    return o;
  };
  const auto streams = [&] { return API::Util::ValuesOf(Tagged({"streams", "//proj/..."}), "Stream"); };

  Run({"counter", Const::Counter::ForceCaseCheck, "false"});
  QxResult r = Sandbox({"stream", "-i"}, form("//proj/Dev"));
  EXPECT_EQ(Said(r), "Stream //proj/Dev saved.\n");
  EXPECT_EQ(streams(), std::vector<std::string>{"//proj/Dev"});
  Run({"stream", "-d", "//proj/Dev"});

  // The central server's case is not known: taken as telling case apart,
  // against this one, the sandbox checks.
  Run({"counter", "-d", Const::Counter::ForceCaseCheck});
  r = Sandbox({"stream", "-i"}, form("//proj/Dev"));
  EXPECT_EQ(r.out, "Stream //proj/Dev saved.\nDeleting stream //proj/Dev\n");
  EXPECT_EQ(r.err, "Case conflicts - //proj/Dev vs. //proj/dev/a.c\n");
  EXPECT_TRUE(streams().empty()) << ::testing::PrintToString(streams());

  // A stream without files under it stays.
  r = Sandbox({"stream", "-i"}, form("//proj/other"));
  EXPECT_EQ(Said(r), "Stream //proj/other saved.\n");
  // So does a stream this server had, which it took the other spelling
  // for: deleting it would lose it.
  StreamSpec("//proj/dev", "mainline", "none");
  r = Sandbox({"stream", "-i"}, form("//proj/Dev"));
  EXPECT_EQ(Said(r), "Stream //proj/Dev saved.\n");
  EXPECT_EQ(streams(), (std::vector<std::string>{"//proj/Dev", "//proj/other"}));
}

TEST(UpdateLessThan, UnreadableTimesNeverWinOverTheBestButReplaceAnUnreadableBest) {
  const struct {
    const char* best;
    const char* candidate;
    bool later;
  } cases[] = {
      {"100", "101", true}, {"101", "100", false}, {"100", "100", false},
      {"2012/01/02 00:00:00", "2012/01/01 00:00:00", false},
      {"2012/01/01 00:00:00", "2012/01/02 00:00:00", true},
      {"100", "", true}, {"100", "junk/x", true}, {"", "100", false}, {"", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Cmd::UpdateLessThan(c.best, c.candidate), c.later) << c.best << " " << c.candidate;
}

}  // namespace
