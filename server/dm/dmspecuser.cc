// The user form (db.user and the user's db.review rows) and the group form
// (the db.group rows of the group, one per member).

#include <algorithm>
#include <vector>

#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmdomains.h"
#include "server/dm/dmspecadmin.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmtnum.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "server/dm/dmusers.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/spec.h"
#include "support/strdict.h"

namespace {

enum {
  kUser = 651,
  kEmail = 652,
  kUpdate = 653,
  kAccess = 654,
  kFullName = 655,
  kJobView = 656,
  kPassword = 657,
  kReviews = 658,
  kType = 659,
  kPasswordChange = 660,
};

enum {
  kGroup = 401,
  kMaxResults = 402,
  kMaxScanRows = 403,
  kSubgroups = 404,
  kUsers = 405,
  kTimeout = 406,
  kMaxLockTime = 407,
  kOwners = 408,
  kPasswordTimeout = 409,
};

// Names of users and groups, and the paths of review lines.
constexpr int kNameRules = kDmtDomainNewName;
constexpr int kPathRules = 100;

const char kMask[] = "******";
// USstrength on its way to PutUser: keep the stored one.
constexpr int kKeepStrength = 2;
constexpr int kDefaultTimeout = 43200;

// Tag bits of the user manager.
enum { kTagStandard = 1, kTagPasswordChange = 2 };

const StrPtr& CallerUser(DmCaller* caller) {
  static const StrRef none("");
  if (!caller) return none;
  return caller->User().USuser;
}

int Emit(char** wv, StrBuf& word) {
  if (!word.Length()) return 0;
  wv[0] = word.Text();
  wv[1] = nullptr;
  return 1;
}

StrRef Value(char** wv) { return StrRef(wv[0] ? wv[0] : ""); }

// Members and their kinds first, then the limits; members under the
// server's case rule.
int CompareGroupRows(const DmrGroup& a, const DmrGroup& b) {
  if (int c = a.GRuser.SCompare(b.GRuser)) return c;
  const int ka[] = {a.GRtype, a.GRmaxr, a.GRmaxs, a.GRmaxl, a.GRtimeout, a.GRpasstimeout};
  const int kb[] = {b.GRtype, b.GRmaxr, b.GRmaxs, b.GRmaxl, b.GRtimeout, b.GRpasstimeout};
  for (int i = 0; i < 6; ++i)
    if (ka[i] != kb[i]) return ka[i] < kb[i] ? -1 : 1;
  return 0;
}

void SortGroupRows(std::vector<DmrGroup>& rows) {
  std::sort(rows.begin(), rows.end(),
            [](const DmrGroup& a, const DmrGroup& b) { return CompareGroupRows(a, b) < 0; });
}

}  // namespace

// Users.

UserSpecData::UserSpecData(DmContext* dm, int force, int hidePassword, const StrPtr& serverKey)
    : force(force),
      hidePassword(hidePassword),
      showPasswordChange(1),
      reviews(dm->Tables()->Info(kDmtTabReview)->schema),
      serverKey(serverKey) {
  DmtDateNow(userRow.USupdate);
  userRow.USaccess = userRow.USupdate;
}

int UserSpecData::Get(SpecElem* sd, int x, char** wv, char**) {
  word.Clear();
  switch (sd->code) {
    case kUser: word = userRow.USuser; break;
    case kEmail: word = userRow.USemail; break;
    case kUpdate:
      if (userRow.USupdate) word = DmtFmtDate(&userRow.USupdate);
      break;
    case kAccess:
      if (userRow.USaccess) word = DmtFmtDate(&userRow.USaccess);
      break;
    case kFullName: word = userRow.USfullname; break;
    case kJobView: word = userRow.USjobview; break;
    case kPassword:
      // Never the stored value, in any form.
      if (!hidePassword && userRow.USpassword.Length()) word = kMask;
      break;
    case kReviews: {
      if (x >= reviews.Count()) return 0;
      const DmrReview& r = *reinterpret_cast<const DmrReview*>(reviews.Get(x));
      word << DmtFmtMapFlag(&r.RVmapflag) << r.RVdfile;
      break;
    }
    case kType:
      if (userRow.UStype != kDmUserStandard) word = DmtFmtUserLevel(&userRow.UStype);
      break;
    case kPasswordChange:
      if (showPasswordChange && userRow.USpassdate) word = DmtFmtDate(&userRow.USpassdate);
      break;
    default: return 0;
  }
  return Emit(wv, word);
}

