// Lists folders for the folder tree models: the subfolders (and, when
// asked, the files) of each folder a model expands, with "dirs", the depot
// list for the depot root, a file agent for files, and the store's own
// reading for local folders. Requests within 11 ms make one listing; a
// listing starts only when the last one ended. Keeps the entry trees and
// hands a model, at the end of each listing, what appeared and what went.
// One agent serves one model for its whole life and is deleted by it; it
// owns its file agent and its trees. GUI thread only.

#ifndef QX_DESKTOP_AGENTS_DIRECTORYLISTAGENT_H
#define QX_DESKTOP_AGENTS_DIRECTORYLISTAGENT_H

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "desktop/agents/directoryentrytrees.h"
#include "desktop/core/util/path.h"
#include "desktop/obj/agent.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/stash.h"
#include "desktop/op/enumstrings.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/qxpath.h"
#include "desktop/op/tagdict.h"

namespace Obj {

class Directory;
class FstatFileAgent;

enum ShowDirsOrFiles { ShowDirs = 0, ShowDirsAndFiles = 1 };
enum ShowDeletedFiles { HideDeletedFiles = 0, ShowDeleted = 1 };

class DirectoryListAgent : public Agent {
  Q_OBJECT
 public:
  // Quiet milliseconds that close a batch of requests.
  static const int kQueueDelayMs = 11;

  DirectoryListAgent(Agency* agency, ShowDirsOrFiles showDirsOrFiles);
  ~DirectoryListAgent() override;

  void setListType(Core::PathSyntax type);
  int listType() const { return mListType; }
  ShowDirsOrFiles showDirsOrFiles() const { return mShowDirsOrFiles; }
  bool showsUnmapped() const { return mRestrictType != DirsRestrict_Client; }
  bool streamRestricted() const { return mRestrictType == DirsRestrict_Stream; }
  QString streamRestrictName() const { return mStreamRestrictName; }
  DirsRestrictType restrictType() const { return mRestrictType; }
  void setRestrictType(DirsRestrictType type, const QString& stream);
  void setShowsDeletedFiles(ShowDeletedFiles show);
  ShowDeletedFiles showsDeletedFiles() const { return mShowsDeletedFiles; }
  // Never undone.
  void hideDepotType(DepotType type) { mHiddenDepotTypes |= type; }
  int hiddenDepotTypes() const { return mHiddenDepotTypes; }
  bool caseSensitive() const { return mTrees.caseSensitive(); }
  // Null until a files listing of the server gets its list type.
  FstatFileAgent* fileAgent() const { return mFileAgent; }

  void queueDirectory(const Ptr<Directory>& directory);
  void queuePathArgument(const Op::QXPath& path);
  Op::QXPathList queuedPaths() const { return mQueuedPaths; }
  Op::QXPathList pathArguments() const { return mPathArguments; }
  void clearTreeStates();

  // The trees' own operations.
  void addDirectory(const Ptr<Directory>& directory, bool withParent) { mTrees.addDirectory(directory, withParent); }
  void removeDirectory(const Ptr<Directory>& directory) { mTrees.removeDirectory(directory); }
  bool containsDirectory(Directory* directory) { return mTrees.containsDirectory(directory); }
  // Copies; the child tables stay the agent's. Read the additions during
  // entriesReady and the removals during done.
  EntryTree entriesToAdd() const { return mTrees.entriesToAdd(); }
  EntryTree entriesToRemove() const { return mTrees.entriesToRemove(); }
  EntryTree masterEntries() const { return mTrees.masterEntries(); }
  EntryTree entries() const { return mTrees.entries(); }
  DirectoryEntryTrees& trees() { return mTrees; }

  bool isRunning() const;
  void run(bool deferLocal);

 signals:
  void entriesReady();
  void done(bool success);

 public slots:
  // Also reached by a model's workspace preview, to test the end again.
  void checkForDone(bool success);

 private slots:
  void checkQueue();
  void createLocalDirs();
  void onDirectoryUpdated(Obj::Stash::SignalStatus status, Obj::Directory* directory,
                          const Obj::Stash::UpdateData& data);
  void dirtyDirs(const QStringList& dirty, const QStringList& refresh);
  void onDepotsUpdated();
  void onDirsTaggedData(const Op::Operation& operation, const Op::TagDict& record);
  void onDirsMessage(const Op::Operation& operation, const Op::Message& message);
  void onDirsDone(const Op::Operation& operation);
  void onFstatFilesReady();
  void onFstatDone(bool success);
  void onContextStatusChange(Op::ConnectionStatus oldStatus, Op::ConnectionStatus newStatus);

 private:
  int serverVersion() const { return serverProtocol().serverVersion(); }
  DepotFormList* depotList() const;
  // The folder's server-escaped path joined with "*".
  static QString WildcardArgument(const Op::QXPath& path, bool withLimit);
  void connectServerSignals(bool on);
  void refreshDepotDirs(const QStringList& paths);
  void queueDepotRoot();

  Op::QXPathList mPathArguments;
  Op::QXPathList mQueuedPaths;
  const ShowDirsOrFiles mShowDirsOrFiles;
  int mListType = 0;
  DirsRestrictType mRestrictType = DirsRestrict_None;
  QString mStreamRestrictName;
  ShowDeletedFiles mShowsDeletedFiles = HideDeletedFiles;
  bool mDepotsPending = false;
  bool mDirsRunning = false;
  bool mDirsSucceeded = true;
  QSet<QString> mLocalPending;
  bool mFstatRunning = false;
  bool mFstatSucceeded = true;
  // The end of a listing is being announced; the model's walks run events
  // meanwhile, and a new listing must not start on the trees in between.
  bool mEnding = false;
  // Whether the listing that checkQueue starts set any part going.
  bool mPartsStarted = false;
  FstatFileAgent* mFileAgent = nullptr;
  int mHiddenDepotTypes = 0;
  QTimer mQueueTimer;
  DirectoryEntryTrees mTrees;
  // The depot list whose updated() is connected, kept for disconnecting.
  Ptr<FormList> mDepots;
};

}  // namespace Obj

#endif
