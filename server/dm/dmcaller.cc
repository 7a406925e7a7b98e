/*
 * Holds who is running a command and how much they may use. Authenticate comes first: it settles
 * the user and address, fills groups and protections from the local tables or over a link to an
 * authentication server, and gets the token with the answers expected to it. SetLimits reads those
 * groups, and IsAlive then checks running counts against the limits and records in killedBy why a
 * command was stopped. SetClient loads the client and the path syntax that the path conversions
 * rely on.
 */
#include "server/dm/dmcaller.h"

#include <strings.h>

#include <cerrno>

#include "server/db/dbarray.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmexternal.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtcheck.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/md5.h"
#include "support/msgdm.h"
#include "support/pathsys.h"
#include "support/random.h"
#include "support/strops.h"
#include "support/timer.h"
#include "support/tunable.h"

namespace {

// Name checks of the caller's user, address and client.
const int kUserNameRules = 0x0d;
const int kAddressRules = 0x4d;
const int kClientNameRules = 0x4d;
const int kTicketUserRules = 0x4f;

// DOoptions bit of a locked client.
const int kClientLocked = 0x08;

// Bytes of the login challenge: unpredictable, so an answer seen once
// cannot be replayed against a later challenge.
const int kTokenBytes = 16;

int Now() { return static_cast<int>(DateTime::Now()); }

const DbRecord* Layout(int table) { return DmtTableList()[table].schema; }

// The largest of the group values; -1 (unlimited) wins and 0 is unset.
void TakeLarger(int& limit, int v) {
  // Group values 500, 0 and 2000 give 2000; with a -1 among them the result is -1, whatever the
  // order.
  if (limit == -1 || v == 0) return;
  if (v == -1 || v > limit) limit = v;
}

int LargestOf(const DbArray* groups, int DmrGroup::*field) {
  int limit = 0;
  for (int i = 0; groups && i < groups->Count(); ++i)
    TakeLarger(limit, reinterpret_cast<const DmrGroup*>(groups->Get(i))->*field);
  return limit;
}

void Digest(const StrPtr& a, const StrPtr& b, StrBuf& out) {
  MD5 md5;
  md5.Update(a);
  md5.Update(b);
  md5.Final(out);
}

bool RandomToken(StrBuf& out, Error* e) {
  unsigned char bytes[kTokenBytes];
  if (!Random::Bytes(bytes, sizeof bytes)) {
    e->Sys("getrandom", "login token");
    return false;
  }
  StrOps::OtoX(bytes, kTokenBytes, out);
  return true;
}

bool IsServiceFunction(const StrPtr& func) {
  static const char* const kAllowed[] = {"user-login",  "user-logout", "user-user",
                                         "user-passwd", "user-export", "user-dbschema"};
  if (!std::strncmp(func.Text(), "rmt-", 4)) return true;
  for (const char* f : kAllowed)
    if (func == f) return true;
  return false;
}

// Whether a forwarded address may stand: the intermediary authenticated
// as a service user.
bool TrustedForwarder(DmContext* dm, const DmForwarder& f) {
  if (!f.user.Length()) return false;
  DmrUser row;
  // A local Error keeps a failed lookup out of the command's own error: the forwarder is then
  // simply not believed.
  Error e;
  return dm->GetUser(f.user, row, &e) && !e.Test() && row.UStype == kDmUserService;
}

}  // namespace

DmCaller::DmCaller()
    : groups(nullptr),
      protections(nullptr),
      ticketLeft(0),
      passwordLeft(0),
      passwordExpiry(0),
      syntax(nullptr),
      rootIndex(0),
      maxResults(0),
      maxScanRows(0),
      maxLockTime(0),
      ticketTimeout(0),
      monitor(nullptr),
      connection(nullptr),
      killedBy(kDmKilledNone),
      remote(false),
      authLink(nullptr),
      remoteTicketValid(0) {}

DmCaller::~DmCaller() {
  delete authLink;
  delete groups;
  delete protections;
  delete syntax;
}

