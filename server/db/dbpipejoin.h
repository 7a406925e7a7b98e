// DbPipeJoin: joins two key-ordered pipes by a key match, running a small
// step program chosen by the join kind (substitution, probing, unsorted,
// full outer, lookup, left). Owns both inputs and its key matches. One
// thread.

#ifndef QX_SERVER_DB_DBPIPEJOIN_H
#define QX_SERVER_DB_DBPIPEJOIN_H

#include "server/db/dbpipe.h"

class DbKeyMatch;

class DPJ {};

class DbPipeJoin : public DbPipe, public DPJ {
 public:
  enum Kind { Subst, Subst2, Subst2a, Subst3, Subst4, Probe_, Unsorted, Full, Lookup, Left };

  DbPipeJoin(DbPipe* first, DbPipe* second, const char* keySpec, int kind);
  ~DbPipeJoin() override;

  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;
  void Probe(const char* key) override;
  void Release() override;
  int PreFill(Error* e) override;
  const ErrorId* EmptyReason(int wanted) override;

  int Which() const;
  int LastWhich() const { return which; }
  void SetJoinField(const char* name);
  void SetExtraMatch(const char* keySpec);

  DbPipe* reasonSource;

 protected:
  // The first input's current row: the caller's record unless the kind
  // returns the second input's rows.
  const char* FirstRow(const char* record) const { return kind[1] == 2 ? scratch1 : record; }

 private:
  void Read(int side, char* buf1, char* buf2, Error* e);
  void CopyKeys(bool toSecond, const char* from, char* to);

  const int* kind;
  int step;
  int which;
  int firstValid;
  int secondValid;
  DbPipe* first;
  DbPipe* second;
  char* scratch1;
  char* scratch2;
  int secondOffset;
  int outOfOrder;
  char* previous;
  DbKeyMatch* match;
  DbKeyMatch* extra;
  const DbField* join1;
  const DbField* join2;
  const DbField* joinOut;
  DbRecord* combined;
};

#endif
