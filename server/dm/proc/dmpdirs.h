// DmpDirs: the immediate subdirectories of one directory argument that hold
// depot files (or, with have only, files the client has), each once, for
// "user-dirs" and fstat's directory mode. Built from two mappers of the
// argument, one with "/..." appended and one with "///...": how the first
// maps onto the second says where a file's subdirectory ends. The query runs
// in the constructor under one read lock set, gone before it returns. Owns
// its rows and maps. One thread.

#ifndef QX_SERVER_DM_PROC_DMPDIRS_H
#define QX_SERVER_DM_PROC_DMPDIRS_H

#include <vector>

#include "server/db/dbpipefilter.h"
#include "support/strbuf.h"

class DbPipe;
class DmFileMapper;
class Error;
class MapTable;

// Keeps a revision row unless its action deletes the file.
class UndeletedRev : public DbPipeSelector {
 public:
  int Select(const char* record) override;
};

class DmpDirs {
 public:
  // Requires: both mappers hold the argument's path (DmFileMapper::SetPath).
  // stream may be null.
  DmpDirs(DmFileMapper* dirs, DmFileMapper* marks, int clientMapped, int includeDeleted,
          int haveOnly, const StrPtr* stream, Error* e);
  ~DmpDirs();
  DmpDirs(const DmpDirs&) = delete;
  DmpDirs& operator=(const DmpDirs&) = delete;

  const StrBuf* Next() { return cursor < listed.size() ? &listed[cursor++] : nullptr; }
  int Count() const { return static_cast<int>(listed.size()); }
  // "[arg - no|No] such file(s)." or the pipe's own reason, when empty.
  void EmptyResult(const StrPtr* arg, Error* e);
  static void FormatRow(const StrPtr& dir, Error* e);

  // A client view whose mapping folds paths back onto one another makes the
  // listing repeat itself: every 100th directory is compared with the last
  // 10, every 10000th with all. True when dir repeats one of seen.
  static bool Repeats(const std::vector<StrBuf>& seen, const StrPtr& dir);

 private:
  DbPipe* pipe;
  MapTable* joined;    // the stream's view joined with the argument's map
  MapTable* relation;  // "/..." onto "///..."
  std::vector<StrBuf> listed;
  size_t cursor;
};

#endif