bool DmCaller::IsAlive(Opt opt, int count, Error* e) {
  int every = qxtunable.Get(TUN_DM_ISALIVE);
  // With every at 100, a count of 200 asks the connection and the monitor, while 250 and 0 do not.
  // The cases below can still turn the probe on.
  bool probe = count != 0 && every > 0 && count % every == 0;
  switch (opt) {
    case Returned:
      // Here the value is a mark and not a limit: each call probes, and no row count is refused.
      if (maxResults == kProbeEveryCall) {
        probe = true;
      } else if (maxResults && count > maxResults) {
        // A limit of 1000 lets a count of 1000 through and stops at 1001; zero means no limit.
        e->Set(MsgDm::MaxResults) << maxResults;
        killedBy = kDmKilledResults;
        return false;
      }
      break;
    case Scanned:
      if (maxScanRows == kProbeEveryCall) {
        probe = true;
      } else if (maxScanRows && count > maxScanRows) {
        e->Set(MsgDm::MaxScanRows) << maxScanRows;
        killedBy = kDmKilledScanRows;
        return false;
      }
      break;
    case LockTime:
      if (maxLockTime && count > maxLockTime) {
        e->Set(MsgDm::MaxLockTime) << StrMs(maxLockTime);
        killedBy = kDmKilledLockTime;
        return false;
      }
      return true;
    case Progress:
      if (maxScanRows == kProbeEveryCall) probe = true;
      break;
  }
  if (!probe) return true;
  if (connection) {
    // The connection's own error is dropped in favour of CommandCancelled, while the monitor below
    // writes straight into e, so its message is the one reported.
    Error scratch;
    if (!connection->IsAlive(opt, count, &scratch)) {
      e->Set(MsgDm::CommandCancelled);
      killedBy = kDmKilledDisconnect;
      return false;
    }
  }
  if (monitor) {
    monitor->IsAlive(opt, count, e);
    if (e->GetSeverity() > E_INFO) {
      killedBy = kDmKilledMonitor;
      return false;
    }
  }
  return true;
}

void DmCaller::Authenticate(DmContext* dm, int mode, DmServer* server, const StrPtr& userName,
                            const StrPtr& clientAddress, const StrPtr& clientName,
                            const StrPtr& app, const StrPtr& func, const StrPtr& serverKey,
                            unsigned authKinds, const DmForwarder* forwarder, Error* e) {
  bool proxied = forwarder != nullptr;
  if (proxied && !TrustedForwarder(dm, *forwarder)) proxied = false;
  // The client address is taken as given when there is no forwarder or a trusted one; otherwise
  // the forwarder's peerAddress stands in for it.
  const StrPtr& addr = forwarder && !proxied ? forwarder->peerAddress : clientAddress;

  user.USuser = userName;
  DmtCheckName(user.USuser, kUserNameRules, e);
  user.UStype = kDmUserStandard;
  address = addr;
  DmtCheckName(address, kAddressRules, e);
  if (e->Test()) {
    e->Set(MsgDm::BadCaller);
    return;
  }

  delete groups;
  delete protections;
  groups = new DbArray(Layout(kDmtTabGroup));
  protections = new DbArray(Layout(kDmtTabProtect));
  protectHost.Clear();
  // The prefix goes into protectHost alone; address stays bare because ComputeAnswers binds
  // tickets to it.
  if (proxied && qxtunable.Get(TUN_DM_PROXY_PROTECTS)) protectHost << "proxy-";
  protectHost << address;

  externalAuth = false;
  // A lambda and not a value worked out here, because authentication can still change UStype. The
  // SSO bit counts for any user type, the other two for one type each.
  auto appliesToUser = [&] {
    return (authKinds & kDmAuthCheckSso) ||
           ((authKinds & kDmAuthCheck) && user.UStype == kDmUserStandard) ||
           ((authKinds & kDmServiceCheck) && user.UStype == kDmUserService);
  };
  if (server && server->AuthServer().Length()) {
    // The remote path ends in this block: the token comes from the other server and the answer is
    // checked there, so ComputeAnswers is not called.
    AuthenticateRemotely(dm, mode, server, clientName, app, func, e);
    externalAuth = appliesToUser();
    return;
  }
  AuthenticateLocally(dm, mode, clientName, func, e);
  if (e->Test()) return;

  int external = appliesToUser();
  externalAuth = external;
  // A ticket is answered for whether or not a password is stored: a login
  // through a trigger leaves a ticket and no password.
  if (user.USpassword.Length() || user.USticket.Length() || (mode == 2 && external)) {
    ComputeAnswers(serverKey, external, e);
    if (e->Test()) return;
  }

  if (func == "user-login") {
    // In a mode other than 2 nothing on this path has read the user's row yet, and the expiry
    // below needs its password date.
    dm->GetUser(user.USuser, user, e);
    if (e->Test()) return;
  }

  if (user.USpassword.Length()) {
    int timeout = LargestOf(groups, &DmrGroup::GRpasstimeout);
    if (timeout > 0 && !external) {
      // For a password set at 5000 with a timeout of 1000, 400 is left at 5600. passwordExpiry is
      // then 6001, the first second at which passwordLeft would be negative.
      passwordLeft = user.USpassdate - Now() + timeout;
      passwordExpiry = user.USpassdate + timeout + 1;
    }
  }
}

