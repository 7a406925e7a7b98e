// DmpSpillRows: the result rows of a procedure that makes one per file it
// lists, each a record of one table packed as DmpPackedRows packs it, in a
// spill list: the first up to the list's memory bound, the rest in its
// nameless file, so that a listing of any length holds a bounded part of
// itself while the rows travel to the client. Next hands out one row at a
// time in a record of the list's own, valid until the next call. Owns its
// rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPSPILLROWS_H
#define QX_SERVER_DM_PROC_DMPSPILLROWS_H

#include <cstddef>
#include <string>

#include "server/db/dbspilllist.h"
#include "server/dm/proc/dmppacked.h"
#include "support/strbuf.h"

template <class Row>
class DmpSpillRows {
 public:
  // table: the rows' table in DmtTableList; what: a word ending ".spill"
  // naming the list in errors.
  DmpSpillRows(int table, const char* what) : table(table), rows(what) {}

  void Put(const Row& row) {
    packed.Clear();
    DmpPackedRows::PutRecord(table, &row, packed);
    rows.Append(packed.Text(), static_cast<size_t>(packed.Length()));
  }
  // Null past the end, or with e set when the row cannot be read back.
  Row* Next(Error* e) {
    if (cursor >= rows.Size() || !rows.Get(cursor, bytes, e)) return nullptr;
    ++cursor;
    current = Row();
    StrRef in(bytes.data(), static_cast<int>(bytes.size()));
    DmpPackedRows::GetRecord(table, in, &current);
    return &current;
  }
  int Count() const { return static_cast<int>(rows.Size()); }
  // Rows held in memory, not in the file (for tests).
  size_t InMemory() const { return rows.Size() - rows.InFile(); }

 private:
  int table;
  DbSpillList rows;
  size_t cursor = 0;
  StrBuf packed;
  std::string bytes;
  Row current;
};

#endif
