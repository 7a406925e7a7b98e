// DmResolveData: for one file argument of resolve, every pending resolve of
// the client's files with the revisions it needs (theirs, base, yours), how
// its content can be resolved and which kinds this command settles. Read
// under one lock set that is gone before the constructor returns; the rows
// stay for the dialogue, kept in step by the handler through FindRecord and
// UpdateRecord. Installed in the connection's handle table under
// "resolveData" while the command runs, hence the LastChance base. Also
// the texts of the dialogue and the three-way merge of file paths. One
// thread.

#ifndef QX_SERVER_DM_PROC_DMPRESOLVE_H
#define QX_SERVER_DM_PROC_DMPRESOLVE_H

#include <vector>

#include "server/db/dbarray.h"

#include "server/dm/dmrows.h"
#include "support/error.h"
#include "support/handler.h"

class DmFileMapper;

// Resolve kinds, in the order of their two bits in a resolve's state.
enum DmResolveKind {
  kResolveContent = 0,
  kResolveFiletype = 1,
  kResolveBranch = 2,
  kResolveDelete = 3,
  kResolveMove = 4,
  kResolveAttributes = 5,
};
inline int DmResolvePending(int kind) { return 1 << (2 * kind); }
inline int DmResolveDone(int kind) { return 2 << (2 * kind); }
constexpr int kResolveAllPending = 0x555;

// How the content of a row can be resolved.
enum DmResolveMethod {
  kResolveTheirsDeleted = 0,
  kResolveTwoWay = 1,
  kResolveTypedMerge = 2,
  kResolveTextMerge = 3,
  kResolveAcceptYours = 4,
  kResolveAcceptTheirs = 5,
};

struct DmResolveRow {
  DmrResolve resolve;
  DmrRev theirs;
  DmrRev base;  // rev 0 when missing or deleted
  DmrWorking yours;
  int method = 0;
  int kinds = 0;      // pending bits this command settles
  int revIndex = -1;  // a depot revision equal to yours, or -1
  StrBuf otherFrom;   // the source of the neighbouring row of the same target
};

// An action prompt: the suggestion (0 merge, 1 yours, 2 theirs, 3 none)
// and its texts.
struct ResolvePrompt {
  int choice = 3;
  Error title, theirsText, yoursText, mergeText;
};

class DmResolveData : public LastChance {
 public:
  // autoMode: 1 accept yours, 2 accept theirs, else 0; kindMask: the
  // pending bits to settle. The outcome is in e.
  DmResolveData(DmFileMapper* fm, int force, int textMerge, int autoMode, int kindMask, int byChange,
                int change, Error* e);
  ~DmResolveData() override;

  DmResolveRow* Next();
  // "no file(s) to resolve" when no row was ever returned.
  void CheckResult(const StrPtr* arg, Error* e);

  const DmrRev* WorkingRev(const DmResolveRow& row) const;
  static void ShelvedName(const DmResolveRow& row, StrBuf& out);
  static void RevName(const DmrRev& rev, StrBuf& out);
  // The source as shown: a shelved source by its base file; and its revision.
  static void FromName(const DmResolveRow& row, StrBuf& file, StrBuf& rev);
  static bool HasBase(const DmResolveRow& row, int showBase);

  static void ResolveStartMessage(const DmResolveRow& row, const StrPtr& localPath, int kind,
                                  int showBase, Error* e);
  static void ActionPrompt(int kind, const DmResolveRow& row, ResolvePrompt* out);
  // 1 with the merged path, 0 when the paths conflict.
  static int ResolveMergePath(const StrPtr& base, const StrPtr& theirs, const StrPtr& yours,
                              StrBuf& result);

  // The attribute sets of theirs, the base and yours compared for the
  // prompt; the suggestion (as ResolvePrompt::choice). What a merge would
  // write and drop is kept for ApplyTraits of the same resolve.
  int CompareTraits(const DmResolveRow& row, ResolvePrompt* out, Error* e);
  // Writes the compared attributes into yours; w's set changes.
  void ApplyTraits(const DmrResolve& r, DmrWorking& w, Error* e);

  // Checks that from may move to to's depot file (to's client file is
  // found through the client map) and prepares both opened rows and out,
  // the "moved from" record of the new file. Writes nothing; the records
  // are to be discarded when e is set.
  void PrepareMove(DmrWorking& from, DmrWorking& to, DmrResolve& out, Error* e);
  // The opened rows and record of moving yours to depotFile (PrepareMove).
  void MoveTarget(const DmrWorking& yours, const StrPtr& depotFile, DmrWorking& from,
                  DmrWorking& to, DmrResolve& out, Error* e);
  // After a move: the rows of oldFile become rows of w's client file, and
  // the move record done takes its place among them.
  void Moved(const StrPtr& oldFile, const DmrWorking& w, const DmrResolve& done);

  void FindRecord(const DmrWorking& w);
  void RenameRows(const StrPtr& oldFile, const DmrWorking& w);
  void UpdateRecord(const DmrResolve& r);
  int Count() const { return static_cast<int>(rows.size()); }

 private:
  DmFileMapper* fm;
  std::vector<DmResolveRow> rows;
  std::vector<DmrRev> revs;
  int cursor;
  DbArray theirTraits, dropTraits;
  StrBuf traitsTarget, traitsSource;
  int traitsFrom = -1;
};

// The how of a resolve row once a content result (0 merged, 4 theirs, 6
// yours/ignored, 12 edit) is recorded: ignoring keeps what the row had, a
// plain merge keeps an edit; ignoreIsEdit records ignoring as an edit.
int DmResolveMergeHow(int rowHow, int result, int ignoreIsEdit);

// The pending bits of -A's letters (a b c d m t), all six when there are
// none; false for any other letter.
bool DmResolveKindMask(const StrPtr* letters, int& mask);

#endif
