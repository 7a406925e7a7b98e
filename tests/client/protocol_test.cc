#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/clientprogress.h"
#include "support/handler.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"

namespace {

const StrRef handleName("h");

class ProtocolTest : public ClientEnvTest {
 protected:
  std::unique_ptr<Client> Connect(ScriptedPeer& peer) {
    auto c = std::make_unique<Client>();
    c->SetPort(peer.Port().c_str());
    c->SetUser("bob");
    c->SetClient("ws");
    c->SetHost("box");
    Error e;
    c->Init(&e);
    EXPECT_FALSE(e.Test());
    return c;
  }
  void Finish(std::unique_ptr<Client>& c, ScriptedPeer& peer) {
    Error e;
    c->Final(&e);
    peer.Join();
  }
};

TEST_F(ProtocolTest, ValuesFollowEveryProtocolMessage) {
  ScriptedPeer peer;
  peer.SetProtocol("xfiles", "7");
  peer.SetProtocol("server2", "33");
  peer.SetProtocol("nocase", "");
  peer.SetProtocol("security", "2");
  peer.SetProtocol("unicode", "");
  // A later message without xfiles, nocase or unicode.
  peer.On("again").Send("protocol", {{"server", "9"}});
  peer.Start();
  auto c = Connect(peer);
  EXPECT_EQ(c->GetXfiles(), -1);
  RecordingUser ui;
  c->Run("first", &ui);
  EXPECT_EQ(c->GetXfiles(), 7);
  EXPECT_EQ(c->GetServerLevel(), 33);
  EXPECT_EQ(c->IsNocase(), 1);
  EXPECT_EQ(c->GetSecurity(), 2);
  EXPECT_EQ(c->IsServerUnicode(), 1);
  c->Run("again", &ui);
  EXPECT_EQ(c->GetXfiles(), 7);  // kept: not in the message
  EXPECT_EQ(c->GetServerLevel(), 9);
  EXPECT_EQ(c->IsNocase(), 0);   // presence alone decides
  EXPECT_EQ(c->GetSecurity(), 2);
  EXPECT_EQ(c->IsServerUnicode(), 0);
  Finish(c, peer);
  // Nothing is answered.
  EXPECT_TRUE(peer.Received("dm-Protocol").empty());
}

TEST_F(ProtocolTest, PingEchoesAndCarriesPayload) {
  struct Row {
    ScriptedPeer::Vars sent;
    int payload;  // -1: no "desc"
  } rows[] = {
      {{{"fileSize", "2000000"}, {"time", "123"}, {"token", "tk"}}, 1000000},
      {{{"fileSize", "10"}, {"value", "v"}, {"blockCount", "3"}, {"tag", "t"}}, 10},
      {{{"fileSize", "0"}}, 0},
      {{{"fileSize", "-5"}}, 0},
      {{{"time", "5"}}, -1},
  };
  for (const Row& r : rows) {
    ScriptedPeer peer;
    peer.On("ping").Send("client-Ping", r.sent).Await("dm-Ping");
    peer.Start();
    auto c = Connect(peer);
    RecordingUser ui;
    c->Run("ping", &ui);
    Finish(c, peer);
    auto got = peer.Received("dm-Ping");
    ASSERT_EQ(got.size(), 1u);
    const auto& m = got[0];
    SCOPED_TRACE(r.sent[0].second);
    if (r.payload < 0) {
      EXPECT_FALSE(m.Has("desc"));
    } else {
      EXPECT_EQ(m.Get("desc"), std::string(static_cast<size_t>(r.payload), 'b'));
    }
    for (const auto& v : r.sent) EXPECT_EQ(m.Get(v.first), v.second) << v.first;
    for (const char* name : {"fileSize", "time", "value", "blockCount", "token", "tag"}) {
      bool wasSent = false;
      for (const auto& v : r.sent) wasSent |= v.first == name;
      EXPECT_EQ(m.Has(name), wasSent) << name;
    }
  }
}

// Records what the handler did to an indicator, and its deletion.
struct ProgressLog {
  std::vector<std::string> events;
};

class LoggingProgress : public ClientProgress {
 public:
  LoggingProgress(ProgressLog* l, int type) : log(l) { log->events.push_back("new " + std::to_string(type)); }
  ~LoggingProgress() override { log->events.push_back("deleted"); }
  void Description(const StrPtr* d, int units) override {
    log->events.push_back("desc " + std::string(d->Text()) + " " + std::to_string(units));
  }
  void Total(long t) override { log->events.push_back("total " + std::to_string(t)); }
  int Update(long p) override {
    log->events.push_back("update " + std::to_string(p));
    return 0;
  }
  void Done(int how) override { log->events.push_back("done " + std::to_string(how)); }

 private:
  ProgressLog* log;
};

TEST_F(ProtocolTest, ProgressIndicatorsLiveAcrossCalls) {
  using V = std::vector<std::string>;
  struct Row {
    const char* what;
    std::vector<ScriptedPeer::Vars> calls;
    V events;
    bool installedAfter;
  } rows[] = {
      {"all in one",
       {{{"handle", "h"}, {"type", "3"}, {"desc", "Sync"}, {"units", "2"}, {"total", "100"}, {"done", "0"}}},
       {"new 3", "desc Sync 2", "total 100", "done 1", "deleted"},
       false},
      {"across calls",
       {{{"handle", "h"}, {"desc", "Sync"}}, {{"handle", "h"}, {"update", "40"}}, {{"handle", "h"}, {"done", "1"}}},
       {"new 0", "desc Sync 0", "update 40", "done 2", "deleted"},
       false},
      {"never done", {{{"handle", "h"}, {"total", "5"}}}, {"new 0", "total 5"}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ScriptedPeer peer;
    auto& script = peer.On("sync");
    for (const auto& call : r.calls) script.Send("client-Progress", call);
    peer.Start();
    auto c = Connect(peer);
    ProgressLog log;
    RecordingUser ui;
    ui.makeProgress = [&log](int type) { return new LoggingProgress(&log, type); };
    c->Run("sync", &ui);
    EXPECT_EQ(log.events, r.events);
    Handler* h = c->GetHandlers()->Find(&handleName);
    EXPECT_EQ(h && h->lastChance, r.installedAfter);
    EXPECT_TRUE(ui.handled.empty());
    Finish(c, peer);
    c.reset();
    // The handle table's clean-up deletes what a command left behind.
    EXPECT_EQ(log.events.back(), "deleted");
  }
}

TEST_F(ProtocolTest, NoIndicatorFromTheUserInterface) {
  ScriptedPeer peer;
  peer.On("sync").Send("client-Progress", {{"handle", "h"}, {"desc", "x"}, {"total", "9"}});
  peer.Start();
  auto c = Connect(peer);
  RecordingUser ui;  // CreateProgress gives null
  c->Run("sync", &ui);
  EXPECT_EQ(c->GetHandlers()->Find(&handleName), nullptr);
  EXPECT_EQ(c->GetErrors(), 0);
  Finish(c, peer);
  std::vector<std::string> funcs;
  for (const auto& m : peer.Received()) funcs.push_back(m.func);
  EXPECT_EQ(funcs, (std::vector<std::string>{"protocol", "user-sync", "release2"}));
}

}  // namespace
