#include <cstring>
#include <memory>

#include "client/client.h"
#include "client/clientdigestqueue.h"
#include "client/clientdispatch.h"
#include "client/clientfile.h"
#include "client/clientprompt.h"
#include "client/clientprotocol.h"
#include "client/clientreconcile.h"
#include "client/clientresolve.h"
#include "client/clientsendfile.h"
#include "client/clientuser.h"
#include "net/qxtag.h"
#include "support/error.h"
#include "support/msgclient.h"
#include "support/transdict.h"

namespace {

// The dispatcher calls with the Rpc; every connection it serves for these
// functions is a Client.
template <void (*F)(Client*, Error*)>
void Call(Rpc* rpc, Error* e) {
  F(static_cast<Client*>(rpc), e);
}

// Reports what a handler found below fatal; a fatal error stays for the
// error handler.
void Report(Client* client, Error* e) {
  if (!e->IsFatal()) client->OutputError(e);
}

// The names (comma-separated) of a call's variables that hold content
// bytes of a type the server does not translate; not among the shared
// protocol words.
const char kUntranslatedVar[] = "untranslated";

// The names (comma-separated) of a call's variables that hold content of
// a type the server translates: shown only whole in the client's set, as
// print shows a file; not among the shared protocol words either.
const char kContentVar[] = "content";

// Calls f with each name of a comma-separated list until it returns true;
// whether one did.
template <class F>
bool AnyListed(const StrPtr& names, F f) {
  const char* p = names.Text();
  const char* end = p + names.Length();
  while (p < end) {
    const char* comma = static_cast<const char*>(memchr(p, ',', static_cast<size_t>(end - p)));
    const char* stop = comma ? comma : end;
    if (f(StrRef(p, static_cast<int>(stop - p)))) return true;
    p = stop + 1;
  }
  return false;
}

// A call's variables as the program reads them: translated, but those the
// server names are the bytes as sent (as a sync writes them), and the
// lists themselves are left out.
class UntranslatedVars : public StrDict {
 public:
  UntranslatedVars(StrDict* translated, StrDict* sent, const StrPtr& names)
      : translated(translated), sent(sent), names(names) {}

  StrPtr* VGetVar(const StrPtr& var) override {
    return (Listed(var) ? sent : translated)->GetVar(var);
  }
  int VGetVarX(int i, StrRef& var, StrRef& val) override {
    for (int j = 0; translated->GetVar(j, var, val); ++j) {
      if (var == kUntranslatedVar || var == kContentVar) continue;
      if (i--) continue;
      if (Listed(var))
        if (StrPtr* as = sent->GetVar(var)) val.Set(as->Text(), as->Length());
      return 1;
    }
    return 0;
  }

 private:
  bool Listed(const StrPtr& var) const {
    return AnyListed(names, [&](const StrPtr& name) { return name == var; });
  }

  StrDict* translated;
  StrDict* sent;
  StrBuf names;
};

// Whether the content the server named in the call has text in the
// client's set; the first value that has none fails the command as print
// fails on its data, and the call shows nothing in other bytes.
bool ContentTranslates(Client* client) {
  StrPtr* names = client->GetVar(kContentVar);
  TransDict* t = dynamic_cast<TransDict*>(client->GetTranslated());
  if (!names || !t) return true;
  const StrBuf listed(*names);
  return !AnyListed(listed, [&](const StrPtr& name) {
    if (!client->GetVar(name)) return false;
    Error e;
    if (t->GetVar(name, &e)) return false;
    client->OutputError(&e);
    return true;
  });
}

}  // namespace

const RpcDispatch clientDispatch[] = {
    {QXTag::c_OpenFile, Call<clientOpenFile>},
    {QXTag::c_OpenDiff, Call<clientOpenFile>},
    {QXTag::c_WriteFile, Call<clientWriteFile>},
    {QXTag::c_WriteDiff, Call<clientWriteFile>},
    {QXTag::c_CloseFile, Call<clientCloseFile>},
    {QXTag::c_CloseDiff, Call<clientCloseFile>},
    {QXTag::c_DeleteFile, Call<clientDeleteFile>},
    {QXTag::c_ChmodFile, Call<clientChmodFile>},
    {QXTag::c_MoveFile, Call<clientMoveFile>},
    {QXTag::c_SendFile, Call<clientSendFile>},
    {QXTag::c_CheckFile, Call<clientCheckFile>},
    {QXTag::c_OpenMerge2, Call<clientOpenMerge>},
    {QXTag::c_OpenMerge3, Call<clientOpenMerge>},
    {QXTag::c_WriteMerge, Call<clientWriteMerge>},
    {QXTag::c_CloseMerge, Call<clientCloseMerge>},
    {QXTag::c_UndoMerge, Call<clientUndoMerge>},
    {QXTag::c_ActionResolve, Call<clientActionResolve>},
    {QXTag::c_ScanDir, Call<clientScanDir>},
    {QXTag::c_ReconcileEdit, Call<clientReconcileEdit>},
    {QXTag::c_ReconcileAdd, Call<clientReconcileAdd>},
    {QXTag::c_ReconcileFlush, Call<clientReconcileFlush>},
    {QXTag::c_Progress, Call<clientProgress>},
    {QXTag::c_ErrorPause, Call<clientErrorPause>},
    {QXTag::c_HandleError, Call<clientHandleError>},
    {QXTag::c_Message, Call<clientMessage>},
    {QXTag::c_OutputError, Call<clientOutputError>},
    {QXTag::c_OutputInfo, Call<clientOutputInfo>},
    {QXTag::c_OutputData, Call<clientOutputInfo>},
    {QXTag::c_OutputText, Call<clientOutputText>},
    {QXTag::c_OutputBinary, Call<clientOutputBinary>},
    {QXTag::c_FstatInfo, Call<clientFstatInfo>},
    {QXTag::c_Ack, Call<clientAck>},
    {QXTag::c_Ping, Call<clientPing>},
    {QXTag::c_Prompt, Call<clientPrompt>},
    {QXTag::c_SetPassword, Call<clientSetPassword>},
    {QXTag::c_Crypto, Call<clientCrypto>},
    {QXTag::c_SSO, Call<clientSingleSignon>},
    {QXTag::c_InputData, Call<clientInputData>},
    {QXTag::c_EditData, Call<clientEditData>},
    {QXTag::p_protocol, Call<clientProtocol>},
    {QXTag::p_errorHandler, Call<clientFatalError>},
    {nullptr, nullptr},
};

