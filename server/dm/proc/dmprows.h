// DmpRows: the result rows of one procedure, a record array of a table or
// stage layout read through a row structure that mirrors that layout, and
// the cursor Next advances. Owns the array; rows stay valid until the
// object is destroyed. Procedures share this shape, not a base class. One
// thread.

#ifndef QX_SERVER_DM_PROC_DMPROWS_H
#define QX_SERVER_DM_PROC_DMPROWS_H

#include "server/db/dbarray.h"

template <class Row>
class DmpRows {
 public:
  DmpRows() : rows(nullptr), cursor(0) {}
  ~DmpRows() { delete rows; }
  DmpRows(const DmpRows&) = delete;
  DmpRows& operator=(const DmpRows&) = delete;

  // Takes the array (may be null after a failed query). A layout that is
  // not the row structure's is a programming error: the process ends with
  // the trace name in the log.
  void Adopt(DbArray* array, const char* trace) {
    delete rows;
    rows = array;
    cursor = 0;
    if (rows) rows->CheckSize(static_cast<int>(sizeof(Row)), trace);
  }

  // Null past the end, and always after a failed query.
  Row* Next() {
    if (!rows || cursor >= rows->Count()) return nullptr;
    return reinterpret_cast<Row*>(rows->Get(cursor++));
  }

  int Count() const { return rows ? rows->Count() : 0; }
  DbArray* Array() { return rows; }

 private:
  DbArray* rows;
  int cursor;
};

#endif
