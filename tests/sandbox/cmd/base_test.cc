// The command base inside a routed command, over a fresh local qxd.

#include <functional>
#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "tests/sandbox/broker/brokertest.h"
#include "tests/sandbox/broker/rawclient.h"

namespace {

std::function<void(Sand::Broker&)> probe;

struct Probe {
  static void Handle(Sand::Broker& b) { probe(b); }
};

void RouteProbe(Rpc* rpc, Error*) { static_cast<Conn::Rpc*>(rpc)->Owner()->HandleC2B<Probe>(); }

const RpcDispatch kProbeRoute[] = {{"user-t-probe", RouteProbe}, {nullptr, nullptr}};

class BaseTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    service.Dispatcher(kProbeRoute);
  }
  std::vector<std::string> RunProbe(std::function<void(Sand::Broker&)> body) {
    probe = body;
    RawClient client(brokerPort, {{"client", "57"}});
    return RawClient::Messages(client.Run(
        "user-t-probe", {},
        {{"user", "alice"}, {"client", "ws"}, {"cwd", scratch}, {"os", "UNIX"}, {"host", "h"},
         {"prog", "test"}, {"version", "1"}}));
  }
};

TEST_F(BaseTest, ConnectionsServiceClientAndLookups) {
  Workspace("ws", "alice");
  StartBroker();
  bool ran = false;
  const auto shown = RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    EXPECT_EQ(base.UserName(), "alice");
    EXPECT_EQ(base.ClientName(), "ws");
    EXPECT_EQ(base.CommandName(), "t-probe");
    EXPECT_EQ(base.UserConn().get(), base.UserConn().get());
    EXPECT_EQ(base.ServiceConn().get(), base.ServiceConn().get());
    EXPECT_NE(base.OpenServiceConn().get(), base.OpenServiceConn().get());
    API::PDict svc = base.LocalSpec("client", "qxsandbox-client");
    EXPECT_EQ(svc.Get("Owner"), "qxsandbox");
    EXPECT_EQ(svc.Get("Options"), "noallwrite noclobber nocompress locked nomodtime normdir");
    EXPECT_EQ(svc.Get("Root"), b.SandboxServerRoot() + "/qxsandbox-client");
    EXPECT_EQ(base.ServiceUser(), "");
    EXPECT_EQ(base.LocalDepotAddress("nosuchdepot"), "");
    EXPECT_EQ(base.StreamParent("//nosuch/stream"), "");
    const struct {
      const char* path;
      int kind;
    } paths[] = {{"//ws", 2}, {"//ws/a/b", 2}, {"//wsx/a", 1}, {"//depot/a", 1},
                 {"a/b", 3},  {"/tmp/a", 3}};
    for (const auto& p : paths) EXPECT_EQ(base.ClassifyPath(p.path), p.kind) << p.path;
    EXPECT_FALSE(base.HasLocalOrClientPath({}));
    EXPECT_TRUE(base.HasLocalOrClientPath({"//depot/a", "a/b"}));
    base.SetCounter("c1", "0");
    EXPECT_EQ(base.GetCounter("c1"), "0");
    Sand::WriteCounter(base.ServiceConn(), "c1", "");
    EXPECT_EQ(base.GetCounter("c1"), "0");
    base.DeleteCounter("c1");
    base.DeleteCounter("c1");
    ran = true;
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(shown.empty()) << shown[0];
}

TEST_F(BaseTest, AServiceClientRootWithAHashIsEscaped) {
  StartBroker();
  RunProbe([&](Sand::Broker& b) {
    Cmd::Base base(&b, true);
    Conn::PConnection conn = base.ServiceConn();
    Cmd::CreateServiceClient(conn, "/tmp/a#b");
    EXPECT_EQ(conn->FetchSpec("client", "qxsandbox-client").Get("Root"),
              "/tmp/a%23b/qxsandbox-client");
  });
}

}  // namespace
