/*
 * Compares two sides, each either local files or depot files, and keeps the result as a tree of
 * rows with one pane per side. Selected objects are first turned into queries; a client, stream or
 * branch mapping is then loaded into a table, and mapTableDone() starts the diff once that table
 * is filled. Mapping lines become top rows under mRootRow, file paths are hung below them by
 * createEntries(), and FlattenTree() can turn the finished tree into a plain list of differences.
 * Failures are recorded in mStatus. Case rules, pane indexes and the scope are shared state that
 * reset() puts back before another run.
 */
#include "desktop/windows/diff/diffagent.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include "desktop/core/util/debuglog.h"
#include "desktop/windows/diff/diffagenttrace.h"
#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/changelist.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/windows/diff/diffcontext.h"

using namespace Obj::Diff;
using namespace DiffAgentPaths;
using namespace DiffAgentTrace;

namespace {

const char kPermitCaseSensitive[] = "ApplicationSettings.xml:FolderDiff/PermitCaseSensitive";
// Both limits are in milliseconds: kIdleMs is the least time between two event passes in idle(),
// kProgressMs the time that must be exceeded before updateProgress() shows another unforced text.
const int kIdleMs = 500;
const int kProgressMs = 999;

// Finds the first wildcard of any kind: a star, three dots, or the two percent signs that open a
// numbered placeholder. The function-local static compiles the pattern once, on first use.
const QRegularExpression& WildcardExpression() {
  static const QRegularExpression re(QStringLiteral("\\*|\\.\\.\\.|\\%\\%"));
  return re;
}

// This also matches inside a numbered placeholder: in "a%%1" it hits "%1" at offset 2, one
// character after the start of "%%1".
const QRegularExpression& PositionalExpression() {
  static const QRegularExpression re(QStringLiteral("%[0-9]"));
  return re;
}

const QRegularExpression& NumberedExpression() {
  static const QRegularExpression re(QStringLiteral("%%[0-9]"));
  return re;
}

bool HasPositional(const QString& path) { return path.contains(PositionalExpression()); }

// Stores three forms of one path in a pane: the text before the first wildcard as base name, the
// untouched path as full path, and the path with numbered placeholders turned into stars as
// alternate name. createEntries() later measures file paths against that base name.
void SetWildSide(FolderRow* row, int pane, const QString& path, bool hasPositional) {
  QString full, prefix;
  bool wild = false;
  splitWildcardPath(path, &full, &prefix, &wild);
  // WILD records whether the wildcards are positional, not whether there are some: "//a/%%1"
  // passes true and "//a/..." false. A path without wildcards leaves the property as it was, so
  // the other pane's value survives.
  if (wild) row->setProperty(FolderRow::WILD, hasPositional);
  row->setBaseName(pane, prefix);
  row->setFullPath(pane, path);
  row->setAltName(pane, full);
}

}  // namespace

