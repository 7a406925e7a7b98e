#include "client/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/clientapi.h"
#include "net/netdiscovery.h"
#include "net/zcservice.h"
#include "support/charset.h"
#include "support/msgclient.h"
#include "support/msgrpc.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"

namespace {

class ClientTest : public ClientEnvTest {
 protected:
  // A client with fixed settings, connected to the peer.
  std::unique_ptr<Client> Connect(ScriptedPeer& peer) {
    auto c = std::make_unique<Client>();
    c->SetPort(peer.Port().c_str());
    c->SetClient("ws1");
    c->SetUser("bob");
    c->SetHost("box");
    c->SetCwdNoReload("/work/ws1");
    Error e;
    c->Init(&e);
    EXPECT_FALSE(e.Test()) << RecordingUser::Text(&e);
    return c;
  }

  std::vector<std::string> Funcs(ScriptedPeer& peer) {
    std::vector<std::string> out;
    for (const auto& m : peer.Received()) out.push_back(m.func);
    return out;
  }
};

TEST_F(ClientTest, CommandNamesOnTheWire) {
  struct Row {
    const char* func;
    const char* sent;  // null: nothing reaches the server
  } rows[] = {
      {nullptr, "user-help"},
      {"info", "user-info"},
      {"trustx", "user-trustx"},
      {"trust", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.func ? r.func : "(null)");
    ScriptedPeer peer;
    peer.Start();
    auto c = Connect(peer);
    RecordingUser ui;
    c->Run(r.func, &ui);
    Error e;
    c->Final(&e);
    peer.Join();
    std::vector<std::string> want = {"protocol"};
    if (r.sent) want.push_back(r.sent);
    want.push_back("release2");
    EXPECT_EQ(Funcs(peer), want);
    EXPECT_EQ(ui.finished, r.sent ? 1 : 0);
  }
}

TEST_F(ClientTest, CommandCarriesArgumentsEnvironmentAndProtocol) {
  ScriptedPeer peer;
  peer.Start();
  auto c = std::make_unique<Client>();
  c->SetPort(peer.Port().c_str());
  c->SetClient("ws1");
  c->SetUser("bob smith");
  c->SetHost("box");
  c->SetCwdNoReload("/work/ws1");
  c->SetLanguage("fr");
  c->SetProtocol("api", "99");
  c->SetProtocolV("specstring=a=b");
  Error e;
  c->Init(&e);
  ASSERT_FALSE(e.Test());
  // Connecting empties the message being built: prog goes after Init.
  c->SetProg("tester");
  char a1[] = "-m", a2[] = "//depot/...";
  char* argv[] = {a1, a2};
  c->SetArgv(2, argv);
  RecordingUser ui;
  c->Run("files", &ui);
  c->Final(&e);
  peer.Join();

  auto proto = peer.Received("protocol");
  ASSERT_EQ(proto.size(), 1u);
  EXPECT_EQ(proto[0].Get("client"), "72");
  EXPECT_TRUE(proto[0].Has("cmpfile"));
  EXPECT_EQ(proto[0].Get("cmpfile"), "");
  EXPECT_EQ(proto[0].Get("api"), "99");
  EXPECT_EQ(proto[0].Get("specstring"), "a=b");
  EXPECT_TRUE(proto[0].Has("sndbuf"));
  EXPECT_TRUE(proto[0].Has("rcvbuf"));

  auto cmd = peer.Received("user-files");
  ASSERT_EQ(cmd.size(), 1u);
  EXPECT_EQ(cmd[0].args, (std::vector<std::string>{"-m", "//depot/..."}));
  EXPECT_EQ(cmd[0].Get("prog"), "tester");
  EXPECT_EQ(cmd[0].Get("client"), "ws1");
  EXPECT_EQ(cmd[0].Get("cwd"), "/work/ws1");
  EXPECT_EQ(cmd[0].Get("host"), "box");
  EXPECT_EQ(cmd[0].Get("language"), "fr");
  EXPECT_EQ(cmd[0].Get("os"), "UNIX");
  EXPECT_EQ(cmd[0].Get("user"), "bob_smith");
  EXPECT_FALSE(cmd[0].Has("unicode"));
  EXPECT_FALSE(cmd[0].Has("progress"));
}

TEST_F(ClientTest, ProgressIndicatorAsksForProgress) {
  ScriptedPeer peer;
  peer.Start();
  auto c = Connect(peer);
  RecordingUser ui;
  ui.progressIndicator = 1;
  c->Run("sync", &ui);
  Error e;
  c->Final(&e);
  peer.Join();
  auto cmd = peer.Received("user-sync");
  ASSERT_EQ(cmd.size(), 1u);
  EXPECT_EQ(cmd[0].Get("progress"), "1");
}

// The first command runs alone; then up to three more are in flight, and
// the fourth RunTag in a row waits for the oldest.
TEST_F(ClientTest, PendingCommandRing) {
  ScriptedPeer peer;
  peer.Start();
  auto c = Connect(peer);
  std::vector<std::string> log;
  RecordingUser a("a"), b("b"), d("d"), f("f"), g("g");
  for (RecordingUser* u : {&a, &b, &d, &f, &g}) u->finishLog = &log;

  c->RunTag("first", &a);
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));  // waited for its own command

  c->RunTag("two", &b);
  c->RunTag("three", &d);
  c->RunTag("four", &f);
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
  c->RunTag("five", &g);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));

  c->WaitTag(&f);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "d", "f"}));
  c->WaitTag();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "d", "f", "g"}));

  Error e;
  EXPECT_EQ(c->Final(&e), 0);
  peer.Join();
  EXPECT_EQ(Funcs(peer), (std::vector<std::string>{"protocol", "user-first", "user-two", "user-three",
                                                   "user-four", "user-five", "release2"}));
}

