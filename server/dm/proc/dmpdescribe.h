// DmpDescribe: one change for describe: its row and description (hidden
// for a restricted change of another user who may see none of its files),
// its submitted revisions with the revision before each, or the opened or
// shelved files of a pending change, the files it moved and the jobs it
// fixes, and per revision whether a text difference can be shown. The
// query runs in the constructor under one read lock set, gone before it
// returns; the revisions and opened files wait in spill lists, so that a
// change of any number of files holds a bounded part of them. Owns its
// rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPDESCRIBE_H
#define QX_SERVER_DM_PROC_DMPDESCRIBE_H

#include <string>
#include <vector>

#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/proc/dmppacked.h"
#include "server/dm/proc/dmpspillrows.h"
#include "support/error.h"
#include "support/strbuf.h"

class DmFileMapper;

struct DmpDescribeRev {
  DmrRev rev;
  DmrRev prev;   // the revision before, when hasPrev
  int hasPrev = 0;
  int difftext = 0;
};

struct DmpDescribeFix {
  DmrFix fix;
  DmrJob job;
};

class DmpDescribe {
 public:
  DmpDescribe(DmFileMapper* fm, int change, int shortForm, int shelved, int forced, Error* e);

  // The change row (at most one), its description loaded: the hidden text
  // for a restricted one. Null at the end, or with e set when the
  // description is missing.
  DmrChange* Next(Error* e);
  const StrPtr& Description() const { return desc; }
  // The revisions, each valid until the next call of the three; null at
  // the end, or with e set when one cannot be read back. NextRev, NextFile
  // and NextFix start again after their end.
  DmpDescribeRev* NextRev(Error* e);
  // The next move/add revision with a previous file.
  DmpDescribeRev* NextMoved(Error* e);
  // The next edit or integrate the access map allows, or move/add whose
  // both files it allows.
  DmpDescribeRev* NextDiff(Error* e);
  DmrWorking* NextFile(Error* e);
  DmpDescribeFix* NextFix();
  int HasFixes() const { return !fixes.empty(); }
  int Moved() const { return moved; }
  int Restricted() const { return restricted; }
  // Rows held in memory, not in spill files (for tests).
  size_t RowsInMemory() const { return revs.InMemory() + files.InMemory(); }

  void EmptyResult(const StrPtr* arg, Error* e) const;
  // The notes of the query (revisions whose prior one is missing).
  const Error& Notes() const { return notes; }

  // "%change% by %user%@%client% on %date%%description%" and its pending form.
  void FormatChange(const DmrChange& c, Error* e) const;
  static void FormatRev(const DmpDescribeRev& r, int actionLevel, Error* e);
  static void FormatFile(const DmrWorking& w, int actionLevel, Error* e);
  static void FormatMove(const DmpDescribeRev& r, Error* e);
  static void FormatDiff(const DmpDescribeRev& r, Error* e);

 private:
  void Keep(const DmpDescribeRev& r);
  // Revision i into current; null when it cannot be read back.
  DmpDescribeRev* Rev(size_t i, Error* e);

  DmFileMapper* fm;
  std::vector<DmrChange> change;
  DmpPackedRows revs{"describe.spill"};
  DmpDescribeRev current;
  DmpSpillRows<DmrWorking> files{kDmtTabWorking, "describe-files.spill"};
  std::vector<DmpDescribeFix> fixes;
  size_t changeAt = 0, revAt = 0, movedAt = 0, diffAt = 0, fileAt = 0, fixAt = 0;
  int moved = 0;
  int restricted = 0;
  StrBuf desc;
  Error notes;
};

#endif
