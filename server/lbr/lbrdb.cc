#include "server/lbr/lbrdb.h"

#include <cstring>

#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msglbr.h"
#include "support/strops.h"

namespace {

enum { kLockRelease = 0, kLockRead = 1, kLockWrite = 2 };

}  // namespace

LbrDb::LbrDb(const StrPtr& f, const StrPtr& rev) : readPosition(0) {
  file.Set(f);
  lbrRev.Set(rev);
  MakeKey();
}

void LbrDb::MakeKey() {
  row.DBkey.Clear();
  row.DBkey << file << "/" << lbrRev;
}

bool LbrDb::Fetch(DbTable* t, Error* e) {
  bool found = false;
  if (!t->Lock(kLockRead, 0, e)) found = t->Get(Rec(&row), e);
  t->Lock(kLockRelease, 0, e);
  return found && !e->Test();
}

void LbrDb::Open(int mode, Error* e) {
  if (qxdebug.Level(DT_LBR) >= 1) qxdebug.printf("LbrDbOpen: %s %s\n", file.Text(), lbrRev.Text());
  if (caseFold) StrOps::Lower(row.DBkey);
  row.DBvalue.Clear();
  readPosition = 0;
  if (mode == LbrWrite) return;

  // Read-only: a server that never stored a row keeps no "tiny.db".
  DbTable t(DbTinyTable(), nullptr);
  t.Open(DbTable::OpenNoCreate, e);
  bool found = !e->Test() && Fetch(&t, e);
  if (!found && caseFold && !e->Test()) {
    MakeKey();
    found = Fetch(&t, e);
  }
  if (!found && !e->Test()) e->Set(MsgLbr::RcsCheckout) << row.DBkey;
}

void LbrDb::Write(const char* buf, int len, Error*) { row.DBvalue.Append(buf, len); }

int LbrDb::Read(char* buf, int len, Error*) {
  int n = row.DBvalue.Length() - readPosition;
  if (n > len) n = len;
  if (n <= 0) return 0;
  std::memcpy(buf, row.DBvalue.Text() + readPosition, n);
  readPosition += n;
  return n;
}

void LbrDb::Checkin(Error* e) {
  DbTable t(DbTinyTable(), nullptr);
  t.Open(DbTable::OpenNormal, e);
  if (!e->Test() && !t.Lock(kLockWrite, 0, e)) t.Put(CRec(&row), e);
  t.Lock(kLockRelease, 0, e);
}

void LbrDb::Delete(Error* e) {
  row.DBvalue.Clear();
  DbTable t(DbTinyTable(), nullptr);
  t.Open(DbTable::OpenNormal, e);
  if (!e->Test() && !t.Lock(kLockWrite, 0, e)) {
    bool deleted = t.Del(CRec(&row), e);
    if (!deleted && caseFold && !e->Test()) {
      StrOps::Lower(row.DBkey);
      t.Del(CRec(&row), e);
    }
  }
  t.Lock(kLockRelease, 0, e);
}
