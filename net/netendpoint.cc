/*
 * Turns a port string into an end point: TCP is built in, while rsh and ssl come from factories
 * held in a process-wide table. A kind without a factory gets a placeholder whose operations
 * report an error, so Create still returns an object.
 */
#include "net/netendpoint.h"

#include "net/nettcpendpoint.h"
#include "support/error.h"
#include "support/msgrpc.h"

namespace {

// Zero-initialized, so a kind counts as absent until SetFactory is called for it; that must happen
// before Create.
NetEndPoint::Factory factories[NetEndPoint::KIND_COUNT];

// Stands in for a transport this program was built without, so that a
// port naming it fails instead of talking clear text over TCP.
class NetMissingEndPoint : public NetEndPoint {
 public:
  explicit NetMissingEndPoint(const ErrorId& why) : why(why) {}
  StrPtr* GetListenAddress(int) override { return &none; }
  StrPtr* GetHost() override { return &none; }
  void Listen(Error* e) override { e->Set(why); }
  void Unlisten() override {}
  NetTransport* Connect(Error* e) override { e->Set(why); return nullptr; }
  NetTransport* Accept(Error* e) override { e->Set(why); return nullptr; }
  int IsSingle() override { return 0; }

 private:
  // Held by reference, so the ErrorId must outlive this object.
  const ErrorId& why;
  StrBuf none;
};

}  // namespace

void NetEndPoint::SetFactory(Kind kind, Factory f) {
  if (kind >= 0 && kind < KIND_COUNT) factories[kind] = f;
}

NetEndPoint* NetEndPoint::Create(const char* portstr, Error* e) {
  NetPortParser pp(portstr);
  NetEndPoint* ep = nullptr;
  if (pp.MustRSH() || pp.MustSSL()) {
    Kind kind = pp.MustRSH() ? KIND_RSH : KIND_SSL;
    if (factories[kind]) {
      ep = factories[kind](e);
    } else {
      ep = new NetMissingEndPoint(kind == KIND_SSL ? MsgRpc::SslNoSsl
                                                   : MsgRpc::Stdio);
    }
  } else {
    ep = new NetTcpEndPoint(e);
  }
  ep->SetPortParser(pp);
  return ep;
}
