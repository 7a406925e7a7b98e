// DmpDiff: which workspace files "diff" compares, and with which depot
// revision, from the client's opened files, its have list and the
// revisions the argument names. DmpDiff2: the pairs of depot revisions
// "diff2" compares, two arguments' files paired through a branch view, a
// stream's view or the relation of their paths, each pair classified. Each
// runs its query in the constructor under one read lock set, gone before it
// returns, and owns its rows. One thread.

#ifndef QX_SERVER_DM_PROC_DMPDIFF_H
#define QX_SERVER_DM_PROC_DMPDIFF_H

#include <vector>

#include "server/db/dbpipefilter.h"
#include "server/dm/dmrows.h"

class DmFileMapper;
class Error;
class MapTable;

// Selection modes of DmpDiff.
enum : int {
  kDiffOpened = 0,         // opened files, at the revision opened
  kDiffNamed = 1,          // opened and had files, against the named revision
  kDiffAll = 2,            // every file, against the named or head revision
  kDiffUnopened = 3,       // had files not opened, at the revision had
  kDiffResolved = 4,       // files opened for branch, integrate or import
  kDiffOpenedDeletes = 5,  // opened files, deleted ones too
  kDiffShelved = 6,        // opened files against the named (shelved) revision
};

// Opened files resolved from an integration.
class WorkingInteg : public DbPipeSelector {
 public:
  const ErrorId* Reason() override;
  int Select(const char* record) override;
};

// Opened files that diff: edits, integrations and the moves' halves.
class WorkingEdit : public DbPipeSelector {
 public:
  WorkingEdit(int revFlag, int anyAction, int withDeletes)
      : revFlag(revFlag), anyAction(anyAction), withDeletes(withDeletes) {}
  const ErrorId* Reason() override;
  // A move/add (without revFlag) is rewritten to its moved-from file.
  int Select(const char* record) override;

 private:
  int revFlag;
  int anyAction;
  int withDeletes;
};

struct DmpDiffRow {
  DmrWorking working;  // empty when the file is not opened
  DmrHave have;        // empty when the client has none
  DmrRev rev;          // the revision compared with
  int change = 0;      // with a shelved revision: its submitted change
  int date = 0;
  StrBuf file;         // the workspace file, client syntax
  int fileType = 0;
  int resolved = 0;    // kDiffResolved: its resolves were all accepted
};

class DmpDiff {
 public:
  // Requires: the mapper holds the argument. diffFlags (may be null) stays
  // the caller's.
  DmpDiff(DmFileMapper* fm, int mode, int maxFiles, const StrPtr* diffFlags, Error* e);
  DmpDiff(const DmpDiff&) = delete;
  DmpDiff& operator=(const DmpDiff&) = delete;

  DmpDiffRow* Next() { return cursor < rows.size() ? &rows[cursor++] : nullptr; }
  int Count() const { return static_cast<int>(rows.size()); }
  int Examined() const { return examined; }
  // "[arg - file(s)|File(s)] up-to-date." or the selection's own reason.
  void EmptyResult(const StrPtr* arg, Error* e);
  // The line before one file's difference.
  void FormatRow(const DmpDiffRow& row, const StrPtr& localPath, Error* e) const;

 private:
  int unified;
  int examined;
  const ErrorId* reason;  // the selection's, when it examined nothing
  std::vector<DmpDiffRow> rows;
  size_t cursor;
};

// Flags of a DmpDiff2 pair.
enum : int {
  kDiff2Identical = 0,
  kDiff2LeftOnly = 1,
  kDiff2RightOnly = 2,
  kDiff2Types = 4,
  kDiff2Content = 8,
};

struct DmpDiff2Row {
  DmrRev left;
  StrBuf mapped;  // the right-side path the left file maps to
  DmrRev right;
  int status = 0;
};

struct DmpDiff2Switches {
  const StrPtr* branch = nullptr;
  const StrPtr* stream = nullptr;
  const StrPtr* parent = nullptr;
  int quiet = 0;         // identical pairs left out
  int newNone = 0;       // "<none>" rather than "< none >"
  int newEmpty = 0;      // "no differing files" rather than "no file(s) to diff"
  int streamFilter = 0;
};

class DmpDiff2 {
 public:
  DmpDiff2(DmFileMapper* left, DmFileMapper* right, const DmpDiff2Switches& s, Error* e);
  DmpDiff2(const DmpDiff2&) = delete;
  DmpDiff2& operator=(const DmpDiff2&) = delete;

  DmpDiff2Row* Next() { return cursor < rows.size() ? &rows[cursor++] : nullptr; }
  int Count() const { return static_cast<int>(rows.size()); }
  void EmptyResult(const StrPtr* left, const StrPtr* right, Error* e);
  // The pair's header line, by its flags (which may differ from the
  // status once contents were compared).
  void FormatRow(const DmpDiff2Row& row, int flags, Error* e) const;
  // The line before a difference of both sides: unified, or the
  // binary-files line; nothing for a one-sided pair.
  static void DiffHeader(const DmpDiff2Row& row, int unified, Error* e);

 private:
  int newNone;
  int newEmpty;
  const ErrorId* reason;
  std::vector<DmpDiff2Row> rows;
  size_t cursor;
};

#endif
