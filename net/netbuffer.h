// NetBuffer puts a send and a receive buffer in front of one transport it
// owns, offering both directions on every exchange so that neither peer
// blocks while both write, and can switch each direction to a raw deflate
// stream. It is itself a NetTransport. One thread at a time.

#ifndef QX_NET_NETBUFFER_H
#define QX_NET_NETBUFFER_H

#include "net/nettransport.h"
#include "support/strbuf.h"

struct z_stream_s;

class NetBuffer : public NetTransport {
 public:
  // Takes ownership of the transport.
  explicit NetBuffer(NetTransport* t);
  ~NetBuffer() override;
  NetBuffer(const NetBuffer&) = delete;
  NetBuffer& operator=(const NetBuffer&) = delete;

  int IsAlive() override;
  void ClientMismatch(Error* e) override;
  void DoHandshake(Error* e) override;
  StrPtr* GetAddress(int flags) override;
  StrPtr* GetPeerAddress(int flags) override;
  void Send(const char* buf, int len, Error* e) override { Send(buf, len, e, e); }
  int Receive(char* buf, int len, Error* e) override { return Receive(buf, len, e, e); }
  void Close() override;
  void SetBreak(KeepAlive* b) override;
  int GetSendBuffering() override;
  int GetRecvBuffering() override;
  void GetEncryptionType(StrBuf& value) override;
  void GetPeerFingerprint(StrBuf& value) override;
  int GetFd() override { return transport->GetFd(); }
  // Unread bytes here and below; compressed input counts as its bytes.
  int PendingInput() override;

  // Results are in the errors; callers test the send error.
  void Send(const char* buf, int len, Error* re, Error* se);
  // The requested length, or 0 at end of stream or after a failure.
  int Receive(char* buf, int len, Error* re, Error* se);
  void Flush(Error* re, Error* se);

  // Grows (never shrinks) the buffers; queued and unread bytes are kept.
  void SetBufferSizes(int recvSize, int sendSize);
  void SendCompression(Error* e);
  void RecvCompression(Error* e);

  NetTransport* GetTransport() { return transport; }

 private:
  int Exchange(Error* re, Error* se);
  char* SendStart() { return sendBuf.Text(); }
  char* SendLimit() { return sendBuf.Text() + sendBuf.Length(); }
  char* RecvStart() { return recvBuf.Text(); }
  char* RecvLimit() { return recvBuf.Text() + recvBuf.Length(); }
  void MakeSendRoom();
  void ResetRecvWindow();

  NetTransport* transport;
  char* readPtr;
  NetIoPtrs io;
  StrBuf sendBuf;
  StrBuf recvBuf;
  int compressedPending;
  z_stream_s* zin;
  z_stream_s* zout;
};

#endif
