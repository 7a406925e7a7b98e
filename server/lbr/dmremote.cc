#include "server/lbr/dmremote.h"

#include <cstring>
#include <memory>

#include "net/qxtag.h"
#include "rpc/rpcdispatch.h"
#include "rpc/rpcservice.h"
#include "server/db/dbarray.h"
#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmserver.h"
#include "support/debug.h"
#include "support/filesys.h"
#include "support/hostenv.h"
#include "support/maptable.h"
#include "support/md5.h"
#include "support/msgdm.h"
#include "support/ticket.h"
#include "support/timer.h"
#include "support/tracker.h"
#include "support/tunable.h"

namespace {

// Levels of the remote's "server2": the first that answers a key prefix at
// once, and the first that takes the service user as "user".
constexpr int kLevelWholePrefix = 8;
constexpr int kLevelServiceUser = 30;
// The level an authentication server needs.
constexpr int kLevelAuth = 14;
// This server's client level on the connection.
const char kClientLevel[] = "71";
// Messages read for the answer to "rmt-ServerID": the remote's protocol
// message and the answer.
constexpr int kServerIdReads = 2;
// Bytes read from the connection at once.
constexpr int kRecvBuffer = 64 * 1024;

DmRemoteRpc* Of(Rpc* rpc) { return static_cast<DmRemoteRpc*>(rpc); }

void DbPipeRow(Rpc* rpc, Error* e) {
  DmRemoteRpc* r = Of(rpc);
  StrPtr* data = r->GetVar(QXTag::v_data, e);
  if (e->Test() || !r->result || !r->table) return;
  ++r->rows;
  if (!r->result->Count()) {
    r->rowLayout = r->table->schema;
    if (StrPtr* v = r->GetVar("version"))
      if (DbSchema* s = r->table->schema->FindVersion(v->Atoi())) r->rowLayout = s;
    ++r->probes;
  }
  char* rec = r->result->New(e);
  if (!rec) return;
  StrRef in(data->Text(), data->Length());
  r->rowLayout->Get(in, rec);
}

void FileFetchData(Rpc* rpc, Error* e) {
  DmRemoteRpc* r = Of(rpc);
  StrPtr* data = r->GetVar(QXTag::v_data, e);
  if (e->Test()) return;
  if (r->sink) r->sink->Write(data->Text(), data->Length(), e);
  else if (r->file) r->file->Write(data->Text(), data->Length(), e);
}

void UnpackNumbered(DmRemoteRpc* r, const char* name, DbArray* into, const DbTableInfo* table) {
  if (!into) return;
  for (int i = 0;; ++i) {
    StrPtr* v = r->GetVar(StrRef(name), i);
    if (!v) break;
    Error e;
    char* rec = into->New(&e);
    if (!rec) break;
    StrRef in(v->Text(), v->Length());
    table->schema->Get(in, rec);
  }
}

void AuthAnswer(Rpc* rpc, Error* e) {
  DmRemoteRpc* r = Of(rpc);
  if (DmRemoteAuthVerdict* v = r->verdict) {
    StrPtr* matched = r->GetVar("authState", e);
    if (e->Test()) return;
    v->matched = matched->Atoi();
    if (StrPtr* t = r->GetVar("ticketValid")) v->ticketValid = t->Atoi();
    v->passwordExpired = r->GetVar("passwordExpired") != nullptr;
    return;
  }
  StrPtr* token0 = r->GetVar("token0", e);
  if (e->Test() || !r->auth) return;
  DmRemoteAuthAnswer& a = *r->auth;
  a.token = *token0;
  auto copy = [r](const char* var, StrBuf& to) {
    if (StrPtr* v = r->GetVar(var)) to = *v;
  };
  copy("ticketx", a.ticketLeft);
  copy("strength", a.strength);
  copy("jobview", a.jobview);
  copy("usertype", a.userType);
  copy("serverAddress", a.serverAddress);
  UnpackNumbered(r, "group", r->groups, &DmtTableList()[DbTableIndex("db.group")]);
  UnpackNumbered(r, "protect", r->protects, &DmtTableList()[DbTableIndex("db.protect")]);
}

void SequenceAnswer(Rpc* rpc, Error*) {
  DmRemoteRpc* r = Of(rpc);
  if (StrPtr* v = r->GetVar("token1"))
    if (r->counter) *r->counter = *v;
}

// The remote asks this server to prove its service user. The ticket is the
// one stored for the address this server dialled, or for the numeric
// address it reached: a peer naming another server's address must not
// obtain an answer made with that server's ticket.
void Crypto(Rpc* rpc, Error* e) {
  DmRemoteRpc* r = Of(rpc);
  ++r->challenged;
  StrBuf user;
  if (r->settings) user = r->settings->ServiceUser();
  StrBuf file;
  if (r->settings && r->settings->Tickets().Length()) file = r->settings->Tickets();
  else HostEnv::GetTicketFile(file);
  DmAnswerCrypto(r, user, file, r->dialled, e);
}

void Protocol(Rpc* rpc, Error*) {
  DmRemoteRpc* r = Of(rpc);
  StrPtr* level = r->GetVar("server2");
  if (!level) level = r->GetVar("server");
  r->remoteLevel = level ? level->Atoi() : 0;
  r->remoteNoCase = r->GetVar("nocase") != nullptr;
}

void OutputError(Rpc* rpc, Error* e) {
  DmRemoteRpc* r = Of(rpc);
  ++r->answers;
  StrPtr* data = r->GetVar(QXTag::v_data, e);
  if (e->Test()) return;
  if (r->remoteLevel < r->minLevel) {
    r->remoteError.Set(MsgDm::TooOld);
    return;
  }
  r->remoteError.Set(MsgDm::RmtError) << *data;
  r->remoteError.Snap();
}

void Message(Rpc* rpc, Error*) {
  DmRemoteRpc* r = Of(rpc);
  ++r->answers;
  Error m;
  m.UnMarshall1(*r);
  m.Snap();
  if (r->remoteLevel < r->minLevel && m.Test()) {
    r->remoteError.Set(MsgDm::TooOld);
    return;
  }
  if (m.GetSeverity() >= r->remoteError.GetSeverity()) r->remoteError = m;
}

void ServerId(Rpc* rpc, Error*) { ++Of(rpc)->answers; }

const RpcDispatch kRemoteTable[] = {
    {"dmr-DbPipe", DbPipeRow},
    {"dmr-FileFetch", FileFetchData},
    {"dmr-Auth", AuthAnswer},
    {"dmr-Sequence", SequenceAnswer},
    {"client-Crypto", Crypto},
    {"protocol", Protocol},
    {"client-OutputError", OutputError},
    {"client-Message", Message},
    {"rpl-ServerID", ServerId},
    {nullptr, nullptr},
};

}  // namespace

