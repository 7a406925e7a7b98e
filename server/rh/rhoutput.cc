// Output to the client by its protocol level, and the signatures of the
// callbacks the server expects back.

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <string.h>
#include <sys/random.h>

#include "net/qxtag.h"
#include "server/db/dbtables.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmmaint.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/rh/rh.h"
#include "server/rh/rhloggable.h"
#include "support/error.h"
#include "support/msgos.h"
#include "support/msgserver.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

// Client protocol levels at which errors change form.
constexpr int kLevelTextErrors = 53;   // 1..53: text or marshalled, not stacks
constexpr int kLevelHandleError = 6;   // above: "client-HandleError"

// Errors of this generic code in the server's subsystem are internal faults.
constexpr int kFaultGeneric = 33;
constexpr int kServerSubsystem = 7;

constexpr int kFunc2KeyBytes = 32;

int CountFaults(const Error& e) {
  int n = 0;
  for (int i = 0; i < e.GetErrorCount(); ++i) {
    const ErrorId* id = e.GetId(i);
    if (id && id->Generic() == kFaultGeneric && id->Subsystem() == kServerSubsystem) ++n;
  }
  return n;
}

// Each field with its length in front, so that no two different field
// lists give the same bytes ("dm-X" + "12" against "dm-X1" + "2").
void AddField(StrBuf& out, const StrPtr& field) {
  out << field.Length() << ":";
  out.Append(field.Text(), field.Length());
}

// The names of the signed variables travel in this one, itself signed.
const char kSignedVar[] = "signed";

// HMAC-SHA256 keyed once per connection's key: fetching the algorithm and
// hashing the key for every callback cost more than the signing itself.
// One per thread, so connections served by threads do not share it.
class Func2Mac {
 public:
  Func2Mac() = default;
  Func2Mac(const Func2Mac&) = delete;
  Func2Mac& operator=(const Func2Mac&) = delete;
  ~Func2Mac() { Drop(); }

  bool Sign(const StrPtr& key, const StrPtr& msg, unsigned char* out, size_t* outLen) {
    if (!base || !key.Same(keyed)) Rekey(key);
    if (!base) return false;
    // Initialised without a key, HMAC starts again from the key it was
    // given: a copy of the context per callback cost more than the hash.
    return EVP_MAC_init(base, nullptr, 0, nullptr) &&
           EVP_MAC_update(base, msg.UText(), static_cast<size_t>(msg.Length())) &&
           EVP_MAC_final(base, out, outLen, EVP_MAX_MD_SIZE);
  }

 private:
  void Drop() {
    EVP_MAC_CTX_free(base);
    EVP_MAC_free(mac);
    base = nullptr;
    mac = nullptr;
    if (keyed.Length()) OPENSSL_cleanse(keyed.Text(), static_cast<size_t>(keyed.Length()));
    keyed.Clear();
  }
  void Rekey(const StrPtr& key) {
    Drop();
    mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    base = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    if (!base) return;
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    if (!EVP_MAC_init(base, key.UText(), static_cast<size_t>(key.Length()), params)) {
      Drop();
      return;
    }
    keyed.Set(key);
  }

  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* base = nullptr;
  StrBuf keyed;
};

thread_local Func2Mac func2Mac;

// Upper-case hexadecimal HMAC-SHA256 of the fields; empty without a key.
// serial: the command the callback belongs to; vars: the names and values
// of the variables the signature covers (AddField pairs), or empty.
void Func2Digest(const StrPtr& key, const StrPtr& seed, const char* name, int level,
                 int serial, const StrPtr* state, const StrPtr* text, const StrPtr& names,
                 const StrPtr& vars, StrBuf& out) {
  out.Clear();
  out.Terminate();
  if (!key.Length()) return;
  // Kept from callback to callback: it is made twice for each.
  thread_local StrBuf msg;
  msg.Clear();
  AddField(msg, seed);
  AddField(msg, StrRef(name));
  StrBuf lv;
  lv << level << "/" << serial;
  AddField(msg, lv);
  if (state) {
    AddField(msg, *state);
    AddField(msg, text ? *text : StrRef(""));
  }
  if (names.Length()) {
    AddField(msg, names);
    msg << vars;
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t macLen = 0;
  if (!func2Mac.Sign(key, msg, mac, &macLen)) return;
  StrOps::OtoX(mac, static_cast<int>(macLen), out);
}

// Error texts with every message ended by a newline.
void TextOf(const Error& e, StrBuf& data) {
  data.Clear();
  data.Terminate();
  e.Fmt(data, Error::FmtNewline);
}

}  // namespace

