#include "server/rh/forward/rpcforward.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include "net/qxtag.h"
#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "support/debug.h"
#include "support/md5.h"
#include "support/strdict.h"
#include "support/ticket.h"
#include "support/timer.h"
#include "support/tunable.h"

namespace {

// Above kHalveAbove a relayed flow-control mark is halved; a client on
// standard input and output gets kSingleMark once it passes kSingleLimit.
constexpr long long kHalveAbove = 2048;
constexpr long long kSingleLimit = 4096;
constexpr long long kSingleMark = 2048;

// "server" debug levels: attacks, and every step of the chain.
constexpr int kDebugAttack = 1;
constexpr int kDebugChain = 4;

int ServerDebug() { return qxtunable.Get(DT_SERVER); }

void Relay(Rpc* rpc, Error*) {
  RpcForward* f = RpcForward::Of(rpc);
  RpcForward::CopyVars(rpc, rpc == f->Downstream() ? f->Upstream() : f->Downstream());
}

void DownCompress(Rpc* rpc, Error*) { RpcForward::Of(rpc)->DownCompress(); }
void DownFlush2(Rpc* rpc, Error*) { RpcForward::Of(rpc)->DownFlush2(); }
void DownCrypto(Rpc* rpc, Error*) { RpcForward::Of(rpc)->DownCrypto(); }
void UpCompress(Rpc* rpc, Error*) { RpcForward::Of(rpc)->UpCompress(); }
void UpFlush1(Rpc* rpc, Error*) { RpcForward::Of(rpc)->UpFlush1(); }
void UpCrypto(Rpc* rpc, Error*) { RpcForward::Of(rpc)->UpCrypto(); }

const RpcDispatch kDownTable[] = {
    {QXTag::p_compress2, DownCompress},
    {QXTag::p_flush2, DownFlush2},
    {QXTag::p_protocol, Relay},
    {"crypto", DownCrypto},
    {"funcHandler", Relay},
    {nullptr, nullptr},
};

const RpcDispatch kUpTable[] = {
    {QXTag::p_compress1, UpCompress},
    {QXTag::p_flush1, UpFlush1},
    {QXTag::p_protocol, Relay},
    {"client-Crypto", UpCrypto},
    {"funcHandler", Relay},
    {nullptr, nullptr},
};

bool IsFunc(const StrPtr& var) { return var == QXTag::v_func; }

StrBuf Numbered(const char* name, int n) {
  StrBuf b;
  b << name << n;
  return b;
}

}  // namespace

RpcForward::RpcForward(Rpc* downstream, Rpc* upstream)
    : down(downstream), up(upstream), outstanding(0), recvSize(-1), attacks(0) {
  downDispatcher.Add(rpcServices);
  downDispatcher.Add(kDownTable);
  upDispatcher.Add(rpcServices);
  upDispatcher.Add(kUpTable);
  down->SetDispatchData(this);
  up->SetDispatchData(this);
}

RpcForward::~RpcForward() {
  if (down->GetDispatchData() == this) down->SetDispatchData(nullptr);
  if (up->GetDispatchData() == this) up->SetDispatchData(nullptr);
}

RpcForward* RpcForward::Of(Rpc* rpc) { return static_cast<RpcForward*>(rpc->GetDispatchData()); }

void RpcForward::SetServiceUser(const StrPtr* user, const StrPtr* file, const StrPtr* address) {
  if (user && user->Length()) serviceUser = *user;
  if (file && file->Length()) ticketFile = *file;
  if (address && address->Length()) dialled = *address;
}

// Installed on upstream while the forwarder waits for its release: a
// server that asked the client for input sends nothing more until the
// answer, which only downstream can give.
class RpcForward::DownWhileUpWaits : public RpcDispatchHook {
 public:
  explicit DownWhileUpWaits(RpcForward* f) : f(f), saved(f->up->GetDispatchHook()) {
    f->up->SetDispatchHook(this);
  }
  ~DownWhileUpWaits() override { f->up->SetDispatchHook(saved); }
  DownWhileUpWaits(const DownWhileUpWaits&) = delete;
  DownWhileUpWaits& operator=(const DownWhileUpWaits&) = delete;