void DmAnswerCrypto(Rpc* r, const StrPtr& user, const StrPtr& ticketFile, const StrPtr& dialled,
                    Error* e) {
  r->GetVar("serverAddress", e);
  StrPtr* confirm = r->GetVar("confirm", e);
  StrPtr* token = r->GetVar("token", e);
  if (e->Test()) return;
  StrBuf func(*confirm);
  StrBuf challenge(*token);
  StrBuf peer;
  if (StrPtr* p = r->GetPeerAddress(2)) peer = *p;

  StrBuf answer;
  if (user.Length()) {
    // A login files the ticket under the numeric address its server gives,
    // so an address dialled by name finds it under the endpoint this
    // connection really reached, never under one the peer names.
    Ticket tickets(&ticketFile);
    if (const char* t = tickets.GetTicket(dialled, peer, user)) {
      MD5 md;
      md.Update(challenge);
      md.Update(StrRef(t));
      md.Final(answer);
      if (peer.Length()) {
        MD5 bound;
        bound.Update(answer);
        bound.Update(peer);
        answer.Clear();
        bound.Final(answer);
        r->SetVar(QXTag::v_daddr, peer);
      }
    }
  }
  r->SetVar(QXTag::v_token, answer);
  r->Invoke(func.Text());
}

int DmFetchSink::memoryLimit = 4 << 20;

