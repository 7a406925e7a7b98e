#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "net/netendpoint.h"
#include "net/nettransport.h"
#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/rh/rh.h"
#include "server/rh/rhdispatch.h"
#include "server/rh/rhservice.h"
#include "support/error.h"
#include "support/md5.h"
#include "support/msgclient.h"
#include "support/msgserver.h"
#include "support/msgsupp.h"
#include "support/strdict.h"
#include "support/tunable.h"
#include "support/version.h"
#include "tests/server/dm/dmtest.h"
#include "tests/server/rh/rhtest.h"

namespace {


const char kIllegal[] = "Illegal command usage.  Try 'qx help' for info.";
const char kRestricted[] = "Replica does not support this command.";

std::string V(Rpc* rpc, const char* name) {
  StrPtr* p = rpc->GetVar(name);
  return p ? std::string(p->Text(), p->Length()) : std::string();
}

Rh* AsRh(Rpc* rpc) { return static_cast<Rh*>(rpc); }

// The text of an error whatever form it arrived in.
std::string ErrorText(const Seen& s) {
  Error e;
  if (s.func == "client-HandleError") {
    std::string d = s.Var("data");
    if (!e.UnMarshall0(StrRef(d.data(), static_cast<int>(d.size())))) return "<bad>";
  } else if (s.func == "client-Message") {
    return MessageText(s);
  } else {
    return s.Var("data");
  }
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

void SetKind(Error& e, const std::string& kind) {
  if (kind == "warn") e.Set(MsgSupp::NoTransVar) << "arg" << "value";
  if (kind == "info") e.Set(MsgClient::ResolveManually);
  if (kind == "info0") e.Set(MsgClient::TrustNotSsl);
  if (kind == "two") {
    e.Set(MsgSupp::NoTransVar) << "arg" << "value";
    e.Set(MsgClient::TrustNotSsl);
  }
}

// Server side: reports an error of the kind asked, then says whether it
// was cleared.
void Report(Rpc* rpc, Error*) {
  Error e;
  SetKind(e, V(rpc, "kind"));
  AsRh(rpc)->ReportError(&e);
  rpc->SetVar("cleared", e.IsEmpty());
  rpc->Invoke("test-done");
  rpc->Release();
}

void Output(Rpc* rpc, Error*) {
  Rh* rh = AsRh(rpc);
  std::string op = V(rpc, "op");
  Error e;
  SetKind(e, V(rpc, "kind"));
  if (op == "text") rh->OutputText(StrRef("plain words"));
  if (op == "errortext") rh->OutputErrorText(&e);
  if (op == "pause") rh->ErrorPause(&e);
  if (op == "errorvar") {
    rh->SetErrorVar("err", &e);
    rpc->SetVar("left", e.IsEmpty() ? 0 : 1);
    rpc->Invoke("test-done");
  }
  if (op == "messagevar") {
    rh->SetMessageVar("msg", MsgServer::ReplicaRestricted);
    rpc->Invoke("test-done");
  }
  rpc->Release();
}

// Signs the callback named by "name" with "state" and "text" and hands
// the client what it is to echo.
void Sign(Rpc* rpc, Error*) {
  Rh* rh = AsRh(rpc);
  int state = atoi(V(rpc, "state").c_str());
  std::string text = V(rpc, "text");
  StrRef t(text.c_str());
  rh->SetSignedFunc2(V(rpc, "name").c_str(), state, state ? &t : nullptr);
  if (state) {
    rh->SetVar("state", state);
    rh->SetVar("user", t);
  }
  rh->Invoke("client-Signed");
  rh->Release();
}

// A callback handler: its first step is the signature check.
void Callback(Rpc* rpc, Error* e) {
  Rh* rh = AsRh(rpc);
  rh->CheckSignedFunc2("dm-TestBack", e);
  if (e->Test()) return;
  rh->OutputText(StrRef("accepted"));
  rh->Release();
}

void Resend(Rpc* rpc, Error*) {
  Rh* rh = AsRh(rpc);
  rh->ResendClientVars();
  rh->SetServerAddress();
  rh->Invoke("test-done");
  rh->Release();
}

const RpcDispatch kOutputTable[] = {
    {"test-report", Report}, {"test-output", Output}, {"test-sign", Sign},
    {"dm-TestBack", Callback}, {"test-resend", Resend}, {nullptr, nullptr},
};

class RhOutputTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    extraTables.push_back(kOutputTable);
  }

