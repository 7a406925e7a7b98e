// Storage kind 2: each revision's whole content is one row of the table
// file "tiny.db" in the server root, keyed file"/"lbrRev. A read fetches
// the row under a shared lock and then serves it from memory; a write
// collects the content in memory and stores it at Checkin under an
// exclusive lock, so many processes may use the file at once. Meant for
// small revisions: the content is held whole.

#ifndef QX_SERVER_LBR_LBRDB_H
#define QX_SERVER_LBR_LBRDB_H

#include <string>

#include "server/dm/dmrows.h"
#include "server/lbr/lbr.h"
#include "server/lbr/lbrstranded.h"

class DbTable;

class LbrDb : public Lbr {
 public:
  LbrDb(const StrPtr& file, const StrPtr& lbrRev);

  void Open(int mode, Error* e) override;
  void Write(const char* buf, int len, Error* e) override;
  int Read(char* buf, int len, Error* e) override;
  void Close(Error*) override {}
  void Checkin(Error* e) override;
  void Delete(Error* e) override;
  std::string ReplacementKey() const override;
  void SettleReplacement(const std::string& replacement, const unsigned char* digest,
                         Error* e) override;

  // The replacements (LbrDurable::HoldReplacements) that processes now dead
  // left in tiny.db, as LbrStrandedTemps gives those of files; "tiny.db:"
  // and the row's key stand for a path.
  static void LeftReplacements(LbrReplacements* held, Error* e);
  // Removes one of them.
  static void RemoveLeftReplacement(const std::string& replacement, Error* e);

 private:
  void MakeKey();
  // Looks row.DBkey up under a read lock; false when absent.
  bool Fetch(DbTable* t, Error* e);

  DmrTiny row;  // the key and the content
  int readPosition;
};

#endif
