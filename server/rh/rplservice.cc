#include "server/rh/rplservice.h"

#include <poll.h>

#include <cstring>
#include <memory>

#include "net/qxtag.h"
#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "server/db/dbschema.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtfiletype.h"
#include "server/dm/dmtwords.h"
#include "server/lbr/dmremote.h"
#include "server/lbr/lbr.h"
#include "server/lbr/proxysubmit.h"
#include "server/lbr/pxkeywords.h"
#include "server/rh/forward/rpcforward.h"
#include "server/rh/rh.h"
#include "server/rh/rhloggable.h"
#include "server/rh/rhpack.h"
#include "server/rh/rhservice.h"
#include "server/rh/rpljournal.h"
#include "support/datetime.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/handler.h"
#include "support/hostenv.h"
#include "support/md5.h"
#include "support/msglbr.h"
#include "support/msgserver.h"
#include "support/strdict.h"
#include "support/tunable.h"
#include "support/version.h"

namespace {

constexpr int kRplCompressAll = 3;

// Seconds the relay waits for either side when net.maxwait sets no bound:
// long enough for a master's slowest silent command.
constexpr int kRelayWaitDefault = 3600;

// One forwarded conversation: the client side (down) and the master (up),
// with what the replica itself keeps of it.
struct Relay : RpcForward {
  Relay(Rh* d, Rpc* u) : RpcForward(d, u), rh(d) {}
  Rh* rh;
  bool upReleased = false;
  bool downGone = false;
  ProxySubmitCache cache;
};

Relay* Of(Rpc* rpc) { return static_cast<Relay*>(RpcForward::Of(rpc)); }

void UpRelease(Rpc* rpc, Error*) { Of(rpc)->upReleased = true; }

void DownRelease(Rpc* rpc, Error*) { Of(rpc)->downGone = true; }

void DownReleaseFinal(Rpc* rpc, Error*) {
  Of(rpc)->downGone = true;
  rpc->SetEndDispatch();
}

// Every request of the master passes down; the signatures it carries are
// what the client's cached callbacks must show.
void UpRelay(Rpc* rpc, Error*) {
  Relay* r = Of(rpc);
  if (StrPtr* func2 = rpc->GetVar("func2")) r->cache.Issued(*func2);
  RpcForward::CopyVars(rpc, r->Downstream());
}

// A failure the master reports ends any hope of the submit being accepted.
void UpMessage(Rpc* rpc, Error* e) {
  Relay* r = Of(rpc);
  Error m;
  m.UnMarshall1(*rpc);
  if (m.IsError()) r->cache.CentralFailed();
  UpRelay(rpc, e);
}

void UpOutputError(Rpc* rpc, Error* e) {
  Of(rpc)->cache.CentralFailed();
  UpRelay(rpc, e);
}

// The client's command is done once the replica has replayed it.
void UpJournalWait(Rpc* rpc, Error*) {
  Error e;
  RplJournalWait(Of(rpc)->rh, rpc->GetVar("pos"), rpc, &e);
  if (e.Test()) Of(rpc)->rh->ReportError(&e);
}

// Compressions of rpl.compress: from the connection's start, or per
// archive fetch (1 and 2).
constexpr int kRplCompressFetch = 2;

// The master has the replica deliver a revision from its own archive (read
// or fetched on demand) instead of sending the content itself.
void UpDeliverFile(Rpc* rpc, Error* e) {
  Relay* r = Of(rpc);
  Rh* rh = r->rh;
  DmrRev rev;
  DbSchema* schema = rh->RevisionFormat() ? rh->RevisionFormat() : RhTableSchema(kDmtTabRev);
  if (!UnpackRecord(rpc, "revRec", schema, &rev, e)) return;
  StrBuf path, handle, author, tz;
  bool hasAuthor = false, hasTz = false;
  if (StrPtr* v = rpc->GetVar("path")) path = *v;
  if (StrPtr* v = rpc->GetVar("handle")) handle = *v;
  if (StrPtr* v = rpc->GetVar("Author")) author = *v, hasAuthor = true;
  if (StrPtr* v = rpc->GetVar("tzoffset")) tz = *v, hasTz = true;
  int noclobber = rpc->GetVar("noclobber") != nullptr;
  if (qxdebug.Level(DT_RPL) > 0)
    qxdebug.printf("Deliver %s %s %s#%s %s %s\n", DmtFmtAction(rev.REaction, 9).Text(),
                   DmtFmtFileType(&rev.REtype, 0).Text(), rev.REafile.Text(), rev.REarev.Text(),
                   hasAuthor ? author.Text() : "NULL", hasTz ? tz.Text() : "NULL");
  rh->SetVar("lbrFile", rev.REafile);
  rh->SetVar("lbrRev", rev.REarev);
  rh->SetVar("lbrType", rev.REatype);
  rh->SetVar("revtime", rev.REdate);
  StrDict* keywords = nullptr;
  if (rev.REtype & kFtKeywordMask)
    keywords = new PxKeywords((rev.REtype & kFtKeywordAll) != 0, &rev, rh->GetDm(),
                              hasAuthor ? &author : nullptr, hasTz ? &tz : nullptr);
  Error de;
  rh->SendFile(!noclobber, 0, path, handle.Length() ? handle.Text() : "rpl-DeliverFile", rev,
               kFtUnset, kAuditDeliver, &de, keywords);
  rh->ReportIfError(&de);
}

const RpcDispatch kUpTable[] = {
    {"release", UpRelease},
    {"release2", UpRelease},
    {"client-Message", UpMessage},
    {"client-OutputError", UpOutputError},
    {"journalWait", UpJournalWait},
    {"px-DeliverFile", UpDeliverFile},
    {"funcHandler", UpRelay},
    {nullptr, nullptr},
};

const RpcDispatch kDownTable[] = {
    {"release", DownRelease},
    {"release2", DownReleaseFinal},
    {nullptr, nullptr},
};

// Relays messages both ways until the server releases the conversation or
// either side goes; false when neither said anything within the wait
// (net.maxwait, else an hour), which is given back.
bool Converse(Relay& relay, int* waited) {
  Rpc* up = relay.Upstream();
  Rh* rh = relay.rh;
  int wait = qxtunable.Get(TUN_NET_MAXWAIT);
  if (!wait) wait = kRelayWaitDefault;
  *waited = wait;
  while (!relay.upReleased && !relay.downGone && !up->Dropped() && !rh->Dropped()) {
    int speaker = RpcForward::NextSpeaker(up, rh, wait);
    if (speaker < 0) return false;
    if (speaker == 0) relay.ForwardOne();
    else rh->DispatchOne(relay.DownDispatcher());
  }
  return true;
}

const RpcDispatch kPlainUpTable[] = {
    {"release", UpRelease},
    {"release2", UpRelease},
    {"funcHandler", UpRelay},
    {nullptr, nullptr},
};

}  // namespace

