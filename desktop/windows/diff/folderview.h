// The body of a folder comparison: a swoosh view with one pane per compared
// location, the location's path and unique-file count above each pane and
// its revision details below; the rows shown as a tree or as a flat list of
// differences (the flat model built once and kept), their server objects
// made lazily as rows load, hiding by difference kind, folder filters and
// red alerts, difference counts and numbers kept current incrementally, and
// the marking of names that differ only in case; depot status asked for
// through a queue that runs one request at a time; the commands of the
// window run on the selection or handed with its objects to the
// workspace's command handlers, with drags, drops, tool tips, copied names
// and the list of differences saved as text. The view owns both row
// models once the base view does not own its head row, and the requests
// it queued; the queries are shared. GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_FOLDERVIEW_H
#define QX_DESKTOP_WINDOWS_DIFF_FOLDERVIEW_H

#include <QElapsedTimer>
#include <QHash>
#include <QVariant>
#include <QVector>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "desktop/agents/diffquery.h"
#include "desktop/obj/stash.h"
#include "desktop/core/util/ptr.h"
#include "desktop/core/util/stringid.h"
#include "desktop/op/filespeclimit.h"
#include "desktop/op/qxpath.h"
#include "desktop/windows/diff/difftypes.h"
#include "desktop/windows/swoosh/swooshview.h"

class FolderRow;
class FolderView;
class QAction;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMouseEvent;
class RevDetails;

namespace Gui {
class Command;
}

namespace Op {
class Message;
class Operation;
}  // namespace Op
namespace Obj {
class Directory;
class File;
class FileManager;
class FileRevision;
class FileState;
class Object;
typedef QVector<Ptr<Object>> ObjectVector;
}  // namespace Obj

// One status request of the file status queue: a depot file, or the files
// directly inside a depot folder (a path ending in "/"), under the revision
// limit of pane pos's query.
struct FstatRequest {
  FstatRequest(const Op::QXPath& path, bool depot, bool local, int pos)
      : depot(depot), local(local), path(path), pos(pos) {}
  QString toString() const;

  bool depot;
  bool local;
  Op::QXPath path;
  int pos;
  QString err;
};

// One queued change of the refresh queue: a file or a folder, never both.
struct DiffUpdate {
  DiffUpdate(Obj::File* file, Obj::Stash::SignalStatus status);
  DiffUpdate(Obj::Directory* directory, Obj::Stash::SignalStatus status);
  ~DiffUpdate();
  bool isSame(Obj::Directory* other) const { return directory && directory.get() == other; }
  bool isSame(Obj::File* other) const;
  // The same test with the other file's state looked up once by the caller.
  bool isSame(Obj::File* other, Obj::FileState* otherState) const;

  Obj::Stash::SignalStatus status;
  Ptr<Obj::File> file;
  Ptr<Obj::Directory> directory;
  // The file's state when queued; held so that its address is not reused.
  Ptr<Obj::FileState> fileState;
};

class FolderPane : public SwooshPane {
  Q_OBJECT
 public:
  FolderPane(FolderView* view, int panePos);

  bool isLocal = false;
  int contentCount = 0;
  int uniqueCount = 0;

 signals:
  void objectChanged(Obj::Object* object);

 public slots:
  void selectionChanged(SwooshRow* row) override;

 protected:
  // Tool tips are the view's, per cell.
  bool viewportEvent(QEvent* event) override;
};

class QueryView : public QWidget {
  Q_OBJECT
 public:
  QueryView(FolderView* view, int paneIndex, QWidget* parent);
  void init(const QString& label);

  int paneIndex;
  FolderView* view;
  QLabel* uniqueCountLabel = nullptr;

 public slots:
  void updateDiffCounts();
};

class FolderView : public SwooshView {
  Q_OBJECT
 public:
  // What the selection holds, as the commands' masks test it.
  struct SelState {
    enum MenuType : unsigned char { REV_MENU = 1, FILE_MENU = 2, LOCAL_DIR_MENU = 4, DEPOT_DIR_MENU = 8 };
    QString toString() const;

    int mRowCount = 0;   // saturated at 3
    int mCellCount = 0;  // saturated at 3
    unsigned char mType = 0;
    SwooshRow* mFirstRow = nullptr;
  };
  // How a command without a rule of its own is treated.
  enum CommandType { OBJECT_COMMAND = 0, VIEW_COMMAND = 1, FORWARD_ONLY_COMMAND = 2, UNKNOWN_COMMAND = 3 };

  FolderView(Shell::Workspace* workspace, QWidget* parent, int paneCount);
  ~FolderView() override;

