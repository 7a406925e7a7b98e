/*
 * Frames, sends, receives and dispatches the messages of one connection, and keeps the counts that
 * decide when a sender must stop and listen. Outgoing variables collect in sendBuffer until
 * InvokeOne ships them; incoming ones land in recvBuffer, where DispatchOne parses them and
 * RunHandler picks the handler. The duplex calls add what they sent to the window counts and enter
 * Dispatch, which sends flush1 and reads until GotFlushed has brought the counts down far enough.
 * Failures stick: se stops further sends, re ends the dispatch loop, and Connect clears both,
 * while de belongs to the handler run last.
 */
#include "rpc/rpc.h"

#include <chrono>
#include <cstring>
#include <new>

#include "net/netendpoint.h"
#include "net/nettransport.h"
#include "net/qxtag.h"
#include "rpc/rpcdispatch.h"
#include "rpc/rpcservice.h"
#include "rpc/rpctransport.h"
#include "support/debug.h"
#include "support/errorlog.h"
#include "support/msgrpc.h"
#include "support/signaler.h"
#include "support/strarray.h"
#include "support/tunable.h"

namespace {

// How long an interrupt waits for the transport before it goes on unflushed.
constexpr std::chrono::milliseconds kInterruptFlushWait(200);

// What a "flush1" message is reckoned to take on the wire.
constexpr int kFlush1Bytes = 60;

// Peer-announced buffer sizes are capped here before they size our buffers,
// so a peer cannot make us allocate gigabytes.
constexpr long long kMaxHiMark = 16 * 1024 * 1024;

int Traced(int level) { return qxdebug.Level(DT_RPC) >= level; }

// A copy of a message's function name, on the stack when it is short (every
// name of the protocol is): one is made for each message received.
class FuncName : public StrPtr {
 public:
  // The test is strict so that the terminator fits: a 63-byte name stays in local, a 64-byte one
  // goes to heap.
  explicit FuncName(const StrPtr& name) {
    if (name.Length() < static_cast<int>(sizeof(local))) {
      std::memcpy(local, name.Text(), static_cast<size_t>(name.Length()));
      local[name.Length()] = '\0';
      Set(local, name.Length());
    } else {
      heap.Set(name);
      Set(heap.Text(), heap.Length());
    }
  }
  // A copied object would still point into the first one's local array.
  FuncName(const FuncName&) = delete;
  FuncName& operator=(const FuncName&) = delete;

 private:
  char local[64];
  StrBuf heap;
};

}  // namespace

// Both high marks start from the same tunable and part only when SetHiMark learns the peer's
// buffer sizes. The transport stays null until Connect succeeds.
Rpc::Rpc(RpcService* s)
    : service(s),
      transport(nullptr),
      sendBuffer(new RpcSendBuffer),
      recvBuffer(new RpcRecvBuffer),
      protocolDynamic(new StrBufDict),
      duplexFsend(0),
      duplexFrecv(0),
      duplexRsend(0),
      duplexRrecv(0),
      dispatchDepth(0),
      endDispatch(0),
      protocolSent(0),
      hookInstalled(0),
      recvLimit(RpcFrame::kMaxBody),
      lowMark(qxtunable.Get(TUN_RPC_LOWMARK)),
      hiMark(qxtunable.Get(TUN_RPC_HIMARK)),
      revHiMark(qxtunable.Get(TUN_RPC_HIMARK)),
      sendCount(0),
      sendBytes(0),
      recvCount(0),
      recvBytes(0),
      sendTime(0),
      recvTime(0),
      timer(new Timer) {}

// Disconnect comes first because it unhooks the interrupt callback, which holds a pointer to this
// object, and flushes what is queued.
Rpc::~Rpc() {
  Disconnect();
  delete sendBuffer;
  delete recvBuffer;
  delete protocolDynamic;
  delete timer;
}

StrPtr* Rpc::VGetVar(const StrPtr& var) { return recvBuffer->GetVar(var); }

void Rpc::VSetVar(const StrPtr& var, const StrPtr& val) { sendBuffer->SetVar(var, val); }

// Removes from the received message, not the one being built, so it does not undo an earlier
// SetVar.
void Rpc::VRemoveVar(const StrPtr& var) { recvBuffer->GetVars()->RemoveVar(var); }

int Rpc::VGetVarX(int i, StrRef& var, StrRef& val) { return recvBuffer->GetVars()->GetVar(i, var, val); }

