// NetStdioEndPoint: the end point of "rsh:" ports. Connecting runs the rest
// of the port string as a command and talks to it through a socket pair;
// serving uses the process's own standard input, one connection only.
// Owns the child it started (waited for when the end point goes). The
// caller owns the transports returned. One thread at a time.

#ifndef QX_NET_NETSTDIOENDPOINT_H
#define QX_NET_NETSTDIOENDPOINT_H

#include "net/netendpoint.h"
#include "net/netstdiotransport.h"

class RunCommand;

class NetStdioEndPoint : public NetEndPoint {
 public:
  explicit NetStdioEndPoint(Error* e);
  ~NetStdioEndPoint() override;
  NetStdioEndPoint(const NetStdioEndPoint&) = delete;
  NetStdioEndPoint& operator=(const NetStdioEndPoint&) = delete;

  // The maker for NetEndPoint::SetFactory, and its installation; programs
  // that accept "rsh:" ports call Install at start-up.
  static NetEndPoint* Make(Error* e);
  static void Install();

  StrPtr* GetListenAddress(int flags) override;
  StrPtr* GetHost() override { return nullptr; }
  // Makes the process fit to serve its standard input: no SIGPIPE or
  // SIGINT, and standard output sent to standard error so that nothing
  // printed can enter the protocol stream.
  void Listen(Error* e) override;
  void Unlisten() override {}
  NetStdioTransport* Connect(Error* e) override;
  NetStdioTransport* Accept(Error* e) override;
  int IsSingle() override { return 1; }

 private:
  int listenFd;
  StrBuf listenAddr;
  RunCommand* child;
};

#endif