namespace DiffAgentTrace {

const char kCategory[] = "DiffAgent";

DebugLog::Category* Category() {
  static DebugLog::Category* category = DebugLog::GetCategory(kCategory);
  return category;
}

// Replaces backslashes on every platform, unlike toForwardSlashes(), which depends on the platform
// ID. Row names and comparisons in the tree rely on this one form.
QString Slashes(const QString& s) {
  QString out = s;
  return out.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

}  // namespace DiffAgentTrace

namespace DiffAgentPaths {

bool IsDepotSyntax(const QString& path) { return path.startsWith(QLatin1String("//")); }

// Adds the recursive wildcard exactly once: "//a", "//a/" and "//a/..." all give "//a/...", and an
// empty path gives the whole depot.
QString RecursivePath(const QString& path) {
  if (path.endsWith(QLatin1String("/..."))) return path;
  if (path.isEmpty()) return QStringLiteral("//...");
  if (path.endsWith(QLatin1Char('/'))) return path + QStringLiteral("...");
  return path + QStringLiteral("/...");
}

// Gives drive letters one spelling, so "C:/ws" and "c:/ws" end up under the same rows even when
// names are compared by case. Only an uppercase letter followed by a colon is changed.
QString lowerDriveLetter(const QString& s) {
  if (s.size() >= 2 && s.at(1) == QLatin1Char(':') && s.at(0).category() == QChar::Letter_Uppercase) {
    QString out = s;
    out[0] = out.at(0).toLower();
    return out;
  }
  return s;
}

QString toForwardSlashes(const QString& s) {
  if (Platform::ID() != 2) return s;
  QString out = s;
  return out.replace(QDir::separator(), QLatin1Char('/'));
}

QString toNativeSlashes(const QString& s) {
  if (Platform::ID() != 2) return s;
  QString out = s;
  return out.replace(QLatin1Char('/'), QDir::separator());
}

// Returns the fixed part of a path. A star or three dots cut right at the wildcard, so "//d/a*"
// gives "//d/a"; a positional placeholder cuts back to the folder, so "//d/a%%1" gives "//d/".
QString wildcardPrefix(const QString& path) {
  const QRegularExpressionMatch wild = WildcardExpression().match(path);
  if (!wild.hasMatch()) return path;
  int cut = wild.capturedStart();
  const QRegularExpressionMatch positional = PositionalExpression().match(path);
  if (positional.hasMatch()) cut = path.lastIndexOf(QLatin1Char('/'), positional.capturedStart()) + 1;
  return path.left(cut);
}

void splitWildcardPath(const QString& path, QString* full, QString* prefix, bool* hasWild) {
  Core::EscapedPath::CheckUnescaped(path, __FILE__, __LINE__);
  QString f = path;
  f.replace(NumberedExpression(), Core::Wildcard::Star());
  const QRegularExpressionMatch m = WildcardExpression().match(f);
  *hasWild = m.hasMatch();
  *prefix = m.hasMatch() ? f.left(m.capturedStart()) : f;
  *full = f;
}

// The test starts at the row itself and includes the root. All given bits must be set on each row,
// and a null row yields true because nothing contradicts it.
bool allAncestorsHave(const SwooshRow* row, unsigned bits) {
  for (; row; row = row->parent)
    if ((row->props & bits) != bits) return false;
  return true;
}

}  // namespace DiffAgentPaths

DiffAgent::DiffAgent(Obj::Stash* stash) : QObject(nullptr), mStash(stash) {
  Category();
  mPerfCounter.start();
  if (mStash) mServerCaseSensitive = mStash->isServerCaseSenstive();
  mPermitCaseSensitive = Prefs::Value<bool>(Prefs::FQ(kPermitCaseSensitive), true);
  // Writing the value straight back stores the default of true when the preference was not set
  // before, so the key exists from then on.
  Prefs::SetValue<bool>(Prefs::FQ(kPermitCaseSensitive), mPermitCaseSensitive);
  reset(RESET_INITIAL);
}

DiffAgent::~DiffAgent() {
  // Frees the trees and the table first; the code below only decides whether the application
  // should end.
  reset(RESET_FINAL);
  if (QApplication::quitOnLastWindowClosed()) {
    bool open = false;
    // The list of top-level widgets includes hidden ones, so a hidden main window or dialog also
    // counts as open and prevents the delayed quit.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->inherits("QMainWindow") || w->inherits("QDialog")) open = true;
    if (!open && QCoreApplication::instance())
      QTimer::singleShot(2500, QCoreApplication::instance(), &QCoreApplication::quit);
  }
}

// RESET_INITIAL sets up a new object and must not delete anything, RESET_FINAL only tears down,
// and any other condition does both so the agent can run again. The queries are cleared only by
// RESET_FINAL and so survive a reset between runs.
void DiffAgent::reset(ResetCondition condition) {
  if (condition == RESET_FINAL) mQueries.clear();
  if (condition == RESET_INITIAL) mContext = nullptr;
  if (condition != RESET_INITIAL) {
    delete mMapEntryTable;
    mMapEntryTable = nullptr;
    // When mOwnsRootRow is false the result tree belongs to someone else, so the pointer is
    // dropped without a delete. The mapping tree has no such flag and is deleted here each time.
    if (mOwnsRootRow) delete mRootRow;
    mRootRow = nullptr;
    delete mMapRootRow;
    mMapRootRow = nullptr;
    // Leaving here keeps the destructor from allocating two new root rows that nobody would free.
    if (condition == RESET_FINAL) return;
  }
  mCancelled = false;
  mMapEntryTable = nullptr;
  mStatus.setStatusCode(ERROR_DID_NOT_RUN_VERIFICATION);
  mStatus.setDiffType(UNKNOWN);
  mVerifiedCount = 0;
  mRunningIndex = 0;
  mPendingAgents = 0;
  mCurrentRow = nullptr;
  mRootRow = new FolderRow(mStash, nullptr, QString());
  mMapRootRow = new FolderRow(mStash, nullptr, QString());
  mPendingPrints = 0;
  // -1 means that no pane has been assigned yet; setLocalOnlyProps() tests for it before it marks
  // a pane.
  mLocalIndex = -1;
  mServerIndex = -1;
  mScope = UNKNOWN_SCOPE;
  mRunLimit = Op::LocalLimit;
}

QString DiffAgent::clientRoot() const {
  return mClient && mStash ? mStash->rootDirectoryPath() : QString();
}

bool DiffAgent::reconcileMode() const { return mContext && mContext->reconcileMode(); }

// Gives null for an index out of range, an empty slot or an object of another type, so callers can
// ask for index 0 and 1 without checking the list size first.
Ptr<Obj::DiffQuery> DiffAgent::query(int index) const {
  if (index < 0 || index >= mQueries.size()) return Ptr<Obj::DiffQuery>();
  const Ptr<Obj::Object>& o = mQueries.at(index);
  if (!o || o->objectType() != Obj::DIFF_QUERY) return Ptr<Obj::DiffQuery>();
  return Ptr<Obj::DiffQuery>(static_cast<Obj::DiffQuery*>(o.get()));
}

// Entries that are not queries are left out, so a position in this list need not equal the index
// in mQueries.
QList<Ptr<Obj::DiffQuery>> DiffAgent::queryList() const {
  QList<Ptr<Obj::DiffQuery>> out;
  for (int i = 0; i < mQueries.size(); ++i)
    if (Ptr<Obj::DiffQuery> q = query(i)) out << q;
  return out;
}

// There is no range check: both indexes must exist. reposition() ensures that by fetching both
// queries first.
void DiffAgent::swapQueries(int a, int b) { std::swap(mQueries[a], mQueries[b]); }

DiffScope DiffAgent::calcDiffScope() const {
  Ptr<Obj::DiffQuery> a = query(0);
  Ptr<Obj::DiffQuery> b = query(1);
  if (!a || !b) return UNKNOWN_SCOPE;
  return a->scope(b);
}

bool DiffAgent::IsCaseSensitive(DiffScope scope, bool server, bool local) {
  switch (scope) {
    case LOCAL_LOCAL: return local;
    case SERVER_SERVER:
    case SERVER_SERVER_MAPPED: return server;
    // With a local and a server side mixed, or an unknown scope, one case-sensitive side is
    // enough. Comparing without case there could merge two files that the sensitive side keeps
    // apart.
    default: return server || local;
  }
}

bool DiffAgent::isCaseSensitive() const {
  // The preference can only switch case sensitivity off; when it is true, the scope and both sides
  // still decide.
  if (!mPermitCaseSensitive) return false;
  return IsCaseSensitive(mScope, mServerCaseSensitive, Platform::AreLocalFilesCaseSensitive());
}

// The result has one entry per object. Unknown objects get a placeholder rather than being
// skipped, so the index still names the same pane.
QVector<DiffAgent::LocalDepot> DiffAgent::CalcLocalDepot(const QVector<Ptr<Obj::Object>>& objects) {
  QVector<LocalDepot> out;
  for (const Ptr<Obj::Object>& o : objects) {
    if (!o || o->objectType() != Obj::DIFF_QUERY) {
      out << LD_UNKNOWN;
      continue;
    }
    out << (static_cast<Obj::DiffQuery*>(o.get())->matchesLocal() ? LD_LOCAL : LD_DEPOT);
  }
  return out;
}

QVector<DiffAgent::LocalDepot> DiffAgent::calcLocalDepot() const {
  static const QVector<LocalDepot> twoDepots{LD_DEPOT, LD_DEPOT};
  // A branch or stream diff compares depot paths on both sides, so the answer does not depend on
  // what the queries say.
  if (mBranch || mStream) return twoDepots;
  return CalcLocalDepot(mQueries);
}

// Turns a selected object into the path, limit and match flags the diff runs on. A null object
// gives null with mStatus untouched; other failures go through the lambda, which records a code
// and a hint before returning null.
Ptr<Obj::DiffQuery> DiffAgent::createDiffQuery(const Ptr<Obj::Object>& object, Op::LimitType limit) {
  if (!object) return Ptr<Obj::DiffQuery>();
  const auto fail = [this](StatusCode code, const QString& hint) {
    mStatus.setStatusHint(hint);
    mStatus.setStatusCode(code);
    return Ptr<Obj::DiffQuery>();
  };
  switch (object->objectType()) {
    case Obj::BRANCH:
    case Obj::STREAM: {
      Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(mStash));
      // The path is only the depot root, because the real paths of a branch or stream diff come
      // from its mapping table.
      q->setPath(QStringLiteral("//"));
      return q;
    }
    case Obj::CHANGE: {
      // A changelist has no folder of its own, so the selected directory supplies the path and the
      // changelist only limits the revisions.
      if (!mSelectedObject || mSelectedObject->objectType() != Obj::DIRECTORY)
        return fail(ERROR_CANNOT_CREATE_QUERY, tr("There is no selected directory."));
      QString path = static_cast<Obj::Directory*>(mSelectedObject.get())->path();
      // Drops the trailing three dots but keeps the slash: "//d/a/..." becomes "//d/a/".
      if (path.endsWith(Core::Wildcard::Recurse())) path.chop(3);
      Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(mStash));
      q->setPath(path);
      q->mLimit = Op::FileSpecLimit(Op::ChangeLimit, object->name(), Op::OperatorNone);
      q->setMatchesDirectory(true);
      return q;
    }
    case Obj::DIRECTORY: {
      Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(mStash));
      q->setPath(static_cast<Obj::Directory*>(object.get())->path());
      // LocalLimit is not a revision limit here: it selects the files on disk, and mLimit stays as
      // the query was built.
      if (limit == Op::LocalLimit)
        q->setMatchesLocal(true);
      else
        q->mLimit = Op::FileSpecLimit(limit, QString(), Op::OperatorNone);
      q->setMatchesDirectory(true);
      return q;
    }
    case Obj::FILE: {
      auto* file = static_cast<Obj::File*>(object.get());
      const bool mapped = file->isMapped(mStash);
      const bool deleted = file->isDeletedAtHead();
      const QString path = file->path();
      Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(mStash));
      if (!file->isDepot()) {
        // A file outside the depot keeps its path as is, while the depot paths in this function
        // are converted from unescaped to escaped form.
        q->setPath(path);
        q->setMatchesFile(true);
        q->setMatchesLocal(true);
        return q;
      }
      // Deletion at head alone is no obstacle: a file that is still mapped can be compared. Only
      // an unmapped and deleted file ends in ERROR_DELETED.
      if (mapped || !deleted) {
        q->setPath(Core::EscapedPath::UnescapedToQXEscaped(path));
        q->setMatchesFile(true);
        // A file opened for move/add is compared from disk even when its have revision is 0.
        // Without a have revision or that action, the head revision is used.
        if (file->haveRevision() != 0 || file->openAction() == Op::FileAction_MoveAdd)
          q->setMatchesLocal(true);
        else
          q->mLimit = Op::FileSpecLimit(Op::HeadLimit, QString(), Op::OperatorNone);
        return q;
      }
      Trace(0, [] {
        return QStringLiteral(
            "DiffAgent::createDiffQuery() FILE_TYPE pFile->isMapped()=0, isDeletedAtHead()=1. reporting ERROR_DELETED");
      });
      return fail(ERROR_DELETED, path);
    }
    case Obj::FILE_REVISION: {
      auto* rev = static_cast<Obj::FileRevision*>(object.get());
      if (rev->isDeletedAtRevision()) {
        Trace(0, [rev] {
          return QStringLiteral(
                     "DiffAgent::createDiffQuery() FILE_REVISION_TYPE pRev->isDeletedAtHead()=1. reporting "
                     "ERROR_DELETED\n") +
                 rev->dump();
        });
        return fail(ERROR_DELETED, rev->depotPath() + QLatin1Char('#') + rev->revisionString());
      }
      Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(mStash));
      q->setPath(Core::EscapedPath::UnescapedToQXEscaped(rev->depotPath()));
      q->mLimit = Op::FileSpecLimit(Op::RevisionLimit, rev->revisionString(), Op::OperatorNone);
      q->setMatchesFile(true);
      return q;
    }
    case Obj::SHELVED_FILE: {
      auto* shelved = static_cast<Obj::ShelvedFile*>(object.get());
      Ptr<Obj::DiffQuery> q(new Obj::DiffQuery(mStash));
      q->setPath(Core::EscapedPath::UnescapedToQXEscaped(shelved->depotPath(nullptr)));
      // The equal operator separates this from the plain changelist limit of the CHANGE case,
      // which passes no operator.
      q->mLimit = Op::FileSpecLimit(Op::ChangeLimit, shelved->pendingChangeString(), Op::OperatorEqual);
      q->setMatchesFile(true);
      return q;
    }
    // Hands back the same object instead of a copy, so links set by createQueryList() appear in
    // the query the caller passed in.
    case Obj::DIFF_QUERY: return Ptr<Obj::DiffQuery>(static_cast<Obj::DiffQuery*>(object.get()));
    default: return fail(ERROR_CANNOT_CREATE_QUERY, tr("Cannot create query from an unknown object"));
  }
}

