#include "client/clientprompt.h"

#include <string.h>

#include <vector>

#include "client/client.h"
#include "client/clientuser.h"
#include "net/nettransport.h"
#include "net/qxtag.h"
#include "support/charset.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/mangle.h"
#include "support/md5.h"
#include "support/msgclient.h"
#include "support/msgsupp.h"
#include "support/runcommand.h"
#include "support/strops.h"
#include "support/ticket.h"
#include "support/transdict.h"

namespace {

// Server levels from which the saved password digest takes part, and from
// which the peer address is hashed into answers.
const int kLevelSavedDigest = 20;
const int kLevelPeerAddress = 29;
// Longest password the "truncate" servers look at.
const int kTruncateBytes = 16;
// Most single-sign-on output sent to the server.
const int kMaxSsoOutput = 0x20000;
const char kUnset[] = "unset";
// The ticket user of a "client-SetPassword" without "user".
const char kAnyUser[] = "******";
// What a secret without a translation is shown as.
const char kMasked[] = "******";

void Digest(StrBuf& out, const StrPtr& a, const StrPtr* b = nullptr, const StrPtr* c = nullptr) {
  MD5 md5;
  md5.Update(a);
  if (b) md5.Update(*b);
  if (c) md5.Update(*c);
  md5.Final(out);
}

// The numeric peer address with its port, or null when there is none.
const StrPtr* PeerAddress(Client* client) {
  StrPtr* p = client->GetPeerAddress(NetTransport::AF_PORT);
  if (!p || !p->Length() || *p == "unknown") return nullptr;
  return p;
}

// The output dictionary's converter to the server's UTF-8, or null when
// nothing is translated.
CharSetCvt* ToServer(Client* client) {
  TransDict* t = dynamic_cast<TransDict*>(client->GetTranslated());
  return t ? t->ToCvt() : nullptr;
}

// Converts text in place; false, and the text left alone, when it cannot
// be converted.
bool ToUtf8(CharSetCvt* cvt, StrBuf& text) {
  int len = 0;
  cvt->ResetErr();
  const char* out = cvt->FastCvt(text.Text(), text.Length(), &len);
  if (!out) return false;
  StrBuf copy;
  copy.Set(out, len);
  text.Set(copy);
  return true;
}

// A value without a translation, named by its variable; a secret is not
// shown, not even in hexadecimal.
void NoTranslation(const char* var, const StrPtr& value, bool secret, Error* e) {
  StrBuf shown;
  if (secret) shown.Set(kMasked);
  else StrOps::OtoX(value, shown);
  e->Set(MsgClient::NoTransParm) << var << shown;
}

void Truncate(StrBuf& text) {
  if (text.Length() > kTruncateBytes) {
    text.SetLength(kTruncateBytes);
    text.Terminate();
  }
}

bool Contains(const StrPtr& text, const char* word) { return strstr(text.Text(), word) != nullptr; }


// The first line of the form that the converter (from the client's set)
// cannot read, in the error.
void UntranslatableLine(CharSetCvt* cvt, const StrPtr& form, Error* e) {
  const char* p = form.Text();
  const char* const end = form.End();
  for (int line = 1; p < end; ++line) {
    const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = nl ? nl : end;
    int len = 0;
    cvt->ResetErr();
    if (!cvt->FastCvt(p, static_cast<int>(stop - p), &len)) {
      StrBuf hex;
      StrOps::OtoX(StrRef(p, static_cast<int>(stop - p)), hex);
      e->Set(MsgClient::NoTransForm) << line << hex;
      return;
    }
    p = nl ? nl + 1 : end;
  }
  // Every line alone converts: the form as a whole is named.
  NoTranslation(QXTag::v_data, form, false, e);
}

}  // namespace

