// Hooks through which replication learns what a journal replay does: a
// DbJnlHook per table hears of each row read (phase 0) and applied
// (phase 1) and may add tables to a batch's lock set; a DbLbrHook hears of
// librarian records. The table set holds them but does not own them. An
// error a hook sets stops the replay (a librarian hook's only without
// force).

#ifndef QX_SERVER_DB_DBJNLHOOK_H
#define QX_SERVER_DB_DBJNLHOOK_H

class DbQuery;
class Error;
struct DbJournalLbr;

class DbJnlHook {
 public:
  virtual ~DbJnlHook() {}
  // op is the journal operation (pv, put, rv); row has the newest layout.
  virtual void Put(int table, int op, int phase, const char* row, Error* e) = 0;
  virtual void Del(int table, int phase, const char* row, Error* e) = 0;
  virtual void GetLock(DbQuery*) {}
};

class DbLbrHook {
 public:
  virtual ~DbLbrHook() {}
  virtual void Lbr(DbJournalLbr*, Error*) {}
  // A "dl" record; false or an error when it could not be handled.
  virtual bool Dl(DbJournalLbr* lbr, Error* e) = 0;
};

#endif