// Builds one query per object and links neighbours in both directions, so each side can reach the
// other.
QVector<Ptr<Obj::Object>> DiffAgent::createQueryList(const QVector<Ptr<Obj::Object>>& objects) {
  QVector<Ptr<Obj::Object>> out;
  Obj::DiffQuery* previous = nullptr;
  for (const Ptr<Obj::Object>& o : objects) {
    Ptr<Obj::DiffQuery> q = createDiffQuery(o, Op::LocalLimit);
    // One failed object empties the whole result, since a partial list would shift the panes. The
    // reason is in mStatus unless the object was null.
    if (!q) return QVector<Ptr<Obj::Object>>();
    if (previous) {
      previous->mSecondQuery = q.get();
      q->mFirstQuery = previous;
    }
    previous = q.get();
    out << Ptr<Obj::Object>(q);
  }
  return out;
}

// A stream supplies both sides of the comparison, so the same object is turned into two separate
// queries, one per pane.
QVector<Ptr<Obj::Object>> DiffAgent::createStreamQueryList(const Ptr<Obj::Stream>& stream) {
  QVector<Ptr<Obj::Object>> out;
  for (int i = 0; i < 2; ++i) out << Ptr<Obj::Object>(createDiffQuery(Ptr<Obj::Object>(stream), Op::LocalLimit));
  return out;
}

