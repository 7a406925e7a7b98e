// The server form: one db.server row keyed by the server id.

#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmspecadmin.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtservices.h"
#include "server/dm/dmtwords.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/spec.h"

namespace {

enum {
  kServerId = 751,
  kType = 752,
  kName = 753,
  kAddress = 754,
  kServices = 755,
  kDescription = 756,
};

// "standard".
constexpr long long kStandardServices = 0x903;

}  // namespace

// An empty value returns 0, so the field gets no row. wv points into word, which the next call
// overwrites, so the text must be used before then.
int ServerSpecData::Get(SpecElem* sd, int, char** wv, char**) {
  switch (sd->code) {
    case kServerId: word = row.SVid; break;
    case kType: word = DmtFmtServerType(&row.SVtype); break;
    case kName: word = row.SVname; break;
    case kAddress: word = row.SVaddress; break;
    case kServices: word = DmtFmtServerServices(&row.SVservices); break;
    case kDescription: word = row.SVdesc; break;
    default: return 0;
  }
  if (!word.Length()) return 0;
  wv[0] = word.Text();
  wv[1] = nullptr;
  return 1;
}

void ServerSpecData::Set(SpecElem* sd, int, char** wv, Error* e) {
  // A null value is read as an empty string, so a cleared name, address or description empties its
  // column.
  StrRef value(wv[0] ? wv[0] : "");
  switch (sd->code) {
    case kServerId: DmtSetCheckedName(row.SVid, value, e); return;
    case kType: DmtScanServerType(row.SVtype, value, e); return;
    case kName: row.SVname = value; return;
    case kAddress: row.SVaddress = value; return;
    case kServices: DmtScanServerServices(row.SVservices, value, e); return;
    case kDescription: row.SVdesc = value; return;
    default: return;
  }
}

ServerMgr::ServerMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, int flag, Error* e)
    : DmSpecMgr(dm, caller, msg, kSpecTypeServer, e), flag(flag) {}

SpecData* ServerMgr::NewData(int, int, Error*) {
  ServerSpecData* d = new ServerSpecData;
  // Set before Load, so that a new server starts with these services, while a stored row brings
  // its own.
  d->row.SVservices = kStandardServices;
  return d;
}

void ServerMgr::Load(const StrPtr& serverName, SpecData* data, Error* e) {
  ServerSpecData& d = *static_cast<ServerSpecData*>(data);
  StrBuf id;
  DmtSetCheckedName(id, serverName, e);
  if (e->Test()) return;
  // A stored row needs no defaults and ends the load here. An id without a row is not an error:
  // for the user alice the new description reads "Created by alice."
  if (dm->GetServer(id, d.row, 0, e) || e->Test()) return;
  d.row.SVid = id;
  d.row.SVdesc.Clear();
  d.row.SVdesc << "Created by ";
  if (caller) d.row.SVdesc << caller->User().USuser;
  d.row.SVdesc << ".";
}

void ServerMgr::Validate(SpecData* data, Error* e) {
  ServerSpecData& d = *static_cast<ServerSpecData*>(data);
  DmrServer stored;
  dm->GetServer(d.row.SVid, stored, 0, e);
  // Takes the id from the form, which may differ from the name the command was given, so later
  // steps see the id being saved.
  if (!e->Test()) SetName(d.row.SVid);
}

int ServerMgr::Save(SpecData* data, Error* e) {
  ServerSpecData& d = *static_cast<ServerSpecData*>(data);
  int written = dm->PutServer(d.row, e);
  // Tested before the outcome message goes into the same e. An unchanged row then returns 0 and is
  // not archived.
  if (e->Test()) return 0;
  e->Set(written ? MsgDm::ServerSave : MsgDm::ServerNoChange) << d.row.SVid;
  return written;
}

int ServerMgr::Delete(const StrPtr& serverName, int, Error* e) {
  DmrServer row;
  StrBuf id;
  DmtSetCheckedName(id, serverName, e);
  // A bad name or a missing row stops the delete with 0, so no deletion is recorded in the spec
  // depot. The row read here is the one DeleteServer and the message use.
  if (e->Test() || !dm->GetServer(id, row, 1, e)) return 0;
  dm->DeleteServer(row, e);
  if (e->Test()) return 0;
  e->Set(MsgDm::ServerDelete) << row.SVid;
  return 1;
}