const StrPtr& Rh::Func2Key() {
  if (func2Key.Length()) return func2Key;
  unsigned char key[kFunc2KeyBytes];
  // The kernel's generator first: seeding the library's own in every new
  // connection's process cost about 2 ms before the first callback.
  bool ok = getrandom(key, sizeof key, 0) == static_cast<ssize_t>(sizeof key);
  if (!ok) ok = RAND_bytes(key, sizeof key) == 1;
  // Without a secret nothing is signed and every callback is refused.
  if (ok) func2Key.Set(reinterpret_cast<char*>(key), sizeof key);
  OPENSSL_cleanse(key, sizeof key);
  return func2Key;
}

void Rh::ReportError(Error* e) {
  if (e->IsEmpty()) return;
  // An outcome told after a lock set whose end undid its work (or stopped
  // writes), untold so far, is untrue: that failure is told in its place.
  Error lost;
  if (dm && e->GetSeverity() <= E_INFO && dm->Tables()->HandOutUnreported(&lost)) *e = lost;
  if (dm) dm->Tables()->NoteReported(*e);
  if (e->GetSeverity() >= E_FAILED && e->CheckId(MsgOs::Sys)) faultReported = true;
  if (DbTables::SaysNothingDone(*e)) nothingDoneSaid = true;
  // These already say where the change waits, first or below the failure
  // that stopped it (and the wrapping of a fatal one).
  if (e->HasId(MsgServer::SubmitAborted) || e->HasId(MsgServer::SubmitFailed) ||
      e->HasId(MsgServer::TriggersFailed))
    submitWaits.Clear();

  if (commandEnv) {
    RhErrorLoggable ev(this, e);
    serverState->LogEvent(ev);
  }

  if (clientLevel >= 1 && clientLevel <= kLevelTextErrors) {
    StrBuf data;
    if (e->IsInfo()) {
      e->Fmt(data);
      SetVar(QXTag::v_data, data);
      if (e->GetGeneric()) SetVar("level", e->GetGeneric());
      Invoke(QXTag::c_OutputInfo);
    } else if (clientLevel > kLevelHandleError) {
      e->Marshall0(data);
      SetVar(QXTag::v_data, data);
      Invoke(QXTag::c_HandleError);
    } else {
      if (e->IsWarning()) SetVar("warning");
      TextOf(*e, data);
      SetVar(QXTag::v_data, data);
      Invoke(QXTag::c_OutputError);
    }
  } else {
    e->Marshall1(*this);
    StrPtr* lang = GetVar(QXTag::v_language);
    if (lang && lang->Length() && dm) {
      DmrMessage row;
      row.MSlang = *lang;
      Error le;
      LoadMessageFormats(dm, row, this, *e, &le);
      if (le.Test()) LogFailure(&le);
    }
    Invoke(QXTag::c_Message);
  }

  int faults = CountFaults(*e);
  if (e->IsFatal()) {
    LogFailure(e);
    ++fatalCount;
  } else if (e->GetSeverity() == E_FAILED && faults) {
    LogFailure(e);
  } else if (e->GetSeverity() >= E_WARN && qxtunable.Get(DT_SERVER) > 3) {
    LogFailure(e);
  }
  e->Clear();
}

int Rh::ReportIfError(Error* e) {
  // A journal failure at the end of a lock set the command's work ran in
  // undid that work (or stopped writes): its outcome is that failure.
  if (dm) dm->Tables()->HandOutUnreported(e);
  if (e->GetSeverity() <= E_INFO) return 0;
  ReportError(e);
  return 1;
}

void Rh::OutputText(const StrPtr& text, const char* trans) {
  SetVar(QXTag::v_data, text);
  if (trans) SetVar(QXTag::v_trans, trans);
  Invoke(QXTag::c_OutputText);
}

