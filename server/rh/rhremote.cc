// What a server answers to other servers' remote depot requests: rows of
// its tables ("rmt-DbPipe"), archive revisions ("rmt-FileFetch") and the
// address it was reached by ("rmt-ServerID").

#include <memory>

#include "net/qxtag.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/lbr/dmremoterows.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/msgserver.h"

namespace {

// The service word's bit of remote depot access.
constexpr long long kSvcRmtDepot = 0x100;

bool Offered(Rh* rh, long long bit, Error* e) {
  DmServer* s = rh->GetServer();
  if (!s->RoleChecks() || (s->Services() & bit)) return true;
  e->Set(MsgServer::ServiceNotProvided);
  return false;
}

// The caller "remote" (or one that names nobody) is not asked for a
// password; what it may read is what the protections give "remote".
int StartKind(Rh* rh) {
  StrPtr* user = rh->GetVar("user");
  return !user || user->Same("remote") ? Rh::kCmdNoAuth : Rh::kCmdPlain;
}

}  // namespace

void rmtDbPipe(Rh* rh, Error* e) {
  rh->SetLanguage();
  StrPtr* table = rh->GetVar("table", e);
  StrPtr* keyVal = rh->GetVar("keyVal", e);
  StrPtr* confirm = rh->GetVar("confirm", e);
  if (e->Test() || !Offered(rh, kSvcRmtDepot, e)) return;
  StrBuf tableName(*table), key(*keyVal), func(*confirm);
  StrPtr* v = rh->GetVar("version");
  StrBuf version(v ? static_cast<const StrPtr&>(*v) : StrRef(""));
  StrPtr* r = rh->GetVar("remoteRange");
  int range = r ? r->Atoi() : 0;
  StrPtr* f = rh->GetVar("remoteFunc");
  StrBuf remoteFunc(f ? static_cast<const StrPtr&>(*f) : StrRef(""));
  MapTable map;
  for (int i = 0;; ++i) {
    StrPtr* line = rh->GetVar(StrRef("remoteMap"), i);
    if (!line) break;
    map.Insert(*line, *line);
  }

  rh->StartCommand(StartKind(rh), 0, e);
  if (e->Test()) return;
  DmFileMapper mapper;
  mapper.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessRead, e);
  if (e->Test()) return;

  DmRemoteRows rows;
  rows.Open(&mapper, tableName, key, v ? &version : nullptr, range, map.Count() ? &map : nullptr,
            f ? &remoteFunc : nullptr, e);
  if (e->Test()) return;
  rh->SetVar("version", rows.Version());
  StrBuf data;
  while (rows.Next(data)) {
    rh->SetVar(QXTag::v_data, data);
    rh->Invoke(func.Text());
  }
  if (!rh->Cancelled(0)) rh->EndCommand(e);
}

void rmtFileFetch(Rh* rh, Error* e) {
  StrPtr* user = rh->GetVar("user", e);
  StrPtr* lbrFile = rh->GetVar("lbrFile", e);
  StrPtr* lbrRev = rh->GetVar("lbrRev", e);
  StrPtr* lbrType = rh->GetVar("lbrType", e);
  StrPtr* confirm = rh->GetVar("confirm", e);
  if (e->Test() || !Offered(rh, kSvcRmtDepot, e)) return;
  rh->SetLanguage();
  DmrRev rev;
  rev.REdfile = *lbrFile;
  rev.REafile = *lbrFile;
  rev.REarev = *lbrRev;
  rev.REtype = rev.REatype = lbrType->Atoi();
  StrBuf write(*confirm);
  StrBuf handle, open, save;
  if (StrPtr* h = rh->GetVar("handle")) handle = *h;
  if (StrPtr* o = rh->GetVar("open")) open = *o;
  if (StrPtr* s = rh->GetVar("save")) save = *s;
  int hasHandle = rh->GetVar("handle") != nullptr;
  int hasOpen = rh->GetVar("open") != nullptr;
  int hasSave = rh->GetVar("save") != nullptr;

  rh->StartCommand(user->Same("remote") ? Rh::kCmdNoAuth : Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  DmFileMapper mapper;
  mapper.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessRead, e);
  if (e->Test()) return;
  // The archive named must lie where the caller may read: naming an
  // archive directly must not reach past the protections.
  MapTable* access = mapper.AccessMap();
  if (!access || !access->Check(LHS, rev.REafile)) {
    e->Set(MsgDm::NoPerms);
    return;
  }

  std::unique_ptr<Lbr> archive(rh->OpenRevArchive(rev, kRhArchiveAsStored, kAuditArchive, e));
  if (e->Test()) return;
  rh->SendLbrContent(hasHandle ? handle.Text() : nullptr, archive.get(),
                     hasOpen ? open.Text() : nullptr, write.Text(),
                     hasSave ? save.Text() : nullptr, e);
  if (e->Test()) return;
  rh->EndCommand(e);
}

void rmtServerID(Rh* rh, Error*) {
  if (const StrPtr* address = rh->ServerAddress()) rh->SetVar("serverAddress", *address);
  rh->Invoke("rpl-ServerID");
}
