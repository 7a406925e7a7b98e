#include "server/lbr/lbrdb.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbtemps.h"
#include "server/lbr/lbrdurable.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/md5.h"
#include "support/msglbr.h"
#include "support/strops.h"

namespace {

enum { kLockRelease = 0, kLockRead = 1, kLockWrite = 2 };

const char kTinyMark[] = "tiny.db:";

// The row aside put in under key, or only removed: under one write lock.
void MoveAside(const std::string& aside, const std::string* key, Error* e) {
  DbTable t(DbTinyTable(), nullptr);
  // A missing tiny.db is made whole before it is linked in (DbTable::Open).
  t.Open(DbTable::OpenNormal, e);
  if (!e->Test() && !t.Lock(kLockWrite, 0, e)) {
    DmrTiny row;
    row.DBkey.Set(aside.c_str());
    if (key && t.Get(Rec(&row), e) && !e->Test()) {
      DmrTiny to = row;
      to.DBkey.Set(key->c_str());
      t.Put(CRec(&to), e);
    }
    if (!e->Test()) t.Del(CRec(&row), e);
  }
  t.Lock(kLockRelease, 0, e);
}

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

  // A server that never stored a row keeps no "tiny.db". The handle is
  // writable all the same: tiny.db has no journal, and a write of it that
  // failed or was killed part-way leaves torn pages (other rows' too) that
  // only a writable handle's lock completes from their record.
  DbTable t(DbTinyTable(), nullptr);
  t.Open(DbTable::OpenExisting, e);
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
  if (!e->Test() && !t.Lock(kLockWrite, 0, e)) {
    DmrTiny old;
    old.DBkey = row.DBkey;
    // A replacement of a row that exists waits under its own name, as a
    // file's does beside it.
    if (LbrDurable::HoldsReplacements() && t.Get(Rec(&old), e) && !e->Test()) {
      const std::string key = row.DBkey.Text();
      const std::string aside = LbrDurable::ReplacementName(key, static_cast<long>(getpid()));
      DmrTiny held = row;
      held.DBkey.Set(aside.c_str());
      t.Put(CRec(&held), e);
      if (!e->Test())
        LbrDurable::HoldElsewhere([aside, key](bool put, Error* se) { MoveAside(aside, put ? &key : nullptr, se); });
    } else if (!e->Test()) {
      t.Put(CRec(&row), e);
    }
  }
  t.Lock(kLockRelease, 0, e);
}

std::string LbrDb::ReplacementKey() const {
  StrBuf key(row.DBkey);
  // As Open makes it for a write.
  if (caseFold) StrOps::Lower(key);
  return std::string(kTinyMark) + key.Text();
}

void LbrDb::SettleReplacement(const std::string& replacement, const unsigned char* digest, Error* e) {
  if (replacement.rfind(kTinyMark, 0) != 0) return;
  const std::string aside = replacement.substr(sizeof kTinyMark - 1);
  DmrTiny held;
  held.DBkey.Set(aside.c_str());
  bool found = false;
  {
    DbTable t(DbTinyTable(), nullptr);
    t.Open(DbTable::OpenExisting, e);
    if (!e->Test() && !t.Lock(kLockRead, 0, e)) found = t.Get(Rec(&held), e);
    t.Lock(kLockRelease, 0, e);
  }
  if (e->Test() || !found) return;
  MD5 md5;
  md5.Update(held.DBvalue);
  unsigned char got[MD5::kDigestSize];
  md5.Final(got);
  // Content the records never named is removed: its shelve did not stand.
  const std::string key = ReplacementKey().substr(sizeof kTinyMark - 1);
  MoveAside(aside, digest && !std::memcmp(got, digest, sizeof got) ? &key : nullptr, e);
}

void LbrDb::LeftReplacements(LbrReplacements* held, Error* e) {
  DbTable t(DbTinyTable(), nullptr);
  Error absent;
  // A server that never stored a row keeps no "tiny.db".
  t.Open(DbTable::OpenExisting, &absent);
  if (absent.Test()) return;
  if (!t.Lock(kLockRead, 0, e)) {
    DbCursor c(&t);
    DmrTiny row;
    while (c.Scan(Rec(&row), e)) {
      std::string key;
      long pid = 0;
      if (!LbrDurable::ReplacementOf(row.DBkey.Text(), &key, &pid)) continue;
      if (pid == static_cast<long>(getpid()) || DbTempsHeld(pid)) continue;
      held->emplace_back(std::string(kTinyMark) + row.DBkey.Text(), std::string(kTinyMark) + key);
    }
  }
  t.Lock(kLockRelease, 0, e);
}

void LbrDb::RemoveLeftReplacement(const std::string& replacement, Error* e) {
  if (replacement.rfind(kTinyMark, 0) == 0) MoveAside(replacement.substr(sizeof kTinyMark - 1), nullptr, e);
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
