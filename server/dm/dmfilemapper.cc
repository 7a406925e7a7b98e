#include "server/dm/dmfilemapper.h"

#include <cstring>
#include <memory>

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"

namespace {

constexpr int kProtectExclusion = 1;

bool Traced() { return qxdebug.Level(DT_DM) >= 2; }

void Dump(MapTable* m, const char* name) {
  if (m && Traced()) m->Dump(name);
}

void Identity(MapTable* m, const StrPtr& path, MapFlag flag = MapFlagMap) {
  m->Insert(path, path, flag);
}

// Puts a protections line into the map of those that decide access (one
// bit); whether it grants. An exclusion of any access that lists the
// path also takes it back.
bool AddAccess(MapTable* m, const DmrProtect& p, int access) {
  const bool exclusion = p.PRmapflag == kProtectExclusion;
  if (!(p.PRperm & access) && !(exclusion && (p.PRperm & kDmAccessList))) return false;
  Identity(m, p.PRdfile, static_cast<MapFlag>(p.PRmapflag));
  return !exclusion;
}

bool HasInclusion(MapTable* m) {
  for (int i = 0; i < m->Count(); ++i)
    if (MapTable::GetFlag(m->Get(i)) != MapFlagUnmap) return true;
  return false;
}

// Replaces *slot with next, freeing what it held.
void Replace(MapTable*& slot, MapTable* next) {
  delete slot;
  slot = next;
}

}  // namespace

DmFileMapper::DmFileMapper()
    : dm(nullptr),
      caller(nullptr),
      env(nullptr),
      depotMap(nullptr),
      checkMap(nullptr),
      wholeMap(nullptr),
      clientMap(nullptr),
      pathLHS(nullptr),
      argMap(new MapTable),
      pathRHS(nullptr),
      limitMap(nullptr),
      clientLimited(nullptr),
      haveMap(nullptr),
      listMap(nullptr),
      accessMap(nullptr),
      mode(0),
      clientSyntax(0),
      argLength(0),
      havemapCount(0),
      defaultChange(0),
      lazyCopies(nullptr) {}

DmFileMapper::~DmFileMapper() {
  FreeDerived();
  delete depotMap;
  delete checkMap;
  delete wholeMap;
  delete clientMap;
  delete pathLHS;
  delete argMap;
  delete pathRHS;
  delete listMap;
  delete accessMap;
  delete lazyCopies;
}

void DmFileMapper::FreeDerived() {
  Replace(limitMap, nullptr);
  Replace(clientLimited, nullptr);
  Replace(haveMap, nullptr);
}

void DmFileMapper::Init(DmContext* d, DmCommandEnv* en, DmCaller* c, int access, Error* e) {
  InitWithMode(d, en, c, access, 0, e);
}

void DmFileMapper::Protections(int access, Error* e) {
  Replace(listMap, new MapTable);
  Replace(accessMap, new MapTable);
  listMap->emptyReason = &MsgDm::ExPROTNAME;
  accessMap->emptyReason = &MsgDm::ExPROTECT2;

  const StrRef all("...");
  DbArray* rows = caller ? caller->Protections() : nullptr;
  int grants = 0;
  if (!rows || !rows->Count()) {
    Identity(listMap, all);
    Identity(accessMap, all);
    grants = 1;
  }
  for (int i = 0; rows && i < rows->Count(); ++i) {
    const DmrProtect& p = *reinterpret_cast<const DmrProtect*>(rows->Get(i));
    if (access == kDmAccessEverything && p.PRmapflag != kProtectExclusion) {
      Identity(listMap, all);
      Identity(accessMap, all);
      ++grants;
      break;
    }
    if (p.PRperm & kDmAccessList) Identity(listMap, p.PRdfile, static_cast<MapFlag>(p.PRmapflag));
    if (AddAccess(accessMap, p, access)) ++grants;
  }
  if (!grants) e->Set(MsgDm::NoPerms);
}

bool DmFileMapper::Grants(const std::vector<const DmrProtect*>& lines, int access,
                          MapTable* files) {
  MapTable granted;
  bool any = false;
  for (const DmrProtect* p : lines) any |= AddAccess(&granted, *p, access);
  if (!any) return false;
  std::unique_ptr<MapTable> reached(granted.Join(LHS, files, LHS));
  return reached && HasInclusion(reached.get());
}

