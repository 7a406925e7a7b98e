/*
 * Turns a message id into text for the client: Rh::FormatMessage goes through the translator that
 * SetLanguage made, whose Lookup reads db.message, and uses RhBuiltinText when there is no
 * translator or no row.
 */
#include "server/rh/rhtranslate.h"

#include "net/qxtag.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/rh/rh.h"
#include "support/error.h"

void RhBuiltinText(const ErrorId& id, StrBuf& text) {
  Error m;
  m.Set(id);
  text.Clear();
  m.Fmt(text);
}

void MessageTranslator::Lookup(const ErrorId& id, StrBuf& text, Error* e) {
  DbQuery q(tables);
  DbTable* messages = q.GetDb(kDmtTabMessage, 1);
  if (!q.LockAll(e)) return;
  DmrMessage row;
  row.MSlang = language;
  row.MSid = id.UniqueCode();
  if (messages->Get(Rec(&row), e)) {
    text = row.MSmsg;
    return;
  }
  // Get returned false: with an error set the built-in text is not used and text stays as it was;
  // without one there is simply no row.
  if (e->Test()) return;
  RhBuiltinText(id, text);
}

void RhSpecMsg::Format(const ErrorId& id, StrBuf& text, Error*) { rh->FormatMessage(id, text); }

void Rh::SetLanguage() {
  // Deleted and nulled first, so a second call frees the earlier translator and a client without a
  // language ends up with none.
  delete translator;
  translator = nullptr;
  StrPtr* language = GetVar(QXTag::v_language);
  if (language && dm) translator = new MessageTranslator(*language, dm->Tables());
}

void Rh::FormatMessage(const ErrorId& id, StrBuf& text) {
  if (!translator) {
    RhBuiltinText(id, text);
    return;
  }
  Error e;
  translator->Lookup(id, text, &e);
  if (e.Test()) LogFailure(&e);
}
