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
  // What one SSL_read or SSL_write came to; kEnded has closed the
  // transport or set the error.
  enum Step { kMoved, kWantRead, kWantWrite, kEnded };
  Step ReadOnce(NetIoPtrs& io, Error* re, bool doWrite);
  // Encrypts the bytes after the held-back ones into the batch.
  Step WriteOnce(NetIoPtrs& io, Error* se);
  // What SSL_read (reading) or SSL_write returning r came to; a failure
  // is set in e and closes the transport. A call on a connection already
  // closed fails only when failClosed.
  Step Outcome(int r, int sysErr, bool reading, bool failClosed, Error* e);
  // Hands the batch to the socket as far as it takes it; false after a
  // failure, which closed the transport.
  bool FlushBatch(Error* se);
  void FailHandshake(bool timedOut, const StrPtr& detail, Error* e);

  BIO* bio;   // the socket
  BIO* wbio;  // the batch of records in front of it
  SSL* ssl;
  // Bytes at the caller's send pointer already written as records that
  // wait in the batch: reported as sent once the socket has them.
  int heldBack;
  // The last read filled the caller's room: more input is likely there.
  bool inputFlowing;
  bool accepted;
  StrBuf encryptionType;
  bool clearTextPeer;
  NetSslCredentials credentials;
};

#endif
