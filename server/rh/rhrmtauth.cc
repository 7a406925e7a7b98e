// "rmt-Auth": this server as the authentication server of others. The
// asking server proves itself as its service user ("serviceUser"); "user"
// names the user it asks about. The answers that would prove that user
// never leave this server: the first request gets the challenge with the
// user's type, groups and protections, and the client's answer to it comes
// back ("response") on the same connection to learn which answer it was.

#include <memory>

#include "net/qxtag.h"
#include "server/db/dbarray.h"
#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmexternal.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtwords.h"
#include "server/rh/rh.h"
#include "server/rh/rhauth.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhremote.h"
#include "support/error.h"
#include "support/handler.h"
#include "support/msgserver.h"

namespace {

constexpr long long kSvcRmtAuth = 0x200;
const char kPendingHandle[] = "rmtauth";
// Authenticated as the login command would be.
const char kAsLogin[] = "user-login";

// The user whose challenge waits for its answer, with the answers.
class PendingAuth : public LastChance {
 public:
  std::unique_ptr<DmCaller> subject;
};

void DropPending(Rh* rh) {
  StrRef name(kPendingHandle);
  Handler* h = rh->handles->Find(&name);
  if (h && h->lastChance) delete h->lastChance;
}

void KeepPending(Rh* rh, std::unique_ptr<DmCaller> subject) {
  StrRef name(kPendingHandle);
  PendingAuth* p = new PendingAuth;
  p->subject = std::move(subject);
  Error e;
  rh->handles->Install(&name, p, &e);
  if (e.Test()) delete p;
}

// The waiting user's context, given once.
std::unique_ptr<DmCaller> TakePending(Rh* rh, const StrPtr& user) {
  StrRef name(kPendingHandle);
  Handler* h = rh->handles->Find(&name);
  PendingAuth* p = h ? dynamic_cast<PendingAuth*>(h->lastChance) : nullptr;
  if (!p) return nullptr;
  std::unique_ptr<DmCaller> subject = std::move(p->subject);
  delete p;
  if (subject && !(subject->User().USuser == user)) return nullptr;
  return subject;
}

void PutNumbered(Rh* rh, const char* name, DbArray* rows, int table) {
  DbSchema* layout = DmtTableList()[table].schema;
  for (int i = 0; rows && i < rows->Count(); ++i) {
    StrBuf packed;
    layout->Put(rows->Get(i), packed);
    rh->SetVar(StrRef(name), i, packed);
  }
}

int Matched(DmCaller& s, const StrPtr& response, const StrPtr* response2) {
  if (RhSameSecret(s.Answer(0), response)) return DmRemoteAuthVerdict::kPassword;
  if (RhSameSecret(s.Answer(1), response)) return DmRemoteAuthVerdict::kTicketBound;
  if (RhSameSecret(s.Answer(2), response)) return DmRemoteAuthVerdict::kTicket;
  if (response2 && RhSameSecret(s.Answer(0), *response2)) return DmRemoteAuthVerdict::kPassword;
  return DmRemoteAuthVerdict::kNone;
}

int TicketValidity(const DmCaller& s) {
  const DmrUser& u = s.User();
  if (!u.USticket.Length()) return 0;
  if (!u.USenddate) return 1;
  return s.TicketLeft() > 0 ? 1 : -1;
}

}  // namespace

void rmtAuth(Rh* rh, Error* e) {
  StrPtr* user = rh->GetVar("user", e);
  StrPtr* peer = rh->GetVar("peer", e);
  StrPtr* client = rh->GetVar(QXTag::v_client, e);
  StrPtr* getFlag = rh->GetVar("getFlag", e);
  StrPtr* confirm = rh->GetVar("confirm", e);
  if (e->Test() || !RhRemoteServiceOffered(rh, kSvcRmtAuth, e)) return;
  // The command's own messages replace this one's variables.
  StrBuf subjectName(*user), address(*peer), clientName(*client), func(*confirm);
  int use = *getFlag == "use";
  StrPtr* a = rh->GetVar("app");
  StrBuf app(a ? static_cast<const StrPtr&>(*a) : StrRef(""));
  StrPtr* r = rh->GetVar("response");
  StrPtr* r2 = rh->GetVar("response2");
  StrPtr* c = rh->GetVar("chain");
  bool check = r != nullptr, second = r2 != nullptr;
  StrBuf response(check ? static_cast<const StrPtr&>(*r) : StrRef(""));
  StrBuf response2(second ? static_cast<const StrPtr&>(*r2) : StrRef(""));
  StrBuf chain(c ? static_cast<const StrPtr&>(*c) : StrRef(""));

  // The command is the caller's: its start proves the service user.
  StrPtr* svc = rh->GetVar("serviceUser");
  if (!svc || !svc->Length()) {
    e->Set(MsgServer::RemoteNeedsServiceUser);
    return;
  }
  StrRef caller(svc->Text(), svc->Length());
  StrPtrDict* vars = rh->GetRecvBuffer()->GetVars();
  vars->RemoveVar(StrRef("user"));
  vars->SetVar(StrRef("user"), caller);
  if (!RhStartRemoteFunction(rh, 0, 0, nullptr, e)) return;

  if (check) {
    std::unique_ptr<DmCaller> subject = TakePending(rh, subjectName);
    DmRemoteAuthVerdict v;
    if (subject) {
      if (chain.Length()) subject->ChainAnswers(chain);
      v.matched = Matched(*subject, response, second ? &response2 : nullptr);
      v.ticketValid = TicketValidity(*subject);
      v.passwordExpired = subject->PasswordLeft() < 0;
    }
    RhWipe(response);
    RhWipe(response2);
    rh->SetVar("authState", v.matched);
    rh->SetVar("ticketValid", v.ticketValid);
    if (v.passwordExpired) rh->SetVar("passwordExpired", "");
    rh->Invoke(func.Text());
    rh->EndCommand(e);
    return;
  }

  // A new challenge replaces one still waiting.
  DropPending(rh);
  DmServer* server = rh->GetServer();
  std::unique_ptr<DmCaller> subject(new DmCaller);
  subject->Authenticate(rh->GetDm(), use ? 2 : 0, server, subjectName, address, clientName, app,
                        StrRef(kAsLogin), server->ServerKey(), server->AuthTriggerKinds(),
                        nullptr, e);
  if (e->Test()) return;

  const DmrUser& u = subject->User();
  rh->SetVar("token0", subject->Token());
  rh->SetVar("ticketx", subject->TicketLeft());
  rh->SetVar("strength", u.USstrength > 0 ? 1 : 0);
  rh->SetVar("jobview", u.USjobview);
  rh->SetVar("usertype", DmtFmtUserLevel(&u.UStype));
  if (const StrPtr* sa = rh->ServerAddress()) rh->SetVar("serverAddress", *sa);
  PutNumbered(rh, "group", subject->Groups(), kDmtTabGroup);
  PutNumbered(rh, "protect", subject->Protections(), kDmtTabProtect);
  rh->Invoke(func.Text());
  if (subject->Token().Length()) KeepPending(rh, std::move(subject));
  rh->EndCommand(e);
}