void DmFileMapper::InitWithMode(DmContext* d, DmCommandEnv* en, DmCaller* c, int access,
                                int modeValue, Error* e) {
  dm = d;
  env = en;
  caller = c;
  mode = modeValue;
  FreeDerived();

  Protections(access, e);
  if (e->Test()) return;

  DmrDomain& client = caller->Client();
  MapTable* view = nullptr;
  if (client.DOstream.Length()) {
    view = dm->GetClientStreamView(client.DOname, client.DOstream, &client.DOupdate, e);
    DmtDateNow(client.DOupdate);
  } else {
    view = dm->GetView(client.DOname, e);
  }
  if (e->Test()) {
    delete view;
    return;
  }
  Replace(wholeMap, view ? view : new MapTable);
  havemapCount = wholeMap->CountByFlag(MapFlagHavemap);
  Replace(clientMap, wholeMap->StripMap(MapFlagHavemap));
  clientMap->Disambiguate();
  clientMap->emptyReason = &MsgDm::ExVIEW;

  StrBuf pattern;
  DmtMakeDepotWildPath(pattern, client.DOname);
  Replace(checkMap, new MapTable);
  Identity(checkMap, pattern);

  Replace(depotMap, new MapTable);
  if (MapTable* depots = env ? env->DepotMap() : nullptr) {
    for (int i = 0; i < depots->Count(); ++i) {
      const StrBuf& left = MapTable::GetStr(depots->Get(i), LHS)->Text();
      if (listMap->JoinCheck(LHS, left)) Identity(depotMap, left);
    }
  }

  Dump(accessMap, "accessMap");
  Dump(checkMap, "checkMap");
  Dump(clientMap, "clientMap");
  Dump(depotMap, "depotMap");
  Dump(listMap, "listMap");
}

void DmFileMapper::SetRevSpec(StrBuf& arg, int argKind, Error* e) {
  limits.Reset(dm, env, argKind);
  limits.Parse(arg.Text(), e);
  arg.SetLength(static_cast<int>(std::strlen(arg.Text())));
  if (!e->Test()) limits.Finish(e);
  limits.Trace();
}

void DmFileMapper::SetArg(const StrPtr* arg, int argKind, Error* e) {
  if (arg && !arg->Length()) {
    e->Set(MsgDm::EmptyFileName);
    return;
  }
  if (!arg) {
    argText.Clear();
    argText.Terminate();
  } else {
    switch (argKind) {
      case kDmArgAddFile:
        DmtCheckAddFile(argText, *arg, e);
        break;
      case kDmArgWild:
        DmtCheckWildName(argText, *arg, e);
        break;
      case kDmArgEscaped:
        DmtCheckEscapedFile(argText, *arg, e);
        break;
      default:
        argText.Set(*arg);
        DmtCheckName(argText, kDmtNameLengthOnly, e);
        break;
    }
  }
  if (!e->Test() && argKind != kDmArgWild)
    SetRevSpec(argText, argKind, e);
  else if (argKind == kDmArgWild)
    limits.Reset(dm, env, argKind);
  if (e->Test()) {
    argLength = argText.Length();
    return;
  }
  SetPath(argText, e);
  if (!e->Test() && defaultChange && !limits.Count()) limits.AddDefaultChange(defaultChange);
}

void DmFileMapper::ResetArg() {
  FreeDerived();
  argMap->Clear();
  clientSyntax = 0;
}

void DmFileMapper::SetPath(const StrPtr& path, Error* e) {
  ResetArg();
  argLength = path.Length();

  if (path.Length()) {
    if (!caller->LocalPathToClient(path, translated, e)) return;
    Identity(argMap, translated);
    if (!argMap->ValidHalf(LHS, e)) return;
  } else {
    translated.Clear();
    translated.Terminate();
  }
  JoinArg(path, e);
}

void DmFileMapper::SetPaths(const std::vector<StrBuf>& paths, Error* e) {
  ResetArg();
  argLength = 0;
  for (const StrBuf& path : paths) {
    if (!caller->LocalPathToClient(path, translated, e)) return;
    Identity(argMap, translated);
    argLength = path.Length();
  }
  if (!argMap->ValidHalf(LHS, e)) return;
  if (!paths.empty()) JoinArg(paths.front(), e);
}