QVector<Ptr<Obj::Object>> DiffAgent::createBranchQueryList(const Ptr<Obj::Branch>& branch) {
  QVector<Ptr<Obj::Object>> out;
  for (int i = 0; i < 2; ++i) out << Ptr<Obj::Object>(createDiffQuery(Ptr<Obj::Object>(branch), Op::LocalLimit));
  return out;
}

// The signals are connected before any loader sees the table, so a loader that finishes inside its
// own start() call still reaches mapTableDone(). The caller stores the pointer in mMapEntryTable,
// which owns it.
MapEntryTable* DiffAgent::createBlankMapTable() {
  auto* table = new MapEntryTable;
  connect(table, &MapEntryTable::done, this, &DiffAgent::mapTableDone);
  connect(table, &MapEntryTable::error, this, &DiffAgent::mapTableError);
  return table;
}

void DiffAgent::getClientMapTable() {
  mClient = mStash ? mStash->client() : Ptr<Obj::Client>();
  if (!mClient) {
    mStatus.setStatusCode(ERROR_INVALID_CLIENT);
    mRunningIndex = 0;
    // No loader will run, so no done signal will come; contextDone() has to be called here to end
    // the run.
    contextDone();
    return;
  }
  // Only one table is kept at a time, so the old one goes before the pointer is replaced.
  delete mMapEntryTable;
  mMapEntryTable = createBlankMapTable();
  (new MapEntryTableFromClient)->start(mStash, mClient, mMapEntryTable);
}

void DiffAgent::getStreamMapTable() {
  delete mMapEntryTable;
  mStatus.setDiffType(FOLDER);
  // Clears what an earlier step may have left in the status, so a later error is not mixed with an
  // old hint.
  mStatus.setStatusCode(ERROR_NONE);
  mStatus.setStatusHint(QString());
  mMapEntryTable = createBlankMapTable();
  (new MapEntryTableFromStream(mStash, mStream, mMapEntryTable))->start();
}

void DiffAgent::getBranchMapTable() {
  if (!mBranch) {
    mStatus.setStatusCode(ERROR_INVALID_CLIENT);
    mStatus.setStatusHint(tr("Missing branch specification."));
    mRunningIndex = 0;
    contextDone();
    return;
  }
  delete mMapEntryTable;
  mStatus.setDiffType(FOLDER);
  mStatus.setStatusCode(ERROR_NONE);
  mStatus.setStatusHint(QString());
  mMapEntryTable = createBlankMapTable();
  (new MapEntryTableFromBranch)->start(mStash, mBranch, mMapEntryTable);
}

// Only collects messages, one per line. Nothing stops here, because mapTableDone() looks at the
// collected text and decides between starting the diff and reporting an error.
void DiffAgent::mapTableError(const QString& error) {
  if (!mMapTableErrors.isEmpty()) mMapTableErrors += QLatin1Char('\n');
  mMapTableErrors += error;
}

