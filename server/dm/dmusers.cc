/*
 * Reads and writes user, group, review and server rows for DmContext. The database methods open a
 * DbQuery, name their tables, call LockAll and keep that lock set until they return, so what they
 * compare and then write belongs together. On a replica, user rows have a second table,
 * kDmtTabUserRp: GetUser looks there before db.user, and TouchUser and PutUser write there while
 * db.user is only read. Functions that return int give 0 for failure as well as for "absent" or
 * "unchanged", so callers must test e to tell them apart.
 */
#include "server/dm/dmusers.h"

#include <vector>

#include "server/db/dbarray.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmdomains.h"
#include "server/dm/dmtables.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/tunable.h"

namespace {

int Now() { return static_cast<int>(DateTime::Now()); }

// In a row given to PutUser this text means that the password was not changed; it is replaced
// before storing.
const char kMaskedPassword[] = "******";
// A strength of 2 handed to PutUser keeps the stored one.
const int kKeepStrength = 2;
// The protection bit only the super level holds.
const int kSuperBit = 0x40;
const int kExclusionLine = 1;

// The rows of db.group naming member as the member, kept by the selector.
void MemberRows(DbTable* t, const StrPtr& member, DbPipeSelector& keep, DbArray& out,
                Error* e) {
  DmrGroup probe;
  probe.GRuser = member;
  DbCursor c(t);
  c.Pos(CRec(&probe));
  DmrGroup r;
  while (c.Scan(Rec(&r), e)) {
    // Rows are ordered by member first, so the first other name ends the run.
    if (r.GRuser.SCompare(member)) break;
    if (keep.Select(CRec(&r)) && !out.Put(CRec(&r), e)) return;
  }
}

// Below 1 the rule lets new users in freely, at 1 only when createAllowed is set, and in both
// cases not on a replica. At 2 with createAllowed, the caller needs a super line that is not an
// exclusion, or there must be no protections yet; this case is settled before the replica test.
bool MayCreate(int createAllowed, int replica, const DbArray* protections) {
  int rule = qxtunable.Get(TUN_DM_USER_NOAUTOCREATE);
  if (createAllowed && rule == 2) {
    if (!protections || !protections->Count()) return true;
    for (int i = 0; i < protections->Count(); ++i) {
      const DmrProtect& p = *reinterpret_cast<const DmrProtect*>(protections->Get(i));
      if (p.PRmapflag != kExclusionLine && (p.PRperm & kSuperBit)) return true;
    }
    return false;
  }
  return (rule < 1 || createAllowed) && !replica;
}

}  // namespace

// GRtype is a set of bits, so one row can pass both this selector and DmaGroupTypeSubgroup.
int DmaGroupTypeUser::Select(const char* record) {
  return (reinterpret_cast<const DmrGroup*>(record)->GRtype & kDmtGroupUser) != 0;
}

int DmaGroupTypeSubgroup::Select(const char* record) {
  return (reinterpret_cast<const DmrGroup*>(record)->GRtype & kDmtGroupSubgroup) != 0;
}

// Each group is expanded once, so a cycle of groups ends.
void DmContext::GetUserGroups(const StrPtr& name, int isGroup, DbArray& rows, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabGroup, 1);
  if (!q.LockAll(e)) return;
  DmaGroupTypeUser users;
  DmaGroupTypeSubgroup subgroups;
  // The caller's array may already hold rows; only those added from here on are expanded, though
  // the final sort and Uniq cover the whole array.
  int first = rows.Count();
  MemberRows(t, name, isGroup ? static_cast<DbPipeSelector&>(subgroups) : users, rows, e);

  std::vector<StrBuf> expanded;
  if (isGroup) expanded.push_back(name);
  // The array doubles as the work list, since MemberRows appends to it and Count is read again
  // each time. With ann in dev, dev in eng and eng in dev, the rows are (ann, dev), (dev, eng) and
  // (eng, dev); the last adds nothing, as dev is already expanded.
  for (int i = first; i < rows.Count() && !e->Test(); ++i) {
    StrBuf group = reinterpret_cast<const DmrGroup*>(rows.Get(i))->GRgroup;
    bool seen = false;
    for (const StrBuf& g : expanded) seen = seen || !g.SCompare(group);
    if (seen) continue;
    expanded.push_back(group);
    MemberRows(t, group, subgroups, rows, e);
  }
  DbRecord keys;
  keys.SetOrder(rows, "GRuser,GRgroup");
  rows.Sort(keys);
  rows.Uniq(keys);
}

void DmContext::GetGroupRows(const StrPtr& group, DbArray& rows, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabGroup, 1);
  if (!q.LockAll(e)) return;
  // Rows are ordered by member, not by group, so the whole table has to be read.
  DbCursor c(t);
  DmrGroup r;
  while (c.Scan(Rec(&r), e))
    if (!r.GRgroup.SCompare(group) && !rows.Put(CRec(&r), e)) return;
}

