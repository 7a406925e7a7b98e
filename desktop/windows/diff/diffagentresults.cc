// The result half of the diff agent: the server's "diff", "diff2" and
// "reconcile" output made rows, the end of each comparison, the local
// folder scans, the depot listings compared by digest, and the opened
// files of a reconcile.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "desktop/agents/fstatrevisionagent.h"
#include "desktop/agents/openedfilesagent.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/windows/diff/diffagenttrace.h"
#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/op/clientrootsniffer.h"
#include "desktop/op/context.h"
#include "desktop/op/filesystem.h"
#include "desktop/op/map.h"
#include "desktop/op/qxpath.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/folderdiffutil.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/strbuf.h"

using namespace Obj::Diff;
using namespace DiffAgentPaths;
using namespace DiffAgentTrace;

namespace {

// listenerErrorReportable drops an error text that contains this phrase, so a file absent from the
// workspace does not turn the whole diff into an error.
const char kNotOnClient[] = "- file(s) not on client.";
// Skipped by name in scanFolder, in whatever folder it turns up, so it never becomes a local-only
// row.
const char kMetadataFile[] = ".DS_Store";

// The patterns must match the whole line; "." takes line feeds too.
QRegularExpression Whole(const char* pattern) {
  return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)),
                            QRegularExpression::DotMatchesEverythingOption);
}

// Group 1 is the depot path with its revision, group 2 the local side. "==== //depot/a.c#3 -
// /ws/a.c ====" plus a line feed gives "//depot/a.c#3" and "/ws/a.c". The line feed must follow
// the closing marks directly.
const QRegularExpression& DiffHeaderAtEnd() {
  static const QRegularExpression re = Whole("^==== ([^#]+#\\d+) - (.*) ====\n");
  return re;
}

// Same first two groups, but text may follow the closing marks. Group 2 is greedy and runs to the
// last " ====" of the line; what follows lands in group 3, which parseDiff does not read.
const QRegularExpression& DiffHeader() {
  static const QRegularExpression re = Whole("^==== ([^#]+#\\d+) - (.*) ====(.*)");
  return re;
}

// Groups 1 and 3 are the two sides, 2 and 4 their types, 5 the closing run of equals signs and 6
// the status. In "==== //a/x#2 (text) - //b/x#5 (text) ==== content" group 6 is " content". The
// type groups keep their leading blank and parentheses, as in " (text)".
const QRegularExpression& Diff2Header() {
  static const QRegularExpression re =
      Whole("^==== (< ?none ?>|//[^#]+#\\d+)?( \\([^\\)]+\\))? - (<none>|//[^#]+#\\d+)?( \\([^\\)]+\\))? (===*)(.*)");
  return re;
}

const QRegularExpression& ReconcileLine() {
  static const QRegularExpression re = Whole("([^#]+#\\d+) - opened for (.*)[ \n]*");
  return re;
}

// "path#rev" into its two fields; no "#" leaves the revision empty.
void SplitRevision(const QString& text, Op::TagDict* record, const char* pathKey, const char* revKey) {
  // The split is at the first "#": "//depot/a.c#3" becomes "//depot/a.c" and "3". Both keys are
  // written even for an empty text, so a side that is absent reads as two empty fields.
  const int hash = text.indexOf(QLatin1Char('#'));
  record->insert(QLatin1String(pathKey), hash < 0 ? text : text.left(hash));
  record->insert(QLatin1String(revKey), hash < 0 ? QString() : text.mid(hash + 1));
}

QString Field(const Op::TagDict* record, const char* key) { return record->value(QLatin1String(key)); }

Core::EscapedPath Normalised(const Core::EscapedPath& p) {
  return Core::EscapedPath::FromQXEscaped(Slashes(p.qxEscaped()));
}

// How one record of the server becomes rows.
struct Classification {
  // Ends up on the right pane's row alone; processTaggedData sets no alert on the left one.
  bool redAlert = false;
  // These two decide which panes get a row in the tree. A flat entry is one row for both panes and
  // does not consult them.
  bool makeLeft = true;
  bool makeRight = true;
  bool typeChange = false;
  bool leftBinary = false;
  bool rightBinary = false;
  // Stays in force for a status word that Classify does not know.
  unsigned diffProp = FolderRow::IDENTICAL;
};