void DiffAgent::mapTableDone(MapEntryTable* table) {
  // Disconnecting first means that a second done signal from the same table cannot start the diff
  // twice.
  if (table) disconnect(table, &MapEntryTable::done, this, &DiffAgent::mapTableDone);
  if (!mContext) return;
  // Must be known before startDiff(), since addMapToTopEntry() and isLocalFileMapped() choose
  // their method by it.
  if (mMapEntryTable) mHasEmbeddedWilds = mMapEntryTable->hasEmbeddedWilds();
  if (mMapTableErrors.isEmpty()) {
    startDiff();
    return;
  }
  mStatus.setStatusHint(tr("Cannot build the workspace mapping from the workspace view.\n") + mMapTableErrors);
  mStatus.setStatusCode(ERROR_UNKNOWN);
  contextDone();
}

void DiffAgent::idle() {
  // The events let in can be more records of the same command: a parse
  // nested in here must not let events in again, or the stack only grows.
  if (mInIdle || mProcessEventsTimer.elapsed() < kIdleMs) return;
  mInIdle = true;
  mProcessEventsTimer.restart();
  // Queued events run inside this call, so the state of the agent can differ afterwards.
  // createEntries() gets here through updateProgress() before it begins its walk down the rows.
  QCoreApplication::processEvents();
  // Restarting after the events keeps their running time out of the next interval, so slow
  // handlers do not trigger another pass at once.
  mProcessEventsTimer.restart();
  mInIdle = false;
}

// ---- The row tree.

FolderRow* DiffAgent::AddTopEntry(FolderRow* root, int l, const QString& lPath, int r, const QString& rPath,
                                  bool included, bool orphan) {
  if (!root) return nullptr;
  Trace(2, [&] {
    // Left-aligned in 40 columns, as the printf form would.
    return QStringLiteral("DiffAgent::addTopEntry %1%2 %3 %4")
        .arg(QLatin1Char(included ? ' ' : '-'))
        .arg(QLatin1Char(orphan ? 'o' : ' '))
        .arg(lPath, -40)
        .arg(rPath, -40);
  });
  // From here on, side A is the depot side when there is one. With l=0 "c:/ws/..." and r=1
  // "//d/...", paneA is 1 and pathA "//d/...". If neither path is a depot path, A is the right
  // pane.
  const bool lDepot = lPath.startsWith(Core::Path::DepotRootPath());
  const int paneA = lDepot ? l : r;
  const int paneB = lDepot ? r : l;
  const QString pathA = Slashes(lDepot ? lPath : rPath);
  const QString pathB = Slashes(lDepot ? rPath : lPath);
  const bool expandable = orphan || pathA.contains(QLatin1String("%%")) ||
                          pathA.contains(Core::Wildcard::Star()) || pathA.contains(Core::Wildcard::Recurse());
  FolderRow* row = nullptr;
  if (orphan) {
    // The row lookup drops the orphan state of a row without names.
    for (SwooshRow* child : root->children())
      if (child->getProperty(FolderRow::ORPHAN) && child->getSortName(paneA) == pathA &&
          child->getSortName(paneB) == pathB)
        row = static_cast<FolderRow*>(child);
  }
  if (!row) row = root->findTopLevel(paneA, pathA, paneB, pathB, true, expandable, included, orphan);
  if (!row) return nullptr;
  if (orphan) {
    row->setProperty(FolderRow::ORPHAN, true);
    row->setProperty(SwooshRow::EXPANDABLE, expandable);
    row->setProperty(FolderRow::INCLUDED, included);
  }
  // Identical is only the starting state; FlattenTree(), for example, replaces it with UNIQUE or
  // CONTENT afterwards.
  row->setDiffProp(paneA, FolderRow::IDENTICAL);
  const bool positional = HasPositional(pathA);
  SetWildSide(row, paneA, pathA, positional);
  if (orphan) row->setProperty(FolderRow::ACTIVATED, true);
  row->setProperty(paneA, SwooshRow::IN_PANE, true, SwooshRow::FORCE_IN_PANE);
  SetWildSide(row, paneB, pathB, positional);
  row->setProperty(paneB, SwooshRow::IN_PANE, true, SwooshRow::FORCE_IN_PANE);
  return row;
}

// Adds or completes a top row for a pair of paths; r is -1 when there is no right side. If a row
// with this left path is already there, its left pane stays untouched and only the right pane is
// filled in.
void DiffAgent::addTopEntry(int l, const QString& lPath, bool lBinary, int r, const QString& rPath, bool rBinary,
                            DiffScope scope) {
  Trace(2, [] { return QStringLiteral("DiffQuery::addTopEntry 2"); });
  if (!mRootRow) return;
  const QString name = Slashes(lPath);
  FolderRow* row = nullptr;
  for (SwooshRow* child : mRootRow->children()) {
    auto* top = static_cast<FolderRow*>(child);
    if (top->getAltName(l) == lPath) {
      row = top;
      break;
    }
  }
  if (!row) {
    row = static_cast<FolderRow*>(mRootRow->find(name, true, true, isCaseSensitive(), SwooshRow::PANE_ANY));
    if (!row) return;
    row->setAltName(l, name);
    // The left pane's mark follows from the arguments: differing local and server paths are always
    // content differences, a missing right side makes the left unique, and the rest start as
    // identical.
    row->setDiffProp(l, scope == LOCAL_SERVER_DIFF_PATH ? FolderRow::CONTENT
                        : r == -1                       ? FolderRow::UNIQUE
                                                        : FolderRow::IDENTICAL);
    row->setProperty(l, FolderRow::BINARY, lBinary, SwooshRow::FORCE_IN_PANE);
    row->setBaseName(l, wildcardPrefix(lPath));
    row->setFullPath(l, wildcardPrefix(lPath));
  }
  if (r != -1) {
    row->setAltName(r, Slashes(rPath));
    row->setProperty(r, FolderRow::BINARY, rBinary, SwooshRow::FORCE_IN_PANE);
    row->setBaseName(r, wildcardPrefix(rPath));
    row->setFullPath(r, wildcardPrefix(rPath));
  }
}

