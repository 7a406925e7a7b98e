// DmpFix links jobs to a change or removes the links, one job at a time,
// each fix written and released before the next (the job side belongs to
// the job manager); DmpFixes lists fix records by the cheapest way the
// arguments allow. DmpFix borrows the job manager; DmpFixes owns its
// rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPFIX_H
#define QX_SERVER_DM_PROC_DMPFIX_H

#include <vector>

#include "server/dm/dmrows.h"
#include "support/strbuf.h"

class DmFileMapper;
class Error;
class JobMgr;

class DmpFix {
 public:
  // status: the -s value, or null for the job spec's fix preset.
  DmpFix(DmFileMapper* fm, int change, const StrPtr* status, JobMgr* jobs, Error* e);
  // Each sets its info line on e, or the job's error.
  void Fix(const StrPtr& job, Error* e);
  void Unfix(const StrPtr& job, Error* e);
  const StrPtr& Status() const { return status; }
  const DmrChange& Change() const { return change; }

 private:
  DmFileMapper* fm;
  JobMgr* jobs;
  DmrChange change;
  StrBuf status;
};

class DmpFixes {
 public:
  // Requires: with hasFiles, the mapper holds the argument.
  DmpFixes(DmFileMapper* fm, int hasFiles, const StrPtr* job, int hasChange, int change,
           int integrations, int max, Error* e);
  DmrFix* Next() { return cursor < rows.size() ? &rows[cursor++] : nullptr; }
  int Count() const { return static_cast<int>(rows.size()); }
  // "%job% fixed by %change% on %date% by %user%@%client% (%status%)".
  static void FormatRow(const DmrFix& row, Error* e);

 private:
  std::vector<DmrFix> rows;
  size_t cursor = 0;
};

#endif
