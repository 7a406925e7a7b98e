// NetSslEndPoint: the TCP end point of the "ssl" port prefixes, yielding
// TLS transports. A listening one reads the credentials of QXSSLDIR before
// it listens and keeps them; its accepted transports share them. Programs
// that speak TLS call Install once at start-up. One thread at a time.

#ifndef QX_NET_NETSSLENDPOINT_H
#define QX_NET_NETSSLENDPOINT_H

#include "net/nettcpendpoint.h"
#include "net/netssltransport.h"

class NetSslCredentials;

class NetSslEndPoint : public NetTcpEndPoint {
 public:
  explicit NetSslEndPoint(Error* e);
  ~NetSslEndPoint() override;

  void GetExpiration(StrBuf& buf) override;
  void GetMyFingerprint(StrBuf& buf) override;
  void Listen(Error* e) override;
  NetSslTransport* Connect(Error* e) override;
  NetSslTransport* Accept(Error* e) override;

  // The maker that NetEndPoint::Create calls for the ssl prefixes.
  static NetEndPoint* Make(Error* e);
  static void Install();

 private:
  NetSslCredentials* credentials;
};

#endif