void DmCaller::AuthenticateLocally(DmContext* dm, int mode, const StrPtr& clientName,
                                   const StrPtr& func, Error* e) {
  // Groups come first because CheckProtections takes them. Only mode 2 goes on to TouchUser and
  // the service check.
  dm->GetUserGroups(user.USuser, 0, *groups, e);
  if (e->Test()) return;
  dm->CheckProtections(*protections, protectHost, user.USuser, groups, nullptr, e);
  if (e->Test() || mode != 2) return;
  dm->TouchUser(user, clientName, protections, func == "user-user", e);
  CheckServiceUser(func, e);
}

void DmCaller::AuthenticateRemotely(DmContext* dm, int mode, DmServer* server,
                                    const StrPtr& clientName, const StrPtr& app,
                                    const StrPtr& func, Error* e) {
  DmExternal* x = DmGetExternal();
  DmRemoteLink* link = x ? x->NewLink(StrRef("authServer"), server->AuthServer(),
                                      server->Unicode(), server)
                         : nullptr;
  if (!link) {
    e->Set(MsgDm::RmtAuthFailed);
    return;
  }
  remote = true;
  DmRemoteAuthAnswer answer;
  DbArray remoteProtects(Layout(kDmtTabProtect));
  link->Auth(user.USuser, protectHost, clientName, mode == 2, app, answer, *groups,
             remoteProtects, e);
  // The answer to the token goes back on the same connection.
  delete authLink;
  authLink = nullptr;
  // Settles who owns the link before the error return below, which would otherwise leak it.
  // authLink keeps it only when there is a token still to be answered.
  if (e->Test() || !answer.token.Length()) delete link;
  else authLink = link;
  if (e->Test()) return;

  token = answer.token;
  ticketLeft = answer.ticketLeft.Atoi();
  if (answer.strength.Atoi() > 0) user.USstrength = 1;
  user.USjobview = answer.jobview;
  authServerAddress = answer.serverAddress;
  if (answer.userType.Length()) {
    DmtScanUserLevel(user.UStype, answer.userType, e);
    if (e->Test()) return;
    CheckServiceUser(func, e);
    if (e->Test()) return;
  }
  dm->CheckProtections(*protections, protectHost, user.USuser, groups, &remoteProtects, e);
}

bool DmCaller::NewToken(StrBuf& out, Error* e) { return RandomToken(out, e); }

// Slot 0 is MD5(token + password), slot 1 is MD5(token + MD5(ticket + address)), and slot 2 is
// built like slot 1 but leaves the address out. Mixing in the token ties each answer to one
// challenge.
void DmCaller::ComputeAnswers(const StrPtr& serverKey, int external, Error* e) {
  if (!RandomToken(token, e)) return;

  if (!external && user.USpassword.Length()) {
    StrBuf password;
    DmtRecoverPassword(user.USpassword, user.USuser, serverKey, password, e);
    if (e->Test()) return;
    Digest(token, password, answers[0]);
  }
  if (user.USticket.Length()) {
    StrBuf ticket, bound, plain;
    DmtRecoverPassword(user.USticket, user.USuser, serverKey, ticket, e);
    if (e->Test()) return;
    Digest(ticket, address, bound);
    Digest(token, bound, answers[1]);
    Digest(ticket, StrRef(""), plain);
    Digest(token, plain, answers[2]);
    // Negative once the end date has passed; a zero end date leaves ticketLeft as it was.
    if (user.USenddate) ticketLeft = user.USenddate - Now();
  }
}