void UserSpecData::Set(SpecElem* sd, int, char** wv, Error* e) {
  StrRef value = Value(wv);
  switch (sd->code) {
    case kUser:
      userRow.USuser = value;
      DmtCheckName(userRow.USuser, kNameRules, e);
      return;
    case kEmail: userRow.USemail = value; return;
    case kUpdate:
      if (force) DmtScanDate(userRow.USupdate, value, e);
      return;
    case kAccess:
      if (force) DmtScanDate(userRow.USaccess, value, e);
      return;
    case kFullName: userRow.USfullname = value; return;
    case kJobView: userRow.USjobview = value; return;
    case kPassword:
      // A new password is held to the rules the password command holds it
      // to; the mask stays as it is; anything else is stored only as its
      // scrambled digest.
      if (value.Length() && !(value == kMask)) {
        if (value.Length() > kDmtMaxPasswordBytes) {
          e->Set(MsgServer::PasswordTooLong) << kDmtMaxPasswordBytes;
          return;
        }
        Error weak;
        if (rule) rule(value, &weak);
        if (weak.Test() && enforceRule) {
          *e = weak;
          return;
        }
        newStrength = rule && (!weak.Test() || value.Length() >= kDmtStrongPasswordBytes) ? 1 : 0;
      }
      DmtSetPassword(userRow.USpassword, value, userRow.USuser, serverKey);
      return;
    case kReviews: {
      DmrReview r;
      StrRef line = value;
      DmtScanMapFlag(r.RVmapflag, line);
      r.RVdfile = line;
      DmtCheckName(r.RVdfile, kPathRules, e);
      if (!e->Test()) reviews.Add(CRec(&r));
      return;
    }
    case kType: DmtScanUserLevel(userRow.UStype, value, e); return;
    default: return;
  }
}

void UserSpecData::CommentCut(SpecElem* sd, Error* e) {
  // A password cut at its '#' would be stored as one no one typed.
  if (sd->code == kPassword) e->Set(MsgDm::PasswordCutByComment);
}

DmUserMgr::DmUserMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, int canSetPassword,
                     int passwdOnly, int showPasswordChange, const StrPtr& serverKey, Error* e)
    : DmSpecMgr(dm, caller, msg, kSpecTypeUser, e),
      canSetPassword(canSetPassword),
      passwdOnly(passwdOnly),
      showPasswordChange(showPasswordChange),
      otherUser(0),
      tagFlags(0),
      passwordChangeDate(0),
      serverKey(serverKey) {}

SpecData* DmUserMgr::NewData(int force, int, Error*) {
  UserSpecData* d = new UserSpecData(dm, force, passwdOnly, serverKey);
  d->rule = rule;
  d->enforceRule = enforceRule;
  return d;
}

void DmUserMgr::Load(const StrPtr& userName, SpecData* data, Error* e) {
  UserSpecData& d = *static_cast<UserSpecData*>(data);
  otherUser = userName.SCompare(CallerUser(caller)) != 0;
  int found = dm->GetUser(userName, d.userRow, e);
  if (e->Test()) return;
  if (found) {
    dm->GetReviews(d.userRow.USuser, d.reviews, e);
    if (d.userRow.UStype == kDmUserStandard) tagFlags |= kTagStandard;
    if (showPasswordChange && d.userRow.USpassdate) {
      tagFlags |= kTagPasswordChange;
      passwordChangeDate = d.userRow.USpassdate;
    }
  } else {
    if (!d.force && otherUser) {
      e->Set(MsgDm::UserNotExist) << userName;
      return;
    }
    d.userRow = DmrUser();
    d.userRow.USuser = userName;
    DmtCheckName(d.userRow.USuser, kNameRules, e);
    if (e->Test()) return;
    StrBuf client;
    if (caller) client = caller->Client().DOname;
    DmContext::SetUserDefaults(d.userRow, client);
  }
  d.showPasswordChange = showPasswordChange;
}

