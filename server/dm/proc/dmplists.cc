/*
 * Builds the server's listings: a constructor assembles pipes or opens tables on a DbQuery, locks
 * them with LockAll, and copies the rows that pass into a member vector, which the formatters
 * later turn into messages. Whatever a query reads must be attached to it before LockAll, and
 * pipes own the pipes passed to them, so holding the outermost one is enough. DmpWhere differs in
 * reading the client map and no table, and DmpDomains and DmpChanges can take more than one lock
 * set. A failure is left in e and may leave rows partly filled, so e has to be tested before the
 * rows are used.
 */
#include "server/dm/proc/dmplists.h"

#include <string.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "server/db/dbarray.h"
#include "server/dm/dmlimitrev.h"
#include "support/tunable.h"
#include "support/msgdb.h"
#include "server/dm/dmpipechanges.h"
#include "server/db/dbpipeback.h"
#include "server/db/dbpipejoin.h"
#include "server/db/dbpipemerge.h"
#include "server/db/dbpipesort.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbpipe.h"
#include "server/db/dbpipefilter.h"
#include "server/db/dbquery.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmpipes.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmtservices.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "server/dm/hostmatch.h"
#include "server/dm/proc/dmpscan.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/strops.h"

namespace {

// Length passed to DmtFmtDescShort for depots, domains and servers; change rows pass their own 32.
constexpr int kDescLimit = 128;

// DmpCstat keys its map and set with these strings, which compare byte by byte, so names that
// differ only in case count as different files.
std::string Key(const StrPtr& s) { return std::string(s.Text(), static_cast<size_t>(s.Length())); }

// Every row of a table in key order; false with e set on failure.
template <class Row>
bool ScanAll(DbTable* t, std::vector<Row>& out, Error* e) {
  // Rows are appended and out is not cleared: DmpProtects passes a vector that already holds its
  // extra lines, and these must stay ahead of the table's.
  DbCursor c(t);
  Row r;
  while (c.Scan(Rec(&r), e)) {
    out.push_back(r);
    // A fresh row for each scan keeps values of the previous record out of the next one.
    r = Row();
  }
  return !e->Test();
}

// A name pattern as a one-line mapping, so its wildcards select names.
class NamePattern {
 public:
  // Without a pattern half stays null, and Matches then accepts every name.
  explicit NamePattern(const StrPtr* p) : half(nullptr) {
    if (p) half = std::make_unique<MapHalf>(*p);
  }
  bool Matches(const StrPtr& name) const {
    if (!half) return true;
    MapParams params;
    return half->Match(name, params);
  }

 private:
  std::unique_ptr<MapHalf> half;
};

// A null map shows nothing. The paths passed here end in wildcards, so JoinCheck asks whether map
// and path overlap at all, where Check would test one name.
bool Visible(MapTable* map, const StrPtr& path) { return map && map->JoinCheck(LHS, path); }

}  // namespace

// ---- depots

namespace {

// Keeps a depot under which the caller's list map may show something.
class DepotMap : public DbPipeSelector {
 public:
  // The map is borrowed and must live as long as the pipe that holds this selector.
  explicit DepotMap(MapTable* map) : map(map) {}
  // The cast needs a record that starts as a DmrDepot, so the selector belongs directly on the
  // depot table's pipe, ahead of any join.
  int Select(const char* record) override {
    DmtMakeDepotWildPath(wild, reinterpret_cast<const DmrDepot*>(record)->DPname);
    return Visible(map, wild);
  }

 private:
  MapTable* map;
  StrBuf wild;
};

// Fetches every row of the pipe into rows, at most max (0: no limit).
template <class Row>
bool Collect(DbPipe* p, std::vector<Row>& rows, int max, Error* e) {
  // The limit is tested before the fetch: with max 2 the loop ends after the second row and a
  // third is not read. Rows already in the vector count towards the limit.
  Row r;
  while (!(max > 0 && static_cast<int>(rows.size()) >= max) && p->Fetch(Rec(&r), e)) {
    rows.push_back(r);
    r = Row();
  }
  return !e->Test();
}

}  // namespace

DmpDepots::DmpDepots(DmFileMapper* fm, Error* e) {
  DbQuery q(fm->Context()->Tables());
  // Selecting ahead of the join means that a depot the caller may not see is neither looked up in
  // the domain table nor able to raise the mismatch error below.
  DbPipe* depots = new DbPipeSelect(new DbPipeDb(&q, kDmtTabDepot), new DepotMap(fm->ListMap()));
  DbPipeJoin join(depots, new DbPipeDb(&q, kDmtTabDomain), "DPname/DOname", DbPipeJoin::Probe_);
  // Fetch writes the joined record straight over a DmrDepotDomain, so the layout and the struct
  // must agree in size.
  join.Layout()->CheckSize(static_cast<int>(sizeof(DmrDepotDomain)), "DmpDepots");
  if (!q.LockAll(e)) return;
  DmrDepotDomain row;
  while (join.Fetch(Rec(&row), e)) {
    // 3 means that both sides of the join gave a row. A depot without its domain ends the listing
    // with an error, and the rows found before it stay in place.
    if (join.LastWhich() != 3) {
      e->Set(MsgDm::DepotVsDomains);
      return;
    }
    rows.push_back(row);
    row = DmrDepotDomain();
  }
}

void DmpDepots::FormatRow(const DmrDepotDomain& row, Error* e) {
  const DmrDepot& d = row.depot;
  const DmrDomain& o = row.domain;
  char type = static_cast<char>(o.DOtype);
  // The extra column needs a message of its own, as the plain one has no place for it.
  if (d.DPextra.Length()) {
    e->Set(MsgDm::DepotsDataExtra) << DmtFmtDomainTypeTitle(&type) << o.DOname
                                   << DmtFmtDay(&o.DOupdate) << DmtFmtDepotType(&d.DPtype)
                                   << d.DPextra << d.DPmap
                                   << DmtFmtDescShort(o.DOdesc, kDescLimit);
  } else {
    e->Set(MsgDm::DepotsData) << DmtFmtDomainTypeTitle(&type) << o.DOname
                              << DmtFmtDay(&o.DOupdate) << DmtFmtDepotType(&d.DPtype) << d.DPmap
                              << DmtFmtDescShort(o.DOdesc, kDescLimit);
  }
}

// ---- clients, labels, branches

namespace {

// The db.label stage of a label listing with a file argument: a read of
// db.label that can let its lock go and take a new one between labels, so
// that writers get their turn during a long listing.
class LabelStage {
 public:
  explicit LabelStage(DbQuery* q) : pipe(new DbPipeDb(q, kDmtTabLabel)) {}
  // 0: the first lock is held throughout.
  void SetBatch(int n) { batch = n; }

  // Before each label: every batch labels the lock is renewed.
  bool NextLabel(DbTables* tables, DbKeepAlive* keepAlive, Error* e) {
    // With batch 3, calls one and two return at once and call three renews the lock before its
    // label is read. With batch 0 the test stops at its first half, and seen does not even count.
    if (!batch || ++seen % batch) return true;
    // The pipe reads through the current lock set, so it is released and destroyed before that set
    // is replaced.
    pipe->Release();
    pipe.reset();
    relocked.reset();  // the old lock set goes before the new one is taken
    relocked = std::make_unique<DbQuery>(tables, keepAlive);
    pipe.reset(new DbPipeDb(relocked.get(), kDmtTabLabel));
    return relocked->LockAll(e);
  }

