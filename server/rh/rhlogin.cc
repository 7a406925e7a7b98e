// "user-login", its callback "dm-Login" and "user-logout": a user proves a
// password (or a single sign-on message) once and receives a ticket, which
// the client keeps in its ticket file and presents instead of the password.
// The steps of a login are the bits of a state that travels signed in
// "func2" and "state"; the challenge each prompt carries stays here.

#include "net/qxtag.h"
#include "server/db/dbquery.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhauth.h"
#include "server/rh/rhhandlers.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/mangle.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

// The steps of a login.
enum : int {
  kLoginSso = 0x01,       // ask the client to run its single sign-on program
  kLoginSsoCheck = 0x02,  // evaluate its answer
  kLoginPrompt = 0x04,    // prompt for the password
  kLoginVerify = 0x08,    // verify the answer
  kLoginIssue = 0x10,     // issue or extend the ticket and deliver it
  kLoginAllHosts = 0x20,  // the ticket is bound to no host
  kLoginPrint = 0x40,     // print the ticket instead of the logged-in message
  kLoginOther = 0x80,     // a super user logs another user in
  kLoginMaster = 0x100,   // then the same login on the master
};

// Client levels.
constexpr int kLevelExternalLogin = 56;  // external authentication from above
constexpr int kLevelLogin = 55;          // security 2 logins from above
constexpr int kLevelSso = 60;            // single sign-on from above
constexpr int kLevelChallenge = 56;      // challenges in prompts from here
constexpr int kLevelNoTruncate = 70;     // whole long passwords from here
constexpr int kLevelProtected = 68;      // tickets delivered masked from here
constexpr int kLevelStatusTagged = 67;   // tagged login status above
constexpr int kLevelForwarded = 70;      // logouts go on to the master above

// Ticket expiries: never, and long past.
constexpr long long kNever = 2147483647;
constexpr int kEndedTicket = 1;

const char kLoginCallback[] = "dm-Login";

// An info message the command ends with.
void EndWith(Rh* rh, Error* msg, Error* e) {
  rh->ReportError(msg);
  rh->EndCommand(e);
}

void SetState(Rh* rh, int state) {
  StrBuf text;
  text << state;
  rh->SetVar(QXTag::v_state, text);
}

// The stored password's digest, or the stored ticket, in the clear.
void Recover(Rh* rh, const StrPtr& stored, const StrPtr& user, StrBuf& out, Error* e) {
  DmtRecoverPassword(stored, user, rh->GetServer()->ServerKey(), out, e);
}

// The answer to the password prompt against the stored password.
void VerifyPassword(Rh* rh, const DmrUser& row, const StrPtr* answer, Error* e) {
  StrBuf p;
  Recover(rh, row.USpassword, row.USuser, p, e);
  if (!e->Test()) RhCheckPromptAnswer(rh, p, answer, nullptr, e);
  RhWipe(p);
}

// What keys the ticket on its way to a new client: the password the user
// just proved, or for another user the calling user's own proof.
bool ProtectionSecret(Rh* rh, const DmrUser& row, int state, int provedHere, StrBuf& secret,
                      Error* e) {
  if (!(state & kLoginOther)) {
    if (!provedHere) return false;
    Recover(rh, row.USpassword, row.USuser, secret, e);
    return !e->Test();
  }
  DmCaller* c = rh->GetCaller();
  const DmrUser& me = c->User();
  int how = rh->AuthState();
  if (how == 1 && RhHasPassword(me) && !RhPasswordToTrigger(rh, me)) {
    Recover(rh, me.USpassword, me.USuser, secret, e);
    return !e->Test();
  }
  if ((how == 2 || how == 3) && me.USticket.Length()) {
    StrBuf ticket;
    Recover(rh, me.USticket, me.USuser, ticket, e);
    if (e->Test()) return false;
    RhDigest(ticket, how == 3 ? static_cast<const StrPtr&>(c->ClientAddress()) : StrRef(""),
           secret);
    RhWipe(ticket);
    return true;
  }
  return false;
}