void DmUserMgr::Validate(SpecData* data, Error* e) {
  UserSpecData& d = *static_cast<UserSpecData*>(data);
  DmrUser& row = d.userRow;
  if (row.USuser.SCompare(CallerUser(caller))) {
    if (d.force)
      DmtCheckName(row.USuser, kNameRules, e);
    else
      e->Set(MsgDm::CantChangeUser) << CallerUser(caller);
  }
  DmContext::CheckReviewPaths(DmtAllFilesPath(), d.reviews, e);

  const bool newPassword = row.USpassword.Length() && row.USpassword != kMask;
  if (!canSetPassword && newPassword) e->Set(MsgDm::Passwd982);
  if (passwdOnly) {
    if (newPassword) e->Set(MsgDm::PasswdOnly);
    row.USpassword = kMask;
    row.USstrength = kKeepStrength;
  } else {
    row.USstrength = newPassword ? d.newStrength : kKeepStrength;
  }

  DmrUser stored;
  Error read;
  if (dm->GetUser(row.USuser, stored, &read) && stored.UStype != row.UStype)
    e->Set(MsgDm::CantChangeUserType);
  if (read.Test() && !e->Test()) *e = read;
  if (!e->Test()) SetName(row.USuser);
}

int DmUserMgr::Save(SpecData* data, Error* e) {
  UserSpecData& d = *static_cast<UserSpecData*>(data);
  int reviewsChanged = dm->PutReviews(d.userRow.USuser, d.reviews, e);
  if (e->Test()) return 0;
  int written = dm->PutUser(d.userRow, reviewsChanged || d.force, 0, e);
  if (e->Test()) return 0;
  e->Set(written ? MsgDm::UserSave : MsgDm::UserNoChange) << d.userRow.USuser;
  return written;
}

int DmUserMgr::OpenedClients(const StrPtr& user, Error* e) {
  DbQuery q(dm->Tables());
  q.GetDb(kDmtTabWorking, 1);
  if (!q.LockAll(e)) return 0;
  std::vector<StrBuf> clients;
  DbPipeDb rows(&q, kDmtTabWorking);
  DmrWorking w;
  while (rows.Fetch(Rec(&w), e)) {
    if (w.WOuser.SCompare(user)) continue;
    bool seen = false;
    for (const StrBuf& c : clients) seen = seen || !c.SCompare(w.WOclient);
    if (!seen) clients.push_back(w.WOclient);
  }
  return static_cast<int>(clients.size());
}

int DmUserMgr::Delete(const StrPtr& userName, int force, Error* e) {
  DmrUser row;
  if (!dm->GetUser(userName, row, e)) {
    if (!e->Test()) e->Set(MsgDm::UserNotExist) << userName;
    return 0;
  }
  if (!force && row.USuser.SCompare(CallerUser(caller))) {
    e->Set(MsgDm::WrongUserDelete) << row.USuser;
    return 0;
  }
  int clients = OpenedClients(row.USuser, e);
  if (e->Test()) return 0;
  if (clients) {
    e->Set(MsgDm::UserCantDelete) << row.USuser << clients;
    return 0;
  }
  dm->DeleteReviews(row.USuser, e);
  if (!e->Test()) dm->DeleteUser(row, e);
  if (e->Test()) return 0;
  e->Set(MsgDm::UserDelete) << row.USuser;
  return 1;
}

void DmUserMgr::ExtraTags(StrDict* tags) {
  // Standard users' forms leave the Type line out.
  if (tagFlags & kTagStandard) tags->SetVar("Type", "standard");
  if (tagFlags & kTagPasswordChange) {
    tags->SetVar("extraTag", 0, StrRef("passwordChange"));
    tags->SetVar("extraTagType", 0, StrRef("date"));
    tags->SetVar("passwordChange", DmtFmtDate(&passwordChangeDate));
  }
}

int DmUserMgr::IsReadOnly() { return otherUser; }

// Groups.

GroupSpecData::GroupSpecData() : oldCount(0), passwordTimeoutGiven(0), showPasswordTimeout(1) {
  templ.GRtimeout = kDefaultTimeout;
}

