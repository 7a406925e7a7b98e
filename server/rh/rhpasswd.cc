// "user-passwd" ("user-password") and its callback "dm-Passwd": set,
// change or delete a password, checked and stored by the server, or by the
// "auth-check"/"service-check" and "auth-set" triggers when they exist.
// Like a login, the steps are bits of a state signed into "func2".

#include <string.h>

#include "net/qxtag.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmttext.h"
#include "server/dm/dmtwords.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhauth.h"
#include "server/rh/rhhandlers.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/strops.h"

namespace {

// The steps of a password change.
enum : int {
  kPwPromptOld = 0x01,
  kPwVerifyOld = 0x02,
  kPwPromptNew = 0x04,
  kPwPromptAgain = 0x08,
  kPwCompare = 0x10,
  kPwStore = 0x20,
  kPwBothFlags = 0x40,  // old and new password came as flags
};

// Client levels.
constexpr int kLevelPasswd = 4;           // passwd at all above
constexpr int kLevelExternal = 56;        // external authentication above
constexpr int kLevelSecure = 55;          // security 2 above
constexpr int kLevelChallenge = 56;       // challenges in prompts from here
constexpr int kLevelTruncateUpTo = 69;    // passwords cut to 16 bytes up to here
constexpr int kTruncateBytes = 16;

const char kPasswdCallback[] = "dm-Passwd";

void EndWith(Rh* rh, Error* msg, Error* e) {
  rh->ReportError(msg);
  rh->EndCommand(e);
}

// Asks the client one prompt; the answer comes back in "dm-Passwd".
void Prompt(Rh* rh, const StrPtr& user, int state, const char* text, const StrPtr* carried) {
  if (carried) rh->SetSignedVar(QXTag::v_data2, *carried);
  rh->SetSignedFunc2(kPasswdCallback, state, &user);
  StrBuf s;
  s << state;
  rh->SetVar(QXTag::v_state, s);
  rh->SetVar(QXTag::v_noecho, "");
  rh->SetVar(QXTag::v_data, text);
  rh->SetVar(QXTag::v_user, user);
  rh->SetVar(QXTag::v_confirm, kPasswdCallback);
  rh->InvokeOver(QXTag::c_Prompt);
}

// A challenge for the next prompt as var, or an empty "digest" for the
// clients that know none.
void Challenge(Rh* rh, const char* var, Error* e) {
  if (rh->ClientLevel() < kLevelChallenge) {
    rh->SetVar(QXTag::v_digest, "");
    return;
  }
  StrBuf token;
  RhNewChallenge(rh, token, e);
  if (!e->Test()) rh->SetVar(var, token);
}

// The old password: through a prompt's challenge, or as typed with -O.
void VerifyOld(Rh* rh, const DmrUser& row, const StrPtr* answer, Error* e) {
  const StrPtr& key = rh->GetServer()->ServerKey();
  int level = rh->ClientLevel();
  if (!rh->SecurityAtLeast2() && answer && !RhChallengeWaits(rh)) {
    StrBuf typed(*answer), p;
    if (level >= kLevelChallenge && level <= kLevelTruncateUpTo && row.USstrength == 1 &&
        !StrOps::IsDigest(typed) && typed.Length() > kTruncateBytes) {
      typed.SetLength(kTruncateBytes);
      typed.Terminate();
    }
    DmtSetPassword(p, typed, row.USuser, key);
    RhWipe(typed);
    if (RhSameSecret(p, row.USpassword)) return;
    rh->CountFailedAuth();
    e->Set(MsgServer::BadPassword0);
    return;
  }
  StrBuf p;
  DmtRecoverPassword(row.USpassword, row.USuser, key, p, e);
  bool challenged = false;
  // The client keys the new password with the digest of what it typed.
  if (!e->Test() && RhCheckPromptAnswer(rh, p, answer, &challenged, e) && challenged)
    RhSetProvenDigest(rh, p);
  RhWipe(p);
}

// A scrambled entry in the clear, refused when too long.
void Decode(Rh* rh, const StrPtr& user, const StrPtr& entry, const StrPtr& token, StrBuf& out,
            Error* e) {
  RhDecodePassword(user, entry, token, RhProvenDigest(rh), out, e);
  if (!e->Test() && out.Length() > kDmtMaxPasswordBytes) {
    RhWipe(out);
    e->Set(MsgServer::PasswordTooLong) << kDmtMaxPasswordBytes;
  }
}

void Store(Rh* rh, DmrUser& row, const StrPtr& user, const StrPtr& newPassword, int state,
           Error* e) {
  StrBuf token, clear;
  const StrPtr& key = rh->GetServer()->ServerKey();
  bool challenged = RhTakeChallenge(rh, token);
  if (rh->ClientLevel() >= kLevelChallenge && challenged) {
    Decode(rh, user, newPassword, token, clear, e);
    if (e->Test()) return;
    DmtSetPassword(row.USpassword, clear, row.USuser, key);
    row.USstrength = 1;
    if (rh->GetServer()->Security() == 0 && clear.Length() < kDmtStrongPasswordBytes) {
      Error weak;
      RhCheckPasswordStrength(clear, &weak);
      row.USstrength = weak.Test() ? 0 : 1;
    }
  } else {
    DmtSetPassword(row.USpassword, newPassword, row.USuser, key);
    row.USstrength = 0;
  }
  RhWipe(clear);
  // A new password ends the user's ticket (the row's write clears it).
  const bool ticketEnded = row.USticket.Length() > 0;
  int changed = rh->GetDm()->PutUser(row, 0, 0, e);
  if (e->Test()) return;
  RhEndExchange(rh);

  Error info;
  // The client's tickets file still holds the ended ticket, which it would
  // present before any password: say what to do, after the outcome (the
  // messages show last set first).
  if (changed && ticketEnded && RhHasPassword(row) &&
      !row.USuser.SCompare(rh->GetCaller()->User().USuser))
    info.Set(MsgServer::PasswordEndsTicket);
  if (!rh->SecurityAtLeast2()) {
    if (!changed && !(state & kPwBothFlags)) {
      info.Set(MsgServer::PasswordNoChange);
      EndWith(rh, &info, e);
      return;
    }
    if (!row.USuser.SCompare(rh->GetCaller()->User().USuser)) {
      // The client goes on with the new password for the rest of the connection.
      StrBuf digest;
      DmtRecoverPassword(row.USpassword, row.USuser, key, digest, e);
      if (e->Test()) return;
      rh->SetVar(QXTag::v_data, digest);
      RhWipe(digest);
      rh->Invoke(QXTag::c_SetPassword);
    }
  }
  if (!changed) info.Set(MsgServer::PasswordNoChange);
  else if (RhHasPassword(row)) info.Set(MsgServer::PasswordSave);
  else info.Set(MsgServer::PasswordDelete);
  EndWith(rh, &info, e);
}

void PasswdExchange(Rh* rh, const StrPtr& user, const StrPtr* answer, const StrPtr& newPassword,
                    int state, Error* e) {
  DmrUser row;
  if (!rh->GetDm()->GetUser(user, row, e)) {
    if (!e->Test()) e->Set(MsgDm::UserNotExist) << user;
    return;
  }
  unsigned kinds = RhAuthKinds(rh);
  bool external = RhPasswordToTrigger(rh, row) || (kinds & kDmAuthCheckSso);
  bool service = row.UStype == kDmUserService;
  int level = rh->ClientLevel();
  if (external) {
    RhCheckAuthTrigger(rh, kTriggerAuthSet, e);
    if (e->Test()) return;
    if (user.SCompare(rh->GetCaller()->User().USuser)) {
      e->Set(MsgServer::CantChangeOther);
      return;
    }
  } else if (!RhHasPassword(row)) {
    state &= ~(kPwPromptOld | kPwVerifyOld);
  }

  if (state & kPwPromptOld) {
    Challenge(rh, external ? QXTag::v_mangle : QXTag::v_digest, e);
    if (e->Test()) return;
    if (level >= kLevelChallenge && level <= kLevelTruncateUpTo && row.USstrength == 1)
      rh->SetVar(QXTag::v_truncate, "");
    Prompt(rh, row.USuser, state & ~kPwPromptOld, "Enter old password: ", &newPassword);
    return;
  }
  if (state & kPwVerifyOld) {
    state &= ~kPwVerifyOld;
    if (external) {
      StrBuf token;
      bool challenged = RhTakeChallenge(rh, token);
      RhRunAuthTrigger(rh, row.USuser, answer ? *answer : StrRef(""),
                       challenged ? &token : nullptr,
                       service ? kTriggerServiceCheck : kTriggerAuthCheck, 1, e);
    } else {
      VerifyOld(rh, row, answer, e);
    }
    if (e->Test()) return;
  }
  if (state & kPwPromptNew) {
    Challenge(rh, QXTag::v_mangle, e);
    if (e->Test()) return;
    if (level >= kLevelChallenge && level <= kLevelTruncateUpTo)
      rh->SetVar(QXTag::v_truncate, "");
    Prompt(rh, row.USuser, state & ~kPwPromptNew, "Enter new password: ", nullptr);
    return;
  }
  if (state & kPwPromptAgain) {
    if (level < kLevelChallenge) {
      rh->SetVar(QXTag::v_digest, "");
    } else {
      StrBuf token;
      if (!RhTakeChallenge(rh, token)) {
        e->Set(MsgServer::IllegalCommand);
        return;
      }
      if (rh->SecurityAtLeast1() && !external) {
        StrBuf clear;
        Decode(rh, row.USuser, answer ? *answer : StrRef(""), token, clear, e);
        if (!e->Test()) RhCheckPasswordStrength(clear, e);
        RhWipe(clear);
        if (e->Test()) return;
      }
      // Both entries are scrambled under the same challenge, so equal
      // passwords give equal entries.
      RhKeepChallenge(rh, token);
      rh->SetVar(QXTag::v_mangle, token);
      if (level <= kLevelTruncateUpTo) rh->SetVar(QXTag::v_truncate, "");
    }
    StrRef none("");
    Prompt(rh, row.USuser, state & ~kPwPromptAgain, "Re-enter new password: ",
           answer ? answer : &none);
    return;
  }
  if (state & kPwCompare) {
    state &= ~kPwCompare;
    if (!answer || answer->Length() != newPassword.Length() ||
        memcmp(answer->Text(), newPassword.Text(), static_cast<size_t>(answer->Length()))) {
      RhEndExchange(rh);
      e->Set(MsgServer::PasswordMismatch);
      return;
    }
  }
  if (state & kPwStore) {
    if (external) {
      StrBuf token;
      bool challenged = RhTakeChallenge(rh, token);
      RhRunAuthTrigger(rh, row.USuser, newPassword, challenged ? &token : nullptr,
                       kTriggerAuthSet, 0, e);
      RhEndExchange(rh);
      if (e->Test()) return;
      Error info;
      info.Set(MsgServer::PasswordSave);
      EndWith(rh, &info, e);
      return;
    }
    Store(rh, row, user, newPassword, state, e);
  }
}

}  // namespace