  // The signed variables the server handed out.
  Vars SignedBy(const Vars& sign) {
    std::vector<Seen> got = Call("test-sign", sign);
    EXPECT_EQ(Funcs(got), std::vector<std::string>{"client-Signed"});
    Vars out;
    if (got.empty()) return out;
    for (const char* n : {"func2", "state", "user"})
      if (got[0].Has(n)) out.push_back({n, got[0].Var(n)});
    return out;
  }

  // "accepted", or the text of the error the callback got.
  std::string Answer(const Vars& echo) {
    std::vector<Seen> got = Call("dm-TestBack", echo);
    if (got.size() != 1) return "<" + std::to_string(got.size()) + " messages>";
    if (got[0].func == "client-OutputText") return got[0].Var("data");
    return ErrorText(got[0]);
  }
};

TEST_F(RhOutputTest, ErrorsReachTheClientInTheFormOfItsLevel) {
  struct Case {
    const char* level;
    const char* kind;
    const char* func;
    bool warningVar;
    const char* levelVar;  // "level" expected, or null for none
  } cases[] = {
      {"1", "warn", "client-OutputError", true, nullptr},
      {"6", "warn", "client-OutputError", true, nullptr},
      {"7", "warn", "client-HandleError", false, nullptr},
      {"53", "warn", "client-HandleError", false, nullptr},
      {"0", "warn", "client-Message", false, nullptr},
      {"54", "warn", "client-Message", false, nullptr},
      {"70", "warn", "client-Message", false, nullptr},
      {"20", "info", "client-OutputInfo", false, "34"},
      {"20", "info0", "client-OutputInfo", false, nullptr},
      {"60", "info", "client-Message", false, nullptr},
  };
  for (auto& c : cases) {
    std::string what = std::string("level ") + c.level + " " + c.kind;
    Connect({{"client", c.level}});
    std::vector<Seen> got = Call("test-report", {{"kind", c.kind}});
    ASSERT_EQ(Funcs(got), (std::vector<std::string>{c.func, "test-done"})) << what;
    EXPECT_EQ(got[0].Has("warning"), c.warningVar) << what;
    if (c.levelVar) {
      EXPECT_EQ(got[0].Var("level"), c.levelVar) << what;
    } else {
      EXPECT_FALSE(got[0].Has("level")) << what;
    }
    std::string text = ErrorText(got[0]);
    if (std::string(c.kind) == "warn") {
      std::string want = "No Translation for parameter 'arg' value 'value'!";
      if (std::string(c.func) == "client-OutputError") want += "\n";
      EXPECT_EQ(text, want) << what;
    } else if (std::string(c.kind) == "info") {
      EXPECT_EQ(text, "Must resolve manually.") << what;
    }
    EXPECT_EQ(got[1].Var("cleared"), "1") << what;
    EXPECT_EQ(Finish(), 0) << what;
  }
}

