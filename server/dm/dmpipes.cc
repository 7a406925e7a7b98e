/*
 * Builds the fetch chains that turn file arguments into rows: have, opened and resolve rows under
 * a mapping, and revisions cut down by limits. For revisions, DmPipeRevisionsOf picks the source
 * table, lets DmPipeChangeLimit narrow it and the command environment wrap it, then stacks map
 * scans, limits, a final map check and the access check. DmPipeRevLimits calls back into it for
 * automatic labels. Each builder that is handed a pipe takes it over and returns the new top of
 * the chain. The reason set on a stage is the message for an empty result at that point.
 */
#include "server/dm/dmpipes.h"

#include <cstring>

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipejoin.h"
#include "server/db/dbpipemerge.h"
#include "server/db/dbpipesort.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmlimitrev.h"
#include "server/dm/dmtables.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/tunable.h"

namespace {

// Sizes of the limit table: kinds 0 to 13, five operators.
constexpr int kKinds = 14;
constexpr int kOps = 5;

// One cell of the limit table. Where join is null, restrict filters revision rows directly;
// otherwise it is the extra match between a joined row and a revision. Change limits differ: their
// restrict filters revisions, and their join serves the probe of db.revcx in DmPipeChangeLimit.
struct LimitSpec {
  const char* join;
  const char* restrict;
  const ErrorId* empty;
};

// Per kind and operator ('=', '>=', '>', '<=', '<'): the join key, the
// restrict (or the join's extra match) and the empty-result message.
const LimitSpec* SpecOf(int kind, int op) {
  static const LimitSpec none = {nullptr, nullptr, nullptr};
  // Rows follow the numbering of the limit kinds and columns that of the operators, so neither may
  // be reordered alone. Joined entries look reversed because the limit's column stands on the
  // left: for '>=', RErev=g keeps revisions at or above the value, while LArev/RErev=l wants the
  // label's revision at or below RErev. Capital letters are the strict forms.
  static const LimitSpec table[kKinds][kOps] = {
      {none, none, none, none, none},
      {{nullptr, "RErev", &MsgDm::ExATREVISION},
       {nullptr, "RErev=g", &MsgDm::ExABOVEREVISION},
       {nullptr, "RErev=G", &MsgDm::ExABOVEREVISION},
       {nullptr, "RErev=l", &MsgDm::ExBELOWREVISION},
       {nullptr, "RErev=L", &MsgDm::ExBELOWREVISION}},
      {{"REchange/RXchange", "REchange", &MsgDm::ExATCHANGE},
       {"REchange/RXchange=l", "REchange=g", &MsgDm::ExABOVECHANGE},
       {"REchange/RXchange=L", "REchange=G", &MsgDm::ExABOVECHANGE},
       {"REchange/RXchange=g", "REchange=l", &MsgDm::ExATCHANGE},
       {"REchange/RXchange=G", "REchange=L", &MsgDm::ExBELOWCHANGE}},
      {{nullptr, "REdate", &MsgDm::ExATDATE},
       {nullptr, "REdate=g", &MsgDm::ExABOVEDATE},
       {nullptr, "REdate=G", &MsgDm::ExABOVEDATE},
       {nullptr, "REdate=l", &MsgDm::ExATDATE},
       {nullptr, "REdate=L", &MsgDm::ExBELOWDATE}},
#define QX_JOINED(join, col)                                      \
  {{join, col "/RErev", &MsgDm::ExATLABEL},                       \
   {join, col "/RErev=l", &MsgDm::ExABOVELABEL},                  \
   {join, col "/RErev=L", &MsgDm::ExABOVELABEL},                  \
   {join, col "/RErev=g", &MsgDm::ExBELOWLABEL},                  \
   {join, col "/RErev=G", &MsgDm::ExBELOWLABEL}}
      QX_JOINED("LAfile/REdfile", "LArev"),
      {{"REdfile", "RErev", &MsgDm::ExATLABEL},
       {"REdfile", "RErev=l", &MsgDm::ExABOVELABEL},
       {"REdfile", "RErev=L", &MsgDm::ExABOVELABEL},
       {"REdfile", "RErev=g", &MsgDm::ExBELOWLABEL},
       {"REdfile", "RErev=G", &MsgDm::ExBELOWLABEL}},
      QX_JOINED("LLfile/REdfile", "LLrev"),
      QX_JOINED("LLfile/REdfile", "LLrev"),
#undef QX_JOINED
      // Another workspace's have list: an empty result speaks of a client.
      {{"HAdfile/REdfile", "HArev/RErev", &MsgDm::ExATHAVE},
       {"HAdfile/REdfile", "HArev/RErev=l", &MsgDm::ExABOVEHAVE},
       {"HAdfile/REdfile", "HArev/RErev=L", &MsgDm::ExABOVEHAVE},
       {"HAdfile/REdfile", "HArev/RErev=g", &MsgDm::ExBELOWHAVE},
       {"HAdfile/REdfile", "HArev/RErev=G", &MsgDm::ExBELOWHAVE}},
      {{"HAdfile/REdfile", "HArev/RErev", &MsgDm::ExHAVE},
       {"HAdfile/REdfile", "HArev/RErev=l", &MsgDm::ExABOVEHAVE},
       {"HAdfile/REdfile", "HArev/RErev=L", &MsgDm::ExABOVEHAVE},
       {"HAdfile/REdfile", "HArev/RErev=g", &MsgDm::ExBELOWHAVE},
       {"HAdfile/REdfile", "HArev/RErev=G", &MsgDm::ExBELOWHAVE}},
      {none, none, none, none, none},
      {{nullptr, "REaction", &MsgDm::ExATACTION},
       {nullptr, "REaction", &MsgDm::ExATACTION},
       {nullptr, "REaction", &MsgDm::ExATACTION},
       {nullptr, "REaction", &MsgDm::ExATACTION},
       {nullptr, "REaction", &MsgDm::ExATACTION}},
      {{nullptr, "REchange", &MsgDm::ExATCHANGE},
       {nullptr, "REchange", &MsgDm::ExATCHANGE},
       {nullptr, "REchange", &MsgDm::ExATCHANGE},
       {nullptr, "REchange", &MsgDm::ExATCHANGE},
       {nullptr, "REchange", &MsgDm::ExATCHANGE}},
      // The shelf's files by their change: the lock flag says nothing of it.
      {{nullptr, "WOchange", &MsgDm::ExATCHANGE},
       {nullptr, "WOchange", &MsgDm::ExATCHANGE},
       {nullptr, "WOchange", &MsgDm::ExATCHANGE},
       {nullptr, "WOchange", &MsgDm::ExATCHANGE},
       {nullptr, "WOchange", &MsgDm::ExATCHANGE}},
  };
  // Out-of-range input gets the empty entry, so callers may read its members without a null test.
  if (kind < 0 || kind >= kKinds || op < 0 || op >= kOps) return &none;
  return &table[kind][op];
}

// Reads the column in place: the field must be stored as a StrBuf, and the result lives no longer
// than the record.
const StrBuf* PathAt(const DbField* f, const char* record) {
  return reinterpret_cast<const StrBuf*>(record + f->offset);
}

DbPipe* Checked(DbPipe* in, const char* field, MapTable* map) {
  return new DbPipeMapCheck(in, field, map, LHS);
}

// The compared value of a limit: a revision row, byte-compatible with the
// table layer's records.
const char* ValueOf(const DmLimit* l) { return reinterpret_cast<const char*>(&l->value); }

}  // namespace

