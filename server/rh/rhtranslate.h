// Messages in the client's language: MessageTranslator renders a catalogue
// message from the db.message row of its language, or from the built-in
// text when there is none; RhSpecMsg lends the request handler's rendering
// to the spec forms. The translator borrows the table set; one thread.

#ifndef QX_SERVER_RH_RHTRANSLATE_H
#define QX_SERVER_RH_RHTRANSLATE_H

#include "server/dm/dmspecmgr.h"
#include "support/strbuf.h"

class DbTables;
class Error;
class Rh;
struct ErrorId;

class MessageTranslator {
 public:
  MessageTranslator(const StrPtr& language, DbTables* tables)
      : language(language), tables(tables) {}

  // The message's text in the language. When db.message cannot be locked,
  // text is left as it was and e is set.
  void Lookup(const ErrorId& id, StrBuf& text, Error* e);
  const StrPtr& Language() const { return language; }

 private:
  StrBuf language;
  DbTables* tables;
};

// The built-in text of a message, without its arguments.
void RhBuiltinText(const ErrorId& id, StrBuf& text);

class RhSpecMsg : public DmSpecMsg {
 public:
  explicit RhSpecMsg(Rh* rh) : rh(rh) {}
  void Format(const ErrorId& id, StrBuf& text, Error* e) override;

 private:
  Rh* rh;
};

#endif