  // Whether the label holds one of the revisions at exactly that revision:
  // the label's rows and the revisions are walked together in file order,
  // the revision walk skipping ahead to the label's next file.
  bool Holds(const StrPtr& label, DbPipe* revs, Error* e) {
    // Returns false both for no match and for a failed fetch, so the caller has to test e
    // afterwards.
    DmrRev rev;
    // An empty key puts the walk back at the first revision, since the same pipe serves one label
    // after another.
    revs->Position(Rec(&rev));
    DmrLabel key, row;
    while (revs->Fetch(Rec(&rev), e)) {
      key.LAname = label;
      key.LAfile = rev.REdfile;
      pipe->Position(Rec(&key));
      // No row of this label is left at or after the current file. Later revisions belong to the
      // same or a later file, so none of them can match either.
      if (!pipe->Fetch(Rec(&row), e) || row.LAname != label) return false;
      // The label lacks this file. If it holds //d/c and the walk stands at //d/a, the fetch
      // returned the row of //d/c, and all revisions in between can be jumped over.
      if (row.LAfile != rev.REdfile) {
        // Revisions of a file run newest first.
        rev = DmrRev();
        rev.REdfile = row.LAfile;
        // As the highest number sorts first within a file, the largest int lands ahead of the
        // file's newest revision, so none is missed.
        rev.RErev = std::numeric_limits<int>::max();
        revs->Position(Rec(&rev));
        continue;
      }
      // On a mismatch the walk goes on to the file's next lower revision and finds the same label
      // row again: a label at #3 meets #5 and #4 before it matches #3.
      if (row.LArev == rev.RErev) return true;
    }
    return false;
  }

 private:
  // Declared ahead of pipe so that it is destroyed after it, because the pipe reads through this
  // query.
  std::unique_ptr<DbQuery> relocked;
  std::unique_ptr<DbPipe> pipe;
  int batch = 0;
  int seen = 0;
};

}  // namespace

// Lists the domains of one type, narrowed by owner, stream and name, and with a file argument to
// the labels that hold a selected revision. Filters that are plain column matches run inside the
// pipe; the name pattern and the label test run in the loop below, so max counts only rows that
// passed everything.
DmpDomains::DmpDomains(DmFileMapper* fm, int hasFileArg, char type, const StrPtr* owner,
                       const StrPtr* pattern, int caseless, int max, int times,
                       const StrPtr* stream, Error* e)
    : fm(fm), times(times) {
  DbTables* tables = fm->Context()->Tables();
  DbQuery q(tables, fm->Caller());
  DmrDomain probe;
  probe.DOtype = static_cast<unsigned char>(type);
  if (owner) probe.DOowner = *owner;
  if (stream) probe.DOstream = *stream;
  DbPipe* head = new DbPipeDb(&q, kDmtTabDomain);

  // A name without wildcards names one domain: probe it.
  const bool exact = pattern && !hasFileArg && !caseless && !MapHalf(*pattern).IsWild();
  if (exact) {
    // The name alone finds the row, and the restriction then drops it if the domain is of another
    // type.
    probe.DOname = *pattern;
    head = new DbPipeProbe(head->layout, head, "DOname", CRec(&probe));
    head = new DbPipeRestrict(head, CRec(&probe), "DOtype");
  } else {
    // The list names the probe columns that are compared, so a column the caller left out must not
    // appear in it: with only an owner given it is "DOtype,DOowner", and the probe's empty stream
    // is not compared.
    const char* keys = owner && stream ? "DOtype,DOowner,DOstream"
                       : owner         ? "DOtype,DOowner"
                       : stream        ? "DOtype,DOstream"
                                       : "DOtype";
    head = new DbPipeRestrict(head, CRec(&probe), keys);
  }
  std::unique_ptr<DbPipe> revs;
  std::unique_ptr<LabelStage> labels;
  DbPipe* quickDomains = nullptr;
  if (hasFileArg) {
    // The raw pointer is kept only to call PreFill later; the pipe itself is owned through head.
    head = quickDomains = new DbPipeQuickDb(head, "DOname", qxtunable.Get(TUN_DM_QUICK_DOMAINS));
    // An argument in client syntax is selected through the client map, any other through the limit
    // map.
    MapTable* map = fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();
    revs.reset(new DbPipeQuickDb(DmPipeRevisions(&q, fm, fm, map, 0, kDmHeadAll),
                                 "REdfile,RErev", qxtunable.Get(TUN_DM_QUICK_REV)));
  }
  std::unique_ptr<DbPipe> domains(head);
  // db.label is asked for last: a renewed lock set holds it alone.
  if (hasFileArg) labels = std::make_unique<LabelStage>(&q);
  if (!q.LockAll(e)) return;
  if (hasFileArg) {
    // Batches only once everything else is in memory.
    const int whole = quickDomains->PreFill(e) & revs->PreFill(e);
    if (e->Test()) return;
    // If either input did not fit in memory, batch stays 0 and the first lock set is held to the
    // end, because that input is still read from its table during the loop.
    if (whole) labels->SetBatch(qxtunable.Get(TUN_DM_BATCH_DOMAINS));
  }

  NamePattern match(pattern);
  DmrDomain d;
  StrBuf lowered;
  while (!(max > 0 && static_cast<int>(rows.size()) >= max) && domains->Fetch(Rec(&d), e)) {
    if (pattern) {
      // Only the stored name is lowered here, so with caseless set the caller must pass a pattern
      // already in lower case.
      lowered = d.DOname;
      if (caseless) StrOps::Lower(lowered);
      if (!match.Matches(lowered)) continue;
    }
    if (labels) {
      // Called after the name test, so only labels that reach the revision walk count towards a
      // batch.
      if (!labels->NextLabel(tables, fm->Caller(), e)) return;
      const bool holds = labels->Holds(d.DOname, revs.get(), e);
      if (e->Test()) return;
      if (!holds) continue;
    }
    rows.push_back(d);
    d = DmrDomain();
  }
}

void DmpDomains::FormatRow(const DmrDomain& row, Error* e) const {
  char type = static_cast<char>(row.DOtype);
  const StrPtr& date = times ? DmtFmtDate(&row.DOupdate) : DmtFmtDay(&row.DOupdate);
  StrBuf when(date);
  // Only client rows show a root, which is why they have a message of their own.
  if (type == 'c') {
    e->Set(MsgDm::DomainsDataClient) << DmtFmtDomainTypeTitle(&type) << row.DOname << when
                                     << row.GetRoot(0) << DmtFmtDescShort(row.DOdesc, kDescLimit);
  } else {
    e->Set(MsgDm::DomainsData) << DmtFmtDomainTypeTitle(&type) << row.DOname << when
                               << DmtFmtDescShort(row.DOdesc, kDescLimit);
  }
}

// ---- users

