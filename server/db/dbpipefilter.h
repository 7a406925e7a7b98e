// One-input query pipe stages that drop or reshape rows without holding
// them: restrict to a probe key, select by a selector object, drop key
// duplicates, project columns, and probe with another layout's key. Each
// owns its input (and its selector); a caller's probe record stays the
// caller's. One thread.

#ifndef QX_SERVER_DB_DBPIPEFILTER_H
#define QX_SERVER_DB_DBPIPEFILTER_H

#include "server/db/dbkeymatch.h"
#include "server/db/dbpipe.h"

// Keeps rows equal to the probe record under the key spec's pairs and
// flags ("INchange=g" keeps changes at or above the probe's). Scans the
// whole input unless positioned.
class DbPipeRestrict : public DbPipeThru {
 public:
  // Requires: probe outlives the pipe and has the input's layout.
  DbPipeRestrict(DbPipe* in, const char* probe, const char* keySpec);
  int Fetch(char* record, Error* e) override;

 protected:
  const char* probe;
  DbKeyMatch match;
};

// A restrict whose probe is the last position key: it returns exactly the
// rows that match the key it was positioned at.
class DbPipeRestrictPos : public DbPipeRestrict {
 public:
  DbPipeRestrictPos(DbPipe* in, const char* keySpec);
  ~DbPipeRestrictPos() override;
  void Position(const char* key) override;

 private:
  char* ownProbe;
};

// Decides which rows a DbPipeSelect keeps; command code subclasses it.
class DbPipeSelector {
 public:
  virtual ~DbPipeSelector() {}
  virtual const ErrorId* Reason() { return nullptr; }
  virtual int Select(const char* record) = 0;
};

class DbPipeSelect : public DbPipeThru {
 public:
  // Takes ownership of the selector.
  DbPipeSelect(DbPipe* in, DbPipeSelector* selector);
  ~DbPipeSelect() override;
  int Fetch(char* record, Error* e) override;

 private:
  DbPipeSelector* selector;
};

// Drops rows equal to the previous one under the key; the input must be
// ordered by it. A first row whose key fields all hold their starting
// values is dropped too.
class DbPipeUniq : public DbPipeThru {
 public:
  DbPipeUniq(DbPipe* in, const char* keySpec);
  ~DbPipeUniq() override;
  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;

 private:
  char* last;
  DbRecord keys;
};

// Copies chosen input columns into the output record. With an output
// layout the target columns are named against it; without one the pipe
// yields a layout of its own made of the chosen columns.
class DbPipeProject : public DbPipeThru {
 public:
  DbPipeProject(DbPipe* in, const char* sourceSpec, const DbRecord* outLayout,
                const char* targetSpec);
  ~DbPipeProject() override;
  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;

 private:
  char* inputRow;
  DbRecord source;
  DbRecord target;
  DbRecord* ownLayout;
};

// Restricts an input to the rows equal to a probe record of another
// layout, positioning the input at the probed key where the first pair
// allows it.
class DbPipeProbe : public DbPipeThru {
 public:
  // keySpec pairs probe-layout columns with input columns
  // ("PRname/INname"); a non-null initial probe record probes at once.
  DbPipeProbe(const DbRecord* probeLayout, DbPipe* in, const char* keySpec,
              const char* initial = nullptr);
  ~DbPipeProbe() override;
  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;
  // key has the probe layout.
  void Probe(const char* key) override;

 private:
  void CopyProbeKey();

  char* probe;
  char* keyRecord;
  DbRecord* probeLayout;
  DbKeyMatch match;
};

#endif
