#include "desktop/agents/diffquery.h"

#include <QDir>
#include <QHash>
#include <QTextStream>

#include "desktop/agents/fstatrevisionagent.h"
#include "desktop/agents/pathvalidateagent.h"
#include "desktop/agents/printtofileagent.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/stringutil.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"

namespace Obj {

namespace {

const char kCategory[] = "Obj.DiffQuery";
DebugLog::Category* const sLog = DebugLog::GetCategory(kCategory);

template <class E>
QString Name(const QHash<int, QString>& table, E value) {
  const auto it = table.constFind(static_cast<int>(value));
  return it != table.constEnd() ? *it : QStringLiteral("%1 (unknown)").arg(static_cast<int>(value));
}

}  // namespace

namespace Diff {

QString DiffScopeToString(DiffScope scope) {
  static const QHash<int, QString> names = {
      {UNKNOWN_SCOPE, QStringLiteral("UNKNOWN_SCOPE")},
      {LOCAL_LOCAL, QStringLiteral("LOCAL_LOCAL")},
      {LOCAL_SERVER_SAME_PATH, QStringLiteral("LOCAL_SERVER_SAME_PATH")},
      {LOCAL_SERVER_DIFF_PATH, QStringLiteral("LOCAL_SERVER_DIFF_PATH")},
      {SERVER_SERVER, QStringLiteral("SERVER_SERVER")},
      {SERVER_SERVER_MAPPED, QStringLiteral("SERVER_SERVER_MAPPED")}};
  return Name(names, scope);
}

QString DiffTypeToString(DiffType type) {
  static const QHash<int, QString> names = {
      {UNKNOWN, QStringLiteral("UNKNOWN")}, {FILE, QStringLiteral("FILE")}, {FOLDER, QStringLiteral("FOLDER")}};
  return Name(names, type);
}

QString StatusCodeToString(StatusCode code) {
  static const QHash<int, QString> names = {
      {ERROR_NONE, QStringLiteral("ERROR_NONE")},
      {ERROR_RUNNING_DIFF_ON_SERVER, QStringLiteral("ERROR_RUNNING_DIFF_ON_SERVER")},
      {ERROR_ROOT_NOT_SUPPORTED, QStringLiteral("ERROR_ROOT_NOT_SUPPORTED")},
      {ERROR_UNSUPPORTED_SCOPE, QStringLiteral("ERROR_UNSUPPORTED_SCOPE")},
      {ERROR_BAD_CONVERSION, QStringLiteral("ERROR_BAD_CONVERSION")},
      {ERROR_CANNOT_START_DIFF_APP, QStringLiteral("ERROR_CANNOT_START_DIFF_APP")},
      {ERROR_DELETED, QStringLiteral("ERROR_DELETED")},
      {ERROR_SYNCED_NOT_ON_DISK, QStringLiteral("ERROR_SYNCED_NOT_ON_DISK")},
      {ERROR_PATH_NOT_ON_SERVER, QStringLiteral("ERROR_PATH_NOT_ON_SERVER")},
      {ERROR_PATH_NOT_ON_LOCAL_DISK, QStringLiteral("ERROR_PATH_NOT_ON_LOCAL_DISK")},
      {ERROR_PATH_AMBIGUOUS, QStringLiteral("ERROR_PATH_AMBIGUOUS")},
      {FILES_IDENTICAL, QStringLiteral("FILES_IDENTICAL")},
      {ERROR_DIFF_TYPES_DO_NOT_MATCH, QStringLiteral("ERROR_DIFF_TYPES_DO_NOT_MATCH")},
      {ERROR_DIR_PATH_SYNTAX_MISMATCH, QStringLiteral("ERROR_DIR_PATH_SYNTAX_MISMATCH")},
      {ERROR_DIFF_CANCELLED, QStringLiteral("ERROR_DIFF_CANCELLED")},
      {ERROR_DIFF_OPEN_FOR_ADD_OR_BRANCH, QStringLiteral("ERROR_DIFF_OPEN_FOR_ADD_OR_BRANCH")},
      {ERROR_CANNOT_CREATE_QUERY, QStringLiteral("ERROR_CANNOT_CREATE_QUERY")},
      {ERROR_QUERY_LIST_TOO_SMALL, QStringLiteral("ERROR_QUERY_LIST_TOO_SMALL")},
      {ERROR_DID_NOT_RUN_VERIFICATION, QStringLiteral("ERROR_DID_NOT_RUN_VERIFICATION")},
      {ERROR_INVALID_CLIENT, QStringLiteral("ERROR_INVALID_CLIENT")},
      {ERROR_UNKNOWN_DIFF_TYPE, QStringLiteral("ERROR_UNKNOWN_DIFF_TYPE")},
      {ERROR_EMPTY_QUERY_PATH, QStringLiteral("ERROR_EMPTY_QUERY_PATH")},
      {FILES_NOT_IDENTICAL, QStringLiteral("FILES_NOT_IDENTICAL")},
      {ERROR_UNKNOWN, QStringLiteral("ERROR_UNKNOWN")}};
  return Name(names, code);
}

}  // namespace Diff

QString DiffStatus::toString() const {
  return QStringLiteral("mDiffType=%1 mStatusCode=%2 %3")
      .arg(Diff::DiffTypeToString(mDiffType), Diff::StatusCodeToString(mStatusCode), mHint);
}

DiffQuery::DiffQuery(Stash* stash) : Object(DIFF_QUERY, stash) {
  mStatus.setStatusCode(Diff::ERROR_DID_NOT_RUN_VERIFICATION);
  mRevisionWatch.setInterval(kRevisionWatchMs);
  connect(&mRevisionWatch, &QTimer::timeout, this, &DiffQuery::watchRevision);
}

DiffQuery::~DiffQuery() = default;

void DiffQuery::setPath(const QString& path) {
  Core::EscapedPath::CheckQXEscaped(path, __FILE__, __LINE__);
  mPath = Core::EscapedPath::FromQXEscaped(path);
}

void DiffQuery::setDepotPath(const QString& path) {
  Core::EscapedPath::CheckQXEscaped(path, __FILE__, __LINE__);
  mDepotPath = path;
}

Diff::DiffScope DiffQuery::scope(Ptr<DiffQuery> other) const {
  if (!other) return Diff::UNKNOWN_SCOPE;
  if (mMatchesLocal && other->mMatchesLocal) return Diff::LOCAL_LOCAL;
  if (!mMatchesLocal && !other->mMatchesLocal) return Diff::SERVER_SERVER;
  if (mPath.qxEscaped() == other->mPath.qxEscaped()) return Diff::LOCAL_SERVER_SAME_PATH;
  const DiffQuery* local = mMatchesLocal ? this : other.get();
  const DiffQuery* depot = mMatchesLocal ? other.get() : this;
  const QString& depotSide = depot->mPath.qxEscaped();
  const QString counterpart =
      depotSide.startsWith(Core::Path::DepotRootPath()) ? local->mDepotPath : local->mLocalPath;
  return counterpart == depotSide ? Diff::LOCAL_SERVER_SAME_PATH : Diff::LOCAL_SERVER_DIFF_PATH;
}

Diff::DiffScope DiffQuery::scope(DiffQuery* other) const { return scope(Ptr<DiffQuery>(other)); }

int DiffQuery::MatchPath(const QString& base, const QString& path, bool caseSensitive) {
  if (base.isEmpty()) return 0;
  // A trailing "/" keeps //depot/ab from counting as under //depot/a.
  auto norm = [](QString s) {
    if (!s.endsWith(QLatin1Char('/')) && !s.endsWith(QLatin1Char('\\'))) s += QLatin1Char('/');
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
  };
  const QString b = norm(base);
  const QString p = norm(path);
  const Qt::CaseSensitivity cs = CoreStringUtil::ToCaseSensitivity(caseSensitive);
  if (p.startsWith(b, cs)) return 1;
  if (b.startsWith(p, cs)) return 2;
  return 0;
}

int DiffQuery::matchPath(const QString& path, bool local) const {
  Stash* s = stash();
  return MatchPath(local ? mLocalPath : mDepotPath, path, s && s->isServerCaseSenstive());
}

QString DiffQuery::argStringNoLimit() const {
  QString arg = mPath.qxEscaped();
  if (mStatus.diffType() != Diff::FOLDER) return arg;
  if (arg.startsWith(Core::Path::DepotRootPath())) {
    if (!arg.endsWith(QLatin1Char('/'))) arg += QLatin1Char('/');
  } else if (!arg.endsWith(QLatin1Char('/')) && !arg.endsWith(QLatin1Char('\\'))) {
    arg += QDir::separator();
  }
  return arg + Core::Wildcard::Recurse();
}

QString DiffQuery::argString() const { return argStringNoLimit() + mLimit.toString(); }

QString DiffQuery::bestDescriptor() {
  if (mMatchesLocal && !mDepotPath.isEmpty()) return tr("%1 (workspace file)").arg(mLocalPath);
  if (!mRevision || !mRevision->isValid()) return mDepotPath;
  const QString name = mRevision->nameRevision();
  switch (mLimit.type(0)) {
    case Op::HeadLimit: return tr("%1 (latest rev)").arg(name);
    case Op::HaveLimit: return tr("%1 (have rev)").arg(name);
    case Op::RevisionLimit: return name;
    case Op::ChangeLimit:
      if (mLimit.relativeOp(0) == Op::OperatorEqual) return tr("%1 (shelved in %2)").arg(name, mLimit.limit(0));
      return tr("%1 (%2)").arg(name, mLimit.toString());
    default: return tr("%1 (%2)").arg(name, mLimit.toString());
  }
}

Op::QXPath DiffQuery::limitedPath() const {
  Op::QXPath p = Op::QXPath::FromUnescapedPath(mPath.unescaped());
  p.setSpecLimit(mLimit);
  return p;
}

void DiffQuery::verify() {
  if (mPath.isEmpty()) {
    mStatus.setStatusCode(Diff::ERROR_EMPTY_QUERY_PATH);
    emit verificationDone(this);
    return;
  }
  if (Core::Path::IsDepotRootPath(mPath.qxEscaped()) && mLimit.type(0) != Op::LabelLimit) {
    mStatus.setStatusCode(Diff::ERROR_ROOT_NOT_SUPPORTED);
    emit verificationDone(this);
    return;
  }
  Stash* s = stash();
  if (!s) {
    mStatus.setStatusCode(Diff::ERROR_UNKNOWN);
    emit verificationDone(this);
    return;
  }
  auto* agent = new PathValidateAgent(s);
  connect(agent, &PathValidateAgent::done, this, &DiffQuery::pathValidated);
  agent->setMatchesLocal(mMatchesLocal);
  agent->setMatchesDepot(!mMatchesLocal);
  agent->setMatchesDirectory(mMatchesDirectories);
  agent->setMatchesFile(mMatchesFiles);
  agent->run(Op::QXPath::FromQXEscapedPath(mPath.qxEscaped()));
}

void DiffQuery::pathValidated(bool, const Obj::Agent& sender) {
  auto* agent = const_cast<PathValidateAgent*>(qobject_cast<const PathValidateAgent*>(&sender));
  if (!agent) return;
  Diff::StatusCode missing = Diff::ERROR_UNKNOWN;
  Ptr<Object> object;
  switch (agent->errorStatus()) {
    case PathValidateAgent::Validated:
      missing = mMatchesLocal ? Diff::ERROR_PATH_NOT_ON_LOCAL_DISK : Diff::ERROR_PATH_NOT_ON_SERVER;
      object = mMatchesLocal ? agent->getLocalObject() : agent->getDepotObject();
      break;
    case PathValidateAgent::BadInput: missing = Diff::ERROR_EMPTY_QUERY_PATH; break;
    case PathValidateAgent::KindConflict: missing = Diff::ERROR_PATH_AMBIGUOUS; break;
    case PathValidateAgent::DepotBoth: missing = Diff::ERROR_UNKNOWN_DIFF_TYPE; break;
    default: break;
  }
  auto* spec = qobject_cast<FileSpec*>(object.get());
  if (!spec) {
    const bool depotSyntax = mPath.qxEscaped().startsWith(Core::Path::DepotRootPath());
    if (mMatchesDirectories && mMatchesLocal == depotSyntax) {
      mStatus.setStatusCode(Diff::ERROR_DIR_PATH_SYNTAX_MISMATCH);
      mStatus.setDiffType(Diff::FOLDER);
      if (mMatchesLocal)
        mDepotPath = mPath.qxEscaped();
      else
        mLocalPath = mPath.unescaped();
    } else {
      mStatus.setStatusCode(missing);
      mStatus.setDiffType(Diff::UNKNOWN);
    }
    mStatus.setStatusHint(mPath.unescaped());
    emit verificationDone(this);
    return;
  }
  Stash* s = agent->stash();
  mDepotPath = Core::EscapedPath::UnescapedToQXEscaped(spec->depotPath(s));
  if (mLimit.isNull()) mLocalPath = spec->localPath(s);
  switch (spec->objectType()) {
    case DIRECTORY:
      mStatus.setDiffType(Diff::FOLDER);
      mStatus.setStatusCode(Diff::ERROR_NONE);
      emit verificationDone(this);
      return;
    case FILE: {
      mStatus.setDiffType(Diff::FILE);
      const int type = mLimit.type(0);
      if (type >= Op::HeadLimit && type <= Op::LabelLimit && stash()) {
        auto* revisions = new FstatRevisionAgent(stash());
        revisions->setCreateRevisionObjects(true);
        revisions->addPathArgument(limitedPath());
        connect(revisions, &FstatRevisionAgent::noRevision, this, &DiffQuery::handleNoRevision);
        connect(revisions, &FstatRevisionAgent::done, this, &DiffQuery::revisionAgentDone);
        revisions->run();
        return;
      }
      mStatus.setStatusCode(Diff::ERROR_NONE);
      emit verificationDone(this);
      return;
    }
    default:
      mStatus.setStatusCode(Diff::ERROR_UNKNOWN_DIFF_TYPE);
      mStatus.setDiffType(Diff::UNKNOWN);
      emit verificationDone(this);
      return;
  }
}

void DiffQuery::handleNoRevision(const Op::QXPath&) { mStatus.setStatusCode(Diff::ERROR_BAD_CONVERSION); }

void DiffQuery::revisionAgentDone(bool, const Obj::Agent& sender) {
  const auto* agent = qobject_cast<const FstatRevisionAgent*>(&sender);
  if (agent && !agent->revisionList().isEmpty()) {
    mRevision = agent->revisionList().first();
    validateRevision();
    return;
  }
  mStatus.setStatusHint(mPath.unescaped());
  if (mStatus.statusCode() != Diff::ERROR_BAD_CONVERSION) {
    Stash* s = stash();
    // Without a local path the file is known by its depot path.
    const QString key = !mLocalPath.isEmpty() ? mLocalPath : Core::EscapedPath::QXEscapedToUnescaped(mDepotPath);
    const Ptr<File> file = s && !key.isEmpty() ? s->findFile(key) : Ptr<File>();
    mStatus.setStatusCode(file && file->isValid() && file->isOpenForAddOrBranch()
                              ? Diff::ERROR_DIFF_OPEN_FOR_ADD_OR_BRANCH
                              : Diff::ERROR_PATH_NOT_ON_SERVER);
  }
  emit verificationDone(this);
}

void DiffQuery::validateRevision() {
  if (!mRevision) {
    mStatus.setStatusHint(mPath.unescaped() + mLimit.toString());
    mStatus.setStatusCode(Diff::ERROR_BAD_CONVERSION);
    emit verificationDone(this);
    return;
  }
  if (!mRevision->isValid()) {
    waitForRevision(WaitingToVerify, "revisionUpdated");
    return;
  }
  finishVerification();
}

void DiffQuery::finishVerification() {
  if (mRevision->isDeletedAtRevision()) {
    mStatus.setStatusHint(mRevision->nameRevision());
    mStatus.setStatusCode(Diff::ERROR_DELETED);
  } else {
    mStatus.setStatusCode(Diff::ERROR_NONE);
  }
  emit verificationDone(this);
}

void DiffQuery::waitForRevision(Waiting why, const char* slot) {
  mWaiting = why;
  mRevision->invokeWhenValid(this, slot, stash(), true);
  // A refresh that fails calls nobody back; the watch notices it.
  if (mWaiting == why) mRevisionWatch.start();
}

void DiffQuery::watchRevision() {
  if (mWaiting == NotWaiting || !mRevision) {
    mRevisionWatch.stop();
    return;
  }
  if (mRevision->isValid() || mRevision->isUpdating()) return;
  const Waiting why = mWaiting;
  mWaiting = NotWaiting;
  mRevisionWatch.stop();
  mStatus.setStatusHint(mRevision->nameRevision());
  mStatus.setStatusCode(Diff::ERROR_PATH_NOT_ON_SERVER);
  if (why == WaitingToVerify)
    emit verificationDone(this);
  else
    emit printReady(this);
}

void DiffQuery::revisionUpdated(Obj::Object* object) {
  auto* revision = qobject_cast<FileRevision*>(object);
  if (!revision || mWaiting != WaitingToVerify) return;
  mWaiting = NotWaiting;
  mRevisionWatch.stop();
  mRevision = Ptr<FileRevision>(revision);
  finishVerification();
}

void DiffQuery::requestPrint() {
  Stash* s = stash();
  if (!s) {
    mStatus.setStatusCode(Diff::ERROR_UNKNOWN);
    emit printReady(this);
    return;
  }
  auto* agent = new PrintToFileAgent(s);
  agent->setClearsWritePerm(true);
  agent->addPathArgument(limitedPath());
  connect(agent, &PrintToFileAgent::done, this, &DiffQuery::printUpdated);
  agent->run();
}

void DiffQuery::printUpdated(bool success, const Obj::Agent& sender) {
  const auto* agent = qobject_cast<const PrintToFileAgent*>(&sender);
  if (!success || !agent || agent->getPath().isEmpty()) {
    // The caller waits for printReady; the status says the print failed.
    mStatus.setStatusHint(mPath.unescaped() + mLimit.toString());
    mStatus.setStatusCode(Diff::ERROR_UNKNOWN);
    emit printReady(this);
    return;
  }
  mLocalPath = agent->getPath();
  if (!mRevision) {
    const QString printed = agent->getDepotPath();
    const int hash = printed.lastIndexOf(QLatin1Char('#'));
    Stash* s = stash();
    if (hash >= 0 && s) mRevision = s->findFileRevision(printed.left(hash), printed.mid(hash + 1));
    if (!mRevision) {
      emit printReady(this);
      return;
    }
  }
  if (mRevision->isValid()) {
    emit printReady(this);
    return;
  }
  if (sLog->passes(1)) DebugLog::Write(1, kCategory, QStringLiteral("DiffQuery blocked, waiting for mRevision->isValid()"));
  waitForRevision(WaitingToPrint, "revisionUpdatedForPrint");
}

void DiffQuery::revisionUpdatedForPrint(Obj::Object* object) {
  auto* revision = qobject_cast<FileRevision*>(object);
  if (!revision || mWaiting != WaitingToPrint) return;
  mWaiting = NotWaiting;
  mRevisionWatch.stop();
  mRevision = Ptr<FileRevision>(revision);
  emit printReady(this);
}

}  // namespace Obj