void DiffAgent::addMapToTopEntry(const MapEntryTable* map, int l, int r) {
  // Wildcards inside a path cannot be expressed as a fixed folder prefix. In that case no top rows
  // are made, and isLocalFileMapped() matches files against the table instead.
  if (mHasEmbeddedWilds || !map) return;
  Trace(2, [&] {
    return QStringLiteral("DiffAgent::addMapToTopEntry l=%1 r=%2 map->count=%3").arg(l).arg(r).arg(map->count());
  });
  // Both pane numbers must lie inside the list of sides; otherwise nothing is added and a warning
  // is logged.
  const int n = calcLocalDepot().size();
  const struct {
    const char* name;
    int value;
  } sides[] = {{"leftView", l}, {"rightView", r}};
  for (const auto& s : sides) {
    if (s.value < 0 || s.value >= n) {
      qWarning("Bad index %s=%d for container %s range=[0,%d) at %s:%d", s.name, s.value, "localDepot", n, __FILE__,
               __LINE__);
      return;
    }
  }
  const QString wsRoot = lowerDriveLetter(clientRoot());
  for (int i = 0; i < map->count(); ++i) {
    const bool included = !map->isExcluded(i);
    const QString left = lowerDriveLetter(map->leftSideAtPosition(i));
    const QString right = lowerDriveLetter(map->rightSideAtPosition(i));
    // Each mapping line goes into both trees, the result tree and the separate mapping tree, which
    // reset() deletes independently. Excluded lines are added too, with INCLUDED false.
    for (FolderRow* root : {mRootRow, mMapRootRow}) {
      FolderRow* top = AddTopEntry(root, l, left, r, right, included, false);
      if (!top) continue;
      top->setProperty(FolderRow::ENGINE_MAPPING, true);
      if (!IsDepotSyntax(left)) top->setClientRoot(l, wsRoot);
      if (!IsDepotSyntax(right)) top->setClientRoot(r, wsRoot);
    }
  }
  Trace(4, [this] {
    return QStringLiteral("DiffAgent::addMapToTopEntry tree\n") + (mRootRow ? mRootRow->rdump(true, 0) : QString());
  });
}

// Walks from a top row down to the given path and returns the last row. With create false it only
// looks up and gives null at the first missing name. A file sets mCurrentRow and its revision; a
// folder only marks its rows as present in the pane. The text "-1" as revision means that there is
// none to show.
FolderRow* DiffAgent::createEntries(int pane, const QString& path, const QString& rev, bool folder,
                                    FolderRow* start, bool create) {
  Trace(4, [&] {
    return QStringLiteral("DiffAgent::createEntries vp=%1 fd=%2 cr=%3 path=%4 parent=%5 parent->base=%6 rev=%7")
        .arg(pane)
        .arg(folder)
        .arg(create)
        .arg(path)
        .arg(reinterpret_cast<quintptr>(start), 0, 16)
        .arg(start ? start->getBaseName(pane) : QString(), rev);
  });
  if (!start) {
    Trace(0, [] { return QStringLiteral("Needs a starting entry : Use getBestMatch\n"); });
    return nullptr;
  }
  if (create) {
    updateProgress(rev == QLatin1String("-1") ? tr("Loading file: %1").arg(path)
                                              : tr("Loading file: %1#%2").arg(path, rev),
                   false);
  }
  const QString rel = Slashes(lowerDriveLetter(path));
  const bool cs = isCaseSensitive();
  // A diff of single files has no folders to build, so the whole path becomes one row and the
  // folder argument plays no part.
  if (mStatus.diffType() == Obj::Diff::FILE) {
    auto* row = static_cast<FolderRow*>(start->find(rel, false, create, cs, SwooshRow::PANE_ANY));
    mCurrentRow = row;
    if (row) {
      row->setRevision(pane, rev);
      row->setProperty(FolderRow::ACTIVATED, true);
    }
    return row;
  }
  start->setProperty(FolderRow::ACTIVATED, true);
  const bool orphan = start->getProperty(FolderRow::ORPHAN);
  const QString base = Slashes(start->getBaseName(pane));
  // The path is the top row itself, as with a mapping line for a single file, so there is nothing
  // to create below it.
  if (rel == base) {
    if (!folder) {
      mCurrentRow = start;
      start->setRevision(pane, rev);
    }
    return start;
  }
  QStringList names;
  // With base "//d/main/" the path "//d/main/src/a.c" leaves "src" and "a.c". An empty base, as an
  // orphan top row has, keeps the whole path as one name.
  if (base.isEmpty())
    names << rel;
  else
    names = Core::Path::StripCommonPath(rel, base, QLatin1Char('/'), cs ? Qt::CaseSensitive : Qt::CaseInsensitive)
                .split(QLatin1Char('/'), Qt::SkipEmptyParts);
  FolderRow* row = start;
  for (int i = 0; i < names.size(); ++i) {
    const bool isFolder = folder || i < names.size() - 1;
    row = static_cast<FolderRow*>(
        row->find(Core::EscapedPath::QXEscapedToUnescaped(names.at(i)), isFolder, create, cs, SwooshRow::PANE_ANY));
    if (!row) return nullptr;
    if (!folder && i == names.size() - 1) {
      mCurrentRow = row;
      row->setRevision(pane, rev);
    } else {
      row->setProperty(pane, SwooshRow::IN_PANE, true, SwooshRow::FORCE_IN_PANE);
    }
    // The orphan state of the top row is copied to each row on the way, so the whole branch below
    // it agrees.
    row->setProperty(FolderRow::ORPHAN, orphan);
    row->setProperty(FolderRow::ACTIVATED, true);
    Trace(4, [&] {
      return QStringLiteral("DiffAgent::createEntries cur=%1 row=%2").arg(names.at(i)).arg(
          reinterpret_cast<quintptr>(row), 0, 16);
    });
  }
  return row;
}