// Maps the status word to row properties. The caller passes the words for a differing and a
// missing file, because they are "diff" and "missing" in one kind of output and "edit" and
// "delete" in the other. Scopes other than the three tested here keep the defaults.
Classification Classify(DiffScope scope, const QString& word, const QString& differing, const QString& missing,
                        Op::LimitType limit, const Op::TagDict* record, bool leftPresent) {
  Classification c;
  // A differing or missing file raises the alert only against the have revision. With another
  // limit the same word still yields CONTENT or UNIQUE, but no alert.
  const bool have = limit == Op::HaveLimit;
  if (scope == LOCAL_SERVER_SAME_PATH) {
    if (word == QLatin1String("same")) {
      c.diffProp = FolderRow::IDENTICAL;
    } else if (word == differing) {
      c.redAlert = have;
      c.diffProp = FolderRow::CONTENT;
    } else if (word == missing) {
      c.redAlert = have;
      c.diffProp = FolderRow::UNIQUE;
    } else if (word == QLatin1String("add")) {
      // The file exists on the local side alone, so no left row is made. Unlike the two cases
      // above, the alert does not depend on the limit.
      c.redAlert = true;
      c.makeLeft = false;
      c.diffProp = FolderRow::UNIQUE;
    }
    return c;
  }
  if (scope != SERVER_SERVER && scope != SERVER_SERVER_MAPPED) return c;
  QString w = word;
  if (w == QLatin1String("none")) w = leftPresent ? QStringLiteral("left only") : QStringLiteral("right only");
  if (w == QLatin1String("left only")) {
    c.makeRight = false;
    c.diffProp = FolderRow::UNIQUE;
  } else if (w == QLatin1String("right only")) {
    c.makeLeft = false;
    c.diffProp = FolderRow::UNIQUE;
  } else if (w == QLatin1String("types")) {
    c.typeChange = true;
    // A change of type alone is shown as a content difference, with the type flag telling the two
    // apart.
    c.diffProp = FolderRow::CONTENT;
  } else if (w == QLatin1String("content")) {
    const QString type = Field(record, "type");
    const QString type2 = Field(record, "type2");
    // The whole type texts are compared, so "text" against "text+x" is a type change as well. The
    // binary test looks for a substring because modifiers or parentheses may surround the word.
    c.typeChange = type != type2;
    c.leftBinary = type.contains(QLatin1String("binary"));
    c.rightBinary = type2.contains(QLatin1String("binary"));
    c.diffProp = FolderRow::CONTENT;
  }
  return c;
}

}  // namespace

// Holds a context's done() back while a parse or scan runs.
class ParseScope {
 public:
  explicit ParseScope(DiffAgent* agent) : agent(agent) { ++agent->mParseDepth; }
  ~ParseScope() {
    // With nested scopes only the outermost one delivers the call. The flag is cleared before
    // contextDone, since the context may free the agent from there; nothing touches the agent
    // afterwards.
    if (--agent->mParseDepth > 0 || !agent->mDoneDeferred) return;
    agent->mDoneDeferred = false;
    agent->contextDone();
  }
  // A copy would lower the depth a second time and release done() while a parse is still running.
  ParseScope(const ParseScope&) = delete;
  ParseScope& operator=(const ParseScope&) = delete;

 private:
  // Not owned; the agent has to outlive the scope, whose destructor writes to it.
  DiffAgent* agent;
};

// Inside a parse or scan the request is only noted, and several requests merge into one call made
// by the last ParseScope to end. Code that finishes a run should come through here rather than
// call the context directly.
void DiffAgent::contextDone() {
  if (mParseDepth > 0) {
    mDoneDeferred = true;
    return;
  }
  if (mContext) mContext->done();
}

int DiffAgent::serverLevel() const {
  return mStash && mStash->context() ? mStash->context()->serverProtocol().serverVersion() : 0;
}

// An unknown level is 0 and therefore counts as too old. The answer steers two things that must
// agree: the words processTaggedData reads, and whether listenerDone scans the disk for files the
// server did not list.
bool DiffAgent::usesReconcileWords() const { return reconcileMode() && serverLevel() >= 32; }

bool DiffAgent::listenerErrorReportable(const QString& errorText) {
  return !errorText.isEmpty() && !errorText.contains(QLatin1String(kNotOnClient));
}

// ---- Parsing

void DiffAgent::processData(const QString& line, DiffScope scope, int localPane, int leftPane, int rightPane) {
  // The scope is tested before the reconcile mode, so a diff of two depot sides goes to parseDiff2
  // even in that mode. A line its parser refuses is dropped without a trace in the rows.
  Op::TagDict record;
  bool take;
  if (scope == SERVER_SERVER || scope == SERVER_SERVER_MAPPED)
    take = parseDiff2(line, &record);
  else if (reconcileMode())
    take = parseReconcile(line, &record);
  else
    take = parseDiff(line, &record);
  if (take) processTaggedData(&record, localPane, leftPane, rightPane);
}

bool DiffAgent::parseDiff(const QString& line, Op::TagDict* record) {
  // A line that stops at its closing marks takes the stricter pattern; others may carry text after
  // them.
  const QRegularExpressionMatch m =
      (line.endsWith(QLatin1String("====\n")) ? DiffHeaderAtEnd() : DiffHeader()).match(line);
  if (!m.hasMatch()) return !line.isEmpty();
  SplitRevision(m.captured(1), record, "depotFile", "rev");
  record->insert(QStringLiteral("depotFile2"), m.captured(2));
  // The empty fields give this record the same keys that parseDiff2 writes.
  for (const char* key : {"rev2", "type", "type2"}) record->insert(QLatin1String(key), QString());
  // Classify has no case for this word, so the row starts with the default IDENTICAL.
  // setContentDiff is what can raise it to CONTENT.
  record->insert(QStringLiteral("status"), QStringLiteral("identical"));
  return true;
}