void clientPrompt(Client* client, Error* e) {
  client->NewHandler();
  StrBuf prompt;
  if (StrPtr* data = client->GetTranslated()->GetVar(QXTag::v_data, e)) prompt.Set(data);
  StrPtr* confirm = client->GetVar(QXTag::v_confirm, e);
  StrPtr* truncate = client->GetVar(QXTag::v_truncate);
  client->GetVar(QXTag::v_func);
  StrPtr* noecho = client->GetVar(QXTag::v_noecho);
  StrPtr* noprompt = client->GetVar(QXTag::v_noprompt);
  StrPtr* digest = client->GetVar(QXTag::v_digest);
  StrPtr* mangle = client->GetVar(QXTag::v_mangle);
  StrPtr* user = client->GetVar(QXTag::v_user);
  if (e->Test()) {
    if (!e->IsFatal()) client->OutputError(e);
    return;
  }
  StrBuf answerFunc(*confirm);

  StrBuf rsp;
  if (noprompt) rsp.Set(client->GetPromptResponse());
  else client->GetUi()->Prompt(prompt, rsp, noecho != nullptr, e);
  client->GetPromptResponse().Set(rsp);
  if (e->Test()) return;

  const StrPtr& zc = client->GetZeroConfPeer();
  StrRef zcDigest;
  if (!digest && !mangle && zc.Length()) {
    zcDigest.Set(zc);
    digest = &zcDigest;
  }

  StrBuf lower(prompt);
  StrOps::Lower(lower);
  const bool secret = noecho || digest || mangle || Contains(lower, "pass");
  // An answer the server's set cannot hold is never sent in another form:
  // a password tried as other bytes counts as a failed login, and a new
  // one would be stored as bytes the user can never type again.
  StrBuf converted(rsp);
  CharSetCvt* cvt = ToServer(client);
  if (cvt && !ToUtf8(cvt, converted)) {
    // Like any failed prompt, the error ends the command: the server
    // waits for an answer that will not come.
    client->GetPromptResponse().Clear();
    NoTranslation(QXTag::v_data, rsp, secret, e);
    return;
  }

  if ((!digest && !mangle) || !rsp.Length()) {
    if (rsp.Length() && (noecho || Contains(lower, "pass"))) {
      StrBuf d;
      Digest(d, rsp);
      rsp.Set(d);
    }
    client->GetTranslated()->SetVar(QXTag::v_data, rsp);
    client->Confirm(&answerFunc);
    return;
  }

  rsp.Set(converted);
  if (truncate) Truncate(rsp);

  int level = client->GetServerLevel();
  if (digest) {
    StrBuf answer;
    Digest(answer, rsp);
    if (level >= kLevelSavedDigest) client->GetPBuf().Set(answer);
    StrBuf t;
    if (digest->Length()) {
      Digest(t, answer, digest);
      answer.Set(t);
    }
    if (const StrPtr* peer = PeerAddress(client)) {
      client->SetVar(QXTag::v_daddr, *peer);
      if (level >= kLevelPeerAddress) {
        Digest(t, answer, peer);
        answer.Set(t);
      }
      if (zc.Length()) client->SetVar(QXTag::v_ipaddr, zc);
    } else if (zc.Length()) {
      Digest(t, answer, &zc);
      answer.Set(t);
      client->SetVar(QXTag::v_ipaddr, zc);
    }
    client->SetVar(QXTag::v_data, answer);
    client->Confirm(&answerFunc);
    return;
  }

  // The key of a new password: the server's value, the user and, from
  // level 20, the digest of the old password typed just before.
  StrBuf& saved = client->GetPBuf();
  bool useSaved = level >= kLevelSavedDigest && saved.Length();
  StrBuf key;
  Digest(key, *mangle, user, useSaved ? &saved : nullptr);
  if (useSaved && client->GetVar(QXTag::v_data2)) saved.Clear();
  Mangle m;
  StrBuf scrambled;
  m.In(rsp, key, scrambled, e);
  if (e->Test()) return;
  client->SetVar(QXTag::v_data, scrambled);
  client->Confirm(&answerFunc);
}

