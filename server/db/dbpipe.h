// Query pipes: pull-driven iterators over records of one layout. A consumer
// calls Fetch with a record of the pipe's layout until it returns 0, then
// tests the error. Stages own their input (DbPipeShare excepted), so
// deleting the top of a chain deletes the chain. Sources here: a table
// (DbPipeDb), an array (DbPipeArray), and a cache of an input's first rows
// (DbPipeQuickDb). One thread.

#ifndef QX_SERVER_DB_DBPIPE_H
#define QX_SERVER_DB_DBPIPE_H

#include "server/db/dbrecord.h"

class DbArray;
class DbCursor;
class DbKeepAlive;
class DbQuery;
class DbTable;
class Error;
struct ErrorId;

class DbPipe {
 public:
  DbPipe() : layout(nullptr), reason(nullptr), rows(0), tag(nullptr) {}
  virtual ~DbPipe() {}
  DbPipe(const DbPipe&) = delete;
  DbPipe& operator=(const DbPipe&) = delete;

  virtual int Fetch(char* record, Error* e) = 0;
  virtual void Position(const char* key);
  virtual void Probe(const char* key);
  virtual void Release() = 0;
  virtual int PreFill(Error* e) = 0;
  virtual const ErrorId* EmptyReason(int wanted) = 0;

  int Count(Error* e);
  DbArray* Collect(DbArray* array, Error* e);
  DbArray* NewArray(Error* e);
  DbArray* NewArrayKeepAlive(DbKeepAlive* k, Error* e);
  DbArray* NewArrayMax(DbKeepAlive* k, int max, Error* e);

  const DbRecord* Layout() const { return layout; }
  int Rows() const { return rows; }

  const DbRecord* layout;
  const ErrorId* reason;
  int rows;
  const char* tag;
};

class DbPipeThru : public DbPipe {
 public:
  explicit DbPipeThru(DbPipe* in);
  ~DbPipeThru() override;
  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;
  void Probe(const char* key) override;
  void Release() override;
  int PreFill(Error* e) override;
  const ErrorId* EmptyReason(int wanted) override;

 protected:
  DbPipe* input;
};

class DbPipeShare : public DbPipeThru {
 public:
  explicit DbPipeShare(DbPipe* in) : DbPipeThru(in) {}
  ~DbPipeShare() override { input = nullptr; }
  void Release() override {}
};

class DbPipeDebug : public DbPipeThru {
 public:
  DbPipeDebug(DbPipe* in, const char* tag);
  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;
  void Probe(const char* key) override;
  int PreFill(Error*) override { return 0; }
};

class DbPipeDb : public DbPipe {
 public:
  // Requires: the lock set is locked before the first Fetch.
  DbPipeDb(DbQuery* query, int table, int countRows = 1, int releasePerRow = 0);
  ~DbPipeDb() override;
  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;
  void Release() override;
  int PreFill(Error*) override { return 0; }
  const ErrorId* EmptyReason(int wanted) override;

 private:
  DbTable* table;
  DbCursor* cursor;
  int positioned;
  DbKeepAlive* keepAlive;
  DbQuery* query;
  int lockSlot;
  int countRows;
  int releasePerRow;
  int tableIndex;
};

class DbPipeArray : public DbPipe {
 public:
  DbPipeArray(DbArray* array, int owns);
  ~DbPipeArray() override;
  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;
  void Release() override;
  int PreFill(Error*) override { return 0; }
  const ErrorId* EmptyReason(int) override { return nullptr; }

 private:
  DbArray* array;
  int next;
  int owns;
};

class DbPipeQuickDb : public DbPipeThru {
 public:
  DbPipeQuickDb(DbPipe* in, const char* keySpec, int prefill);
  ~DbPipeQuickDb() override;
  int Fetch(char* record, Error* e) override;
  void Position(const char* key) override;
  void Probe(const char* key) override;
  int PreFill(Error* e) override;

 private:
  DbArray* array;
  DbRecord keys;
  int next;
  int prefill;
};

#endif
