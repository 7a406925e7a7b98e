// DbPipeSort: collects its whole input into a record array on first use,
// sorts it by a key and returns the rows in that order; positionable by
// binary search. Owns its input and array; the array's layout is the
// pipe's. With the re-run flag it collects the input afresh after each
// complete pass. One thread.

#ifndef QX_SERVER_DB_DBPIPESORT_H
#define QX_SERVER_DB_DBPIPESORT_H

#include "server/db/dbpipe.h"
#include "support/error.h"

class DbPipeSort : public DbPipeThru {
 public:
  // "=d" after a key column sorts that column descending.
  DbPipeSort(DbPipe* in, const char* keySpec, DbKeepAlive* keepAlive = nullptr);
  ~DbPipeSort() override;
  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;
  void Release() override;

  int rerun;

 private:
  void Fill();

  int next;  // -1 until filled
  DbArray* array;
  DbRecord keys;
  Error sortError;
};

#endif