void clientSetPassword(Client* client, Error* e) {
  client->NewHandler();
  StrPtr* data = client->GetVar(QXTag::v_data, e);
  StrPtr* serverAddress = client->GetVar(QXTag::v_serverAddress);
  StrPtr* noprompt = client->GetVar(QXTag::v_noprompt);
  client->GetVar(QXTag::v_func);
  StrPtr* user = client->GetVar(QXTag::v_user);
  StrPtr* data2 = client->GetVar(QXTag::v_data2);
  StrPtr* digest = client->GetVar(QXTag::v_digest);
  StrPtr* output = client->GetVar(QXTag::v_output);
  if (e->Test()) return;

  bool sameUser = !user || !user->SCompare(client->GetUser());
  StrBuf value(*data);

  if (digest) {
    StrBuf key;
    StrBuf& saved = client->GetPBuf();
    if (sameUser && saved.Length()) {
      key.Set(saved);
    } else {
      key.Set(client->GetPassword());
      if (!StrOps::IsDigest(key)) {
        StrBuf d;
        Digest(d, key);
        key.Set(d);
      }
    }
    Mangle m;
    StrBuf mask;
    m.DoIt(*digest, key, mask, 0, 1, e);
    if (!e->Test()) m.XOR(mask, value, e);
    if (e->Test()) return;
    value.Set(mask);
  }

  client->GetPBuf().Clear();
  if (noprompt) client->GetPromptResponse().Clear();

  if (output) {
    Error msg;
    msg.Set(MsgClient::LoginPrintTicket) << value;
    client->GetUi()->Message(&msg);
    return;
  }

  if (sameUser) client->SetPassword(&value);

  StrBuf ticketUser;
  if (user) {
    ticketUser.Set(user);
    if (client->IsNocase()) StrOps::Lower(ticketUser);
  } else {
    ticketUser.Set(kAnyUser);
  }

  if (data2 && *data2 == "login") {
    StrBuf port(serverAddress ? static_cast<const StrPtr&>(*serverAddress) : client->GetPort());
    Ticket ticket(&client->GetTicketFile());
    ticket.UpdateTicket(port, ticketUser, value, 0, e);
    client->SetTicketKey(port);
  } else if (data2 && *data2 == "logout") {
    if (serverAddress) {
      Ticket ticket(&client->GetTicketFile());
      ticket.UpdateTicket(*serverAddress, ticketUser, value, 1, e);
    }
    StrBuf port(client->GetPort());
    Ticket ticket(&client->GetTicketFile());
    ticket.UpdateTicket(port, ticketUser, value, 1, e);
  } else {
    // A password that cannot be stored still works for this connection.
    Error ignored;
    client->DefinePassword(value.Text(), &ignored);
  }
}

void clientCrypto(Client* client, Error* e) {
  StrPtr* confirm = client->GetVar(QXTag::v_confirm, e);
  StrPtr* token = client->GetVar(QXTag::v_token, e);
  StrPtr* truncate = client->GetVar(QXTag::v_truncate);
  StrPtr* serverAddress = client->GetVar(QXTag::v_serverAddress);
  if (e->Test()) return;
  StrBuf answerFunc(*confirm);
  StrBuf challenge(*token);

  client->SetServerKey(serverAddress ? StrRef(*serverAddress) : StrRef(""));
  const StrPtr* peer = PeerAddress(client);
  if (peer) client->SetVar(QXTag::v_daddr, *peer);

  StrBuf passwords[2];
  passwords[0].Set(client->GetPassword());
  passwords[1].Set(client->GetPassword2());
  const StrPtr& zc = client->GetZeroConfPeer();
  int level = client->GetServerLevel();

  if (!passwords[0].Length()) {
    client->SetVar(QXTag::v_token, StrRef(""));
  } else {
    for (int pass = 0; pass < 2; ++pass) {
      StrBuf& value = passwords[pass];
      if (pass == 1 && !value.Length()) break;
      if (!StrOps::IsDigest(value)) {
        if (CharSetCvt* cvt = ToServer(client)) {
          // Other bytes would only be a wrong password tried.
          if (!ToUtf8(cvt, value)) {
            NoTranslation(QXTag::v_password, value, true, e);
            return;
          }
        } else if (truncate) {
          Truncate(value);
        }
        StrBuf d;
        Digest(d, value);
        value.Set(d);
      }
      StrBuf response, t;
      Digest(response, challenge, &value);
      if (level >= kLevelPeerAddress && peer) {
        Digest(t, response, peer);
        response.Set(t);
      } else if (level < kLevelPeerAddress && zc.Length()) {
        Digest(t, response, &zc);
        response.Set(t);
      }
      client->SetVar(pass == 0 ? QXTag::v_token : QXTag::v_token2, response);
    }
    if (zc.Length()) client->SetVar(QXTag::v_ipaddr, zc);
  }
  client->Invoke(answerFunc.Text());
}

