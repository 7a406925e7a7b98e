// The revision graph of the third-generation history stage: file nodes
// with revision nodes made on demand, the content links that integration
// records and pending resolves give the revisions, and the walker that
// stamps revisions from a range and counts what the target and the source
// share. A graph belongs to one candidate row (and the checks made for it)
// and owns its nodes; walk ids only grow within it. One thread.

#ifndef QX_SERVER_DM_PROC_INTEG_DMINTEGRAPH_H
#define QX_SERVER_DM_PROC_INTEG_DMINTEGRAPH_H

#include <memory>
#include <vector>

#include "server/dm/proc/integ/dminteg.h"

class DbKeepAlive;
class Error;
struct DmIntegFile;

// Walk types; each has a name in the traces.
enum DmIntegWalkType {
  kWalkSource,
  kWalkTarget,
  kWalkIgnored,
  kWalkUndoneSource,
  kWalkUndoneTarget,
  kWalkObsoleteTarget,
  kWalkBase,
  kWalkDebit,
  kWalkExplore,
  kWalkIgnoreZero,
};

// The marks a revision keeps: the walk id that last set each.
enum DmIntegStamp {
  kSourceVisit,
  kTargetVisit,
  kBaseVisit,
  kDebitVisit,
  kExploreVisit,
  kZeroVisit,
  kSource,
  kUndoneSource,
  kDebit,
  kTarget,
  kIgnored,
  kObsoleteTarget,
  kBase,
  kDmIntegStamps,
};

// Revision flags, set while records are loaded.
enum {
  kRevWhole = 1,        // its content came whole from another file
  kRevIntegrated = 2,   // an integration from another file wrote it
  kRevLifeEnds = 4,     // the file's life ends or restarts after it
  kRevMoveDeleted = 8,
  kRevMoveCreated = 16,
  kRevDeleted = 32,     // a record of a delete ends at it: no content
};

// Link kinds: the revision holds the linked revisions' content, ignored
// them, or holds them by a move.
enum { kLinkContent = 12, kLinkIgnored = 6, kLinkMoved = 14 };

struct DmIntegLink {
  DmIntegFile* file;
  int s;
  int e;
  int kind;
};

struct DmIntegRev {
  int rev = 0;
  DmIntegFile* file = nullptr;
  std::vector<DmIntegLink> links;
  int b = 0;
  int i = 0;
  int o = 0;
  DmIntegRev* movedTo = nullptr;
  DmIntegRev* cherryBound = nullptr;
  int cherryId = -1;
  int flags = 0;
  int stamps[kDmIntegStamps];

  DmIntegRev();
  // As new, keeping the links' room.
  void Clear();
};

struct DmIntegFile {
  StrBuf name;
  std::vector<std::unique_ptr<DmIntegRev>> revs;  // revs[n - 1] is revision n
  int weight = 0;
  int loaded = 0;
  int pendingRev = 0;
  // Cleared revisions of an earlier candidate that Grow takes first; none
  // outside a graph.
  std::vector<std::unique_ptr<DmIntegRev>>* spare = nullptr;

  int Last() const { return static_cast<int>(revs.size()); }
  // Revision n, made (with every revision below it) when new; null below 1.
  DmIntegRev* Rev(int n) {
    if (n < 1) return nullptr;
    if (n > Last()) Grow(n);
    return revs[n - 1].get();
  }
  void Grow(int n);
  // The highest revision below n after which a life ended; 0 when none.
  int PreviousLifeEnd(int n);
};

class DmIntegGraph {
 public:
  DmIntegFile* FileOf(const StrPtr& name);
  // Adds one record stored on f. pending: a pending resolve, whose target
  // end is f's pending revision. tweaks: copies count as merges.
  void Add(DmIntegFile* f, DmrInteged r, int pending, int tweaks);
  // The heaviest unloaded file with weight, the first made on a tie.
  DmIntegFile* Heaviest() const;
  // Whether the records between two files were read.
  bool PairLoaded(DmIntegFile* t, DmIntegFile* s);

  // The revisions walks a and b marked, at "dmc" level 4.
  void Dump(const char* title, int a, int b) const;

  // Empties the graph for the next candidate; its nodes stay allocated
  // for the files and revisions that one makes.
  void Reset();

  std::vector<std::unique_ptr<DmIntegFile>> files;

 private:
  std::vector<std::pair<DmIntegFile*, DmIntegFile*>> pairs;
  std::vector<std::unique_ptr<DmIntegFile>> spareFiles;
  std::vector<std::unique_ptr<DmIntegRev>> spareRevs;
};

class DmIntegWalker {
 public:
  // keepAlive may be null; e receives its verdict.
  DmIntegWalker(DbKeepAlive* keepAlive, int throughDeletes, int tweaks, Error* e);

  // A walk from the main step: a new id (h2 defaults to it), counters
  // reset except for Explore. 1 when no revision was left out.
  int Start(int type, DmIntegFile* f, int s, int e, int id, int h2, int trace);

  // The counters (first, second) of a revision's classes for a walk id.
  static void Counts(const DmIntegRev* r, int id, int& first, int& second);

  int b = 0;
  int i = 0;
  int o = 0;
  int overlap = 0;
  int cherryTouched = 0;
  // Where the range of the last walk from the main step began, as the
  // exclusive start of a revision range.
  int lastStart = 0;

 private:
  int Walk(int type, DmIntegFile* f, int s, int e, int depth);
  void MarkCherry(DmIntegFile* f, int from);
  bool StartsLine(DmIntegFile* f, int v);

  DbKeepAlive* keepAlive;
  Error* error;
  int throughDeletes;
  int tweaks;
  int h = -1;
  int h2 = -1;
  int failures = 0;
  int calls = 0;
  int trace = 0;
  DmIntegRev* bound = nullptr;
};

#endif
