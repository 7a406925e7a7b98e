/*
 * Maps the client, label and branch forms onto a domain row and its view rows, with the type
 * letter choosing what differs between them. Load goes through LoadExisting or LoadNew and may
 * then lay a template over the result. Validate builds the default maps and checks the form's view
 * rows against them. Save reads the stored row again before it writes the view and the domain row
 * together. Delete clears what hangs on the domain first and its own row last. Saving and deleting
 * a client hold that client's lock when a lock object was given.
 */
#include "server/dm/dmspecdomain.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "server/db/dbpipe.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmdomains.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmspectemplate.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "server/dm/serverlocks.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/spec.h"
#include "support/strops.h"

// The codes must match the enum below, on which Get and Set switch. Codes 312 to 316 are absent,
// so submit options, stream and server id never reach a client that is sent this form.
const char kDmOldClientSpec[] =
    "Client;code:301;rq;ro;len:32;;"
    "Update;code:302;type:date;ro;len:20;;"
    "Access;code:303;type:date;ro;len:20;;"
    "Owner;code:304;len:32;;"
    "Host;code:305;len:32;;"
    "Description;code:306;type:text;len:128;;"
    "Root;code:307;rq;type:line;len:64;;"
    "AltRoots;code:308;type:text;len:64;;"
    "Options;code:309;type:line;len:64;val:noallwrite/allwrite,noclobber/clobber,nocompress/compress,unlocked/locked,nomodtime/modtime,normdir/rmdir;;"
    "LineEnd;code:310;type:select;len:12;val:local/unix/mac/win/share;;"
    "View;code:311;type:wlist;words:2;len:64;;";

namespace {

// Field codes of the client, label and branch forms.
enum {
  kName = 301,
  kUpdate = 302,
  kAccess = 303,
  kOwner = 304,
  kHost = 305,
  kDescription = 306,
  kRoot = 307,
  kAltRoots = 308,
  kOptions = 309,
  kLineEnd = 310,
  kView = 311,
  kRevision = 312,
  kSubmitOptions = 313,
  kStream = 314,
  kServerId = 315,
  kStreamAtChange = 316,
};

// DmtCheckName rules of names and owners, and of the paths of views.
constexpr int kNameRules = kDmtDomainLookupName;
constexpr int kPathRules =
    kDmtNameAllowSlash | kDmtNameAllowWild | kDmtNameAllowDashAndNumber;

// The same bit as kDmChangeShelved in dmspecchange.h; the two must stay equal.
constexpr unsigned char kChShelved = 2;
// db-replication, bound-clients and file-replication: clients are bound
// to the server that holds them.
constexpr long long kBoundClientServices = 0x4 | 0x8 | 0x40;

const StrRef kClientsLock("clients");

DmrView& ViewAt(const DbArray& a, int i) { return *reinterpret_cast<DmrView*>(a.Get(i)); }

char TypeOfKind(int kind) {
  if (kind == kDmDomainBranch) return 'b';
  if (kind == kDmDomainLabel) return 'l';
  return 'c';
}

int SpecTypeOfKind(int kind) {
  if (kind == kDmDomainBranch) return kSpecTypeBranch;
  if (kind == kDmDomainLabel) return kSpecTypeLabel;
  return kSpecTypeClient;
}

StrRef Side(MapItem* item, MapTableT side) { return StrRef(MapTable::GetStr(item, side)->Text()); }

// A path whose depot has no row counts as local. The same value comes back when the read fails, so
// callers test e before they rely on it.
int DepotTypeOf(DmContext* dm, const StrPtr& path, Error* e) {
  StrBuf name;
  StrOps::GetDepotName(path.Text(), name);
  DmrDepot row;
  if (!dm->GetDepot(name, row, 0, e)) return kDmDepotLocal;
  return row.DPtype;
}

}  // namespace

// The flag is taken off the front of left first, so what remains there is the path. Only the depot
// side is filled in; the caller sets VIvfile.
void DmScanViewWord(const char* word, DmrView& row, Error* e) {
  StrRef left(word);
  int flag = 0;
  DmtScanMapFlag(flag, left);
  row.VImapflag = flag;
  row.VIdfile = left;
  DmtCheckName(row.VIdfile, kPathRules, e);
}

const ErrorId* StatusIsShelved::Reason() { return &MsgDm::ExCHANGE; }

int StatusIsShelved::Select(const char* record) {
  return (reinterpret_cast<const DmrChange*>(record)->CHstatus & kChShelved) != 0;
}

// A label's view has one column, the depot path. Both dates start as now, but Load replaces the
// whole row, so they last only in a form that is filled without it.
DomainSpecData::DomainSpecData(char type, int force, int showAll, const DbRecord* viewLayout)
    : views(viewLayout), force(force), showAll(showAll), oneColumn(type == 'l') {
  domain.DOtype = static_cast<unsigned char>(type);
  DmtDateNow(domain.DOupdate);
  domain.DOaccess = domain.DOupdate;
}

