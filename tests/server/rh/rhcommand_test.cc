/*
 * Runs small commands in a served child process to test what surrounds a command: the checks and
 * settings of StartCommand, cancellation, and what EndCommand releases or reports. The handlers
 * answer with "state" messages, or write to files in the working directory when the client may be
 * gone, and the tests in the parent process compare both. Settings the child must start with are
 * made before Connect, and files it writes are read after it has ended. Where a test makes several
 * calls on one connection, their order matters, since counts, the proven password and a kept start
 * carry over from one command to the next.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "net/keepalive.h"
#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmttext.h"
#include "server/dm/serverlocks.h"
#include "server/rh/rh.h"
#include "server/rh/rhmonitor.h"
#include "server/rh/rhservice.h"
#include "support/error.h"
#include "support/md5.h"
#include "support/msgserver.h"
#include "support/strdict.h"
#include "support/tunable.h"
#include "tests/server/rh/rhtest.h"

namespace {

// Server side (the served child). Runs the prologue with the "kind" the
// test sends and reports what it left.
void Command(Rpc* rpc, Error* e) {
  // Registered under several command names, because the prologue treats commands differently by
  // name. "kind" lets a test choose another sort of start; without it the plain one is used.
  Rh* rh = static_cast<Rh*>(rpc);
  StrPtr* kind = rh->GetVar("kind");
  rh->StartCommand(kind ? kind->Atoi() : Rh::kCmdPlain, 0, e);
  // A refused start sends no "state"; the error left in e reaches the client as its message, which
  // is what Refusal looks for.
  if (e->Test()) return;
  rh->SetVar("api", rh->ApiLevel());
  rh->SetVar("streams", rh->Streams());
  rh->SetVar("tagged", rh->Tagged());
  // Read while the command runs, so a command at the top reports 1 and not 0.
  rh->SetVar("nesting", rh->NestingCount());
  rh->SetVar("commands", rh->UserCommands());
  rh->SetVar("startLine", rh->StartLine());
  rh->SetVar("usertype", rh->GetCaller()->User().UStype);
  rh->Invoke("state");
  rh->EndCommand(e);
}

// Takes a server lock and ends, leaving its release to the end of the
// command.
void LockCommand(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  rh->GetServerLocks()->Lock(StrRef("clients"), StrRef("ws"), 1, e);
  if (e->Test()) return;
  // Counted before EndCommand, so the client sees 1 here and can compare it with what "test-held"
  // finds afterwards.
  rh->SetVar("held", rh->GetServerLocks()->HeldCount());
  rh->Invoke("state");
  rh->EndCommand(e);
}

// Looks at the connection between commands: it calls no StartCommand, so it neither counts as a
// command nor changes the nesting it reports. It therefore has to release the client itself.
void Held(Rpc* rpc, Error*) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->SetVar("held", rh->GetServerLocks()->HeldCount());
  rh->SetVar("nesting", rh->NestingCount());
  rh->Invoke("state");
  rh->Release();
}

void WriteFile(const char* name, const std::string& text) {
  // Appends, so the monitor's calls build up in one file in their order. A test that runs several
  // cases must remove the file between them.
  std::ofstream out(name, std::ios::app);
  out << text;
}

std::string ErrorText(Error* e) {
  // A dash marks "no error", so the expected files show clearly which of the two errors was set.
  if (!e->Test()) return "-";
  StrBuf b;
  e->Fmt(b);
  return Text(b);
}

// A command that asks to be cancelled the way "how" says and writes what
// it saw to "cancel.out".
void CancelCommand(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  std::string how = Text(*rh->GetVar("how"));
  std::string out;
  if (how == "restart") {
    // Raising the count in this process looks to the command like a restart that was asked for
    // after it began.
    rh->GetRhService()->SetRestartCount(rh->GetRhService()->RestartCount() + 1);
  } else if (how == "client") {
    // Tell the client to go, then wait (bounded) for it to have gone.
    rh->Invoke("state");
    // The "state" message must leave now: the client goes away once it has read it, and the loop
    // below waits for that.
    rh->FlushTransport();
    // At most 2000 waits of 5 ms, about ten seconds, so a client that stays cannot hang the test.
    for (int i = 0; i < 2000 && rh->GetKeepAlive()->IsAlive(); ++i) usleep(5000);
    // Asked without looking at the client first: the connection is already gone, and the answer is
    // still 0.
    out += "nocheck=" + std::to_string(rh->Cancelled(0)) + "\n";
  }
  // The argument is 1 for "client" alone; in the other cases the cancellation has to be noticed
  // without asking about the connection.
  int r = rh->Cancelled(how == "client");
  out += "cancelled=" + std::to_string(r) + "\n";
  out += "ended=" + std::to_string(rh->Ended()) + "\n";
  out += "recv=" + ErrorText(rh->GetRecvError()) + "\n";
  out += "send=" + ErrorText(rh->GetSendError()) + "\n";
  // Goes to a file because in two of the cases no message can tell the test: the client has left,
  // or the command was ended under it.
  WriteFile("cancel.out", out);
  // A cancelled command must not run the normal ending as well; a command that was not cancelled
  // still has to.
  if (!r) rh->EndCommand(e);
}

// Writes a journalled row, then ends.
void JournalCommand(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  // Sends no "state", so whatever message the client gets comes from the ending of the command:
  // the journal position for a replica, nothing for others.
  rh->GetDm()->SetCounterInt(StrRef("probe"), 7, 1, 0, e);
  if (e->Test()) return;
  rh->EndCommand(e);
}

// Sends the client a message under flow control and waits for the window
// to drain, as commands sending files do; the client slips in a command.
void NestCommand(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  // The client's nested command arrives while FlushDuplex waits, that is, inside this handler and
  // before its EndCommand.
  rh->InvokeDuplex("client-Nest");
  rh->FlushDuplex();
  // Read after the refused inner command, to show that it did not leave the depth raised.
  rh->SetVar("nesting", rh->NestingCount());
  rh->Invoke("state");
  rh->EndCommand(e);
}

// The prologue as a request repeated on one connection asks for it,
// leaving the start before it to be kept; says whether it was.
void KeepCommand(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  // Has to come before StartCommand, which is where the decision to keep or to read again is made.
  rh->AllowStartReuse();
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  rh->SetVar("kept", rh->StartReused() ? 1 : 0);
  rh->Invoke("state");
  rh->EndCommand(e);
}

// One handler stands behind user-testcmd, user-passwd, user-ping and user-export, so differences
// in the results come from the name: an operator may run user-ping but not user-testcmd, and
// user-passwd has its arguments hidden.
const RpcDispatch kCommandTable[] = {
    {"user-journal", JournalCommand}, {"user-keep", KeepCommand},
    {"user-testcmd", Command},  {"user-passwd", Command},  {"user-ping", Command},
    {"user-export", Command},   {"user-lock", LockCommand}, {"test-held", Held},
    {"user-cancel", CancelCommand}, {"user-nest", NestCommand}, {nullptr, nullptr},
};

// A monitor that writes every call to "monitor.out" and answers the
// cancellation probe with the termination message while "terminate"
// exists.
class FileMonitor : public RhMonitor {
 public:
  // The base gets no tables, since the methods a command uses are all replaced here and write to a
  // file instead.
  FileMonitor() : RhMonitor(nullptr) {}
  bool IsAlive(Opt opt, int, Error* e) override {
    WriteFile("monitor.out", "probe " + std::to_string(opt) + "\n");
    // A file is the signal because the test can create it after the server process has started,
    // when a variable set in the test would no longer reach it.
    if (access("terminate", F_OK) == 0) {
      e->Set(MsgServer::CommandCancelled);
      return false;
    }
    return true;
  }
  void ClearTerminateCheck() override { WriteFile("monitor.out", "clear\n"); }
  // The process number, the long number and the error are left out of the file, so the expected
  // text is the same in every run.
  void Update(int, const StrPtr& user, const StrPtr& client, const StrPtr& app,
              const StrPtr& host, const StrPtr& func, const StrPtr& args, long long,
              Error*) override {
    WriteFile("monitor.out", "update " + Text(user) + " " + Text(client) + " " + Text(app) +
                                 " " + Text(host) + " " + Text(func) + " [" + Text(args) +
                                 "]\n");
  }
  void Remove(int, Error*) override { WriteFile("monitor.out", "remove\n"); }
};

RhMonitor* NewFileMonitor(DbTables*) { return new FileMonitor; }

// The one message a refused command gets before its release, after any
// password challenge.
std::string Refusal(std::vector<Seen> got) {
  // The list is taken by value so that a challenge can be dropped from it; a wrong password is
  // then compared like the other refusals.
  if (!got.empty() && got[0].func == "client-Crypto") got.erase(got.begin());
  if (got.size() != 1 || got[0].func != "client-Message") {
    // Anything but a single message gives a text naming the functions that came, so a failed
    // comparison shows what happened instead.
    std::string f;
    for (auto& s : got) f += s.func + " ";
    return "<not refused: " + f + ">";
  }
  return MessageText(got[0]);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  // The length is tested first: with a shorter s the subtraction would wrap around.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void ClientNest(Rpc* rpc, Error*) {
  // Sends every variable a command requires, so the inner command can fail for being nested and
  // not for something missing.
  for (auto& v : CommandVars("alice")) rpc->SetVar(StrRef(v.first.c_str()), StrRef(v.second.c_str()));
  rpc->Invoke("user-testcmd");
}

const RpcDispatch kNestTable[] = {{"client-Nest", ClientNest}, {nullptr, nullptr}};

class RhCommandTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    extraTables.push_back(kCommandTable);
    // Replaced before Connect, so that the served process makes its monitors with the file-writing
    // factory. The old one is kept to be put back.
    oldFactory = RhSetMonitorFactory(NewFileMonitor);
  }
  void TearDown() override {
    RhSetMonitorFactory(oldFactory);
    RhServerTest::TearDown();
    // Tunables are global to the test process, so those set by single tests are cleared here for
    // the next one.
    for (const char* t : {"server", "dm.user.noautocreate"}) qxtunable.Unset(t);
  }

  RhMonitorFactory oldFactory = nullptr;
};

// Several cases fail more than one check, and the message shows which comes first. "carol" has
// neither a protection line nor a user row and is told about the protection; "nobody" has a line,
// so the missing user is found.
TEST_F(RhCommandTest, ThePrologueRefusesWithTheFirstFailingCheck) {
  struct Case {
    const char* what;
    Vars protocol;
    const char* func;
    Vars vars;
    std::string want;
  } cases[] = {
      {"required variable missing", {}, "user-testcmd",
       {{"client", "ws"}, {"cwd", "/"}, {"user", "alice"}},
       "Operation 'user-testcmd' failed.\nRequired parameter 'os' not set!"},
      {"remote user", {}, "user-testcmd", CommandVars("remote"),
       "User 'remote' is not allowed direct access to commands."},
      // Too old comes before the unknown user and the unicode refusal.
      {"client too old", {{"client", "80"}}, "user-testcmd",
       CommandVars("nobody", {{"unicode", ""}}),
       "Client is too old to use this server.  Upgrade, please."},
      {"unicode client", {{"client", "95"}}, "user-testcmd",
       CommandVars("nobody", {{"unicode", ""}}),
       "Unicode clients require a unicode enabled server."},
      {"no protection line", {{"client", "95"}}, "user-testcmd", CommandVars("carol"),
       "Access for user 'carol' has not been enabled by 'qx protect'."},
      {"unknown user", {{"client", "95"}}, "user-testcmd", CommandVars("nobody"),
       "User nobody doesn't exist."},
      {"bad user name", {{"client", "95"}}, "user-testcmd", CommandVars("a@b"),
       "Invalid user (QXUSER) or client (QXCLIENT) name.\nRevision chars (@, #) not allowed in 'a@b'."},
      {"operator outside its list", {{"client", "95"}}, "user-testcmd",
       CommandVars("oper"), "Operator user oper may not perform operation user-testcmd"},
      {"no password, security 1", {{"client", "95"}}, "user-testcmd", CommandVars("alice"),
       "Password must be set before access can be granted."},
      {"wrong password", {{"client", "95"}}, "user-testcmd", CommandVars("bob"),
       "Vostrell password (QXPASSWD) invalid or unset."},
  };
  // Level 80 is below this and refused, 95 passes and lets the later checks speak.
  Config("minClient", "90");
  Config("minClientMessage", "Upgrade, please.");
  Config("security", "1");
  // Keeps "nobody" from being created as a user on first use, which would make the unknown-user
  // case pass.
  qxtunable.Set("dm.user.noautocreate=1");
  AddUser("alice");
  AddUser("bob", "secret");
  AddUser("oper", nullptr, kDmUserOperator);
  Protect({"alice", "bob", "oper", "nobody"});
  // Has the length of a real answer but does not depend on the token, so bob's password check
  // fails.
  cryptoAnswer = [](const std::string&) { return std::string("0123456789ABCDEF0123456789ABCDEF"); };

  for (auto& c : cases) {
    // A new connection for each case, since the protocol level is fixed when connecting and a
    // checked caller would carry over.
    Connect(c.protocol);
    EXPECT_EQ(Refusal(Call(c.func, c.vars)), c.want) << c.what;
    // The refusal ended the command: the next one is not taken as nested.
    EXPECT_EQ(Refusal(Call(c.func, c.vars)), c.want) << c.what;
    EXPECT_EQ(Finish(), 0) << c.what;
  }
}

// The counterpart of the operator case above: the same kind of user is let through for a command
// on its list, and its type is seen in the handler.
TEST_F(RhCommandTest, AnOperatorRunsItsOwnCommands) {
  AddUser("oper", nullptr, kDmUserOperator);
  Connect();
  std::vector<Seen> got = Call("user-ping", CommandVars("oper"));
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"state"}));
  EXPECT_EQ(got[0].Var("usertype"), std::to_string(kDmUserOperator));
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhCommandTest, LowLogSpaceStopsTheCommandAtItsStart) {
  env.Update("QXLOG", "log");
  { std::ofstream touch("log"); }
  // More than any test machine has free, so the check fails whatever the disk.
  Config("filesys.QXLOG.min", "999999999G");
  AddUser("alice");
  Connect({{"client", "80"}});
  std::string got = Refusal(Call("user-testcmd", CommandVars("alice")));
  // A match at position 0 means the text starts so; the free space that follows differs between
  // machines and is not compared.
  EXPECT_EQ(got.rfind("The filesystem 'QXLOG' has only ", 0), 0u) << got;
  EXPECT_NE(got.find("but the server configuration requires at least"), std::string::npos)
      << got;
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhCommandTest, TheStartLineNamesTheCallerAndHidesPasswords) {
  env.Update("QXLOG", "log");
  // Level 2 also writes the completion line of every command.
  qxtunable.Set("server=2");
  AddUser("alice");
  Connect({{"client", "80"}});
  // Variables with an empty name are the command's arguments, in order; here they end the start
  // line as "one two".
  Vars vars = CommandVars("alice", {{"prog", "tool"}, {"version", "2.1"},
                                    {"", "one"}, {"", "two"}});
  std::vector<Seen> got = Call("user-testcmd", vars);
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"state"}));
  std::string line = got[0].Var("startLine");
  EXPECT_TRUE(EndsWith(line, " alice@ws 127.0.0.1 [tool/2.1] 'user-testcmd one two'")) << line;
  // yyyy/mm/dd hh:mm:ss pid N
  EXPECT_EQ(line[4], '/');
  // Date and time fill the first 19 characters, so " pid " takes 19 to 23 and the process number
  // starts at 24.
  EXPECT_EQ(line.substr(19, 5), " pid ");
  EXPECT_EQ(line.substr(24, std::to_string(child).size()), std::to_string(child));

  got = Call("user-passwd", CommandVars("alice", {{"", "secret"}, {"", "newer"}}));
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"state"}));
  line = got[0].Var("startLine");
  // One marker stands for both arguments, so not even their number is shown.
  EXPECT_TRUE(EndsWith(line, "[tool/2.1] 'user-passwd  (hidden)'")) << line;

  got = Call("user-passwd", CommandVars("alice"));
  line = got[0].Var("startLine");
  // Without arguments there is nothing to hide, and the marker is left out.
  EXPECT_TRUE(EndsWith(line, "[tool/2.1] 'user-passwd'")) << line;
  // Ends the server process before the log is read, so the completion lines are in it.
  EXPECT_EQ(Finish(), 0);

  // The log holds the lines, never the password given as an argument.
  std::string log = Contents("log");
  EXPECT_NE(log.find("'user-testcmd one two'"), std::string::npos) << log;
  EXPECT_NE(log.find("'user-passwd  (hidden)'"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_NE(log.find(" completed "), std::string::npos) << log;
}

TEST_F(RhCommandTest, ALongMessageIsRefusedUntilACommandIsAccepted) {
  env.Update("QXLOG", "log");
  AddUser("alice");
  // 17 << 20 is 17825792 bytes, one MiB above the 16777216 accepted before a command has been.
  const std::string big(17 << 20, 'a');
  // Moving that much takes a while on a loaded machine.
  childAlarm = 120;

  // Before any command: the connection ends unread, and the log says why.
  Connect({{"client", "80"}});
  std::vector<Seen> got = Call("user-testcmd", CommandVars("alice", {{"", big}}));
  EXPECT_TRUE(got.empty());
  // A refused length closes the connection, but the server process still ends normally with status
  // 0.
  EXPECT_EQ(Finish(), 0);
  std::string log = Contents("log");
  EXPECT_NE(log.find("Connection from 127.0.0.1 broken."), std::string::npos) << log;
  EXPECT_NE(log.find(" bytes refused; at most 16777216 bytes are accepted before a command is."),
            std::string::npos)
      << log;

  // A command that needs no checked caller lifts nothing; one that does
  // lets the frame's full length through.
  Connect({{"client", "80"}});
  // Kind 2 starts a command without a checked caller; it succeeds, and the plain command after it
  // is the one that lifts the limit.
  got = Call("user-testcmd", CommandVars("alice", {{"kind", "2"}}));
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"state"}));
  got = Call("user-testcmd", CommandVars("alice"));
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"state"}));
  // The same size that ended the first connection, now on one where a caller has been checked.
  got = Call("user-testcmd", CommandVars("alice", {{"", big}}));
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"state"}));
  EXPECT_EQ(Finish(), 0);
}

// "api" counts only when the program calls itself "qx"; otherwise the "client" level is used. So
// 99999 from "other" or from no program at all gives 80 and no streams, while "qx" with 70 gets
// 70, also without streams.
TEST_F(RhCommandTest, TheApiLevelOfTheCommandLineClientTurnsStreamsOn) {
  struct Case {
    const char* prog;  // null: none sent
    Vars protocol;
    const char* api;
    const char* streams;
  } cases[] = {
      {"qx", {{"client", "80"}, {"api", "99999"}}, "99999", "1"},
      {"other", {{"client", "80"}, {"api", "99999"}}, "80", "0"},
      {nullptr, {{"client", "80"}, {"api", "99999"}}, "80", "0"},
      {"qx", {{"client", "80"}, {"api", "70"}}, "70", "0"},
      {"other", {{"client", "80"}}, "80", "0"},
  };
  AddUser("alice");
  for (auto& c : cases) {
    Connect(c.protocol);
    Vars more;
    if (c.prog) more.push_back({"prog", c.prog});
    std::vector<Seen> got = Call("user-testcmd", CommandVars("alice", more));
    ASSERT_EQ(Funcs(got), (std::vector<std::string>{"state"})) << (c.prog ? c.prog : "-");
    EXPECT_EQ(got[0].Var("api"), c.api) << (c.prog ? c.prog : "-");
    EXPECT_EQ(got[0].Var("streams"), c.streams) << (c.prog ? c.prog : "-");
    EXPECT_EQ(Finish(), 0);
  }

  // "enableStreams" and "tag" of the command itself.
  Connect({{"client", "80"}});
  // Both are flags: being present turns them on, and their value is empty. This client is at level
  // 80, which gave no streams in the table above.
  std::vector<Seen> got =
      Call("user-testcmd", CommandVars("alice", {{"enableStreams", ""}, {"tag", ""}}));
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"state"}));
  EXPECT_EQ(got[0].Var("streams"), "1");
  EXPECT_EQ(got[0].Var("tagged"), "1");
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhCommandTest, CommandsCountAndTheEndReleasesServerLocks) {
  AddUser("alice");
  Connect({{"client", "80"}});
  std::vector<Seen> got = Call("user-lock", CommandVars("alice"));
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"state"}));
  EXPECT_EQ(got[0].Var("held"), "1");
  // Using at(0) makes a missing answer fail the test with an exception instead of reading past the
  // list.
  Seen held = Call("test-held").at(0);
  EXPECT_EQ(held.Var("held"), "0");
  EXPECT_EQ(held.Var("nesting"), "0");

  got = Call("user-testcmd", CommandVars("alice"));
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"state"}));
  // Back at 1 for the second command, so the first one's ending lowered the depth.
  EXPECT_EQ(got[0].Var("nesting"), "1");
  // Two, not three: "test-held" ran between them without StartCommand and is not counted.
  EXPECT_EQ(got[0].Var("commands"), "2");
  EXPECT_EQ(Finish(), 0);

  // Another connection can take the lock the first one held.
  ServerLocks other(settings);
  Error e;
  other.Lock(StrRef("clients"), StrRef("ws"), 1, &e);
  EXPECT_FALSE(e.Test()) << Messages(e);
}

// The answer a client that knows password gives to the challenge token.
std::string ChallengeAnswer(const std::string& password, const std::string& token) {
  // The answer is the digest of the token followed by the password's digest. The order counts, and
  // the password itself never goes over the connection.
  MD5 pw;
  pw.Update(StrRef(password.c_str()));
  StrBuf digest;
  pw.Final(digest);
  MD5 answer;
  answer.Update(StrRef(token.c_str()));
  answer.Update(digest);
  StrBuf out;
  answer.Final(out);
  return Text(out);
}

TEST_F(RhCommandTest, ACorrectPasswordIsAskedForOncePerConnection) {
  AddUser("bob", "secret");
  cryptoAnswer = [](const std::string& token) { return ChallengeAnswer("secret", token); };
  Connect({{"client", "80"}});
  std::vector<Seen> got = Call("user-testcmd", CommandVars("bob"));
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"client-Crypto", "state"}));
  EXPECT_EQ(got[0].Var("confirm"), "crypto");
  // The length alone is checked, as the token is made by the server.
  EXPECT_EQ(got[0].Var("token").size(), 32u);
  // The second command gets no challenge: what the first one proved holds for the connection.
  got = Call("user-testcmd", CommandVars("bob"));
  EXPECT_EQ(Funcs(got), (std::vector<std::string>{"state"}));
  EXPECT_EQ(Finish(), 0);
}

// The password the client answers challenges with.
std::string keptPromptPassword;

// Reads the global when the challenge comes, so a step can change the password in the middle of
// the test and the client answers with the new one.
std::string KeptPromptAnswer(const std::string& token) { return ChallengeAnswer(keptPromptPassword, token); }

// What one start proved is kept for the next of the same caller only while
// the rows it read stand: a change by another process to the protections
// or to the user's own row, or another caller, makes the start read again.
TEST_F(RhCommandTest, AKeptPrologueLastsOnlyWhileTheRowsItReadStand) {
  AddUser("bob", "secret");
  AddUser("alice");
  Protect({"alice", "bob"});
  keptPromptPassword = "secret";
  cryptoAnswer = KeptPromptAnswer;
  Connect({{"client", "80"}});
  // The tables a start reads exist once one start ran.
  std::vector<Seen> got = Call("user-keep", CommandVars("bob"));
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"client-Crypto", "state"}));
  // The first start may itself have created tables, so this second one only settles the
  // connection; whether it was kept is left unchecked.
  got = Call("user-keep", CommandVars("bob"));
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"state"}));
  // Each step depends on the ones before. After a change the start is read again ("0") and the
  // next one is kept ("1"). The step with alice replaces bob's kept start, so bob gets "0" on his
  // return, though without a new challenge.
  const struct {
    std::function<void()> change;  // by another process, before the call
    const char* user;
    std::vector<std::string> funcs;
    const char* kept;  // null: refused with refusal
    const char* refusal = "";
  } steps[] = {
      {nullptr, "bob", {"state"}, "1"},
      {nullptr, "bob", {"state"}, "1"},
      {[&] { Protect({"alice"}); }, "bob", {}, nullptr,
       "Access for user 'bob' has not been enabled by 'qx protect'."},
      {[&] { Protect({"alice", "bob"}); }, "bob", {"state"}, "0"},
      {nullptr, "bob", {"state"}, "1"},
      // A new password: the row is read again and the user proves it anew.
      {[&] {
         AddUser("bob", "changed");
         keptPromptPassword = "changed";
       },
       "bob", {"client-Crypto", "state"}, "0"},
      {nullptr, "bob", {"state"}, "1"},
      {nullptr, "alice", {"state"}, "0"},
      {nullptr, "bob", {"state"}, "0"},
      {nullptr, "bob", {"state"}, "1"},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    // Runs in the test's own process, so the server can learn of the change from the tables alone.
    if (steps[i].change) steps[i].change();
    got = Call("user-keep", CommandVars(steps[i].user));
    if (!steps[i].kept) {
      EXPECT_EQ(Refusal(got), steps[i].refusal);
      // A refused step has no "state" message to take "kept" from.
      continue;
    }
    ASSERT_EQ(Funcs(got), steps[i].funcs);
    // The last message is taken because a challenge may come before the "state".
    EXPECT_EQ(got.back().Var("kept"), steps[i].kept);
  }
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhCommandTest, ARestartEndsTheRunningCommand) {
  AddUser("alice");
  Connect({{"client", "80"}});
  std::vector<Seen> got = Call("user-cancel", CommandVars("alice", {{"how", "restart"}}));
  // The command was ended from inside: its release came, nothing else.
  EXPECT_TRUE(got.empty()) << Funcs(got).size();
  EXPECT_EQ(Finish(), 0);
  // Asking for the cancellation also ended the command (ended=1), with the reason left as the
  // receive error. The handler therefore skipped EndCommand.
  EXPECT_EQ(Contents("cancel.out"),
            "cancelled=1\nended=1\nrecv=Command terminated by 'qx monitor terminate'.\nsend=-\n");
}

TEST_F(RhCommandTest, AClientThatWentAwayCancelsOnlyWhenAskedAbout) {
  AddUser("alice");
  Connect({{"client", "80"}});
  for (auto& v : CommandVars("alice", {{"how", "client"}}))
    client->SetVar(StrRef(v.first.c_str()), StrRef(v.second.c_str()));
  // Sent by hand instead of through Call, because the client has to leave in the middle of the
  // command and not wait for its release.
  client->Invoke("user-cancel");
  // Leave once the command has started.
  // The server's protocol message may come first.
  std::vector<Seen> got;
  // Reads at most three times, and stops at once if the connection is lost.
  for (int i = 0; i < 3 && got.empty() && !client->Dropped(); ++i) got = Next();
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"state"}));
  // The client's close waits for the server's, which waits for the client
  // to be gone: only briefly, or both wait out the longer bound.
  qxtunable.Set("net.maxwait=1");
  client->Disconnect();
  int status = 0;
  waitpid(child, &status, 0);
  // Marks the process as already waited for, so that the fixture does not wait for it again.
  child = -1;
  EXPECT_EQ(status, 0);
  // The client was gone when "nocheck" was taken, yet it is 0; the second question, which does ask
  // about the client, gives 1. Unlike a restart, this leaves ended=0.
  EXPECT_EQ(Contents("cancel.out"),
            "nocheck=0\ncancelled=1\nended=0\n"
            "recv=Command terminated by 'qx monitor terminate'.\nsend=-\n");
}

TEST_F(RhCommandTest, TheMonitorRowFollowsTheCommand) {
  // Level 1 removes the row when a command ends; level 2 keeps it and marks it IDLE. In both the
  // end of the connection removes it.
  struct Case {
    const char* level;
    std::string ending;
  } cases[] = {
      {"1", "remove\n"},
      {"2", "update alice ws tool/2.1 127.0.0.1 IDLE [none]\n"},
  };
  AddUser("alice");
  for (auto& c : cases) {
    // The monitor appends to its file, so the output of the case before has to go first.
    unlink("monitor.out");
    Config("monitor", c.level);
    Connect({{"client", "80"}});
    Vars vars = CommandVars("alice", {{"prog", "tool"}, {"version", "2.1"}, {"", "x"}});
    ASSERT_EQ(Funcs(Call("user-testcmd", vars)), (std::vector<std::string>{"state"}));
    ASSERT_EQ(Funcs(Call("user-testcmd", vars)), (std::vector<std::string>{"state"}));
    EXPECT_EQ(Finish(), 0);
    std::string command = "update alice ws tool/2.1 127.0.0.1 user-testcmd [x]\n";
    // The second command reuses the monitor; the connection's end drops
    // the row.
    EXPECT_EQ(Contents("monitor.out"),
              command + c.ending + "clear\n" + command + c.ending + "remove\n")
        << c.level;
  }
}

TEST_F(RhCommandTest, ATerminatedCommandEndsAndLaterCommandsAreRefused) {
  Config("monitor", "1");
  AddUser("alice");
  Connect({{"client", "80"}});
  { std::ofstream mark("terminate"); }
  // "monitor" matches neither special case in the handler, so it goes straight to Cancelled and
  // the probe finds the "terminate" file made above.
  std::vector<Seen> got = Call("user-cancel", CommandVars("alice", {{"how", "monitor"}}));
  EXPECT_EQ(Refusal(got), "Command terminated by 'qx monitor terminate'.");
  // The terminated command never reached EndCommand, so the connection still takes it as running
  // and refuses the next one as nested.
  EXPECT_EQ(Refusal(Call("user-testcmd", CommandVars("alice"))),
            "Command user-cancel was unexpectedly interrupted by command user-testcmd");
  EXPECT_EQ(Finish(), 0);
  // Here both errors are empty, unlike after a restart: the reason came from the monitor and went
  // to the client as a message.
  EXPECT_EQ(Contents("cancel.out"), "cancelled=1\nended=1\nrecv=-\nsend=-\n");
}

TEST_F(RhCommandTest, TheClientWorkspaceDecidesStreamsAndCompression) {
  AddUser("alice");
  {
    DmContext dm(DmtTableList());
    Error e;
    DmrDomain s;
    s.DOname = "sws";
    s.DOtype = 'c';
    s.DOowner = "alice";
    s.DOmount = "/home/ws";
    s.DOstream = "//streams/main";
    dm.PutDomain(s, 1, &e);
    DmrDomain z;
    z.DOname = "zws";
    z.DOtype = 'c';
    z.DOowner = "alice";
    z.DOmount = "/home/ws";
    z.DOoptions = 0x20;
    dm.PutDomain(z, 1, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // Written out because CommandVars names the workspace "ws", and the point here is the workspace
  // itself.
  Vars stream = {{"client", "sws"}, {"cwd", "/home/ws"}, {"os", "UNIX"}, {"user", "alice"}};
  Connect({{"client", "80"}});
  EXPECT_EQ(Refusal(Call("user-testcmd", stream)),
            "Client 'sws' requires an application that can fully support streams.");
  // The one difference from the refused call, so the acceptance that follows is due to this flag.
  stream.push_back({"enableStreams", ""});
  EXPECT_EQ(Funcs(Call("user-testcmd", stream)), (std::vector<std::string>{"state"}));
  EXPECT_EQ(Finish(), 0);

  // A proxy compresses for its clients; a direct client's connection is
  // compressed from here on and still carries the command's output.
  Vars zipped = {{"client", "zws"}, {"cwd", "/home/ws"}, {"os", "UNIX"}, {"user", "alice"}};
  // With "proxy" set, the server asks the proxy to compress through a message of its own, which is
  // seen before the command's output.
  Connect({{"client", "80"}, {"proxy", "2"}});
  EXPECT_EQ(Funcs(Call("user-testcmd", zipped)),
            (std::vector<std::string>{"px-ClientCompress", "state"}));
  EXPECT_EQ(Finish(), 0);
  Connect({{"client", "80"}});
  EXPECT_EQ(Funcs(Call("user-testcmd", zipped)), (std::vector<std::string>{"state"}));
  // The second command shows that a connection already compressed is still usable and can start
  // another command for the same workspace.
  EXPECT_EQ(Funcs(Call("user-testcmd", zipped)), (std::vector<std::string>{"state"}));
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhCommandTest, ATrackedConnectionGetsItsReportAfterTheCommand) {
  AddUser("alice");
  Connect({{"client", "80"}, {"track", ""}});
  std::vector<Seen> got = Call("user-testcmd", CommandVars("alice"));
  // The report follows the handler's own "state", so it is written as the command ends. Its
  // figures vary, and only the fixed parts are compared.
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"state", "client-OutputText"}));
  EXPECT_EQ(got[1].Var("data").rfind("--- ", 0), 0u) << got[1].Var("data");
  EXPECT_NE(got[1].Var("data").find("--- rpc msgs/size in+out "), std::string::npos)
      << got[1].Var("data");
  EXPECT_EQ(Finish(), 0);

  // Untracked: no report.
  Connect({{"client", "80"}});
  EXPECT_EQ(Funcs(Call("user-testcmd", CommandVars("alice"))),
            (std::vector<std::string>{"state"}));
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhCommandTest, EachWatchedCommandWritesItsStartAndEndEvents) {
  Config("serverlog.file.1", "commands.csv");
  Config("serverlog.events.1", "command-start,command-end");
  qxtunable.Set("server=1");
  AddUser("alice");
  Connect({{"client", "80"}});
  ASSERT_EQ(Funcs(Call("user-testcmd", CommandVars("alice"))),
            (std::vector<std::string>{"state"}));
  EXPECT_EQ(Finish(), 0);
  std::string log = Contents("commands.csv");
  std::vector<std::string> lines;
  // Takes complete lines only; text after the last newline would not be counted as an event.
  for (size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(log.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 2u) << log;
  // The number that opens a line tells the events apart: here 0 for the start and 2 for the end,
  // in that order.
  EXPECT_EQ(lines[0].rfind("0,", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("2,", 0), 0u) << lines[1];
  for (auto& l : lines) EXPECT_NE(l.find(",alice,ws,user-testcmd,"), std::string::npos) << l;
}

TEST_F(RhCommandTest, AnAddressTheClientReportsIsNeverLoggedAsItsOwn) {
  env.Update("QXLOG", "log");
  Config("serverlog.file.1", "commands.csv");
  Config("serverlog.events.1", "command-start");
  Config("monitor", "2");
  qxtunable.Set("server=1");
  AddUser("alice");
  // The client claims an address that is not its own, to see which of the two reaches the start
  // line, the log, the event file and the monitor.
  Connect({{"client", "80"}, {"ipaddr", "10.9.9.9"}});
  std::vector<Seen> got = Call("user-testcmd", CommandVars("alice"));
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"state"}));
  std::string line = got[0].Var("startLine");
  EXPECT_NE(line.find(" alice@ws 127.0.0.1 ["), std::string::npos) << line;
  // Gone without a release: the connection is logged as broken. (The
  // client's close waits for the server's only briefly.)
  qxtunable.Set("net.maxwait=1");
  // Drops the connection without the usual goodbye, which makes the server log it as broken, with
  // an address that can be checked.
  client.reset();
  int status = -1;
  waitpid(child, &status, 0);
  child = -1;
  EXPECT_EQ(status, 0);

  std::string log = Contents("log"), csv = Contents("commands.csv"),
              monitor = Contents("monitor.out");
  EXPECT_NE(log.find("Connection from 127.0.0.1 broken."), std::string::npos) << log;
  EXPECT_NE(csv.find(",user-testcmd,127.0.0.1,"), std::string::npos) << csv;
  EXPECT_NE(monitor.find(" 127.0.0.1 user-testcmd "), std::string::npos) << monitor;
  // Every text that names an address is searched, the start line sent to the client included.
  for (const std::string* text : {&line, &log, &csv, &monitor})
    EXPECT_EQ(text->find("10.9.9.9"), std::string::npos) << *text;
}

TEST_F(RhCommandTest, AReplicaIsToldHowFarTheJournalGot) {
  AddUser("alice");
  Connect({{"client", "80"}, {"replica", "1"}});
  std::vector<Seen> got = Call("user-journal", CommandVars("alice"));
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"journalWait"}));
  std::string pos = got[0].Var("pos");
  // The position has two parts separated by a slash, and the second is the offset in the journal,
  // taken below as a number.
  size_t slash = pos.find('/');
  ASSERT_NE(slash, std::string::npos) << pos;
  EXPECT_GT(std::stoll(pos.substr(slash + 1)), 0) << pos;
  // Nothing written since: no position.
  EXPECT_TRUE(Call("user-testcmd", CommandVars("alice")).size() == 1);
  EXPECT_EQ(Finish(), 0);
  // Compared after the server has ended: the offset equals the size of the whole file, so it
  // pointed just past the row, and the second command wrote nothing.
  EXPECT_EQ(std::stoll(pos.substr(slash + 1)), static_cast<long long>(Contents("journal").size()))
      << pos;

  // An ordinary client is not told.
  Connect({{"client", "80"}});
  // The same command writes its row here too, but without "replica" the client gets no message at
  // all.
  EXPECT_TRUE(Call("user-journal", CommandVars("alice")).empty());
  EXPECT_EQ(Finish(), 0);
}

}  // namespace

TEST_F(RhCommandTest, ACommandInsideACommandIsRefusedAndLeavesNoTrace) {
  AddUser("alice");
  // Adds the client's answer to "client-Nest", which sends the inner command while the outer one
  // waits.
  clientTables.push_back(kNestTable);
  Connect({{"client", "80"}});
  std::vector<Seen> got = Call("user-nest", CommandVars("alice"));
  // The refusal of the inner command comes first and the outer one still finishes with its own
  // "state".
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"client-Message", "state"}));
  EXPECT_EQ(MessageText(got[0]),
            "Command user-nest was unexpectedly interrupted by command user-testcmd");
  EXPECT_EQ(got[1].Var("nesting"), "1");

  // The refused inner command does not count: the next one runs at the top.
  got = Call("user-testcmd", CommandVars("alice"));
  ASSERT_EQ(Funcs(got), (std::vector<std::string>{"state"}));
  // Depth 1 again: had the refused command been counted, this one would run at 2 or be refused
  // itself.
  EXPECT_EQ(got[0].Var("nesting"), "1");
  EXPECT_EQ(Finish(), 0);
}
