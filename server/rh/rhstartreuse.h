// RhStartReuse: what a command's prologue proved on one connection (the
// caller's user, groups and protections, its client, the depot map and a
// file mapper), kept so that the next command of the same kind from the
// same caller may skip reading them again. It may only while the tables
// they were read from are provably as they were (each table's generation,
// peeked without a lock before the prologue read it) and no deadline the
// prologue would have checked (ticket, password, access stamp) has come.

#ifndef QX_SERVER_RH_RHSTARTREUSE_H
#define QX_SERVER_RH_RHSTARTREUSE_H

#include <cstdint>
#include <memory>

#include "support/strbuf.h"

class DmCaller;
class DmContext;
class DmFileMapper;

class RhStartReuse {
 public:
  RhStartReuse();
  ~RhStartReuse();
  RhStartReuse(const RhStartReuse&) = delete;
  RhStartReuse& operator=(const RhStartReuse&) = delete;

  // What identifies a prologue: the same values give the same answers.
  struct Key {
    int kind = 0;
    StrBuf user, client, cwd, os, host, func, app, address;
    bool operator==(const Key& o) const;
  };

  // The tables' generations now, taken before a prologue reads them.
  void Peek(DmContext* dm);
  // Whether the prologue of key may be skipped now, for caller (the one it
  // left).
  bool Holds(const Key& key, const DmCaller* caller, int now) const;
  // After a prologue that passed for key: keeps the generations peeked
  // before it, and the deadlines of caller. Nothing is kept when a table
  // could not be peeked.
  void Keep(const Key& key, const DmCaller* caller);
  void Forget();

  // The file mapper built for access level after the prologue; reused
  // while the prologue is. KeepMapper takes m (true) only while the
  // prologue is kept.
  DmFileMapper* Mapper(int level) const;
  bool KeepMapper(DmFileMapper* m, int level);

  static constexpr int kTables = 6;

 private:
  bool valid = false;
  Key key;
  uint32_t peeked[kTables] = {};
  uint32_t kept[kTables] = {};
  // Seconds since the epoch; 0 for none.
  int ticketEnd = 0;
  int passwordEnd = 0;
  // The access stamp is rewritten past this.
  int touchDue = 0;
  std::unique_ptr<DmFileMapper> mapper;
  int mapperLevel = 0;
};

#endif