// --- The master's calls during the server's own requests ---

namespace {

Rpl* RplOf(Rpc* rpc) { return static_cast<Rpl*>(rpc); }

Rh* ClientOf(Rpc* rpc) { return RplOf(rpc)->owner->GetRh(); }

// One relayed "client-OpenFile" of the master: binary blocks pass at once,
// text is cut after its last newline in pieces of at most lbr.bufsize.
class XferHandle : public LastChance {
 public:
  XferHandle(int b, int buffers, int t) : binary(b), buffered(buffers), trans(t) {
    capacity = Lbr::BufferSize();
  }
  void Write(Rh* rh, const StrPtr& data);
  void Flush(Rh* rh);

 private:
  void Send(Rh* rh, const char* p, int n);

  int binary;
  int buffered;
  int trans;
  int capacity;
  StrBuf pending;
};

void XferHandle::Send(Rh* rh, const char* p, int n) {
  rh->SetVar(QXTag::v_data, StrRef(p, n));
  if (trans) rh->SetVar("trans", "no");
  rh->Invoke("client-OutputText");
}

void XferHandle::Write(Rh* rh, const StrPtr& data) {
  if (binary) {
    rh->SetVar(QXTag::v_data, data);
    rh->Invoke("client-OutputBinary");
    return;
  }
  if (!buffered) return;
  const char* p = data.Text();
  int left = data.Length();
  while (left > 0) {
    int take = capacity - pending.Length();
    if (take > left) take = left;
    pending.Append(p, take);
    p += take;
    left -= take;
    const char* text = pending.Text();
    const char* nl = static_cast<const char*>(memrchr(text, '\n', pending.Length()));
    int cut = nl ? static_cast<int>(nl - text) + 1 : 0;
    // A full piece without any newline goes whole: lines may be longer.
    if (!cut && pending.Length() >= capacity) cut = pending.Length();
    if (!cut) continue;
    Send(rh, text, cut);
    StrBuf rest(StrRef(text + cut, pending.Length() - cut));
    pending = rest;
  }
}

void XferHandle::Flush(Rh* rh) {
  if (buffered && !binary && pending.Length()) Send(rh, pending.Text(), pending.Length());
  pending.Clear();
}

XferHandle* FindXfer(Rpc* rpc) {
  StrPtr* name = rpc->GetVar(QXTag::v_handle);
  if (!name) return nullptr;
  Error ignored;
  return static_cast<XferHandle*>(RplOf(rpc)->handles->Get(name, &ignored));
}

// Every argument and variable on to the handler's client, the same
// function invoked there.
void RelayToClient(Rpc* rpc, Error*) { RpcForward::CopyVars(rpc, ClientOf(rpc)); }

// The master refusing one of the replica's own journal requests: that is
// the request's failure (the pull's round failed), not output for a client.
void MasterMessage(Rpc* rpc, Error* e) {
  RplService* service = RplOf(rpc)->owner;
  Error m;
  m.UnMarshall1(*rpc);
  if (service->journalRequest && m.IsError()) {
    if (!service->savedError.Test()) service->savedError = m;
    return;
  }
  // An archive the master holds no revision of: this replica is apart.
  if (m.HasId(MsgServer::ArchiveOfNoRevision)) RplNoteHistory(&m);
  RelayToClient(rpc, e);
}

void RelayAckToClient(Rpc* rpc, Error*) {
  StrBufDict vars;
  StrBuf func = RpcForward::SaveVars(rpc, &vars);
  Rh* rh = ClientOf(rpc);
  StrRef var, val;
  for (int i = 0; vars.GetVar(i, var, val); ++i) rh->SetVar(var, val);
  rh->InvokeDuplex(func.Text());
}

void ClientOpenFile(Rpc* rpc, Error* e) {
  if (rpc->GetVar("path")) {
    RelayToClient(rpc, e);
    return;
  }
  StrPtr* handle = rpc->GetVar(QXTag::v_handle, e);
  if (!handle) return;
  StrPtr* output = rpc->GetVar("output");
  XferHandle* h = new XferHandle(output && *output == "client-OutputBinary", output != nullptr,
                                 rpc->GetVar("trans") != nullptr);
  StrBuf name(*handle);
  RplOf(rpc)->handles->Install(&name, h, e);
  if (e->Test()) delete h;
}

void ClientWriteFile(Rpc* rpc, Error* e) {
  XferHandle* h = FindXfer(rpc);
  if (!h) {
    RelayToClient(rpc, e);
    return;
  }
  if (StrPtr* data = rpc->GetVar(QXTag::v_data, e)) h->Write(ClientOf(rpc), *data);
}

void ClientCloseFile(Rpc* rpc, Error* e) {
  XferHandle* h = FindXfer(rpc);
  if (!h) {
    RelayToClient(rpc, e);
    return;
  }
  if (StrPtr* data = rpc->GetVar(QXTag::v_data)) h->Write(ClientOf(rpc), *data);
  h->Flush(ClientOf(rpc));
  delete h;
}

void MasterCrypto(Rpc* rpc, Error* e) {
  RplService* s = RplOf(rpc)->owner;
  DmAnswerCrypto(rpc, s->GetRh()->GetServer()->ServiceUser(), s->TicketFile(), s->Dialled(), e);
}

void MasterProtocol(Rpc* rpc, Error*) {
  StrPtr* theirs = rpc->GetVar("tzoffset");
  if (!theirs) return;
  DateTime now;
  now.SetNow();
  int dst = 0;
  int offset = now.TzOffset(&dst);
  if (dst > 0) offset -= 3600;
  if (offset == theirs->Atoi()) return;
  Error w;
  w.Set(MsgServer::ReplicaTimezone);
  ClientOf(rpc)->LogFailure(&w);
}

void MasterServerId(Rpc* rpc, Error*) { rpc->GetVar("serverAddress"); }

// A journal copy is never asked for here: nothing to append to.
void MasterJournalCopy(Rpc*, Error*) {}

void MasterDeliverFile(Rpc* rpc, Error*) {
  rpc->CopyVars();
  rpc->Invoke("dm-FaultFile");
}

// One block of a fetched revision.
void FetchBlock(Rpc* rpc, Error* e) {
  Rpl* r = RplOf(rpc);
  StrPtr* data = rpc->GetVar(QXTag::v_data, e);
  if (!data || r->fetchError.Test() || !r->fetchArchive) return;
  r->fetchArchive->Write(data->Text(), data->Length(), &r->fetchError);
  if (r->fetchDigest) r->fetchDigest->Update(*data);
}

// The end of a fetched revision: checked in only when the master committed
// it and its content is what the journal said.
void FetchSave(Rpc* rpc, Error*) {
  Rpl* r = RplOf(rpc);
  if (r->fetchError.Test() || !r->fetchArchive || !rpc->GetVar("commit")) return;
  Lbr* a = r->fetchArchive;
  if (r->fetchDigest) {
    StrBuf got;
    r->fetchDigest->Final(got);
    if (got.CCompare(r->expectedDigest)) {
      if (qxdebug.Level(DT_RPL) > 3)
        qxdebug.printf(
            "ReplicaDigestMismatch: For file %s, expected digest was %s, but actual digest "
            "was %s\n",
            a->file.Text(), r->expectedDigest.Text(), got.Text());
      r->fetchError.Set(MsgServer::DigestMisMatch) << a->file << r->expectedDigest << got;
      return;
    }
  }
  a->Close(&r->fetchError);
  if (!r->fetchError.Test()) a->Checkin(&r->fetchError);
  if (!r->fetchError.Test()) r->saved = 1;
}

const RpcDispatch kMasterTable[] = {
    {"protocol", MasterProtocol},
    {"client-Crypto", MasterCrypto},
    {"dmr-FileFetch", FetchBlock},
    {"dmr-FileSave", FetchSave},
    {"rpl-FileFetch", MasterJournalCopy},
    {"px-DeliverFile", MasterDeliverFile},
    {"rpl-ServerID", MasterServerId},
    {"client-OpenFile", ClientOpenFile},
    {"client-WriteFile", ClientWriteFile},
    {"client-CloseFile", ClientCloseFile},
    {"client-OutputText", RelayToClient},
    {"client-DeleteFile", RelayToClient},
    {"client-HandleError", RelayToClient},
    {"client-Message", MasterMessage},
    {"client-OutputError", RelayToClient},
    {"client-OutputInfo", RelayToClient},
    {"client-Ack", RelayAckToClient},
    {nullptr, nullptr},
};

// A compressed full copy is taken as its raw compressed bytes, whose
// digest is not the content's.
bool TakenCompressed(int type) {
  return (type & 0x00010000) && !(type & (0x01000000 | 0x00080000 | 0x00040000)) &&
         (type & 0x3f) == LbrKindCompress;
}

}  // namespace