DmpUsers::DmpUsers(DmContext* dm, const StrPtr* pattern, int max, int tables, int type,
                   Error* e) {
  // The value of tables picks the source: 0 for the user table, 1 for the replica's table,
  // anything else for both merged on the user name.
  DbQuery q(dm->Tables());
  std::unique_ptr<DbPipe> head;
  if (tables == 0)
    head.reset(new DbPipeDb(&q, kDmtTabUser));
  else if (tables == 1)
    head.reset(new DbPipeDb(&q, kDmtTabUserRp));
  else  // a user in both tables of a replica is one user: the master's row wins
    head.reset(new DbPipeMerge(new DbPipeDb(&q, kDmtTabUser), new DbPipeDb(&q, kDmtTabUserRp),
                               "USuser", 1));
  DmrUser probe;
  probe.UStype = type;
  // Type 3 means no type filter; any other value keeps the rows whose UStype equals it.
  if (type != 3) head.reset(new DbPipeRestrict(head.release(), CRec(&probe), "UStype"));
  MapTable names;
  if (pattern) {
    // The pattern is mapped to itself, as only the left side is used. The scan narrows what is
    // read, and the check after it drops the names that do not match.
    names.Insert(*pattern, *pattern);
    head.reset(new DbPipeMapScan(head.release(), "USuser", &names, LHS));
    head.reset(new DbPipeMapCheck(head.release(), "USuser", &names, LHS));
  }
  if (!q.LockAll(e)) return;
  Collect(head.get(), rows, max, e);
}

// Does nothing when rows were found. A failed query can leave rows empty too, so test the
// constructor's error before calling this.
void DmpUsers::EmptyResult(const StrPtr* arg, Error* e) const {
  if (!rows.empty()) return;
  e->Set(MsgDm::ExUSER) << (arg ? *arg : StrRef(""));
}

void DmpUsers::FormatRow(const DmrUser& row, int longForm, Error* e) {
  StrBuf access(DmtFmtDay(&row.USaccess));
  if (!longForm) {
    e->Set(MsgDm::UsersData) << row.USuser << row.USemail << row.USfullname << access;
    return;
  }
  // The end date counts only together with a ticket: a user without one shows (never) whatever
  // USenddate holds.
  StrBuf end(row.USticket.Length() ? DmtFmtDate(&row.USenddate) : StrRef("(never)"));
  StrBuf pass(row.USpassdate ? DmtFmtDate(&row.USpassdate) : StrRef("(never)"));
  e->Set(MsgDm::UsersDataLong) << row.USuser << row.USemail << row.USfullname << access
                               << DmtFmtUserLevel(&row.UStype) << end << pass;
}

// ---- groups

namespace {

// Bits of GRtype, which one row can combine: a value of 5 is both user and owner and passes either
// filter.
constexpr int kGroupUser = 1;
constexpr int kGroupSub = 2;
constexpr int kGroupOwner = 4;

// Keeps membership rows with the type bit.
class GroupType : public DbPipeSelector {
 public:
  explicit GroupType(int bit) : bit(bit) {}
  int Select(const char* record) override {
    return (reinterpret_cast<const DmrGroup*>(record)->GRtype & bit) != 0;
  }

 private:
  int bit;
};

}  // namespace

// Finds membership rows by user, group and type, optionally adds the groups above them, and
// reduces the result to one row per group unless fullRows is set. Both names are checked before
// any lock is taken.
DmpGroups::DmpGroups(DmContext* dm, const StrPtr* user, const StrPtr* group, int subgroups,
                     int users, int owners, int indirect, int verbose, int fullRows, int max,
                     Error* e)
    : verbose(verbose) {
  for (const StrPtr* n : {user, group}) {
    if (!n) continue;
    StrBuf check(*n);
    DmtCheckName(check, kDmtNameAllowDashAndNumber, e);
    if (e->Test()) return;
  }
  DbQuery q(dm->Tables());
  DmrGroup probe;
  if (user) probe.GRuser = *user;
  if (group) probe.GRgroup = *group;
  DbPipe* head = new DbPipeDb(&q, kDmtTabGroup);
  const DbRecord* layout = head->layout;
  if (group) head = new DbPipeRestrict(head, CRec(&probe), "GRgroup");
  if (user) head = new DbPipeProbe(layout, head, "GRuser", CRec(&probe));
  // The selectors are stacked, so asking for users and owners together keeps only rows that have
  // both bits.
  if (subgroups) head = new DbPipeSelect(head, new GroupType(kGroupSub));
  if (users) head = new DbPipeSelect(head, new GroupType(kGroupUser));
  if (owners) head = new DbPipeSelect(head, new GroupType(kGroupOwner));
  if (indirect) {
    // The groups in which a group found is a subgroup, pass after pass
    // until one adds nothing; each row is taken once, so a cycle ends.
    DbPipeBack1* feeder = new DbPipeBack1(head);
    // The group of a row found is looked up as a member of other groups. If ann is in dev and dev
    // is a subgroup of all, the row (dev, ann) leads to the row (all, dev).
    DbPipe* up = new DbPipeJoin(feeder, new DbPipeDb(&q, kDmtTabGroup), "GRgroup/GRuser",
                                DbPipeJoin::Subst4);
    // Without this test a user who has the same name as the group would bring in that user's
    // groups as well.
    up = new DbPipeSelect(up, new GroupType(kGroupSub));
    head = new DbPipeBack2(up, feeder, "GRuser,GRgroup");
  }
  // Sorting by group first puts equal groups next to each other, which DbPipeUniq needs to reduce
  // them to one.
  head = new DbPipeSort(head, "GRgroup,GRuser");
  if (!fullRows) head = new DbPipeUniq(head, "GRgroup");
  std::unique_ptr<DbPipe> main(head);
  std::unique_ptr<DbPipe> allGroups, allUsers;
  // These two pipes feed IsValid and are attached before LockAll, so the names come from the same
  // locked state as the rows.
  if (verbose && fullRows) {
    allGroups.reset(new DbPipeUniq(new DbPipeSort(new DbPipeDb(&q, kDmtTabGroup), "GRgroup"),
                                   "GRgroup"));
    allUsers.reset(new DbPipeDb(&q, kDmtTabUser));
  }
  if (!q.LockAll(e)) return;
  // Without allGroups both name lists stay empty and IsValid answers false for every name, so it
  // is useful only with verbose and fullRows.
  if (!Collect(main.get(), rows, max, e) || !allGroups) return;
  std::vector<DmrGroup> gs;
  std::vector<DmrUser> us;
  // The limit is 0 here although max may have cut the rows: a partial name list would make
  // existing names look invalid.
  if (!Collect(allGroups.get(), gs, 0, e) || !Collect(allUsers.get(), us, 0, e)) return;
  for (DmrGroup& g : gs) groupNames.push_back(g.GRgroup);
  for (DmrUser& u : us) userNames.push_back(u.USuser);
}