int GroupSpecData::Get(SpecElem* sd, int x, char** wv, char**) {
  const DmrGroup& limits = formRows.empty() ? templ : formRows.front();
  int bit = 0;
  word.Clear();
  switch (sd->code) {
    case kGroup: word = templ.GRgroup; return Emit(wv, word);
    case kMaxResults: word = DmtFmtGroupLimit(&limits.GRmaxr); return Emit(wv, word);
    case kMaxScanRows: word = DmtFmtGroupLimit(&limits.GRmaxs); return Emit(wv, word);
    case kMaxLockTime: word = DmtFmtGroupLimit(&limits.GRmaxl); return Emit(wv, word);
    case kTimeout: word = DmtFmtGroupLimit(&limits.GRtimeout); return Emit(wv, word);
    case kPasswordTimeout:
      if (showPasswordTimeout) word = DmtFmtGroupLimit(&limits.GRpasstimeout);
      return Emit(wv, word);
    case kUsers: bit = kDmtGroupUser; break;
    case kSubgroups: bit = kDmtGroupSubgroup; break;
    case kOwners: bit = kDmtGroupOwner; break;
    default: return 0;
  }
  int n = 0;
  for (const DmrGroup& r : formRows) {
    if (!(r.GRtype & bit)) continue;
    if (n++ == x) {
      word = r.GRuser;
      return Emit(wv, word);
    }
  }
  return 0;
}

void GroupSpecData::Set(SpecElem* sd, int, char** wv, Error* e) {
  StrRef value = Value(wv);
  int kind = 0;
  switch (sd->code) {
    case kGroup:
      templ.GRgroup = value;
      DmtCheckName(templ.GRgroup, kNameRules, e);
      return;
    case kMaxResults: DmtScanGroupLimit(templ.GRmaxr, value, e); return;
    case kMaxScanRows: DmtScanGroupLimit(templ.GRmaxs, value, e); return;
    case kMaxLockTime: DmtScanGroupLimit(templ.GRmaxl, value, e); return;
    case kTimeout: DmtScanGroupLimit(templ.GRtimeout, value, e); return;
    case kPasswordTimeout:
      DmtScanGroupLimit(templ.GRpasstimeout, value, e);
      passwordTimeoutGiven = 1;
      return;
    case kUsers: kind = kDmtGroupUser; break;
    case kSubgroups: kind = kDmtGroupSubgroup; break;
    case kOwners: kind = kDmtGroupOwner; break;
    default: return;
  }
  DmrGroup r;
  r.GRtype = kind;
  r.GRuser = value;
  DmtCheckName(r.GRuser, kNameRules, e);
  if (!e->Test()) formRows.push_back(r);
}

GroupMgr::GroupMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, int mode,
                   int showPasswordTimeout, Error* e)
    : DmSpecMgr(dm, caller, msg, kSpecTypeGroup, e),
      ownerOnly((mode & OwnerOnly) != 0),
      newOnly((mode & NewOnly) != 0),
      showPasswordTimeout(showPasswordTimeout) {}

SpecData* GroupMgr::NewData(int, int, Error*) { return new GroupSpecData; }

void GroupMgr::ReadRows(const StrPtr& group, std::vector<DmrGroup>& rows, Error* e) {
  DbArray a(dm->Tables()->Info(kDmtTabGroup)->schema);
  dm->GetGroupRows(group, a, e);
  rows.clear();
  for (int i = 0; i < a.Count(); ++i) rows.push_back(*reinterpret_cast<const DmrGroup*>(a.Get(i)));
}

void GroupMgr::WriteRows(const std::vector<DmrGroup>& gone, const std::vector<DmrGroup>& put,
                         Error* e) {
  const DbRecord* layout = dm->Tables()->Info(kDmtTabGroup)->schema;
  DbArray oldRows(layout), newRows(layout);
  for (const DmrGroup& r : gone) oldRows.Add(CRec(&r));
  for (const DmrGroup& r : put) newRows.Add(CRec(&r));
  dm->PutGroup(oldRows, newRows, e);
}

void GroupMgr::CheckAccess(const StrPtr& group, Error* e) {
  if (ownerOnly) {
    DmrGroup row;
    const StrPtr& user = CallerUser(caller);
    int found = dm->GetGroupRow(user, group, row, e);
    if (e->Test()) return;
    if (!found || !(row.GRtype & kDmtGroupOwner)) e->Set(MsgDm::GroupNotOwner) << user << group;
  } else if (newOnly) {
    std::vector<DmrGroup> rows;
    ReadRows(group, rows, e);
    if (!e->Test() && !rows.empty()) e->Set(MsgDm::GroupExists) << group;
  }
}

