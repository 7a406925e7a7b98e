// Transitive closure through a feedback loop. A DbPipeBack1 sits inside the
// input chain of a DbPipeBack2 (for example as the first input of a join):
// the Back2 seeds the loop with the Back1's seed rows, then feeds each new
// generation of rows back through the Back1 until no new key appears, and
// returns every row gathered, once per key, in key order. The Back1 owns
// its seed input and current generation; the Back2 owns its input chain
// (and through it the Back1). One thread.

#ifndef QX_SERVER_DB_DBPIPEBACK_H
#define QX_SERVER_DB_DBPIPEBACK_H

#include "server/db/dbpipe.h"

class DbPipeBack1 : public DbPipeThru {
 public:
  explicit DbPipeBack1(DbPipe* seed);
  ~DbPipeBack1() override;
  // Returns the rows of the current generation.
  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;

  DbPipe* Seed() { return input; }
  // Takes ownership of the generation and restarts at its first row.
  void SetArray(DbArray* generation);

 private:
  DbArray* array;
  int next;
};

class DbPipeBack2 : public DbPipeThru {
 public:
  // Requires: feeder lies in the input chain.
  DbPipeBack2(DbPipe* in, DbPipeBack1* feeder, const char* keySpec);
  ~DbPipeBack2() override;
  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;
  // Probes the seed and starts the closure again.
  void Probe(const char* key) override;

 private:
  void Compute(Error* e);
  bool Known(const char* row);

  DbPipeBack1* feeder;
  DbArray* closure;
  DbRecord keys;
  int next;  // -1 until computed
};

#endif