DmFetchSink::~DmFetchSink() { Clear(); }

void DmFetchSink::Write(const char* data, int length, Error* e) {
  if (!spill && memory.Length() + length <= memoryLimit) {
    memory.Append(data, length);
    return;
  }
  if (!spill) {
    spill = FileSys::Create(FileBinary);
    spill->MakeGlobalTemp();
    spill->isTemp = 1;
    spill->Open(OpenWrite, e);
    if (!e->Test() && memory.Length()) spill->Write(memory.Text(), memory.Length(), e);
    memory.Clear();
  }
  if (!e->Test()) spill->Write(data, length, e);
}

void DmFetchSink::Finish(Error* e) {
  readAt = 0;
  if (!spill) return;
  spill->Close(e);
  if (!e->Test()) spill->Open(OpenRead, e);
}

int DmFetchSink::Read(char* buf, int length, Error* e) {
  if (spill) return spill->Read(buf, length, e);
  int n = memory.Length() - readAt;
  if (n > length) n = length;
  if (n <= 0) return 0;
  std::memcpy(buf, memory.Text() + readAt, n);
  readAt += n;
  return n;
}

void DmFetchSink::Clear() {
  delete spill;
  spill = nullptr;
  memory.Clear();
  readAt = 0;
}

DmRemoteRpc::DmRemoteRpc(RpcService* s, DmServer* server) : Rpc(s), settings(server) {}

DmRemoteServer::DmRemoteServer(const StrPtr& d, const StrPtr& a, int u, DmServer* s)
    : depot(d), address(a), service(nullptr), rpc(nullptr), newRemote(0), unicode(u), settings(s) {}

DmRemoteServer::~DmRemoteServer() {
  // The answers still on their way are read, so the remote is not left
  // writing to a closed connection.
  if (rpc) Drain();
  if (rpc && !rpc->Dropped()) {
    rpc->ReleaseFinal();
    rpc->FlushTransport();
  }
  delete rpc;
  delete service;
}

void DmRemoteServer::Connect(Error* e) {
  service = new RpcService;
  service->SetProtocol(StrRef("serverID"), settings ? StrRef(settings->ServerId().Text(), settings->ServerId().Length()) : StrRef(""));
  service->SetEndpoint(address.Text(), e);
  if (!e->Test()) {
    service->Dispatcher(rpcServices);
    service->Dispatcher(kRemoteTable);
    rpc = new DmRemoteRpc(service, settings);
    rpc->dialled = address;
    service->SetProtocol(StrRef(QXTag::v_client), StrRef(kClientLevel));
    rpc->Connect(e);
    // Answers of many fetches come in a row: read them in large pieces.
    if (!e->Test()) rpc->GrowRecvBuffer(kRecvBuffer);
    if (!e->Test()) rpc->DoHandshake(e);
    if (!e->Test()) {
      StrBuf trust;
      HostEnv::GetTrustFile(trust);
      rpc->CheckKnownHost(e, StrRef(trust.Text(), trust.Length()));
    }
    if (!e->Test()) ResetStats();
    if (!e->Test() && settings && settings->ServiceUser().Length()) {
      // The remote's own protocol message may come before its answer.
      rpc->Invoke("rmt-ServerID");
      for (int i = 0; i < kServerIdReads && !rpc->answers && !rpc->Dropped(); ++i)
        rpc->DispatchOne(service->GetDispatcher());
    }
  }
  if (e->Test()) {
    delete rpc;
    delete service;
    rpc = nullptr;
    service = nullptr;
  }
}

