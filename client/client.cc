#include "client/client.h"

#include <cstring>
#include <memory>

#include "client/clientdigestqueue.h"
#include "client/clientfile.h"
#include "client/clientmerge.h"
#include "client/clientstatcache.h"
#include "client/clienttrust.h"
#include "client/clientuser.h"
#include "net/netportparser.h"
#include "net/netsslendpoint.h"
#include "net/nettransport.h"
#include "net/qxtag.h"
#include "net/zcservice.h"
#include "support/charset.h"
#include "support/enviro.h"
#include "support/ignore.h"
#include "support/msgclient.h"
#include "support/msgrpc.h"
#include "support/strops.h"
#include "support/transdict.h"
#include "support/version.h"

namespace {

// The library's version record: product, platform, release, build.
const char kBuildInfo[] = QX_VERSION_STRING("QXAPI");

// Appended to a refused key check: the command that fixes it.
const char kTrustCommand[] = "qx trust";

// The receive and send buffers of the connection to the server.
const int kRecvBuffer = 64 * 1024;
const int kSendBuffer = 64 * 1024;

// What a live connection keeps after a command ends: anything but a file
// transfer or a merge (a progress indicator never told it is done).
bool OutlivesItsCommand(const LastChance* lc) {
  return !dynamic_cast<const ClientFile*>(lc) && !dynamic_cast<const ClientMerge*>(lc);
}

}  // namespace

// The client function table.
extern const RpcDispatch clientDispatch[];

Client::Client()
    : Rpc(&clientService),
      fromTransContent(nullptr),
      toTransContent(nullptr),
      fromTransDialog(nullptr),
      toTransDialog(nullptr),
      translated(this),
      transfname(this),
      contentCharSet(0),
      outputCharSet(0),
      protocolXfiles(-1),
      protocolServer(0),
      protocolNocase(0),
      protocolSecurity(0),
      protocolUnicode(0),
      ring{},
      head(0),
      tail(0),
      syncTime(0),
      keyVerified(0),
      errors(0),
      fatals(0),
      buildInfo(kBuildInfo),
      enviro(new Enviro),
      ownFlags(0),
      unicode(0),
      protocolNum{} {
  // Client programs speak TLS on ssl ports.
  NetSslEndPoint::Install();
  enviro->Config(GetCwd());
  clientService.Dispatcher(clientDispatch);
  clientService.SetProtocol(StrRef(QXTag::v_cmpfile), StrRef(""));
}

Client::~Client() {
  SetDispatchHook(nullptr);
  mergeBackups.clear();
  delete digestQueue;
  if (statCache) statCache->Save();
  delete statCache;
  delete realPaths;
  CleanupTrans();
  // The transport goes before the service it was made from.
  Disconnect();
  delete enviro;
  delete ignore;
}

Ignore* Client::GetIgnore() {
  if (!ignore) ignore = new Ignore;
  return ignore;
}

ClientStatCache* Client::GetStatCache() {
  if (!statCache) {
    StrBuf file;
    ClientStatCache::FileFor(this, file);
    statCache = new ClientStatCache(file);
  }
  return statCache;
}

ClientRealPaths* Client::GetRealPaths() {
  if (!realPaths) realPaths = new ClientRealPaths;
  return realPaths;
}

ClientDigestQueue* Client::GetDigestQueue() {
  if (!digestQueue) {
    digestQueue = new ClientDigestQueue(this);
    SetDispatchHook(digestQueue);
  }
  return digestQueue;
}

ClientDigestQueue* Client::PlacingQueue() {
  return digestQueue && digestQueue->Placing() ? digestQueue : nullptr;
}

void Client::VSetVar(const StrPtr& var, const StrPtr& val) {
  if (translated != this) translated->RemoveVar(var);
  Rpc::VSetVar(var, val);
}

