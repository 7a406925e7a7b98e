// NetTcpTransport moves bytes over one connected, non-blocking socket with
// a readiness loop that honours a break callback and net.maxwait, detects a
// TLS client on a clear-text server, and lingers (bounded) for the peer's
// end of stream before closing. Owns its descriptor. One thread at a time.

#ifndef QX_NET_NETTCPTRANSPORT_H
#define QX_NET_NETTCPTRANSPORT_H

#include "net/netportparser.h"
#include "net/nettransport.h"

class NetTcpTransport : public NetTransport {
 public:
  explicit NetTcpTransport(int fd);
  ~NetTcpTransport() override;

  int IsAlive() override;
  void ClientMismatch(Error* e) override;
  StrPtr* GetAddress(int flags) override;
  StrPtr* GetPeerAddress(int flags) override;
  void Send(const char* buffer, int length, Error* e) override;
  int Receive(char* buffer, int length, Error* e) override;
  void Close() override;
  void SetBreak(KeepAlive* b) override { breakCallback = b; }
  int GetSendBuffering() override;
  int GetRecvBuffering() override;
  int SendOrReceive(NetIoPtrs& io, Error* se, Error* re) override;
  int GetFd() override { return t; }
  int Peek(int fd, char* buffer, int length) override;

  static void GetAddress(int fd, int flags, StrBuf& buf);
  // 0 once the peer of fd has closed and nothing is left to read.
  static int PeerAlive(int fd);
  static void GetPeerAddress(int fd, int flags, StrBuf& buf);

  const NetPortParser& GetPortParser() const { return portParser; }
  void SetPortParser(const NetPortParser& p) { portParser = p; }

  // How long Close waits for the peer's end of stream when net.maxwait is
  // not set.
  static const int kCloseWaitMs = 5000;

 protected:
  int t;
  KeepAlive* breakCallback;
  int lastRead;  // the last exchange was a read: Close lets the peer go first

 private:
  // One write of what is to send: 1 when bytes went, -1 when it would
  // block, 0 on a failure (set in se).
  int WriteReady(NetIoPtrs& io, Error* se);
  // One read of what the socket holds: 1 when bytes came, -1 when it would
  // block, 0 at the end or on a failure (set in re).
  int ReadReady(NetIoPtrs& io, Error* re);

  StrBuf myAddress;
  StrBuf peerAddress;
  NetPortParser portParser;
};

#endif
