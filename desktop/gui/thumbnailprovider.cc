/*
 * Answers picture requests from two caches and fills them in the background. A depot key waits in
 * the pending table until a timer sends the batch; the records, or the end of the operation, then
 * settle each key through depotAnswered, which turns to the workspace file when the server has no
 * picture. Local conversions pass from a queue to the pool and back through a list of finished
 * results, both drained by zero-delay timers. An entry leaves its pending table before its picture
 * is cached, and the signal comes last, so a listener that asks again finds the cache filled.
 */
#include "desktop/gui/thumbnailprovider.h"

#include <QBuffer>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include "desktop/core/util/debuglog.h"
#include "desktop/gui/thumbutil.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/fstat.h"
#include "desktop/op/operation.h"
#include "desktop/op/qxpath.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/workspace.h"

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace Gui {

const char* const RENDER_MAYA_FILES = "ApplicationSettings.xml:Thumbnails/RenderMaya";

namespace {

[[maybe_unused]] DebugLog::Category* const thumbLog = DebugLog::GetCategory("Gui.ThumbnailProvider");

// Only the end of the path counts, in either case: "a.MB" matches, "a.mb.png" does not.
bool IsSceneFile(const QString& path) {
  static const QRegularExpression scene(QStringLiteral("\\.(ma|mb)$"), QRegularExpression::CaseInsensitiveOption);
  return scene.match(path).hasMatch();
}

// Lowers the calling pool thread below the GUI thread once. Linux ignores
// Qt's thread priorities under its default scheduler, but a thread's nice
// value is its own there.
void LowerThisThread() {
  // The flag is per thread, so a thread the pool creates later lowers itself on its first
  // conversion.
  static thread_local bool lowered = false;
  if (lowered) return;
  lowered = true;
#ifdef Q_OS_LINUX
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#else
  QThread::currentThread()->setPriority(QThread::LowPriority);
#endif
}

}  // namespace

// Gives a QImage because a QPixmap belongs to the GUI thread. The path travels with it so that the
// result can find its pending entry.
LocalResult makeLocalThumbnail(const QString& path) {
  return LocalResult{path, ThumbUtil::ConvertFileToThumbnail(path, ThumbnailProvider::kLocalSide,
                                                             ThumbnailProvider::kLocalSide)};
}

// Leaves one core to the GUI thread but keeps at least one worker: 8 cores give 7 threads, 1 core
// gives 1.
ThumbnailProvider::ThumbnailProvider(Workspace* workspace) : QObject(workspace), mWorkspace(workspace) {
  qRegisterMetaType<Gui::LocalResult>("Gui::LocalResult");
  mDepotCache.setMaxCost(kCacheSize);
  mLocalCache.setMaxCost(kCacheSize);
  mPool.setMaxThreadCount(qMax(1, QThread::idealThreadCount() - 1));
}

ThumbnailProvider::~ThumbnailProvider() = default;

// A revision can only get a depot picture, since the fallback to a workspace file needs an
// Obj::File. A file that is not valid yet gives an empty icon now and comes back through
// fileUpdated.
QIcon ThumbnailProvider::icon(Obj::Object* object) {
  if (!object) return QIcon();
  switch (object->objectType()) {
    case Obj::FILE_REVISION: {
      auto* rev = qobject_cast<Obj::FileRevision*>(object);
      if (!rev) return QIcon();
      return QIcon(iconForRevPath(rev->qxPath(Op::RevisionLimit).qxEscapedPath(), rev));
    }
    case Obj::FILE: {
      auto* file = qobject_cast<Obj::File*>(object);
      if (!file) return QIcon();
      if (!file->isValid()) {
        file->invokeWhenValid(this, "fileUpdated", mWorkspace ? mWorkspace->stash() : nullptr, false);
        return QIcon();
      }
      return QIcon(iconForValidFile(file));
    }
    case Obj::DIRECTORY: {
      auto* dir = qobject_cast<Obj::Directory*>(object);
      if (!dir) return QIcon();
      QFileIconProvider icons;
      return dir->isLocal() ? icons.icon(QFileInfo(dir->path())) : icons.icon(QFileIconProvider::Folder);
    }
    default: return QIcon();
  }
}

// With have revision 3 and head revision 5 the key ends in "#3"; with no have revision it ends in
// "#5". The path is escaped because the key is also sent as an fstat argument.
QString ThumbnailProvider::DepotKey(Obj::File* file) {
  uint rev = file->haveRevision();
  if (rev == 0) rev = file->headRevision();
  if (rev == 0) return QString();
  return Op::QXPath::FromUnescapedPath(file->depotPath()).qxEscapedPath() + QLatin1Char('#') + QString::number(rev);
}

// The depot picture stands for the file only while the workspace copy is neither open nor
// writable; otherwise the local content may differ and is converted instead. Once the server is
// known to lack a picture for the key, the local path is taken directly.
QPixmap ThumbnailProvider::iconForValidFile(Obj::File* file) {
  if (!file) return QPixmap();
  const QString key = DepotKey(file);
  const Obj::LocalState* local = file->localState();
  const bool writable = local && local->isWritable;
  if (!key.isEmpty() && file->disposition() != Op::FileDisp_NotInDepot && file->openAction() == 0 && !writable &&
      !serverLacksThumbnail(key))
    return iconForRevPath(key, file);
  const QString path = file->localPath();
  if (path.isEmpty()) return QPixmap();
  return iconForLocal(path, file->localModificationDate(), file);
}

// A cached null picture is an answer too and starts no new request. A key already pending is not
// sent twice, and its entry keeps the first requester.
QPixmap ThumbnailProvider::iconForRevPath(const QString& key, Obj::Object* requester) {
  if (const QPixmap* cached = mDepotCache.object(key)) return *cached;
  if (mDepotPending.contains(key)) return QPixmap();
  mDepotPending.insert(key, PendingItem{requester, QDateTime()});
  mUnsent << key;
  if (!mFstatScheduled) {
    QTimer::singleShot(kBatchDelayMs, this, &ThumbnailProvider::timeToRunFstat);
    mFstatScheduled = true;
  }
  return QPixmap();
}

// A key is sent only while its entry has no request time, and setting that time marks it as sent.
// The unsent list is emptied before any answer is handed out.
void ThumbnailProvider::timeToRunFstat() {
  mFstatScheduled = false;
  QStringList keys;
  const QDateTime now = QDateTime::currentDateTime();
  for (const QString& key : qAsConst(mUnsent)) {
    auto it = mDepotPending.find(key);
    if (it == mDepotPending.end() || !it->requested.isNull()) continue;
    keys << key;
    it->requested = now;
  }
  mUnsent.clear();
  if (keys.isEmpty()) return;
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  Op::Context* context = stash ? stash->context() : nullptr;
  if (!context) {
    // Nothing can answer: the keys count as having no thumbnail.
    for (const QString& key : keys) depotAnswered(key, QPixmap());
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_FSTAT, QString());
  op->addArgs({QStringLiteral("-Oae"), QStringLiteral("-A"), QStringLiteral("thumb")});
  op->addArgs(keys);
  op->addListener(this, "thumb");
  // The keys are recorded before the operation is scheduled, so thumbDone can find them however
  // soon it runs.
  mBatches.insert(op, keys);
  context->scheduleTask(op);
}

// The header is read first, and a format that does not report its size is refused like one that is
// too large. A side of exactly 8192 still passes; 8193 does not.
QPixmap ThumbnailProvider::PictureFromBytes(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kMaxThumbBytes) return QPixmap();
  QByteArray copy(bytes);
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize claimed = reader.size();
  if (!claimed.isValid() || claimed.width() > ThumbUtil::kMaxDecodedSide ||
      claimed.height() > ThumbUtil::kMaxDecodedSide)
    return QPixmap();
  const QImage image = reader.read();
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

// The key is rebuilt from the record and must equal the one sent character for character; records
// for keys that are not pending are ignored.
void ThumbnailProvider::thumbFstatData(const Op::Operation&, const Op::Fstat& fstat) {
  const QString key = fstat.rawDepotPath + QLatin1Char('#') + QString::number(fstat.headRevision);
  if (!mDepotPending.contains(key)) return;
  const QVariant attr = fstat.attributes.value(QStringLiteral("attr-thumb"));
  depotAnswered(key, PictureFromBytes(attr.toByteArray()));
}

// The check of the request time matters when a key was answered, dropped and asked for again while
// this batch ran: its new entry has no time yet and must wait for its own fstat.
void ThumbnailProvider::thumbDone(const Op::Operation& op) {
  const QStringList keys = mBatches.take(&op);
  for (const QString& key : keys) {
    auto it = mDepotPending.constFind(key);
    // Still pending and sent: the server sent no record for it.
    if (it != mDepotPending.constEnd() && !it->requested.isNull()) depotAnswered(key, QPixmap());
  }
}

// If the requester is gone, the entry is removed and nothing is cached, so a later request asks
// the server again. A null picture is cached before the local fallback, which is what
// serverLacksThumbnail looks for.
void ThumbnailProvider::depotAnswered(const QString& key, const QPixmap& picture) {
  const PendingItem item = mDepotPending.take(key);
  Obj::Object* requester = item.object.data();
  if (!requester) return;
  mDepotCache.insert(key, new QPixmap(picture), 1);
  if (!picture.isNull()) {
    emit thumbnailUpdated(requester);
    return;
  }
  auto* file = qobject_cast<Obj::File*>(requester);
  if (!file) return;
  const QString path = file->localPath();
  if (!path.isEmpty()) iconForLocal(path, file->localModificationDate(), file);
}

// An outdated picture is still returned while its replacement is made. Equal times count as
// current: a picture made at 10:00:00 serves a file modified at 10:00:00, but not one modified a
// second later.
QPixmap ThumbnailProvider::iconForLocal(const QString& path, const QDateTime& modified, Obj::Object* requester) {
  QPixmap result;
  if (const LocalThumbnail* cached = mLocalCache.object(path)) {
    result = cached->pixmap;
    if (!(cached->made < modified)) return result;
  }
  if (mLocalPending.contains(path)) return result;
  // Returning before the pending entry is made lets a later request start the conversion once the
  // preference is on.
  if (IsSceneFile(path) && !Prefs::Value<bool>(Prefs::FQ(RENDER_MAYA_FILES), false)) return result;
  mLocalPending.insert(path, PendingItem{requester, QDateTime::currentDateTime()});
  auto* watcher = new QFutureWatcher<LocalResult>(this);
  // Connected before the watcher gets its future, so that no finish can be missed.
  connect(watcher, &QFutureWatcherBase::finished, this, &ThumbnailProvider::localFinished);
  mLocalQueue.append(QueuedConversion{watcher, path});
  if (!mStartScheduled) {
    mStartScheduled = true;
    QTimer::singleShot(0, this, &ThumbnailProvider::startQueuedConversions);
  }
  return result;
}

// Twenty queued conversions start as 8, 8 and 4 over three turns. The flag keeps at most one timer
// outstanding, and entries whose watcher is gone do not count towards the slice.
void ThumbnailProvider::startQueuedConversions() {
  mStartScheduled = false;
  for (int started = 0; started < kStartSlice && !mLocalQueue.isEmpty();) {
    const QueuedConversion next = mLocalQueue.takeFirst();
    if (!next.watcher) continue;
    // Only the provider's own threads are lowered.
    next.watcher->setFuture(QtConcurrent::run(&mPool, [path = next.path] {
      LowerThisThread();
      return makeLocalThumbnail(path);
    }));
    ++started;
  }
  if (!mLocalQueue.isEmpty()) {
    mStartScheduled = true;
    QTimer::singleShot(0, this, &ThumbnailProvider::startQueuedConversions);
  }
}

// QFutureWatcher is a template without its own meta-object, hence dynamic_cast. The watcher is
// emitting the signal being handled, so it is deleted later, not here.
void ThumbnailProvider::localFinished() {
  auto* watcher = dynamic_cast<QFutureWatcher<LocalResult>*>(sender());
  if (!watcher) return;
  mLocalFinished.append(watcher->result());
  watcher->deleteLater();
  if (!mFinishScheduled) {
    mFinishScheduled = true;
    QTimer::singleShot(0, this, &ThumbnailProvider::takeFinishedConversions);
  }
}

// A result whose requester is gone is dropped, but its pending entry is removed first, so the path
// can be asked for again.
void ThumbnailProvider::takeFinishedConversions() {
  mFinishScheduled = false;
  for (int taken = 0; taken < kFinishSlice && !mLocalFinished.isEmpty(); ++taken) {
    const LocalResult result = mLocalFinished.takeFirst();
    if (!mLocalPending.contains(result.path)) continue;
    const PendingItem item = mLocalPending.take(result.path);
    Obj::Object* requester = item.object.data();
    if (!requester) continue;
    const QPixmap pixmap = QPixmap::fromImage(result.image);
    // The time stored is that of the request, so a file changed during its conversion counts as
    // newer and is converted again. A failed conversion is cached as well, which stops retries
    // until the file changes.
    mLocalCache.insert(result.path, new LocalThumbnail{pixmap, item.requested}, 1);
    if (!pixmap.isNull()) emit thumbnailUpdated(requester);
  }
  if (!mLocalFinished.isEmpty()) {
    mFinishScheduled = true;
    QTimer::singleShot(0, this, &ThumbnailProvider::takeFinishedConversions);
  }
}

void ThumbnailProvider::fileUpdated(Obj::Object* obj) {
  auto* file = qobject_cast<Obj::File*>(obj);
  if (file && file->isValid()) iconForValidFile(file);
}

// A missing entry means the answer is not known, a null picture that there is none; only the
// second gives true.
bool ThumbnailProvider::serverLacksThumbnail(const QString& key) const {
  const QPixmap* cached = mDepotCache.object(key);
  return cached && cached->isNull();
}

}  // namespace Gui
