// The "crypto" answer to a password challenge: the forwarder chain's check
// against relaying, then the response against the caller's digests.

#include <string.h>

#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmexternal.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmttext.h"
#include "server/rh/rh.h"
#include "rpc/rpcservice.h"
#include "support/datetime.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/mangle.h"
#include "support/md5.h"
#include "support/msgserver.h"
#include "support/tunable.h"

namespace {

// "server" debug level of the chain's diagnostics.
constexpr int kDebugChain = 4;
// Bytes of the server key that key the forwarder digest.
constexpr int kForwarderKeyBytes = 8;
// Authentication states.
constexpr int kAuthNone = 0;
constexpr int kAuthPassword = 1;
constexpr int kAuthTicket = 2;
constexpr int kAuthTicketBound = 3;

// Digests are compared without an early exit, so timing tells nothing
// about how much of a guess was right.
bool SameDigest(const StrPtr& a, const StrPtr& b) {
  if (!a.Length() || a.Length() != b.Length()) return false;
  unsigned char diff = 0;
  for (int i = 0; i < a.Length(); ++i) diff |= a.Text()[i] ^ b.Text()[i];
  return diff == 0;
}

void Chain(const char* fmt, const char* a = "", const char* b = "", const char* c = "") {
  if (qxtunable.Get(DT_SERVER) >= kDebugChain) qxdebug.printf(fmt, a, b, c);
}

}  // namespace

// One forwarder of the chain: its service user with a live ticket, and its
// digest over the user, the ticket bound to the host it saw (prev), the
// challenge and the address it connected to. digest holds what the hop's
// attack flags added. log: the chain's level asks for the details.
int Rh::HopProven(int hop, const StrPtr& prev, MD5& digest, int log) {
  StrPtr* svr = GetVar(StrRef("svrname"), hop);
  StrPtr* hopAddr = GetVar(StrRef("daddr"), hop);
  int good = 0;
  if (!svr) {
    if (log) Chain("Service user unknown\n");
    return 0;
  }
  digest.Update(*svr);
  DmrUser u;
  Error ue;
  if (!dm->GetUser(*svr, u, &ue) || ue.Test()) {
    if (log) Chain("Service user is unknown.\n");
  } else if (!u.USticket.Length()) {
    if (log) Chain("Service user has no ticket\n");
  } else if (u.USenddate && u.USenddate < DateTime::Now()) {
    if (log) Chain("Service user ticket has expired.\n");
  } else {
    StrBuf ticket, scrambled, host, hashed;
    const StrPtr& key = serverState->ServerKey();
    DmtRecoverPassword(u.USticket, u.USuser, key, ticket, &ue);
    Mangle m;
    int n = key.Length() < kForwarderKeyBytes ? key.Length() : kForwarderKeyBytes;
    if (!ue.Test()) m.In(ticket, StrRef(key.Text(), n), scrambled, &ue);
    if (!ue.Test()) {
      MD5 t;
      t.Update(scrambled);
      if (prev.Length()) {
        RpcService::GetHost(prev, host, &ue);
        t.Update(host);
      }
      t.Final(hashed);
      digest.Update(hashed);
      good = !ue.Test();
    }
  }
  if (caller) digest.Update(caller->Token());
  if (hopAddr) digest.Update(*hopAddr);
  StrBuf d;
  digest.Final(d);
  StrPtr* dhash = GetVar(StrRef("dhash"), hop);
  StrBuf n;
  n << hop;
  if (log) Chain("need to validate dhash%s %s user %s\n", n.Text(), d.Text(), svr->Text());
  if (!dhash || !SameDigest(d, *dhash)) {
    if (log) Chain("dhash%s - hash mismatch\n", n.Text());
    good = 0;
  }
  return good;
}

void rhCrypto(Rpc* rpc, Error* e) { static_cast<Rh*>(rpc)->Crypto(e); }