int DmContext::GetUser(const StrPtr& name, DmrUser& row, Error* e) {
  row.USuser = name;
  DmtCheckName(row.USuser, kDmtDomainLookupName, e);
  if (e->Test()) return 0;
  DbQuery q(tables);
  DbTable* rp = IsReplica() ? q.GetDb(kDmtTabUserRp, 1) : nullptr;
  DbTable* u = q.GetDb(kDmtTabUser, 1);
  if (!q.LockAll(e)) return 0;
  // The replica's own row wins; db.user is consulted only when there is none.
  if (rp && rp->Get(Rec(&row), e)) return 1;
  if (e->Test()) return 0;
  return u->Get(Rec(&row), e) ? 1 : 0;
}

// Needs USuser to be set already: ann on host ws1 gets ann@ws1 and the full name ann.
void DmContext::SetUserDefaults(DmrUser& row, const StrPtr& host) {
  row.USemail.Clear();
  row.USemail << row.USuser << "@" << host;
  row.USfullname = row.USuser;
}

// The stamp is written into a row read again under the write lock, so a
// password or ticket changed since the first read is kept.
void DmContext::TouchUser(DmrUser& row, const StrPtr& host, const DbArray* protections,
                          int createAllowed, Error* e) {
  if (e->Test()) return;
  int now = Now();
  // Copied because GetUser assigns to row while it still uses the name passed in.
  StrBuf name = row.USuser;
  int found = GetUser(name, row, e);
  if (e->Test()) return;
  int blocking = DbQuery::BlockAlways;
  if (found) {
    // Widened before subtracting so that an odd stored time cannot overflow an int.
    long long age = static_cast<long long>(now) - row.USaccess;
    // With limits of, say, 300 and 3600, an age of 100 writes nothing, 1000 tries for the lock but
    // gives up if it is busy, and 5000 waits for it.
    if (age < qxtunable.Get(TUN_DM_USER_ACCESSUPDATE)) return;
    if (age < qxtunable.Get(TUN_DM_USER_ACCESSFORCE)) blocking = DbQuery::BlockNever;
  } else {
    if (!MayCreate(createAllowed, IsReplica(), protections)) {
      e->Set(MsgDm::UserNotExist) << name;
      return;
    }
    SetUserDefaults(row, host);
    row.USupdate = now;
  }

  DbQuery q(tables);
  DbTable* rp = IsReplica() ? q.GetDb(kDmtTabUserRp, 2) : nullptr;
  DbTable* u = q.GetDb(kDmtTabUser, rp ? 1 : 2);
  if (!q.LockAll(e, blocking)) return;
  DmrUser fresh;
  fresh.USuser = row.USuser;
  int stored = (rp && rp->Get(Rec(&fresh), e)) || (!e->Test() && u->Get(Rec(&fresh), e));
  if (e->Test()) return;
  // Gone since the first read: a stamp must not bring it back.
  if (found && !stored) return;
  // This also covers a user created by someone else since the first read: the stored row replaces
  // the defaults.
  if (stored) row = fresh;
  // Set after the copy above, which would otherwise overwrite it.
  row.USaccess = now;
  (rp ? rp : u)->Put(CRec(&row), e);
}

int DmContext::PutUser(DmrUser& row, int force, int keepAuth, Error* e) {
  DbQuery q(tables);
  DbTable* rp = IsReplica() ? q.GetDb(kDmtTabUserRp, 2) : nullptr;
  DbTable* u = q.GetDb(kDmtTabUser, rp ? 1 : 2);
  if (!q.LockAll(e)) return 0;
  int rpAccess = 0;
  if (rp) {
    DmrUser local;
    local.USuser = row.USuser;
    // The replica's own access time is kept apart, as it is preferred to the one in db.user below.
    if (rp->Get(Rec(&local), e)) rpAccess = local.USaccess;
    if (e->Test()) return 0;
  }
  DmrUser stored;
  stored.USuser = row.USuser;
  if (!u->Get(Rec(&stored), e)) {
    // A replica cannot add a user here; the row must already be in db.user.
    if (e->Test() || rp) return 0;
    row.USaccess = Now();
    row.USenddate = 0;
    if (row.USpassword == kMaskedPassword) row.USpassword.Clear();
  } else {
    if (!force && !keepAuth && !stored.Differs(row)) return 0;
    row.USaccess = rpAccess ? rpAccess : stored.USaccess;
    // Must come before the password comparison below, so that a masked password counts as
    // unchanged and the ticket survives.
    if (row.USpassword == kMaskedPassword) row.USpassword = stored.USpassword;
    if (row.USstrength == kKeepStrength) row.USstrength = stored.USstrength;
    // With keepAuth the ticket and both dates are stored as the caller set them.
    if (!keepAuth) {
      if (row.USpassword == stored.USpassword) {
        row.USticket = stored.USticket;
        row.USenddate = stored.USenddate;
        row.USpassdate = stored.USpassdate;
      } else {
        // A changed password ends the login ticket.
        row.USticket.Clear();
        row.USenddate = 0;
        row.USpassdate = Now();
      }
    }
  }
  if (e->Test()) return 0;
  (rp ? rp : u)->Put(CRec(&row), e);
  return e->Test() ? 0 : 1;
}