void GroupMgr::Load(const StrPtr& groupName, SpecData* data, Error* e) {
  GroupSpecData& d = *static_cast<GroupSpecData*>(data);
  CheckAccess(groupName, e);
  if (e->Test()) return;
  d.templ.GRgroup = groupName;
  DmtCheckName(d.templ.GRgroup, kNameRules, e);
  if (e->Test()) return;
  ReadRows(d.templ.GRgroup, d.formRows, e);
  d.showPasswordTimeout = showPasswordTimeout;
}

void GroupMgr::Validate(SpecData* data, Error* e) {
  GroupSpecData& d = *static_cast<GroupSpecData*>(data);
  DmrGroup& t = d.templ;
  CheckAccess(t.GRgroup, e);
  if (e->Test()) return;

  ReadRows(t.GRgroup, d.oldRows, e);
  if (e->Test()) return;
  d.oldCount = static_cast<int>(d.oldRows.size());

  // An older client's form has no PasswordTimeout: keep the stored one.
  // Every stored row carries it, so a new member listed first does not
  // reset it.
  if (!d.passwordTimeoutGiven && !d.formRows.empty() && !d.oldRows.empty())
    t.GRpasstimeout = d.oldRows.front().GRpasstimeout;
  // Every row of a group carries the group's limits.
  for (DmrGroup& r : d.formRows) {
    DmrGroup member = t;
    member.GRuser = r.GRuser;
    member.GRtype = r.GRtype;
    r = member;
  }

  // One row per member, its kinds or-ed together.
  SortGroupRows(d.formRows);
  d.newRows.clear();
  for (const DmrGroup& r : d.formRows) {
    if (!d.newRows.empty() && !d.newRows.back().GRuser.SCompare(r.GRuser))
      d.newRows.back().GRtype |= r.GRtype;
    else
      d.newRows.push_back(r);
  }
  SortGroupRows(d.newRows);
  SortGroupRows(d.oldRows);

  // Rows stored already are neither deleted nor written again.
  std::vector<DmrGroup> put, gone;
  size_t i = 0, j = 0;
  while (i < d.newRows.size() || j < d.oldRows.size()) {
    int c = i == d.newRows.size()   ? 1
            : j == d.oldRows.size() ? -1
                                    : CompareGroupRows(d.newRows[i], d.oldRows[j]);
    if (c < 0) {
      put.push_back(d.newRows[i++]);
    } else if (c > 0) {
      gone.push_back(d.oldRows[j++]);
    } else {
      ++i;
      ++j;
    }
  }
  d.newRows.swap(put);
  d.oldRows.swap(gone);
  SetName(t.GRgroup);
}

int GroupMgr::Save(SpecData* data, Error* e) {
  GroupSpecData& d = *static_cast<GroupSpecData*>(data);
  WriteRows(d.oldRows, d.newRows, e);
  if (e->Test()) return 0;
  const StrPtr& group = d.templ.GRgroup;
  const bool deleted = !d.oldRows.empty(), written = !d.newRows.empty();
  if (d.oldCount) {
    if (static_cast<int>(d.oldRows.size()) == d.oldCount && !written)
      e->Set(MsgDm::GroupDeleted) << group;
    else if (deleted || written)
      e->Set(MsgDm::GroupUpdated) << group;
    else
      e->Set(MsgDm::GroupNotUpdated) << group;
  } else {
    e->Set(written ? MsgDm::GroupCreated : MsgDm::GroupNotCreated) << group;
  }
  return deleted || written;
}

int GroupMgr::Delete(const StrPtr& groupName, int, Error* e) {
  StrBuf group = groupName;
  DmtCheckName(group, kNameRules, e);
  if (e->Test()) return 0;
  std::vector<DmrGroup> rows;
  ReadRows(group, rows, e);
  if (e->Test()) return 0;
  if (rows.empty()) {
    e->Set(MsgDm::NoSuchGroup) << group;
    return 0;
  }
  WriteRows(rows, std::vector<DmrGroup>(), e);
  if (e->Test()) return 0;
  e->Set(MsgDm::GroupDeleted) << group;
  return 1;
}