bool DiffAgent::parseDiff2(const QString& line, Op::TagDict* record) {
  const QRegularExpressionMatch m = Diff2Header().match(line);
  if (!m.hasMatch()) return false;
  QString status = m.captured(6);
  status.remove(QLatin1Char('\n'));
  status = status.trimmed();
  QString depotFile, depotFile2, type, type2;
  if (status.isEmpty()) {
    status = QStringLiteral("none");
    if (m.captured(1).startsWith(QLatin1Char('<')))
      depotFile2 = m.captured(3);
    else if (m.captured(3).startsWith(QLatin1Char('<')))
      depotFile = m.captured(1);
  } else {
    depotFile = m.captured(1);
    depotFile2 = m.captured(3);
    type = m.captured(2);
    type2 = m.captured(4);
  }
  SplitRevision(depotFile, record, "depotFile", "rev");
  SplitRevision(depotFile2, record, "depotFile2", "rev2");
  record->insert(QStringLiteral("type"), type);
  record->insert(QStringLiteral("type2"), type2);
  record->insert(QStringLiteral("status"), status);
  return true;
}

// "//depot/a.c#4 - opened for edit" gives depotFile "//depot/a.c", rev "4" and action "edit". The
// line names no local file, so processTaggedData has to map the depot path to one.
bool DiffAgent::parseReconcile(const QString& line, Op::TagDict* record) {
  const QRegularExpressionMatch m = ReconcileLine().match(line);
  if (!m.hasMatch()) return false;
  SplitRevision(m.captured(1), record, "depotFile", "rev");
  record->insert(QStringLiteral("action"), m.captured(2));
  return true;
}

// Takes one record through four steps: read path and revision of both sides, classify the status
// word, find or create the rows, then write the properties. Text output reaches it through
// processData as a record of the same keys.
void DiffAgent::processTaggedData(const Op::TagDict* record, int localPane, int leftPane, int rightPane) {
  if (!record) return;
  // Must come before idle(), whose events may ask for the context's done(); the scope holds that
  // back until the rows are finished.
  ParseScope scope(this);
  DebugLog::Indent indent;
  Trace(4, [&] {
    QString head = QStringLiteral("DiffAgent::processTaggedData() localPos=%1 view1=%2 view2=%3 ")
                       .arg(localPane)
                       .arg(leftPane)
                       .arg(rightPane) +
                   Field(record, "depotFile");
    if (Category()->level() == 4) return head;
    head += QLatin1Char('\n');
    for (auto it = record->constBegin(); it != record->constEnd(); ++it)
      head += QStringLiteral("%1 ==> %2\n").arg(it.key(), 12).arg(it.value());
    return head;
  });
  mPerfCounter.countEvent();
  // Runs before any row pointer is fetched below, so none of them is held while events are
  // handled.
  idle();

  Core::EscapedPath leftPath = Core::EscapedPath::FromQXEscaped(Field(record, "depotFile"));
  QString leftRev;
  if (!leftPath.qxEscaped().isEmpty()) {
    // Under a revision limit the row shows the limit itself, not the revision of the record. The
    // limit is taken from the depot side's query, that is, from the pane that is not the local
    // one.
    if (mRunLimit == Op::RevisionLimit) {
      if (Ptr<Obj::DiffQuery> q = query(leftPane == localPane ? rightPane : leftPane)) leftRev = q->mLimit.limit(0);
    } else {
      leftRev = Field(record, "rev");
      // The reconcile rows of the server name the revision "workRev".
      if (leftRev.isEmpty()) leftRev = Field(record, "workRev");
    }
    // "-1" stands for a side that has a path but no known revision. A side without a path keeps an
    // empty revision.
    if (leftRev.isEmpty()) leftRev = QStringLiteral("-1");
  }

  Core::EscapedPath rightPath;
  QString rightRev;
  if (mScope == LOCAL_SERVER_SAME_PATH) {
    if (reconcileMode()) {
      Op::Context* c = mStash ? mStash->context() : nullptr;
      rightPath = Core::EscapedPath::FromQXEscaped(
          c ? Op::Map::MapFileDepotToLocal(Field(record, "depotFile"), c) : QString());
    } else {
      // clientFile comes unescaped while the depot fields are escaped; mixing up the two
      // constructors would garble paths that contain escaped characters.
      rightPath = Core::EscapedPath::FromUnescaped(Field(record, "clientFile"));
    }
    // Records made by parseDiff have no clientFile: they hold the local path in depotFile2. It
    // also serves when the mapping above yields nothing.
    if (rightPath.qxEscaped().isEmpty()) rightPath = Core::EscapedPath::FromQXEscaped(Field(record, "depotFile2"));
    rightRev = QStringLiteral("-1");
  } else if (mScope == SERVER_SERVER || mScope == SERVER_SERVER_MAPPED) {
    rightPath = Core::EscapedPath::FromQXEscaped(Field(record, "depotFile2"));
    if (!rightPath.qxEscaped().isEmpty()) {
      rightRev = Field(record, "rev2");
      if (rightRev.isEmpty()) rightRev = QStringLiteral("-1");
    }
  }

  const bool words = usesReconcileWords();
  const QString word = Field(record, words ? "action" : "status");
  const QString differing = words ? QStringLiteral("edit") : QStringLiteral("diff");
  const QString missing = words ? QStringLiteral("delete") : QStringLiteral("missing");
  const Classification c =
      Classify(mScope, word, differing, missing, mRunLimit, record, !leftPath.qxEscaped().isEmpty());

  const QString left = Normalised(leftPath).better();
  const QString right = Normalised(rightPath).better();

  // A file diff has no folder tree, so the pair becomes one orphan entry and the steps below are
  // skipped.
  if (mStatus.diffType() == Obj::Diff::FILE) {
    createOrphanEntry(leftPane, left, leftRev, rightPane, right, rightRev, c.diffProp);
    return;
  }
  FolderRow* leftRow = nullptr;
  FolderRow* rightRow = nullptr;
  if (mHasEmbeddedWilds) {
    // Wildcards inside a path leave no folder to hang the file under. One flat row serves both
    // panes, and both blocks below then write to that same row.
    leftRow = rightRow = createFlatEntry(c.diffProp, leftPane, left, leftRev, rightPane, right, rightRev);
  } else {
    FolderRow* start = nullptr;
    // This scope works under the first top row. The other scopes may have several mapped top rows
    // and look for the one that fits the paths best.
    if (mScope == SERVER_SERVER) {
      const QList<SwooshRow*> tops = mRootRow ? mRootRow->children() : QList<SwooshRow*>();
      start = tops.isEmpty() ? nullptr : static_cast<FolderRow*>(tops.first());
    } else if (mRootRow) {
      start = mRootRow->getBestMatch(leftPane, left, rightPane, right, isCaseSensitive(), true);
    }
    // A record that fits no top row is left out of the view.
    if (!start) return;
    if (c.makeLeft) leftRow = createEntries(leftPane, left, leftRev, false, start, true);
    if (c.makeRight) rightRow = createEntries(rightPane, right, rightRev, false, start, true);
  }
  if (leftRow) {
    leftRow->setDiffProp(leftPane, c.diffProp);
    leftRow->setProperty(leftPane, FolderRow::TYPE_CHANGE, c.typeChange, SwooshRow::FORCE_IN_PANE);
    leftRow->setProperty(leftPane, FolderRow::BINARY, c.leftBinary, SwooshRow::FORCE_IN_PANE);
    leftRow->setRevision(leftPane, leftRev);
    leftRow->setFullPath(leftPane, left);
  }
  if (rightRow) {
    rightRow->setDiffProp(rightPane, c.diffProp);
    rightRow->setProperty(rightPane, FolderRow::TYPE_CHANGE, c.typeChange, SwooshRow::FORCE_IN_PANE);
    rightRow->setProperty(rightPane, FolderRow::BINARY, c.rightBinary, SwooshRow::FORCE_IN_PANE);
    rightRow->setRevision(rightPane, rightRev);
    rightRow->setRedAlert(rightPane, FolderRow::RED_ALERT, c.redAlert);
    rightRow->setFullPath(rightPane, right);
    if (leftRow && leftRow != rightRow) {
      // Two rows for one record: neither has the other side.
      leftRow->clearPane(rightPane, localPane == rightPane ? FolderRow::LOCAL_PANE : FolderRow::DEPOT_PANE,
                         FolderRow::ABORT_PARENT_CHECK);
      rightRow->setDiffProp(rightPane, FolderRow::UNIQUE);
    }
  }
}