void DmCaller::SetClient(DmContext* dm, int checkMode, const StrPtr& clientName,
                         const StrPtr& dir, const StrPtr* clientHost, const StrPtr& os,
                         const StrPtr* serverId, Error* e) {
  host.Set(clientHost ? *clientHost : StrRef(""));
  rootIndex = 0;
  cwd.Clear();
  StrOps::WildToStr(dir, cwd);
  client.DOname = clientName;
  DmtCheckName(client.DOname, kClientNameRules, e);
  if (e->Test()) {
    e->Set(MsgDm::BadCaller);
    return;
  }

  int exists = dm->GetDomain('c', clientName, client, checkMode, e);
  clientExists = exists != 0;
  if (e->Test()) return;
  if (exists) {
    pathPrefix.Clear();
    pathPrefix << "//" << client.DOname;
    delete syntax;
    syntax = PathSys::Create(os, e);
    if (e->Test()) return;
    // SCompare gives zero for equal, so this picks a client bound to this very server and moves
    // its have and view lookups to the Rp tables.
    if (client.DOserverid.Length() && serverId && !client.DOserverid.SCompare(*serverId)) {
      dm->SetHaveTable(kDmtTabHaveRp);
      dm->SetViewTable(kDmtTabViewRp);
    }
    if (client.RootLength(1)) {
      // A file name x inside cwd is tried against each root, and the first root that contains it
      // wins. With roots /a and /b/ws and cwd /b/ws/src, rootIndex becomes 1; with no match it
      // stays 0.
      syntax->SetLocal(cwd, StrRef("x"));
      for (int r = 0; r < kDmrRoots; ++r) {
        StrBuf under;
        if (client.RootLength(r) && syntax->GetCanon(client.GetRoot(r), under)) {
          rootIndex = r;
          break;
        }
      }
    }
  }

  if (checkMode != 2) return;
  // Only the first rule that fails is reported. With a null clientHost the host rule is skipped,
  // while a null serverId counts as a mismatch for a bound client.
  if ((client.DOoptions & kClientLocked) && client.DOowner.SCompare(user.USuser)) {
    e->Set(MsgDm::LockedClient) << client.DOname << client.DOowner;
  } else if (client.DOextra.Length() && clientHost &&
             strcasecmp(client.DOextra.Text(), clientHost->Text())) {
    e->Set(MsgDm::LockedHost) << client.DOname << client.DOextra;
  } else if (client.DOserverid.Length() &&
             (!serverId || strcasecmp(client.DOserverid.Text(), serverId->Text()))) {
    e->Set(MsgDm::ClientBoundToServer) << client.DOname << client.DOserverid;
  }
}

// Needs the groups that Authenticate fills; without them no group limit applies and the ticket
// timeout is the default.
void DmCaller::SetLimits(int results, int scanRows, int lockTime) {
  int limits[3] = {LargestOf(groups, &DmrGroup::GRmaxr), LargestOf(groups, &DmrGroup::GRmaxs),
                   LargestOf(groups, &DmrGroup::GRmaxl)};
  const int sent[3] = {results, scanRows, lockTime};
  int timeout = LargestOf(groups, &DmrGroup::GRtimeout);
  ticketTimeout = groups && groups->Count() ? (timeout == -1 ? 0 : timeout)
                                            : kDefaultTicketTimeout;
  for (int i = 0; i < 3; ++i) {
    int& limit = limits[i];
    if (limit == -1) limit = 0;
    int c = sent[i];
    if (!c) continue;
    // A client's 111 asks for probing, never for a looser limit.
    if (i < 2 && c == kProbeEveryCall) {
      if (!limit) limit = c;
    } else if (!limit || c < limit) {
      // With a group limit of 5000, a client's 1000 gives 1000 and its 9000 leaves 5000; with no
      // group limit 9000 stands. The probing value is special for the first two limits only, so as
      // a lock time it is an ordinary number.
      limit = c;
    }
  }
  maxResults = limits[0];
  maxScanRows = limits[1];
  maxLockTime = limits[2];
}

// Collects rows of its own and leaves groups alone, so it can be asked about a user other than the
// caller. Zero is also the result on error, so test e before using the value.
int DmCaller::TicketTimeoutOf(DmContext* dm, const StrPtr& userName, Error* e) {
  StrBuf name = userName;
  DmtCheckName(name, kTicketUserRules, e);
  if (e->Test()) return 0;
  DbArray rows(Layout(kDmtTabGroup));
  dm->GetUserGroups(name, 0, rows, e);
  if (e->Test()) return 0;
  if (!rows.Count()) return kDefaultTicketTimeout;
  int timeout = LargestOf(&rows, &DmrGroup::GRtimeout);
  return timeout == -1 ? 0 : timeout;
}