// x counts the rows shown, not the rows stored. With a have-map row between two plain ones, x = 1
// gives the third stored row, unless both force and showAll are set.
const DmrView* DomainSpecData::ShownView(int x) {
  const bool all = force && showAll;
  for (int i = 0; i < views.Count(); ++i) {
    const DmrView& row = ViewAt(views, i);
    if (!all && row.VImapflag == MapFlagHavemap) continue;
    if (x-- == 0) return &row;
  }
  return nullptr;
}

// The pointers put in wv lead into words and hold until the next call. Fields with several lines
// are asked for with x = 0, 1, 2 and so on until 0 comes back.
int DomainSpecData::Get(SpecElem* sd, int x, char** wv, char**) {
  const char type = static_cast<char>(domain.DOtype);
  unsigned options = static_cast<unsigned>(domain.DOoptions);
  int n = 1;
  switch (sd->code) {
    case kName: words[0] = domain.DOname; break;
    case kUpdate:
    case kAccess: {
      const int& date = sd->code == kUpdate ? domain.DOupdate : domain.DOaccess;
      // A new spec has zero dates until its first save, and the field is then left out of the
      // form.
      if (!date) return 0;
      words[0] = DmtFmtDate(&date);
      break;
    }
    case kOwner: words[0] = domain.DOowner; break;
    case kHost:
    case kRevision: words[0] = domain.DOextra; break;
    case kDescription: words[0] = domain.DOdesc; break;
    case kRoot: words[0] = domain.GetRoot(0); break;
    case kAltRoots:
      // Root 0 has its own field, so alternate root x is stored as root x + 1. An empty slot also
      // ends the list, through the length test at the end.
      if (x + 1 >= kDmrRoots) return 0;
      words[0] = domain.GetRoot(x + 1);
      break;
    case kOptions: words[0] = DmtFmtDomainOpts(&options, type); break;
    case kLineEnd: words[0] = DmtFmtLineEnd(&options); break;
    case kSubmitOptions: words[0] = DmtFmtSubmitOptions(&options); break;
    case kView: {
      const DmrView* row = ShownView(x);
      if (!row) return 0;
      words[0].Clear();
      words[0] << DmtFmtMapFlag(&row->VImapflag) << row->VIdfile;
      if (!oneColumn) {
        words[1] = row->VIvfile;
        n = 2;
      }
      break;
    }
    case kStream:
    case kStreamAtChange: {
      if (!domain.DOstream.Length()) return 0;
      DmtStreamAtChange at;
      // A stream text that does not parse leaves the field out of the form. The local Error keeps
      // that failure from the caller.
      Error parse;
      DmtScanStreamAtChange(at, domain.DOstream, &parse);
      if (parse.Test()) return 0;
      if (sd->code == kStream) {
        words[0] = at.stream;
      } else {
        // A stream without a change number shows the Stream field alone.
        if (!at.change) return 0;
        words[0].Clear();
        words[0] << at.change;
      }
      break;
    }
    case kServerId: words[0] = domain.DOserverid; break;
    default: return 0;
  }
  if (!words[0].Length()) return 0;
  for (int i = 0; i < n; ++i) wv[i] = words[i].Text();
  wv[n] = nullptr;
  return 1;
}

// The three option cases leave the switch by break, to store the options at the end; the other
// cases store their own value and return.
void DomainSpecData::Set(SpecElem* sd, int x, char** wv, Error* e) {
  const char type = static_cast<char>(domain.DOtype);
  unsigned options = static_cast<unsigned>(domain.DOoptions);
  switch (sd->code) {
    case kName:
      domain.DOname = wv[0];
      DmtCheckName(domain.DOname, kNameRules, e);
      return;
    case kOwner:
      domain.DOowner = wv[0];
      DmtCheckName(domain.DOowner, kNameRules, e);
      return;
    case kUpdate:
    // Dates typed into the form count only with force; otherwise they are passed over without an
    // error.
    case kAccess:
      if (force) DmtScanDate(sd->code == kUpdate ? domain.DOupdate : domain.DOaccess,
                             StrRef(wv[0]), e);
      return;
    case kHost:
    case kRevision: domain.DOextra = wv[0]; return;
    case kDescription: domain.DOdesc = wv[0]; return;
    case kRoot: domain.SetRoot(0, StrRef(wv[0]), e); return;
    case kAltRoots:
      if (x + 1 >= kDmrRoots) {
        e->Set(MsgDm::TooManyRoots);
        return;
      }
      domain.SetRoot(x + 1, StrRef(wv[0]), e);
      return;
    case kOptions: DmtScanDomainOpts(options, StrRef(wv[0]), type, e); break;
    case kLineEnd: DmtScanLineEnd(options, StrRef(wv[0]), e); break;
    case kSubmitOptions: DmtScanSubmitOptions(options, StrRef(wv[0]), e); break;
    case kView: {
      DmrView row;
      DmScanViewWord(wv[0], row, e);
      if (e->Test()) return;
      // A line without a second word keeps an empty right side here.
      if (!oneColumn && wv[1]) {
        row.VIvfile = wv[1];
        DmtCheckName(row.VIvfile, kPathRules, e);
        if (e->Test()) return;
      }
      views.Add(CRec(&row));
      return;
    }
    case kStream: {
      DmtStreamAtChange at;
      StrBuf text;
      text = wv[0];
      DmtScanStreamAtChange(at, text, e);
      if (!e->Test()) domain.DOstream = text;
      return;
    }
    // The stream must have been set before this field, and without one the number is dropped.
    // "//s/main" and "120" make "//s/main@120", which replaces the stored text only if it scans
    // without error.
    case kStreamAtChange: {
      if (!domain.DOstream.Length()) return;
      StrBuf text(domain.DOstream);
      text << "@" << wv[0];
      DmtStreamAtChange at;
      DmtScanStreamAtChange(at, text, e);
      if (!e->Test()) domain.DOstream = text;
      return;
    }
    case kServerId:
      domain.DOserverid = wv[0];
      DmtCheckName(domain.DOserverid, kNameRules, e);
      return;
    default: return;
  }
  // Options were changed in a local copy, so a bad word leaves the stored ones as they were.
  if (!e->Test()) domain.DOoptions = static_cast<int>(options);
}