// An orphan row already received its class from processTaggedData when it was created, so it is
// left alone.
void DiffAgent::setContentDiff(int paneA, int paneB) {
  if (!mCurrentRow || mCurrentRow->getProperty(FolderRow::ORPHAN)) return;
  mCurrentRow->setDiffProp(paneA, FolderRow::CONTENT);
  mCurrentRow->setDiffProp(paneB, FolderRow::CONTENT);
}

// Clears the pane on the current row and then on its parents, until a folder with several children
// or a mapped top row is met. If b holds only x.c and a holds two entries, then for a/b/x.c the
// rows x.c and b are cleared and a stays.
void DiffAgent::setNoneDiff(DiffScope, int pane) {
  for (FolderRow* row = mCurrentRow; row; row = row->parentRow()) {
    if (row->childCount() > 1 || row->getProperty(FolderRow::TOP_MAP)) return;
    row->clearPane(pane, FolderRow::LOCAL_PANE, FolderRow::ABORT_PARENT_CHECK);
  }
}

// Ends one comparison and decides what follows. Unless the run was cancelled or has no context,
// the index must advance exactly once per pair: here, or after the opened files are listed, in
// reconcileDone. Advancing it twice would skip a pair.
void DiffAgent::listenerDone(bool ok, DiffScope scope, int leftPane, int rightPane, int localPane,
                             QString errorText) {
  if (!mContext) return;
  // Balances the increment made by whoever began the comparison. Callers that ran no agent, such
  // as runLocalLocal, therefore raise the count just before they call this.
  --mPendingAgents;
  mPerfCounter.stop();
  Trace(1, [&] {
    return QStringLiteral("DiffAgent::listenerDone() success=%1 scope=%2 l=%3 r=%4 localPos=%5 error=\"%6\" "
                          "mRunningIndex=%7")
        .arg(ok ? 1 : 0)
        .arg(DiffScopeToString(scope))
        .arg(leftPane)
        .arg(rightPane)
        .arg(localPane)
        .arg(errorText)
        .arg(mRunningIndex);
  });
  Trace(2, [&] {
    return QStringLiteral("DiffAgent::listenerDone() event count=%1 duration=%2ms rate=%3 events per second")
        .arg(mPerfCounter.count())
        .arg(mPerfCounter.elapsed())
        .arg(mPerfCounter.eventsPerSecond());
  });
  if (mCancelled) {
    Trace(2, [] { return QStringLiteral("DiffAgent::listenerDone() wasCancelled()=true. Done."); });
    // A cancelled run starts no further pair; it goes back to the first index and reports done.
    mRunningIndex = 0;
    contextDone();
    return;
  }
  if (!ok) {
    // A failed pair leaves its error in the status, but the remaining pairs still run.
    mStatus.setStatusHint(errorText);
    mStatus.setStatusCode(ERROR_RUNNING_DIFF_ON_SERVER);
    ++mRunningIndex;
    startDiff();
    return;
  }
  // The command itself succeeded here, so the error is recorded and the local files are still
  // added below.
  if (listenerErrorReportable(errorText)) {
    mStatus.setStatusHint(errorText);
    mStatus.setStatusCode(ERROR_RUNNING_DIFF_ON_SERVER);
  }
  if (scope == LOCAL_SERVER_SAME_PATH && mStatus.diffType() == FOLDER) {
    Ptr<Obj::DiffQuery> q = query(localPane);
    if (q && !q->localPath().isEmpty()) {
      // The reconcile preview reports such files itself, as adds.
      if (!usesReconcileWords()) addLocalFiles(leftPane, rightPane, localPane, q->localPath(), QString());
    } else if (q && mStash) {
      // The local side was named by a depot path, so the folder on disk has to be looked up first.
      // Without a valid local path nothing is scanned.
      Ptr<Obj::Directory> dir = mStash->findDirectory(q->depotPath());
      const QString local = dir && dir->isValid() ? dir->localPath(mStash) : QString();
      Trace(5, [&] {
        return QStringLiteral(" stash->findDirectory(path=%1) returned dir=%2 isValid=%3 path=%4")
            .arg(q->depotPath())
            .arg(reinterpret_cast<quintptr>(dir.get()), 0, 16)
            .arg(dir && dir->isValid() ? 1 : 0)
            .arg(local);
      });
      if (!local.isEmpty()) addLocalFiles(leftPane, rightPane, localPane, local, QString());
    }
    // A reconcile lists the opened files under every limit; at the have
    // revision a plain diff lists them too.
    if (mRunLimit == Op::HaveLimit || reconcileMode()) {
      // The index is not advanced on this path; runReconcile or reconcileDone does it once the
      // listing has ended.
      runReconcile();
      return;
    }
  }
  ++mRunningIndex;
  startDiff();
}