TEST_F(RhOutputTest, ErrorsCarryTheFormatsOfTheClientsLanguage) {
  {
    DmContext dm(DmtTableList());
    DmrMessage m;
    m.MSlang = "fr";
    m.MSid = MsgSupp::NoTransVar.UniqueCode();
    m.MSmsg = "Pas de traduction pour '%arg%'.";
    PutRow(dm.Tables(), kDmtTabMessage, m);
  }
  const char kLocal[] = "Pas de traduction pour 'arg'.";
  Connect({{"client", "60"}});
  struct Case {
    const char* language;
    const char* want;
  } cases[] = {{"fr", kLocal}, {"de", nullptr}, {nullptr, nullptr}};
  for (auto& c : cases) {
    std::string what = c.language ? c.language : "no language";
    Vars vars = {{"kind", "warn"}};
    if (c.language) vars.push_back({"language", c.language});
    std::vector<Seen> got = Call("test-report", vars);
    ASSERT_EQ(Funcs(got), (std::vector<std::string>{"client-Message", "test-done"})) << what;
    EXPECT_EQ(got[0].Has("lfmt0"), c.want != nullptr) << what;
    if (c.want) {
      EXPECT_EQ(ErrorText(got[0]), c.want) << what;
    }

    vars = {{"op", "errorvar"}, {"kind", "warn"}};
    if (c.language) vars.push_back({"language", c.language});
    got = Call("test-output", vars);
    ASSERT_EQ(Funcs(got), std::vector<std::string>{"test-done"}) << what;
    std::string packed = got[0].Var("err");
    Error e;
    ASSERT_TRUE(e.UnMarshall2(StrRef(packed.data(), static_cast<int>(packed.size())))) << what;
    StrBuf b;
    e.Fmt(b);
    EXPECT_STREQ(b.Text(), c.want ? c.want : "No Translation for parameter 'arg' value 'value'!")
        << what;
  }
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhOutputTest, TextOutputEndsEveryMessageWithANewline) {
  const std::string two =
      "Only SSL connections require trust\nNo Translation for parameter 'arg' value 'value'!\n";
  struct Case {
    const char* op;
    const char* func;
    std::string data;
  } cases[] = {
      {"text", "client-OutputText", "plain words"},
      {"errortext", "client-OutputText", two},
      {"pause", "client-ErrorPause", two},
  };
  Connect({{"client", "20"}});
  for (auto& c : cases) {
    std::vector<Seen> got = Call("test-output", {{"op", c.op}, {"kind", "two"}});
    ASSERT_EQ(Funcs(got), std::vector<std::string>{c.func}) << c.op;
    EXPECT_EQ(got[0].Var("data"), c.data) << c.op;
  }
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhOutputTest, ErrorVariablesOnlyForClientsThatReadThem) {
  for (const char* level : {"53", "54"}) {
    bool newer = std::string(level) == "54";
    Connect({{"client", level}});
    std::vector<Seen> got = Call("test-output", {{"op", "errorvar"}, {"kind", "warn"}});
    ASSERT_EQ(Funcs(got), std::vector<std::string>{"test-done"}) << level;
    EXPECT_EQ(got[0].Has("err"), newer) << level;
    // An older client's error stays with the caller.
    EXPECT_EQ(got[0].Var("left"), newer ? "0" : "1") << level;
    if (newer) {
      std::string packed = got[0].Var("err");
      Error e;
      ASSERT_TRUE(e.UnMarshall2(StrRef(packed.data(), static_cast<int>(packed.size()))));
      StrBuf b;
      e.Fmt(b);
      EXPECT_STREQ(b.Text(), "No Translation for parameter 'arg' value 'value'!");
      EXPECT_TRUE(e.IsWarning());

      got = Call("test-output", {{"op", "messagevar"}});
      ASSERT_EQ(Funcs(got), std::vector<std::string>{"test-done"});
      packed = got[0].Var("msg");
      ASSERT_TRUE(e.UnMarshall2(StrRef(packed.data(), static_cast<int>(packed.size()))));
      e.Fmt(b);
      EXPECT_STREQ(b.Text(), kRestricted);
    }
    EXPECT_EQ(Finish(), 0);
  }
}

