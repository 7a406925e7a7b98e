// NetSslTransport: TLS over one connected TCP socket. The server side
// proves itself with the credentials of its end point; the client side
// does not verify the certificate but records the fingerprint of the
// server's key for the trust file check. Both handshake waits are bounded.
// The two OpenSSL contexts are process-wide, made by the first connection
// of each side and kept until exit. One thread at a time per transport.

#ifndef QX_NET_NETSSLTRANSPORT_H
#define QX_NET_NETSSLTRANSPORT_H

#include "net/netsslcredentials.h"
#include "net/nettcptransport.h"

class DateTimeHighPrecision;
typedef struct bio_st BIO;
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

class NetSslTransport : public NetTcpTransport {
 public:
  // Client side.
  NetSslTransport(int fd, bool accepted);
  // Server side: shares the end point's credentials.
  NetSslTransport(int fd, bool accepted, NetSslCredentials& creds);
  ~NetSslTransport() override;

  void ClientMismatch(Error* e) override;
  void DoHandshake(Error* e) override;
  void Close() override;
  void GetEncryptionType(StrBuf& value) override;
  void GetPeerFingerprint(StrBuf& value) override;
  int SendOrReceive(NetIoPtrs& io, Error* se, Error* re) override;
  int PendingInput() override;

  void SslClientInit(Error* e);
  void SslServerInit(StrPtr* listenAddress, Error* e);
  // The handshake loop; false after a failure, which closed nothing but a
  // client past its time limit.
  bool SslHandshake(Error* e);

  static void ValidateRuntimeVsCompiletimeSSLVersion(Error* e);
  // major.minor.patch of an OpenSSL version number.
  static void GetVersionString(StrBuf& buf, unsigned long version);
  static int MillisecondDifference(const DateTimeHighPrecision& later,
                                   const DateTimeHighPrecision& earlier);

  // How long a server waits for a client's handshake when net.maxwait
  // does not say less.
  static const int kServerHandshakeMs = 30000;

  static SSL_CTX* sClientCtx;
  static SSL_CTX* sServerCtx;

 private:
  void FailHandshake(bool timedOut, const StrPtr& detail, Error* e);

  BIO* bio;
  SSL* ssl;
  bool accepted;
  StrBuf encryptionType;
  bool clearTextPeer;
  NetSslCredentials credentials;
};

#endif