DmDomainMgr::DmDomainMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, const Args& args,
                         Error* e)
    : DmSpecMgr(dm, caller, msg, SpecTypeOfKind(args.kind), e),
      type(TypeOfKind(args.kind)),
      streamsEnabled(args.streamsEnabled),
      switchMode(args.switchMode),
      forceSwitch(args.forceSwitch),
      change(args.change),
      hasTemplate(args.templ != nullptr),
      hasStream(args.stream != nullptr),
      protections(args.protections),
      env(args.env),
      locks(args.locks) {
  // Template and stream are copied, and two flags record whether they were given, so an empty text
  // that was given still differs from none.
  if (args.templ) templ = *args.templ;
  if (args.stream) stream = *args.stream;
  if (e->Test() || type != 'c') return;

  // Clients that cannot take the stream fields get forms without them.
  std::unique_ptr<DmSpecTemplate> t;
  // The old-client form goes before the test for streams, so such a client gets it whether or not
  // streams are enabled.
  if (args.oldClient) {
    t.reset(new DmSpecTemplate(StrRef("client"), StrRef(kDmOldClientSpec), comment));
  } else if (!streamsEnabled) {
    const SpecType* x = LookupSpecType(kSpecTypeClientX, e);
    if (!x) return;
    t.reset(new DmSpecTemplate(dm, StrRef(x->name), StrRef(x->specDef), comment, e));
  } else {
    return;
  }
  if (e->Test()) return;
  // The template is decoded before it takes the place of the base class's spec, so a failure
  // leaves that one in use.
  t->Decode(e);
  if (e->Test()) return;
  spec = std::move(t);
}

SpecData* DmDomainMgr::NewData(int force, int showAll, Error*) {
  return new DomainSpecData(type, force, showAll, dm->Tables()->Info(dm->ViewTable())->schema);
}

const StrPtr& DmDomainMgr::UserName() const {
  static const StrRef none("");
  if (!caller) return none;
  return caller->User().USuser;
}

const StrPtr& DmDomainMgr::ServerId() const {
  static const StrRef none("");
  if (!env || !env->Server()) return none;
  return env->Server()->ServerId();
}

const StrPtr& DmDomainMgr::Title() const { return DmtFmtDomainTypeTitle(&type); }

// The lock keeps out users other than the owner. A locked spec without an owner passes this test
// for everybody.
void DmDomainMgr::CheckLocked(const DmrDomain& row, Error* e) {
  if (!(row.DOoptions & kDmDomainLocked) || !row.DOowner.Length()) return;
  if (row.DOowner.SCompare(UserName()))
    e->Set(MsgDm::LockedUpdate) << Title() << row.DOname << row.DOowner;
}

// Applies to a client bound to this very server. It changes dm itself, so it must run before code
// that asks dm for the view or have table, and nothing here switches back.
void DmDomainMgr::ChooseTables(const DmrDomain& row) {
  if (type != 'c' || !row.DOserverid.Length() || row.DOserverid.SCompare(ServerId())) return;
  dm->SetHaveTable(kDmtTabHaveRp);
  dm->SetViewTable(kDmtTabViewRp);
}

