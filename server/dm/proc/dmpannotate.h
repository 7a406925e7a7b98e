// DmpDeltasCredit: for one argument of annotate, the files to annotate and,
// per file, the revisions whose contents the handler reads: the file's own
// newest first, with followBranches continued into the file it was
// branched (added, imported, moved) from, and with followAll one further
// list per source file of its integration history together with the
// integration records that credit lines to those sources. Read under one
// lock set that is gone before the constructor returns. Owns its rows.
// One thread.

#ifndef QX_SERVER_DM_PROC_DMPANNOTATE_H
#define QX_SERVER_DM_PROC_DMPANNOTATE_H

#include <vector>

#include "server/dm/dmrows.h"

class DbPipe;
class DmFileMapper;
class Error;

// Lines of toFile at toRev may come from fromFile's revisions startRev to
// endRev.
struct DmpCredit {
  StrBuf fromFile;
  int startRev = 0;
  int endRev = 0;
  StrBuf toFile;
  int toRev = 0;
};

class DmpDeltasCredit {
 public:
  // The outcome is in e: a lock failure, or a revision larger than
  // dm.annotate.maxsize (the handler then has nothing to show).
  DmpDeltasCredit(DmFileMapper* fm, int followBranches, int followAll, const StrPtr* arg,
                  Error* e);
  ~DmpDeltasCredit();
  DmpDeltasCredit(const DmpDeltasCredit&) = delete;
  DmpDeltasCredit& operator=(const DmpDeltasCredit&) = delete;

  // The next annotated file: its first list's newest revision (its head);
  // null after the last file.
  DmrRev* NextFile();
  // The next list of the current file and its newest revision; null when
  // there is none or it is empty.
  DmrRev* NextArray();
  // The current list's revisions, oldest first; null when done.
  DmrRev* PrevRev();
  // The current file's credits in order; null at the end.
  DmpCredit* NextCredit();

  // "%depotFile%%depotRev% - %action% %change% (%type%)".
  static void FormatRow(const DmrRev& rev, int actionLevel, Error* e);
  void EmptyResult(const StrPtr* arg, Error* e);

 private:
  struct File {
    std::vector<std::vector<DmrRev>> arrays;
    std::vector<DmpCredit> credits;
  };
  class Query;

  std::vector<File> files;
  int file;
  int array;
  int rev;
  int credit;
  int fileCount;
};

#endif
