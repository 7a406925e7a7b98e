#include "server/rh/rhauth.h"

#include <openssl/crypto.h>

#include "server/dm/dmcaller.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtwords.h"
#include "server/rh/rh.h"
#include "server/rh/rhtrigger.h"
#include "support/error.h"
#include "support/mangle.h"
#include "support/md5.h"
#include "support/msgserver.h"

namespace {

const char kExchangeHandle[] = "authexchange";
const char kPasswdHandle[] = "passwd";
const char kNoPassword[] = "******";
// Shortest password the strength rules accept, in bytes.
constexpr int kMinPasswordBytes = 8;
// Clients from this level answer prompts with the challenge mixed in.
constexpr int kLevelChallenge = 56;
// The zero-configuration address check of the server.
constexpr int kZeroconfCheck = 1;

RhAuthExchange* Exchange(Rh* rh, int create) {
  StrRef name(kExchangeHandle);
  Handler* h = rh->handles->Find(&name);
  if (h && h->lastChance) return dynamic_cast<RhAuthExchange*>(h->lastChance);
  if (!create) return nullptr;
  RhAuthExchange* x = new RhAuthExchange;
  Error e;
  rh->handles->Install(&name, x, &e);
  if (e.Test()) {
    delete x;
    return nullptr;
  }
  return x;
}

RhPasswdHandle* TakeKeptPassword(Rh* rh, Error* e) {
  StrRef name(kPasswdHandle);
  LastChance* lc = rh->handles->Get(&name, e);
  return lc ? dynamic_cast<RhPasswdHandle*>(lc) : nullptr;
}

void DropKeptPassword(Rh* rh) {
  StrRef name(kPasswdHandle);
  Handler* h = rh->handles->Find(&name);
  if (h && h->lastChance) delete h->lastChance;
}

}  // namespace

RhAuthExchange::~RhAuthExchange() {
  RhWipe(token);
  RhWipe(provenDigest);
}

RhPasswdHandle::~RhPasswdHandle() { RhWipe(password); }

void RhWipe(StrBuf& s) {
  if (s.Length()) OPENSSL_cleanse(s.Text(), static_cast<size_t>(s.Length()));
  s.Clear();
}

void RhDigest(const StrPtr& a, const StrPtr& b, StrBuf& out) {
  MD5 md5;
  md5.Update(a);
  md5.Update(b);
  md5.Final(out);
}

bool RhSameSecret(const StrPtr& a, const StrPtr& b) {
  return a.Length() && a.Length() == b.Length() &&
         !CRYPTO_memcmp(a.Text(), b.Text(), static_cast<size_t>(a.Length()));
}

unsigned RhAuthKinds(Rh* rh) {
  // As the trigger table is now: a command may ask before its start (which
  // tells a failure to read the table).
  Error e;
  rh->ReadAuthTriggerKinds(&e);
  return rh->GetServer()->AuthTriggerKinds();
}

bool RhPasswordToTrigger(Rh* rh, const DmrUser& user) {
  unsigned kinds = RhAuthKinds(rh);
  if (user.UStype == kDmUserService) return (kinds & kDmServiceCheck) != 0;
  return (kinds & kDmAuthCheck) != 0;
}

bool RhHasPassword(const DmrUser& user) {
  return user.USpassword.Length() && !(user.USpassword == kNoPassword);
}

void RhNewChallenge(Rh* rh, StrBuf& token, Error* e) {
  token.Clear();
  if (DmCaller::NewToken(token, e)) RhKeepChallenge(rh, token);
}

void RhKeepChallenge(Rh* rh, const StrPtr& token) {
  if (RhAuthExchange* x = Exchange(rh, 1)) x->token = token;
}

bool RhChallengeWaits(Rh* rh) {
  RhAuthExchange* x = Exchange(rh, 0);
  return x && x->token.Length();
}

bool RhTakeChallenge(Rh* rh, StrBuf& token) {
  RhAuthExchange* x = Exchange(rh, 0);
  if (!x || !x->token.Length()) return false;
  token = x->token;
  RhWipe(x->token);
  return true;
}

void RhSetProvenDigest(Rh* rh, const StrPtr& digest) {
  if (RhAuthExchange* x = Exchange(rh, 1)) x->provenDigest = digest;
}

const StrPtr& RhProvenDigest(Rh* rh) {
  static const StrRef none("");
  RhAuthExchange* x = Exchange(rh, 0);
  return x ? static_cast<const StrPtr&>(x->provenDigest) : none;
}

void RhEndExchange(Rh* rh) {
  delete Exchange(rh, 0);
  DropKeptPassword(rh);
}

