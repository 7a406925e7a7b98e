#include "net/netsslendpoint.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>

#include "net/netsslcredentials.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgrpc.h"

namespace {
bool Traced(int level) { return qxdebug.Level(DT_SSL) >= level; }
bool NetTraced(int level) { return qxdebug.Level(DT_NET) >= level; }
}  // namespace

NetSslEndPoint::NetSslEndPoint(Error* e) : NetTcpEndPoint(e), credentials(nullptr) {}

NetSslEndPoint::~NetSslEndPoint() { delete credentials; }

NetEndPoint* NetSslEndPoint::Make(Error* e) { return new NetSslEndPoint(e); }

void NetSslEndPoint::Install() { NetEndPoint::SetFactory(KIND_SSL, Make); }

void NetSslEndPoint::GetExpiration(StrBuf& buf) {
  if (credentials)
    credentials->GetExpiration(buf);
  else
    buf.Set("");
}

void NetSslEndPoint::GetMyFingerprint(StrBuf& buf) {
  if (credentials)
    buf.Set(*credentials->GetFingerprint());
  else
    buf.Set("");
}

void NetSslEndPoint::Listen(Error* e) {
  if (!credentials) {
    NetSslCredentials* c = new NetSslCredentials;
    c->ReadCredentials(e);
    if (e->Test()) {
      delete c;
      return;
    }
    credentials = c;
  }
  NetTcpEndPoint::Listen(e);
}

NetSslTransport* NetSslEndPoint::Connect(Error* e) {
  int fd = BindOrConnect(AT_CONNECT, e);
  if (fd < 0) {
    if (Traced(1)) qxdebug.printf("NetSslEndpoint::Connect In fail error code.\n");
    return nullptr;
  }
  if (NetTraced(4)) qxdebug.printf("NetSslEndpoint setup connect socket on %d\n", fd);
  signal(SIGPIPE, SIG_IGN);
  NetSslTransport* t = new NetSslTransport(fd, false);
  t->SetPortParser(ppaddr);
  t->SslClientInit(e);
  return t;
}

NetSslTransport* NetSslEndPoint::Accept(Error* e) {
  if (NetTraced(4)) qxdebug.printf("NetSslEndpoint accept on %d\n", s);
  if (!credentials) {
    e->Set(MsgRpc::SslNoCredentials);
    return nullptr;
  }
  int fd;
  do {
    fd = accept(s, nullptr, nullptr);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    e->Net("accept", "socket");
    if (Traced(1)) qxdebug.printf("NetSslEndpoint::Accept In fail error code.\n");
    e->Set(MsgRpc::SslAccept) << GetListenAddress(NetTransport::AF_PORT);
    return nullptr;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  NetSslTransport* t = new NetSslTransport(fd, true, *credentials);
  t->SetPortParser(ppaddr);
  t->SslServerInit(GetListenAddress(0), e);
  return t;
}
