/*
 * Carries a connection over inherited or child descriptors: Connect runs the host part of the
 * parsed port as a command and wraps the resulting descriptor pair, while Accept wraps descriptor
 * 0 after Listen has prepared the process.
 */
#include "net/netstdioendpoint.h"

#include <signal.h>
#include <unistd.h>

#include "net/nettcptransport.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/runcommand.h"

NetStdioEndPoint::NetStdioEndPoint(Error*) : listenFd(-1), child(nullptr) {}

NetStdioEndPoint::~NetStdioEndPoint() { delete child; }

NetEndPoint* NetStdioEndPoint::Make(Error* e) { return new NetStdioEndPoint(e); }

void NetStdioEndPoint::Install() { NetEndPoint::SetFactory(KIND_RSH, Make); }

StrPtr* NetStdioEndPoint::GetListenAddress(int flags) {
  NetTcpTransport::GetAddress(listenFd, flags, listenAddr);
  return &listenAddr;
}

void NetStdioEndPoint::Listen(Error*) {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGINT, SIG_IGN);
  // Descriptor 1 can be redirected without cutting off the peer, since Accept passes only
  // descriptor 0.
  dup2(2, 1);
}

NetStdioTransport* NetStdioEndPoint::Connect(Error* e) {
  const StrPtr& cmd = ppaddr.Host();
  if (qxdebug.Level(DT_NET) >= 1) qxdebug.printf("NetStdioEndPoint: cmd='%s'\n", cmd.Text());
  RunArgs args;
  args.AddCmd(cmd.Text());
  // A second connect starts a second child; the first is waited for here.
  delete child;
  child = new RunCommand;
  int fds[2];
  child->RunChild(args, RUN_SOCKETPAIR | RUN_STDOUT_ONLY, fds, e);
  // After a failure the child object stays owned here, until the next Connect or the destructor
  // deletes it.
  if (e->Test()) return nullptr;
  return new NetStdioTransport(fds[0], fds[1]);
}

// Descriptor 0 is passed for both directions, so it has to be two-way, such as a socket.
NetStdioTransport* NetStdioEndPoint::Accept(Error*) { return new NetStdioTransport(0, 0); }