void Rpc::VSetError(const StrPtr& var, Error* e) { StrDict::VSetError(var, e); }

void Rpc::VClear() { sendBuffer->Clear(); }

int Rpc::GetArgc() { return recvBuffer->GetArgc(); }

const StrPtrArray* Rpc::GetArgv() { return recvBuffer->GetArgs(); }

const StrPtr* Rpc::GetArgi(int i) { return recvBuffer->GetArgi(i); }

const StrPtr* Rpc::GetArgi(int i, Error* e) {
  const StrPtr* a = recvBuffer->GetArgi(i);
  if (!a) e->Set(MsgRpc::NoPoss);
  return a;
}

void Rpc::CopyVars() { sendBuffer->CopyVars(recvBuffer); }

// The send buffer is emptied even when the parse fails, so the next message starts clean.
void Rpc::Loopback(Error* e) {
  sendBuffer->CloseVar();
  recvBuffer->Clear();
  recvBuffer->GetBuffer()->Set(sendBuffer->GetBuffer());
  recvBuffer->Parse(e);
  sendBuffer->Clear();
}

// Has an effect on this connection only before its first message, since SendProtocol runs once;
// the entries stay and go out again after a reconnect.
void Rpc::SetProtocolDynamic(const char* name, const StrPtr& value) {
  protocolDynamic->ReplaceVar(StrRef(name), value);
}

void Rpc::ClearProtocolDynamic(const char* name) { protocolDynamic->RemoveVar(name); }

void Rpc::Connect(Error* e) {
  if (transport) {
    e->Set(MsgRpc::Reconn);
    return;
  }
  // An Rpc can connect again after Disconnect, so leftovers of the last conversation go: unsent
  // variables, window counts, the protocol flag and the sticky errors.
  sendBuffer->Clear();
  duplexFsend = duplexFrecv = duplexRsend = duplexRrecv = 0;
  dispatchDepth = endDispatch = protocolSent = 0;
  se.Clear();
  re.Clear();

  NetTransport* t = nullptr;
  NetEndPoint* ep = service->GetEndPoint();
  int mode = service->GetMode();
  if (!ep || mode == RpcService::Unopened) e->Set(MsgRpc::Unconn);
  else if (mode == RpcService::Listening) t = ep->Accept(e);
  else {
    ep->SetConnectBreak(connectBreak);
    t = ep->Connect(e);
  }

  // An end point that gives neither a transport nor an error is still reported as Unconn. Copying
  // the error into both re and se makes Dropped true, so later invokes send nothing and Dispatch
  // ends at once.
  if (e->Test() || !t) {
    delete t;
    if (!e->Test()) e->Set(MsgRpc::Unconn);
    re = *e;
    se = *e;
    return;
  }

  {
    TransportLock lock(transportMutex);
    transport = new RpcTransport(t);
    transport->SetBufferSizes(hiMark, revHiMark);
  }
  // Only the connecting side is flushed on interrupt. Disconnect clears the flag, so each
  // connection registers once.
  if (mode == RpcService::Connecting && !hookInstalled) {
    signaler.OnIntr(OnInterrupt, this);
    hookInstalled = 1;
  }
}

void Rpc::OnInterrupt(void* self) {
  Rpc* r = static_cast<Rpc*>(self);
  if (!r->transportMutex.try_lock_for(kInterruptFlushWait)) return;
  if (r->transport) r->transport->Flush(&r->se, &r->se);
  r->transportMutex.unlock();
}

// The hook is removed before the lock is taken, and the transport is deleted and nulled under the
// lock, so a callback that gets the lock finds either a whole transport or null. A second call
// finds null and returns, which lets the destructor follow an explicit Disconnect.
void Rpc::Disconnect() {
  if (hookInstalled) {
    signaler.DeleteOnIntr(this);
    hookInstalled = 0;
  }
  TransportLock lock(transportMutex);
  if (!transport) return;
  transport->Flush(&se, &se);
  transport->Close();
  delete transport;
  transport = nullptr;
}

void Rpc::DoHandshake(Error* e) {
  if (transport) transport->DoHandshake(e);
}

void Rpc::ClientMismatch(Error* e) {
  if (transport) transport->ClientMismatch(e);
}

void Rpc::GetEncryptionType(StrBuf& buf) {
  if (transport) transport->GetEncryptionType(buf);
  else buf.Clear();
}

void Rpc::GetPeerFingerprint(StrBuf& buf) {
  if (transport) transport->GetPeerFingerprint(buf);
  else buf.Clear();
}

