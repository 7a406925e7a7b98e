// The verification of a diff's sides, the prints of its depot revisions
// for the external tool, and the questions the context asks of a file
// pair: identical or not, the merge tool's character set, binary sides.

#include <QDebug>

#include "desktop/core/util/debuglog.h"
#include "desktop/windows/diff/diffagenttrace.h"
#include "desktop/obj/filespec.h"
#include "desktop/op/filesystem.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/folderdiffutil.h"

using namespace Obj::Diff;

using namespace DiffAgentTrace;

namespace {

// The code of a workspace that does not map the path; it has no name.
const StatusCode kPathNotMapped = StatusCode(14);

}  // namespace

void DiffAgent::startVerification(const QVector<Ptr<Obj::Object>>& objects) {
  // Builds the query list and asks each query to verify itself; the results are gathered in
  // queryVerificationDone(). An empty list or a single query is reported to the context at once,
  // without verifying anything.
  mQueries.clear();
  mQueries = createQueryList(objects);
  if (mQueries.isEmpty()) {
    if (mContext) mContext->verificationDone();
    return;
  }
  if (mQueries.size() == 1) {
    mStatus.setStatusCode(ERROR_QUERY_LIST_TOO_SMALL);
    if (mContext) mContext->verificationDone();
    return;
  }
  // Must be cleared before the first verify(), because queryVerificationDone() collects diff types
  // only while the status is still ERROR_NONE.
  mStatus.setStatusCode(ERROR_NONE);
  for (const Ptr<Obj::DiffQuery>& q : queryList()) {
    // Connected before verify(), so a query that answers during the call is still counted.
    connect(q.get(), &Obj::DiffQuery::verificationDone, this, &DiffAgent::queryVerificationDone);
    q->verify();
  }
}

void DiffAgent::queryVerificationDone(Obj::DiffQuery* q) {
  if (!q) return;
  // Dropping the connection keeps one query from being counted twice if it is verified again.
  disconnect(q, &Obj::DiffQuery::verificationDone, this, &DiffAgent::queryVerificationDone);
  ++mVerifiedCount;
  const StatusCode code = q->statusCode();
  if (code == ERROR_NONE) {
    // Once any query has failed, the types of later ones no longer matter and are not merged.
    if (mStatus.statusCode() == ERROR_NONE) addDiffType(q);
  } else if (!(code == ERROR_DIR_PATH_SYNTAX_MISMATCH && mStatus.statusCode() != ERROR_NONE)) {
    // The latest failure wins, except that a syntax mismatch never replaces an earlier error. A
    // mismatch followed by another error ends as that other error, and so does the reverse order.
    mStatus.setStatusCode(code);
    mStatus.setStatusHint(q->mPath.qxEscaped() + q->mLimit.toString());
  }
  // With three queries the first two answers return here at counts 1 and 2; only the third goes on
  // to settle the status.
  if (mVerifiedCount < mQueries.size()) return;
  if (mStatus.statusCode() == ERROR_DID_NOT_RUN_VERIFICATION) mStatus.setStatusCode(ERROR_NONE);
  // The order matters. lastDitchValidation() may clear a mismatch between folders but leaves one
  // of scope LOCAL_SERVER_DIFF_PATH alone, and the test after it turns that remaining mismatch
  // into kPathNotMapped.
  if (mStatus.statusCode() == ERROR_DIR_PATH_SYNTAX_MISMATCH) lastDitchValidation();
  if (calcDiffScope() == LOCAL_SERVER_DIFF_PATH && mStatus.statusCode() == ERROR_DIR_PATH_SYNTAX_MISMATCH)
    mStatus.setStatusCode(kPathNotMapped);
  // Reset before the context is told, so a new verification started from that call counts from 0.
  mVerifiedCount = 0;
  if (mContext) mContext->verificationDone();
}

// The first query with a known type sets the type of the whole diff, and each later one must
// agree. A FOLDER followed by a FILE gives ERROR_DIFF_TYPES_DO_NOT_MATCH.
void DiffAgent::addDiffType(Obj::DiffQuery* q) {
  if (q->diffType() == UNKNOWN) {
    mStatus.setStatusHint(q->mPath.qxEscaped());
    mStatus.setStatusCode(ERROR_UNKNOWN_DIFF_TYPE);
    return;
  }
  if (mStatus.diffType() == UNKNOWN)
    mStatus.setDiffType(q->diffType());
  else if (mStatus.diffType() != q->diffType())
    mStatus.setStatusCode(ERROR_DIFF_TYPES_DO_NOT_MATCH);
}