void Client::ConnectTo(const char* p, Error* e) {
  clientService.SetEndpoint(p, e);
  if (!e->Test()) Connect(e);
  // A sync streams file content in many small messages: take what has
  // arrived of them in large reads.
  if (!e->Test()) GrowRecvBuffer(kRecvBuffer);
  // A submit answers each file with a few messages around its content:
  // they go out together, in one write, instead of the content on its own.
  if (!e->Test()) GrowSendBuffer(kSendBuffer);
}

void Client::Init(Error* e) {
  // The level this library speaks, unless the program announces another.
  if (!clientLevelSet) SetProtocol(QXTag::v_client, QXTag::l_client);
  if (!e->Test()) {
    ConnectTo(GetPort().Text(), e);
    if (!e->Test()) DoHandshake(e);
    if (!e->Test()) return;
  }

  NetPortParser pp(GetPort());
  if (pp.MustSSL()) {
    e->Set(MsgClient::Connect);
    return;
  }
  if (pp.MustIPv6() || !e->Test()) return;
  const ErrorId* first = e->GetId(0);
  if (!first || first->Subsystem() != MsgRpc::NameResolve.Subsystem() ||
      first->UniqueCode() != MsgRpc::NameResolve.UniqueCode())
    return;

  // The name service did not know the host: it may be the name of a
  // server announced on this machine.
  std::unique_ptr<ZCService> zc(
      ZCService::CreateForResolution(pp.Address().Text(), ZCService::kServiceType));
  if (!zc || zc->Resolve()) {
    e->Set(MsgClient::Connect);
    return;
  }
  e->Clear();
  StrBuf address;
  if (pp.Transport().Length()) {
    address.Set(pp.Transport());
    address.Append(":");
  }
  address.Append(&zc->GetHost());
  address.Append(":");
  address << zc->GetPort();
  ConnectTo(address.Text(), e);
  if (e->Test()) {
    e->Set(MsgClient::ZCResolve) << GetPort() << address;
    e->Set(MsgClient::Connect);
    return;
  }
  if (StrPtr* peer = GetPeerAddress(NetTransport::AF_PORT)) zcPeer.Set(*peer);
  DoHandshake(e);
}

void Client::Run(const char* func, ClientUser* ui) {
  RunTag(func, ui);
  WaitTag(ui);
}

void Client::RunTag(const char* func, ClientUser* ui) {
  ring[tail] = ui;
  // A command between two may have logged in or trusted anew, or changed
  // the settings.
  protectedIdsTaken = false;
  clientPathLooked = false;
  // A folder or root may have been moved or linked elsewhere meanwhile.
  if (realPaths) realPaths->Clear();
  if (ui) {
    ui->client = this;
    ui->enviro = enviro;
    if (outputCharSet) ui->SetOutputCharset(outputCharSet);
  }

  // The trust command is answered here: it must work even while the key
  // check below refuses to talk to the server.
  if (func && std::strcmp(func, "trust") == 0) {
    RunTrust(ui);
    return;
  }

  if (!keyVerified) {
    Error e;
    CheckServerKey(&e);
    if (e.Test()) {
      e << kTrustCommand;
      if (ui) ui->Message(&e);
      ++errors;
      return;
    }
    keyVerified = 1;
  }

  StrBuf name;
  name << "user-" << (func ? func : "help");
  GetEnv();
  if (untranslated.Test()) {
    // Without the value the command would mean something else, or fail
    // for a reason that is not the real one.
    Rpc::VClear();
    ++errors;
    if (ui) ui->HandleError(&untranslated);
    untranslated.Clear();
    return;
  }
  Invoke(name.Text());
  // While the server reads its tables the workspace's digests are read
  // here, for the commands that will ask for them file by file.
  if (func && (!std::strcmp(func, "status") || !std::strcmp(func, "reconcile")))
    GetStatCache()->Preload();

  int next = (tail + 1) % kRingSize;
  if (next == head) WaitTag(ring[next]);
  tail = next;

  // Until authentication has settled, nothing is pipelined.
  if (!syncTime) WaitTag(nullptr);
}

void Client::CheckServerKey(Error* e) { CheckKnownHost(e, StrRef(GetTrustFile())); }