void Rpc::GetExpiration(StrBuf& buf) { service->GetExpiration(buf); }

StrPtr* Rpc::GetAddress(int flags) { return transport ? transport->GetAddress(flags) : nullptr; }

StrPtr* Rpc::GetPeerAddress(int flags) { return transport ? transport->GetPeerAddress(flags) : nullptr; }

int Rpc::GetRecvBuffering() { return transport ? transport->GetRecvBuffering() : 0; }

void Rpc::SetBreak(KeepAlive* breakCallback) {
  if (transport) transport->SetBreak(breakCallback);
}

// The pointer is the transport itself: null when unconnected, and dead after Disconnect.
KeepAlive* Rpc::GetKeepAlive() { return transport; }

// A flush failure is recorded in se alone; re stays clear, so messages the peer has already sent
// can still be dispatched.
void Rpc::FlushTransport() {
  TransportLock lock(transportMutex);
  if (transport) transport->Flush(&se, &se);
}

// With bytes at 4096, 10000 sent and 7000 at the last push, only 3000 are new and nothing happens;
// at 11096 sent it flushes.
void Rpc::PushOutput(int bytes) {
  if (sendBytes - pushedBytes < bytes) return;
  pushedBytes = sendBytes;
  FlushTransport();
}

// Callers have checked that transport is set, and set protocolSent themselves afterwards. The
// message is built in its own buffer because sendBuffer already holds the caller's half-built one.
// Its bytes enter neither the send statistics nor the window counts. A caller that invokes the
// protocol message itself gets no second one.
void Rpc::SendProtocol(const char* func) {
  if (protocolSent || std::strcmp(func, QXTag::p_protocol) == 0) return;
  RpcSendBuffer p;
  p.GetBuffer()->Set(service->GetProtocolVars()->GetBuffer());
  StrRef var, val;
  for (int i = 0; protocolDynamic->GetVar(i, var, val); ++i) p.SetVar(var, val);
  char num[24];
  p.SetVar(QXTag::v_sndbuf, StrRef(StrPtr::Itoa(transport->GetSendBuffering(), num + sizeof(num))));
  p.SetVar(QXTag::v_rcvbuf, StrRef(StrPtr::Itoa(transport->GetRecvBuffering(), num + sizeof(num))));
  p.SetVar(QXTag::v_func, StrRef(QXTag::p_protocol));
  if (Traced(2)) qxdebug.printf("Rpc invoking protocol\n");
  timer->Start();
  TransportLock lock(transportMutex);
  transport->Send(p.GetBuffer(), &re, &se);
  sendTime += timer->Time();
}

// The empty name differs from the protocol message's, so that message still goes first; it could
// not be put inside the frame once the header is out. On failure partsLeft stays -1, and later
// SendPart calls discard their variables.
void Rpc::StartParts(int bodyLength) {
  if (se.Test() || re.Test() || !transport) return;
  SendProtocol("");
  protocolSent = 1;
  {
    TransportLock lock(transportMutex);
    transport->SendHeader(bodyLength, &re, &se);
  }
  if (se.Test()) return;
  partsLeft = partsLength = bodyLength;
  SendPart();
}

// The length is checked before any byte leaves, so the peer does not read surplus bytes as the
// next frame. With 1000 announced, 700 sent and 350 in the buffer, 300 are left and the drop
// reports 1000 - 300 + 350 = 1050.
bool Rpc::SendBody() {
  sendBuffer->CloseVar();
  const int n = sendBuffer->Length();
  if (n > partsLeft) {
    DropParts(partsLength - partsLeft + n);
    return false;
  }
  timer->Start();
  {
    TransportLock lock(transportMutex);
    // The base class call sends bare bytes; the transport's own Send would put a second header in
    // the middle of the body.
    transport->NetBuffer::Send(sendBuffer->GetBuffer()->Text(), n, &re, &se);
  }
  sendTime += timer->Time();
  partsLeft -= n;
  sendBuffer->Clear();
  return !se.Test();
}

// Setting se makes every later InvokeOne and SendPart refuse until the next Connect.
void Rpc::DropParts(long long made) {
  se.Set(MsgRpc::PartsLength) << partsLength << static_cast<int>(made);
  partsLeft = -1;
  sendBuffer->Clear();
  // The peer reads the rest of a frame that never comes unless the
  // connection ends now: what went out goes, then the end of the stream.
  Disconnect();
}

