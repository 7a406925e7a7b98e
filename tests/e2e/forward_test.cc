// A conversation relayed through the forwarder: the test client talks to a
// forwarder in this process, which relays to a real qxd.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "net/netendpoint.h"
#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "server/dm/dmcontext.h"
#include "server/rh/forward/rpcforward.h"
#include "support/error.h"
#include "support/tunable.h"
#include "tests/e2e/e2etest.h"

namespace {

class ForwardE2e : public QxdTest {
 protected:
  // Serves one client command through a forwarder to the server; the
  // address clients reach it at.
  std::string StartForwarder() {
    Error e;
    down.SetEndpoint("127.0.0.1:0", &e);
    down.Listen(&e);
    EXPECT_FALSE(e.Test());
    std::string upstream = port;
    relay = std::thread([this, upstream] {
      Error ce;
      Rpc d(&down);
      d.Connect(&ce);
      RpcService upSvc;
      upSvc.SetEndpoint(upstream.c_str(), &ce);
      Rpc u(&upSvc);
      if (!ce.Test()) u.Connect(&ce);
      if (ce.Test()) return;
      RpcForward f(&d, &u);
      d.DispatchOne(f.DownDispatcher());  // the client's protocol
      d.DispatchOne(f.DownDispatcher());  // its command
      f.ForwardUntilRelease();
      failed = u.GetRecvError()->Test() || u.GetSendError()->Test();
      d.Release();
      d.FlushTransport();
      d.DispatchOne(f.DownDispatcher());  // the client's last word
      u.ReleaseFinal();
      u.FlushTransport();
      relayed = true;
    });
    StrPtr* a = down.GetEndPoint()->GetListenAddress(NetTransport::AF_PORT);
    return a ? std::string(a->Text()) : "";
  }

  void TearDown() override {
    if (relay.joinable()) relay.join();
    QxdTest::TearDown();
  }

  RpcService down;
  std::thread relay;
  bool failed = false;
  std::atomic<bool> relayed{false};
};

TEST_F(ForwardE2e, ACommandAndItsWindowedOutputPassThrough) {
  // Enough rows that the server's window fills and waits for the client.
  InRootOf(root, [](DmContext& dm, Error& e) {
    for (int i = 0; i < 3000 && !e.Test(); ++i) {
      std::string name = "counter" + std::to_string(10000 + i);
      dm.SetCounterInt(StrRef(name.c_str()), i, 1, 0, &e);
    }
  });
  QxResult direct = Qx({"counters"});
  ASSERT_EQ(direct.status, 0) << direct.err;
  ASSERT_GT(direct.out.size(), 50000u);

  port = StartForwarder();
  QxResult relayed = Qx({"counters"});
  EXPECT_EQ(relayed.status, 0) << relayed.err;
  EXPECT_EQ(relayed.out, direct.out);
  relay.join();
  EXPECT_FALSE(failed);
}

// A client that leaves while the server waits for its answer (a form it
// gave refused, its "Hit return" prompt read at end of input) ends the
// relay as soon as the server has ended its command: the forwarder tells
// the server nothing more comes rather than waiting out its close's bound,
// set here far beyond the wait below.
TEST_F(ForwardE2e, AClientLeavingWhileTheServerWaitsEndsTheRelayAtOnce) {
  QxOptions spec;
  spec.input = "Client:\tws\nOwner:\talice\nRoot:\t" + Path("ws") + "\nView:\n\t//depot/... //ws/...\n";
  ASSERT_EQ(Qx({"client", "-i"}, spec).status, 0);
  qxtunable.Set("net.maxwait=600");
  port = StartForwarder();
  QxOptions o;
  o.formIn = "Change: new\nClient: ws\nUser: alice\nStatus: new\nDescription:\n\t<enter description here>\n";
  const QxResult r = Qx({"change"}, o);
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("Change description missing."), std::string::npos) << r.out << r.err;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (!relayed && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(relayed);
  if (relayed) relay.join();
  qxtunable.Unset("net.maxwait");
}

}  // namespace
