/*
 * Sends and receives whole frames through NetBuffer, header first. After Receive returns -1 the
 * stream no longer stands at a frame boundary, so another Receive would take the wrong bytes for a
 * header.
 */
#include "rpc/rpctransport.h"

#include "rpc/rpcbuffer.h"
#include "support/error.h"
#include "support/msgrpc.h"

namespace {

// The body is read in steps of this size and the buffer grows only as bytes
// arrive, so a header cannot make us allocate what the peer never sends.
constexpr int kReceiveStep = 64 * 1024;

}  // namespace

void RpcTransport::Send(const StrPtr* body, Error* re, Error* se) {
  SendHeader(body->Length(), re, se);
  // A refused or failed header must not be followed by body bytes.
  if (se->Test()) return;
  NetBuffer::Send(body->Text(), body->Length(), re, se);
}

void RpcTransport::SendHeader(int bodyLength, Error* re, Error* se) {
  if (bodyLength > RpcFrame::kMaxBody) {
    se->Set(MsgRpc::TooBig);
    return;
  }
  unsigned char header[RpcFrame::kHeaderSize];
  RpcFrame::BuildHeader(bodyLength, header);
  NetBuffer::Send(reinterpret_cast<const char*>(header), RpcFrame::kHeaderSize, re, se);
}

int RpcTransport::Receive(StrBuf* body, Error* re, Error* se, int limit) {
  unsigned char header[RpcFrame::kHeaderSize];
  if (NetBuffer::Receive(reinterpret_cast<char*>(header), RpcFrame::kHeaderSize, re, se) !=
      RpcFrame::kHeaderSize)
    return 0;
  int length = RpcFrame::CheckHeader(header);
  if (length < 0) {
    re->Set(MsgRpc::NotQX);
    return -1;
  }
  if (length > limit) {
    re->Set(MsgRpc::TooBigBeforeCommand) << length << limit;
    return -1;
  }
  int start = body->Length();
  int got = 0;
  while (got < length) {
    int step = length - got < kReceiveStep ? length - got : kReceiveStep;
    // Fetched anew for each step, as growing may move the buffer. A body of 150000 bytes takes
    // steps of 65536, 65536 and 18928.
    char* p = body->Alloc(step);
    if (NetBuffer::Receive(p, step, re, se) != step) {
      // Drops the whole unfinished step; earlier steps and what the buffer held before stay.
      body->SetLength(start + got);
      body->Terminate();
      re->Set(MsgRpc::Read);
      return -1;
    }
    got += step;
  }
  body->Terminate();
  return 1;
}
