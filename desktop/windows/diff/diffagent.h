// The engine of one diff: turns the selected objects into diff sides,
// classifies each pair by scope and case rule, reads the view mapping of a
// workspace, branch spec or stream, and builds the folder rows the diff
// view shows. Its owning DiffContext hears of every milestone. Free it
// only through deleteLater: idle() runs the event loop inside a parse.
// GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_DIFFAGENT_H
#define QX_DESKTOP_WINDOWS_DIFF_DIFFAGENT_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVector>

// The stash comes first: the table holds a guarded pointer to one.
#include "desktop/obj/stash.h"
// clang-format off
#include "desktop/agents/diffquery.h"
#include "desktop/agents/mapentrytable.h"
#include "desktop/core/util/perfcounter.h"
#include "desktop/core/util/processeventstimer.h"
#include "desktop/core/util/ptr.h"
#include "desktop/obj/branch.h"
#include "desktop/obj/client.h"
#include "desktop/obj/stream.h"
#include "desktop/op/enumstrings.h"
#include "desktop/op/filetype.h"
#include "desktop/op/fstat.h"
#include "desktop/op/operation.h"
#include "desktop/op/tagdict.h"
#include "desktop/windows/diff/difftypes.h"
#include "desktop/windows/diff/folderrow.h"
// clang-format on

class DiffContext;
class DiffListener;

class DiffAgent : public QObject {
  Q_OBJECT
 public:
  enum LocalDepot { LD_UNKNOWN = 0, LD_LOCAL = 1, LD_DEPOT = 2 };
  enum ResetCondition { RESET_INITIAL = 0, RESET_RESTART = 1, RESET_FINAL = 2 };

  explicit DiffAgent(Obj::Stash* stash);
  ~DiffAgent() override;

  void reset(ResetCondition condition);

  const Obj::DiffStatus* status() const { return &mStatus; }
  MapEntryTable* mapEntryTable() const { return mMapEntryTable; }
  Obj::Branch* branch() const { return mBranch.get(); }
  Obj::Stream* stream() const { return mStream.get(); }
  QString clientRoot() const;
  bool reconcileMode() const;
  // Null outside the list or for an element that is no diff query.
  Ptr<Obj::DiffQuery> query(int index) const;
  QList<Ptr<Obj::DiffQuery>> queryList() const;
  void swapQueries(int a, int b);

  Obj::Diff::DiffScope calcDiffScope() const;
  static bool IsCaseSensitive(Obj::Diff::DiffScope scope, bool server, bool local);
  bool isCaseSensitive() const;
  static QVector<LocalDepot> CalcLocalDepot(const QVector<Ptr<Obj::Object>>& objects);
  QVector<LocalDepot> calcLocalDepot() const;

  Ptr<Obj::DiffQuery> createDiffQuery(const Ptr<Obj::Object>& object, Op::LimitType limit);
  QVector<Ptr<Obj::Object>> createQueryList(const QVector<Ptr<Obj::Object>>& objects);
  QVector<Ptr<Obj::Object>> createStreamQueryList(const Ptr<Obj::Stream>& stream);
  QVector<Ptr<Obj::Object>> createBranchQueryList(const Ptr<Obj::Branch>& branch);

  MapEntryTable* createBlankMapTable();
  void getClientMapTable();
  void getStreamMapTable();
  void getBranchMapTable();

  // Lets pending events run at most every 500 ms.
  void idle();

  // The row tree.
  static FolderRow* AddTopEntry(FolderRow* root, int l, const QString& lPath, int r, const QString& rPath,
                                bool included, bool orphan);
  void addTopEntry(int l, const QString& lPath, bool lBinary, int r, const QString& rPath, bool rBinary,
                   Obj::Diff::DiffScope scope);
  void addMapToTopEntry(const MapEntryTable* map, int l, int r);
  FolderRow* createEntries(int pane, const QString& path, const QString& rev, bool folder, FolderRow* start,
                           bool create);
  void createOrphanEntry(int l, const QString& lPath, const QString& lRev, int r, const QString& rPath,
                         const QString& rRev, unsigned int diffProp);
  FolderRow* createFlatEntry(unsigned int diffProp, int l, QString lPath, QString lRev, int r, QString rPath,
                             QString rRev);
  bool isLocalFileMapped(FolderRow* row) const;
  void setLocalOnlyProps(int pane, bool folder, FolderRow* row) const;
  static FolderRow* FlattenTree(FolderRow* root);
  static FolderRow* BuildDataForView(DiffTypes::DataModelType type, FolderRow* root);
  void updateProgress(const QString& text, bool force);
  static QString FixPrefixCase(const QString& prefix, const QString& path);
  QString fixClientRootCase(const QString& path) const;
  void reposition();