TEST_F(RhOutputTest, CallbacksPassOnlyAsSigned) {
  struct Case {
    const char* what;
    Vars sign;
    // Changes to what the client echoes: a value, or "-" to leave it out.
    Vars change;
    bool accepted;
  } cases[] = {
      {"as signed with state", {{"name", "dm-TestBack"}, {"state", "5"}, {"text", "bob"}}, {}, true},
      {"as signed without state", {{"name", "dm-TestBack"}}, {}, true},
      {"signed for another name", {{"name", "dm-Other"}}, {}, false},
      {"state lost", {{"name", "dm-TestBack"}, {"state", "5"}, {"text", "bob"}}, {{"state", "-"}},
       false},
      {"state changed", {{"name", "dm-TestBack"}, {"state", "5"}, {"text", "bob"}}, {{"state", "6"}},
       false},
      {"text changed", {{"name", "dm-TestBack"}, {"state", "5"}, {"text", "bob"}}, {{"user", "eve"}},
       false},
      {"state added", {{"name", "dm-TestBack"}}, {{"state", "5"}}, false},
      {"signature altered", {{"name", "dm-TestBack"}}, {{"func2", "00"}}, false},
  };
  Connect({{"client", "20"}});
  for (auto& c : cases) {
    Vars echo = SignedBy(c.sign);
    for (auto& ch : c.change) {
      bool found = false;
      for (auto it = echo.begin(); it != echo.end(); ++it) {
        if (it->first != ch.first) continue;
        found = true;
        if (ch.second == "-") echo.erase(it);
        else it->second = ch.second;
        break;
      }
      if (!found && ch.second != "-") echo.push_back(ch);
    }
    EXPECT_EQ(Answer(echo), c.accepted ? "accepted" : kIllegal) << c.what;
  }
  // Without any signature the callback does nothing either.
  EXPECT_NE(Answer({}), "accepted");
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhOutputTest, ASignatureIsMadeAfreshForEachCallback) {
  // The keyed state is reused from callback to callback: nothing of one
  // signature may carry into the next.
  Connect({{"client", "20"}});
  Vars first = SignedBy({{"name", "dm-TestBack"}});
  Vars other = SignedBy({{"name", "dm-Other"}});
  Vars again = SignedBy({{"name", "dm-TestBack"}});
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(again, first);
  EXPECT_NE(other, first);
  EXPECT_EQ(Answer(again), "accepted");
  EXPECT_EQ(Answer(first), "accepted");
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhOutputTest, ASignatureHoldsForItsLevelAndConnectionOnly) {
  Connect({{"client", "20"}});
  Vars echo = SignedBy({{"name", "dm-TestBack"}});
  // The client announces another level: the same signature no longer fits.
  client->SetVar("client", "21");
  client->Invoke("protocol");
  EXPECT_EQ(Answer(echo), kIllegal);
  client->SetVar("client", "20");
  client->Invoke("protocol");
  EXPECT_EQ(Answer(echo), "accepted");
  EXPECT_EQ(Finish(), 0);

  // Name and level are kept apart: "dm-TestBack2" at level 0 is not
  // "dm-TestBack" at level 20.
  Connect({{"client", "0"}});
  echo = SignedBy({{"name", "dm-TestBack2"}});
  client->SetVar("client", "20");
  client->Invoke("protocol");
  EXPECT_EQ(Answer(echo), kIllegal);
  EXPECT_EQ(Finish(), 0);

  // The next connection is most likely built within the same second, so
  // the seed alone would be the same.
  Connect({{"client", "20"}});
  EXPECT_EQ(Answer(echo), kIllegal);
  // Nor does a digest made from what a client can know pass.
  long long now = time(nullptr);
  for (long long t = now - 2; t <= now + 2; ++t) {
    MD5 md5;
    std::string plain = "dm-TestBack20" + std::to_string(t);
    md5.Update(plain.c_str(), static_cast<int>(plain.size()));
    StrBuf digest;
    md5.Final(digest);
    std::string upper(digest.Text());
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Answer({{"func2", upper}}), kIllegal) << t;
  }
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhOutputTest, ClientVariablesTravelAgain) {
  Connect({{"client", "20"}, {"serverAddress", "central:1666"}});
  std::vector<Seen> got = Call("test-resend", {{"client", "ws1"},
                                               {"cwd", "/home/u"},
                                               {"os", "UNIX"},
                                               {"user", "u1"},
                                               {"language", "fr"},
                                               {"host", "h1"}});
  ASSERT_EQ(Funcs(got), std::vector<std::string>{"test-done"});
  for (auto& kv : Vars{{"client", "ws1"}, {"cwd", "/home/u"}, {"os", "UNIX"}, {"user", "u1"},
                       {"language", "fr"}, {"serverAddress", "central:1666"}})
    EXPECT_EQ(got[0].Var(kv.first), kv.second) << kv.first;
  // Only the client's identity travels, and "unicode" only when sent.
  EXPECT_FALSE(got[0].Has("host"));
  EXPECT_FALSE(got[0].Has("unicode"));
  EXPECT_EQ(Finish(), 0);
}