  // Commands: the view's own, and the rest handed on with the selection.
  void doAction(const StringID& id, const QVariant& argument);
  void doAction(const StringID& id);
  void doCustomize(const StringID& id, QAction* action, unsigned char singleMask, unsigned char multiMask);
  void customizeAction(const StringID& id, QAction* action, const SelState& state, unsigned char singleMask,
                       unsigned char multiMask);
  SelState calcSelState();
  // How many times the selection was summed up; the summary is cached.
  int selStateScans() const { return mSelStateScans; }
  unsigned char rowToMenuType(SwooshRow* row) const;
  void getSelObjList(QVector<Ptr<Obj::Object>>* out, bool preferLocal);
  void handleCopy();
  void printDiffList();
  // Writes the list of differences to path whole or not at all; a failure
  // is shown to the user.
  bool writeDiffList(const QString& path);
  void sendStatusText(SwooshRow* row) override;

  // Mouse, drags and drops, tool tips.
  void mouseMove(QMouseEvent* event, int pane) override;
  // The object a drag from this move would carry, or null for no drag.
  Ptr<Obj::Object> dragObject(const QMouseEvent* event, int pane);
  void doubleClicked(QMouseEvent* event, int pane) override;
  void dragEnterEventPane(QDragEnterEvent* event, int pane) override;
  void dragMoveEventPane(QDragMoveEvent* event, int pane) override;
  void dropEventPane(QDropEvent* event, int pane) override;
  // The caller deletes the command.
  Gui::Command* createDragCommand(const QDropEvent* event, int pane);
  void displayToolTip(const QPoint& globalPos, int y, int pane);
  // Rich text; empty for nothing to show.
  QString toolTipText(int y, int pane);
  void notifySelChanged(SwooshRow* row) override;

  // Panes and the widgets around them.
  bool addPane(Ptr<Obj::DiffQuery> query, int panePos, const QString& label);
  QueryView* addQueryView(int panePos, const QString& label);
  RevDetails* addRevDetails(Ptr<Obj::DiffQuery> query);
  RevDetails* getRevDetails(int panePos) const;
  QWidget* getQueryView(int panePos) const;
  void setRevDetailsMinHeight(int height);
  int calcRevDetailsMinHeight() const;
  void updateRevDetails();
  FolderPane* folderPane(int panePos) const;

  // Loading.
  void startLoading(SwooshRow* root, bool own) override;
  void createObjObject(FolderRow* row);
  bool testForDelete(SwooshRow* row) override;
  void blankRowDetected(SwooshRow* row, int pane) override;

  // Filtering.
  void filterRow(SwooshRow* row) override;
  bool testAgainstFolderFilters(SwooshRow* row);
  void prefsToFilter();
  void filterToPrefs();

  // View types.
  void setViewType(DiffTypes::DataModelType type) { mViewType = type; }
  DiffTypes::DataModelType viewType() const { return mViewType; }
  void switchToViewType(DiffTypes::DataModelType type);
  void handleViewType(DiffTypes::DataModelType type);
  SwooshRow* rootForViewType(DiffTypes::DataModelType type) const;

  // Difference counts and numbers.
  void renumberDiffs(bool unused = false);
  void setDiffProp(FolderRow* row, int pane, unsigned mask);
  void updateDiffNumbers(FolderRow* row, int pane, unsigned oldMask, unsigned newMask);
  bool allUnique() const;
  unsigned calcFindMask(unsigned findMask) const;
  int contentDiffCount() const { return mContentDiffCount; }
  int uniqueDiffCount() const { return mUniqueDiffCount; }

  // Lookups.
  Ptr<Obj::DiffQuery> getQuery(int panePos) const;
  Obj::Diff::DiffScope getScope() const;
  int getLocalIndex() const;
  int localIndex() const { return mLocalIndex; }
  int depotIndex() const { return mDepotIndex; }
  Obj::FileManager* getFileManager() const;
  SwooshRow* getOrphanRow() const;
  bool isParentPathExpanded(const QString& path) const;
  void objObjectToIcon(Obj::Object* object, QPixmap& pixmap) const;
  const Op::FileSpecLimit& limit() const { return mLimit; }

  // Case conflicts.
  bool isCaseSensitive() const;
  bool existsCaseSensitive(Obj::File* file, bool& exists);
  bool existsCaseSensitive(Obj::Directory* folder, bool& exists);
  bool existsCaseSensitive(Obj::Object* object, bool& exists);
  void checkRowExistsCaseSensitive(FolderRow* row);
  bool confirmConflict(FolderRow* row) const;
  void markCaseConflicts();
  void clearCaseConflictData() { mCaseConflictsMarked = false; }
  bool caseConflictsMarked() const { return mCaseConflictsMarked; }