// Outside a message in parts partsLeft is -1, and whatever was set is thrown away. SendBody's
// result can be ignored because its failure stays in se for the next call to find.
void Rpc::SendPart() {
  if (partsLeft < 0 || se.Test() || re.Test() || !transport) {
    sendBuffer->Clear();
    return;
  }
  SendBody();
}

// Returns the bytes sent, frame header included, or 0 on failure, so callers can add the result to
// the window counts unconditionally. The send buffer is emptied on refusal too, or the variables
// would leak into a later message.
int Rpc::InvokeOne(const char* func) {
  if (se.Test() || re.Test() || !transport) {
    sendBuffer->Clear();
    partsLeft = -1;
    return 0;
  }

  SendProtocol(func);
  protocolSent = 1;
  sendBuffer->SetVar(QXTag::v_func, StrRef(func));
  if (Traced(2)) qxdebug.printf("Rpc invoking %s\n", func);

  int n = 0;
  if (partsLeft >= 0) {
    // The last part of a message sent in parts: the body must end where
    // its header said.
    const int whole = partsLength;
    if (!SendBody()) return 0;
    // With 1000 announced, 900 sent and a last part of 60, 40 are left and the drop reports 960.
    if (partsLeft) {
      DropParts(whole - partsLeft);
      return 0;
    }
    partsLeft = -1;
    n = whole + RpcFrame::kHeaderSize;
  } else {
    timer->Start();
    sendBuffer->CloseVar();
    {
      TransportLock lock(transportMutex);
      transport->Send(sendBuffer->GetBuffer(), &re, &se);
    }
    sendTime += timer->Time();
    if (se.Test()) return 0;
    n = sendBuffer->Length() + RpcFrame::kHeaderSize;
  }
  sendBuffer->Clear();
  ++sendCount;
  sendBytes += n;
  return n;
}

// While reverse messages are unacknowledged, a plain invoke must also count against the window, or
// both sides could fill their buffers and block.
void Rpc::Invoke(const char* func) {
  if (duplexRrecv) InvokeDuplex(func);
  else InvokeOne(func);
}

// duplexFsend tells when the next flush1 is due, duplexFrecv how much is still unacknowledged.
// Dispatch may run handlers before this returns.
void Rpc::InvokeDuplex(const char* func) {
  int n = InvokeOne(func);
  duplexFsend += n;
  duplexFrecv += n;
  Dispatch(DfDuplex, service->GetDispatcher());
}

// Counted before the send so that Dispatch already uses revHiMark and the next flush1 carries this
// message in its rseq.
void Rpc::InvokeDuplexRev(const char* func) {
  ++duplexRsend;
  ++duplexRrecv;
  InvokeDuplex(func);
}

// DfOver sends a flush1 for whatever is outstanding but does not wait for the answer.
void Rpc::InvokeOver(const char* func) {
  int n = InvokeOne(func);
  duplexFsend += n;
  duplexFrecv += n;
  Dispatch(DfOver, service->GetDispatcher());
}

// Say 500 bytes are unacknowledged and their flush1 has gone out. The extra byte and the flush1's
// own 60 make the count 561 and the new fseq 61; the echoes of 500 and 61 bring it to 0 and end
// the wait.
void Rpc::FlushDuplex() {
  if (duplexFrecv <= 0) return;
  // One byte more makes a "flush1" go out even when nothing new was sent.
  ++duplexFsend;
  ++duplexFrecv;
  Dispatch(DfFlush, service->GetDispatcher());
}

void Rpc::SendFlush1(int high, int low) {
  if (Traced(5)) qxdebug.printf("Rpc flush %d bytes\n", duplexFsend);
  // The flush1's own cost is added before fseq is written, so the echo covers it: 5000 bytes sent
  // give an fseq of 5060. InvokeOne's real size is not added as well, or it would count twice.
  duplexFrecv += kFlush1Bytes;
  duplexFsend += kFlush1Bytes;
  SetVar(QXTag::v_himark, low ? high : 0);
  SetVar(QXTag::v_fseq, duplexFsend);
  if (duplexRsend) SetVar(QXTag::v_rseq, duplexRsend);
  duplexFsend = 0;
  duplexRsend = 0;
  InvokeOne(QXTag::p_flush1);
}

