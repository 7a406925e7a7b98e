// DmpObliterate: the revisions of one file argument removed for good. The
// constructor picks the archive revisions that nothing else will use once
// those revisions are gone (a lazy copy, a shelf or a spec revision that
// shares one keeps it); RemoveRecords deletes, or only counts, every row
// that refers to the revisions. Each step holds a lock set of its own and
// none is held between them. Owns its rows and pipes; the mapper is the
// command's. One thread.

#ifndef QX_SERVER_DM_PROC_DMPOBLITERATE_H
#define QX_SERVER_DM_PROC_DMPOBLITERATE_H

#include "server/db/dbpipefilter.h"
#include "server/dm/dmrows.h"
#include "server/dm/proc/dmprows.h"

class DbPipe;
class DbQuery;
class DmFileMapper;
class Error;
class MapTable;

// Head revisions that started their file by branch or import.
class BranchFinder : public DbPipeSelector {
 public:
  const ErrorId* Reason() override;
  int Select(const char* record) override;
};

// Every revision but the archived ones.
class BucketSkipper : public DbPipeSelector {
 public:
  const ErrorId* Reason() override;
  int Select(const char* record) override;
};

// What RemoveRecords found, in the order of its summary message.
struct DmpObliterateCounts {
  int onHave = 0;
  int onLabel = 0;
  int onInteg = 0;
  int onWorking = 0;
  int onRev = 0;
  int synInteg = 0;

  bool Any() const { return onHave || onLabel || onInteg || onWorking || onRev || synInteg; }
};

class DmpObliterate {
 public:
  // With skipArchives no archive revision is selected. The outcome is in
  // e; the rows found before a failure stay.
  DmpObliterate(DmFileMapper* fm, int branchedOnly, int includeArchived, int skipArchives,
                Error* e);
  ~DmpObliterate();
  DmpObliterate(const DmpObliterate&) = delete;
  DmpObliterate& operator=(const DmpObliterate&) = delete;

  // The next revision whose archive revision may be deleted.
  DmrRev* Next() { return rows.Next(); }
  int Count() const { return rows.Count(); }
  void FormatRow(const DmrRev& row, Error* e);

  // Deletes (doIt) or counts the rows referring to the selected revisions
  // into counts, and leaves the summary message in e; true when something
  // was found and nothing failed. bridge: integration records of the
  // revisions are replaced by ones joining their sources to their targets
  // (restricted: branch, add and move records only). Called once.
  bool RemoveRecords(int doIt, int keepHave, int branchedOnly, int bridge, int bridgeRestricted,
                     DmpObliterateCounts& counts, Error* e);

  // After RemoveRecords: drops the selected archive revisions that a
  // revision still refers to (one made meanwhile), so that they are kept.
  void KeepStillUsed(Error* e);

 private:
  // The revisions to obliterate, sorted by sortSpec.
  DbPipe* Selection(DbQuery* q, int branchedOnly, const char* sortSpec);
  void SelectArchives(DbQuery* q, int branchedOnly, Error* e);

  DmFileMapper* fm;
  MapTable* limitMap;
  DbPipe* selection;
  DbPipe* lazy;
  int includeArchived;
  DmpRows<DmrRev> rows;
};

#endif