bool DmpGroups::IsValid(const DmrGroup& row, int asGroup) const {
  StrBuf name(row.GRuser);
  // A separate Error turns a malformed name into a plain false and leaves the caller's error
  // alone.
  Error ne;
  DmtCheckName(name, kDmtNameAllowDashAndNumber, &ne);
  if (ne.Test()) return false;
  const std::vector<StrBuf>& names = asGroup ? groupNames : userNames;
  // The binary search needs both lists in SCompare order. They are kept just as the pipes
  // delivered them, so a change to the order of those pipes must be matched here.
  return std::binary_search(names.begin(), names.end(), name, [](const StrPtr& a, const StrPtr& b) {
    return a.SCompare(b) < 0;
  });
}

void DmpGroups::FormatRow(const DmrGroup& row, Error* e) const {
  if (!verbose) {
    e->Set(MsgDm::GroupsData) << row.GRgroup;
    return;
  }
  StrBuf r(DmtFmtGroupLimit(&row.GRmaxr)), s(DmtFmtGroupLimit(&row.GRmaxs)),
      l(DmtFmtGroupLimit(&row.GRmaxl)), t(DmtFmtGroupLimit(&row.GRtimeout));
  e->Set(MsgDm::GroupsDataVerbose) << row.GRgroup << r << s << l << t;
}

// ---- protections

DmpProtects::DmpProtects(const std::vector<DmrProtect>* extra, DmFileMapper* fm, int hasArg,
                         const StrPtr* name, int isGroup, const StrPtr* host, Error* e) {
  // Lists the protection lines that concern the argument, the user or group and the host, each
  // test being skipped when its input is absent. The highest access is worked out last, from the
  // lines that remain.
  DmContext* dm = fm->Context();
  DbArray groups(DmtTableList()[kDmtTabGroup].schema);
  if (name) {
    dm->GetUserGroups(*name, isGroup, groups, e);
    if (e->Test()) return;
  }
  std::vector<DmrProtect> lines;
  // The extra lines come first and so take the lowest numbers; the table's lines are numbered on
  // from there.
  if (extra) lines = *extra;
  {
    // The block ends the lock set before the lines are matched, which needs only the copy in
    // memory.
    DbQuery q(dm->Tables());
    DbTable* t = q.GetDb(kDmtTabProtect, 1);
    if (!q.LockAll(e)) return;
    if (!ScanAll(t, lines, e)) return;
  }
  if (lines.empty()) {
    e->Set(MsgDm::ProtectsEmpty);
    return;
  }
  // The argument alone: the caller's own exclusions must not hide lines.
  MapTable* arg = hasArg ? fm->ArgMap() : nullptr;
  std::unique_ptr<HostMatch> hm(host ? new HostMatch(*host) : nullptr);
  int number = 0;
  for (DmrProtect& p : lines) {
    // Counted before the filters, so a line keeps its place in the whole table: if only the third
    // line passes, it is shown as number 3.
    ++number;
    if (arg && !arg->JoinCheck(LHS, p.PRdfile)) continue;
    if (name && !DmContext::ProtectLineApplies(p, *name, isGroup, &groups)) continue;
    // As the server's own check matches hosts: a "*" line is every host's.
    if (hm && !DmContext::ProtectHostApplies(p, *host, *hm)) continue;
    DmrProtectLine row;
    row.line = p;
    row.number = number;
    rows.push_back(row);
  }
  MaxAccess(arg);
}

// The highest access whose every bit passes the server's own check: for
// the files named, the file check, where an exclusion below a grant, or a
// level taken back in part, lowers it; without a file, the command check,
// which any line granting the bit passes.
void DmpProtects::MaxAccess(MapTable* files) {
  // The pointers refer into rows, which must not grow or be reordered while this method uses them.
  std::vector<const DmrProtect*> lines;
  for (const DmrProtectLine& r : rows) lines.push_back(&r.line);
  int granted = 0;
  // Without files the granted bits are simply joined over all lines that are not exclusions; their
  // order does not matter.
  for (const DmrProtect* p : lines)
    if (!files && p->PRmapflag != MapFlagUnmap) granted |= p->PRperm;
  // With files each bit is asked for separately, as a lower line may take back one bit and leave
  // the others. The doubling step relies on the access constants being single bits.
  for (int bit = kDmAccessList; files && bit <= kDmAccessAdmin; bit <<= 1)
    if (DmFileMapper::Grants(lines, bit, files)) granted |= bit;
  // Candidates are the named levels and the exact masks of the granting lines, because a line can
  // grant a set of bits that equals no named level.
  std::vector<int> levels;
  for (const char* word : {"list", "read", "open", "write", "review", "admin", "super"}) {
    // A word that cannot be scanned leaves its mask at 0, which can never become the maximum.
    Error ignored;
    int mask = 0;
    DmtScanPerm(mask, StrRef(word), &ignored);
    levels.push_back(mask);
  }
  for (const DmrProtect* p : lines)
    if (p->PRmapflag != MapFlagUnmap) levels.push_back(p->PRperm);
  maxPerm = 0;
  // A mask qualifies only if granted covers all its bits: with granted 7, mask 3 leaves nothing
  // over and passes, while mask 15 leaves 8 and fails. If nothing qualifies the result is 0.
  for (int mask : levels)
    if (!(mask & ~granted) && mask > maxPerm) maxPerm = mask;
}

void DmpProtects::FormatRow(const DmrProtect& row, Error* e) {
  StrBuf perm(DmtFmtPerm(reinterpret_cast<const char*>(&row.PRperm)));
  e->Set(MsgDm::ProtectsData) << perm << (row.PRgroup ? "group" : "user") << row.PRuser
                              << row.PRhost << DmtFmtMapFlag(&row.PRmapflag) << row.PRdfile;
}

void DmpProtects::FormatMax(Error* e) const {
  char perm = static_cast<char>(maxPerm);
  e->Set(MsgDm::ProtectsMaxData) << DmtFmtPerm(&perm);
}

// ---- servers

DmpServers::DmpServers(DmContext* dm, Error* e) {
  DbQuery q(dm->Tables());
  DbTable* t = q.GetDb(kDmtTabServer, 1);
  if (!q.LockAll(e)) return;
  // The return value is not needed, as a failure is already in e and no step follows.
  ScanAll(t, rows, e);
}

void DmpServers::FormatRow(const DmrServer& row, Error* e) {
  StrBuf type(DmtFmtServerType(&row.SVtype));
  StrBuf services(DmtFmtServerServices(&row.SVservices));
  e->Set(MsgDm::ServersData) << row.SVid << type << row.SVname << row.SVaddress << services
                             << DmtFmtDescShort(row.SVdesc, kDescLimit);
}

// ---- streams