void DmRemoteServer::SetUser() {
  const StrPtr* user = settings ? &settings->ServiceUser() : nullptr;
  if (user && user->Length() && rpc->remoteLevel >= kLevelServiceUser) rpc->SetVar("user", *user);
  else rpc->SetVar("user", "remote");
}

void DmRemoteServer::Run(const char* func, Error* e) {
  // Answers of fetches sent ahead come first.
  Drain();
  rpc->Invoke(func);
  Receive(e);
}

void DmRemoteServer::Receive(Error* e) {
  rpc->Dispatch(Rpc::DfComplete, service->GetDispatcher());
  Error* chosen = nullptr;
  if (rpc->remoteError.Test()) chosen = &rpc->remoteError;
  else if (rpc->GetRecvError()->Test()) chosen = rpc->GetRecvError();
  else if (rpc->GetSendError()->Test()) chosen = rpc->GetSendError();
  if (chosen) *e = *chosen;
  rpc->remoteError.Clear();
}

void DmRemoteServer::Fail(Error* e, const ErrorId& msg, const StrPtr* arg) {
  if (!e->Test()) return;
  if (arg) e->Set(msg) << *arg;
  else e->Set(msg);
}

void DmRemoteServer::Sequence(const StrPtr& counter, int value, StrBuf& out, Error* e) {
  if (!rpc) Connect(e);
  if (!e->Test()) {
    rpc->SetVar("os", "");
    rpc->SetVar("cwd", "");
    rpc->SetVar(QXTag::v_client, "");
    rpc->SetVar("counter", counter);
    if (value) rpc->SetVar("value", value);
    if (unicode) rpc->SetVar("unicode", "");
    rpc->SetVar("confirm", "dmr-Sequence");
    SetUser();
    rpc->counter = &out;
    Run("rmt-Sequence", e);
    rpc->counter = nullptr;
  }
  Fail(e, MsgDm::RmtSequenceFailed, &counter);
}

void DmRemoteServer::SetAuthVars() {
  rpc->SetVar("user", authUser);
  rpc->SetVar("peer", authPeer);
  rpc->SetVar(QXTag::v_client, authClient);
  rpc->SetVar("getFlag", authCreate ? "use" : "check");
  rpc->SetVar("confirm", "dmr-Auth");
  rpc->SetVar("app", authApp);
  rpc->SetVar("os", "");
  rpc->SetVar("cwd", "");
  if (settings && settings->ServiceUser().Length())
    rpc->SetVar("serviceUser", settings->ServiceUser());
  if (unicode) rpc->SetVar("unicode", "");
}

void DmRemoteServer::Auth(const StrPtr& user, const StrPtr& peer, const StrPtr& client,
                          int create, const StrPtr& app, DmRemoteAuthAnswer& out,
                          DbArray& groups, DbArray& protects, Error* e) {
  authUser = user;
  authPeer = peer;
  authClient = client;
  authApp = app;
  authCreate = create;
  if (!rpc) Connect(e);
  if (!e->Test()) {
    SetAuthVars();
    rpc->auth = &out;
    rpc->groups = &groups;
    rpc->protects = &protects;
    rpc->minLevel = kLevelAuth;
    Run("rmt-Auth", e);
    rpc->auth = nullptr;
    rpc->groups = rpc->protects = nullptr;
  }
  Fail(e, MsgDm::RmtAuthFailed, nullptr);
}

void DmRemoteServer::AuthCheck(const StrPtr& response, const StrPtr* response2,
                               const StrPtr& chain, DmRemoteAuthVerdict& out, Error* e) {
  // The token lives on the connection that gave it.
  if (!rpc) {
    e->Set(MsgDm::RmtAuthFailed);
    return;
  }
  SetAuthVars();
  rpc->SetVar("response", response);
  if (response2) rpc->SetVar("response2", *response2);
  if (chain.Length()) rpc->SetVar("chain", chain);
  rpc->verdict = &out;
  rpc->minLevel = kLevelAuth;
  Run("rmt-Auth", e);
  rpc->verdict = nullptr;
  Fail(e, MsgDm::RmtAuthFailed, nullptr);
}