// Forgives a syntax mismatch when all sides are folders. One side that is not a folder leaves the
// status as it was.
void DiffAgent::lastDitchValidation() {
  if (calcDiffScope() == LOCAL_SERVER_DIFF_PATH) return;
  const QList<Ptr<Obj::DiffQuery>> queries = queryList();
  for (const Ptr<Obj::DiffQuery>& q : queries)
    if (q->diffType() != FOLDER) return;
  // Two folders may be written in different syntaxes.
  mStatus.setDiffType(FOLDER);
  mStatus.setStatusCode(ERROR_NONE);
}

void DiffAgent::requestPrints() {
  Trace(1, [] { return QStringLiteral("DiffAgent::requestPrints()"); });
  if (!mContext) return;
  const QList<Ptr<Obj::DiffQuery>> queries = queryList();
  // All prints are counted before any is requested. If counting and requesting shared one loop, a
  // first print that finished at once would bring the count from 1 to 0 and report ready before
  // the second was requested.
  for (const Ptr<Obj::DiffQuery>& q : queries)
    if (!q->matchesLocal()) ++mPendingPrints;
  if (mPendingPrints == 0) {
    Trace(2, [] { return QStringLiteral("DiffAgent::requestPrints() nothing to print. Skipping to printsReady()."); });
    // With only local sides no signal would ever arrive, so the context is told directly.
    mContext->printsReady();
    return;
  }
  for (const Ptr<Obj::DiffQuery>& q : queries) {
    if (!q->matchesLocal()) {
      Trace(2, [&] { return QStringLiteral("DiffAgent::requestPrints() requesting query=") + q->mPath.qxEscaped(); });
      connect(q.get(), &Obj::DiffQuery::printReady, this, &DiffAgent::queryPrintReady);
      q->requestPrint();
    }
    mContext->setPrinted(true);
  }
}

void DiffAgent::queryPrintReady(Obj::DiffQuery* q) {
  Trace(2, [&] { return QStringLiteral("DiffAgent::queryPrintReady() query=") + (q ? q->mPath.qxEscaped() : QString()); });
  if (!mContext || !q) return;
  disconnect(q, &Obj::DiffQuery::printReady, this, &DiffAgent::queryPrintReady);
  // Only the last outstanding print reports to the context; with two depot sides the first answer
  // takes the count from 2 to 1 and does nothing more.
  if (--mPendingPrints == 0) mContext->printsReady();
}

// Compares contents directly where both sides have their own file, and otherwise relies on the
// diff rows and then on digests. ERROR_UNKNOWN means no verdict could be reached, which callers
// must keep apart from FILES_NOT_IDENTICAL.
StatusCode DiffAgent::filesIdentical(Ptr<Obj::DiffQuery> a, Ptr<Obj::DiffQuery> b) {
  if (!a || !b) return ERROR_UNKNOWN;
  const DiffScope scope = a->scope(b);
  switch (scope) {
    case LOCAL_LOCAL:
    case LOCAL_SERVER_DIFF_PATH: {
      // Both files must be on disk for the comparison, so an empty path gives no verdict.
      if (a->localPath().isEmpty() || b->localPath().isEmpty()) return ERROR_UNKNOWN;
      const bool same = Op::FileSystem::Compare(a->localPath(), b->localPath());
      Trace(4, [&] {
        return QStringLiteral("DiffAgent::filesIdentical()  scope=%1 path1=%2 path2=%3 identical=%4")
            .arg(DiffScopeToString(scope), a->localPath(), b->localPath())
            .arg(same ? 1 : 0);
      });
      return same ? FILES_IDENTICAL : FILES_NOT_IDENTICAL;
    }
    case LOCAL_SERVER_SAME_PATH:
    case SERVER_SERVER: {
      if (!mRootRow) return FILES_NOT_IDENTICAL;
      // A difference already recorded in a row settles the answer without computing a digest.
      // Expandable rows are skipped, and the cast requires every other row to be a FolderRow.
      for (SwooshRow* s = mRootRow->nextRow(0, 0, -1); s; s = s->nextRow(0, 0, -1))
        if (!s->getProperty(SwooshRow::EXPANDABLE) && static_cast<FolderRow*>(s)->isDiff()) return FILES_NOT_IDENTICAL;
      // When neither side is local, b takes the local role and a supplies the revision.
      const Ptr<Obj::DiffQuery>& local = a->matchesLocal() ? a : b;
      const Ptr<Obj::DiffQuery>& other = a->matchesLocal() ? b : a;
      // A depot revision's side has no local path of its own until printed:
      // the file is the local side's, and the revision's own digest counts.
      const QString path = other->localPath().isEmpty() ? local->localPath() : other->localPath();
      Ptr<Obj::File> file = mStash && !path.isEmpty() ? mStash->createFile(path) : Ptr<Obj::File>();
      if (!file || !file->isValid()) return ERROR_UNKNOWN;
      // The revision's digest is preferred; the file's depot digest is used only when the revision
      // is missing or has none.
      const QString depotDigest = other->mRevision && !other->mRevision->digest().isEmpty()
                                      ? other->mRevision->digest()
                                      : file->depotDigest();
      const QString digest =
          CalcDigest(local->localPath(), file->vostrellFiletype().type(), FolderDiffUtil::Charset(mStash));
      // An empty digest counts as different, so two missing digests never pass as a match. Case is
      // ignored, so "AB12" equals "ab12".
      return !digest.isEmpty() && digest.compare(depotDigest, Qt::CaseInsensitive) == 0 ? FILES_IDENTICAL
                                                                                       : FILES_NOT_IDENTICAL;
    }
    default: return ERROR_UNKNOWN;
  }
}