// --- Forwarding to a master ---

// A master's command: output, then a callback the client must answer.
void MasterCommand(Rpc* rpc, Error*) {
  Rh* rh = AsRh(rpc);
  StrBuf text;
  text << "master ran " << V(rpc, "func").c_str() << " from " << rh->ClientAddress();
  rh->OutputText(text);
  rh->SetSignedFunc2("dm-FwdAnswer", 0, nullptr);
  rh->SetVar("confirm", "dm-FwdAnswer");
  rh->Invoke("client-Ask");
}

void MasterAnswer(Rpc* rpc, Error* e) {
  Rh* rh = AsRh(rpc);
  rh->CheckSignedFunc2("dm-FwdAnswer", e);
  if (e->Test()) return;
  StrBuf text;
  text << "master heard " << V(rpc, "answer").c_str();
  rh->OutputText(text);
  rh->Release();
}

// Enough output under flow control that the relay must pass the
// acknowledgements back before the master goes on.
void MasterBulk(Rpc* rpc, Error*) {
  std::string block(1500, 'x');
  for (int i = 0; i < 400; ++i) {
    rpc->SetVar("data", StrRef(block.c_str()));
    rpc->InvokeDuplex("client-OutputText");
  }
  rpc->FlushDuplex();
  rpc->Release();
}

void MasterFails(Rpc*, Error* e) { e->Set(MsgServer::ReplicaRestricted); }

// A master that never says anything: it waits until the test ends its
// process (or its alarm does), so no stall of the replica lets it speak
// first.
void MasterSilent(Rpc*, Error*) {
  for (;;) pause();
}

const RpcDispatch kMasterTable[] = {
    {"user-fwdtest", MasterCommand}, {"dm-FwdAnswer", MasterAnswer},
    {"user-fwdbulk", MasterBulk},    {"user-fwdfail", MasterFails},
    {"user-fwdsilent", MasterSilent}, {nullptr, nullptr},
};

// The replica's side of the same commands: "bits" are the command's.
void ReplicaCommand(Rpc* rpc, Error* e) {
  Rh* rh = AsRh(rpc);
  if (rh->ForwardIfReplica(atoi(V(rpc, "bits").c_str()), e)) return;
  rh->OutputText(StrRef("ran here"));
  rh->Release();
}

// The same after the command has started, kind "kind", in its workspace
// when it has one.
void ReplicaWorkspaceCommand(Rpc* rpc, Error* e) {
  Rh* rh = AsRh(rpc);
  rh->StartCommand(atoi(V(rpc, "kind").c_str()), 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(atoi(V(rpc, "bits").c_str()), e)) return;
  rh->OutputText(StrRef("ran here"));
  rh->EndCommand(e);
}

const RpcDispatch kReplicaTable[] = {
    {"user-fwdtest", ReplicaCommand},
    {"user-fwdws", ReplicaWorkspaceCommand},
    {"user-fwdbulk", ReplicaCommand},
    {"user-fwdfail", ReplicaCommand},
    {"user-fwdsilent", ReplicaCommand},
    {nullptr, nullptr},
};

