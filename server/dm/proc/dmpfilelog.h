// DmpFilelog: the history of each file one argument names, for
// "user-filelog": the file's revisions from the named one down, each with
// its change and the integration records that end at it, and, following
// branches, copies and moves, the history of the file it came from. The
// query runs in the constructor under one read lock set; full descriptions
// are read afterwards, one at a time. Owns its rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPFILELOG_H
#define QX_SERVER_DM_PROC_DMPFILELOG_H

#include <vector>

#include "server/dm/dmrows.h"

class DmContext;
class DmFileMapper;
class Error;
struct ErrorId;

struct DmpFilelogSwitches {
  int maxRevs = 0;         // at most this many revisions a file (0: no limit)
  int followBranches = 0;  // into the file a revision was branched or added from
  int contentHistory = 0;  // into copy sources too; a file ends where it leads elsewhere
  int longDesc = 0;
  int times = 0;
  int truncatedDesc = 0;   // descriptions of up to kTruncatedDesc characters
  int noMoves = 0;         // not into the file a revision was moved from
  int changeGiven = 0;
  int change = 0;
  int shortForm = 0;       // records of the "into" directions left out
  int newerClient = 0;     // reaching maxRevs also stops the following
};

struct DmpFilelogFile {
  DmrRev rev;  // the file and the revision its listing starts at
  int firstRev = 0;
  int endRev = 0;
};

struct DmpFilelogRev {
  DmrRev rev;
  DmrChange change;
  StrBuf text;  // the cut description with truncatedDesc
  int firstInteg = 0;
  int endInteg = 0;
  int remote = 0;
};

class DmpFilelog {
 public:
  static constexpr int kTruncatedDesc = 250;

  // Requires: the mapper holds the argument (DmFileMapper::SetArg).
  DmpFilelog(DmFileMapper* fm, const DmpFilelogSwitches& s, Error* e);
  DmpFilelog(const DmpFilelog&) = delete;
  DmpFilelog& operator=(const DmpFilelog&) = delete;

  // The next listed file; its revisions follow from Rev.
  const DmpFilelogFile* Next();
  // The next revision of the current file; sets the current description
  // and the integration range. Null at the end, or with e set when a full
  // description cannot be read.
  const DmpFilelogRev* Rev(Error* e);
  // The next integration record of the current revision.
  const DmrInteged* Item();
  const StrBuf& Description() const { return desc; }
  int FileCount() const { return static_cast<int>(files.size()); }

  void EmptyResult(const StrPtr* arg, Error* e);
  static void FormatRow(const DmpFilelogFile& f, Error* e);
  void FormatRev(const DmpFilelogRev& r, int actionLevel, Error* e) const;
  static void FormatItem(const DmrInteged& i, int newerClient, Error* e);

 private:
  DmContext* dm;
  DmpFilelogSwitches s;
  std::vector<DmpFilelogFile> files;
  std::vector<DmpFilelogRev> revs;
  std::vector<DmrInteged> integs;
  size_t fileCursor = 0;
  size_t revCursor = 0, revEnd = 0;
  size_t integCursor = 0, integEnd = 0;
  StrBuf desc;
  const ErrorId* reason = nullptr;  // the source's, when it had no file
};

#endif
