// A journal over a name-value dictionary: a record becomes the variables
// "op", "table", "version" and one per field; markers and headers are
// written the same way. Reading takes one record from the dictionary.
// The dictionary is the caller's and must outlive this object.

#ifndef QX_SERVER_DB_DBJOURNALDICT_H
#define QX_SERVER_DB_DBJOURNALDICT_H

#include "server/db/dbjournal.h"

class StrDict;

class DbJournalDict : public DbJournal {
 public:
  // With exportForm set, fields are written in their display form.
  DbJournalDict(StrDict* dict, int exportForm) : dict(dict), exportForm(exportForm) {}

  bool GetOp(int* op, Error* e) override;
  bool GetTable(int op, StrBuf* table, int* version, Error* e) override;
  bool GetField(const DbField* f, char* value, Error* e) override;
  void PutOp(int op, Error* e) override;
  void PutTable(const char* table, int version, Error* e) override;
  void PutField(const DbField* f, const char* value, Error* e) override;
  // Subclasses that send each record override it.
  void EndRecord(Error* e) override;
  void PutMarker(int end, Error* e, int writer, int time) override;
  void PutHeader(DbJournalHeader* h, Error* e) override;

  StrDict* Dict() { return dict; }

 protected:
  StrDict* dict;
  int exportForm;
};

#endif