  bool BeforeDispatch(Rpc* rpc, const StrPtr& func) override {
    return saved && saved->BeforeDispatch(rpc, func);
  }
  void BeforeWait(Rpc* rpc) override {
    if (saved) saved->BeforeWait(rpc);
    // What upstream already sent is read on without a flush or a poll, so
    // a long answer still goes downstream in full buffers.
    if (f->up->InputPending() > 0) return;
    while (!f->down->Dropped() && NextSpeaker(f->up, f->down, 0) == 1)
      f->down->DispatchOne(&f->downDispatcher);
    // The answer a waiting server needs can no longer come: dropping
    // upstream ends its command, and with it the wait here. The close
    // lets the peer go first, and this peer waits to read: it is told
    // first that nothing more comes, or the close would wait its bound.
    if (f->down->Dropped()) {
      const int fd = f->up->GetInputFd();
      if (fd >= 0) shutdown(fd, SHUT_WR);
      f->up->Disconnect();
    }
  }

 private:
  RpcForward* f;
  RpcDispatchHook* saved;
};

void RpcForward::ForwardOne() { up->DispatchOne(&upDispatcher); }

void RpcForward::ForwardUntilRelease() {
  DownWhileUpWaits hook(this);
  up->Dispatch(Rpc::DfComplete, &upDispatcher);
}

