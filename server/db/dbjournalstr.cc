/*
 * Rewind puts the whole kept text into the input buffer at once, so the memory reader's Read adds
 * nothing and returns 0, while the two write-only journals answer Read with -1.
 */
#include "server/db/dbjournalstr.h"

#include "server/db/dbdebug.h"

DbJournalStrPtr::DbJournalStrPtr(const StrPtr& t) : text(t) { Rewind(); }

void DbJournalStrPtr::Write(const StrPtr&, Error*) {}

int DbJournalStrPtr::Read(StrBuf*, Error*) { return 0; }

void DbJournalStrPtr::Rewind() {
  buffer.Set(text);
  StartInput();
  line = 1;
  state = LexBetween;
}

void DbJournalStrBuf::Write(const StrPtr& text, Error*) { out->Append(&text); }

int DbJournalStrBuf::Read(StrBuf*, Error*) { return -1; }

void DbJournalDebug::Write(const StrPtr& text, Error*) {
  DbDebugPrintf("%.*s", text.Length(), text.Text());
}

int DbJournalDebug::Read(StrBuf*, Error*) { return -1; }

void DbJournalDebug::PutMarker(int, Error*, int, int) {}