DmpStreams::DmpStreams(DmFileMapper* fm, int hasArg, Error* e) {
  DbQuery q(fm->Context()->Tables());
  DbTable* streams = q.GetDb(kDmtTabStream, 1);
  DbTable* domains = q.GetDb(kDmtTabDomain, 1);
  if (!q.LockAll(e)) return;
  std::vector<DmrStream> all;
  if (!ScanAll(streams, all, e)) return;
  MapTable* arg = hasArg ? fm->LimitMap() : nullptr;
  StrBuf under;
  for (DmrStream& s : all) {
    // The argument is compared with the stream's own name, whereas access is tested further down
    // on the files below it.
    if (arg && !arg->Check(LHS, s.STstream)) continue;
    DmrStreamDomain row;
    row.stream = s;
    row.domain.DOname = s.STstream;
    // A false from Get means either no such row or a failure, and only e tells which: a stream
    // without a domain is skipped, an error ends the listing.
    if (!domains->Get(Rec(&row.domain), e)) {
      if (e->Test()) return;
      continue;
    }
    under = s.STstream;
    // For the stream //depot/main the test path is //depot/main/..., so a stream is listed as soon
    // as something under it may be visible.
    under << "/...";
    // The list map is consulted only when there is no access map; with neither, Visible returns
    // false and the stream is left out.
    if (!Visible(fm->AccessMap() ? fm->AccessMap() : fm->ListMap(), under)) continue;
    rows.push_back(std::move(row));
  }
}

void DmpStreams::FormatRow(const DmrStreamDomain& row, Error* e) {
  e->Set(MsgDm::StreamsData) << row.domain.DOname << DmtFmtStreamType(&row.stream.STtype)
                             << row.stream.STparent << row.stream.STtitle;
}

void DmpStreams::EmptyResult(const StrPtr* arg, Error* e) const {
  if (!rows.empty()) return;
  e->Set(MsgDm::ExSTREAM) << (arg ? *arg : StrRef(""));
}

// ---- where

DmpWhere::DmpWhere(DmFileMapper* fm, int newerClient, Error* e) {
  MapTable* map = fm->ClientMap();
  // Without a client map there are no rows and no error, and EmptyResult supplies the reason.
  if (!map) return;
  for (int i = 0; MapItem* m = map->Get(i); ++i) {
    DmWhereRow row;
    row.mapFlag = MapTable::GetFlag(m);
    row.depotFile = MapTable::GetStr(m, LHS)->Text();
    row.clientFile = MapTable::GetStr(m, RHS)->Text();
    if (!newerClient) {
      // Copies keep the input of WildCompat apart from its output, which is written back to the
      // same row.
      StrBuf d(row.depotFile), c(row.clientFile);
      StrOps::WildCompat(d, row.depotFile);
      StrOps::WildCompat(c, row.clientFile);
    }
    for (StrBuf* p : {&row.depotFile, &row.clientFile}) {
      // The check gets a scratch copy, so the row keeps its text whatever DmtCheckName does with
      // its buffer. One bad name ends the listing with an error.
      StrBuf check(*p);
      DmtCheckName(check, kDmtNameAllowSlash | kDmtNameAllowWild | kDmtNameAllowRevChars, e);
      if (e->Test()) return;
    }
    rows.push_back(std::move(row));
  }
}

void DmpWhere::FormatRow(const DmWhereRow& row, const StrPtr& localPath, Error* e) {
  e->Set(MsgDm::WhereData) << DmtFmtMapFlag(&row.mapFlag) << row.depotFile << row.clientFile
                           << localPath;
}

void DmpWhere::EmptyResult(const StrPtr* arg, Error* e) const {
  if (!rows.empty()) return;
  e->Set(MsgDm::ExVIEW) << (arg ? *arg : StrRef(""));
}

// ---- change status of a workspace

DmpCstat::DmpCstat(DmFileMapper* fm, Error* e) {
  DbQuery q(fm->Context()->Tables(), fm->Caller());
  std::unique_ptr<DbPipe> have(DmPipeHave(&q, fm, 1));
  std::unique_ptr<DbPipe> selected(
      DmPipeRevisions(&q, fm, fm, fm->ClientMap(), 0, kDmHeadWithDeleted));
  DbTable* revs = q.GetDb(kDmtTabRev, 1);
  if (!q.LockAll(e)) return;

  // Used only for lookups: a file the client has but the selection does not name adds nothing to
  // the result.
  std::map<std::string, int> had;  // depot file -> revision the client has
  // The pipes' layouts may carry columns past the row types.
  std::unique_ptr<char, std::function<void(char*)>> hb(
      have->layout->New(), [&](char* b) { have->layout->Free(b); });
  while (have->Fetch(hb.get(), e)) {
    const DmrHave& h = *reinterpret_cast<DmrHave*>(hb.get());
    had[Key(h.HAdfile)] = h.HArev;
  }
  if (e->Test()) return;

  // (change, state) per file; a change is partial when its files differ.
  std::vector<std::pair<int, int>> found;
  std::set<std::string> seen;
  std::unique_ptr<char, std::function<void(char*)>> rb(
      selected->layout->New(), [&](char* b) { selected->layout->Free(b); });
  while (selected->Fetch(rb.get(), e)) {
    const DmrRev& r = *reinterpret_cast<DmrRev*>(rb.get());
    // With overlay lines a depot file may come more than once.
    if (!seen.insert(Key(r.REdfile)).second) continue;
    auto it = had.find(Key(r.REdfile));
    if (it == had.end()) {
      // The client lacks the file. If the selected revision deletes it, that is already the wanted
      // state and counts as have; otherwise the change is needed.
      found.emplace_back(r.REchange, DmtIsDeleting(r.REaction) ? kCstatHave : kCstatNeed);
      continue;
    }
    if (it->second == r.RErev) {
      found.emplace_back(r.REchange, kCstatHave);
      continue;
    }
    // Two entries arise when the client has another revision: with #2 from change 10 held and #4
    // from change 30 selected, change 30 is needed and change 10 is had. Change numbers of
    // revisions in between are not recorded.
    found.emplace_back(r.REchange, kCstatNeed);
    DmrRev older;
    older.REdfile = r.REdfile;
    older.RErev = it->second;
    if (revs->Get(Rec(&older), e)) found.emplace_back(older.REchange, kCstatHave);
    if (e->Test()) return;
  }
  if (e->Test()) return;
  // Sorting brings the entries of one change together, which the loop below needs to take them as
  // one run. It also puts the rows in ascending change order.
  std::sort(found.begin(), found.end());
  for (size_t i = 0; i < found.size();) {
    size_t j = i;
    int haves = 0, needs = 0;
    for (; j < found.size() && found[j].first == found[i].first; ++j)
      ++(found[j].second == kCstatHave ? haves : needs);
    DmCstatRow row;
    row.change = found[i].first;
    // One have and two needs make a change partial; only a change without any needs is reported as
    // had.
    row.state = !needs ? kCstatHave : !haves ? kCstatNeed : kCstatPartial;
    rows.push_back(row);
    i = j;
  }
}

void DmpCstat::EmptyResult(const StrPtr* arg, Error* e) const {
  if (!rows.empty()) return;
  e->Set(MsgDm::ExFILE) << (arg ? *arg : StrRef(""));
}

// ---- review reports

namespace {

// Mirrors the joined record, change columns first and user columns after them. The size check in
// DmpReview catches a difference in length but not in order.
struct ChangeUser {
  DmrChange change;
  DmrUser user;
};

// Keeps a review line whose pattern may touch the argument's files,
// whatever its map flag.
class ReviewSelector : public DbPipeSelector {
 public:
  // A null map keeps every review line.
  explicit ReviewSelector(MapTable* map) : map(map) {}
  int Select(const char* record) override {
    return !map || map->JoinCheck(LHS, reinterpret_cast<const DmrReview*>(record)->RVdfile);
  }