// A forwarding replica's login goes on to its master once it succeeded
// here, so that the client holds a ticket for both.
void LoginOnMaster(Rh* rh, const StrPtr& user, const StrPtr* host, int state, Error* e) {
  StrBufDict args;
  auto arg = [&args](const StrPtr& v) { args.SetVar(StrRef(""), v); };
  if (state & kLoginPrint) arg(StrRef("-p"));
  if (state & kLoginAllHosts) arg(StrRef("-a"));
  if (host) {
    arg(StrRef("-h"));
    arg(*host);
  }
  if (state & kLoginOther) arg(user);
  rh->FlushDuplex();
  rh->ForwardCall(&args, "user-login", e);
}

// Issues the ticket, or extends a valid one, and gives it to the client.
void IssueTicket(Rh* rh, DmrUser& row, const StrPtr* host, int state, int provedHere, Error* e) {
  DmCaller* caller = rh->GetCaller();
  long long now = DateTime::Now();
  long long lifetime = row.USuser.SCompare(caller->User().USuser)
                           ? DmCaller::TicketTimeoutOf(rh->GetDm(), row.USuser, e)
                           : caller->TicketTimeout();
  if (e->Test()) return;
  // Two logins of one user at once decide on the stored row under one write
  // lock: the second extends the ticket the first issued. Deciding on the row
  // read before the password round trip, it replaced that ticket, and the
  // first login's ticket no longer held.
  DmContext* dm = rh->GetDm();
  DbQuery q(dm->Tables());
  if (dm->IsReplica()) {
    q.GetDb(kDmtTabUserRp, 2);
    q.GetDb(kDmtTabUser, 1);
  } else {
    q.GetDb(kDmtTabUser, 2);
  }
  if (!q.LockAll(e)) return;
  DmrUser stored;
  if (dm->GetUser(row.USuser, stored, e)) {
    row.USticket = stored.USticket;
    row.USenddate = stored.USenddate;
  }
  if (e->Test()) return;
  long long expiry;
  if (row.USticket.Length() && row.USenddate > now) {
    expiry = row.USenddate + lifetime / 3;
    if (now + lifetime < expiry) expiry = now + lifetime;
  } else {
    StrBuf fresh;
    if (!DmCaller::NewToken(fresh, e)) return;
    DmtSetPassword(row.USticket, fresh, row.USuser, rh->GetServer()->ServerKey());
    RhWipe(fresh);
    expiry = now + lifetime;
  }
  if (!lifetime || expiry < 0 || expiry > kNever) expiry = kNever;
  row.USenddate = static_cast<int>(expiry);
  dm->PutUser(row, 1, 1, e);
  if (e->Test()) return;
  q.UnlockAll();

  StrBuf ticket, value;
  Recover(rh, row.USticket, row.USuser, ticket, e);
  if (e->Test()) return;
  StrRef binding("");
  if (!(state & kLoginAllHosts))
    binding = host ? static_cast<const StrPtr&>(*host)
                   : static_cast<const StrPtr&>(caller->ClientAddress());
  RhDigest(ticket, binding, value);
  RhWipe(ticket);

  int level = rh->ClientLevel();
  if ((state & kLoginPrint) && level < kLevelProtected) {
    Error shown;
    shown.Set(MsgServer::LoginPrintTicket) << value;
    RhWipe(value);
    EndWith(rh, &shown, e);
    return;
  }

  StrBuf secret;
  if (level >= kLevelProtected && !RhPasswordToTrigger(rh, row) &&
      ProtectionSecret(rh, row, state, provedHere, secret, e)) {
    StrBuf token, mask;
    Mangle m;
    if (DmCaller::NewToken(token, e)) m.DoIt(token, secret, mask, 0, 1, e);
    if (!e->Test()) m.XOR(mask, value, e);
    RhWipe(secret);
    if (e->Test()) return;
    RhWipe(value);
    value = mask;
    RhWipe(mask);
    rh->SetVar(QXTag::v_digest, token);
  }
  if (e->Test()) return;

  if (state & kLoginPrint) rh->SetVar(QXTag::v_output, "");
  rh->SetServerAddress();
  rh->SetVar(QXTag::v_data, value);
  rh->SetVar(QXTag::v_user, row.USuser);
  rh->SetVar(QXTag::v_data2, "login");
  if (rh->GetVar(QXTag::v_noprompt)) rh->SetVar(QXTag::v_noprompt, "");
  rh->Invoke(QXTag::c_SetPassword);
  RhWipe(value);

  if (state & kLoginMaster) {
    LoginOnMaster(rh, row.USuser, host, state, e);
    return;
  }
  Error done;
  if (!(state & kLoginPrint)) done.Set(MsgServer::LoginUser) << row.USuser;
  EndWith(rh, &done, e);
}