void Rh::Crypto(Error* e) {
  StrPtr* token = GetVar("token", e);
  if (e->Test()) return;
  authState = kAuthNone;
  // One answer per challenge: an answer out of turn, or a second one, is
  // not looked at, so a response can never be tried again.
  StrBuf expected = expectedResponse;
  expectedResponse.Clear();
  if (!expected.Length()) {
    Chain("crypto without a challenge ignored\n");
    return;
  }
  StrPtr* token2 = GetVar("token2");
  StrPtr* ipaddr = GetVar("ipaddr");
  StrPtr* caddr = GetVar("caddr");
  StrPtr* attack = GetVar("attack");
  StrPtr* daddr = GetVar("daddr");
  StrBuf own;
  if (StrPtr* a = GetAddress(2)) own = *a;
  int level = serverState->MimCheck();
  int hops = 0;
  while (GetVar(StrRef("daddr"), hops)) ++hops;
  int mismatches = 0;
  StrBuf verifiedForwarder;

  if (!hops) {
    if (!daddr) {
      Chain("Missing daddr! Old client?\n");
      if (level > 3) ++mismatches;
    } else {
      Chain("server to client %s vs %s\n", own.Text(), daddr->Text());
      if (level > 1 && !(daddr && daddr->Same(own))) ++mismatches;
    }
  } else {
    // A forwarder's chain is checked whatever the level: the level only
    // decides which faults refuse the answer, while a client address
    // stands only when every hop proved itself.
    int verified = !attack;
    StrBuf prev;
    for (int i = hops - 1; i >= 0; --i) {
      MD5 digest;
      StrPtr* hopAddr = GetVar(StrRef("daddr"), i);
      if (i == hops - 1) {
        prev = daddr ? static_cast<const StrPtr&>(*daddr) : StrRef("");
        Chain("server to inter %s vs %s\n", own.Text(), hopAddr->Text());
        if (level > 2 && !(hopAddr && hopAddr->Same(own))) ++mismatches;
      }
      if (i == 0) {
        StrPtr* peer = GetPeerAddress(2);
        prev = peer ? static_cast<const StrPtr&>(*peer) : StrRef("");
        if (attack) digest.Update(StrRef("caddr"));
      }
      if (StrPtr* hopAttack = GetVar(StrRef("attack"), i)) {
        digest.Update(*hopAttack);
        Chain("inter attack? %s\n", hopAttack->Text());
        if (level > 2) ++mismatches;
        verified = 0;
      }
      int proven = HopProven(i, prev, digest, level > 4);
      if (!proven) verified = 0;
      if (level > 4 && !proven) ++mismatches;
      if (hopAddr) prev = *hopAddr;
      if (i == 0 && verified) verifiedForwarder = *GetVar(StrRef("svrname"), 0);
    }
    if (level > 1 && attack) ++mismatches;
    if (level > 3 && !daddr) {
      Chain("Missing daddr! Old client?\n");
      ++mismatches;
    }
    if (!verified) verifiedForwarder.Clear();
  }

  if (mismatches) {
    Chain("Man in Middle attack or old client detected\n");
    e->Set(MsgServer::MimAttack);
    return;
  }
  if (!token->Length() || !caller) return;

  StrBuf chain;
  if (ipaddr || daddr) {
    if (level == 1 && ipaddr && !ipaddr->Same(own)) {
      e->Set(MsgServer::ZeroconfAuth) << *ipaddr;
      return;
    }
    chain = ipaddr ? *ipaddr : *daddr;
    caller->ChainAnswers(chain);
  }

  // A client address stands only when every forwarder of the chain proved
  // itself as a service user: anyone can send the variables.
  forwarderUser = verifiedForwarder;
  if (caddr && forwarderUser.Length()) {
    if (qxtunable.Get(DT_SERVER) >= 1)
      qxdebug.printf("Forwarder set trusted client address %s\n", caddr->Text());
    clientAddress = *caddr;
  }

  int external = caller->ExternalAuth();
  if (caller->AuthenticatedRemotely()) {
    RemoteCrypto(*token, token2, chain, external, expected, e);
    return;
  }
  int expired = caller->PasswordLeft() < 0;
  if (!external && SameDigest(caller->Answer(0), *token)) {
    authState = kAuthPassword;
    if (!SecurityAtLeast3() && !expired) authResponse = expected;
    return;
  }
  int bound = SameDigest(caller->Answer(1), *token);
  if (bound || SameDigest(caller->Answer(2), *token)) {
    authState = bound ? kAuthTicketBound : kAuthTicket;
    if (TicketValidity() > 0 && !expired) authResponse = expected;
    return;
  }
  if (token2 && !external && SameDigest(caller->Answer(0), *token2)) {
    authState = kAuthPassword;
    if (!SecurityAtLeast3() && !expired) authResponse = expected;
  }
}

// The authentication server holds the answers: it says which one the
// client gave, and this server's own rules decide whether that will do.
void Rh::RemoteCrypto(const StrPtr& token, const StrPtr* token2, const StrPtr& chain,
                      int external, const StrPtr& expected, Error* e) {
  DmRemoteAuthVerdict v;
  caller->CheckRemoteAnswer(token, token2, chain, v, e);
  if (e->Test()) return;
  int expired = caller->PasswordLeft() < 0;
  if (v.matched == DmRemoteAuthVerdict::kPassword && !external) {
    authState = kAuthPassword;
    if (!SecurityAtLeast3() && !expired) authResponse = expected;
  } else if (v.matched == DmRemoteAuthVerdict::kTicket ||
             v.matched == DmRemoteAuthVerdict::kTicketBound) {
    authState = v.matched == DmRemoteAuthVerdict::kTicketBound ? kAuthTicketBound : kAuthTicket;
    if (TicketValidity() > 0 && !expired) authResponse = expected;
  }
}
