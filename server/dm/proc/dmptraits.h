// DmpTraits: the files of one argument whose attributes an attribute
// command sets or clears: the client's opened files, or the revisions the
// argument names (head revisions unless it gives others). The constructor
// reads under one lock set, gone before it returns, and writes nothing:
// the handler rewrites each file's attributes itself. Owns its rows; the
// mapper must outlive the object. One thread.

#ifndef QX_SERVER_DM_PROC_DMPTRAITS_H
#define QX_SERVER_DM_PROC_DMPTRAITS_H

#include <memory>
#include <vector>

#include "support/strbuf.h"

class DbPipe;
class DmFileMapper;
class Error;
class StrPtr;
struct DmrTraits;

struct DmpTraitsRow {
  StrBuf file;  // the opened file's client path, or the revision's depot file
  int rev = 0;  // the opened revision, or the revision
  int traitlot = 0;
};

class DmpTraits {
 public:
  // opened: the client's opened files, else submitted revisions;
  // propagating: the attributes are to propagate, which submitted files
  // refuse while any of them is opened.
  DmpTraits(DmFileMapper* fm, int opened, int propagating, Error* e);
  ~DmpTraits();
  DmpTraits(const DmpTraits&) = delete;
  DmpTraits& operator=(const DmpTraits&) = delete;

  const DmpTraitsRow* Next() { return cursor < rows.size() ? &rows[cursor++] : nullptr; }
  int Count() const { return static_cast<int>(rows.size()); }

  // "set", "cleared" (changed, by clear mode) or "not set" for one
  // attribute of the row.
  static void FormatRow(const DmpTraitsRow& row, const DmrTraits& attr, int changed, int cleared,
                        Error* e);
  // Only when no row came: the query's own reason, else no such file.
  void EmptyResult(const StrPtr* arg, Error* e);

 private:
  std::unique_ptr<DbPipe> pipe;  // kept for its empty reason
  std::vector<DmpTraitsRow> rows;
  size_t cursor = 0;
};

#endif