// ---- Local scans

void DiffAgent::startLocalLocal(int l, Ptr<Obj::DiffQuery> lq, int r, Ptr<Obj::DiffQuery> rq) {
  const QString lPath = lq ? lq->argString() : QString();
  const QString rPath = rq ? rq->argString() : QString();
  if (IsDepotSyntax(lPath) || IsDepotSyntax(rPath)) {
    mStatus.setStatusHint(tr("Cannot diff local folders using depot syntax."));
  } else if (runLocalLocal(l, lPath, r, rPath)) {
    // runLocalLocal has already gone on through listenerDone to the next pair, so this path must
    // not advance the index again.
    return;
  } else {
    mStatus.setStatusHint(tr("Cannot diff these two workspace folders."));
  }
  // Both refusals come here before any comparison was counted as pending, which is why they move
  // on by themselves and not through listenerDone.
  ++mRunningIndex;
  mStatus.setStatusCode(ERROR_UNSUPPORTED_SCOPE);
  startDiff();
}

// Builds the rows of both trees first and compares files afterwards, as a file's class depends on
// whether the other pane has it too. Returns false, with nothing started, if no top row can be
// made.
bool DiffAgent::runLocalLocal(int l, const QString& lPath, int r, const QString& rPath) {
  ParseScope scope(this);
  Trace(1, [&] { return QStringLiteral("DiffAgent::runLocalDiff left=%1 %2 right=%3 %4").arg(l).arg(lPath).arg(r).arg(rPath); });
  // Both sides are local here; the left one merely takes the server's slot.
  mServerIndex = l;
  mLocalIndex = r;
  FolderRow* top = AddTopEntry(mRootRow, l, lPath, r, rPath, true, false);
  if (!top) return false;
  addLocalFiles2(l, r, l, top);
  // The pane to be scanned is passed first and the other second, so the panes swap places in this
  // call.
  addLocalFiles2(r, l, r, top);
  for (SwooshRow* s = mRootRow->nextRow(0, 0, -1); s; s = s->nextRow(0, 0, -1)) {
    auto* row = static_cast<FolderRow*>(s);
    // Expandable rows are folders, which have no content to compare.
    if (row->getProperty(SwooshRow::EXPANDABLE)) continue;
    // Digests of a large tree take long: the window stays responsive.
    idle();
    const bool inL = row->inPane(l);
    const bool inR = row->inPane(r);
    if (inL != inR) {
      row->setDiffProp(inL ? l : r, FolderRow::UNIQUE);
      continue;
    }
    bool known = false;
    const bool differ = localFilesDiffer(QDir::toNativeSeparators(row->getFullName(l, false)),
                                         QDir::toNativeSeparators(row->getFullName(r, false)), &known);
    // When neither file could be read, the row keeps the properties it had.
    if (!known) continue;
    const unsigned prop = differ ? FolderRow::CONTENT : FolderRow::IDENTICAL;
    row->setDiffProp(l, prop);
    row->setDiffProp(r, prop);
  }
  // No agent ran, but listenerDone lowers the count. A done() it requests is held until the
  // ParseScope of this method ends.
  ++mPendingAgents;
  listenerDone(true, LOCAL_LOCAL, l, r, -1, QString());
  return true;
}