int RpcForward::NextSpeaker(Rpc* up, Rpc* down, int waitSeconds) {
  up->FlushTransport();
  down->FlushTransport();
  if (up->InputPending() > 0) return 0;
  if (down->InputPending() > 0) return 1;
  int upFd = up->GetInputFd();
  int downFd = down->GetInputFd();
  // Without a descriptor to watch, only upstream is listened to.
  if (upFd < 0 || downFd < 0) return 0;
  struct pollfd fds[2] = {{upFd, POLLIN, 0}, {downFd, POLLIN, 0}};
  Timer timer;
  timer.Start();
  for (;;) {
    int left = -1;
    if (waitSeconds > 0) {
      left = waitSeconds * 1000 - timer.Time();
      if (left <= 0) return -1;
    }
    int n = poll(fds, 2, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 0;
    if (fds[0].revents) return 0;
    if (fds[1].revents) return 1;
  }
}

void RpcForward::CopyVars(Rpc* from, Rpc* to) { CopyVarsExcept(from, to, nullptr); }

// The variables of from up to "func" (less except) set on to; the
// function "func" names.
StrBuf RpcForward::CopyUntilFunc(StrDict* from, StrDict* to, const char* except) {
  StrBuf func;
  StrRef var, val;
  for (int i = 0; from->GetVar(i, var, val); ++i) {
    if (IsFunc(var)) {
      func = val;
      break;
    }
    if (except && var == except) continue;
    to->SetVar(var, val);
  }
  return func;
}

void RpcForward::CopyVarsExcept(Rpc* from, Rpc* to, const char* except) {
  for (int i = 0; i < from->GetArgc(); ++i) to->SetVar(StrRef(""), *from->GetArgi(i));
  StrBuf func = CopyUntilFunc(from, to, except);
  to->Invoke(func.Text());
}

void RpcForward::SendDict(StrDict* dict, Rpc* to) {
  StrBuf func = CopyUntilFunc(dict, to, nullptr);
  to->Invoke(func.Text());
}

StrBuf RpcForward::SaveVars(Rpc* from, StrDict* dict) {
  for (int i = 0; i < from->GetArgc(); ++i) dict->SetVar(StrRef(""), *from->GetArgi(i));
  return CopyUntilFunc(from, dict, nullptr);
}

void RpcForward::UpCompress() {
  up->GotRecvCompressed(up->GetRecvError());
  CopyVars(up, down);
  down->GotSendCompressed(down->GetSendError());
}

void RpcForward::DownCompress() {
  down->GotRecvCompressed(down->GetRecvError());
  CopyVars(down, up);
  up->GotSendCompressed(up->GetSendError());
}

void RpcForward::DownFlush2() {
  StrPtr* fseq = down->GetVar(QXTag::v_fseq);
  long long acked = fseq ? fseq->Atoi64() : 0;
  CopyVars(down, up);
  // The server may be waiting for exactly this before it sends more.
  up->FlushTransport();
  outstanding -= acked;
}

// The server's window is passed on in a size the client can hold, and the
// server hears the client's acknowledgements before it is read again.
void RpcForward::UpFlush1() {
  if (StrPtr* fseq = up->GetVar(QXTag::v_fseq)) outstanding += fseq->Atoi64();
  StrPtr* himark = up->GetVar("himark");
  if (!himark) {
    CopyVars(up, down);
    return;
  }
  long long mark = himark->Atoi64();
  if (down->GetService()->IsSingle() && mark > kSingleLimit) mark = kSingleMark;
  else if (mark > kHalveAbove) mark /= 2;
  if (recvSize < 0) recvSize = down->GetRecvBuffering();
  if (recvSize > 0 && mark > recvSize) mark = recvSize;
  StrBuf m;
  m << mark;
  down->SetVar("himark", m);
  CopyVarsExcept(up, down, "himark");
  // A failed client connection cannot carry an acknowledgement any more,
  // whatever a keep-alive says: waiting on it would never end.
  while (outstanding > mark && !down->Dropped()) {
    down->FlushTransport();
    down->DispatchOne(&downDispatcher);
  }
}

void RpcForward::DownCrypto() {
  MD5 digest;
  StrPtr* requested = down->GetVar("ipaddr");
  if (!requested) requested = down->GetVar("daddr");
  if (requested && ServerDebug() > 3) qxdebug.printf("client daddr %s\n", requested->Text());

  int n = 0;
  while (down->GetVar(StrRef("daddr"), n)) ++n;
  // A client's own "caddr" is reported, never passed on as its address.
  const char* dropped = nullptr;
  StrPtr* client = down->GetPeerAddress(2);
  StrBuf clientAddress;
  if (client) clientAddress = *client;

  if (n > 0) {
    requested = down->GetVar(StrRef("daddr"), n - 1);
    if (clientAddress.Length()) up->SetVar(Numbered("caddr", n), clientAddress);
  } else {
    if (down->GetVar("caddr")) {
      if (ServerDebug() >= kDebugAttack) qxdebug.printf("client sent caddr to forwarder - ATTACK\n");
      ++attacks;
      digest.Update(StrRef("caddr"));
      up->SetVar("attack", StrRef("caddr"));
      dropped = "caddr";
    }
    if (clientAddress.Length()) up->SetVar("caddr", clientAddress);
  }

  if (requested) {
    StrBuf req(*requested);
    StrBuf own;
    if (StrPtr* a = down->GetAddress(2)) own = *a;
    if (!(own == req)) {
      ++attacks;
      digest.Update(own);
      up->SetVar(StrRef("attack"), n, own);
      if (ServerDebug() >= kDebugAttack)
        qxdebug.printf("forwarder to unknown %s vs %s - ATTACK\n", own.Text(), req.Text());
    } else if (ServerDebug() >= kDebugChain) {
      qxdebug.printf("forwarder to unknown %s vs %s\n", own.Text(), req.Text());
    }
  }

  if (StrPtr* peer = up->GetPeerAddress(2)) {
    StrBuf reached(*peer);
    if (serviceUser.Length()) {
      digest.Update(serviceUser);
      up->SetVar(StrRef("svrname"), n, serviceUser);
    }
    if (serviceTicket.Length()) digest.Update(serviceTicket);
    digest.Update(token);
    digest.Update(reached);
    StrBuf hash;
    digest.Final(hash);
    up->SetVar(StrRef("daddr"), n, reached);
    up->SetVar(StrRef("dhash"), n, hash);
  }
  CopyVarsExcept(down, up, dropped);
}

void RpcForward::UpCrypto() {
  CopyVars(up, down);
  StrPtr* t = up->GetVar("token");
  token = t ? StrRef(*t) : StrRef("");
  StrPtr* address = up->GetVar("serverAddress");
  if (!address) return;
  serverAddress = *address;
  if (!serviceUser.Length() || !ticketFile.Length()) return;
  // A server could name another's address to have this hop's ticket for
  // that one mixed into what it is sent.
  StrBuf port(dialled);
  if (!port.Length())
    if (StrPtr* reached = up->GetPeerAddress(2)) port = *reached;
  Ticket tickets(&ticketFile);
  StrBuf user(serviceUser);
  serviceTicket.Clear();
  if (const char* found = tickets.GetTicket(port, user)) serviceTicket.Set(found);
}