TEST_F(ClientTest, ChangeOfUserOrPasswordSettlesBeforePipelining) {
  struct Row {
    const char* what;
    void (*change)(Client*);
  } rows[] = {
      {"SetUser", [](Client* c) { c->SetUser("alice"); }},
      {"SetPassword", [](Client* c) { c->SetPassword("secret"); }},
      {"DefineUser", [](Client* c) { Error e; c->DefineUser("carol", &e); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ScriptedPeer peer;
    peer.Start();
    auto c = Connect(peer);
    RecordingUser a("a"), b("b"), d("d");
    c->RunTag("one", &a);
    c->RunTag("two", &b);
    EXPECT_EQ(b.finished, 0);
    r.change(c.get());
    c->RunTag("three", &d);
    // The ring was drained up to and including the new command.
    EXPECT_EQ(b.finished, 1);
    EXPECT_EQ(d.finished, 1);
    Error e;
    c->Final(&e);
    peer.Join();
  }
}

TEST_F(ClientTest, InitFailures) {
  ScriptedPeer live;
  struct Row {
    std::string port;
    bool preFailed;
    bool connectAdded;  // "Connect to server failed; check $QXPORT." on top
  } rows[] = {
      {live.Port(), true, false},                 // no attempt at all
      {"127.0.0.1:1", false, false},              // refused: the transport's error only
      {"qx-no-such-host.invalid:1666", false, true},  // name not resolved, no resolver
      {"ssl:127.0.0.1:1", false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.port);
    Client c;
    c.SetPort(r.port.c_str());
    Error e;
    if (r.preFailed) e.Set(MsgRpc::Break);
    c.Init(&e);
    EXPECT_TRUE(e.Test());
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(e.HasId(MsgClient::Connect), r.connectAdded) << RecordingUser::Text(&e);
    if (r.preFailed) {
      EXPECT_TRUE(e.CheckId(MsgRpc::Break));
    }
  }
}

// A port that names no host or service the name service knows is looked
// up among the servers announced on this machine.
TEST_F(ClientTest, InitFindsAnAnnouncedServerByName) {
  setenv("XDG_RUNTIME_DIR", scratch.path().c_str(), 1);
  ScriptedPeer peer;
  peer.Start();
  const int livePort = std::atoi(peer.Port().substr(peer.Port().rfind(':') + 1).c_str());
  NetDiscovery::Registration live, dead;
  ASSERT_EQ(live.Register(ZCService::kServiceType, "qxzc-live", "127.0.0.1", livePort, StrRef("")), 0);
  ASSERT_EQ(dead.Register(ZCService::kServiceType, "qxzc-dead", "127.0.0.1", 1, StrRef("")), 0);

  {
    Client c;
    c.SetPort("qxzc-live");
    Error e;
    c.Init(&e);
    ASSERT_FALSE(e.Test()) << RecordingUser::Text(&e);
    EXPECT_EQ(std::string(c.GetZeroConfPeer().Text()), peer.Port());
    RecordingUser ui;
    c.Run("info", &ui);
    Error f;
    c.Final(&f);
  }
  peer.Join();
  EXPECT_EQ(Funcs(peer), (std::vector<std::string>{"protocol", "user-info", "release2"}));

  struct Row {
    const char* port;
    bool resolved;  // "Zeroconf resolved ..." before the connect failure
  } rows[] = {{"qxzc-dead", true}, {"qxzc-unknown", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.port);
    Client c;
    c.SetPort(r.port);
    Error e;
    c.Init(&e);
    EXPECT_FALSE(c.Connected());
    EXPECT_TRUE(e.HasId(MsgClient::Connect)) << RecordingUser::Text(&e);
    EXPECT_EQ(e.HasId(MsgClient::ZCResolve), r.resolved) << RecordingUser::Text(&e);
    EXPECT_TRUE(c.GetZeroConfPeer().Length() == 0);
  }
}

TEST_F(ClientTest, CommandOnAConnectionThatNeverOpenedReportsTheError) {
  Client c;
  c.SetPort("127.0.0.1:1");
  Error e;
  c.Init(&e);
  ASSERT_TRUE(e.Test());
  RecordingUser ui;
  c.Run("info", &ui);
  EXPECT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.finished, 1);
  EXPECT_TRUE(c.Dropped());
  Error f;
  EXPECT_EQ(c.Final(&f), 1);
  EXPECT_TRUE(f.Test());
}

TEST_F(ClientTest, FinalCountsHandlerErrorsOnAHealthyConnection) {
  ScriptedPeer peer;
  // A progress report without its required handle fails fatally.
  peer.On("bad").Send("client-Progress", {{"desc", "x"}});
  peer.Start();
  auto c = Connect(peer);
  RecordingUser ok, bad;
  c->Run("good", &ok);
  EXPECT_EQ(c->GetErrors(), 0);
  c->Run("bad", &bad);
  EXPECT_EQ(c->GetErrors(), 1);
  ASSERT_EQ(bad.handled.size(), 1u);
  EXPECT_NE(bad.handled[0].find("Fatal client error; disconnecting!"), std::string::npos);
  EXPECT_FALSE(c->Dropped());
  Error e;
  EXPECT_EQ(c->Final(&e), 1);
  EXPECT_FALSE(e.Test());
  peer.Join();
}

TEST_F(ClientTest, FinalIsZeroAfterCleanCommands) {
  ScriptedPeer peer;
  peer.Start();
  auto c = Connect(peer);
  RecordingUser ui;
  c->Run("info", &ui);
  Error e;
  EXPECT_EQ(c->Final(&e), 0);
  EXPECT_FALSE(e.Test());
  peer.Join();
}

TEST_F(ClientTest, DroppedConnectionIsReportedToEveryLaterCommand) {
  ScriptedPeer peer;
  peer.On("die").Drop();
  peer.Start();
  auto c = Connect(peer);
  RecordingUser a, b;
  c->Run("die", &a);
  EXPECT_EQ(a.messages.size(), 1u);
  EXPECT_EQ(a.finished, 1);
  EXPECT_TRUE(c->Dropped());
  c->Run("after", &b);
  EXPECT_EQ(b.messages.size(), 1u);
  EXPECT_EQ(b.finished, 1);
  Error e;
  EXPECT_EQ(c->Final(&e), 1);
  EXPECT_TRUE(e.Test());
  peer.Join();
  EXPECT_TRUE(peer.Received("user-after").empty());
}

TEST_F(ClientTest, GetProtocolAnswers) {
  struct Row {
    ScriptedPeer::Vars announced;
    const char* server;
    const char* security;
    const char* unicode;
    const char* nocase;  // null: no answer
  } rows[] = {
      {{}, "0", "0", "0", nullptr},
      {{{"server", "12"}, {"security", "3"}, {"unicode", ""}, {"nocase", ""}}, "12", "3", "1", "1"},
      {{{"server", "12"}, {"server2", "40"}}, "40", "0", "0", nullptr},
      {{{"server", "junk"}}, "0", "0", "0", nullptr},
  };
  for (const Row& r : rows) {
    ScriptedPeer peer;
    for (const auto& v : r.announced) peer.SetProtocol(v.first, v.second);
    peer.Start();
    auto c = Connect(peer);
    RecordingUser ui;
    c->Run("info", &ui);
    auto str = [](const StrPtr* p) { return p ? std::string(p->Text()) : std::string("<null>"); };
    EXPECT_EQ(str(c->GetProtocol(StrRef("server"))), r.server);
    EXPECT_EQ(str(c->GetProtocol(StrRef("server2"))), r.server);
    EXPECT_EQ(str(c->GetProtocol(StrRef("security"))), r.security);
    EXPECT_EQ(str(c->GetProtocol(StrRef("unicode"))), r.unicode);
    EXPECT_EQ(str(c->GetProtocol(StrRef("nocase"))), r.nocase ? r.nocase : "<null>");
    EXPECT_EQ(c->GetProtocol(StrRef("xfiles")), nullptr);
    Error e;
    c->Final(&e);
    peer.Join();
  }
}

// The facade sets variables of the next message and reads the last one
// received, both through the translation.
TEST_F(ClientTest, FacadeVariablesAndTranslation) {
  // A number past the table names a set without a converter.
  const int noConverter = CharSetApi::kCharSetCount;
  struct Row {
    int charset;
    const char* value;
    const char* sent;  // null: the command is not sent, the value named
  } rows[] = {
      {0, "caf\xc3\xa9", "caf\xc3\xa9"},
      {0, "\xff", "\xff"},
      {CharSetApi::UTF_8_BOM, "caf\xc3\xa9", "caf\xc3\xa9"},
      {CharSetApi::UTF_8_BOM, "\xff", nullptr},  // not valid in the program's set
      {CharSetApi::ISO8859_1, "caf\xe9", "caf\xc3\xa9"},
      {noConverter, "\xff", "\xff"},           // untranslated
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.charset);
    ScriptedPeer peer;
    peer.Start();
    RecordingUser ui;
    ClientApi api(&ui);
    api.SetPort(peer.Port().c_str());
    api.SetUser("bob");
    api.SetClient("ws");
    api.SetHost("box");
    api.SetTrans(r.charset);
    Error e;
    api.Init(&e);
    ASSERT_FALSE(e.Test());
    api.SetVar("x", r.value);
    api.Run("info");
    api.Final(&e);
    peer.Join();
    auto cmd = peer.Received("user-info");
    if (!r.sent) {
      EXPECT_TRUE(cmd.empty());
      EXPECT_EQ(ui.handled, std::vector<std::string>{"No Translation for parameter 'x' value 'FF'!"});
      EXPECT_EQ(api.GetErrors(), 1);
      continue;
    }
    ASSERT_EQ(cmd.size(), 1u);
    EXPECT_EQ(cmd[0].Get("x"), r.sent);
    EXPECT_EQ(cmd[0].Has("unicode"), r.charset != 0);
    EXPECT_EQ(ui.charsets, r.charset ? std::vector<int>{r.charset} : std::vector<int>{});
  }
}