void DiffAgent::createOrphanEntry(int l, const QString& lPath, const QString& lRev, int r, const QString& rPath,
                                  const QString& rRev, unsigned int diffProp) {
  Trace(2, [] { return QStringLiteral("DiffAgent::createOrphanEntry"); });
  if (!mRootRow) return;
  // The tree holds one orphan top row at most; when there is one already, the call adds nothing.
  for (SwooshRow* child : mRootRow->children())
    if (child->getProperty(FolderRow::ORPHAN)) return;
  // Both names are empty, so the base name is empty too and createEntries() puts the full right
  // path into a single row.
  FolderRow* top = AddTopEntry(mRootRow, l, QString(), r, QString(), true, true);
  FolderRow* row = createEntries(r, rPath, rRev.isEmpty() ? QStringLiteral("-1") : rRev, false, top, true);
  if (!row) return;
  row->setDiffProp(r, diffProp);
  const QString alt = Slashes(lPath);
  // The left path is stored as alternate name in both panes, since the row itself is named after
  // the right path.
  row->setAltName(r, alt);
  row->setAltName(l, alt);
  row->setRevision(l, lRev);
  mCurrentRow = row;
}

// Adds one file pair directly under the root, without folders. An empty path stands for a side
// that does not have the file. The strings are taken by value because the loop below rewrites
// them.
FolderRow* DiffAgent::createFlatEntry(unsigned int diffProp, int l, QString lPath, QString lRev, int r,
                                      QString rPath, QString rRev) {
  if (!mRootRow) return nullptr;
  for (QString* p : {&lPath, &rPath})
    if (!IsDepotSyntax(*p)) *p = toNativeSlashes(lowerDriveLetter(toForwardSlashes(*p)));
  FolderRow* row = mRootRow->findTopLevel(l, lPath, r, rPath, true, false, true, false);
  if (!row) return nullptr;
  // A row already present in both panes must not be turned into a one-sided one. If it shows no
  // difference, its pane marks are cleared; in both cases the row is returned with its paths and
  // revisions unchanged.
  if (diffProp == FolderRow::UNIQUE && row->inPane(l) && row->inPane(r)) {
    if (!row->isDiff()) {
      row->clearPaneProps(l);
      row->clearPaneProps(r);
    }
    return row;
  }
  const bool positional = HasPositional(lPath);
  const struct {
    int pane;
    const QString& path;
    const QString& rev;
  } sides[] = {{l, lPath, lRev}, {r, rPath, rRev}};
  for (const auto& s : sides) {
    if (s.path.isEmpty()) continue;
    SetWildSide(row, s.pane, s.path, positional);
    row->setProperty(s.pane, SwooshRow::IN_PANE, true, SwooshRow::FORCE_IN_PANE);
    row->setRevision(s.pane, s.rev);
  }
  row->setProperty(FolderRow::ACTIVATED, true);
  if (diffProp == FolderRow::UNIQUE) {
    // The side with a path is marked and the other pane emptied. When both paths are given,
    // neither branch applies and the row keeps its marks.
    if (lPath.isEmpty() && !rPath.isEmpty()) {
      row->setDiffProp(r, FolderRow::UNIQUE);
      row->clearPaneProps(l);
    } else if (rPath.isEmpty()) {
      row->setDiffProp(l, FolderRow::UNIQUE);
      row->clearPaneProps(r);
    }
  } else if (diffProp == FolderRow::CONTENT) {
    row->setDiffProp(l, FolderRow::CONTENT);
    row->setDiffProp(r, FolderRow::CONTENT);
  }
  return row;
}

// Tells whether the workspace view includes the row's file. Without embedded wildcards the top row
// knows the answer; otherwise the local path is matched against each mapping line.
bool DiffAgent::isLocalFileMapped(FolderRow* row) const {
  if (!mHasEmbeddedWilds) {
    // Only top rows carry INCLUDED, and the root none: the row is mapped
    // when the top row it lies under came from an include line.
    const SwooshRow* top = row;
    while (top && top->parent && top->parent->parent) top = top->parent;
    return top && top->parent && top->getProperty(FolderRow::INCLUDED);
  }
  if (!mMapEntryTable || !mClient || !row) return false;
  const Qt::CaseSensitivity cs = isCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
  const QString full =
      Platform::ConvertDriveLetter(Core::Path::ToLocalSeparators(row->getFullPath(mLocalIndex)));
  for (int i = mMapEntryTable->count() - 1; i >= 0; --i) {
    QString pattern = mMapEntryTable->rightSideAtPosition(i);
    if (pattern.contains(QLatin1String("%%"))) pattern.replace(NumberedExpression(), Core::Wildcard::Star());
    // Pattern and file path go through the same separator and drive letter conversion; otherwise
    // equal paths could fail to match.
    pattern = Platform::ConvertDriveLetter(Core::Path::ToLocalSeparators(pattern));
    if (Core::Wildcard::PathMatch(full, pattern, cs)) return !mMapEntryTable->isExcluded(i);
  }
  return false;
}