// The result is 0 when every side counts as text, 1 or 2 when a Unicode or Utf16 side was met, and
// 3 when nothing was decided. Two Text sides give 0; a Text and a Unicode side give 1, because the
// text count stops at 1 of 2.
int DiffAgent::charSetHint() const {
  int hint = 3;
  int texts = 0;
  QString lastLocal;
  const QList<Ptr<Obj::DiffQuery>> queries = queryList();
  for (const Ptr<Obj::DiffQuery>& q : queries) {
    Op::VostrellFiletype type;
    if (q->matchesLocal()) {
      lastLocal = q->localPath();
      Ptr<Obj::File> file = mStash ? mStash->createFile(q->mPath.qxEscaped()) : Ptr<Obj::File>();
      Trace(5, [&] {
        return QStringLiteral("DiffAgent::getCharSetHint()  stash->createFile(querypath=%1) returned file=%2")
            .arg(q->mPath.qxEscaped())
            .arg(reinterpret_cast<quintptr>(file.get()), 0, 16);
      });
      if (file) type = file->vostrellFiletype();
    } else {
      if (!q->mRevision || !q->mRevision->isValid()) {
        qDebug("Revision not valid\n");
        // A skipped revision adds nothing to the text count, so the result can no longer become 0.
        continue;
      }
      type = q->mRevision->vostrellFiletype();
    }
    switch (type.type()) {
      case Op::VostrellFiletype::Text: ++texts; break;
      case Op::VostrellFiletype::Unicode:
        // The first of Unicode and Utf16 to appear fixes the hint, and a later one does not change
        // it.
        if (hint != 1 && hint != 2) hint = 1;
        break;
      case Op::VostrellFiletype::Utf16:
        if (hint != 1 && hint != 2) hint = 2;
        break;
      default:
        // Without a local side there is no file to judge: the store would
        // take the empty path for text and a binary revision with it.
        if (hint != 1 && hint != 2 && mStash && !lastLocal.isEmpty() && mStash->isTextFile(lastLocal)) ++texts;
    }
    if (texts == mQueries.size()) hint = 0;
  }
  return hint;
}

// Local sides are judged by the store's text test, depot sides by the revision's recorded type.
// Without a stash each local side is listed as binary, while a depot side with no valid revision
// is only logged and left out.
QStringList DiffAgent::binaryFileList() const {
  QStringList out;
  const QList<Ptr<Obj::DiffQuery>> queries = queryList();
  for (const Ptr<Obj::DiffQuery>& q : queries) {
    if (q->matchesLocal()) {
      if (!mStash || !mStash->isTextFile(q->localPath())) out << q->localPath();
    } else if (!q->mRevision || !q->mRevision->isValid()) {
      qDebug("Revision not valid\n");
    } else if (q->mRevision->vostrellFiletype().type() == Op::VostrellFiletype::Binary) {
      // Depot entries are escaped depot paths, whereas local entries are plain local paths, so the
      // list can hold both forms.
      out << q->mPath.qxEscaped();
    }
  }
  return out;
}