// Each call wraps the result of the one before: texts t1 then t2 give MD5(MD5(a + t1) + t2), so
// both sides must chain them in the same order.
void DmCaller::ChainAnswers(const StrPtr& text) {
  for (StrBuf& a : answers) {
    // An answer the user has no secret for stays empty: bound to a known
    // address it would become a value anyone can compute.
    if (!a.Length()) continue;
    StrBuf next;
    Digest(a, text, next);
    a = next;
  }
}

void DmCaller::CheckRemoteAnswer(const StrPtr& response, const StrPtr* response2,
                                 const StrPtr& chain, DmRemoteAuthVerdict& out, Error* e) {
  // Reset first, so a call with no link open gives a default verdict and no error.
  out = DmRemoteAuthVerdict();
  if (!authLink) return;
  authLink->AuthCheck(response, response2, chain, out, e);
  // A link serves one answer. It is closed before the error test, so a failed check does not leave
  // it open either.
  EndRemoteAuth();
  if (e->Test()) return;
  remoteTicketValid = out.ticketValid;
  if (out.passwordExpired) passwordLeft = -1;
}

void DmCaller::EndRemoteAuth() {
  delete authLink;
  authLink = nullptr;
}

void DmCaller::CheckServiceUser(const StrPtr& func, Error* e) {
  if (e->Test() || user.UStype != kDmUserService) return;
  if (!IsServiceFunction(func)) e->Set(MsgDm::NotAsService);
}

// For client ws the prefix is //ws: //ws/src/a.c gives src/a.c below the root, //ws and //ws/ give
// the root itself, and //wsx/a is refused because no slash follows the prefix. The result points
// at localPath, so the next call overwrites it.
const StrPtr* DmCaller::ClientPathToLocal(const StrPtr& path, Error* e) {
  if (!syntax) {
    e->Set(MsgDm::NoClient) << path;
    return nullptr;
  }
  int n = pathPrefix.Length();
  StrRef head(path.Text(), path.Length() < n ? path.Length() : n);
  if (path.Length() < n || head.SCompareN(pathPrefix) || (path[n] && path[n] != '/')) {
    e->Set(MsgDm::NotUnderClient) << path << pathPrefix;
    return nullptr;
  }
  if (path[n] == '/' && path[n + 1]) {
    syntax->SetCanon(Root(), StrRef(path.Text() + n + 1, path.Length() - n - 1));
    syntax->Expand();
    localPath.Set(*syntax);
  } else {
    localPath.Set(Root());
  }
  return &localPath;
}

int DmCaller::LocalPathToClient(const StrPtr& path, StrBuf& result, Error* e) {
  if (path[0] == '/' && path[1] == '/') {
    result.Set(path);
    return 1;
  }
  if (!syntax) {
    e->Set(MsgDm::NeedClient) << path << client.DOname;
    return 0;
  }
  syntax->SetLocal(cwd, path);
  result.Clear();
  // GetCanon adds to this prefix: with root /home/ws and cwd /home/ws/src, a.c becomes
  // //ws/src/a.c. The prefix is written before the path is known to lie under the root, so use
  // result only after a return of 1.
  result << pathPrefix;
  if (!syntax->GetCanon(Root(), result)) {
    e->Set(MsgDm::NotUnderRoot) << *syntax << Root();
    return 0;
  }
  return 1;
}

void DmCaller::KilledByText(StrBuf& out) const {
  static const char* const kReasons[] = {"MaxResults", "MaxScanRows", "MaxLockTime",
                                         "'qx monitor stop'", "client disconnect"};
  // kReasons follows the order of the killedBy values from kDmKilledResults on. This test keeps
  // the index inside the array, and a command that was not killed adds no text.
  if (killedBy < kDmKilledResults || killedBy > kDmKilledDisconnect) return;
  out << "--- killed by " << kReasons[killedBy - 1] << "\n";
}

bool DmtStreamSpecHasChange(const DmCaller& caller) {
  const StrBuf& s = caller.Client().DOstream;
  // An empty stream gives false; otherwise one '@' anywhere in it is enough.
  return s.Length() && std::strchr(s.Text(), '@');
}
