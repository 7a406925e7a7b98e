// What a server answers to other servers: rows of its tables
// ("rmt-DbPipe"), archive revisions ("rmt-FileFetch"), change numbers
// ("rmt-Sequence") and the address it was reached by ("rmt-ServerID").

#include "server/rh/rhremote.h"

#include <string.h>

#include <memory>

#include "net/qxtag.h"
#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/lbr/dmremote.h"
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
#include "support/pathparts.h"

namespace {

// The service word's bits.
constexpr long long kSvcRmtDepot = 0x100;
constexpr long long kSvcRmtChange = 0x400;

bool NamesRemote(Rh* rh) {
  StrPtr* user = rh->GetVar("user");
  return !user || user->Same("remote");
}

// What remote depots and an authentication server's clients read; other
// tables stay this server's own.
bool ServedTable(const StrPtr& name) {
  return name == "db.rev" || name == "db.user" || name == "db.group" || name == "db.protect" ||
         name == "db.review";
}

// The archive revision named by a revision row the caller may read: the
// archive of one of the depot file's own revisions (current, spec or
// shelved), so that naming an archive reaches no further than the rows.
bool ReadableArchive(Rh* rh, DmFileMapper& mapper, const DmrRev& want, DmrRev& found,
                     bool* mayRead, Error* e) {
  *mayRead = false;
  if (HasParentComponent(want.REafile)) return false;
  MapTable* access = mapper.AccessMap();
  if (!access || !access->Check(LHS, want.REafile)) return false;
  *mayRead = true;
  for (int table : {kDmtTabRev, kDmtTabRevsx, kDmtTabRevsh}) {
    DbQuery q(rh->GetDm()->Tables());
    DbPipeDb pipe(&q, table);
    if (!q.LockAll(e)) return false;
    DmrRev start;
    start.REdfile = want.REafile;
    // Revisions sort newest first: the highest number starts the file.
    start.RErev = 0x7fffffff;
    pipe.Position(reinterpret_cast<char*>(&start));
    DmrRev row;
    while (pipe.Fetch(reinterpret_cast<char*>(&row), e) && !e->Test()) {
      if (!(row.REdfile == want.REafile)) break;
      if (row.REafile == want.REafile && row.REarev == want.REarev) {
        found = row;
        return true;
      }
    }
    if (e->Test()) return false;
  }
  return false;
}

}  // namespace

bool RhRemoteServiceOffered(Rh* rh, long long bit, Error* e) {
  DmServer* s = rh->GetServer();
  if (!s->RoleChecks() || (s->Services() & bit)) return true;
  e->Set(MsgServer::ServiceNotProvided);
  return false;
}

bool RhStartRemoteFunction(Rh* rh, int level, int allowRemote, DmFileMapper* mapper, Error* e,
                           bool anyUser) {
  bool remote = allowRemote && NamesRemote(rh);
  rh->StartCommand(remote ? Rh::kCmdNoAuth : Rh::kCmdPlain, 0, e);
  if (e->Test()) return false;
  if (!remote && !anyUser && rh->GetCaller()->User().UStype != kDmUserService) {
    e->Set(MsgServer::RemoteNeedsServiceUser);
    return false;
  }
  if (!level) return true;
  DmFileMapper own;
  DmFileMapper* m = mapper ? mapper : &own;
  m->Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), level, e);
  return !e->Test();
}