// Compares sizes first and reads contents only if they are equal. The result counts only when
// known comes back true.
bool DiffAgent::localFilesDiffer(const QString& a, const QString& b, bool* known) {
  struct Side {
    std::unique_ptr<FileSys> file;
    long long size = 0;
  } sides[2];
  const QString paths[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    sides[i].file.reset(FileSys::Create(FileBinary));
    Op::FileSysSet(sides[i].file.get(), paths[i]);
    Error e;
    sides[i].file->Open(OpenRead, &e);
    // A file that cannot be opened counts as empty.
    if (!e.Test()) {
      sides[i].size = sides[i].file->GetSize();
      Error closing;
      sides[i].file->Close(&closing);
    }
  }
  // 10 against 12 bytes settles it without computing a digest.
  if (sides[0].size != sides[1].size) {
    *known = true;
    return true;
  }
  StrBuf digests[2];
  bool failed[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    Error e;
    // Counted per attempt, before the outcome is known, so a failed digest is included.
    ++mLocalDigests;
    sides[i].file->Digest(&digests[i], &e);
    failed[i] = e.Test();
  }
  if (failed[0] || failed[1]) {
    // A file that cannot be read differs from a readable one of its
    // counted size (empty); two unreadable files tell nothing.
    *known = failed[0] != failed[1];
    // If both digests failed, known is false and the caller ignores this value.
    return true;
  }
  *known = true;
  return strcmp(digests[0].Text(), digests[1].Text()) != 0;
}

void DiffAgent::addLocalFiles2(int l, int r, int viewPos, FolderRow* top) {
  Trace(1, [&] {
    return QStringLiteral("DiffAgent::addLocalFiles2() viewPos=%1 row=%2 base=%3")
        .arg(viewPos)
        .arg(reinterpret_cast<quintptr>(top), 0, 16)
        .arg(top ? top->getBaseName(viewPos) : QString());
  });
  if (!top) return;
  QString base = top->getBaseName(viewPos);
  if (base.isEmpty()) return;
  // Cuts the base back to its folder: "C:/ws/src/a" becomes "C:/ws/src/", while a base that ends
  // in a slash stays as it is. The full path goes along as the filter for what is found there.
  const int slash = base.lastIndexOf(QLatin1Char('/'));
  if (slash >= 0) base = base.left(slash + 1);
  addLocalFiles(l, r, viewPos, base, top->getFullPath(viewPos));
}

// The set of entered folders belongs to one scan. Without clearing it first, the second pane of a
// local diff would skip folders that the first pane had already entered.
void DiffAgent::addLocalFiles(int l, int r, int localIndex, const QString& base, const QString& wildPath) {
  ParseScope scope(this);
  mScannedFolders.clear();
  scanFolder(l, r, localIndex, base, wildPath);
  mScannedFolders.clear();
}

// Walks the folder depth first and adds a row for each matching entry. A base that is empty or
// does not exist adds nothing and is no error.
void DiffAgent::scanFolder(int l, int r, int localIndex, const QString& base, const QString& wildPath) {
  Trace(2, [&] {
    return QStringLiteral("DiffAgent::addLocalFiles() localIndex=%1 base=%2 wildPath=%3")
        .arg(localIndex)
        .arg(base, wildPath);
  });
  if (base.isEmpty()) return;
  QDir dir(base);
  if (!dir.exists()) return;
  // A link back to a folder already entered would never end.
  const QString canonical = dir.canonicalPath();
  if (canonical.isEmpty() || mScannedFolders.contains(canonical)) return;
  // Entries stay in the set for the whole scan, so a folder reachable by two paths is listed once,
  // under the path met first. The listing is unsorted, so that need not be the same path on each
  // system.
  mScannedFolders.insert(canonical);
  const Qt::CaseSensitivity cs = isCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::Drives | QDir::Hidden, QDir::NoSort);
  for (const QFileInfo& entry : entries) {
    idle();
    const QString name = entry.fileName();
    if (name == QLatin1String(".") || name == QLatin1String("..") || name == QLatin1String(kMetadataFile)) continue;
    QString path = fixClientRootCase(entry.filePath());
    const bool folder = entry.isDir();
    // The slash has to be there before the match and the recursion, since the path serves as the
    // base of the next level.
    if (folder) path += QLatin1Char('/');
    const bool match = wildPath.isEmpty() ||
                       Core::Wildcard::PathMatch(path, wildPath, cs);
    // A folder that does not match is dropped together with everything below it.
    if (!match) continue;
    if (folder) scanFolder(l, r, localIndex, path, wildPath);
    FolderRow* row = nullptr;
    if (!mHasEmbeddedWilds) {
      FolderRow* start = mRootRow ? mRootRow->getBestMatch(localIndex, path, isCaseSensitive(), true) : nullptr;
      if (!start) continue;
      row = createEntries(localIndex, path, QStringLiteral("-1"), folder, start, true);
    } else {
      // A flat list has no folder rows; the files inside were added by the recursion above.
      if (folder) continue;
      row = localIndex == l ? createFlatEntry(FolderRow::UNIQUE, l, path, QString(), r, QString(), QString())
                            : createFlatEntry(FolderRow::UNIQUE, l, QString(), QString(), r, path, QString());
      // The entry shows in neither pane, so there is nothing to mark.
      if (row && !row->inPane(l) && !row->inPane(r)) continue;
    }
    if (!row) continue;
    setLocalOnlyProps(localIndex, folder, row);
  }
}