TEST_F(ClientTest, TranslationSetUpSharesConvertersAndDictionaries) {
  const int U16 = CharSetApi::UTF_16_LE, U32 = CharSetApi::UTF_32_LE, U8B = CharSetApi::UTF_8_BOM;
  struct Row {
    int output, content, fnames, dialog;
    bool outDict, fileDict, sameDict, contentCvt, dialogCvt, dialogIsContent;
  } rows[] = {
      {U16, -2, -2, -2, true, true, true, true, true, true},
      {U16, 0, 0, 0, true, false, false, false, false, false},
      {U16, U32, -2, -2, true, true, false, true, true, false},
      {U16, U32, U8B, U32, true, true, false, true, true, true},
      {0, U32, -2, -2, false, true, false, true, false, false},
      {CharSetApi::kCharSetCount, -2, -2, -2, false, false, false, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.output << "/" << r.content << "/" << r.fnames << "/" << r.dialog);
    Client c;
    c.SetTrans(r.output, r.content, r.fnames, r.dialog);
    EXPECT_TRUE(c.IsUnicode());
    EXPECT_EQ(c.GetTranslated() != &c, r.outDict);
    EXPECT_EQ(c.GetTransFileNames() != &c, r.fileDict);
    EXPECT_EQ(c.GetTranslated() == c.GetTransFileNames() && r.outDict, r.sameDict);
    EXPECT_EQ(c.GetContentFromUtf8() != nullptr, r.contentCvt);
    EXPECT_EQ(c.GetContentToUtf8() != nullptr, r.contentCvt);
    EXPECT_EQ(c.GetDialogFromUtf8() != nullptr, r.dialogCvt);
    EXPECT_EQ(c.GetDialogFromUtf8() == c.GetContentFromUtf8() && r.dialogCvt, r.dialogIsContent);
    // Setting up again and switching off free each object once (the
    // sanitizer catches a double delete).
    c.SetTrans(r.output, r.content, r.fnames, r.dialog);
    c.SetTrans(0);
    EXPECT_FALSE(c.IsUnicode());
    EXPECT_EQ(c.GetTranslated(), &c);
    EXPECT_EQ(c.GetTransFileNames(), &c);
    EXPECT_EQ(c.GetContentFromUtf8(), nullptr);
    EXPECT_EQ(c.ContentCharset(), 0);
  }
}

}  // namespace

namespace {

// An answer carries the server's variables back; servers of level 5 and
// below also get the environment again.
TEST_F(ClientTest, ConfirmEchoesVariablesAndOldServersGetTheEnvironment) {
  struct Row {
    const char* level;
    bool environment;
  } rows[] = {{"5", true}, {"6", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.level);
    ScriptedPeer peer;
    peer.SetProtocol("server2", r.level);
    peer.On("ack").Send("client-Ack", {{"confirm", "dm-Done"}, {"token", "t1"}}).Await("dm-Done");
    peer.Start();
    auto c = Connect(peer);
    RecordingUser ui;
    c->Run("ack", &ui);
    Error e;
    c->Final(&e);
    peer.Join();
    auto got = peer.Received("dm-Done");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Get("token"), "t1");
    EXPECT_EQ(got[0].Get("confirm"), "dm-Done");
    EXPECT_EQ(got[0].Has("user"), r.environment);
    EXPECT_EQ(got[0].Has("client"), r.environment);
    EXPECT_EQ(got[0].Has("os"), r.environment);
  }
}

}  // namespace