void clientSingleSignon(Client* client, Error* e) {
  StrPtr* confirm = client->GetVar(QXTag::v_confirm, e);
  if (e->Test()) {
    if (!e->IsFatal()) client->OutputError(e);
    return;
  }
  StrBuf answerFunc(*confirm);
  StrBuf command(client->GetLoginSSO());
  if (command == kUnset) {
    client->SetVar(QXTag::v_status, StrRef(kUnset));
    client->SetVar(QXTag::v_sso, StrRef(""));
  } else {
    // Words first, then the server's values into each word: a value can
    // never add arguments or reach a shell.
    std::vector<char*> words(static_cast<size_t>(command.Length()) / 2 + 2);
    StrBuf tmp;
    int n = StrOps::Words(tmp, command.Text(), words.data(), static_cast<int>(words.size()));
    RunArgv args;
    for (int i = 0; i < n; ++i) {
      StrBuf word;
      StrOps::Expand(word, StrRef(words[static_cast<size_t>(i)]), *client);
      args.AddArg(word);
    }
    RunCommandIo io;
    StrBuf out;
    int status = io.Run(args, StrRef(""), out, e);
    if (out.Length() > kMaxSsoOutput) {
      out.SetLength(kMaxSsoOutput);
      out.Terminate();
    }
    client->SetVar(QXTag::v_status, StrRef(status != 0 || e->Test() ? "fail" : "pass"));
    client->SetVar(QXTag::v_sso, out);
  }
  client->Confirm(&answerFunc);
}

void clientInputData(Client* client, Error* e) {
  client->NewHandler();
  StrPtr* confirm = client->GetVar(QXTag::v_confirm, e);
  if (e->Test()) return;
  StrBuf answerFunc(*confirm);
  StrBuf data;
  client->GetUi()->InputData(&data, e);
  if (e->Test()) return;
  client->GetTranslated()->SetVar(QXTag::v_data, data);
  // A form sent without its text would fail for a reason that is not the
  // real one: the command ends here, naming the line.
  if (client->LastSetFailed()) {
    UntranslatableLine(static_cast<TransDict*>(client->GetTranslated())->ToCvt(), data, e);
    return;
  }
  client->Confirm(&answerFunc);
}

void clientEditData(Client* client, Error* e) {
  StrPtr* data = client->GetVar(QXTag::v_data, e);
  StrPtr* confirm = client->GetVar(QXTag::v_confirm);
  StrPtr* decline = client->GetVar(QXTag::v_decline);
  StrPtr* compare = client->GetVar(QXTag::v_compare);
  if (e->Test()) return;
  StrBuf text(*data);

  FileSys* f = client->GetUi()->File(FileUnicode);
  if (!f) return;
  f->contentCharSet = client->ContentCharset();
  f->isTemp = 1;
  f->MakeGlobalTemp();
  if (confirm) f->perms = PermReadWrite;
  f->Translator(client->GetDialogFromUtf8());
  f->WriteFile(&text, e);
  if (!e->Test()) client->GetUi()->Edit(f, e);
  CharSetCvt* toUtf8 = client->GetDialogToUtf8();
  f->Translator(toUtf8);
  StrBuf edited;
  if (!e->Test()) f->ReadFile(&edited, e);
  // A form the set cannot read is named by its line, as one given on
  // standard input is: the temporary file it was edited in is gone.
  if (toUtf8 && (e->CheckId(MsgSupp::NoTrans) || e->CheckId(MsgSupp::PartialCharFile))) {
    Error raw;
    StrBuf bytes;
    f->Translator(nullptr);
    f->ReadFile(&bytes, &raw);
    if (!raw.Test()) {
      e->Clear();
      UntranslatableLine(toUtf8, bytes, e);
    }
  }
  // The form may hold secrets: the temporary copy never outlives the edit.
  f->Cleanup();
  delete f;

  const StrPtr* answer = e->Test() ? decline : confirm;
  if (answer) {
    StrBuf answerFunc(*answer);
    if (compare) {
      bool same = edited.Length() == text.Length() &&
                  !memcmp(edited.Text(), text.Text(), static_cast<size_t>(text.Length()));
      client->SetVar(QXTag::v_compare, StrRef(same ? "same" : "diff"));
    }
    client->SetVar(QXTag::v_data, edited);
    client->Confirm(&answerFunc);
  }
  client->OutputError(e);
}