// ---- Depot listings and single files

QString DiffAgent::CalcDigest(const QString& path, Op::VostrellFiletype::Type type, const QString& charset) {
  Op::FileSystem file = Op::FileSystem::CreateNewFile(path, Op::FileSystem::LineLocal, type, charset);
  return file.digest();
}

// Lists the depot side of a folder, limited to the query's revision; fstatDone then compares the
// digests. Does nothing for a null query.
void DiffAgent::runFstat(Obj::DiffQuery* q) {
  if (!q) return;
  auto* agent = new Obj::FstatRevisionAgent(mStash);
  connect(agent, &Obj::AgentSingleShot::done, this, &DiffAgent::fstatDone);
  Op::QXPath path =
      Op::QXPath::FromUnescapedPath(Core::Path::DepotPathConcat(q->depotPath(), Core::Wildcard::Recurse()));
  path.setSpecLimit(q->mLimit);
  ++mPendingAgents;
  agent->addPathArgument(path);
  // fstatDone works from the agent's revision list, which needs these objects.
  agent->setCreateRevisionObjects(true);
  agent->run();
}

void DiffAgent::fstatDone(bool ok, const Obj::Agent& agent) {
  --mPendingAgents;
  if (!ok) {
    mStatus.setStatusHint(tr("Stopped diff."));
    mStatus.setStatusCode(ERROR_RUNNING_DIFF_ON_SERVER);
    // Sets the index past the last query, so that startDiff finds no further pair after a failed
    // listing.
    mRunningIndex = mQueries.size();
    startDiff();
    return;
  }
  {
    // The inner block ends this scope before startDiff is called, so a done() held back during the
    // loop goes out first.
    ParseScope scope(this);
    const QString charset = FolderDiffUtil::Charset(mStash);
    const auto* fstat = qobject_cast<const Obj::FstatRevisionAgent*>(&agent);
    const QVector<Ptr<Obj::FileRevision>> revisions =
        fstat ? fstat->revisionList() : QVector<Ptr<Obj::FileRevision>>();
    for (const Ptr<Obj::FileRevision>& rev : revisions) {
      // A revision deleted at the limit has no depot side to show, so it gets no row here.
      if (!rev || !rev->isValid() || rev->isDeletedAtRevision()) continue;
      FolderRow* row =
          mRootRow ? mRootRow->findCreateRow(rev->depotPath(), mServerIndex, isCaseSensitive(), true, false, true)
                   : nullptr;
      if (!row) continue;
      row->setRevision(mServerIndex, rev->revisionString());
      row->setObject(mServerIndex, rev.get());
      unsigned prop = FolderRow::UNIQUE;
      // Only local files that already have a row are seen. If they were added after this step, the
      // depot file would stay UNIQUE.
      if (row->inPane(mLocalIndex)) {
        const QString local = QDir::toNativeSeparators(row->getFullName(mLocalIndex, false));
        const QString digest = CalcDigest(local, rev->vostrellFiletype().type(), charset);
        // An empty digest, from a file that gave none, counts as a difference. Case is ignored
        // because hex digests may be written in either case.
        prop = !digest.isEmpty() && digest.compare(rev->digest(), Qt::CaseInsensitive) == 0 ? FolderRow::IDENTICAL
                                                                                           : FolderRow::CONTENT;
        row->setDiffProp(mLocalIndex, prop);
      }
      row->setDiffProp(mServerIndex, prop);
    }
  }
  startDiff();
}

// Makes the single top entry of a depot file against a local one and then finishes like a
// completed listener. The argument is not used; both sides come from the stored queries.
void DiffAgent::buildFileDiffEntries(Obj::Object*) {
  Trace(1, [] { return QStringLiteral("DiffAgent::buildFileDiffEntries() "); });
  Ptr<Obj::DiffQuery> server = query(mServerIndex);
  Ptr<Obj::DiffQuery> local = query(mLocalIndex);
  const QString depotPath = server ? server->mPath.qxEscaped() : QString();
  const QString localPath = local ? local->localPath() : QString();
  Trace(4, [&] { return QStringLiteral(" depotPath=%1 localArgPath=%2").arg(depotPath, localPath); });
  // The depot side's type comes from its revision object, and without one it counts as not binary.
  // The local side is judged by the stash instead.
  const bool binary =
      server && server->mRevision && server->mRevision->vostrellFiletype().type() == Op::VostrellFiletype::Binary;
  const bool text = mStash && mStash->isTextFile(localPath);
  addTopEntry(mServerIndex, depotPath, binary, mLocalIndex, localPath, !text, LOCAL_SERVER_DIFF_PATH);
  ++mPendingAgents;
  listenerDone(true, LOCAL_SERVER_DIFF_PATH, mServerIndex, mLocalIndex, mLocalIndex, QString());
}

