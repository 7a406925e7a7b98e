// NetTcpEndPoint: resolves a tcp port string, creates, configures and binds
// or connects the socket (falling back to the other family where the
// prefix allows), listens and accepts. Owns its listening descriptor; the
// caller owns the transports returned. The SSL end point derives from it.

#ifndef QX_NET_NETTCPENDPOINT_H
#define QX_NET_NETTCPENDPOINT_H

#include "net/netendpoint.h"
#include "net/nettcptransport.h"

class NetAddrInfo;
struct addrinfo;

// The variable by which a launcher names the descriptor of a socket it
// holds listening on the port of the server it starts, and that server's
// root: "<descriptor> <root>" (NetTcpEndPoint::ListenOn); the server of
// that root takes it once, at its first listen.
extern const char kHandedListenerVariable[];

class NetTcpEndPoint : public NetEndPoint {
 public:
  enum AddrType { AT_LISTEN = 0, AT_CONNECT = 1 };

  explicit NetTcpEndPoint(Error* e);
  ~NetTcpEndPoint() override;

  StrPtr* GetListenAddress(int flags) override;
  StrPtr* GetHost() override;
  void Listen(Error* e) override;
  void Unlisten() override;
  // The next Listen takes fd as its socket instead of binding one, when fd
  // is a stream socket that listens on this end point's port (true): a
  // launcher that held the port for this server from its choice hands it
  // over. Another descriptor is left as it is, and the port bound as usual.
  bool ListenOn(int fd);
  // The listening socket, no longer this end point's; -1 when it does not
  // listen.
  int ReleaseListener();
  NetTcpTransport* Connect(Error* e) override;
  NetTcpTransport* Accept(Error* e) override;
  int IsSingle() override { return 0; }
  int GetListenFd() override { return s; }
  // Runs last in socket set-up.
  virtual void MoreSocketSetup(int fd, AddrType type, Error* e);

  static void GetListenAddress(int fd, int flags, StrBuf& buf);

 protected:
  bool GetAddrInfo(AddrType type, NetAddrInfo& ai, Error* e);
  // A socket bound or connected to an address of the list of that family
  // (AF_UNSPEC: any); -1 with e set when none would do. A connect that
  // has not been answered by connectBy (monotonic ms; 0: no bound), or
  // that the connect break no longer wants, fails.
  int CreateSocket(AddrType type, const addrinfo* list, int family, Error* e,
                   long long connectBy = 0);
  // The socket of one address, bound or connected; -1 with e set.
  int SocketFor(AddrType type, const addrinfo* a, long long connectBy, Error* e);
  void SetupSocket(int fd, int family, AddrType type, Error* e);
  int BindOrConnect(AddrType type, Error* e);

  // Whether fd listens (a stream socket) on the port of the address.
  bool ListensOnOwnPort(int fd);

  int s;
  int handed = -1;
  StrBuf listenAddress;
  StrBuf hostText;
};

#endif