// Marks a row that exists only on the local side. Between two local sides, or with differing
// paths, the given pane is marked; with the same path on both sides it is the local pane, and only
// if the server pane lacks the row.
void DiffAgent::setLocalOnlyProps(int pane, bool folder, FolderRow* row) const {
  if (!row) return;
  int target = -1;
  switch (mScope) {
    case LOCAL_LOCAL:
    case LOCAL_SERVER_DIFF_PATH: target = pane; break;
    case LOCAL_SERVER_SAME_PATH:
      if (mServerIndex >= 0 && row->inPane(mServerIndex)) return;
      // A file that the view maps but the server side lacks gets an extra alert, for files only
      // and only when the run compares with the have revisions.
      if (!folder && mRunLimit == Op::HaveLimit && isLocalFileMapped(row))
        row->setRedAlert(mLocalIndex, FolderRow::RED_ALERT, true);
      target = mLocalIndex;
      break;
    default: return;
  }
  if (target >= 0) row->setDiffProp(target, FolderRow::UNIQUE);
}

// Copies the differing files into a new tree with one top row per file, always in panes 0 and 1.
// The result is never null, and the caller has to delete it; the source tree is not changed.
FolderRow* DiffAgent::FlattenTree(FolderRow* root) {
  auto* flat = new FolderRow(root ? root->stash : nullptr, nullptr, QString());
  if (!root) return flat;
  for (SwooshRow* s = root->nextRow(0, 0, -1); s; s = s->nextRow(0, 0, -1)) {
    auto* row = static_cast<FolderRow*>(s);
    // Expandable rows are containers, not files. The next two tests drop mapping rows that no file
    // has reached and rows without a difference.
    if (row->getProperty(SwooshRow::EXPANDABLE)) continue;
    if (row->getProperty(FolderRow::TOP_MAP) && !row->getProperty(FolderRow::ACTIVATED)) continue;
    if (!row->isDiff()) continue;
    FolderRow* top = AddTopEntry(flat, 0, row->getFullName(0, false), 1, row->getFullName(1, false), true, false);
    if (!top) continue;
    top->setProperty(FolderRow::ACTIVATED, true);
    top->setRevision(0, row->getRevision(0));
    top->setRevision(1, row->getRevision(1));
    for (int pane = 0; pane < 2; ++pane) {
      if (row->getProperty(pane, FolderRow::UNIQUE)) {
        top->setDiffProp(pane, FolderRow::UNIQUE);
        // AddTopEntry() forces the row into both panes, so the side without the file has to be
        // emptied again.
        top->clearPaneProps(1 - pane);
      } else if (row->getProperty(pane, FolderRow::CONTENT)) {
        top->setDiffProp(pane, FolderRow::CONTENT);
      }
    }
    top->setProperty(FolderRow::ENGINE_MAPPING, row->getProperty(FolderRow::ENGINE_MAPPING));
  }
  return flat;
}

FolderRow* DiffAgent::BuildDataForView(DiffTypes::DataModelType type, FolderRow* root) {
  // Null means that the existing tree can be shown as it is; other model types get a new flat
  // tree.
  if (type == DiffTypes::TreeModel) return nullptr;
  return FlattenTree(root);
}

void DiffAgent::updateProgress(const QString& text, bool force) {
  // -1 marks a timer that was never started, which lets the first text through at once.
  const qint64 since = mProgressTime.isValid() ? mProgressTime.elapsed() : -1;
  Trace(4, [&] { return QStringLiteral("DiffAgent::updateProgress() f=%1 e=%2 %3").arg(force).arg(since).arg(text); });
  if (!mContext) return;
  // A text that comes too early is dropped, not kept for later: 400 ms after the last one it is
  // lost, after 1000 ms it is shown. Only a shown text gives idle() a chance to run events.
  if (force || since < 0 || since > kProgressMs) {
    mContext->updateProgress(text);
    mProgressTime.start();
    idle();
  }
}

// Replaces a prefix that differs only by case: with "c:/Ws" the path "c:/ws/a" becomes "c:/Ws/a".
// A path that does not start with the prefix comes back unchanged.
QString DiffAgent::FixPrefixCase(const QString& prefix, const QString& path) {
  if (path.startsWith(prefix, Qt::CaseSensitive)) return path;
  if (path.startsWith(prefix, Qt::CaseInsensitive)) return prefix + path.mid(prefix.size());
  return path;
}

QString DiffAgent::fixClientRootCase(const QString& path) const {
  // When case is ignored, the spelling of the root makes no difference to row lookups, so the path
  // is left alone.
  if (!isCaseSensitive()) return path;
  return FixPrefixCase(lowerDriveLetter(clientRoot()), path);
}

// Puts the depot side first, and otherwise the older side. Two local files are ordered by head
// time, two depot revisions by date; equal times, or data missing on either side, keep the present
// order. A depot side that is already first needs no change.
void DiffAgent::reposition() {
  Trace(1, [] { return QStringLiteral("DiffAgent::reposition()"); });
  Ptr<Obj::DiffQuery> a = query(0);
  Ptr<Obj::DiffQuery> b = query(1);
  if (!a || !b) return;
  if (a->matchesLocal() && !b->matchesLocal()) {
    swapQueries(0, 1);
  } else if (a->matchesLocal() && b->matchesLocal()) {
    if (!mStash) return;
    Ptr<Obj::File> fa = mStash->findFile(a->mPath.qxEscaped());
    Ptr<Obj::File> fb = mStash->findFile(b->mPath.qxEscaped());
    if (fa && fb && fb->headTime() < fa->headTime()) swapQueries(0, 1);
  } else if (!a->matchesLocal() && !b->matchesLocal()) {
    if (a->mRevision && b->mRevision && b->mRevision->date() < a->mRevision->date()) swapQueries(0, 1);
  }
}