bool RhCheckPromptAnswer(Rh* rh, const StrPtr& digest, const StrPtr* answer, bool* challenged,
                         Error* e) {
  StrBuf token, p(digest), t;
  bool took = RhTakeChallenge(rh, token);
  if (challenged) *challenged = took;
  int level = rh->ClientLevel();
  if (level >= kLevelChallenge) {
    RhDigest(p, token, t);
    p = t;
  }
  StrPtr* ipaddr = rh->GetVar("ipaddr");
  StrPtr* daddr = rh->GetVar("daddr");
  if (ipaddr) {
    StrPtr* own = rh->GetAddress(2);
    if (rh->GetServer()->MimCheck() == kZeroconfCheck && !(own && ipaddr->Same(*own))) {
      RhWipe(p);
      e->Set(MsgServer::ZeroconfAuth) << *ipaddr;
      return false;
    }
    RhDigest(p, *ipaddr, t);
    p = t;
  } else if (daddr) {
    RhDigest(p, *daddr, t);
    p = t;
  }
  // Without its challenge an answer could be one seen before.
  bool good = answer && (took || level < kLevelChallenge) && RhSameSecret(*answer, p);
  RhWipe(p);
  RhWipe(t);
  if (good) return true;
  rh->CountFailedAuth();
  e->Set(MsgServer::BadPassword0);
  return false;
}

void RhCheckAuthTrigger(Rh* rh, int type, Error* e) {
  RhTrigger t(rh, StrRef("auth"), e);
  if (e->Test()) return;
  if (!t.Find(type)) e->Set(MsgServer::CantAuthenticate) << DmtFmtTrigger(&type);
}

void RhRunAuthTrigger(Rh* rh, const StrPtr& user, const StrPtr& answer, const StrPtr* token,
                      int type, int keep, Error* e) {
  RhTrigger t(rh, StrRef("auth"), e);
  if (!e->Test() && !t.Find(type)) e->Set(MsgServer::CantAuthenticate) << DmtFmtTrigger(&type);
  StrBuf input, password;
  if (!e->Test() && type != kTriggerAuthCheckSso) {
    if (!token) e->Set(MsgServer::IllegalCommand);
    else if (answer.Length()) RhDecodePassword(user, answer, *token, StrRef(""), password, e);
  }
  if (e->Test()) {
    if (e->CheckId(MsgServer::CantAuthenticate)) return;
  } else if (type == kTriggerAuthCheckSso) {
    input = answer;
  } else if (type == kTriggerAuthSet) {
    RhPasswdHandle* kept = TakeKeptPassword(rh, e);
    if (kept) {
      input << kept->password << "\n" << password << "\n";
      delete kept;
    } else if (!e->Test()) {
      e->Set(MsgServer::IllegalCommand);
    }
  } else {
    if (keep) {
      DropKeptPassword(rh);
      RhPasswdHandle* kept = new RhPasswdHandle;
      kept->password = password;
      StrRef name(kPasswdHandle);
      rh->handles->Install(&name, kept, e);
      if (e->Test()) delete kept;
    }
    input << password << "\n";
  }
  if (!e->Test()) {
    t.SetVar("user", user);
    t.SetInput(input);
    t.Run(type, e);
    // The trigger's input is a password: it does not outlive the run.
    t.SetInput(StrRef(""));
  }
  RhWipe(input);
  RhWipe(password);
  if (!e->Test()) return;
  DropKeptPassword(rh);
  rh->CountFailedAuth();
  e->Clear();
  if (type == kTriggerAuthCheckSso) e->Set(MsgServer::SSOInvalid);
  else if (type == kTriggerAuthSet) e->Set(MsgServer::BadPassword1);
  else e->Set(MsgServer::BadPassword0);
}

void RhDecodePassword(const StrPtr& user, const StrPtr& scrambled, const StrPtr& token,
                      const StrPtr& provenDigest, StrBuf& out, Error* e) {
  MD5 md5;
  md5.Update(token);
  md5.Update(user);
  if (provenDigest.Length()) md5.Update(provenDigest);
  StrBuf key;
  md5.Final(key);
  // The client scrambles with the built-in table; only with the key table
  // loaded does unscrambling undo that (the stored-password key plays no
  // part here).
  int table[Mangle::KeyTableSize];
  Mangle::DefaultKeyTable(table);
  Mangle m;
  m.SetKeyTable(table);
  m.Out(scrambled, key, out, e);
  RhWipe(key);
}

void RhCheckPasswordStrength(const StrPtr& password, Error* e) {
  if (password.Length() < kMinPasswordBytes) {
    e->Set(MsgServer::PasswordTooShort) << kMinPasswordBytes;
    return;
  }
  bool upper = false, lower = false, other = false;
  for (int i = 0; i < password.Length(); ++i) {
    unsigned char c = password.UText()[i];
    if (c >= 'A' && c <= 'Z') upper = true;
    else if (c >= 'a' && c <= 'z') lower = true;
    else other = true;
  }
  if (upper + lower + other < 2) e->Set(MsgServer::PasswordTooSimple);
}