// A ticket of a login through a trigger, held by a user without a password
// after the trigger went: nothing can issue it again, so once its client
// lets it go it is ended everywhere, and the rules of a user without a
// password hold (the prologue asks for a ticket only while one is in
// force).
bool EndTicketNoOneRenews(Rh* rh, DmrUser& row, Error* e) {
  if (RhHasPassword(row) || RhAuthKinds(rh) || !row.USticket.Length() ||
      row.USenddate == kEndedTicket)
    return false;
  row.USenddate = kEndedTicket;
  rh->GetDm()->PutUser(row, 1, 1, e);
  return true;
}

// The steps of a login from state on; returns when the client is asked
// something or the command has ended.
void LoginExchange(Rh* rh, const StrPtr& user, const StrPtr* answer, const StrPtr* host,
                   int state, Error* e) {
  DmrUser row;
  if (!rh->GetDm()->GetUser(user, row, e)) {
    if (!e->Test()) e->Set(MsgDm::UserNotExist) << user;
    return;
  }
  if (row.UStype == kDmUserService && (state & kLoginAllHosts)) {
    e->Set(MsgDm::ServiceUserLogin);
    return;
  }
  unsigned kinds = RhAuthKinds(rh);
  if (!kinds) {
    if (!RhHasPassword(row)) {
      if (rh->SecurityAtLeast1()) {
        e->Set(MsgServer::MustSetPassword);
        return;
      }
      // No password, no trigger: the user needs no ticket, and one left by
      // a trigger's login would only be asked for.
      if (!(state & kLoginOther)) EndTicketNoOneRenews(rh, row, e);
      if (e->Test()) return;
      Error info;
      info.Set(MsgServer::LoginNotRequired);
      EndWith(rh, &info, e);
      return;
    }
    if (rh->SecurityAtLeast2() && row.USstrength != 1) {
      e->Set(MsgServer::WeakPassword);
      return;
    }
  }

  int level = rh->ClientLevel();
  bool toTrigger = RhPasswordToTrigger(rh, row);
  StrBuf ssoMessage;
  int provedHere = 0;

  if (state & kLoginSso) {
    rh->SetSignedFunc2(kLoginCallback, state & ~kLoginSso, &row.USuser);
    SetState(rh, state & ~kLoginSso);
    rh->SetVar(QXTag::v_user, row.USuser);
    rh->SetVar(QXTag::v_confirm, kLoginCallback);
    rh->SetServerAddress();
    rh->InvokeOver(QXTag::c_SSO);
    return;
  }
  if (state & kLoginSsoCheck) {
    state &= ~kLoginSsoCheck;
    StrPtr* status = rh->GetVar(QXTag::v_status, e);
    StrPtr* sso = rh->GetVar(QXTag::v_sso, e);
    if (e->Test()) return;
    if (*status == "pass") {
      state &= ~kLoginPrompt;
      ssoMessage = *sso;
    } else if (*status == "fail") {
      e->Set(MsgServer::SSOfailed) << *sso;
      return;
    } else if (*status == "unset" && !(kinds & kDmAuthCheck)) {
      e->Set(MsgServer::SSONoEnv);
      return;
    }
  }
  if (state & kLoginPrompt) {
    StrBuf token;
    if (level >= kLevelChallenge) {
      RhNewChallenge(rh, token, e);
      if (e->Test()) return;
      rh->SetVar(toTrigger ? QXTag::v_mangle : QXTag::v_digest, token);
    } else {
      rh->SetVar(QXTag::v_digest, "");
    }
    if (level < kLevelNoTruncate && row.USstrength == 1) rh->SetVar(QXTag::v_truncate, "");
    // The binding of the ticket comes back only as signed here.
    if (host) rh->SetSignedVar(QXTag::v_host, *host);
    rh->SetSignedFunc2(kLoginCallback, state & ~kLoginPrompt, &row.USuser);
    SetState(rh, state & ~kLoginPrompt);
    rh->SetVar(QXTag::v_noecho, "");
    rh->SetVar(QXTag::v_data, "Enter password: ");
    rh->SetVar(QXTag::v_user, row.USuser);
    rh->SetVar(QXTag::v_confirm, kLoginCallback);
    if (rh->GetVar(QXTag::v_noprompt)) rh->SetVar(QXTag::v_noprompt, "");
    rh->InvokeOver(QXTag::c_Prompt);
    return;
  }
  if (state & kLoginVerify) {
    state &= ~kLoginVerify;
    StrBuf token;
    if ((kinds & kDmAuthCheckSso) && ssoMessage.Length()) {
      RhRunAuthTrigger(rh, row.USuser, ssoMessage, nullptr, kTriggerAuthCheckSso, 0, e);
    } else if (toTrigger) {
      bool challenged = RhTakeChallenge(rh, token);
      RhRunAuthTrigger(rh, row.USuser, answer ? *answer : StrRef(""),
                       challenged ? &token : nullptr,
                       row.UStype == kDmUserService ? kTriggerServiceCheck : kTriggerAuthCheck, 0,
                       e);
    } else {
      VerifyPassword(rh, row, answer, e);
      provedHere = 1;
    }
    if (e->Test()) return;
  }
  if (state & kLoginIssue) IssueTicket(rh, row, host, state, provedHere, e);
}