 private:
  MapTable* map;
};

}  // namespace

DmpReview::DmpReview(DmFileMapper* fm, int first, int last, Error* e) {
  DbQuery q(fm->Context()->Tables());
  DbPipe* users = fm->Env()->AuthTablePipe(&q, kDmtTabUser, e);
  if (!users) return;
  DbPipe* changes = new DbPipeDb(&q, kDmtTabChange);
  // The probe has no key yet; the loop sets one for each change number through join.Probe.
  changes = new DbPipeProbe(changes->layout, changes, "CHchange");
  DbPipeJoin join(changes, users, "CHuser/USuser", DbPipeJoin::Probe_);
  join.Layout()->CheckSize(static_cast<int>(sizeof(ChangeUser)), "DmpReview");
  if (!q.LockAll(e)) return;
  DmrChange key;
  // Each number in the range is probed in turn, so rows come out in ascending order and numbers
  // without a change are passed over.
  for (int n = first; n <= last; ++n) {
    key.CHchange = n;
    join.Probe(CRec(&key));
    ChangeUser r;
    if (!join.Fetch(Rec(&r), e)) {
      if (e->Test()) return;
      continue;
    }
    if (!(r.change.CHstatus & 1)) continue;  // pending
    DmReviewRow row;
    row.change = n;
    row.user = r.change.CHuser;
    // A user without a row shows the name in its place.
    const bool known = join.LastWhich() == 3;
    row.email = known ? r.user.USemail : r.change.CHuser;
    row.fullName = known ? r.user.USfullname : r.change.CHuser;
    rows.push_back(std::move(row));
  }
}

void DmpReview::FormatRow(const DmReviewRow& row, Error* e) {
  StrBuf change(DmtFmtChangeTitle(&row.change));
  e->Set(MsgDm::ReviewData) << change << row.user << row.email << row.fullName;
}

// Lists reviewers with their user data, either those whose review lines map a file of one change
// or those whose lines may touch the argument.
DmpReviews::DmpReviews(DmFileMapper* fm, int hasChange, int change, Error* e) {
  DbQuery q(fm->Context()->Tables(), fm->Caller());
  std::unique_ptr<DbPipe> users(fm->Env()->AuthTablePipe(&q, kDmtTabUser, e));
  if (!users) return;
  DbPipe* reviews = fm->Env()->AuthTablePipe(&q, kDmtTabReview, e);
  if (!reviews) return;
  DbPipe* reviewers;
  DmrRevCx key;
  if (hasChange) {
    key.RXchange = change;
    DbPipe* files = new DbPipeDb(&q, kDmtTabRevcx);
    files = new DbPipeProbe(files->layout, files, "RXchange", CRec(&key));
    files = new DbPipeSort(files, "RXdfile");
    // Each user's run of lines is one mapping, taken when it maps a file.
    reviewers = new DbPipeMapSets(reviews, files, "RVuser", "RVdfile", "RVmapflag", "RXdfile");
  } else {
    MapTable* arg = !fm->ArgMap()             ? nullptr
                    : fm->ClientSyntax() && fm->ClientMap() ? fm->ClientMap()
                                                            : fm->LimitMap();
    // A null map, for a call without an argument, selects all reviewers.
    reviewers = new DbPipeSelect(reviews, new ReviewSelector(arg));
    // One user may have many review lines; sorting puts them side by side so that the next pipe
    // reduces them to one row.
    reviewers = new DbPipeSort(reviewers, "RVuser");
    reviewers = new DbPipeUniq(reviewers, "RVuser");
  }
  // A reviewer without a user row is not listed.
  DbPipeJoin join(reviewers, users.release(), "RVuser/USuser", DbPipeJoin::Subst);
  // The joined record holds just the user's columns, so it can be fetched directly into a DmrUser.
  join.Layout()->CheckSize(static_cast<int>(sizeof(DmrUser)), "DmrUser");
  if (!q.LockAll(e)) return;
  DmrUser u;
  while (join.Fetch(Rec(&u), e)) {
    // Password and ticket are cleared before the row is stored, so neither leaves the constructor
    // with the listing.
    u.USpassword.Clear();
    u.USticket.Clear();
    rows.push_back(u);
    u = DmrUser();
  }
  // On failure the rows gathered so far are dropped, unlike in most of the listings above.
  if (e->Test()) rows.clear();
}

void DmpReviews::FormatRow(const DmrUser& row, Error* e) {
  e->Set(MsgDm::ReviewsData) << row.USuser << row.USemail << row.USfullname;
}

// ---- changes

namespace {

constexpr int kShortDescLength = 250;
// Bits of CHstatus. A change without the submitted bit is pending: 6, for example, is a restricted
// pending change with shelved files.
constexpr unsigned char kChangeSubmitted = 1, kChangeShelved = 2, kChangeRestricted = 4;

// Copies the bytes instead of casting, since a column's offset need not be aligned for an int. The
// field must exist in the layout and have the size of an int.
int IntAt(const DbPipe* p, const char* field, const char* rec) {
  int v = 0;
  std::memcpy(&v, rec + p->layout->Field(field)->offset, sizeof v);
  return v;
}

// Distinct change numbers of a pipe's column, newest first; false on error.
bool ChangesOf(DbPipe* p, const char* field, std::set<int, std::greater<int>>& out, Error* e) {
  // The buffer comes from the pipe's layout, because the record can be wider than the one column
  // read, and it must be freed through the same layout.
  char* buf = p->layout->New();
  while (p->Fetch(buf, e)) out.insert(IntAt(p, field, buf));
  p->layout->Free(buf);
  return !e->Test();
}

// The change-number and date limits of a range argument.
struct Range {
  // The defaults exclude no positive change number, and limits added later can only narrow the
  // range.
  int upper = 0x7fffffff;  // highest change kept
  int lower = 0;           // lowest change kept
  std::vector<std::pair<int, int>> dates;  // operator, date