  // The file status queue: one request at a time, in the order asked.
  void scheduleFstat(const Op::QXPath& path, bool depot, bool local, int pos);
  bool runNextFstat();
  bool runFstat(FstatRequest* request);
  bool isWaitingForFstat() const { return !mFstatRequestList.isEmpty(); }
  int fstatQueueSize() const { return mFstatRequestList.size(); }
  const QList<FstatRequest*>& fstatRequests() const { return mFstatRequestList; }
  // A file is asked for its status again at most once a minute.
  bool hasRequestedFstatRecently(const QString& path) const;
  void putRequestedFstat(const QString& path);
  void removeRequestedFstat(const QString& path) { mRequestedFstats.remove(path); }
  // Milliseconds of a monotonic clock; tests replace it.
  void setClock(std::function<qint64()> clock) { mClock = std::move(clock); }
  void cascadeFstat(FolderRow* row, const QString& path, int pos, bool deep);
  void refreshSelectedRows();
  // The refresh queue, drained by a 0 ms timer once no status request is
  // outstanding.
  int refreshQueueSize() const { return mRefreshQueue.size(); }
  const QList<DiffUpdate*>& refreshQueue() const { return mRefreshQueue; }
  void startRefreshTimer();
  void stopRefreshTimer();
  QTimer* refreshTimer() const { return mRefreshTimer; }
  void refreshFile(Obj::File* file);
  void refreshDirectory(Obj::Directory* folder);
  void configRefresh(bool repaintOnly);

  // Comparing refreshed files and folders again.
  void refreshFileSame(Obj::File* file);
  void refreshFileDiff(Obj::File* file);
  void refreshDirSame(Obj::Directory* folder);
  void refreshDirDiff(Obj::Directory* folder);
  QString confirmRevisionPath(const Obj::File* file, const Op::FileSpecLimit& limit);
  Ptr<Obj::FileRevision> getRevisionObject(Obj::File* file, FolderRow* row, const Op::FileSpecLimit& limit);
  void updateRevision(FolderRow* row, int pane, const QString& revision);

  // Repaints coalesce to one a second.
  void repaintPanesSoon();
  bool repaintPending() const { return mRepaintTimer->isActive(); }

  // Set by the window as its type asks.
  bool mServerCaseSens = false;
  bool mWorkspaceMode = false;
  bool mRedAlertOnly = false;
  bool mFlatViewOnly = false;
  bool mFiltersRunning = false;

 signals:
  void contextMenuRequested();
  void updateDiffCounts();

 public slots:
  void viewTypeChanged(int type) { switchToViewType(static_cast<DiffTypes::DataModelType>(type)); }
  void getCurrentSelection(Obj::ObjectVector* selObjects) { getSelObjList(selObjects, false); }
  void diffSelectedRows();
  void actionActivated(bool activated);
  void fstatDone(bool success);
  void fstatMessage(const Op::Message& message, const Op::Operation* operation);
  void refreshTimeout();
  void fileUpdated(Obj::Stash::SignalStatus status, Obj::File* pObj);
  void fileRevUpdated(Obj::Stash::SignalStatus status, Obj::FileRevision* pRev);
  void directoryUpdated(Obj::Stash::SignalStatus status, Obj::Directory* pObj, const Obj::Stash::UpdateData& data);
  void handleDirtyFiles(const QStringList& list);
  void handleDirtyDirs(const QStringList& dirty, const QStringList& refresh);
  void enqueueUpdatedFile(Obj::Stash::SignalStatus status, Obj::File* pObj);
  void repaintIfOurs(Obj::Stash::SignalStatus status, Obj::File* pObj);
  void repaintIfOurs(Obj::Stash::SignalStatus status, Obj::FileRevision* pObj);

 protected:
  void loadRows(SwooshRow* parent) override;
  void fetchData(SwooshRow* row) override;
  SwooshPane* createSwooshPane(int panePos) override;
  void notifyUpdatedViews() override { markCaseConflicts(); }

 private slots:
  void onRepaintTimer() { updateViews(-1, false); }

 private:
  SelState mSelState;
  bool mSelStateValid = false;
  int mSelStateScans = 0;
  bool mInRefresh = false;
  bool mPermitCaseSensitiveOnUnix = false;
  bool mPermitCaseSensitive = true;
  bool mCaseConflictsMarked = false;
  int mContentDiffCount = 0;
  int mUniqueDiffCount = 0;
  int mLocalIndex = -1;
  int mDepotIndex = -1;
  DiffTypes::DataModelType mViewType = DiffTypes::TreeModel;
  QTimer* mRepaintTimer;
  Op::FileSpecLimit mLimit;
  QList<Ptr<Obj::DiffQuery>> mQueries;
  QList<FstatRequest*> mFstatRequestList;
  QList<DiffUpdate*> mRefreshQueue;
  QTimer* mRefreshTimer = nullptr;
  // Each mode removes exactly the other's connections.
  QList<QMetaObject::Connection> mLiveConnections;
  QList<QMetaObject::Connection> mRepaintConnections;
  // Path to the clock's time of the last request.
  QHash<QString, qint64> mRequestedFstats;
  QElapsedTimer mElapsed;
  std::function<qint64()> mClock;
  SwooshRow* mFlatRoot = nullptr;
  SwooshRow* mTreeRoot = nullptr;
};

#endif