void Client::RunTrust(ClientUser* ui) {
  Error e;
  Loopback(&e);
  if (!e.Test()) clientTrust(this, &e);
  if (e.Test() && ui) ui->Message(&e);
}

void Client::WaitTag(ClientUser* ui) {
  while (head != tail) {
    Dispatch(DfComplete, clientService.GetDispatcher());
    syncTime = 1;
    // A connection that ended mid-sync leaves files placed and messages
    // taken: they are the ending command's, told before it finishes.
    if (digestQueue) digestQueue->Drain();

    ClientUser* done = ring[head];
    Error* se = GetSendError();
    Error* re = GetRecvError();
    if (done && (re->Test() || (se->Test() && GetForwardCount() == 0))) {
      // A copy: the connection's errors stay as they are.
      Error report = se->Test() ? *se : *re;
      if (!report.CheckId(MsgRpc::Break)) done->Message(&report);
    }
    // What a resolve kept aside is the ending command's.
    mergeBackups.clear();
    // A transfer or merge the command left open (the connection lost
    // mid-file, a close that never came) is closed by nothing later: its
    // temporaries beside the workspace's files go with the command, not
    // with this object, which its program may keep long after. A lost
    // connection takes the rest too.
    handles.DestroyAll(Dropped() ? nullptr : OutlivesItsCommand);
    if (done) done->Finished();
    head = (head + 1) % kRingSize;
    if (done == ui) break;
  }
}

int Client::Final(Error* e) {
  ReleaseFinal();
  if (statCache) statCache->Save();
  Disconnect();
  if (e->Test()) return 1;
  if (GetSendError()->Test()) *e = *GetSendError();
  else if (GetRecvError()->Test()) *e = *GetRecvError();
  return e->Test() || errors ? 1 : 0;
}

int Client::Dropped() {
  return GetRecvError()->Test() || (GetSendError()->Test() && GetForwardCount() == 0);
}

void Client::GetEnv() {
  SetTranslated(StrRef(QXTag::v_client), GetClient());
  SetTranslated(StrRef(QXTag::v_cwd), GetCwd());
  SetVar(QXTag::v_host, GetHost());
  if (GetLanguage().Length()) SetTranslated(StrRef(QXTag::v_language), GetLanguage());
  SetVar(QXTag::v_os, GetOs());
  SetTranslated(StrRef(QXTag::v_user), GetUser());
  if (unicode) SetVar(QXTag::v_unicode, "");
  ClientUser* ui = ring[head];
  int progress = ui ? ui->ProgressIndicator() : 0;
  if (progress) SetVar(QXTag::v_progress, progress);
}

void Client::Confirm(const StrPtr* func) {
  // Old servers forget the environment between messages.
  if (protocolServer <= 5) GetEnv();
  CopyVars();
  Invoke(func->Text());
}

void Client::NewHandler() {
  if (translated != this) translated->Clear();
  if (transfname != this && transfname != translated) transfname->Clear();
}

void Client::OutputError(Error* e) {
  if (e->GetSeverity() <= E_INFO) return;
  ++errors;
  if (ClientUser* ui = ring[head]) ui->HandleError(e);
  e->Clear();
  lastResponse.Clear();
}

bool Client::LastSetFailed() const {
  const TransDict* t = translated != this ? dynamic_cast<const TransDict*>(translated) : nullptr;
  return t && t->LastSetFailed();
}

void Client::SetArgv(int argc, char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    const StrRef arg(argv[i]);
    translated->SetVar(StrRef::null, arg);
    if (!LastSetFailed() || untranslated.Test()) continue;
    StrBuf hex;
    StrOps::OtoX(arg, hex);
    untranslated.Set(MsgClient::NoTransArg) << (i + 1) << hex;
  }
}

void Client::SetTranslated(const StrPtr& var, const StrPtr& val) {
  translated->SetVar(var, val);
  if (!LastSetFailed() || untranslated.Test()) return;
  StrBuf hex;
  StrOps::OtoX(val, hex);
  untranslated.Set(MsgClient::NoTransParm) << var << hex;
}

