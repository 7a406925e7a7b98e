// DbPipeMerge: the sorted union of two inputs of one layout, both ordered
// by the key; rows equal under the key come out once. Owns both inputs.
// One thread.

#ifndef QX_SERVER_DB_DBPIPEMERGE_H
#define QX_SERVER_DB_DBPIPEMERGE_H

#include "server/db/dbpipe.h"

class DbPipeMerge : public DbPipe {
 public:
  // On equal keys the first input's row wins when preferFirst is set,
  // otherwise the row of the side that supplied the previous row.
  DbPipeMerge(DbPipe* first, DbPipe* second, const char* keySpec, int preferFirst);
  ~DbPipeMerge() override;
  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;
  void Release() override;
  int PreFill(Error*) override { return 0; }
  const ErrorId* EmptyReason(int wanted) override;

 private:
  enum { Wants = 0, Holds = 1, Ended = 2 };

  int Return(int side, char* record);

  int state1;
  int state2;
  int inRecord;  // 0: the first side supplied the caller's last row, 1: the second
  DbPipe* first;
  DbPipe* second;
  DbRecord keys;
  char* buf1;
  char* buf2;
  int preferFirst;
};

#endif