// --- DmPipeSync ---

DmPipeSync::DmPipeSync(const DbRecord* layout, const char* depot, const char* client,
                       MapTable* limit, MapTable* clientMap)
    : depotField(layout->Field(depot)),
      clientField(layout->Field(client)),
      limitMap(limit),
      clientMap(clientMap) {}

// Either map is enough to keep a row: the depot path in the limit map, or the client path on the
// right side of the client map. A null map admits nothing, so with both null no row passes.
int DmPipeSync::Select(const char* record) {
  if (limitMap && limitMap->Check(LHS, *PathAt(depotField, record))) return 1;
  return clientMap && clientMap->Check(RHS, *PathAt(clientField, record)) ? 1 : 0;
}

// --- DmPipeAccess ---

DmPipeAccess::DmPipeAccess(DbPipe* in, MapTable* a, MapTable* j, bool hidden)
    : DbPipeMapCheck(in, "REdfile", a, LHS), access(a), joined(j), hiddenMissing(hidden) {
  // The check may run on the joined map, but access is kept as well, because EmptyReason reports
  // in its name.
  if (joined && joined->Better(*access, LHS)) SetMap(joined);
}

const ErrorId* DmPipeAccess::EmptyReason(int wanted) {
  if (wanted < rows) return DbPipeMapCheck::EmptyReason(wanted);
  // More than wanted rows reached this check but no more than wanted passed, so the loss happened
  // here and not further down the chain.
  const bool refused = input->Rows() > wanted;
  // Refused files have to look like missing ones: with 3 rows in, 0 out and wanted 0, the answer
  // is the plain no-such-file message, which does not reveal that the files exist.
  if (hiddenMissing) {
    const ErrorId* r = refused ? nullptr : input->EmptyReason(wanted);
    return r ? r : &MsgDm::ExFILE;
  }
  // The joined map only narrows the check: rows it refuses are refused for
  // the access map's reason, whichever map checked them.
  if (refused && access->emptyReason) return access->emptyReason;
  return DbPipeMapCheck::EmptyReason(wanted);
}