void Rh::OutputErrorText(Error* e) {
  StrBuf data;
  TextOf(*e, data);
  e->Clear();
  SetVar(QXTag::v_data, data);
  Invoke(QXTag::c_OutputText);
}

void Rh::ErrorPause(Error* e) {
  StrBuf data;
  TextOf(*e, data);
  e->Clear();
  SetVar(QXTag::v_data, data);
  Invoke(QXTag::c_ErrorPause);
}

void Rh::SetErrorVar(const char* name, Error* e) {
  if (clientLevel <= kLevelTextErrors) return;
  StrPtr* lang = GetVar(QXTag::v_language);
  if (lang && lang->Length() && dm && e->GetDict()) {
    DmrMessage row;
    row.MSlang = *lang;
    Error le;
    LoadMessageFormats(dm, row, e->GetDict(), *e, &le);
    if (le.Test()) LogFailure(&le);
  }
  StrBuf packed;
  e->Marshall2(packed);
  SetVar(name, packed);
  e->Clear();
}

void Rh::SetMessageVar(const char* name, const ErrorId& id) {
  Error m;
  m.Set(id);
  SetErrorVar(name, &m);
}

void Rh::SetSignedVar(const char* name, const StrPtr& value) {
  SetVar(name, value);
  if (signedNames.Length()) signedNames << ",";
  signedNames << name;
  AddField(signedValues, StrRef(name));
  AddField(signedValues, value);
}

void Rh::SetSignedFunc2(const char* name, int state, const StrPtr* text) {
  StrBuf digest;
  StrBuf stateText;
  if (state) stateText << state;
  Func2Digest(Func2Key(), seed, name, clientLevel, userCommands, state ? &stateText : nullptr,
              text, signedNames, signedValues, digest);
  SetVar(QXTag::v_func2, digest);
  if (signedNames.Length()) SetVar(kSignedVar, signedNames);
  signedNames.Clear();
  signedValues.Clear();
}

void Rh::CheckSignedFunc2(const char* name, Error* e) {
  StrPtr* func2 = GetVar(QXTag::v_func2, e);
  if (!func2) return;
  StrPtr* state = GetVar(QXTag::v_state);
  StrPtr* user = GetVar(QXTag::v_user);
  StrBuf names, values;
  if (StrPtr* list = GetVar(kSignedVar)) {
    names = *list;
    const char* p = names.Text();
    const char* end = p + names.Length();
    while (p < end) {
      const char* comma = strchr(p, ',');
      if (!comma) comma = end;
      StrBuf var;
      var.Set(p, static_cast<int>(comma - p));
      StrPtr* value = GetVar(var);
      if (!value) {
        e->Set(MsgServer::IllegalCommand);
        return;
      }
      AddField(values, var);
      AddField(values, *value);
      p = comma + 1;
    }
  }
  StrBuf want;
  Func2Digest(Func2Key(), seed, name, clientLevel, userCommands, state, user, names, values,
              want);
  if (!want.Length() || want.Length() != func2->Length() ||
      CRYPTO_memcmp(want.Text(), func2->Text(), static_cast<size_t>(want.Length())) != 0)
    e->Set(MsgServer::IllegalCommand);
}

bool Rh::IsSignedVar(const char* name) {
  StrPtr* list = GetVar(kSignedVar);
  if (!list) return false;
  size_t n = strlen(name);
  const char* p = list->Text();
  const char* end = p + list->Length();
  while (p < end) {
    const char* comma = strchr(p, ',');
    if (!comma) comma = end;
    if (static_cast<size_t>(comma - p) == n && !memcmp(p, name, n)) return true;
    p = comma + 1;
  }
  return false;
}

void Rh::ResendClientVars() {
  static const char* const names[] = {QXTag::v_client, QXTag::v_cwd,     QXTag::v_os,
                                      QXTag::v_user,   QXTag::v_unicode, QXTag::v_language};
  for (const char* n : names)
    if (StrPtr* v = GetVar(n)) SetVar(n, *v);
}

void Rh::SetServerAddress() {
  if (const StrPtr* a = ServerAddress()) SetVar("serverAddress", *a);
}