// "-s": what the connection is logged in with.
void LoginStatus(Rh* rh, Error* e) {
  StrPtr* user = rh->GetVar(QXTag::v_user, e);
  if (e->Test()) return;
  DmCaller* c = rh->GetCaller();
  if (rh->Tagged() && rh->OutputLevel() > kLevelStatusTagged) {
    rh->SetVar("User", *user);
    StrBuf n;
    if (c->TicketLeft()) {
      n << c->TicketLeft();
      rh->SetVar("TicketExpiration", n);
    }
    if (c->PasswordLeft()) {
      n.Clear();
      n << c->PasswordLeft();
      rh->SetVar("PasswordExpiration", n);
    }
    rh->Invoke(QXTag::c_FstatInfo);
    rh->EndCommand(e);
    return;
  }
  Error info;
  // A user an authentication trigger proved holds a ticket, password or not.
  if (!RhHasPassword(c->User()) && !c->ExternalAuth()) {
    info.Set(MsgServer::LoginNotRequired);
  } else if (rh->AuthState() == 1) {
    info.Set(MsgServer::LoginNoTicket) << *user;
  } else {
    int left = c->TicketLeft();
    info.Set(MsgServer::LoginGoodTill) << *user << left / 3600 << left % 3600 / 60;
  }
  EndWith(rh, &info, e);
}

}  // namespace