const StrPtr* Client::GetProtocol(const StrPtr& var) {
  int v;
  if (var == QXTag::v_server2 || var == QXTag::v_server) v = protocolServer;
  else if (var == QXTag::v_security) v = protocolSecurity;
  else if (var == QXTag::v_unicode) v = protocolUnicode ? 1 : 0;
  else if (var == QXTag::v_nocase && protocolNocase) v = 1;
  else return nullptr;
  protocolRef.Set(StrPtr::Itoa(v, protocolNum + sizeof(protocolNum)));
  return &protocolRef;
}

void Client::SetProtocol(const char* var, const char* value) {
  if (!std::strcmp(var, QXTag::v_client)) clientLevelSet = true;
  clientService.SetProtocol(StrRef(var), StrRef(value));
}

void Client::SetProtocolV(const char* text) {
  size_t n = std::strlen(QXTag::v_client);
  if (!std::strncmp(text, QXTag::v_client, n) && (!text[n] || text[n] == '='))
    clientLevelSet = true;
  clientService.SetProtocolV(text);
}

void Client::SetTrans(int output, int content, int fnames, int dialog) {
  if (content == -2) content = output;
  if (fnames == -2) fnames = content;
  if (dialog == -2) dialog = output;

  if (unicode) CleanupTrans();

  if (!output && !content && !fnames && !dialog) {
    contentCharSet = 0;
    GlobalCharSet::globCharSet = 0;
    return;
  }

  unicode = 1;
  enviro->SetCharSet(output);
  contentCharSet = content;
  outputCharSet = output;
  GlobalCharSet::globCharSet = fnames;
  // A directory looked up is read again in the new character set; one the
  // program named (qxrun -d) stays the one its relative names are in.
  if (!cwdGiven) cwd.Clear();
  enviro->Config(GetCwd());

  auto find = [](int to) {
    return CharSetCvt::FindCvt(CharSetApi::UTF_8, static_cast<CharSetApi::CharSet>(to));
  };

  if (output) {
    if (CharSetCvt* cvt = find(output)) {
      if (content == output) {
        fromTransContent = cvt->Clone();
        toTransContent = cvt->ReverseCvt();
        if (dialog == output) {
          fromTransDialog = fromTransContent;
          toTransDialog = toTransContent;
        }
      }
      TransDict* t = new TransDict(this, cvt);
      translated = t;
      if (fnames == output) transfname = t;
    }
  }

  if (content && !fromTransContent) {
    if (CharSetCvt* cvt = find(content)) {
      fromTransContent = cvt;
      toTransContent = cvt->ReverseCvt();
      if (dialog == content) {
        fromTransDialog = fromTransContent;
        toTransDialog = toTransContent;
      }
      if (fnames == content && transfname == this) transfname = new TransDict(this, cvt->Clone());
    }
  }

  if (dialog && dialog != content && !fromTransDialog) {
    if (CharSetCvt* cvt = find(dialog)) {
      fromTransDialog = cvt;
      toTransDialog = cvt->ReverseCvt();
      if (fnames == dialog && transfname == this) transfname = new TransDict(this, cvt->Clone());
    }
  }

  if (fnames && fnames != dialog && fnames != content && fnames != output && transfname == this) {
    if (CharSetCvt* cvt = find(fnames)) transfname = new TransDict(this, cvt);
  }
}

void Client::CleanupTrans() {
  if (transfname != this && transfname != translated) delete transfname;
  if (translated != this) delete translated;
  translated = transfname = this;

  if (fromTransDialog != fromTransContent) delete fromTransDialog;
  if (toTransDialog != toTransContent) delete toTransDialog;
  delete fromTransContent;
  delete toTransContent;
  fromTransContent = toTransContent = fromTransDialog = toTransDialog = nullptr;

  unicode = 0;
  contentCharSet = outputCharSet = 0;
  enviro->SetCharSet(0);
}
