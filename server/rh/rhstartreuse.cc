/*
 * Lets a connection's next command skip its prologue while the key, table generations and
 * deadlines still hold. Peek must run before both Holds and Keep, which compare or store the
 * generations it left, not fresh ones. Forget drops the kept prologue together with its mapper.
 */
#include "server/rh/rhstartreuse.h"

#include <climits>

#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtables.h"
#include "server/rh/rh.h"
#include "support/tunable.h"

namespace {

// What the prologue and the mapper read: the user, groups and protections
// (authentication), the client (its row and view) and the depot map.
constexpr int kProved[RhStartReuse::kTables] = {kDmtTabUser,   kDmtTabGroup, kDmtTabProtect,
                                                kDmtTabDomain, kDmtTabView,  kDmtTabDepot};

}  // namespace

RhStartReuse::RhStartReuse() = default;
RhStartReuse::~RhStartReuse() = default;

bool RhStartReuse::Key::operator==(const Key& o) const {
  return kind == o.kind && user == o.user && client == o.client && cwd == o.cwd && os == o.os &&
         host == o.host && func == o.func && app == o.app && address == o.address;
}

void RhStartReuse::Peek(DmContext* dm) {
  DbTables* tables = dm->Tables();
  for (int i = 0; i < kTables; ++i) peeked[i] = tables->Table(kProved[i])->PeekGeneration();
}

bool RhStartReuse::Holds(const Key& k, const DmCaller* caller, int now) const {
  if (!valid || !caller || caller->WasKilled() || !(k == key)) return false;
  for (int i = 0; i < kTables; ++i)
    if (peeked[i] != kept[i]) return false;
  if (ticketEnd && now >= ticketEnd) return false;
  if (passwordEnd && now >= passwordEnd) return false;
  // With a last access of 1000 and an update interval of 300, touchDue is 1300: 1299 still holds,
  // 1300 does not.
  return now < touchDue;
}

void RhStartReuse::Keep(const Key& k, const DmCaller* caller) {
  Forget();
  // Forget ran first, so an early return here or below leaves no older prologue valid.
  for (int i = 0; i < kTables; ++i)
    if (!peeked[i]) return;
  if (caller->AuthenticatedRemotely() || caller->PasswordLeft() < 0) return;
  const DmrUser& u = caller->User();
  ticketEnd = u.USticket.Length() ? u.USenddate : 0;
  passwordEnd = caller->PasswordExpiry();
  // A command that proves the user stamps its access now and then.
  touchDue = k.kind == Rh::kCmdNoAuth ? INT_MAX : u.USaccess + qxtunable.Get(TUN_DM_USER_ACCESSUPDATE);
  // These generations date from before the prologue's reads, so a table changed during them fails
  // the next comparison.
  for (int i = 0; i < kTables; ++i) kept[i] = peeked[i];
  key = k;
  valid = true;
}

void RhStartReuse::Forget() {
  valid = false;
  mapper.reset();
  mapperLevel = 0;
}

DmFileMapper* RhStartReuse::Mapper(int level) const {
  return valid && mapper && mapperLevel == level ? mapper.get() : nullptr;
}

// On false the caller still owns m; on true any other mapper kept before is deleted.
bool RhStartReuse::KeepMapper(DmFileMapper* m, int level) {
  if (!valid) return false;
  mapper.reset(m);
  mapperLevel = level;
  return true;
}