// Fills three maps. depotMap holds the depots that may be used, each mapped to itself; clientMap
// is what Validate checks a form's view against; defaultView is the view a new spec starts with.
void DmDomainMgr::DefaultViews(const StrPtr& n, Error* e) {
  depotMap.Clear();
  clientMap.Clear();
  defaultView.Clear();

  // The depots the user may list, each mapped to itself.
  MapTable listed;
  if (protections) {
    listed = *protections;
  } else {
    std::unique_ptr<DbArray> depots(dm->GetAllDepots(e));
    if (!depots) return;
    for (int i = 0; i < depots->Count(); ++i) {
      const DmrDepot& d = *reinterpret_cast<const DmrDepot*>(depots->Get(i));
      StrBuf path;
      DmtMakeDepotWildPath(path, d.DPname);
      listed.Insert(path, path);
    }
  }
  int usable = 0;
  for (int i = listed.Count() - 1; i >= 0; --i) {
    MapItem* item = listed.Get(i);
    StrRef left = Side(item, LHS);
    const int depotType = DepotTypeOf(dm, left, e);
    if (e->Test()) return;
    // Archive depots get into none of the three maps.
    if (depotType == kDmDepotArchive) continue;
    const MapFlag flag = MapTable::GetFlag(item);
    depotMap.Insert(left, left, flag);
    // usable counts the lines that can supply a default view. Exclusions do not count, and stream
    // depots count for labels only.
    if (flag != MapFlagUnmap && (depotType != kDmDepotStream || type == 'l')) ++usable;
  }

  // A branch maps depot paths to depot paths, so both sides are the same. Stream depots are
  // allowed in its view but are left out of the default.
  if (type == 'b') {
    for (int i = depotMap.Count() - 1; i >= 0; --i) {
      MapItem* item = depotMap.Get(i);
      StrRef left = Side(item, LHS);
      clientMap.Insert(left, left, MapTable::GetFlag(item));
      if (DepotTypeOf(dm, left, e) != kDmDepotStream)
        defaultView.Insert(left, left, MapTable::GetFlag(item));
      if (e->Test()) return;
    }
    return;
  }

  StrBuf root;
  DmtMakeDepotWildPath(root, n);
  // With a single depot no depot name is needed on the client side: for a client "ws",
  // "//depot/..." maps straight to "//ws/...".
  if (depotMap.Count() == 1) {
    StrRef left = Side(depotMap.Get(0), LHS);
    clientMap.Insert(left, root);
    defaultView.Insert(left, root);
    return;
  }
  // Joining with a map of all files onto the root puts the depot's name into the client path:
  // "//a/..." becomes "//ws/a/...", which keeps equal paths of two depots apart.
  MapTable everything;
  everything.Insert(DmtAllFilesPath(), root);
  std::unique_ptr<MapTable> joined(depotMap.Join2(RHS, &everything, LHS));
  if (!joined) return;
  for (int i = joined->Count() - 1; i >= 0; --i) {
    MapItem* item = joined->Get(i);
    StrRef left = Side(item, LHS);
    if (type != 'l' && DepotTypeOf(dm, left, e) == kDmDepotStream) continue;
    if (e->Test()) return;
    // With fewer than two usable depots the names cannot clash, so "//a/..." goes to "//ws/..." as
    // in the case of a single depot.
    if (usable < 2) defaultView.Insert(left, root, MapTable::GetFlag(item));
    else defaultView.Insert(left, Side(item, RHS), MapTable::GetFlag(item));
  }
  // On the client side clientMap has just the root, so a view may place a depot path anywhere
  // below it.
  for (int i = depotMap.Count() - 1; i >= 0; --i) {
    MapItem* item = depotMap.Get(i);
    clientMap.Insert(Side(item, LHS), root, MapTable::GetFlag(item));
  }
}

// Finds opened files by their client path, which begins with the client's name; one row is enough.
// When the locks fail it returns 0 with e set, so 0 means "none" only if e is clear.
int DmDomainMgr::HasOpened(const StrPtr& client, Error* e) {
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabWorking, 1);
  if (!q.LockAll(e)) return 0;
  StrBuf root;
  DmtMakeDepotWildPath(root, client);
  MapTable map;
  map.Insert(root, root);
  DbPipeMapScan rows(new DbPipeDb(&q, kDmtTabWorking), "WOcfile", &map, LHS);
  DmrWorking row;
  return rows.Fetch(Rec(&row), e);
}

void DmDomainMgr::LoadExisting(DomainSpecData& d, Error* e) {
  const StrPtr& n = d.domain.DOname;
  if (type == 'c' && d.domain.DOstream.Length() && !streamsEnabled) {
    e->Set(MsgServer::NotStreamReady) << n;
    return;
  }
  // Turning a client without a stream into a stream client needs the force flag of the switch, not
  // the form's own.
  if (switchMode && hasStream && !d.domain.DOstream.Length() && !forceSwitch) {
    e->Set(MsgDm::ClassicSwitch) << n;
    return;
  }
  // Tested on the row as stored, before the switch below changes it.
  if (!d.force) CheckLocked(d.domain, e);
  if (e->Test()) return;
  if (switchMode) {
    // Switching to a template takes the client off its stream, while switching to a stream
    // replaces the old one. The change is in memory until Save.
    if (hasStream) d.domain.DOstream = stream;
    else if (hasTemplate) d.domain.DOstream.Clear();
  }
  ChooseTables(d.domain);
  // The template's view replaces this one (a branch's -P is no template).
  if (hasTemplate && type != 'b' && !hasStream) return;
  // Rows are added to views below, so lines from before would show up twice.
  d.views.Clear();
  // A branch takes its view from -S, a client from its own Stream.
  const StrPtr& from = type == 'b' && hasStream ? static_cast<const StrPtr&>(stream)
                                                : static_cast<const StrPtr&>(d.domain.DOstream);
  dm->GetDomainViewRows(type, n, from, type == 'b' && hasTemplate ? &templ : nullptr, nullptr,
                        change, d.views, e);
}

