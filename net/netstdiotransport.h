// NetStdioTransport: an RPC byte stream over a process's standard streams or
// the socket pair joined to a child's: reads come from one descriptor and
// writes go to another (they may be the same). Owns both descriptors; the
// break callback is borrowed. One thread at a time.

#ifndef QX_NET_NETSTDIOTRANSPORT_H
#define QX_NET_NETSTDIOTRANSPORT_H

#include "net/nettransport.h"

class NetStdioTransport : public NetTransport {
 public:
  // Buffer sizes the buffered stream is told to use.
  static const int kBuffering = 2048;
  // How often a waiting Receive asks its break callback.
  static const int kBreakPollMs = 500;

  NetStdioTransport(int in, int out);
  ~NetStdioTransport() override;
  NetStdioTransport(const NetStdioTransport&) = delete;
  NetStdioTransport& operator=(const NetStdioTransport&) = delete;

  int IsAlive() override;
  StrPtr* GetAddress(int flags) override;
  StrPtr* GetPeerAddress(int flags) override;
  void Send(const char* buffer, int length, Error* e) override;
  int Receive(char* buffer, int length, Error* e) override;
  void Close() override;
  void SetBreak(KeepAlive* breakCallback) override { breakCallback_ = breakCallback; }
  int GetSendBuffering() override { return kBuffering; }
  int GetRecvBuffering() override { return kBuffering; }

 private:
  int in;
  int out;
  KeepAlive* breakCallback_;
  StrBuf addr;
};

#endif
