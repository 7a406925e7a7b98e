/*
 * Applies the server's protocol values to the client, echoes a ping with a payload of the
 * requested size, and drives progress indicators over several messages. The first two finish
 * within one call. A progress indicator outlives its message: it is stored in the connection's
 * Handlers table under the server's handle, found again there by later messages, and freed when
 * "done" arrives.
 */
#include "client/clientprotocol.h"

#include <cstring>

#include "client/client.h"
#include "client/clientprogress.h"
#include "client/clientuser.h"
#include "net/qxtag.h"
#include "support/error.h"
#include "support/handler.h"

namespace {

// Keeps one server-driven progress indicator alive between calls.
class ProgressHandle : public LastChance {
 public:
  // Takes ownership of p, so deleting the handle also deletes the indicator.
  explicit ProgressHandle(ClientProgress* p) : progress(p) {}
  ~ProgressHandle() override { delete progress; }

  ClientProgress* progress;
};

// Protocol words of these handlers only.
const char kDmPing[] = "dm-Ping";
const char kUnits[] = "units";
const char kTotal[] = "total";
const char kUpdate[] = "update";
const char kDone[] = "done";

int Num(const StrPtr* s) { return s ? s->Atoi() : 0; }

}  // namespace

void clientProtocol(Client* client, Error*) {
  if (StrPtr* v = client->GetVar(QXTag::v_xfiles)) client->SetXfiles(v->Atoi());
  StrPtr* server = client->GetVar(QXTag::v_server2);
  if (!server) server = client->GetVar(QXTag::v_server);
  if (server) client->SetServerLevel(server->Atoi());
  // Presence alone counts here and for unicode, so a message without the variable turns the
  // setting off. The numeric values keep their earlier setting when absent.
  client->SetNocase(client->GetVar(QXTag::v_nocase) ? 1 : 0);
  if (StrPtr* v = client->GetVar(QXTag::v_security)) client->SetSecurity(v->Atoi());
  client->SetServerUnicode(client->GetVar(QXTag::v_unicode) ? 1 : 0);
}

void clientPing(Client* client, Error* e) {
  StrPtr* fileSize = client->GetVar(QXTag::v_fileSize);
  StrPtr* time = client->GetVar(QXTag::v_time);
  StrPtr* value = client->GetVar(QXTag::v_value);
  StrPtr* blockCount = client->GetVar(QXTag::v_blockCount);
  StrPtr* token = client->GetVar(QXTag::v_token);
  StrPtr* tag = client->GetVar(QXTag::v_tag);
  if (e->Test()) return;

  if (fileSize) {
    long long n = fileSize->Atoi64();
    // Clamped both ways before the cast to int: 5000000 becomes 1000000, and -3 becomes 0.
    if (n > kPingMaxPayload) n = kPingMaxPayload;
    if (n < 0) n = 0;
    StrBuf payload;
    char* p = payload.Alloc(static_cast<int>(n));
    std::memset(p, 'b', static_cast<size_t>(n));
    payload.Terminate();
    client->SetVar(QXTag::v_desc, payload);
  }

  // Echoed as received, not as clamped: a request for 5000000 returns that number with a
  // 1000000-byte payload.
  if (fileSize) client->SetVar(QXTag::v_fileSize, fileSize);
  if (value) client->SetVar(QXTag::v_value, value);
  if (blockCount) client->SetVar(QXTag::v_blockCount, blockCount);
  if (token) client->SetVar(QXTag::v_token, token);
  if (tag) client->SetVar(QXTag::v_tag, tag);
  if (time) client->SetVar(QXTag::v_time, time);
  client->Invoke(kDmPing);
}

void clientProgress(Client* client, Error* e) {
  client->NewHandler();
  StrPtr* handle = client->GetVar(QXTag::v_handle, e);
  if (e->Test()) return;

  Handlers* handlers = client->GetHandlers();
  Handler* h = handlers->Find(handle);
  ProgressHandle* ph = h ? dynamic_cast<ProgressHandle*>(h->lastChance) : nullptr;
  ClientProgress* progress = ph ? ph->progress : nullptr;
  if (!progress) {
    ClientUser* ui = client->GetUi();
    progress = ui ? ui->CreateProgress(Num(client->GetVar(QXTag::v_type))) : nullptr;
    // Nothing has been installed yet, so a later message with this handle tries to create the
    // indicator again.
    if (!progress) return;
  }

  if (StrPtr* desc = client->GetVar(QXTag::v_desc))
    progress->Description(desc, Num(client->GetVar(kUnits)));
  if (StrPtr* total = client->GetVar(kTotal)) progress->Total(static_cast<long>(total->Atoi64()));
  if (StrPtr* update = client->GetVar(kUpdate)) progress->Update(static_cast<long>(update->Atoi64()));

  if (StrPtr* done = client->GetVar(kDone)) {
    // A "done" of 0 is passed on as 1, any other number as 2.
    progress->Done(done->Atoi() == 0 ? 1 : 2);
    // An indicator finished in its first message has no handle yet and is deleted directly.
    if (ph) delete ph;
    else delete progress;
    return;
  }

  if (ph) return;
  ph = new ProgressHandle(progress);
  handlers->Install(handle, ph, e);
  // The handle already owns the indicator, so this frees both.
  if (e->Test()) delete ph;
}