void DmFileMapper::JoinArg(const StrPtr& path, Error* e) {
  Replace(pathLHS, depotMap->Join(LHS, argMap, LHS));
  Replace(pathRHS, checkMap->Join(RHS, argMap, LHS));
  clientSyntax = pathRHS->Count() && !pathLHS->Count();

  if (path.Length() && !pathLHS->Count() && !pathRHS->Count()) {
    e->Set(MsgDm::ReferClient) << path << caller->Client().DOname;
    return;
  }
  if (!pathLHS->Count()) pathLHS->Insert(*depotMap);
  if (!pathRHS->Count()) pathRHS->Insert(*checkMap);

  Dump(pathLHS, "pathLHS");
  Dump(pathRHS, "pathRHS");
}

MapTable* DmFileMapper::LimitMap() {
  if (!limitMap) {
    limitMap = pathLHS->Join(LHS, listMap, LHS, listMap->emptyReason);
    Dump(limitMap, "limitLHS");
  }
  return limitMap;
}

// A view narrowed to the argument on both sides, then to what the user
// may list; the caller's.
MapTable* DmFileMapper::LimitedView(MapTable* view, const char* viewName, const char* outName) {
  MapTable* t1 = view->Join(LHS, pathLHS, LHS);
  MapTable* t2 = t1->Join(RHS, pathRHS, RHS, clientMap->emptyReason);
  delete t1;
  const ErrorId* reason = HasInclusion(t2) ? listMap->emptyReason : &MsgDm::ExVIEW;
  MapTable* out = t2->Join(LHS, listMap, LHS, reason);
  Dump(view, viewName);
  Dump(t2, "unproMap");
  Dump(out, outName);
  delete t2;
  return out;
}

MapTable* DmFileMapper::ClientMap() {
  if (!clientLimited) clientLimited = LimitedView(clientMap, "clientMap", "limitMap");
  return clientLimited;
}

MapTable* DmFileMapper::HaveMap() {
  if (!haveMap) haveMap = LimitedView(wholeMap, "wholeMap", "haveMap");
  return haveMap;
}

int DmFileMapper::MapCount() const { return argMap->Count(); }

void DmFileMapper::SetNoFilesError() {
  if (clientMap) clientMap->emptyReason = &MsgDm::ExVIEW2;
  if (accessMap) accessMap->emptyReason = &MsgDm::ExPROTECT;
  if (listMap) listMap->emptyReason = &MsgDm::ExPROTNAME2;
}

MapTable* DmFileMapper::RelateMap(DmFileMapper& other, int limitToList, int side, Error* e) {
  if (!argMap->Count() || !other.argMap->Count()) {
    e->Set(MsgDm::EmptyRelate);
    return nullptr;
  }
  const StrBuf& from = MapTable::GetStr(argMap->Get(0), LHS)->Text();
  const StrBuf& to = MapTable::GetStr(other.argMap->Get(0), LHS)->Text();
  if (!MapTable::Validate(from, to, e)) return nullptr;
  MapTable* result = new MapTable;
  result->Insert(from, to);

  // An argument in the other syntax goes through its client view.
  const int wantClient = side != 0;
  const MapTableT opposite = wantClient ? LHS : RHS;
  if (clientSyntax != wantClient) Replace(result, clientMap->Join2(opposite, result, LHS));
  if (other.clientSyntax != wantClient)
    Replace(result, result->Join2(RHS, other.clientMap, opposite));

  if (limitToList) {
    Replace(result, result->Join(LHS, listMap, LHS));
    if (limitToList != kDmRelateSourceListed) Replace(result, result->Join(RHS, listMap, LHS));
  }
  Dump(result, "relateMap");
  return result;
}