DmPipeAccess::~DmPipeAccess() { delete joined; }

// --- Mapped files ---

DbPipe* DmPipeMappedFiles(DbPipe* in, DmFileMapper* fm, int mode, const ErrorId* empty,
                          const char* clientField, const char* depotField) {
  const bool clientSyntax = fm->ClientSyntax();
  DbPipe* p = in;
  // Arguments in client syntax are settled here, on the client path. That is why mode 0 below adds
  // the limit map for the other syntax alone.
  if (clientSyntax) {
    p = new DbPipeMapScan(p, clientField, fm->PathRHS(), RHS);
    p = new DbPipeMapCheck(p, clientField, fm->PathRHS(), RHS);
  } else {
    p = new DbPipeMapScan(p, clientField, fm->HaveMap(), RHS);
  }
  // Without a depot column there is nothing to check the limit and access maps against.
  if (!depotField) {
    p->reason = empty;
    return p;
  }
  // Mode 0 is the one that applies the access map. Mode 1, when the arguments are not in client
  // syntax, also keeps rows that match by client path alone; other modes insist on the limit map.
  switch (mode) {
    case 0:
      if (!clientSyntax) p = Checked(p, depotField, fm->LimitMap());
      p = Checked(p, depotField, fm->AccessMap());
      break;
    case 1:
      if (clientSyntax)
        p = Checked(p, depotField, fm->LimitMap());
      else
        p = new DbPipeSelect(p, new DmPipeSync(p->layout, depotField, clientField,
                                               fm->LimitMap(), fm->ClientMap()));
      break;
    default:
      p = Checked(p, depotField, fm->LimitMap());
      break;
  }
  p->reason = empty;
  return p;
}

DbPipe* DmPipeHave(DbQuery* q, DmFileMapper* fm, int mode) {
  return DmPipeMappedFiles(new DbPipeDb(q, fm->Context()->HaveTable()), fm, mode, &MsgDm::ExHAVE,
                           "HAcfile", "HAdfile");
}

DbPipe* DmPipeWorking(DbQuery* q, DmFileMapper* fm, int mode) {
  return DmPipeMappedFiles(new DbPipeDb(q, kDmtTabWorking), fm, mode, &MsgDm::ExOPENCLIENT,
                           "WOcfile", "WOdfile");
}

