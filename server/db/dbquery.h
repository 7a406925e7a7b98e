// DbQuery: a lock set. Table work names each table it needs with a mode
// (1 read, 2 write); LockAll takes the file locks in ascending table number
// and the destructor gives them back, flushing the journal before the first
// release. DbKeepAlive is the check that long database work is still
// wanted. A lock set belongs to one thread; it never owns the table set.

#ifndef QX_SERVER_DB_DBQUERY_H
#define QX_SERVER_DB_DBQUERY_H

#include "support/timer.h"

class DbTable;
class DbTables;
class Error;
struct DbTableInfo;

class DbKeepAlive {
 public:
  // 0 rows scanned, 1 rows returned, 2 milliseconds locks were held, 4 a
  // plain progress count.
  enum Opt { Scanned = 0, Returned = 1, LockTime = 2, Progress = 4 };
  virtual ~DbKeepAlive() {}
  virtual bool IsAlive(Opt opt, int count, Error* e) = 0;
};

class DbQueryKeepAlive : public DbKeepAlive {
 public:
  explicit DbQueryKeepAlive(DbKeepAlive* c) : creator(c), started(0) {}
  bool IsAlive(Opt opt, int count, Error* e) override;
  // Called at each lock the lock set obtains.
  void Locked(Error* e);

 private:
  DbKeepAlive* creator;
  Timer timer;
  int started;
};

class DbQuery {
 public:
  enum { BlockDefault = 0, BlockNever = 1, BlockAlways = 2 };

  DbQuery(DbTables* tables, DbKeepAlive* keepAlive = nullptr);
  ~DbQuery();
  DbQuery(const DbQuery&) = delete;
  DbQuery& operator=(const DbQuery&) = delete;

  DbTable* GetDb(int table, int mode);
  DbTable* GetDb(const char* name, int mode, Error* e);
  bool LockAll(Error* e, int blocking = BlockDefault);
  bool LockAllTables(int mode, Error* e);
  void Release(int table);
  void UnlockAll();
  // One pass; 0, or the number + 1 of the table found busy.
  int TryLock(int blocking, Error* e);
  // Takes, as one more use, every table the other lock set has locked, at
  // the mode it holds: they stay locked until this lock set gives them back,
  // and the other's own lock sets after it only count further uses.
  bool Keep(const DbQuery& other, Error* e);
  // Whether this lock set holds every table the other names, at least at
  // the mode the other wants.
  bool Covers(const DbQuery& other) const;
  DbTableInfo* TableInfo(int table);
  int LockState(int table, Error* e);
  long long TableFileSize(int table, Error* e);

  // Gives back the write locks an atomic group kept past their lock sets
  // (DbTables::Slot::kept), but those a lock set holds again.
  static void ReleaseKept(DbTables* tables);

  DbKeepAlive* KeepAlive() { return keepAlive; }
  void SetLockTimeCheck(int on) { lockTimeCheck = on; }
  DbTables* Tables() { return tables; }

 private:
  // The locks of LockAll, taken (holding: some table was held already).
  bool Take(Error* e, int blocking, bool holding);
  void GiveBack();

  struct Request {
    int uses;
    int pending;
    int wanted;
  };
  void ReleaseFile(int table, int dontCount);
  // Whether the lock of a table whose last lock set ends stays for the
  // open atomic group instead.
  bool KeptForGroup(int table);

  DbTables* tables;
  DbQueryKeepAlive* keepAlive;
  int lockTimeCheck;
  Request* requests;
};

#endif