void clientOutputInfo(Client* client, Error* e) {
  client->NewHandler();
  StrPtr* data = client->GetTranslated()->GetVar(QXTag::v_data, e);
  StrPtr* level = client->GetVar(QXTag::v_level);
  if (e->Test()) {
    Report(client, e);
    return;
  }
  char lv = level && level->Length() ? level->Text()[0] : '0';
  client->GetUi()->OutputInfo(lv, data->Text());
}

void clientOutputError(Client* client, Error* e) {
  client->NewHandler();
  StrPtr* data = client->GetTranslated()->GetVar(QXTag::v_data, e);
  // A message sent as a warning is shown but does not fail the command.
  if (!client->GetVar(QXTag::v_warning)) client->AddErrors();
  if (!e->Test()) client->GetUi()->OutputError(data->Text());
  Report(client, e);
}

void clientOutputText(Client* client, Error* e) {
  client->NewHandler();
  StrPtr* trans = client->GetVar(QXTag::v_trans);
  StrDict* from = trans && StrPtr::Same(trans, "no") ? static_cast<StrDict*>(client)
                                          : client->GetTranslated();
  StrPtr* data = from->GetVar(QXTag::v_data, e);
  if (e->Test()) {
    Report(client, e);
    return;
  }
  client->GetUi()->OutputText(data->Text(), data->Length());
}

void clientOutputBinary(Client* client, Error* e) {
  StrPtr* data = client->GetVar(QXTag::v_data, e);
  if (e->Test()) return;
  client->GetUi()->OutputBinary(data->Text(), data->Length());
}

void clientFstatInfo(Client* client, Error*) {
  client->NewHandler();
  if (!ContentTranslates(client)) return;
  StrPtr* names = client->GetVar(kUntranslatedVar);
  if (names || client->GetVar(kContentVar)) {
    UntranslatedVars vars(client->GetTranslated(), client, names ? *names : StrRef(""));
    client->GetUi()->OutputStat(&vars);
    return;
  }
  client->GetUi()->OutputStat(client->GetTranslated());
}

void clientMessage(Client* client, Error*) {
  client->NewHandler();
  if (!ContentTranslates(client)) return;
  StrDict* from = client;
  TransDictQues* ques = nullptr;
  if (TransDict* t = dynamic_cast<TransDict*>(client->GetTranslated())) {
    ques = new TransDictQues(t->GetDict(), t->FromCvt());
    from = ques;
  }
  std::unique_ptr<UntranslatedVars> sent;
  if (StrPtr* names = client->GetVar(kUntranslatedVar)) {
    sent.reset(new UntranslatedVars(from, client, *names));
    from = sent.get();
  }
  Error msg;
  msg.UnMarshall1(*from);
  if (msg.IsError()) client->AddErrors();
  client->GetUi()->Message(&msg);
  delete ques;
}

void clientHandleError(Client* client, Error* e) {
  client->NewHandler();
  StrPtr* data = client->GetTranslated()->GetVar(QXTag::v_data, e);
  if (e->Test()) {
    Report(client, e);
    return;
  }
  Error err;
  err.UnMarshall0(*data);
  if (err.IsError()) client->AddErrors();
  client->GetUi()->HandleError(&err);
  client->GetPromptResponse().Clear();
}

void clientErrorPause(Client* client, Error* e) {
  client->NewHandler();
  StrPtr* data = client->GetTranslated()->GetVar(QXTag::v_data, e);
  if (e->Test()) return;
  client->GetUi()->ErrorPause(data->Text(), e);
}

void clientAck(Client* client, Error* e) {
  StrPtr* confirm = client->GetVar(QXTag::v_confirm, e);
  StrPtr* decline = client->GetVar(QXTag::v_decline);
  StrPtr* handle = client->GetVar(QXTag::v_handle);
  if (e->Test()) return;
  // After the files of a sync still being placed: answered in its turn.
  if (ClientDigestQueue* q = client->PlacingQueue()) {
    if (!q->Empty()) {
      const bool named = handle != nullptr;
      StrBuf name(named ? *handle : StrRef(""));
      q->AnswerInTurn(confirm ? *confirm : StrRef(""), decline ? *decline : StrRef(""),
                      [client, named, name] {
                        return named && client->GetHandlers()->AnyErrors(&name);
                      });
      return;
    }
  }
  StrPtr* answer = handle && client->GetHandlers()->AnyErrors(handle) ? decline : confirm;
  if (answer == confirm) clientNameKept(client);
  if (answer) {
    // Confirm builds a new message; the name must survive that.
    StrBuf func(*answer);
    client->Confirm(&func);
  }
}

void clientFatalError(Client* client, Error* e) {
  e->Set(MsgClient::Fatal);
  client->AddErrors();
  client->AddFatals();
  if (ClientUser* ui = client->GetUi()) ui->HandleError(e);
  client->GetPBuf().Clear();
  client->GetPromptResponse().Clear();
  client->SetEndDispatch();
}
