// DmpRetype: for every revision of a file argument whose type would change,
// the stored row and the row to write. The file-type variant changes the
// type column only; the librarian variant changes how the archive is
// stored (and moves spec depot archives into the hashed layout), one group
// of rows per archive revision: every revision that shares it, the content
// copied by the first row and the old archive deleted by the last, unless
// any revision outside the group (shelved, spec, or one the archive map
// does not relate) still reads it. Read under
// one lock set gone before the constructor returns. Owns its rows and
// pipes. One thread.

#ifndef QX_SERVER_DM_PROC_DMPRETYPE_H
#define QX_SERVER_DM_PROC_DMPRETYPE_H

#include <memory>
#include <vector>

#include "server/dm/dmrows.h"

class DbPipe;
class DmFileMapper;
class Error;

struct DmRetypeRow {
  DmrRev old;
  DmrRev now;
  int copyArchive = 0;
  int deleteOld = 0;
  int spec = 0;   // a spec depot revision (db.revsx)
  int group = 0;  // rows sharing one archive revision share the number
};

class DmpRetype {
 public:
  // Requires: fm holds the argument. A lock or table error is left in e.
  DmpRetype(DmFileMapper* fm, int type, int librarian, Error* e);
  ~DmpRetype();
  DmpRetype(const DmpRetype&) = delete;
  DmpRetype& operator=(const DmpRetype&) = delete;

  DmRetypeRow* Next() { return cursor < rows.size() ? &rows[cursor++] : nullptr; }
  int Count() const { return static_cast<int>(rows.size()); }
  // "%depotFile%%depotRev% - %oldType% now %newType%", with the librarian
  // types when the file types are the same.
  static void FormatRow(const DmRetypeRow& row, Error* e);
  // "[arg - no|No] file(s) to retype." (or the pipe's reason) when no row.
  void EmptyResult(const StrPtr* arg, Error* e);

  // The archive path of a spec depot file for the number of buckets; false
  // when the path names no spec kind kept that way.
  static bool SpecArchivePath(const StrPtr& depotFile, int buckets, StrBuf& out);
  // The librarian type old takes when retyped to type.
  static int LibrarianType(int old, int type);

 private:
  // db.rev, db.revsh, db.revbx and db.revsx, read whole.
  static constexpr int kReaderTables = 4;
  // Clears the delete of every archive a revision outside its group reads.
  void KeepReadArchives(std::unique_ptr<DbPipe>* tables, Error* e);

  DbPipe* pipe;
  std::vector<DmRetypeRow> rows;
  size_t cursor = 0;
};

#endif
