// The routed command handler with test command classes in the routing
// table: the version check, what each kind of thrown failure shows, one
// release; and the command base over a real local qxd.

#include <stdexcept>
#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/err.h"
#include "sandbox/msgbroker.h"
#include "tests/sandbox/broker/brokertest.h"
#include "tests/sandbox/broker/rawclient.h"

namespace {

API::PDict Message(int severity, const char* text) {
  API::PDict d(API::PDict::NewDict);
  d.Set("code0", std::to_string(severity << 28)).Set("fmt0", text);
  return d;
}

struct ThrowsStd {
  static void Handle(Sand::Broker&) { throw std::runtime_error("not shown"); }
};
struct ThrowsText {
  static void Handle(Sand::Broker&) { throw "boom"; }
};
struct ThrowsList {
  static void Handle(Sand::Broker&) {
    API::PDict text(API::PDict::NewDict), prompt(API::PDict::NewDict);
    text.Set("func", "client-OutputText").Set("data", "some text");
    prompt.Set("func", "client-Prompt").Set("data", "Password:");
    throw VDict{text, prompt, Message(E_FAILED, "and a message")};
  }
};
struct ReleasesThenThrows {
  static void Handle(Sand::Broker& b) {
    b.InvokeCounted();
    Err::Throw(MsgBroker::Text, "after release");
  }
};
struct Quiet {
  static void Handle(Sand::Broker& b) { b.Report(MsgBroker::Text, "ran"); }
};
struct QuietForAll : Quiet {};

}  // namespace

template <>
struct Sand::RoutedCommand<QuietForAll> {
  static constexpr bool checksClient = false;
};

namespace {

template <class C>
void Route(Rpc* rpc, Error*) {
  static_cast<Conn::Rpc*>(rpc)->Owner()->HandleC2B<C>();
}

const RpcDispatch kTestRoutes[] = {
    {"user-t-std", Route<ThrowsStd>},
    {"user-t-text", Route<ThrowsText>},
    {"user-t-list", Route<ThrowsList>},
    {"user-t-released", Route<ReleasesThenThrows>},
    {"user-t-quiet", Route<Quiet>},
    {"user-t-forall", Route<QuietForAll>},
    {nullptr, nullptr},
};

class RoutedTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    service.Dispatcher(kTestRoutes);
  }
  // One command on a connection of its own.
  std::vector<RawClient::Seen> Run(const std::string& func, const std::string& level = "57") {
    RawClient client(brokerPort, {{"client", level}});
    std::vector<RawClient::Seen> seen;
    for (const auto& m : client.Run(func, {}, {{"user", "alice"}, {"client", "ws"}, {"cwd", scratch}, {"os", "UNIX"}, {"host", "h"}, {"prog", "test"}, {"version", "1"}}))
      if (m.func != "protocol") seen.push_back(m);
    return seen;
  }
};

TEST_F(RoutedTest, EveryFailureIsShownOnceAndTheClientReleasedOnce) {
  StartBroker();
  const struct {
    const char* func;
    std::vector<std::string> shown;
  } cases[] = {
      {"user-t-std", {"Broker error: unknown error."}},
      {"user-t-text", {"boom"}},
      {"user-t-quiet", {"ran"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RawClient::Messages(Run(c.func)), c.shown) << c.func;
  auto list = Run("user-t-list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].func, "client-OutputText");
  EXPECT_EQ(list[0].Get("data"), "some text");
  EXPECT_EQ(RawClient::Messages(list), std::vector<std::string>{"and a message"});
  // The unknown error keeps its catalogue code.
  auto unknown = Run("user-t-std");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].Get("code0"), std::to_string(0x302134CD));
  // Reported although the command had released the client, which then
  // hears it after the release; no second release follows.
  EXPECT_TRUE(RawClient::Messages(Run("user-t-released")).empty());
  EXPECT_NE(Audit().find("resp after release\n"), std::string::npos) << Audit();
  for (int n : Releases(6)) EXPECT_EQ(n, 1);
}

TEST_F(RoutedTest, OldClientsGetOnlyTheVersionMessageButHelpAndInfoRun) {
  StartBroker();
  EXPECT_EQ(RawClient::Messages(Run("user-t-quiet", "56")),
            std::vector<std::string>{
                "Unsupported client version. QXSandbox requires client version 2005.1 or newer."});
  EXPECT_EQ(RawClient::Messages(Run("user-t-forall", "56")), std::vector<std::string>{"ran"});
  for (int n : Releases(2)) EXPECT_EQ(n, 1);
}

}  // namespace
