// Rpc: one RPC conversation. Connects or accepts through its service's end
// point, invokes named functions on the peer and dispatches the peer's
// messages to handlers until released, with the flush1/flush2 window that
// lets both sides stream at each other. As a StrDict, reads see the message
// being dispatched and writes go to the message being built. Owns its
// transport and buffers; borrows the service. One thread at a time, but
// for the interrupt clean-up, which takes the transport lock.

#ifndef QX_RPC_RPC_H
#define QX_RPC_RPC_H

#include <cstdint>
#include <mutex>

#include "rpc/rpcbuffer.h"
#include "support/error.h"
#include "support/strdict.h"
#include "support/timer.h"

class KeepAlive;
class Rpc;
class RpcDispatcher;
class RpcService;
class RpcTransport;
class StrPtrArray;

// A connection's statistics for performance tracking; only trackable is
// set when the connection is not worth reporting.
struct RpcTrack {
  int trackable;
  int sendCount;
  std::int64_t sendBytes;
  int recvCount;
  std::int64_t recvBytes;
  int hiMark;
  int revHiMark;
  int sendTime;  // milliseconds
  int recvTime;
};

// Lets a connection answer some calls late, in the order they came: it is
// asked before each message goes to its handler (true: it took the message)
// and before the connection waits for the peer's next message.
class RpcDispatchHook {
 public:
  virtual ~RpcDispatchHook() = default;
  virtual bool BeforeDispatch(Rpc* rpc, const StrPtr& func) = 0;
  virtual void BeforeWait(Rpc* rpc) = 0;
};

class Rpc : public StrDict {
 public:
  enum DispatchFlag { DfComplete = 0, DfDuplex = 1, DfFlush = 2, DfOver = 3 };

  explicit Rpc(RpcService* service);
  ~Rpc() override;
  Rpc(const Rpc&) = delete;
  Rpc& operator=(const Rpc&) = delete;

  // StrDict: reads the message being dispatched, writes the one being built.
  StrPtr* VGetVar(const StrPtr& var) override;
  void VSetVar(const StrPtr& var, const StrPtr& val) override;
  void VRemoveVar(const StrPtr& var) override;
  int VGetVarX(int i, StrRef& var, StrRef& val) override;
  void VSetError(const StrPtr& var, Error* e) override;
  void VClear() override;

  virtual void Invoke(const char* func);
  // A message whose body is too long to hold, sent as it is made, the
  // bytes Invoke would send: bodyLength is the whole body's (what the
  // buffer holds now, each variable set until Invoke and func's: VarBytes
  // each). StartParts sends the header, each SendPart what was set since,
  // and Invoke(func) the rest. A body made another length than announced
  // cannot be taken back: the conversation is dropped.
  void StartParts(int bodyLength);
  void SendPart();
  static int VarBytes(const StrPtr& name, const StrPtr& value) {
    return name.Length() + 1 + 4 + value.Length() + 1;
  }
  virtual int GetArgc();
  virtual const StrPtrArray* GetArgv();

  // Null when there are not that many arguments; with e, MsgRpc::NoPoss.
  const StrPtr* GetArgi(int i);
  const StrPtr* GetArgi(int i, Error* e);

  void CopyVars();
  void MakeVar(const char* name) { sendBuffer->MakeVar(StrRef(name)); }
  StrBuf* GetSendBody() { return sendBuffer->GetBuffer(); }
  // The message being built becomes the message being dispatched.
  void Loopback(Error* e);

  void SetProtocolDynamic(const char* name, const StrPtr& value);
  void ClearProtocolDynamic(const char* name);

  void Connect(Error* e);
  void Disconnect();
  int Connected() const { return transport != nullptr; }
  void DoHandshake(Error* e);
  void ClientMismatch(Error* e);
  void GetEncryptionType(StrBuf& buf);
  void GetPeerFingerprint(StrBuf& buf);
  void GetExpiration(StrBuf& buf);
  StrPtr* GetAddress(int flags);
  StrPtr* GetPeerAddress(int flags);
  int GetRecvBuffering();
  void SetBreak(KeepAlive* breakCallback);
  // Asked by the next connects while the peer has not answered: a wait
  // bounded by its caller ends there, not at the system's connect timeout.
  void SetConnectBreak(KeepAlive* breakCallback) { connectBreak = breakCallback; }
  KeepAlive* GetKeepAlive();
  void FlushTransport();
  // FlushTransport once at least bytes were invoked since the last push:
  // a command that makes many messages before it waits lets the peer start
  // on the first of them while it makes the rest.
  void PushOutput(int bytes);
  // For a relay that waits on two connections: the descriptor input
  // arrives on (-1 when none), and whether input is already buffered.
  int GetInputFd();
  int InputPending();

  int InvokeOne(const char* func);
  void InvokeDuplex(const char* func);
  void InvokeDuplexRev(const char* func);
  void InvokeOver(const char* func);
  void FlushDuplex();
  void Release() { Invoke("release"); }
  void ReleaseFinal() { Invoke("release2"); }