  // Verification of the sides, prints and the questions of a file pair.
  void startVerification(const QVector<Ptr<Obj::Object>>& objects);
  void addDiffType(Obj::DiffQuery* query);
  void lastDitchValidation();
  void requestPrints();
  Obj::Diff::StatusCode filesIdentical(Ptr<Obj::DiffQuery> a, Ptr<Obj::DiffQuery> b);
  // 0 all sides text, 1 a unicode side, 2 a utf16 side, 3 not known.
  int charSetHint() const;
  QStringList binaryFileList() const;

  // The run of a verified diff, pair by pair.
  void start();
  void startDiff();
  // How often the pair loop ran (each pair's end runs it once).
  int startDiffCalls() const { return mStartDiffCalls; }
  void startFolderDiff(int a, Ptr<Obj::DiffQuery> qa, int b, Ptr<Obj::DiffQuery> qb);
  void startFileDiff(int a, Ptr<Obj::DiffQuery> qa, int b, Ptr<Obj::DiffQuery> qb);
  void runServerServer(int a, Ptr<Obj::DiffQuery> qa, int b, Ptr<Obj::DiffQuery> qb);
  void startLocalServerDiff(int a, Ptr<Obj::DiffQuery> qa, int b, Ptr<Obj::DiffQuery> qb);
  void startLocalServerSame(int a, Ptr<Obj::DiffQuery> qa, int b, Ptr<Obj::DiffQuery> qb);
  void runLocalServer();
  void runSync();
  void runStream(const Ptr<Obj::Stream>& stream);
  void runBranch(const Ptr<Obj::Branch>& branch);
  void runStreamDiff(Obj::Stream* stream);
  void runBranchDiff(Obj::Branch* branch);
  // The context's done(), held back to the end of a parse or scan that is
  // running: idle() lets events in, and the context may free the agent.
  void contextDone();

  // Server output (the listener's calls).
  void processData(const QString& line, Obj::Diff::DiffScope scope, int localPane, int leftPane, int rightPane);
  static bool parseDiff(const QString& line, Op::TagDict* record);
  static bool parseDiff2(const QString& line, Op::TagDict* record);
  static bool parseReconcile(const QString& line, Op::TagDict* record);
  void processTaggedData(const Op::TagDict* record, int localPane, int leftPane, int rightPane);
  void setContentDiff(int paneA, int paneB);
  void setNoneDiff(Obj::Diff::DiffScope scope, int pane);
  void listenerDone(bool ok, Obj::Diff::DiffScope scope, int leftPane, int rightPane, int localPane,
                    QString errorText);
  static bool listenerErrorReportable(const QString& errorText);
  // The connection's protocol level; 0 while unknown.
  int serverLevel() const;
  // Whether the reconcile command's rows are read (action words).
  bool usesReconcileWords() const;

  // Local scans and depot listings.
  void startLocalLocal(int l, Ptr<Obj::DiffQuery> lq, int r, Ptr<Obj::DiffQuery> rq);
  bool runLocalLocal(int l, const QString& lPath, int r, const QString& rPath);
  void addLocalFiles(int l, int r, int localIndex, const QString& base, const QString& wildPath);
  void addLocalFiles2(int l, int r, int viewPos, FolderRow* top);
  void runFstat(Obj::DiffQuery* query);
  // The digest of a local file as the server would take it for that type.
  static QString CalcDigest(const QString& path, Op::VostrellFiletype::Type type, const QString& charset);
  // Digests of two local files computed so far (a file of each pair counts).
  int localDigestCount() const { return mLocalDigests; }
  void runReconcile();
  // A client path of the workspace ("//ws/a/b") as a path under its root;
  // empty when it is no such path or leaves the root.
  QString clientToLocalPath(const QString& clientPath) const;

