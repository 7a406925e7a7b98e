// One side of a file or folder comparison: a depot or local path with an
// optional limit, verified against the server and the disk, resolved to a
// revision, printable to a temporary file, with the outcome in a status
// (what the path is and a code with a hint). The windows that compare own
// the two queries of a pair through Ptr and read and write the public
// members directly. Every verify() ends in one verificationDone and every
// requestPrint() in one printReady, failures included. GUI thread only;
// the three string conversions may be called from any thread.

#ifndef QX_DESKTOP_AGENTS_DIFFQUERY_H
#define QX_DESKTOP_AGENTS_DIFFQUERY_H

#include <QString>
#include <QTimer>

#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/ptr.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/object.h"
#include "desktop/op/filespeclimit.h"
#include "desktop/op/qxpath.h"

namespace Obj {

class Agent;

namespace Diff {

enum DiffScope {
  UNKNOWN_SCOPE = 0,
  LOCAL_LOCAL = 1,
  LOCAL_SERVER_SAME_PATH = 2,
  LOCAL_SERVER_DIFF_PATH = 3,
  SERVER_SERVER = 4,
  SERVER_SERVER_MAPPED = 5
};

enum DiffType { UNKNOWN = 0, FILE = 1, FOLDER = 2 };

// 14 has no name and is never set.
enum StatusCode {
  ERROR_NONE = 0,
  ERROR_RUNNING_DIFF_ON_SERVER = 1,
  ERROR_ROOT_NOT_SUPPORTED = 2,
  ERROR_UNSUPPORTED_SCOPE = 3,
  ERROR_BAD_CONVERSION = 4,
  ERROR_CANNOT_START_DIFF_APP = 5,
  ERROR_DELETED = 6,
  ERROR_SYNCED_NOT_ON_DISK = 7,
  ERROR_PATH_NOT_ON_SERVER = 8,
  ERROR_PATH_NOT_ON_LOCAL_DISK = 9,
  ERROR_PATH_AMBIGUOUS = 10,
  FILES_IDENTICAL = 11,
  ERROR_DIFF_TYPES_DO_NOT_MATCH = 12,
  ERROR_DIR_PATH_SYNTAX_MISMATCH = 13,
  ERROR_DIFF_CANCELLED = 15,
  ERROR_DIFF_OPEN_FOR_ADD_OR_BRANCH = 16,
  ERROR_CANNOT_CREATE_QUERY = 17,
  ERROR_QUERY_LIST_TOO_SMALL = 18,
  ERROR_DID_NOT_RUN_VERIFICATION = 19,
  ERROR_INVALID_CLIENT = 20,
  ERROR_UNKNOWN_DIFF_TYPE = 21,
  ERROR_EMPTY_QUERY_PATH = 22,
  FILES_NOT_IDENTICAL = 23,
  ERROR_UNKNOWN = 24
};

// The value's name; any other value gives "<number> (unknown)".
QString DiffScopeToString(DiffScope scope);
QString DiffTypeToString(DiffType type);
QString StatusCodeToString(StatusCode code);

}  // namespace Diff

class DiffStatus {
 public:
  DiffStatus() = default;
  virtual ~DiffStatus() = default;
  DiffStatus(const DiffStatus&) = default;
  DiffStatus& operator=(const DiffStatus&) = default;

  Diff::StatusCode statusCode() const { return mStatusCode; }
  void setStatusCode(Diff::StatusCode code) { mStatusCode = code; }
  Diff::DiffType diffType() const { return mDiffType; }
  void setDiffType(Diff::DiffType type) { mDiffType = type; }
  QString statusHint() const { return mHint; }
  void setStatusHint(const QString& hint) { mHint = hint; }
  // Set by the file diff's agent once it passed on a message of its command.
  bool reported() const { return mReported; }
  void setReported(bool on) { mReported = on; }
  QString toString() const;

  Diff::DiffType mDiffType = Diff::UNKNOWN;
  Diff::StatusCode mStatusCode = Diff::ERROR_NONE;

 private:
  QString mHint;
  bool mReported = false;
};

class DiffQuery : public Object {
  Q_OBJECT
 public:
  // How often a wait for a revision's refresh looks whether it failed.
  static const int kRevisionWatchMs = 100;

  explicit DiffQuery(Stash* stash);
  ~DiffQuery() override;

  QString name() const override { return mDepotPath; }

  bool matchesFiles() const { return mMatchesFiles; }
  void setMatchesFile(bool on) { mMatchesFiles = on; }
  bool matchesDirectories() const { return mMatchesDirectories; }
  void setMatchesDirectory(bool on) { mMatchesDirectories = on; }
  bool matchesLocal() const { return mMatchesLocal; }
  void setMatchesLocal(bool on) { mMatchesLocal = on; }
  bool matchesDepot() const { return !mMatchesLocal; }
  void setMatchesDepot(bool on) { mMatchesLocal = !on; }

  // The text must be server-escaped.
  void setPath(const QString& path);
  void setDepotPath(const QString& path);
  void setLocalPath(const QString& path) { mLocalPath = path; }
  QString depotPath() const { return mDepotPath; }
  QString localPath() const { return mLocalPath; }

  DiffQuery* otherQuery() const { return mFirstQuery == this ? mSecondQuery : mFirstQuery; }
  Diff::StatusCode statusCode() const { return mStatus.statusCode(); }
  Diff::DiffType diffType() const { return mStatus.diffType(); }

  Diff::DiffScope scope(Ptr<DiffQuery> other) const;
  Diff::DiffScope scope(DiffQuery* other) const;
  // 1: path is base or lies under it; 2: base lies under path; 0 otherwise.
  static int MatchPath(const QString& base, const QString& path, bool caseSensitive);
  int matchPath(const QString& path, bool local) const;
  QString argStringNoLimit() const;
  QString argString() const;
  QString bestDescriptor();

  void verify();
  void validateRevision();
  void requestPrint();

  bool mMatchesLocal = false;
  bool mMatchesDirectories = false;
  bool mMatchesFiles = false;
  Core::EscapedPath mPath;
  QString mDepotPath;
  QString mLocalPath;
  Ptr<FileRevision> mRevision;
  Op::FileSpecLimit mLimit;
  DiffStatus mStatus;
  DiffQuery* mFirstQuery = nullptr;
  DiffQuery* mSecondQuery = nullptr;

 signals:
  void verificationDone(Obj::DiffQuery* query);
  void printReady(Obj::DiffQuery* query);

 public slots:
  void pathValidated(bool success, const Obj::Agent& agent);
  void handleNoRevision(const Op::QXPath& path);
  void revisionAgentDone(bool success, const Obj::Agent& agent);
  void printUpdated(bool success, const Obj::Agent& agent);

 private slots:
  void revisionUpdated(Obj::Object* object);
  void revisionUpdatedForPrint(Obj::Object* object);
  void watchRevision();

 private:
  enum Waiting { NotWaiting, WaitingToVerify, WaitingToPrint };

  void waitForRevision(Waiting why, const char* slot);
  void finishVerification();
  Op::QXPath limitedPath() const;

  Waiting mWaiting = NotWaiting;
  QTimer mRevisionWatch;
};

}  // namespace Obj

#endif