void userLogin(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("login"), Options::OPT_OPT, MsgServer::UseLogin, e);
  if (e->Test()) return;
  bool all = opts['a'] != nullptr;
  bool print = opts['p'] != nullptr;
  bool status = opts['s'] != nullptr;
  StrBuf host;
  bool hostGiven = opts['h'] != nullptr;
  if (hostGiven) host = *opts['h'];
  const StrPtr* target = args.Arg(0);
  if (status && (hostGiven || all || print || target)) {
    e->Set(MsgServer::UseLogin);
    return;
  }

  unsigned kinds = RhAuthKinds(rh);
  int level = rh->ClientLevel();
  if (!status && level <= kLevelExternalLogin && kinds) e->Set(MsgServer::Login042);
  else if (!status && level <= kLevelLogin && (rh->SecurityAtLeast2() || kinds))
    e->Set(MsgServer::Login032);
  if (e->Test()) return;
  if (target && rh->ForwardsToMaster()) {
    e->Set(MsgServer::ReplicaRestricted);
    return;
  }

  StrBuf user;
  if (target) user = *target;
  rh->StartCommand(status || target ? Rh::kCmdPlain : Rh::kCmdNoAuth, 0, e);
  if (e->Test()) return;
  DmFileMapper mapper;
  mapper.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(),
              target ? kDmAccessSuper : kDmAccessList, e);
  if (e->Test()) return;
  if (rh->GetCaller()->PasswordLeft() < 0) {
    e->Set(MsgServer::PasswordExpired);
    return;
  }
  if (status) {
    LoginStatus(rh, e);
    return;
  }

  if (kinds & kDmAuthCheck) RhCheckAuthTrigger(rh, kTriggerAuthCheck, e);
  if (!e->Test() && (kinds & kDmAuthCheckSso)) {
    RhCheckAuthTrigger(rh, kTriggerAuthCheckSso, e);
    if (!e->Test() && !(kinds & kDmAuthCheck) && level <= kLevelSso)
      e->Set(MsgServer::Login072);
  }
  if (e->Test()) return;

  int state = kLoginPrompt | kLoginVerify | kLoginIssue;
  if (!target) {
    user = rh->GetCaller()->User().USuser;
    if ((kinds & kDmAuthCheckSso) && level > kLevelSso) state |= kLoginSso | kLoginSsoCheck;
  }
  if (all) state |= kLoginAllHosts;
  if (print) state |= kLoginPrint;
  // A super user logs another user in without that user's password.
  if (target) state = (state & ~(kLoginSso | kLoginSsoCheck | kLoginPrompt | kLoginVerify)) |
                      kLoginOther;
  if (rh->ForwardsToMaster() && level > kLevelForwarded) state |= kLoginMaster;
  RhEndExchange(rh);
  LoginExchange(rh, user, nullptr, hostGiven ? &host : nullptr, state, e);
}

void dmLogin(Rh* rh, Error* e) {
  if (!rh->CheckCallback(kLoginCallback, {}, e)) return;
  StrPtr* user = rh->GetVar(QXTag::v_user, e);
  StrPtr* state = rh->GetVar(QXTag::v_state, e);
  if (e->Test()) return;
  StrPtr* data = rh->GetVar(QXTag::v_data);
  StrPtr* hostVar = rh->IsSignedVar(QXTag::v_host) ? rh->GetVar(QXTag::v_host) : nullptr;
  StrBuf name(*user), answer, host;
  if (data) answer = *data;
  if (hostVar) host = *hostVar;
  LoginExchange(rh, name, data ? &answer : nullptr, hostVar ? &host : nullptr, state->Atoi(), e);
  RhWipe(answer);
}

void userLogout(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("logout"), Options::OPT_OPT, MsgServer::UseLogout, e);
  if (e->Test()) return;
  if (args.Count()) {
    e->Set(MsgServer::UseLogout);
    return;
  }
  bool all = opts['a'] != nullptr;
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  DmFileMapper mapper;
  mapper.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessList, e);
  if (e->Test()) return;

  StrBuf user(rh->GetCaller()->User().USuser);
  DmrUser row;
  if (!rh->GetDm()->GetUser(user, row, e)) {
    if (!e->Test()) e->Set(MsgDm::UserNotExist) << user;
    return;
  }
  if (all) {
    // Every copy of the ticket, on every host, stops working. An expiry of
    // 0 is a ticket that never expires, so the ticket ends in the past.
    row.USenddate = kEndedTicket;
    rh->GetDm()->PutUser(row, 1, 1, e);
    if (e->Test()) return;
  } else {
    EndTicketNoOneRenews(rh, row, e);
    if (e->Test()) return;
  }

  rh->SetServerAddress();
  rh->SetVar(QXTag::v_data, "");
  rh->SetVar(QXTag::v_user, user);
  rh->SetVar(QXTag::v_data2, "logout");
  rh->Invoke(QXTag::c_SetPassword);

  if (rh->ForwardsToMaster() && rh->ClientLevel() > kLevelForwarded) {
    rh->ForwardCommand(e);
    return;
  }
  Error info;
  info.Set(MsgServer::LogoutUser) << user;
  EndWith(rh, &info, e);
}