  bool Keeps(const DmrChange& c) const {
    if (c.CHchange > upper || c.CHchange < lower) return false;
    // Every date limit must hold, so two of them form an interval; one failure is enough to reject
    // the change.
    for (const auto& d : dates) {
      int op = d.first, t = d.second;
      if ((op == kDmLimitGe && c.CHdate < t) || (op == kDmLimitGt && c.CHdate <= t) ||
          (op == kDmLimitLe && c.CHdate > t) || (op == kDmLimitLt && c.CHdate >= t) ||
          (op == kDmLimitEq && c.CHdate != t))
        return false;
    }
    return true;
  }
};

void AddLimit(Range& r, const DmLimit& l) {
  int v = l.kind == kDmLimitDate ? l.value.REdate : l.value.REchange;
  if (l.kind == kDmLimitDate) {
    r.dates.emplace_back(l.op, v);
    return;
  }
  // The limits become inclusive bounds: "greater than 100" gives lower 101 and "less than 200"
  // gives upper 199. Taking max and min intersects several limits, and contradictory ones leave a
  // range that keeps nothing.
  switch (l.op) {
    case kDmLimitGe: r.lower = std::max(r.lower, v); break;
    case kDmLimitGt: r.lower = std::max(r.lower, v + 1); break;
    case kDmLimitLe: r.upper = std::min(r.upper, v); break;
    case kDmLimitLt: r.upper = std::min(r.upper, v - 1); break;
    default: r.lower = std::max(r.lower, v); r.upper = std::min(r.upper, v); break;
  }
}

// How many revisions lie under the argument, counted up to thresh2; thresh1
// when the mapping rejects more than thresh1 rows first.
int CountUnder(DmFileMapper* fm, MapTable* argMap, Error* e) {
  const int t1 = qxtunable.Get(TUN_DM_CHANGES_THRESH1);
  const int t2 = qxtunable.Get(TUN_DM_CHANGES_THRESH2);
  // The count has a lock set of its own, which ends before the constructor takes the one for the
  // listing.
  DbQuery q(fm->Context()->Tables(), fm->Caller());
  DbPipe* p = new DbPipeDb(&q, kDmtTabRev);
  p = new DbPipeMapScan(p, "REdfile", argMap, LHS);
  // Only the check against the argument has a budget. Rows rejected by the access map outside it
  // do not use that budget up.
  DbPipeMapCheck* budget = new DbPipeMapCheck(p, "REdfile", argMap, LHS);
  budget->allowance = t1;
  budget->threshold = t1;
  std::unique_ptr<DbPipe> chain(new DbPipeMapCheck(budget, "REdfile", fm->AccessMap(), LHS));
  if (!q.LockAll(e)) return 0;
  int n = 0;
  char* buf = chain->layout->New();
  while (n < t2 && chain->Fetch(buf, e)) ++n;
  chain->layout->Free(buf);
  if (e->Test()) {
    // Running out of budget arrives as the MapCheckFail error, which is an answer here and not a
    // failure. Any other error stays in e for the caller.
    const ErrorId* id = e->GetId(0);
    if (!id || id->UniqueCode() != MsgDb::MapCheckFail.UniqueCode() ||
        id->SubCode() != MsgDb::MapCheckFail.SubCode())
      return 0;
    e->Clear();
    // The rows counted so far are discarded, so the choice of way then depends on how THRESH1
    // compares with THRESH2.
    n = t1;
  }
  return n;
}

}  // namespace