void rmtDbPipe(Rh* rh, Error* e) {
  rh->SetLanguage();
  StrPtr* table = rh->GetVar("table", e);
  StrPtr* keyVal = rh->GetVar("keyVal", e);
  StrPtr* confirm = rh->GetVar("confirm", e);
  if (e->Test() || !RhRemoteServiceOffered(rh, kSvcRmtDepot, e)) return;
  StrBuf tableName(*table), key(*keyVal), func(*confirm);
  StrPtr* v = rh->GetVar("version");
  StrBuf version(v ? static_cast<const StrPtr&>(*v) : StrRef(""));
  StrPtr* r = rh->GetVar("remoteRange");
  int range = r ? r->Atoi() : 0;
  StrPtr* f = rh->GetVar("remoteFunc");
  StrBuf remoteFunc(f ? static_cast<const StrPtr&>(*f) : StrRef(""));
  const bool refusalTaken = rh->GetVar(kDmRemoteRefusalVar) != nullptr;
  MapTable map;
  for (int i = 0;; ++i) {
    StrPtr* line = rh->GetVar(StrRef("remoteMap"), i);
    if (!line) break;
    map.Insert(*line, *line);
  }

  // A remote depot reads revision rows as the user its server names, often
  // the person whose sandbox it is; the tables of users, groups and
  // protections go to service users alone.
  DmFileMapper mapper;
  if (!RhStartRemoteFunction(rh, kRhRemoteRead, 1, &mapper, e, tableName == "db.rev")) return;
  if (!ServedTable(tableName)) {
    e->Set(MsgServer::RemoteTableNotServed) << tableName;
    return;
  }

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
  // What the user may list but not read is refused as this server's own
  // commands refuse it, not answered as missing; an asking server that
  // does not ask for the refusal takes rows alone.
  if (rows.Refused() && refusalTaken) {
    Error refused;
    refused.Set(MsgDm::ExPROTECT2) << StrRef();
    rh->ReportError(&refused);
  }
  if (!rh->Cancelled(0)) rh->EndCommand(e);
}

void rmtFileFetch(Rh* rh, Error* e) {
  StrPtr* user = rh->GetVar("user", e);
  StrPtr* lbrFile = rh->GetVar("lbrFile", e);
  StrPtr* lbrRev = rh->GetVar("lbrRev", e);
  StrPtr* lbrType = rh->GetVar("lbrType", e);
  StrPtr* confirm = rh->GetVar("confirm", e);
  if (e->Test() || !RhRemoteServiceOffered(rh, kSvcRmtDepot, e)) return;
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

  (void)user;
  // A remote depot fetches every revision it reads this way, one request
  // each on its connection: the prologue and the mapper of the one before
  // are kept while what they read stands.
  rh->AllowStartReuse();
  if (!RhStartRemoteFunction(rh, 0, 1, nullptr, e, true)) return;
  std::unique_ptr<DmFileMapper> own;
  DmFileMapper* mapper = rh->ReusedMapper(kRhRemoteRead);
  if (!mapper) {
    own = std::make_unique<DmFileMapper>();
    own->Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kRhRemoteRead, e);
    if (e->Test()) return;
    mapper = own.get();
    if (rh->KeepMapper(own.get(), kRhRemoteRead)) own.release();
  }
  // Archives reach no further than the revision rows the user may read.
  DmrRev stored;
  bool mayRead = false;
  if (!ReadableArchive(rh, *mapper, rev, stored, &mayRead, e)) {
    // A caller who may read the path learns that no revision has it, as
    // its own listing of the path would tell it: a replica asking for the
    // archives of another history.
    if (!e->Test() && mayRead) e->Set(MsgServer::ArchiveOfNoRevision) << *lbrFile << *lbrRev;
    else if (!e->Test()) e->Set(MsgDm::NoPerms);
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

void rmtSequence(Rh* rh, Error* e) {
  rh->GetVar("counter", e);
  StrPtr* confirm = rh->GetVar("confirm", e);
  if (e->Test() || !RhRemoteServiceOffered(rh, kSvcRmtChange, e)) return;
  StrBuf func(*confirm);
  StrPtr* v = rh->GetVar("value");
  int value = v ? v->Atoi() : 0;
  if (rh->GetServer()->ChangeServer().Length()) {
    e->Set(MsgServer::ProxyChain) << "QXCHANGE";
    return;
  }
  if (!RhStartRemoteFunction(rh, kRhRemoteRead, 0, nullptr, e)) return;
  // Whatever counter is named, only change numbers are handed out.
  int change = rh->GetCommandEnv()->NextChangeNumber(value, e);
  if (e->Test()) return;
  StrBuf n;
  n << change;
  rh->SetVar("token1", n);
  rh->Invoke(func.Text());
  rh->EndCommand(e);
}