Rpl::Rpl(RplService* s) : Rpc(s), owner(s), handles(new Handlers) {}

Rpl::~Rpl() {
  delete handles;
  delete fetchArchive;
  delete fetchDigest;
}

RplService::RplService(Rh* handler, RhService* service, int m)
    : rh(handler), listening(service), mode(m), rpl(nullptr) {
  Dispatcher(rpcServices);
  Dispatcher(kMasterTable);
  version << QX_VERSION_RELEASE "/" QX_VERSION_PLATFORM "/" QX_VERSION_BUILD;
  Dispatcher(rplJournalTable);
  DmServer* server = rh->GetServer();
  dialled = server->Target();
  tickets = server->Tickets();
  if (server->ServiceUser().Length() && !tickets.Length()) HostEnv::GetTicketFile(tickets);
  SetProtocol(StrRef("replica"), StrRef("1"));
  SetProtocol(StrRef("serverID"), server->ServerId());
  if (server->Unicode()) SetProtocol(StrRef("unicode"), StrRef("1"));

  StrBuf v;
  auto num = [&v](int n) -> const StrBuf& {
    v.Clear();
    v << n;
    return v;
  };
  if (mode != 1) {
    SetProtocol(StrRef(QXTag::v_client), StrRef("71"));
    return;
  }
  if (rh->ClientLevel()) SetProtocol(StrRef(QXTag::v_client), num(rh->ClientLevel()));
  else SetProtocol(StrRef(QXTag::v_client), StrRef("71"));
  if (rh->AppName()) SetProtocol(StrRef("app"), *rh->AppName());
  // The master trusts this replica: it passes on only what it can vouch for.
  const StrPtr* reported = rh->VerifiedClientAddress();
  SetProtocol(StrRef("ipaddr"), reported ? *reported : rh->PeerAddress());
  if (rh->ApiLevel() != rh->ClientLevel()) SetProtocol(StrRef("api"), num(rh->ApiLevel()));
  if (rh->ProtocolStreams()) SetProtocol(StrRef("enableStreams"), StrRef(""));
  if (rh->ProxyMode()) {
    SetProtocol(StrRef("proxy"), num(rh->ProxyMode()));
    if (rh->ProxyFileSize()) SetProtocol(StrRef("fileSize"), num(rh->ProxyFileSize()));
    if (rh->RevisionFormat()) SetProtocol(StrRef("revver"), num(rh->RevisionFormat()->Version()));
  }
  if (rh->TrackLevel()) SetProtocol(StrRef("track"), num(rh->TrackLevel()));
  if (rh->Wingui()) SetProtocol(StrRef("wingui"), num(rh->Wingui()));
  if (rh->Tag()) SetProtocol(StrRef("tag"), StrRef(""));
  if (rh->TagJnl()) SetProtocol(StrRef("tagjnl"), StrRef(""));
  if (rh->SendSpec()) SetProtocol(StrRef("sendspec"), StrRef(""));
  if (rh->SpecString()) SetProtocol(StrRef("specstring"), StrRef(""));
}

