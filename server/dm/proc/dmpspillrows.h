// DmpSpillRows: the result rows of a procedure that makes one per file it
// lists, each a record of one table, packed in a DmpPackedRows made with a
// spill name: the first up to a spill list's memory bound, the rest in its
// nameless file, so that a listing of any length holds a bounded part of
// itself while the rows travel to the client. Get and Next hand out one
// row at a time in a record of the list's own, valid until the next call.
// Owns its rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPSPILLROWS_H
#define QX_SERVER_DM_PROC_DMPSPILLROWS_H

#include <cstddef>

#include "server/dm/proc/dmppacked.h"
#include "support/error.h"

template <class Row>
class DmpSpillRows {
 public:
  // table: the rows' table in DmtTableList; what: a word ending ".spill"
  // naming the list in errors.
  DmpSpillRows(int table, const char* what) : table(table), rows(what) {}

  void Put(const Row& row) {
    DmpPackedRows::PutRecord(table, &row, rows.Begin());
    rows.End();
  }
  // Row i; null, with e set, when it cannot be read back.
  Row* Get(size_t i, Error* e) {
    const StrRef got = rows.Get(i);
    if (rows.Lost(e)) return nullptr;
    current = Row();
    StrRef in = got;
    DmpPackedRows::GetRecord(table, in, &current);
    return &current;
  }
  // The row after the one Next gave last; null past the end, or as Get.
  Row* Next(Error* e) { return cursor < rows.Count() ? Get(cursor++, e) : nullptr; }
  int Count() const { return static_cast<int>(rows.Count()); }
  void Clear() {
    rows.Clear();
    cursor = 0;
  }
  // Rows held in memory, not in the file (for tests).
  size_t InMemory() const { return rows.InMemory(); }

 private:
  int table;
  DmpPackedRows rows;
  size_t cursor = 0;
  Row current;
};

#endif
