// RpcTransport: the framing layer over a buffered stream. Each message is a
// 5-byte header (see rpc/rpcbuffer.h) and its body. Owns the NetTransport it
// was made with (through NetBuffer). One thread at a time.

#ifndef QX_RPC_RPCTRANSPORT_H
#define QX_RPC_RPCTRANSPORT_H

#include "net/netbuffer.h"
#include "rpc/rpcbuffer.h"
#include "support/strbuf.h"

class Error;

class RpcTransport : public NetBuffer {
 public:
  explicit RpcTransport(NetTransport* t) : NetBuffer(t) {}

  using NetBuffer::Receive;
  using NetBuffer::Send;

  // Queues one frame; a body over the largest frame sets MsgRpc::TooBig in
  // se and sends nothing. Nothing is flushed here.
  void Send(const StrPtr* body, Error* re, Error* se);
  // A frame sent in parts: its header here, then its body's bytes through
  // NetBuffer::Send as they are made. The same checks as Send.
  void SendHeader(int bodyLength, Error* re, Error* se);

  // Appends one frame's body to the buffer: 1 on success, 0 at end of
  // stream (or a failure already recorded), -1 with MsgRpc::NotQX for a bad
  // header, MsgRpc::TooBigBeforeCommand for a body longer than limit (none
  // of it is read) or MsgRpc::Read for a short body.
  int Receive(StrBuf* body, Error* re, Error* se, int limit = RpcFrame::kMaxBody);
};

#endif