void Rpc::Dispatch(DispatchFlag flag, RpcDispatcher* dispatcher) {
  // One nested level is allowed, for a handler that dispatches; a call from deeper returns without
  // sending or reading.
  if (dispatchDepth >= 2) return;
  ++dispatchDepth;
  if (Traced(5))
    qxdebug.printf(">>> Dispatch(%d) %d/%d %d/%d %d\n", dispatchDepth, duplexFsend, duplexFrecv,
                   duplexRsend, duplexRrecv, static_cast<int>(flag));

  int low = lowMark;
  int high = duplexRrecv ? revHiMark : hiMark;
  // Only DfDuplex lets unflushed bytes gather up to the low mark. With marks of 1000 and 4000, a
  // flush1 goes out past 1000 bytes sent, and reading starts once more than 4000 are
  // unacknowledged.
  if (flag != DfDuplex) low = 0;
  if (flag == DfFlush) high = 0;

  // A handler that dispatches again must still find its own message after,
  // and its own error: each handler run here starts from a clear one.
  RpcRecvBuffer* saved = recvBuffer;
  RpcRecvBuffer fresh;
  recvBuffer = &fresh;
  Error held;
  if (dispatchDepth > 1) held = de;

  while (!endDispatch) {
    if (re.Test()) break;
    if (duplexFsend > low && !se.Test()) {
      SendFlush1(high, low);
      continue;
    }
    // After a send failure no window test can end the loop, since no more acknowledgements can be
    // asked for: it reads what the peer still sends until a receive fails or a handler ends the
    // dispatch. DfComplete has no test here and ends the same way.
    if (!se.Test()) {
      if (flag == DfDuplex && duplexFrecv <= high) break;
      if (flag == DfFlush && duplexFrecv <= 0) break;
      if (flag == DfOver) break;
    }
    DispatchOne(dispatcher);
  }

  // The local buffer dies on return, so the pointer must go back first. The outer handler's error
  // returns only if the nested run left none of its own.
  recvBuffer = saved;
  if (held.Test() && !de.Test()) de = held;
  // Cleared only at the outermost level, so a release handled in a nested dispatch ends the outer
  // one too.
  if (--dispatchDepth == 0) endDispatch = 0;
  if (Traced(5))
    qxdebug.printf("<<< Dispatch(%d) %d/%d %d/%d %d\n", dispatchDepth, duplexFsend, duplexFrecv,
                   duplexRsend, duplexRrecv, static_cast<int>(flag));
}

void Rpc::DispatchOne(RpcDispatcher* dispatcher) {
  if (!dispatcher) dispatcher = service->GetDispatcher();
  if (dispatchHook) dispatchHook->BeforeWait(this);
  timer->Start();
  recvBuffer->Clear();
  int r = 0;
  {
    TransportLock lock(transportMutex);
    if (transport) r = transport->Receive(recvBuffer->GetBuffer(), &re, &se, recvLimit);
  }
  recvTime += timer->Time();
  // An end of stream without an error becomes Closed; otherwise Dispatch would loop on a dead
  // connection.
  if (r <= 0) {
    if (!re.Test()) re.Set(MsgRpc::Closed);
    return;
  }

  ++recvCount;
  recvBytes += recvBuffer->GetBuffer()->Length();
  Error pe;
  recvBuffer->Parse(&pe);
  // A message that does not parse or names no function goes into re, not de: it ends the
  // conversation instead of reaching the error handler.
  if (pe.Test()) {
    re = pe;
    return;
  }
  Error fe;
  StrPtr* f = GetVar(QXTag::v_func, &fe);
  if (!f) {
    re = fe;
    return;
  }
  // A handler may replace the message (Loopback); keep the name.
  FuncName func(*f);
  if (Traced(2)) qxdebug.printf("Rpc dispatch %s\n", func.Text());

  if (dispatchHook && dispatchHook->BeforeDispatch(this, func)) return;
  RunHandler(dispatcher, func);
}

void Rpc::DispatchTaken(RpcRecvBuffer* taken, RpcDispatcher* dispatcher) {
  if (!dispatcher) dispatcher = service->GetDispatcher();
  StrPtr* f = taken->GetVar(QXTag::v_func);
  if (!f) return;
  FuncName func(*f);
  // The destructor puts the buffer and error back even if the handler throws. A failure of the
  // taken message therefore shows only through the error handler or the log, not in de afterwards.
  struct Restore {
    Rpc* rpc;
    RpcRecvBuffer* buffer;
    Error error;
    ~Restore() {
      rpc->recvBuffer = buffer;
      rpc->de = error;
    }
  } restore{this, recvBuffer, de};
  recvBuffer = taken;
  if (Traced(2)) qxdebug.printf("Rpc dispatch %s (taken)\n", func.Text());
  RunHandler(dispatcher, func);
}