void DmRemoteServer::SendFetch(const Ahead& a) {
  rpc->SetVar("os", "");
  rpc->SetVar("cwd", "");
  rpc->SetVar(QXTag::v_client, "");
  rpc->SetVar("lbrFile", a.file);
  rpc->SetVar("lbrRev", a.rev);
  rpc->SetVar("lbrType", a.type);
  rpc->SetVar("confirm", "dmr-FileFetch");
  if (unicode) rpc->SetVar("unicode", "");
  SetUser();
  rpc->Invoke("rmt-FileFetch");
  ++inFlight;
}

void DmRemoteServer::TopUp() {
  // Requests go out a batch at a time, one write for many, while the
  // remote still has at least half a window to answer.
  if (!pipelined || inFlight > kWindow / 2) return;
  bool sent = false;
  for (Ahead& a : ahead) {
    if (inFlight >= kWindow) break;
    if (a.sent) continue;
    SendFetch(a);
    a.sent = true;
    sent = true;
  }
  if (sent) rpc->FlushTransport();
}

void DmRemoteServer::Drain() {
  FileSys* file = rpc->file;
  DmFetchSink* sink = rpc->sink;
  rpc->file = nullptr;
  rpc->sink = nullptr;
  while (inFlight > 0) {
    Error dropped;
    Receive(&dropped);
    --inFlight;
    if (rpc->GetRecvError()->Test() || rpc->GetSendError()->Test()) break;
  }
  inFlight = 0;
  ahead.clear();
  rpc->file = file;
  rpc->sink = sink;
}

void DmRemoteServer::Prefetch(const StrPtr& file, const StrPtr& rev, const StrPtr& type) {
  ahead.push_back(Ahead{StrBuf(file), StrBuf(rev), StrBuf(type), false});
}

void DmRemoteServer::Fetch(const StrPtr& file, const StrPtr& rev, const StrPtr& type, Error* e) {
  const bool first = !ahead.empty() && ahead.front().file == file && ahead.front().rev == rev &&
                     ahead.front().type == type;
  if (!first) {
    // Asked out of line: whatever went ahead is of no use.
    Drain();
    ahead.push_front(Ahead{StrBuf(file), StrBuf(rev), StrBuf(type), false});
  }
  if (!ahead.front().sent) {
    SendFetch(ahead.front());
    ahead.front().sent = true;
  }
  TopUp();
  rpc->challenged = 0;
  Receive(e);
  ahead.pop_front();
  if (inFlight > 0) --inFlight;
  if (rpc->challenged) {
    // A remote that challenges reads the next message as the answer: with
    // requests behind this one, what came back cannot be trusted.
    const bool spoilt = inFlight > 0;
    pipelined = false;
    Drain();
    if (spoilt && !e->Test()) e->Set(MsgDm::RmtError) << "challenged with requests in flight";
  } else if (!e->Test()) {
    pipelined = true;
  }
}

void DmRemoteServer::FileFetch(const StrPtr& file, const StrPtr& rev, const StrPtr& type,
                               FileSys* local, Error* e) {
  if (!rpc) Connect(e);
  if (!e->Test()) local->Open(OpenWrite, e);
  if (!e->Test()) {
    rpc->file = local;
    Fetch(file, rev, type, e);
    rpc->file = nullptr;
    Error closing;
    local->Close(&closing);
    if (!e->Test() && closing.Test()) *e = closing;
  }
  Fail(e, MsgDm::ArchiveFailed, &depot);
}

void DmRemoteServer::FileFetch(const StrPtr& file, const StrPtr& rev, const StrPtr& type,
                               DmFetchSink* sink, Error* e) {
  sink->Clear();
  if (!rpc) Connect(e);
  if (!e->Test()) {
    rpc->sink = sink;
    Fetch(file, rev, type, e);
    rpc->sink = nullptr;
    if (!e->Test()) sink->Finish(e);
  }
  if (e->Test()) sink->Clear();
  Fail(e, MsgDm::ArchiveFailed, &depot);
}