// Load comes here when no domain row exists. A switch needs a client that is already there, so it
// fails at once.
void DmDomainMgr::LoadNew(DomainSpecData& d, Error* e) {
  const StrBuf n(d.domain.DOname);
  if (switchMode) {
    e->Set(MsgDm::NoSuchDomain) << "Client" << n;
    return;
  }
  d.domain = DmrDomain();
  d.domain.DOname = n;
  d.domain.DOtype = static_cast<unsigned char>(type);
  // No dates until the first save, so a form shown for a new spec carries
  // none and tells a client that the spec does not exist yet.
  d.domain.DOowner = UserName();
  d.domain.DOdesc << "Created by " << UserName() << ".";
  // A new client starts at the caller's current directory and is tied to the caller's host, which
  // for a client is kept in DOextra.
  if (type == 'c' && caller) {
    d.domain.SetRoot(0, caller->Cwd(), e);
    d.domain.DOextra = caller->Host();
  }
  if (e->Test()) return;
  if (type == 'b' && hasTemplate) {
    StrBuf parent(templ);
    DmtCheckName(parent, kNameRules, e);
    if (e->Test()) return;
    // Parent and stream of a branch have to lie in the same depot.
    if (hasStream && !DmtSameDepot(stream, parent)) {
      e->Set(MsgDm::InvalidParent) << parent;
      return;
    }
  }
  if (hasStream) {
    if (type == 'c') {
      // The stream text is only scanned here to reject a bad one; the row keeps it as it was
      // given.
      DmtStreamAtChange at;
      DmtScanStreamAtChange(at, stream, e);
      if (e->Test()) return;
      d.domain.DOstream = stream;
    }
    d.views.Clear();
    dm->GetDomainViewRows(type, n, stream, type == 'b' && hasTemplate ? &templ : nullptr,
                          nullptr, change, d.views, e);
    return;
  }
  // The views stay empty because Load calls ApplyTemplate next, which fills them.
  if (hasTemplate && type != 'b') return;
  DefaultViews(n, e);
  if (e->Test()) return;
  d.views.Clear();
  DmContext::MapToViewRows(defaultView, d.views);
}

// When a stream was given too, the view already comes from it, and the template supplies only the
// options.
void DmDomainMgr::ApplyTemplate(DomainSpecData& d, Error* e) {
  DmrDomain t;
  if (!dm->GetDomain(type, templ, t, 1, e)) return;
  if (!hasStream) {
    d.views.Clear();
    if (type == 'l') dm->GetViewRows(t.DOname, nullptr, d.views, e);
    else dm->GetViewRows(t.DOname, &d.domain.DOname, d.views, e);
    if (e->Test()) return;
  }
  // A switched client keeps its own options; a template's options are for the other uses.
  if (!switchMode) d.domain.DOoptions = t.DOoptions;
}

void DmDomainMgr::Load(const StrPtr& name, SpecData* data, Error* e) {
  DomainSpecData& d = *static_cast<DomainSpecData*>(data);
  if (dm->GetDomain(type, name, d.domain, 0, e)) LoadExisting(d, e);
  else if (!e->Test()) LoadNew(d, e);
  if (e->Test()) return;
  // Opened files block a switch, since the view they were opened under would change. The test of e
  // that follows covers the case where HasOpened could not read the table.
  if (switchMode && !forceSwitch && HasOpened(d.domain.DOname, e)) {
    e->Set(MsgDm::OpenedSwitch) << d.domain.DOname;
    return;
  }
  if (e->Test()) return;
  // A branch's -P is its parent, not a template.
  if (hasTemplate && type != 'b') ApplyTemplate(d, e);
}


