// Text journals over memory and the debug output: DbJournalStrPtr reads a
// text it copied at construction, DbJournalStrBuf appends what it writes to
// a caller's string (which must outlive it), DbJournalDebug writes to the
// debug output without transaction markers.

#ifndef QX_SERVER_DB_DBJOURNALSTR_H
#define QX_SERVER_DB_DBJOURNALSTR_H

#include "server/db/dbjournal.h"

class DbJournalStrPtr : public DbJournalBuf {
 public:
  explicit DbJournalStrPtr(const StrPtr& text);

  void Write(const StrPtr& text, Error* e) override;
  int Read(StrBuf* buf, Error* e) override;
  // Back to the start of the text, line 1.
  void Rewind() override;

 private:
  StrBuf text;
};

class DbJournalStrBuf : public DbJournalBuf {
 public:
  explicit DbJournalStrBuf(StrBuf* out) : out(out) {}

  void Write(const StrPtr& text, Error* e) override;
  int Read(StrBuf* buf, Error* e) override;
  void Rewind() override {}

 private:
  StrBuf* out;
};

class DbJournalDebug : public DbJournalBuf {
 public:
  void Write(const StrPtr& text, Error* e) override;
  int Read(StrBuf* buf, Error* e) override;
  void Rewind() override {}
  void PutMarker(int end, Error* e, int writer, int time) override;
};

#endif