void userPasswd(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("passwd"), Options::OPT_OPT, MsgServer::UsePasswd, e);
  if (e->Test()) return;
  const StrPtr* target = args.Arg(0);
  StrPtr* oldFlag = opts['O'];
  StrPtr* newFlag = opts['P'];

  unsigned kinds = RhAuthKinds(rh);
  int level = rh->ClientLevel();
  if (level <= kLevelPasswd) e->Set(MsgServer::Password991);
  if (level <= kLevelExternal && kinds) e->Set(MsgServer::Login042);
  if (level <= kLevelSecure && rh->SecurityAtLeast2()) e->Set(MsgServer::Password032);
  if ((rh->SecurityAtLeast2() || kinds) && (oldFlag || newFlag)) e->Set(MsgServer::NoClearText);
  if (e->Test()) return;

  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedWriteMeta, e)) return;
  StrBuf user, answer, newPassword;
  if (target) user = *target;
  rh->StartCommand(target ? Rh::kCmdPlain : Rh::kCmdNoAuth, 0, e);
  if (e->Test()) return;
  DmFileMapper mapper;
  mapper.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(),
              target ? kDmAccessSuper : kDmAccessList, e);
  if (e->Test()) return;

  const StrPtr& me = rh->GetCaller()->User().USuser;
  int state = kPwPromptOld | kPwVerifyOld | kPwPromptNew | kPwPromptAgain | kPwCompare | kPwStore;
  // A super user setting another user's password is not asked for the old one.
  if (target && !target->Same(me)) state &= ~(kPwPromptOld | kPwVerifyOld);
  if (!target) user = me;
  if (oldFlag) {
    state &= ~kPwPromptOld;
    answer = *oldFlag;
  }
  if (newFlag) {
    if (newFlag->Length() > kDmtMaxPasswordBytes) {
      e->Set(MsgServer::PasswordTooLong) << kDmtMaxPasswordBytes;
      return;
    }
    if (rh->SecurityAtLeast1()) RhCheckPasswordStrength(*newFlag, e);
    if (e->Test()) return;
    newPassword = *newFlag;
    state &= ~(kPwPromptNew | kPwPromptAgain | kPwCompare);
    if (oldFlag) state |= kPwBothFlags;
  }
  RhEndExchange(rh);
  PasswdExchange(rh, user, oldFlag ? &answer : nullptr, newPassword, state, e);
  RhWipe(answer);
  RhWipe(newPassword);
  if (e->Test()) RhEndExchange(rh);
}

void dmPasswd(Rh* rh, Error* e) {
  if (!rh->CheckCallback(kPasswdCallback, {QXTag::v_data2}, e)) return;
  StrPtr* user = rh->GetVar(QXTag::v_user, e);
  StrPtr* state = rh->GetVar(QXTag::v_state, e);
  if (e->Test()) return;
  StrPtr* data = rh->GetVar(QXTag::v_data);
  StrPtr* data2 = rh->GetVar(QXTag::v_data2);
  StrBuf name(*user), answer, newPassword;
  if (data) answer = *data;
  if (data2) newPassword = *data2;
  PasswdExchange(rh, name, data ? &answer : nullptr, newPassword, state->Atoi(), e);
  RhWipe(answer);
  RhWipe(newPassword);
  if (e->Test()) RhEndExchange(rh);
}