RplService::~RplService() {
  if (!rpl) return;
  rpl->ReleaseFinal();
  rpl->Disconnect();
  delete rpl;
  if (qxdebug.Level(DT_RPL) > 1) qxdebug.printf("released connection to central server\n");
}

bool RplClosedByPeer(Rpc* rpc) {
  int fd = rpc->GetInputFd();
  if (fd < 0) return false;
  pollfd p = {fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void RplService::DropIfBroken(Error* e) {
  if (!rpl) return;
  Error* se = rpl->GetSendError();
  Error* re = rpl->GetRecvError();
  // One the master closed since (it stopped or restarted) is no way to it
  // either, though nothing has failed on it yet.
  if (!re->Test() && !(se->Test() && rpl->GetForwardCount() == 0) && !RplClosedByPeer(rpl))
    return;
  if (qxdebug.Level(DT_RPL) > 0) qxdebug.printf("connection to central server dropped\n");
  if (e) *e = se->Test() ? *se : *re;
  delete rpl;
  rpl = nullptr;
}

void RplService::Connect(Error* e) {
  // What broke the last operation was its failure; this one starts afresh.
  DropIfBroken(nullptr);
  if (!rpl) {
    rpl = new Rpl(this);
    rpl->Connect(e);
    if (!e->Test()) rpl->DoHandshake(e);
    if (!e->Test()) {
      StrBuf trust;
      HostEnv::GetTrustFile(trust, listening ? listening->GetEnviro() : nullptr);
      rpl->CheckKnownHost(e, StrRef(trust.Text(), trust.Length()));
    }
    if (!e->Test() && qxtunable.GetLevel("rpl.compress") == kRplCompressAll) {
      rpl->StartCompression(e);
      rpl->compressed = 1;
    }
    if (e->Test()) {
      delete rpl;
      rpl = nullptr;
      return;
    }
    if (qxdebug.Level(DT_RPL) > 1) qxdebug.printf("connected to central server\n");
  }
}

void RplService::Forward(StrDict* vars, Error* e) {
  Connect(e);
  if (e->Test()) return;

  std::unique_ptr<Relay> owned(new Relay(rh, rpl));
  Relay& relay = *owned;
  relay.UpDispatcher()->Add(kUpTable);
  relay.DownDispatcher()->Add(proxySubmitTable);
  relay.DownDispatcher()->Add(kDownTable);
  DmServer* server = rh->GetServer();
  StrBuf ticketFile(tickets);
  if (!ticketFile.Length()) HostEnv::GetTicketFile(ticketFile);
  relay.SetServiceUser(&server->ServiceUser(), &ticketFile, &dialled);

  rh->forwardTo = rpl;
  rh->depotMap = rh->GetCommandEnv() ? rh->GetCommandEnv()->ArchiveMap() : nullptr;
  rh->escapeArchiveNames = rh->GetCommandEnv() && rh->GetCommandEnv()->EscapesArchiveNames();
  rh->submitCache = &relay.cache;
  rpl->SetBreak(rh->GetKeepAlive());

  if (vars) RpcForward::SendDict(vars, rpl);
  else RpcForward::CopyVars(rh, rpl);

  int wait = 0;
  bool silent = !Converse(relay, &wait);

  rpl->SetBreak(nullptr);
  rh->forwardTo = nullptr;
  rh->depotMap = nullptr;
  rh->submitCache = nullptr;

  Error* se = rpl->GetSendError();
  Error* re = rpl->GetRecvError();
  // What the client sent for the master's archive is the replica's only
  // once the master took the whole conversation without a failure.
  Error cached;
  relay.cache.Finish(relay.upReleased && !se->Test() && !re->Test(), &cached);
  if (cached.Test()) rh->LogFailure(&cached);
  if (se->Test() || re->Test()) {
    *e = se->Test() ? *se : *re;
  } else if (silent) {
    e->Set(MsgServer::RelayTimeout) << dialled << wait;
  } else if (!relay.downGone && !rh->Dropped()) {
    rh->Release();
  }
  // A conversation cut short leaves the master mid-command: start afresh.
  bool released = relay.upReleased;
  owned.reset();
  if (!released) {
    delete rpl;
    rpl = nullptr;
  }
}

void RplService::SetRequestVars() {
  rpl->SetVar(QXTag::v_os, "");
  rpl->SetVar(QXTag::v_cwd, "");
  rpl->SetVar(QXTag::v_client, "");
  rpl->SetVar("prog", "qxd");
  rpl->SetVar("version", version);
  const StrPtr& user = rh->GetServer()->ServiceUser();
  rpl->SetVar(QXTag::v_user, user.Length() ? user : StrRef("remote"));
  if (rh->GetServer()->Unicode()) rpl->SetVar(QXTag::v_unicode, "");
}

void RplService::RunRequest(const char* func, Error* e) {
  rpl->Invoke(func);
  rpl->Dispatch(Rpc::DfComplete, GetDispatcher());
  Error* se = rpl->GetSendError();
  Error* re = rpl->GetRecvError();
  if (se->Test() || re->Test()) *e = se->Test() ? *se : *re;
}

namespace {

// Whether a checkin failed for the archive it goes into (cut short, or
// its structure damaged): none into it could succeed, as no read does.
// A missing archive, or one that lacks only this revision, takes one.
bool DamagedArchive(const Error& e) {
  static const ErrorId* const kDamage[] = {
      &MsgLbr::RcsEofInString,  &MsgLbr::RcsTokenTooBig, &MsgLbr::RcsExpected,
      &MsgLbr::RcsExpectedSemi, &MsgLbr::RcsExpectedOptRev, &MsgLbr::RcsExpectedDesc,
      &MsgLbr::RcsExpectedEof,  &MsgLbr::RcsLogWithoutRev, &MsgLbr::RcsParseError,
      &MsgLbr::RcsLoop,         &MsgLbr::RcsDeltaMangled};
  for (const ErrorId* id : kDamage)
    if (e.HasId(*id)) return true;
  return false;
}

}  // namespace

void RplService::FetchArchive(const StrPtr& file, const StrPtr& rev, const StrPtr& type,
                              const StrPtr& digest, Error* e) {
  Connect(e);
  if (e->Test()) return;
  int compress = qxtunable.GetLevel("rpl.compress");
  if (compress >= 1 && compress <= kRplCompressFetch && !rpl->compressed) {
    rpl->StartCompression(e);
    rpl->compressed = 1;
    if (e->Test()) return;
  }
  int lbrType = type.Atoi();
  bool changed = TakenCompressed(lbrType);
  if (changed) lbrType = (lbrType & 0xffbffff0) | 0x00400007;

  StrBuf name(file.Text() + (file.Text()[0] == '/' && file.Text()[1] == '/' ? 2 : 0));
  DmtCheckName(name, kDmtNameAllowSlash | kDmtNameAllowRevChars | kDmtNameAllowDashAndNumber |
                         kDmtNameAllowNumber | kDmtNameAllowWild,
               e);
  DmCommandEnv* env = rh->GetCommandEnv();
  if (!e->Test() && !env) e->Set(MsgServer::ReplicaXferFailed) << file;
  if (e->Test()) return;
  // The archive is parsed once, by the checkin: one too damaged for it
  // (cut short, say) takes the master's revision again, written into a
  // fresh archive renamed over it.
  for (int whole = 0; whole < 2; ++whole) {
    Error fetched;
    FetchInto(env, file, rev, lbrType, whole, changed ? StrRef() : digest, &fetched);
    if (!whole && DamagedArchive(fetched)) continue;
    if (fetched.Test()) *e = fetched;
    return;
  }
}

void RplService::FetchInto(DmCommandEnv* env, const StrPtr& file, const StrPtr& rev, int lbrType,
                           bool replaceWhole, const StrPtr& digest, Error* e) {
  SetRequestVars();
  rpl->SetVar("lbrFile", file);
  rpl->SetVar("lbrRev", rev);
  rpl->SetVar("confirm", "dmr-FileFetch");
  rpl->SetVar("save", "dmr-FileSave");
  rpl->SetVar("lbrType", lbrType);
  std::unique_ptr<Lbr> local(env->MapToArchive(file, rev, lbrType, e));
  if (local) rh->SetArchiveTrigger(local.get(), file, lbrType, e);
  if (local && replaceWhole) local->ReplaceWhole();
  if (local && !e->Test()) local->Open(LbrWrite, e);
  if (!local || e->Test()) {
    // The variables set are dropped with the request that never went.
    rpl->Clear();
    return;
  }

  rpl->fetchArchive = local.get();
  rpl->fetchError.Clear();
  rpl->saved = 0;
  delete rpl->fetchDigest;
  rpl->fetchDigest = nullptr;
  if (digest.Length() && qxtunable.GetLevel("lbr.verify.in")) {
    rpl->fetchDigest = new MD5;
    rpl->expectedDigest = digest;
  }
  if (qxdebug.Level(DT_RPL) > 1)
    qxdebug.printf("fetching %s#%s type %d\n", file.Text(), rev.Text(), lbrType);

  Error transport;
  RunRequest("rmt-FileFetch", &transport);
  Rpl* r = rpl;
  int saved = r->saved;
  Error fetched = r->fetchError;
  r->fetchArchive = nullptr;
  delete r->fetchDigest;
  r->fetchDigest = nullptr;
  if (transport.Test()) {
    *e = transport;
    // Broken mid-request: the next operation starts on a fresh connection.
    DropIfBroken(nullptr);
  } else if (fetched.Test()) {
    *e = fetched;
  } else if (!saved) {
    e->Set(MsgServer::ReplicaXferFailed) << file;
  }
}

void RplRelayCommand(Rh* rh, Rpc* up, const StrPtr& to, StrDict* extra, Error* e) {
  Relay relay(rh, up);
  relay.UpDispatcher()->Add(kPlainUpTable);
  relay.DownDispatcher()->Add(kDownTable);
  up->SetBreak(rh->GetKeepAlive());
  StrRef var, val;
  for (int i = 0; extra && extra->GetVar(i, var, val); ++i) up->SetVar(var, val);
  RpcForward::CopyVars(rh, up);
  int wait = 0;
  bool silent = !Converse(relay, &wait);
  up->SetBreak(nullptr);
  Error* se = up->GetSendError();
  Error* re = up->GetRecvError();
  if (re->Test()) *e = se->Test() ? *se : *re;
  else if (se->Test() && !up->GetForwardCount()) *e = *se;
  else if (silent) e->Set(MsgServer::RelayTimeout) << to << wait;
}