// Besides checking, it fills in values the form could not carry, so it has to run before Save.
// SetName at the end is reached only when the checks have passed.
void DmDomainMgr::Validate(SpecData* data, Error* e) {
  DomainSpecData& d = *static_cast<DomainSpecData*>(data);
  d.domain.DOtype = static_cast<unsigned char>(type);
  // Comparing with the full mask asks for all three bits. A server with 0x4 and 0x8 but not 0x40
  // leaves the client's server id alone.
  if (type == 'c' && env && env->Server() &&
      (env->Server()->Services() & kBoundClientServices) == kBoundClientServices)
    d.domain.DOserverid = ServerId();

  DmrDomain stored;
  const int exists = dm->GetDomain(type, d.domain.DOname, stored, 0, e);
  if (e->Test()) return;
  // A new relative root would let the server name files outside any
  // workspace; one stored before stays usable as it is.
  if (type == 'c') {
    const StrPtr& root = d.domain.GetRoot(0);
    if (root.Length() && !DmtAbsoluteRoot(root) && !(exists && root == stored.GetRoot(0))) {
      e->Set(MsgDm::RootNotAbsolute) << root;
      return;
    }
  }
  if (exists) {
    // The partition has no field in the form, so it is carried over from the stored row.
    d.domain.DOpartition = stored.DOpartition;
    // Forms without the stream fields leave them as they are.
    if (type == 'c' && spec && !spec->Find(kStream)) d.domain.DOstream = stored.DOstream;
    if (type == 'c' && spec && !spec->Find(kServerId)) d.domain.DOserverid = stored.DOserverid;
  }
  // The maps are built again for the name in the form, because their client side starts with that
  // name.
  DefaultViews(d.domain.DOname, e);
  if (e->Test()) return;
  DmContext::CheckViewRows(clientMap, d.oneColumn, d.views, e);
  if (e->Test()) return;

  // A label with a revision of its own may not list files as well, so a single row found under its
  // name is enough to refuse it.
  if (type == 'l' && d.domain.DOextra.Length()) {
    DbQuery q(dm->Tables());
    q.GetDb(kDmtTabLabel, 1);
    if (!q.LockAll(e)) return;
    DmrLabel probe;
    probe.LAname = d.domain.DOname;
    DbPipeProbe rows(dm->Tables()->Info(kDmtTabLabel)->schema, new DbPipeDb(&q, kDmtTabLabel),
                     "LAname", CRec(&probe));
    DmrLabel row;
    if (rows.Fetch(Rec(&row), e)) {
      e->Set(MsgDm::LabelHasRev);
      return;
    }
    if (e->Test()) return;
  }
  // A branch saved with its default view untouched is refused. The rows must agree in number,
  // order and both paths to count as the same; the flags are not compared.
  if (type == 'b') {
    DbArray sample(dm->Tables()->Info(dm->ViewTable())->schema);
    DmContext::MapToViewRows(defaultView, sample);
    bool same = sample.Count() == d.views.Count();
    for (int i = 0; same && i < sample.Count(); ++i)
      same = ViewAt(sample, i).VIdfile == ViewAt(d.views, i).VIdfile &&
             ViewAt(sample, i).VIvfile == ViewAt(d.views, i).VIvfile;
    if (same) {
      e->Set(MsgDm::DfltBranchView);
      return;
    }
  }
  SetName(d.domain.DOname);
}

// Returns whether the view was written, which Save hands on to PutDomain. A stream client's rows
// come from its stream, so the form's view lines are not used for it.
int DmDomainMgr::SaveView(DomainSpecData& d, const DmrDomain* stored, Error* e) {
  const StrPtr& n = d.domain.DOname;
  if (type == 'c' && d.domain.DOstream.Length()) {
    // The stored date is passed on only while the client stays on the same stream. A new client or
    // another stream passes 1, a date before any real update.
    const int date = stored && !stored->DOstream.SCompare(d.domain.DOstream) ? stored->DOupdate : 1;
    return dm->UpdateClientStreamView(n, d.domain.DOstream, &date, e);
  }
  if (!dm->ViewChanged(n, d.views, nullptr, e)) return 0;
  if (e->Test()) return 0;
  // The rows go into a copy, because the have-map lines added below belong in the table and not in
  // the form's own view.
  DbArray rows(dm->Tables()->Info(dm->ViewTable())->schema);
  for (int i = 0; i < d.views.Count(); ++i) rows.Add(d.views.Get(i));
  // Files the client holds outside its new view stay known to it.
  if (type == 'c') {
    StrBuf root;
    DmtMakeDepotWildPath(root, n);
    MapTable workspace;
    workspace.Insert(root, root);
    MapTable havemaps;
    // The map covers the client's own root, so these lines come from this client's files only. A
    // failure leaves before PutView, and the old view stays.
    dm->BuildHaveMaps(workspace, havemaps, e);
    if (e->Test()) return 0;
    DmContext::MapToViewRows(havemaps, rows);
  }
  dm->PutView(n, rows, e);
  return e->Test() ? 0 : 1;
}

void DmDomainMgr::WholeSaveTables(std::vector<int>* tables) {
  // A client is left out because its Save locks its own tables, after taking the client lock.
  if (type == 'c') return;
  tables->push_back(kDmtTabDomain);
  tables->push_back(dm->ViewTable());
}