// A name without a handler falls back to the catch-all one; if that is missing too, UnReg takes
// the same error path as a failed handler. de is left set for GetDispatchError unless the error
// handler clears it.
void Rpc::RunHandler(RpcDispatcher* dispatcher, const StrPtr& func) {
  de.Clear();
  const RpcDispatch* h = dispatcher->Find(func.Text());
  if (!h) h = dispatcher->Find(QXTag::p_funcHandler);
  if (!h) {
    de.Set(MsgRpc::UnReg) << func;
  } else {
    try {
      h->function(this, &de);
    } catch (const std::bad_alloc&) {
      // Told and ended as any failure, not an abort the peer sees only as
      // its partner gone; what the handler held may be half made, so the
      // conversation goes no further.
      de.Set(MsgRpc::NoMemory);
      endDispatch = 1;
    }
    if (!de.Test()) return;
    if (de.IsFatal()) de.Set(MsgRpc::Operat) << h->opName;
  }

  const RpcDispatch* eh = dispatcher->Find(QXTag::p_errorHandler);
  if (eh) eh->function(this, &de);
  else AssertLog.Report(&de);
}

void Rpc::GotFlushed() {
  // The peer echoes our own counts back; values that would take a count
  // below zero are not ours and only lower it to zero.
  if (StrPtr* f = GetVar(QXTag::v_fseq)) {
    // Compared as 64-bit before the cast, so a huge value cannot wrap. With 5000 outstanding, an
    // fseq of 3000 leaves 2000 and one of 6000 leaves 0; zero or negative changes nothing.
    long long n = f->Atoi64();
    if (n > 0) duplexFrecv = n >= duplexFrecv ? 0 : duplexFrecv - static_cast<int>(n);
  }
  if (StrPtr* r = GetVar(QXTag::v_rseq)) {
    long long n = r->Atoi64();
    if (n > 0) duplexRrecv = n >= duplexRrecv ? 0 : duplexRrecv - static_cast<int>(n);
  }
}

void Rpc::SetHiMark(int peerSndbuf, int peerRcvbuf) {
  // An explicitly set tunable wins over anything the peer announces.
  if (qxtunable.IsSet(TUN_RPC_HIMARK)) return;
  int base = qxtunable.Get(TUN_RPC_HIMARK);
  int ownSnd = transport ? transport->GetSendBuffering() : 0;
  int ownRcv = transport ? transport->GetRecvBuffering() : 0;
  // The tunable's value is applied last and so is the floor: a missing or tiny size gives base,
  // while an announced 1 GB is cut to 16777216. Subtracting in 64 bits keeps extreme sizes from
  // overflowing.
  auto mark = [&](long long bytes) {
    long long m = bytes - lowMark;
    if (m > kMaxHiMark) m = kMaxHiMark;
    if (m < base) m = base;
    return static_cast<int>(m);
  };
  hiMark = mark(ownRcv);
  revHiMark = mark(peerRcvbuf);
  TransportLock lock(transportMutex);
  if (transport) transport->SetBufferSizes(hiMark, revHiMark);
  if (Traced(1))
    qxdebug.printf("Rpc himark: snd+rcv server %d+%d client %d+%d = %d/%d\n", ownSnd, ownRcv,
                   peerSndbuf, peerRcvbuf, hiMark, revHiMark);
}

void Rpc::GrowRecvBuffer(int bytes) {
  TransportLock lock(transportMutex);
  if (transport) transport->SetBufferSizes(bytes, 0);
}

void Rpc::GrowSendBuffer(int bytes) {
  TransportLock lock(transportMutex);
  if (transport) transport->SetBufferSizes(0, bytes);
}

// The notice must leave uncompressed, so the send side switches only after Invoke; the other order
// would compress the very message that announces it.
void Rpc::StartCompression(Error* e) {
  Invoke(QXTag::p_compress1);
  GotSendCompressed(e);
}

void Rpc::GotRecvCompressed(Error* e) {
  TransportLock lock(transportMutex);
  if (transport) transport->RecvCompression(e);
}

void Rpc::GotSendCompressed(Error* e) {
  TransportLock lock(transportMutex);
  if (transport) transport->SendCompression(e);
}

int Rpc::GetInputFd() { return transport ? transport->GetFd() : -1; }

int Rpc::InputPending() { return transport ? transport->PendingInput() : 0; }
