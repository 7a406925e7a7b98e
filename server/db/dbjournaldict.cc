/*
 * Maps one journal record to named variables in the caller's dictionary and back. Writing sets the
 * operation, then table and version, then one variable per field; reading looks the same names up
 * in that order, the operation deciding whether a version is required. Nothing is buffered here,
 * and reading removes nothing from the dictionary.
 */
#include "server/db/dbjournaldict.h"

#include <unistd.h>

#include "server/db/dbrecord.h"
#include "server/db/dbvtype.h"
#include "support/datetime.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "support/strdict.h"

bool DbJournalDict::GetOp(int* op, Error* e) {
  StrPtr* name = dict->GetVar("op");
  // No "op" means no record: false with e untouched, unlike the unknown name below, which sets e.
  if (!name) return false;
  for (int i = 0; i < kDbJnlOpCount; ++i) {
    if (*name == DbJournalOpName(i)) {
      *op = i;
      return true;
    }
  }
  e->Set(MsgDb::JnlOpcode) << *name;
  return false;
}

bool DbJournalDict::GetTable(int op, StrBuf* table, int* version, Error* e) {
  *version = 0;
  // Only these four operations must carry a version; a "put" or "del" record yields 0 even if the
  // variable is present.
  if (op == DbJnlPv || op == DbJnlRv || op == DbJnlDv || op == DbJnlVv) {
    StrPtr* v = dict->GetVar("version");
    if (!v) {
      e->Set(MsgDb::JnlNoVers);
      return false;
    }
    *version = v->Atoi();
  }
  StrPtr* t = dict->GetVar("table");
  if (!t) {
    e->Set(MsgDb::JnlNoName);
    return false;
  }
  table->Set(t);
  // An older version record returns false without an error, its table name already filled in, so
  // callers must test e to tell a skip from a failure.
  return op != DbJnlVer;
}

// A missing variable leaves the dictionary's error and the field as it was.
bool DbJournalDict::GetField(const DbField* f, char* value, Error* e) {
  StrPtr* v = dict->GetVar(f->name, e);
  if (v) f->type->Parse(*v, value);
  return true;
}

void DbJournalDict::PutOp(int op, Error*) { dict->SetVar("op", DbJournalOpName(op)); }

void DbJournalDict::PutTable(const char* table, int version, Error*) {
  dict->SetVar("table", table);
  dict->SetVar("version", version);
}

void DbJournalDict::PutField(const DbField* f, const char* value, Error*) {
  if (exportForm)
    f->type->Export2Var(value, dict, f->name);
  else
    f->type->SetVar(value, dict, f->name);
}

void DbJournalDict::EndRecord(Error*) {}

void DbJournalDict::PutMarker(int end, Error*, int writer, int time) {
  // Only exactly 1 ends the transaction: 0 or 2 both give the DbJnlMx name.
  dict->SetVar("op", DbJournalOpName(end == 1 ? DbJnlEx : DbJnlMx));
  dict->SetVar("state", writer ? writer : static_cast<int>(getpid()));
  dict->SetVar("time", time ? time : static_cast<int>(DateTime::Now()));
}

void DbJournalDict::PutHeader(DbJournalHeader* h, Error*) {
  dict->SetVar("op", DbJournalOpName(DbJnlNx));
  dict->SetVar("type", h->type);
  dict->SetVar("time", h->time);
  dict->SetVar("version", h->version);
  dict->SetVar("i1", h->i1);
  dict->SetVar("i2", h->i2);
  dict->SetVar("i3", h->i3);
  dict->SetVar("i4", h->i4);
  dict->SetVar("i5", h->i5);
  dict->SetVar("s1", h->s1);
  dict->SetVar("s2", h->s2);
  dict->SetVar("s3", h->s3);
  dict->SetVar("s4", h->s4);
  dict->SetVar("s5", h->s5);
}
