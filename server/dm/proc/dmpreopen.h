// DmpReopen: opened files of an argument moved to another change, given
// another type or taken over from another user of the same client. The
// constructor reads db.working and db.locks under one lock set, released
// before it returns, and yields for each file its old and new row; it
// writes nothing. The mapper must outlive the object. One thread.

#ifndef QX_SERVER_DM_PROC_DMPREOPEN_H
#define QX_SERVER_DM_PROC_DMPREOPEN_H

#include <vector>

#include "server/dm/dmrows.h"

class DmFileMapper;
class Error;
class StrPtr;
struct ErrorId;

// What a reopen changes of a row.
enum {
  DmpReopenChange = 1,
  DmpReopenType = 2,
  DmpReopenUser = 4,
};

struct DmpReopenRow {
  DmrWorking old;
  DmrLocks lock;
  DmrWorking work;
  int changed = 0;  // DmpReopen... bits
  bool refused = false;  // the new type would turn the workspace's link into a file or back
};

class DmpReopen {
 public:
  // fileType 0xffff when none; clientTypeLevel as DmtMergeFileType takes it.
  DmpReopen(DmFileMapper* fm, int changeGiven, int change, int fileType, int clientTypeLevel,
            Error* e);
  ~DmpReopen();
  DmpReopen(const DmpReopen&) = delete;
  DmpReopen& operator=(const DmpReopen&) = delete;

  DmpReopenRow* Next();
  int Count() const { return static_cast<int>(rows.size()); }
  static void FormatRow(const DmpReopenRow& row, Error* e);
  void EmptyResult(const StrPtr* arg, Error* e);

 private:
  std::vector<DmpReopenRow> rows;
  size_t cursor = 0;
  const ErrorId* emptyReason = nullptr;
};

#endif