DbPipe* DmPipeResolves(DbQuery* q, DmFileMapper* fm) {
  // The null depot column makes the builder return before it looks at the mode, so neither the
  // limit map nor the access map is applied to resolve rows.
  return DmPipeMappedFiles(new DbPipeDb(q, kDmtTabResolve), fm, 0, nullptr, "RStfile", nullptr);
}

// --- Revisions ---

DbPipe* DmPipeRevisions(DbQuery* q, DmFileMapper* fm, DmFileMapper* limitsOf, MapTable* map,
                        int flags, int headMode) {
  return DmPipeRevisionsOf(q, fm, &limitsOf->Limits(), map, nullptr, flags, headMode);
}

DbPipe* DmPipeRevisionsOf(DbQuery* q, DmFileMapper* fm, DmLimitRev* limits, MapTable* map,
                          MapTable* map2, int flags, int headMode) {
  // Limits that come down to the head revision do not count as limits here, since the head tables
  // can answer them.
  const bool limited = limits && limits->Count() > 0 && !limits->LimitToHead();
  DbPipe* p;
  // The head tables hold no older revisions, so they serve just the two head modes, and only when
  // no limit could select something older.
  const bool fullTable = limited || (headMode != kDmHeadWithDeleted && headMode != kDmHeadExisting);
  if (fullTable) {
    p = new DbPipeDb(q, kDmtTabRev, 1,
                     headMode == kDmHeadRaw && (flags & kDmRevReleasePerRow) ? 1 : 0);
  } else if (headMode == kDmHeadWithDeleted) {
    // Heads of deleted files come from a second table; merging on REdfile keeps the rows in path
    // order, which the later uniq by file relies on.
    p = new DbPipeMerge(new DbPipeDb(q, kDmtTabRevhx), new DbPipeDb(q, kDmtTabRevdx), "REdfile",
                        1);
  } else {
    p = new DbPipeDb(q, kDmtTabRevhx);
  }

  // A raw read of db.rev skips the change join here, just as raw mode skips the limits below.
  if (!(fullTable && headMode == kDmHeadRaw)) p = DmPipeChangeLimit(p, q, limits, map);

  if (DmCommandEnv* env = fm->Env())
    // A remote answers the head mode as its range (1: heads with deleted
    // ones, 2: heads of existing files); the flag asks for one row per
    // directory.
    p = env->RevisionPipe(q, p, flags & kDmRevNoRemote, flags & kDmRevLocalOnly,
                          limited && headMode != kDmHeadRaw ? 0 : headMode,
                          (flags & kDmRevRemoteRange) != 0, map);

  if (map) p = new DbPipeMapScan(p, "REdfile", map, LHS);
  if (map2) p = new DbPipeMapScan(p, "REdfile", map2, LHS);
  p->reason = &MsgDm::ExFILE;

  if (headMode != kDmHeadRaw) p = DmPipeRevLimits(p, q, fm, limits, map, headMode);

  // Pending and shelved limits throw away the scanned input and start from another table, so their
  // rows meet this map here for the first time.
  if (map && !(flags & kDmRevNoFinalCheck)) {
    p = Checked(p, "REdfile", map);
    p->reason = &MsgDm::ExFILE;
  }

  if (!(flags & kDmRevNoAccess)) {
    MapTable* access = fm->AccessMap();
    // The joined map is made for this stage, which deletes it; the access map stays the mapper's.
    p = new DmPipeAccess(p, access, map ? map->Join(LHS, access, LHS) : nullptr,
                         (flags & kDmRevHiddenMissing) != 0);
  }
  return p;
}