// Picks one of four ways to find changes and applies the same filter, take, to each. E scans a
// change table, A runs down the changes and tests their files, B collects change numbers from
// revisions, and C and D collect them from shelved files, D also from locks. The way must be
// settled first, because it decides which tables are locked.
DmpChanges::DmpChanges(DmFileMapper* fm, int hasFileArg, const DmpChangesOptions& o, Error* e)
    : dm(fm->Context()), longDesc(o.longDesc), shortDesc(o.shortDesc), times(o.times), way('E') {
  StrBuf user, excluded;
  if (o.user) user = *o.user;
  // A leading minus excludes the user named after it: "-ann" lists everybody but ann. A lone "-"
  // is too short for that and is taken as a name.
  if (o.user && o.user->Length() > 1 && o.user->Text()[0] == '-') {
    excluded.Set(o.user->Text() + 1);
    DmtCheckName(excluded, kDmtNameAllowDashAndNumber | kDmtNameAllowEmpty, e);
    if (e->Test()) return;
  }
  // Shelved takes precedence over pending: status 3 sets wantShelved and wantSubmitted, while
  // status 0 with hasStatus set means pending.
  const bool wantShelved = o.hasStatus && (o.status & kChangeShelved);
  const bool wantPending = o.hasStatus && !(o.status & kChangeSubmitted) && !wantShelved;
  const bool wantSubmitted = o.hasStatus && (o.status & kChangeSubmitted);

  // Choose the way.
  const DmLimitRev& limits = fm->Limits();
  const bool path = hasFileArg && fm->ArgLength() > 0;
  // An argument with no path and at most two change or date limits says nothing about files, so
  // the change table alone can answer it. One limit of another kind switches this off.
  bool rangeOnly = hasFileArg && !path && !o.integrations && limits.Count() <= 2;
  for (int i = 0; rangeOnly && i < limits.Count(); ++i) {
    int k = limits.Get(i)->kind;
    rangeOnly = k == kDmLimitChange || k == kDmLimitDate;
  }
  MapTable* argMap = fm->ClientSyntax() ? fm->ClientMap() : fm->LimitMap();
  if (!hasFileArg || rangeOnly) {
    way = 'E';
  } else if (wantShelved) {
    way = 'C';
  } else if (wantPending) {
    way = 'D';
  } else if (path && !limits.Count() && !o.integrations) {
    int n = CountUnder(fm, argMap, e);
    if (e->Test()) return;
    // With many revisions under the path, walking the changes can stop early at max; with few, it
    // is cheaper to collect their change numbers first.
    way = n >= qxtunable.Get(TUN_DM_CHANGES_THRESH2) ? 'A' : 'B';
  } else {
    way = 'B';
  }
  Range range;
  if (way == 'E' && rangeOnly)
    for (int i = 0; i < limits.Count(); ++i) AddLimit(range, *limits.Get(i));

  DbQuery q(dm->Tables(), fm->Caller());
  // Ways C and D look for changes that are not submitted, so they read kDmtTabChangex, as does a
  // plain scan with a status that leaves out submitted.
  const bool pendingTable = way == 'C' || way == 'D' || (way == 'E' && o.hasStatus && !wantSubmitted);
  DbTable* changes = q.GetDb(pendingTable ? kDmtTabChangex : kDmtTabChange, 1);
  // Opened before LockAll even if no restricted change turns up, because visible reads both tables
  // in the middle of the listing.
  DbTable* revcx = q.GetDb(kDmtTabRevcx, 1);
  DbTable* shelves = q.GetDb(kDmtTabWorkingx, 1);
  if (shortDesc) q.GetDb(kDmtTabDesc, 1);
  std::unique_ptr<DbPipe> head, second;
  if (way == 'A') {
    head.reset(new DmPipeChanges4(new DbPipeDb(&q, kDmtTabChange), new DbPipeDb(&q, kDmtTabRevcx),
                                  argMap));
  } else if (way == 'B') {
    head.reset(DmPipeChangesOfFiles(&q, fm, o.integrations));
  } else if (way == 'C' || way == 'D') {
    DbPipe* p = new DbPipeDb(&q, kDmtTabRevsh);
    p = new DbPipeMapScan(p, "REdfile", argMap, LHS);
    p = new DbPipeMapCheck(p, "REdfile", argMap, LHS);
    head.reset(new DbPipeMapCheck(p, "REdfile", fm->AccessMap(), LHS));
    if (way == 'D') {
      // A pending change may have locked files and nothing shelved, so its number has to be taken
      // from the lock table too.
      DbPipe* l = new DbPipeDb(&q, kDmtTabLocks);
      l = new DbPipeMapScan(l, "LOdfile", argMap, LHS);
      l = new DbPipeMapCheck(l, "LOdfile", argMap, LHS);
      second.reset(new DbPipeMapCheck(l, "LOdfile", fm->AccessMap(), LHS));
    }
  }
  if (!q.LockAll(e)) return;

  const StrPtr& me = fm->Caller()->User().USuser;
  MapTable* access = fm->AccessMap();
  // Whether a restricted change of another user may be listed: one of its
  // files must be visible to the caller.
  auto visible = [&](const DmrChange& c) -> bool {
    // Own changes, unrestricted ones and a caller with o.all pass without any look at files.
    if (o.all || !(c.CHstatus & kChangeRestricted) || c.CHuser == me) return true;
    if (!access) return false;
    if (c.CHstatus & kChangeSubmitted) {
      // If the map does not even touch the change's root, no file below it can be visible, and the
      // scan of its files is saved.
      if (!c.CHroot.Length() || !access->JoinCheck(LHS, c.CHroot)) return false;
      if (access->Check(LHS, c.CHroot)) return true;
      DbCursor x(revcx);
      DmrRevCx k;
      k.RXchange = c.CHchange;
      // The key has the change number and an empty file, so the cursor starts at the change's
      // first file; the loop ends at the next change.
      x.Pos(Rec(&k));
      DmrRevCx r;
      while (x.Scan(Rec(&r), e) && r.RXchange == c.CHchange)
        if (access->Check(LHS, r.RXdfile)) return true;
      return false;
    }
    // Without shelved files there is nothing that could prove visibility, so a restricted pending
    // change of another user stays hidden.
    if (!(c.CHstatus & kChangeShelved)) return false;
    StrBuf prefix;
    // Shelved files of change 1234 are found under the prefix "//1234/"; the final slash keeps
    // change 12345 out.
    prefix << "//" << c.CHchange << "/";
    bool seen = false;
    DmpEachWorking(shelves, prefix, e, [&](const DmrWorking& w) {
      seen = access->Check(LHS, w.WOdfile) != nullptr;
      // Returning false ends the walk at the first visible file.
      return !seen;
    });
    return seen;
  };
  // Rows found through the access-checked file mapping need no visibility
  // test; every other row does.
  const bool throughFiles = way == 'B' || way == 'C' || way == 'D';
  // Returns whether to go on, not whether the row was kept: a filtered row gives true, a full list
  // or an error gives false.
  auto take = [&](DmrChange& c) -> bool {
    if (o.client && c.CHclient != *o.client) return true;
    if (excluded.Length() ? c.CHuser == excluded : o.user && c.CHuser != user) return true;
    if (wantSubmitted && !(c.CHstatus & kChangeSubmitted)) return true;
    if (way == 'E' && wantShelved && !(c.CHstatus & kChangeShelved)) return true;
    if (way == 'E' && wantPending && (c.CHstatus & kChangeSubmitted)) return true;
    if (way == 'A' && !(c.CHstatus & kChangeSubmitted)) return true;
    // Tested after the cheap column filters, since it may have to scan the files of a change.
    if (!throughFiles && !visible(c)) return !e->Test();
    if (e->Test()) return false;
    if (shortDesc) {
      DmrDesc d;
      d.DEkey = c.CHkey;
      // A description that cannot be read is no reason to fail: the separate Error is dropped and
      // the text in the change row is used.
      Error de;
      StrBuf cut;
      if (dm->GetDesc(d, &de) && !de.Test())
        cut.Set(d.DEdesc.Text(), std::min(d.DEdesc.Length(), kShortDescLength));
      else
        cut = c.CHdesc;
      // Pushed together with the row below, so that both vectors share their indexes; Description
      // relies on that.
      shortDescs.push_back(cut);
    }
    rows.push_back(c);
    return o.max <= 0 || static_cast<int>(rows.size()) < o.max;
  };

  if (way == 'A') {
    DmrChange c;
    while (head->Fetch(Rec(&c), e)) {
      if (!take(c)) break;
      c = DmrChange();
    }
    return;
  }
  if (way == 'E') {
    DbCursor cur(changes);
    DmrChange c;
    if (range.upper != 0x7fffffff) {
      // The scan runs from high numbers to low: for changes 100 to 200 it starts at 200 and ends
      // at the first number below 100.
      c.CHchange = range.upper;
      cur.Pos(Rec(&c));
    }
    while (cur.Scan(Rec(&c), e)) {
      if (c.CHchange < range.lower) break;
      // A date outside the limits only skips the change, because dates need not follow the order
      // of the numbers.
      if (range.Keeps(c) && !take(c)) break;
      c = DmrChange();
    }
    return;
  }
  // A change with many files is kept once, and the descending order lets max keep the newest
  // changes.
  std::set<int, std::greater<int>> numbers;
  if (!ChangesOf(head.get(), way == 'B' ? "REchange" : "REchange", numbers, e)) return;
  if (second) {
    char* buf = second->layout->New();
    while (second->Fetch(buf, e)) numbers.insert(IntAt(second.get(), "LOchange", buf));
    second->layout->Free(buf);
    if (e->Test()) return;
  }
  for (int n : numbers) {
    DmrChange c;
    c.CHchange = n;
    // A number can be missing from the table chosen for this way, in which case it is passed over.
    if (!changes->Get(Rec(&c), e)) {
      if (e->Test()) return;
      continue;
    }
    if (!take(c)) break;
  }
}

// The result refers to the member desc and holds only until the next call.
const StrPtr& DmpChanges::Description(const DmrChange& row) {
  desc = row.CHdesc;
  if (shortDesc) {
    // The index comes from the row's address, so with shortDesc the row must be an element of rows
    // and not a copy.
    size_t i = static_cast<size_t>(&row - rows.data());
    if (i < shortDescs.size()) desc = shortDescs[i];
    return desc;
  }
  if (!longDesc) return desc;
  DmrDesc d;
  d.DEkey = row.CHkey;
  // If the full text cannot be read, the text from the change row, already in desc, is returned.
  Error e;
  if (dm->GetDesc(d, &e) && !e.Test()) desc = d.DEdesc;
  return desc;
}

void DmpChanges::FormatRow(const DmrChange& row, Error* e) {
  // -L's 250 characters are laid out like the whole description.
  DmpFormatChangeRow(row, Description(row), times, longDesc || shortDesc, e);
}

void DmpFormatChangeRow(const DmrChange& row, const StrPtr& text, int times, int longDesc,
                        Error* e) {
  StrBuf change(DmtFmtChangeTitle(&row.CHchange));
  StrBuf date(times ? DmtFmtDate(&row.CHdate) : DmtFmtDay(&row.CHdate));
  StrBuf shown;
  // Each form brings its own separator: the long one a blank line and an indented text, the short
  // one a space and quotes.
  if (longDesc) {
    shown << "\n\n";
    StrBuf indented;
    StrOps::Indent(indented, text);
    shown << indented;
  } else {
    shown << " '" << DmtFmtDescShort(text, 32) << "'";
  }
  // The lowest status bit marks a submitted change; without it the pending message is used.
  e->Set(row.CHstatus & 1 ? MsgDm::ChangesData : MsgDm::ChangesDataPending)
      << change << date << row.CHuser << row.CHclient << shown;
}