  Obj::Stash* mStash;
  bool mCancelled = false;
  bool mPermitCaseSensitive = true;
  bool mServerCaseSensitive = true;
  bool mOwnsRootRow = true;
  Ptr<Obj::Object> mSelectedObject;
  Obj::DiffStatus mStatus;
  QVector<Ptr<Obj::Object>> mQueries;
  int mPendingPrints = 0;
  int mVerifiedCount = 0;
  FolderRow* mRootRow = nullptr;
  FolderRow* mCurrentRow = nullptr;
  FolderRow* mMapRootRow = nullptr;
  QString mMapTableErrors;
  MapEntryTable* mMapEntryTable = nullptr;
  int mPendingAgents = 0;
  int mLocalIndex = -1;
  int mServerIndex = -1;
  int mRunningIndex = 0;
  Obj::Diff::DiffScope mScope = Obj::Diff::UNKNOWN_SCOPE;
  Op::LimitType mRunLimit = Op::LocalLimit;
  DiffContext* mContext = nullptr;
  Ptr<Obj::Client> mClient;
  Ptr<Obj::Branch> mBranch;
  Ptr<Obj::Stream> mStream;
  QElapsedTimer mProgressTime;
  ProcessEventsTimer mProcessEventsTimer;
  PerfCounter mPerfCounter;
  bool mHasEmbeddedWilds = false;

 signals:
  void verificationDone();
  void diffDone();
  void printsReady();
  void refresh(FolderRow* row);
  void updateRevision(FolderRow* row, int pane, const QString& revision);

 public slots:
  void mapTableError(const QString& error);
  void mapTableDone(MapEntryTable* table);
  void fstatDone(bool ok, const Obj::Agent& agent);
  void buildFileDiffEntries(Obj::Object* object);
  void syncFileAdded(const QString& depotFile, int rev, const QString& clientFile);
  void listenerMessage(const Op::Operation& operation, const Op::Message& message);
  void fileOpened(const QString& depotPath, const QString& clientPath, Op::FileOpenAction action,
                  const QString& user, const QString& client);
  void reconcileDone(bool ok, const Obj::Agent& agent);
  void queryVerificationDone(Obj::DiffQuery* query);
  void queryPrintReady(Obj::DiffQuery* query);
  void syncStart();
  void syncError(const Op::Message& message, const Op::Operation* operation);
  void syncDone(bool ok, const Obj::Agent& agent);
  void cancel();
  void done();

 private:
  friend class ParseScope;
  void runListener(DiffListener* listener, Obj::Diff::DiffType type, bool reconcile);
  void setLocalAndServer(int a, Ptr<Obj::DiffQuery> qa, int b, Ptr<Obj::DiffQuery> qb);
  void runMappedDiff(const QString& branch, const QString& stream);
  bool localFilesDiffer(const QString& a, const QString& b, bool* known);
  void scanFolder(int l, int r, int localIndex, const QString& base, const QString& wildPath);

  int mStartDiffCalls = 0;
  int mParseDepth = 0;
  bool mInIdle = false;
  bool mDoneDeferred = false;
  int mLocalDigests = 0;
  // Canonical folders a scan entered, so that a link cycle ends.
  QSet<QString> mScannedFolders;
};

// Path helpers of the row tree, shared with the run and the scans.
namespace DiffAgentPaths {
bool IsDepotSyntax(const QString& path);
QString RecursivePath(const QString& path);
QString lowerDriveLetter(const QString& s);
QString toForwardSlashes(const QString& s);
QString toNativeSlashes(const QString& s);
QString wildcardPrefix(const QString& path);
// full: positional markers made stars; prefix: full up to its first wildcard.
void splitWildcardPath(const QString& path, QString* full, QString* prefix, bool* hasWild);
bool allAncestorsHave(const SwooshRow* row, unsigned bits);
}  // namespace DiffAgentPaths

#endif