// Enters a synced file as present in the depot pane only. The client path just helps to find the
// top row to start from and is not written into the row.
void DiffAgent::syncFileAdded(const QString& depotFile, int rev, const QString& clientFile) {
  const QString revText = QString::number(rev);
  const QString depot = Core::EscapedPath::QXEscapedToUnescaped(depotFile);
  FolderRow* row = nullptr;
  if (!mHasEmbeddedWilds) {
    const QString client = Slashes(Core::EscapedPath::QXEscapedToUnescaped(clientFile));
    FolderRow* start =
        mRootRow ? mRootRow->getBestMatch(mServerIndex, depot, mLocalIndex, client, isCaseSensitive(), true) : nullptr;
    if (start) row = createEntries(mServerIndex, depot, revText, false, start, true);
  } else {
    row = createFlatEntry(FolderRow::UNIQUE, mServerIndex, depot, revText, mLocalIndex, QString(), QString());
  }
  if (!row) return;
  row->setDiffProp(mServerIndex, FolderRow::UNIQUE);
  row->setRevision(mServerIndex, revText);
}

// ---- Messages and the opened files of a reconcile

void DiffAgent::listenerMessage(const Op::Operation& operation, const Op::Message& message) {
  Trace(1, [&] {
    return QStringLiteral("DiffAgent::listenerMessage() op=%1 message=%2 dlg=%3")
        .arg(operation.commandLine(), message.formatted())
        .arg(message.willPromptError() ? 1 : 0);
  });
  // Messages that would not prompt are traced and otherwise ignored.
  if (!message.willPromptError() || !mContext) return;
  mContext->deleteProgressDialog();
  mStatus.setReported(true);
}

// For client "ws" with root "C:/work", "//ws/a/b.c" becomes "C:/work/a/b.c". Another client's
// path, a missing client or an empty root gives an empty string, which fileOpened takes as a file
// to skip.
QString DiffAgent::clientToLocalPath(const QString& clientPath) const {
  if (!mClient) return QString();
  const QString prefix = QStringLiteral("//") + mClient->name() + QLatin1Char('/');
  const QString root = mClient->value(Op::ROOT).toString();
  if (root.isEmpty() || !clientPath.startsWith(prefix)) return QString();
  const QString cleanRoot = QDir::cleanPath(Slashes(root));
  const QString local = QDir::cleanPath(cleanRoot + QLatin1Char('/') + Slashes(clientPath.mid(prefix.size())));
  // Only the leading client name is replaced, and the result stays under the root.
  const QString under = cleanRoot.endsWith(QLatin1Char('/')) ? cleanRoot : cleanRoot + QLatin1Char('/');
  // The test runs on the cleaned path, so "//ws/../x" resolves to "C:/x" and is refused. The slash
  // at the end of the compared root keeps "C:/work2/x" from passing as part of "C:/work".
  if (!local.startsWith(under)) return QString();
  return local;
}

void DiffAgent::runReconcile() {
  Ptr<Obj::DiffQuery> server = query(mServerIndex);
  if (!server || !mStash) {
    // No agent is started, so reconcileDone will not run and the index has to advance here.
    ++mRunningIndex;
    startDiff();
    return;
  }
  Ptr<Obj::Directory> dir(new Obj::Directory(mStash, server->mPath.qxEscaped()));
  auto* agent = new Obj::OpenedFilesAgent(mStash);
  agent->setSendPathsAndAction();
  connect(agent,
          qOverload<const QString&, const QString&, Op::FileOpenAction, const QString&, const QString&>(
              &Obj::OpenedFilesAgent::fileOpened),
          this, &DiffAgent::fileOpened);
  connect(agent, &Obj::AgentSingleShot::done, this, &DiffAgent::reconcileDone);
  // Lowered again in reconcileDone, which the agent's done signal reaches whether or not the
  // listing succeeded.
  ++mPendingAgents;
  agent->addPathArgument(dir->qxPath(Core::Wildcard::RecurseWildcard));
  agent->run(-1);
}

void DiffAgent::fileOpened(const QString&, const QString& clientPath, Op::FileOpenAction action, const QString&,
                           const QString&) {
  if (action == Op::FileAction_None || !mRootRow) return;
  const QString local = clientToLocalPath(clientPath);
  if (local.isEmpty()) return;
  // May create the row, since an opened file need not be among those the diff has listed.
  FolderRow* row = mRootRow->findCreateRow(local, mLocalIndex, isCaseSensitive(), true, false, true);
  if (!row) return;
  const bool exists = QFileInfo::exists(local);
  const bool have = mRunLimit == Op::HaveLimit;
  bool alert;
  if (action == Op::FileAction_Delete || action == Op::FileAction_MoveDelete) {
    // At the have revision the alert means that the disk contradicts the open action: a file
    // opened for delete that still exists, or below, one opened otherwise that is gone. With other
    // limits a delete raises no alert and the other actions always do.
    alert = have && exists;
  } else {
    // These actions introduce a file that is new to its path, so it is marked as present on the
    // local side alone.
    if (action == Op::FileAction_Add || action == Op::FileAction_Branch || action == Op::FileAction_Import ||
        action == Op::FileAction_MoveAdd)
      row->setDiffProp(mLocalIndex, FolderRow::UNIQUE);
    alert = have ? !exists : true;
  }
  row->setRedAlert(mLocalIndex, FolderRow::RED_ALERT, alert);
}

// The result is ignored: a failed listing costs the marks of the opened files, but the run goes on
// with the next pair.
void DiffAgent::reconcileDone(bool, const Obj::Agent&) {
  --mPendingAgents;
  ++mRunningIndex;
  startDiff();
}