void DmContext::DeleteUser(const DmrUser& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabUser, 2);
  if (!q.LockAll(e)) return;
  t->Del(CRec(&row), e);
}

void DmContext::GetReviews(const StrPtr& user, DbArray& rows, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabReview, 1);
  if (!q.LockAll(e)) return;
  DmrReview r;
  r.RVuser = user;
  DbCursor c(t);
  c.Pos(CRec(&r));
  while (c.Scan(Rec(&r), e)) {
    if (r.RVuser.SCompare(user)) break;
    if (!rows.Put(CRec(&r), e)) return;
  }
}

// Makes the stored list equal to rows, numbered from 0. With A, B, C stored and A, X given, 0 is
// left alone, 1 is written, 2 is deleted, and the missing 3 ends the loop. The result is 1 if
// anything changed.
int DmContext::PutReviews(const StrPtr& user, DbArray& rows, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabReview, 2);
  if (!q.LockAll(e)) return 0;
  int changed = 0;
  for (int i = 0; i < rows.Count(); ++i) {
    DmrReview& row = *reinterpret_cast<DmrReview*>(rows.Get(i));
    // Once one row differs, the later ones are written without being compared.
    if (!changed) {
      DmrReview stored;
      stored.RVuser = user;
      stored.RVseq = i;
      if (t->Get(Rec(&stored), e) && !stored.Differs(row)) continue;
      if (e->Test()) return changed;
    }
    row.RVuser = user;
    row.RVseq = i;
    t->Put(CRec(&row), e);
    if (e->Test()) return changed;
    changed = 1;
  }
  for (int i = rows.Count();; ++i) {
    DmrReview gone;
    gone.RVuser = user;
    gone.RVseq = i;
    if (!t->Del(CRec(&gone), e)) break;
    changed = 1;
  }
  return changed;
}

void DmContext::DeleteReviews(const StrPtr& user, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabReview, 2);
  if (!q.LockAll(e)) return;
  for (int i = 0;; ++i) {
    DmrReview gone;
    gone.RVuser = user;
    gone.RVseq = i;
    // Relies on the numbering having no gaps, which PutReviews maintains: the first missing number
    // ends the deletion.
    if (!t->Del(CRec(&gone), e)) break;
  }
}

void DmContext::CheckReviewPaths(const StrPtr& prefix, const DbArray& rows, Error* e) {
  MapTable allowed;
  allowed.Insert(prefix, prefix);
  // Stops at the first path outside the prefix, so the error names just one.
  for (int i = 0; i < rows.Count() && !e->Test(); ++i) {
    const DmrReview& r = *reinterpret_cast<const DmrReview*>(rows.Get(i));
    if (!allowed.Check(LHS, r.RVdfile)) e->Set(MsgDm::PathNotUnder) << r.RVdfile << prefix;
  }
}

int DmContext::GetServer(const StrPtr& id, DmrServer& row, int mode, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabServer, 1);
  if (!q.LockAll(e)) return 0;
  row.SVid = id;
  if (t->Get(Rec(&row), e)) return 1;
  // Only modes 1 and 2 treat a missing server as an error; otherwise the caller sees just the 0.
  if (!e->Test() && (mode == 1 || mode == 2)) e->Set(MsgDm::NoSuchServer) << id;
  return 0;
}

int DmContext::PutServer(const DmrServer& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabServer, 2);
  if (!q.LockAll(e)) return 0;
  DmrServer stored;
  stored.SVid = row.SVid;
  // An identical row is not written again and gives 0 without an error.
  if (t->Get(Rec(&stored), e) && !stored.Differs(row)) return 0;
  if (e->Test()) return 0;
  t->Put(CRec(&row), e);
  return e->Test() ? 0 : 1;
}

void DmContext::DeleteServer(const DmrServer& row, Error* e) {
  DbQuery q(tables);
  DbTable* t = q.GetDb(kDmtTabServer, 2);
  if (!q.LockAll(e)) return;
  t->Del(CRec(&row), e);
}