int DmDomainMgr::Save(SpecData* data, Error* e) {
  DomainSpecData& d = *static_cast<DomainSpecData*>(data);
  const StrBuf n(d.domain.DOname);
  d.domain.DOtype = static_cast<unsigned char>(type);
  // Fills the zero dates that LoadNew leaves.
  if (!d.domain.DOupdate) DmtDateNow(d.domain.DOupdate);
  if (!d.domain.DOaccess) DmtDateNow(d.domain.DOaccess);

  DmrDomain stored;
  // The lock is tested against the stored row, so typing another owner into the form does not get
  // round it.
  const int exists = dm->GetDomain(type, n, stored, 0, e);
  if (e->Test()) return 0;
  // Load did not choose tables for a new client, since its server id may have been set only in
  // Validate.
  if (!exists) ChooseTables(d.domain);
  else if (!d.force) CheckLocked(stored, e);
  if (e->Test()) return 0;

  const int locked = type == 'c' && locks;
  if (locked) locks->Lock(kClientsLock, n, 1, e);
  if (e->Test()) return 0;
  // Errors inside go to se, the one DmSaveWhole passes in. The view goes first because PutDomain
  // needs to know whether it changed; force passes for a change.
  auto save = [&](Error* se) {
    const int viewChanged = SaveView(d, exists ? &stored : nullptr, se);
    return se->Test() ? 0 : dm->PutDomain(d.domain, viewChanged || d.force, se);
  };
  // A client's view and its form go together or not at all, locked after
  // the client's own lock (as every command that takes it does) rather
  // than by the driver before it.
  std::vector<std::pair<int, int>> tables;
  if (type == 'c')
    tables = {{kDmtTabDomain, 2}, {dm->ViewTable(), 2}, {dm->HaveTable(), 1}, {kDmtTabWorking, 1}};
  // A stream's workspace has its view made from the streams and their paths.
  if (type == 'c' && d.domain.DOstream.Length()) {
    // These two tables are read only for stream clients, so other clients do not lock them.
    tables.emplace_back(kDmtTabStream, 1);
    tables.emplace_back(kDmtTabTemplate, 1);
  }
  const int written = DmSaveWhole(dm, tables, save, e);
  if (locked) {
    // After a failed save an unlock error goes to a spare Error, so the first failure is the one
    // reported. After a good save it goes to e and makes Save return 0.
    Error unlock;
    locks->Unlock(kClientsLock, n, e->Test() ? &unlock : e);
  }
  if (e->Test()) return 0;
  if (written)
    e->Set(switchMode ? MsgDm::DomainSwitch : MsgDm::DomainSave) << Title() << n;
  else
    e->Set(MsgDm::DomainNoChange) << Title() << n;
  return written;
}

int DmDomainMgr::Exists(const StrPtr& name, Error* e) {
  DmrDomain row;
  return dm->GetDomain(type, name, row, 1, e);
}