// The client answers the master's question with the callback it named.
void ClientAsk(Rpc* rpc, Error* e) {
  RhRecord(rpc, e);
  std::string confirm = V(rpc, "confirm");
  rpc->CopyVars();
  rpc->SetVar("answer", "yes");
  rpc->Invoke(confirm.c_str());
}

const RpcDispatch kAskTable[] = {{"client-Ask", ClientAsk}, {nullptr, nullptr}};

const RhVersion kMasterVersion = {"QXD/" QX_VERSION_STRING("QXD"), QX_VERSION_DATE};

class RhForwardTest : public RhOutputTest {
 protected:
  void SetUp() override {
    RhOutputTest::SetUp();
    extraTables.push_back(kReplicaTable);
    clientTables.push_back(kAskTable);
  }
  void TearDown() override {
    qxtunable.Unset("rpl.forward.all");
    RhOutputTest::TearDown();
    if (masterChild > 0) {
      kill(masterChild, SIGKILL);
      waitpid(masterChild, nullptr, 0);
    }
  }

  // A second server on the same root that serves one connection in a
  // child of its own; the replica's settings point at it.
  void StartMaster() {
    Error e;
    DmServer* s = new DmServer;
    s->Configure(s, nullptr, DmtTableList(), &masterEnv, nullptr, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    master = std::make_unique<RhService>(DmtTableList(), s, &kMasterVersion, 0, nullptr,
                                         &masterEnv, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    RhAddDispatchTables(master.get(), 0);
    master->Dispatcher(kMasterTable);
    master->SetEndpoint("127.0.0.1:0", &e);
    master->Listen(&e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    std::string at(master->GetEndPoint()->GetListenAddress(NetTransport::AF_PORT)->Text());
    fflush(nullptr);
    masterChild = fork();
    ASSERT_GE(masterChild, 0);
    if (masterChild == 0) {
      alarm(30);
      Rh* rh = new Rh(master.get());
      rh->Connect(&e);
      if (!e.Test()) rh->Serve();
      delete rh;
      _exit(e.Test() ? 2 : 0);
    }
    master->Unlisten();
    env.Update("QXTARGET", at.c_str());
    masterAt = at;
  }

  int FinishMaster() {
    int status = -1;
    waitpid(masterChild, &status, 0);
    masterChild = -1;
    return status;
  }

  Enviro masterEnv;
  std::unique_ptr<RhService> master;
  int masterChild = -1;
  std::string masterAt;  // the address QXTARGET names
};

TEST_F(RhForwardTest, AForwardedCommandRunsOnTheMasterWithItsCallbacks) {
  StartMaster();
  Connect({{"client", "20"}});
  // Twice over one connection to the master, then the replica goes on.
  for (int round = 0; round < 2; ++round) {
    std::vector<Seen> got = Call("user-fwdtest", {{"bits", "258"}});
    ASSERT_EQ(Funcs(got), (std::vector<std::string>{"client-OutputText", "client-Ask",
                                                    "client-OutputText"}))
        << round;
    EXPECT_EQ(got[0].Var("data"), "master ran user-fwdtest from 127.0.0.1") << round;
    EXPECT_EQ(got[2].Var("data"), "master heard yes") << round;
  }
  EXPECT_EQ(State().func, "state");

  std::vector<Seen> got = Call("user-fwdbulk", {{"bits", "258"}});
  ASSERT_EQ(got.size(), 400u);
  EXPECT_EQ(got.back().Var("data"), std::string(1500, 'x'));

  // The master's refusal reaches the client as the master sent it.
  got = Call("user-fwdfail", {{"bits", "258"}});
  ASSERT_EQ(Funcs(got), std::vector<std::string>{"client-HandleError"});
  EXPECT_EQ(ErrorText(got[0]), kRestricted);

  EXPECT_EQ(Finish(), 0);
  // The replica's handler let its master connection go with it.
  EXPECT_EQ(FinishMaster(), 0);
}

TEST_F(RhForwardTest, OnlyForwardingCommandsOrSettingsReachTheMaster) {
  StartMaster();
  struct Case {
    const char* what;
    const char* bits;
    bool forwardAll;
    const char* first;  // the client's first message: its data or error text
  } cases[] = {
      {"allowed by the replica type", "64", false, "ran here"},
      {"writes, no forwarding", "2", false, kRestricted},
      {"writes, forward-all", "2", true, "master ran user-fwdtest from 127.0.0.1"},
  };
  for (auto& c : cases) {
    // The setting is read by the served child: one connection each.
    if (c.forwardAll) qxtunable.Set("rpl.forward.all=1");
    else qxtunable.Unset("rpl.forward.all");
    Connect({{"client", "20"}});
    std::vector<Seen> got = Call("user-fwdtest", {{"bits", c.bits}});
    ASSERT_FALSE(got.empty()) << c.what;
    EXPECT_EQ(ErrorText(got[0]), c.first) << c.what;
    EXPECT_EQ(Finish(), 0) << c.what;
  }
}

TEST_F(RhForwardTest, AReadOnlyReplicaRunsReadersAndForwardsOnlyWhenAllowed) {
  // Metadata and archives read here, a master known (that nothing serves):
  // a forwarded command fails to connect.
  UpgradeTables();
  Config("db.replication", "readonly");
  Config("lbr.replication", "readonly");
  env.Update("QXTARGET", "127.0.0.1:1");
  struct Case {
    const char* bits;
    bool forwardAll;
    const char* first;  // the client's first message, or a part of it
  } cases[] = {
      {"1", false, "ran here"},        {"17", false, "ran here"},
      {"3", false, kRestricted},       {"3", true, "connect"},
      {"51", false, kRestricted},      {"51", true, "connect"},
  };
  for (auto& c : cases) {
    if (c.forwardAll) qxtunable.Set("rpl.forward.all=1");
    else qxtunable.Unset("rpl.forward.all");
    Connect({{"client", "20"}});
    std::vector<Seen> got = Call("user-fwdtest", {{"bits", c.bits}});
    ASSERT_FALSE(got.empty()) << c.bits;
    EXPECT_NE(ErrorText(got[0]).find(c.first), std::string::npos)
        << c.bits << " " << c.forwardAll << ": " << ErrorText(got[0]);
    EXPECT_EQ(Finish(), 0) << c.bits;
  }
}

// A read-only replica with the id "rep1" whose master is known but not
// reached (a forwarded command fails to connect): what runs here for a
// workspace bound here, bound elsewhere, bound to no server, or for a
// command without one, by its needs, the server's services and settings.
TEST_F(RhForwardTest, TheWorkspacesBindingDecidesWhatRunsOnABuildServer) {
  UpgradeTables();
  Config("db.replication", "readonly");
  Config("lbr.replication", "readonly");
  env.Update("QXTARGET", "127.0.0.1:1");
  {
    FILE* f = fopen("server.id", "w");
    ASSERT_TRUE(f);
    fputs("rep1\n", f);
    fclose(f);
  }
  Workspace();
  // The needs of a sync that updates the workspace, and of a metadata write.
  const char* kSync = "531";  // 0x213
  const char* kWrite = "3";
  const char* kMayForward = "787";  // 0x313
  const long long kBuild = 0x04D;   // db-read, db-replication, bound-clients, file-replication
  const long long kBuildForwarding = kBuild | 0x020;
  struct Case {
    const char* what;
    const char* boundTo;  // the workspace's server id; null: no workspace
    int kind;
    long long services;
    const char* bits;
    bool forwardAll;
    const char* first;  // the client's first message, or a part of it
  } cases[] = {
      {"bound here", "rep1", 1, kBuild, kSync, false, "ran here"},
      {"bound here, letters differ", "REP1", 1, kBuild, kSync, false, "ran here"},
      {"bound here, not for a bound client", "rep1", 1, kBuild, kWrite, true, kRestricted},
      {"unbound", "", 1, kBuild, kSync, false, kRestricted},
      {"unbound, forward-all", "", 1, kBuild, kSync, true, "connect"},
      {"unbound, forwarding service", "", 1, kBuildForwarding, kSync, false, "connect"},
      {"unbound, may forward", "", 1, kBuild, kMayForward, false, "connect"},
      {"bound elsewhere", "other", 0, kBuild, kSync, false, kRestricted},
      {"bound elsewhere, forward-all", "other", 0, kBuild, kSync, true, "connect"},
      {"bound elsewhere, may forward", "other", 0, kBuild, kMayForward, false, "connect"},
      {"no workspace", nullptr, 0, kBuild, kSync, false, "ran here"},
      {"no workspace, no bound clients", nullptr, 0, 0x045, kSync, false, kRestricted},
      {"no workspace, not for a bound client", nullptr, 0, kBuild, kWrite, false, kRestricted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      DmContext dm(DmtTableList());
      Error e;
      DmrServer server;
      server.SVid = "rep1";
      server.SVservices = c.services;
      dm.PutServer(server, &e);
      DmrDomain ws;
      dm.GetDomain('c', StrRef("ws"), ws, 0, &e);
      ws.DOserverid = c.boundTo ? c.boundTo : "";
      dm.PutDomain(ws, 1, &e);
      ASSERT_FALSE(e.Test()) << Messages(e);
    }
    if (c.forwardAll) qxtunable.Set("rpl.forward.all=1");
    else qxtunable.Unset("rpl.forward.all");
    Connect({{"client", "80"}});
    Vars command = CommandVars("alice", {{"bits", c.bits}, {"kind", std::to_string(c.kind)}});
    if (!c.boundTo) command[0].second = "nows";  // a client with no workspace
    std::vector<Seen> got = Call("user-fwdws", command);
    ASSERT_FALSE(got.empty());
    EXPECT_NE(ErrorText(got[0]).find(c.first), std::string::npos) << ErrorText(got[0]);
    EXPECT_EQ(Finish(), 0);
  }
}

TEST_F(RhForwardTest, AnUnreachableMasterIsAnErrorOfTheCommand) {
  // Nothing listens on the port the master was given.
  StartMaster();
  kill(masterChild, SIGKILL);
  FinishMaster();
  Connect({{"client", "20"}});
  std::vector<Seen> got = Call("user-fwdtest", {{"bits", "258"}});
  ASSERT_EQ(Funcs(got), std::vector<std::string>{"client-HandleError"});
  EXPECT_NE(ErrorText(got[0]).find("connect"), std::string::npos) << ErrorText(got[0]);
  EXPECT_EQ(State().func, "state");
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhForwardTest, ASilentMasterEndsTheForwardedCommandAfterTheWait) {
  StartMaster();
  // The replica's child waits one second; this side keeps its ten.
  qxtunable.Set("net.maxwait=1");
  Connect({{"client", "20"}});
  qxtunable.Set("net.maxwait=10");
  std::vector<Seen> got = Call("user-fwdsilent", {{"bits", "258"}});
  ASSERT_EQ(Funcs(got), std::vector<std::string>{"client-HandleError"});
  EXPECT_EQ(ErrorText(got[0]),
            "Forwarded command ended: neither the master " + masterAt +
                " nor the client sent anything for 1 seconds.");
  EXPECT_EQ(State().func, "state");
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhForwardTest, AServerThatIsNoReplicaRunsEverything) {
  Connect({{"client", "20"}});
  std::vector<Seen> got = Call("user-fwdtest", {{"bits", "2"}});
  ASSERT_EQ(Funcs(got), std::vector<std::string>{"client-OutputText"});
  EXPECT_EQ(got[0].Var("data"), "ran here");
  EXPECT_EQ(Finish(), 0);
}

}  // namespace