DbPipe* DmPipeRevLimits(DbPipe* in, DbQuery* q, DmFileMapper* fm, DmLimitRev* limits,
                        MapTable* map, int headMode) {
  // Null limits return the input as it is, without even the newest-only uniq of the head modes.
  if (!limits) return in;
  DbPipe* p = in;

  // The kind applies to the next join built. After each join nextKind takes over, because the
  // second input is then no longer the plain revision chain.
  int joinKind = DbPipeJoin::Subst2;
  if (map && map->Count() == 1) {
    const StrBuf& lhs = MapTable::GetStr(map->Get(0), LHS)->Text();
    if (!strstr(lhs.Text(), "...") && !strstr(lhs.Text(), "%%") && fm->Env() &&
        fm->Env()->DepotTypeOf(lhs) != kDmDepotRemote)
      joinKind = DbPipeJoin::Subst3;
  }
  // Head modes want one revision per file. The flag is cleared where a limit already sees to that.
  int newestOnly = headMode == kDmHeadWithDeleted || headMode == kDmHeadExisting;

  // Kinds that replace the input or reduce it to heads go first, whatever their place in the list.
  // Run later, a replacement would delete the restricts and joins stacked by the other limits.
  for (int i = 0; i < limits->Count(); ++i) {
    DmLimit* l = limits->Get(i);
    const LimitSpec* s = SpecOf(l->kind, l->op);
    switch (l->kind) {
      case kDmLimitPending:
        delete p;
        p = new DbPipeRestrict(new DbPipeDb(q, kDmtTabRevpx), ValueOf(l), s->restrict);
        p->reason = s->empty;
        break;
      case kDmLimitShelved: {
        delete p;
        DbPipe* w = new DbPipeMapScan(new DbPipeDb(q, kDmtTabWorkingx), "WOcfile", l->map, LHS);
        w = new DbPipeRestrict(w, reinterpret_cast<const char*>(&l->shelf), s->restrict);
        // The scan follows client paths, but the join below is keyed on the depot path first.
        w = new DbPipeSort(w, "WOdfile");
        p = new DbPipeJoin(w, new DbPipeDb(q, kDmtTabRevsh),
                           "WOdfile/REdfile,WOhrev/RErev,WOtype/REtype,WOaction/REaction,"
                           "WOchange/REchange",
                           DbPipeJoin::Subst);
        p->reason = s->empty;
        break;
      }
      case kDmLimitHead:
        if (l->op == kDmLimitEq || l->op == kDmLimitGe) {
          // Taking the head before the second pass makes other limits test the head itself: if a
          // file's head is 7 and a date limit fits revision 5 alone, the file yields nothing.
          p = new DbPipeUniq(p, "REdfile");
          newestOnly = 0;
        }
        break;
      default:
        break;
    }
  }

  for (int i = 0; i < limits->Count(); ++i) {
    DmLimit* l = limits->Get(i);
    const LimitSpec* s = SpecOf(l->kind, l->op);
    DbPipe* first = nullptr;
    int nextKind = joinKind;
    switch (l->kind) {
      case kDmLimitRevision:
      case kDmLimitChange:
      case kDmLimitDate:
      case kDmLimitAction:
        p = new DbPipeRestrict(p, ValueOf(l), s->restrict);
        p->reason = s->empty;
        break;
      case kDmLimitLabel: {
        DmrLabel key;
        key.LAname = l->label;
        DbPipe* labels = new DbPipeDb(q, kDmtTabLabel);
        first = new DbPipeProbe(labels->layout, labels, "LAname",
                                reinterpret_cast<const char*>(&key));
        nextKind = DbPipeJoin::Subst2a;
        break;
      }
      case kDmLimitAutoLabel:
        // An automatic label is itself a revision query: its nested limits over its own map,
        // narrowed by the caller's map. Access is left to the outer chain, hence kDmRevNoAccess.
        first = DmPipeRevisionsOf(q, fm, l->nested, l->map, map, kDmRevNoAccess,
                                  kDmHeadWithDeleted);
        nextKind = DbPipeJoin::Subst;
        break;
      case kDmLimitLazyCopies:
      case kDmLimitList: {
        DbArray* rows = l->kind == kDmLimitLazyCopies ? fm->LazyCopies() : l->rows;
        // A missing list becomes an empty one, so the limit selects nothing instead of being
        // ignored.
        if (!rows) rows = new DbArray(DmRevList::Layout());
        // The flag is true just for the empty array made above; the other arrays belong to the
        // mapper or to the limit and must not be freed with the pipe.
        first = new DbPipeArray(rows, rows != fm->LazyCopies() && rows != l->rows);
        nextKind = DbPipeJoin::Subst2a;
        break;
      }
      case kDmLimitClient: {
        DbPipe* h = new DbPipeMapScan(new DbPipeDb(q, kDmtTabHave), "HAcfile", l->map, RHS);
        h = new DbPipeMapCheck(h, "HAcfile", l->map, RHS);
        // Rows arrive by client path, while the join wants them by depot file.
        first = new DbPipeSort(h, "HAdfile,HAcfile");
        nextKind = DbPipeJoin::Subst;
        break;
      }
      case kDmLimitHave:
        first = new DbPipeSort(DmPipeHave(q, fm, 0), "HAdfile,HAcfile");
        nextKind = DbPipeJoin::Subst;
        break;
      default:
        break;
    }
    if (first) {
      // The nested chain already carries reasons of its own, so the label's message goes on the
      // revision side instead of overwriting them.
      if (l->kind == kDmLimitAutoLabel)
        p->reason = s->empty;
      else
        first->reason = s->empty;
      // The limit's rows lead and revisions are matched to each. For a label at revision 3, '<='
      // uses LArev/RErev=g and passes 3, 2 and 1; in the head modes the uniq at the end then keeps
      // 3.
      DbPipeJoin* j = new DbPipeJoin(first, p, s->join, joinKind);
      j->SetExtraMatch(s->restrict);
      if (l->kind != kDmLimitAutoLabel) j->reason = s->empty;
      p = j;
      joinKind = nextKind;
    }
    // With '=', these kinds are taken to name one revision per file, so the final uniq is left
    // out. An equal change, date or action may still fit several revisions.
    if (l->op == kDmLimitEq && (l->kind == kDmLimitRevision || l->kind == kDmLimitLabel ||
                          l->kind == kDmLimitClient || l->kind == kDmLimitHave))
      newestOnly = 0;
  }

  // Uniq keeps the first row of each file, so revisions must arrive newest first: of 7, 5 and 2
  // under a limit of at most 5, the restrict passes 5 and 2, and 5 remains.
  if (newestOnly) p = new DbPipeUniq(p, "REdfile");
  return p;
}