  void Dispatch(DispatchFlag flag, RpcDispatcher* dispatcher);
  void DispatchOne(RpcDispatcher* dispatcher);
  // Runs the handler of a message a dispatch hook took earlier, parsed in
  // taken, as its own dispatch would have; the message being dispatched,
  // and its error, are back after.
  void DispatchTaken(RpcRecvBuffer* taken, RpcDispatcher* dispatcher = nullptr);
  // The handler side of "flush2".
  void GotFlushed();
  // Sizes the window from the peer's "sndbuf" and "rcvbuf".
  void SetHiMark(int peerSndbuf, int peerRcvbuf);
  // Grows (never shrinks) the connected transport's receive buffer.
  void GrowRecvBuffer(int bytes);
  // The same for its send buffer.
  void GrowSendBuffer(int bytes);
  // The longest message body Dispatch accepts; a longer one ends the
  // conversation unread. The frame's own limit unless set.
  void SetRecvLimit(int bytes) { recvLimit = bytes; }
  // Ends the current Dispatch ("release" and "release2").
  void SetEndDispatch() { endDispatch = 1; }
  // How many Dispatch calls are running: 1 at the top level.
  int GetDispatchDepth() const { return dispatchDepth; }
  // What a handler needs besides the connection (a relay finds itself
  // here); not owned, null unless set.
  void SetDispatchData(void* data) { dispatchData = data; }
  void* GetDispatchData() const { return dispatchData; }
  // Not owned; null for none.
  void SetDispatchHook(RpcDispatchHook* hook) { dispatchHook = hook; }
  RpcDispatchHook* GetDispatchHook() const { return dispatchHook; }

  void StartCompression(Error* e);
  void GotRecvCompressed(Error* e);
  void GotSendCompressed(Error* e);

  Error* GetSendError() { return &se; }
  Error* GetRecvError() { return &re; }
  Error* GetDispatchError() { return &de; }
  // The conversation cannot go on: a send or receive failure.
  int Dropped() const { return se.Test() || re.Test(); }

  RpcService* GetService() { return service; }
  RpcRecvBuffer* GetRecvBuffer() { return recvBuffer; }

  // Window state, for the statistics and for tests.
  int GetForwardCount() const { return duplexFrecv; }
  int GetReverseCount() const { return duplexRrecv; }
  int GetLowMark() const { return lowMark; }
  int GetHiMark() const { return hiMark; }
  int GetRevHiMark() const { return revHiMark; }
  int GetSendCount() const { return sendCount; }
  std::int64_t GetSendBytes() const { return sendBytes; }
  int GetRecvCount() const { return recvCount; }
  std::int64_t GetRecvBytes() const { return recvBytes; }
  int GetSendTime() const { return sendTime; }
  int GetRecvTime() const { return recvTime; }

  // Statistics against a tracking level (see support/tracker.h).
  void TrackStart();
  int Trackable(int level);
  void GetTrack(int level, RpcTrack* track);
  // Appends the report lines when trackable.
  void TrackReport(int level, StrBuf& out);

  // Checks an SSL peer's key fingerprint against the trust file, promoting
  // an accepted replacement; a clear-text peer passes.
  void CheckKnownHost(Error* e, const StrRef& trustFile);

 private:
  KeepAlive* connectBreak = nullptr;
  // Runs on the signaler's helper thread: flushes only when the transport
  // lock comes free soon; a connection busy in an exchange is already
  // sending what it queued.
  static void OnInterrupt(void* self);
  void SendFlush1(int high, int low);
  // The protocol message, before the first other one.
  void SendProtocol(const char* func);
  // The send buffer's body as the next part; false, the conversation
  // dropped, when it is past the bytes announced.
  bool SendBody();
  // A message in parts made another length than announced: the failure,
  // and the connection closed.
  void DropParts(long long made);
  void RunHandler(RpcDispatcher* dispatcher, const StrPtr& func);

  // Held around every use of the transport that moves bytes or changes its
  // state.
  using TransportLock = std::lock_guard<std::recursive_timed_mutex>;
  std::recursive_timed_mutex transportMutex;

  RpcService* service;
  RpcTransport* transport;
  RpcSendBuffer* sendBuffer;
  RpcRecvBuffer* recvBuffer;
  StrBufDict* protocolDynamic;

  int duplexFsend;   // bytes sent since the last "flush1"
  int duplexFrecv;   // bytes not yet acknowledged ("fseq")
  int duplexRsend;   // reverse messages since the last "flush1" ("rseq")
  int duplexRrecv;   // reverse messages not yet acknowledged

  int dispatchDepth;
  int endDispatch;
  int protocolSent;
  int hookInstalled;
  int recvLimit;
  // Body bytes of the message in parts still to send; -1 when none.
  long long partsLeft = -1;
  int partsLength = 0;
  void* dispatchData = nullptr;
  RpcDispatchHook* dispatchHook = nullptr;

  Error se;
  Error re;
  Error de;

  int lowMark;
  int hiMark;
  int revHiMark;

  int sendCount;
  std::int64_t sendBytes;
  std::int64_t pushedBytes = 0;  // sendBytes at the last PushOutput
  int recvCount;
  std::int64_t recvBytes;
  int sendTime;
  int recvTime;

  Timer* timer;
};

#endif