// Works in two steps: it collects what belongs to the client under one read lock set, then deletes
// it row by row. With check set it first refuses what may not be deleted; without it only shelved
// changes stop it.
void DmDomainMgr::DeleteClientFiles(const StrPtr& client, int force, int check, Error* e) {
  StrBuf root;
  DmtMakeDepotWildPath(root, client);
  MapTable map;
  map.Insert(root, root);
  const DbRecord* workingLayout = dm->Tables()->Info(kDmtTabWorking)->schema;
  const DbRecord* changeLayout = dm->Tables()->Info(kDmtTabChangex)->schema;
  DbArray opened(workingLayout);
  DbArray haves(dm->Tables()->Info(dm->HaveTable())->schema);
  DbArray pending(changeLayout);
  DbArray shelved(changeLayout);
  DbArray fixes(dm->Tables()->Info(kDmtTabFixrev)->schema);
  {
    // The block ends the query before the deletes below call dm, so its read locks are not held
    // against them.
    DbQuery q(dm->Tables());
    q.GetDb(kDmtTabWorking, 1);
    q.GetDb(dm->HaveTable(), 1);
    q.GetDb(kDmtTabChangex, 1);
    q.GetDb(kDmtTabFixrev, 1);
    if (!q.LockAll(e)) return;
    DbPipeMapScan working(new DbPipeDb(&q, kDmtTabWorking), "WOcfile", &map, LHS);
    working.Collect(&opened, e);
    if (e->Test()) return;
    DbPipeMapScan have(new DbPipeDb(&q, dm->HaveTable()), "HAcfile", &map, LHS);
    have.Collect(&haves, e);
    if (e->Test()) return;
    DbPipeDb changes(&q, kDmtTabChangex);
    DmrChange c;
    StatusIsShelved isShelved;
    while (changes.Fetch(Rec(&c), e)) {
      // db.changex is read in full and rows of other clients are passed over; pending gets the
      // rest, and shelved the part of them with the shelved bit.
      if (c.CHclient.SCompare(client)) continue;
      pending.Add(CRec(&c));
      if (isShelved.Select(CRec(&c))) shelved.Add(CRec(&c));
    }
    if (e->Test()) return;
    DbPipeDb fixrev(&q, kDmtTabFixrev);
    DmrFix f;
    while (fixrev.Fetch(Rec(&f), e)) {
      // Keeps a fix whose change is in pending. The break matters because it adds the fix once and
      // ends the search.
      for (int i = 0; i < pending.Count(); ++i)
        if (reinterpret_cast<const DmrChange*>(pending.Get(i))->CHchange == f.FXchange) {
          fixes.Add(CRec(&f));
          break;
        }
    }
    if (e->Test()) return;
  }
  // Opened files are reported before pending changes, and force passes over both. Shelved changes
  // are refused even with force.
  if (check) {
    if (!force && opened.Count()) e->Set(MsgDm::OpenedDelete) << client;
    else if (!force && pending.Count()) e->Set(MsgDm::PendingDelete) << client;
    else if (shelved.Count()) e->Set(MsgDm::ShelvedDelete) << client;
    if (e->Test()) return;
  } else if (shelved.Count()) {
    // Shelved meanwhile: their files are not this delete's to drop.
    e->Set(MsgDm::ShelvedDelete) << client;
    return;
  }

  // From here on the loops stop at the first error, and what was deleted before it stays deleted.
  for (int i = 0; i < opened.Count() && !e->Test(); ++i) {
    DmrWorking& w = *reinterpret_cast<DmrWorking*>(opened.Get(i));
    // The traits are released while the row that names their lot is still there; zero means no
    // traits.
    if (w.WOtraitlot) dm->PutTraits(&w.WOtraitlot, DmContext::TraitsRelease, e);
    if (!e->Test()) dm->DeleteWorking(w, 1, e);
  }
  for (int i = 0; i < haves.Count() && !e->Test(); ++i)
    dm->UpdateHave(2, *reinterpret_cast<const DmrHave*>(haves.Get(i)), e);
  for (int i = 0; i < fixes.Count() && !e->Test(); ++i) {
    const DmrFix& f = *reinterpret_cast<const DmrFix*>(fixes.Get(i));
    // The two rows carry just their keys, the change number and the job name. Fixes go before the
    // changes they point to.
    DmrChange c;
    c.CHchange = f.FXchange;
    DmrJob j;
    j.JOjob = f.FXjob;
    dm->DeleteFix(c, j, e);
  }
  for (int i = 0; i < pending.Count() && !e->Test(); ++i)
    dm->DeleteChange(*reinterpret_cast<const DmrChange*>(pending.Get(i)), e);
}

// The rows are collected first and deleted after the scan is closed, so the scan does not run over
// a table that is being changed. One write lock covers both steps.
void DmDomainMgr::DeleteLabelFiles(const StrPtr& label, Error* e) {
  DbQuery q(dm->Tables());
  DbTable* t = q.GetDb(kDmtTabLabel, 2);
  if (!q.LockAll(e)) return;
  DmrLabel probe;
  probe.LAname = label;
  DbArray rows(dm->Tables()->Info(kDmtTabLabel)->schema);
  {
    DbPipeProbe scan(dm->Tables()->Info(kDmtTabLabel)->schema, new DbPipeDb(&q, kDmtTabLabel),
                     "LAname", CRec(&probe));
    scan.Collect(&rows, e);
  }
  for (int i = 0; i < rows.Count() && !e->Test(); ++i) t->Del(rows.Get(i), e);
}

int DmDomainMgr::Delete(const StrPtr& name, int force, Error* e) {
  DmrDomain row;
  if (!dm->GetDomain(type, name, row, 1, e)) return 0;
  // Unlike CheckLocked this does not ask who the owner is: a locked spec takes force even from its
  // owner.
  if (!force && (row.DOoptions & kDmDomainLocked)) {
    e->Set(MsgDm::LockedDelete) << Title() << row.DOname;
    return 0;
  }
  // Has to come before DeleteClientFiles and DeleteView, which work on the have and view tables
  // chosen here.
  ChooseTables(row);
  const StrBuf n(row.DOname);
  const int locked = type == 'c' && locks;
  if (locked) locks->Lock(kClientsLock, n, 1, e);
  if (e->Test()) return 0;
  DefaultViews(n, e);
  if (type == 'c' && !e->Test()) {
    DeleteClientFiles(n, force, 1, e);
    // Whatever was opened or synced while the first pass ran.
    if (!e->Test()) DeleteClientFiles(n, 1, 0, e);
  }
  if (type == 'l' && !e->Test()) DeleteLabelFiles(n, e);
  // The domain row goes last. If an earlier step fails, the spec is still found by name and the
  // delete can be run again.
  if (!e->Test()) dm->DeleteView(n, e);
  if (!e->Test()) dm->DeleteDomain(row, e);
  if (locked) {
    // As in Save, an unlock failure is not allowed to replace an earlier error.
    Error unlock;
    locks->Unlock(kClientsLock, n, e->Test() ? &unlock : e);
  }
  if (e->Test()) return 0;
  e->Set(MsgDm::DomainDelete) << Title() << n;
  return 1;
}