int DmRemoteServer::DbPipe(const DbTableInfo* table, int range, int dirs, MapTable* map,
                           const char* startKey, DbArray* result, Error* e) {
  refusal = nullptr;
  if (!rpc) Connect(e);
  if (e->Test()) {
    Fail(e, MsgDm::DbFailed, &depot);
    return 0;
  }
  DbSchema* schema = table->schema;
  DbSchema* keyLayout = schema->FindVersion(0);
  if (!keyLayout) keyLayout = schema;
  StrBuf key;
  if (startKey) {
    keyLayout->Put(startKey, key);
  } else {
    char* empty = schema->New();
    keyLayout->Put(empty, key);
    schema->Free(empty);
  }
  rpc->SetVar("keyVal", key);
  rpc->SetVar("os", "");
  rpc->SetVar("cwd", "");
  rpc->SetVar(QXTag::v_client, "");
  rpc->SetVar("table", table->name);
  rpc->SetVar("confirm", "dmr-DbPipe");
  rpc->SetVar("version", schema->Version());
  if (unicode) rpc->SetVar("unicode", "");
  if (dirs) rpc->SetVar("remoteFunc", "dirs");
  if (range) rpc->SetVar("remoteRange", range);
  rpc->SetVar(kDmRemoteRefusalVar, "");
  int n = 0;
  // In the order the lines were added, so the remote's copy keeps their
  // precedence.
  for (int i = map ? map->Count() - 1 : -1; i >= 0; --i) {
    MapItem* m = map->Get(i);
    if (MapTable::GetFlag(m) == MapFlagUnmap) continue;
    rpc->SetVar(StrRef("remoteMap"), n++, MapTable::GetStr(m, RHS)->Text());
  }
  SetUser();

  rpc->result = result;
  rpc->table = table;
  Timer timer;
  timer.Start();
  Run("rmt-DbPipe", e);
  rpc->elapsed += timer.Time();
  rpc->result = nullptr;
  rpc->table = nullptr;
  // The remote's word that none of the rows asked for may be read is why
  // the answer is empty, not a failure of the query.
  if (e->IsWarning() && e->GetErrorCount() == 1 && e->CheckId(MsgDm::ExPROTECT2) &&
      !result->Count()) {
    refusal = &MsgDm::ExPROTECT2;
    e->Clear();
  }
  newRemote = rpc->remoteLevel >= kLevelWholePrefix;
  int localNoCase = StrPtr::caseUse == StrPtr::ST_WINDOWS;
  if (!e->Test() && rpc->remoteLevel < kLevelWholePrefix && rpc->remoteNoCase != localNoCase)
    e->Set(MsgDm::NoRmtInterop);
  Fail(e, MsgDm::DbFailed, &depot);
  return e->Test() ? 0 : result->Count();
}

int DmRemoteServer::DbPipe(const StrPtr& name, DbArray& rows, Error* e) {
  int t = DbTableIndex(name.Text());
  if (t < 0) {
    e->Set(MsgDm::DbFailed) << depot;
    return 0;
  }
  return DbPipe(&DmtTableList()[t], 0, 0, nullptr, nullptr, &rows, e);
}

void DmRemoteServer::ResetStats() {
  if (!rpc) return;
  rpc->elapsed = rpc->rows = rpc->probes = 0;
}

int DmRemoteServer::IsSlow(int level) {
  if (!rpc) return 0;
  Tracker t(level);
  return t.Over(TT_LAPSE, rpc->elapsed) || t.Over(TT_ROWS_READ, rpc->rows);
}

void DmRemoteServer::TrackReport(int level, StrBuf& out) {
  if (!IsSlow(level)) return;
  out << "--- rmt " << address << "\n";
  out << "---   lapse " << StrMs(rpc->elapsed) << "s\n";
  out << "---   probes+rows " << rpc->probes << "+" << rpc->rows << "\n";
}
