// Decides what a typed or pasted path names: a folder or a file, in the
// depot, on the local disk, or both, by one check at a time (depot folder,
// local folder, depot file, local file) with "dirs", "where" or "fstat" and
// the local file system; then hands out the depot and local objects. The
// multi-path agent runs one of these per path of a list, as its QObject
// children, and gathers the objects found and the paths that failed.
// Single shot: the agency deletes each after done. GUI thread only.

#ifndef QX_DESKTOP_AGENTS_PATHVALIDATEAGENT_H
#define QX_DESKTOP_AGENTS_PATHVALIDATEAGENT_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/agent.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttype.h"
#include "desktop/op/fstat.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/qxpath.h"

namespace Obj {

class FileSpec;

class PathValidateAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  // What errorStatus reports.
  enum Status { Validated = 0, NotRun = 1, BadInput = 2, KindConflict = 3, DepotBoth = 4 };
  // Existence of one kind on one side.
  enum Existence { NotExamined = 0, Exists = 1, Missing = 2 };
  // How often a wait for an object's refresh looks whether it failed.
  static const int kWaitWatchMs = 100;

  explicit PathValidateAgent(Agency* agency);
  ~PathValidateAgent() override;

  void setMatchesDirectory(bool on) { mMatchesDirectory = on; }
  bool matchesDirectory() const { return mMatchesDirectory; }
  void setMatchesFile(bool on) { mMatchesFile = on; }
  bool matchesFile() const { return mMatchesFile; }
  void setMatchesLocal(bool on) { mMatchesLocal = on; }
  bool matchesLocal() const { return mMatchesLocal; }
  void setMatchesDepot(bool on) { mMatchesDepot = on; }
  bool matchesDepot() const { return mMatchesDepot; }
  void setRestrictedToClient(bool on) { mRestrictedToClient = on; }
  bool restrictedToClient() const { return mRestrictedToClient; }
  void setMatchesDeleted(bool on) { mMatchesDeleted = on; }
  bool matchesDeleted() const { return mMatchesDeleted; }
  void setRunningCheckGuard(bool on) { mRunningCheckGuard = on; }

  void run(const Op::QXPath& path);

  // Applies the kind-conflict rules once the path was validated.
  int errorStatus();
  // DIRECTORY, FILE or UNKNOWN (either kind); 0 for any other type.
  int depotPathExists(ObjectType type) const;
  int localPathExists(ObjectType type) const;
  Ptr<Object> getDepotObject();
  Ptr<Object> getLocalObject();
  const Op::QXPath& getRequestPath() const { return mRequestPath; }
  QString getClientRootPath() const;
  void calcIsClientRoot(const QString& path, bool& isRoot) const;
  QString dumpSummary() const;
  void emitDone(bool success) { finish(success); }

 private slots:
  void objectUpdated(Obj::Object* object);
  void verifyMessage(const Op::Operation& operation, const Op::Message& message);
  void verifyFstatData(const Op::Operation& operation, const Op::Fstat& record);
  void verifyDone(const Op::Operation& operation);
  void watchWaiting();

 private:
  bool checkInput();
  void setTaskFlags();
  void runCheck();
  void verifyDepotPath();
  void verifyLocalPath();
  Op::Operation* fileFstatOperation(const QString& argument);
  void recordLocalPath(FileSpec* spec);
  // The local side of this kind is missing: no check of it is left to run.
  void markLocalMissing(bool directory);
  void verifyLocalDisk(const QString& path);
  int exists(int dirState, int fileState, ObjectType type) const;

  int mStatus = NotRun;
  QString mDepotDirPath;
  QString mDepotFilePath;
  QString mLocalPath;
  int mLocalDirState = NotExamined;
  int mDepotDirState = NotExamined;
  int mLocalFileState = NotExamined;
  int mDepotFileState = NotExamined;
  Op::QXPath mRequestPath;
  bool mMatchesDirectory = false;
  bool mMatchesFile = false;
  bool mMatchesLocal = false;
  bool mMatchesDepot = false;
  bool mRestrictedToClient = false;
  bool mMatchesDeleted = true;
  bool mCheckDepotDirectory = false;
  bool mCheckLocalDirectory = false;
  bool mCheckDepotFile = false;
  bool mCheckLocalFile = false;
  bool mRunningCheckGuard = false;
  ObjectType mCheckType = UNKNOWN;
  QString mFoundPath;
  bool mFound = false;
  bool mIsClientRoot = false;
  // The object whose refresh a local check of a depot path waits for; a
  // refresh that fails announces nothing, so the watch looks at its state.
  Ptr<Object> mWaitingFor;
  QTimer mWaitWatch;
};

class MultiPathValidateAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  explicit MultiPathValidateAgent(Agency* agency);
  ~MultiPathValidateAgent() override;

  // bySyntax: a depot path counts only from the depot, a local one only
  // from the disk.
  void run(const QStringList& paths, bool bySyntax);
  const QVector<Ptr<Object>>& objects() const { return mObjects; }
  const QStringList& failedPaths() const { return mFailedPaths; }

 private slots:
  void pathValidated(bool success, const Obj::Agent& agent);

 private:
  Agency* mAgency;
  QStringList mPaths;
  QStringList mFailedPaths;
  QVector<Ptr<Object>> mObjects;
  QList<const PathValidateAgent*> mPending;
  bool mAllStarted = false;
  bool mBySyntax = false;
};

}  // namespace Obj

#endif
