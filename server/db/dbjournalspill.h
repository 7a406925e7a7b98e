// DbJournalSpill: bytes that outgrew memory while they wait, kept in a
// nameless file of the table folder (the current directory): the leading
// text of a held journal group until the group is written, and the images
// of table pages that may not reach their files yet (BTSpill). The file
// vanishes with its descriptor, also when the process dies.
// DbJournalPending hands out a journal's pending text, the spilled part a
// block at a time, then what is still in memory. One thread at a time.

#ifndef QX_SERVER_DB_DBJOURNALSPILL_H
#define QX_SERVER_DB_DBJOURNALSPILL_H

#include "support/fileiobuffer.h"
#include "support/strbuf.h"

class Error;

class DbJournalSpill {
 public:
  // fault: the kind of write the tests' fault points count it as
  // (DbFaultPoint).
  explicit DbJournalSpill(const char* fault = "spill") : faultKind(fault) {}
  ~DbJournalSpill();
  DbJournalSpill(const DbJournalSpill&) = delete;
  DbJournalSpill& operator=(const DbJournalSpill&) = delete;

  // Adds text at the end, creating the file first when there is none; on
  // a failure the file is as it was. What is the name errors give (the
  // journal's: the file has none).
  bool Append(const char* text, int n, const char* what, Error* e) {
    return Write(length, text, n, what, e);
  }
  // The same at offset at (at most the length): bytes there are replaced,
  // and the file grows when they pass its end. On a failure the bytes from
  // at on are not to be read again.
  bool Write(long long at, const char* text, int length, const char* what, Error* e);
  const StrBuf& Name() const { return name; }
  long long Length() const { return length; }
  // Keeps the first n bytes; with none left the file goes.
  void Cut(long long n);
  // Up to max bytes from offset at: the count read, 0 at the end, or -1.
  int Read(long long at, char* buf, int max) const;

 private:
  const char* faultKind;
  int fd = -1;
  long long length = 0;
  StrBuf name;
};

class DbJournalPending : public FileAppendSource {
 public:
  // Neither is owned; spill may be null.
  DbJournalPending(const DbJournalSpill* spill, const StrPtr& tail);
  int Next(const char** piece, Error* e) override;

 private:
  const DbJournalSpill* spill;
  StrRef tail;
  long long at = 0;
  bool tailGiven = false;
  StrBuf block;
};

#endif
