// NetTransport: one open, bidirectional byte stream (a socket, an SSL
// session, a pair of pipes). A transport is a KeepAlive: alive while its
// peer has not hung up. One thread at a time; the owner deletes it.
// NetIoPtrs is the window a buffered stream hands over for one exchange.

#ifndef QX_NET_NETTRANSPORT_H
#define QX_NET_NETTRANSPORT_H

#include "net/keepalive.h"
#include "support/strbuf.h"

class Error;

struct NetIoPtrs {
  char* sendPtr;  // advanced by what was sent
  char* sendEnd;
  char* recvPtr;  // advanced by what was received
  char* recvEnd;
};

class NetTransport : public KeepAlive {
 public:
  // Flags of the address texts.
  enum AddrFlags {
    AF_NAME = 1,  // host name instead of numeric address
    AF_PORT = 2,  // ":" and the port appended
  };

  ~NetTransport() override {}
  int IsAlive() override = 0;

  virtual void ClientMismatch(Error*) {}
  virtual void DoHandshake(Error*) {}
  virtual StrPtr* GetAddress(int flags) = 0;
  virtual StrPtr* GetPeerAddress(int flags) = 0;
  virtual void Send(const char* buffer, int length, Error* e) = 0;
  // Bytes read, 0 at end of stream, negative after an error.
  virtual int Receive(char* buffer, int length, Error* e) = 0;
  virtual void Close() = 0;
  // The callback is not owned; it is consulted while waiting for input.
  virtual void SetBreak(KeepAlive* breakCallback) = 0;
  virtual int GetSendBuffering() = 0;
  virtual int GetRecvBuffering() = 0;
  virtual void GetEncryptionType(StrBuf& value) { value.Clear(); value.Terminate(); }
  virtual void GetPeerFingerprint(StrBuf& value) { value.Clear(); value.Terminate(); }
  // Moves bytes in one direction at most; 1 when something moved.
  virtual int SendOrReceive(NetIoPtrs& io, Error* se, Error* re);
  virtual int GetFd() { return -1; }
  // Bytes already read from the descriptor and not yet handed out.
  virtual int PendingInput() { return 0; }
  virtual int Peek(int fd, char* buffer, int length);

  // 1 when the descriptor's input starts with a TLS handshake record, 0
  // when fewer than three bytes could be peeked, 2 otherwise.
  int CheckForHandshake(int fd);
};

#endif