DbPipe* DmPipeChangeLimit(DbPipe* in, DbQuery* q, DmLimitRev* limits, MapTable* map) {
  if (!limits) return in;
  bool narrows = false;
  for (int i = 0; i < limits->Count(); ++i) {
    DmLimit* l = limits->Get(i);
    // A lower bound or an exact change is what makes db.revcx worth reading; an upper bound alone
    // would reach back to the first change.
    if (l->kind == kDmLimitChange && (l->op == kDmLimitEq || l->op == kDmLimitGe || l->op == kDmLimitGt))
      narrows = true;
  }
  if (!narrows) return in;

  const DbRecord* revLayout = in->layout;
  DbPipe* cx = new DbPipeDb(q, kDmtTabRevcx);
  for (int i = 0; i < limits->Count(); ++i) {
    DmLimit* l = limits->Get(i);
    if (l->kind != kDmLimitChange) continue;
    // Probes stack, one per change limit, upper bounds included: '>=' 100 with '<=' 200 leaves
    // changes 100 to 200. The limit's value is a revision row, hence the revision layout.
    cx = new DbPipeProbe(revLayout, cx, SpecOf(l->kind, l->op)->join, ValueOf(l));
  }
  if (map) {
    DbPipeMapCheck* c = new DbPipeMapCheck(cx, "RXdfile", map, LHS);
    c->allowance = qxtunable.Get(TUN_DM_REVCX_THRESH1);
    c->threshold = qxtunable.Get(TUN_DM_REVCX_THRESH2);
    cx = c;
  }
  // Rows found by change are put into file order, newest revision first, to suit the join key and
  // the later uniq by file.
  cx = new DbPipeSort(cx, "RXdfile,RXrev=d");
  return new DbPipeJoin(in, cx, "REdfile/RXdfile,RErev/RXrev=d", DbPipeJoin::Lookup);
}