MapTable* DmFileMapper::IntegMap(DmFileMapper& target, const StrPtr* branch, const StrPtr* stream,
                                 const StrPtr* parent, int copy1, int copy2,
                                 int limitToTargetClient, int streamClient, int viewOption,
                                 unsigned* hash, Error* e, MapTable** viewOut) {
  if (viewOut) *viewOut = nullptr;
  MapTable* view = nullptr;
  if (branch) {
    DmrDomain row;
    if (!dm->GetDomain('b', *branch, row, 1, e)) return nullptr;
    view = dm->GetView(row.DOname, e);
  } else if (stream) {
    if (parent && !DmtSameDepot(*stream, *parent)) {
      e->Set(MsgDm::InvalidParent) << *parent;
      return nullptr;
    }
    view = dm->GenerateStreamView(*stream, parent, viewOption, e);
  }
  if (e->Test()) {
    delete view;
    return nullptr;
  }
  if (!view) view = new MapTable;

  if (view->CountByFlag(MapFlagHavemap)) {
    e->Set(MsgDm::NoIntegHavemaps);
  } else if (view->CountByFlag(MapFlagOverlay)) {
    e->Set(MsgDm::NoIntegOverlays);
  }
  if (e->Test()) {
    delete view;
    return nullptr;
  }

  view->Disambiguate();
  if (stream && hash && *hash) *hash = view->GetHash();
  if (copy2) {
    MapTable* copy = new MapTable;
    copy->Insert(*view, copy1, copy2);
    Replace(view, copy);
  }

  MapTable* source = clientSyntax ? ClientMap() : LimitMap();
  MapTable* v1 = view->Join(LHS, source, LHS, &MsgDm::ExSVIEW);
  MapTable* tmap = target.clientSyntax ? target.ClientMap() : target.LimitMap();
  MapTable* result = v1->Join(RHS, tmap, LHS, &MsgDm::ExTVIEW);

  if (stream && streamClient) {
    const StrPtr* viewStream = copy2 ? stream : parent;
    if (viewStream && result->Count() && !target.clientSyntax) {
      DmrDomain& client = caller->Client();
      MapTable* cv = dm->GetClientStreamView(client.DOname, *viewStream, &client.DOupdate, e);
      if (!e->Test() && cv) Replace(result, v1->Join(RHS, cv, LHS, &MsgDm::ExBVIEW));
      delete cv;
    }
  }
  if (!e->Test() && limitToTargetClient && result->Count() && !target.clientSyntax)
    Replace(result, v1->Join(RHS, target.ClientMap(), LHS, &MsgDm::ExBVIEW));

  Dump(v1, "integ limited dml1");
  Dump(result, "integ limited dml2");
  Dump(view, "integ branch");
  delete v1;
  if (viewOut)
    *viewOut = view;
  else
    delete view;
  if (e->Test()) {
    delete result;
    return nullptr;
  }
  return result;
}

void DmFileMapper::ListLazyCopies(int& argc, const StrPtr*& argv, Error* e) {
  if (!lazyCopies) lazyCopies = new DbArray(DmRevList::Layout());
  lazyCopies->Clear();
  for (int i = 0; i < argc; ++i) {
    StrBuf checked;
    DmtCheckRevPath(checked, argv[i], e);
    if (e->Test()) return;
    const char* hash = std::strrchr(checked.Text(), '#');
    const StrRef path(checked.Text(), static_cast<int>(hash - checked.Text()));
    StrBuf depotPath(path);
    const DmrDepot* depot = env ? env->FindDepot(depotPath) : nullptr;
    if (!depot || (depot->DPtype != kDmDepotLocal && depot->DPtype != kDmDepotStream)) {
      e->Set(MsgDm::LazyNotLocal) << argv[i];
      return;
    }
    DmrListRow row;
    row.LLfile = depotPath;
    row.LLrev = static_cast<int>(StrPtr::Atoi64(hash + 1));
    lazyCopies->Add(reinterpret_cast<const char*>(&row));
  }
  DmRevList::SortUnique(lazyCopies);
  argc = 1;
  argv = nullptr;
}

void DmtSetEmptyError(Error* e, DbPipe* pipe, int wanted, const ErrorId& msg, const StrPtr* a1,
                      const StrPtr* a2) {
  const ErrorId* reason = pipe ? pipe->EmptyReason(wanted) : nullptr;
  e->Set(reason ? *reason : msg) << (a1 ? *a1 : StrRef()) << (a2 ? *a2 : StrRef());
}
