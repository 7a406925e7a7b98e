// The pictures of the thumbnail grid: a depot revision's "thumb" attribute,
// fetched with one fstat per batch of requests made within 100 ms, or a
// thumbnail made from the workspace file on a thread pool. Every
// request answers at once from two caches of 1000 pictures (often with a
// null picture) and starts the work; thumbnailUpdated names the requester
// once its picture has arrived. The conversions run on the provider's own
// pool, one thread short of the cores and at a lower priority, so the GUI
// thread always finds a core, and are handed to it a slice per turn of the
// event loop, so a grid's first request of hundreds of files costs one turn
// no more than a slice; their pictures are likewise taken a slice per turn. A key whose fstat ends without a record is
// cached as having no thumbnail, so no request waits for it forever.
// Thumbnail bytes come from the server: more than 16 MB, or a header that
// claims more than 8192 x 8192, gives a null picture without a decode. One
// provider per workspace, its QObject child. GUI thread only, except the
// conversions, which touch no provider state.

#ifndef QX_DESKTOP_GUI_THUMBNAILPROVIDER_H
#define QX_DESKTOP_GUI_THUMBNAILPROVIDER_H

#include <QCache>
#include <QDateTime>
#include <QFutureWatcher>
#include <QList>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include "desktop/obj/object.h"

namespace Obj {
class File;
}

namespace Op {
class Fstat;
class Operation;
}  // namespace Op

namespace Gui {

class Workspace;

// "ApplicationSettings.xml:Thumbnails/RenderMaya": scene files are converted
// only when it is on.
extern const char* const RENDER_MAYA_FILES;

struct PendingItem {
  QPointer<Obj::Object> object;
  // Depot: null until sent. Local: when the conversion started.
  QDateTime requested;
};

struct LocalThumbnail {
  QPixmap pixmap;
  QDateTime made;
};

struct LocalResult {
  QString path;
  QImage image;
};

class ThumbnailProvider : public QObject {
  Q_OBJECT
 public:
  // The largest "thumb" attribute taken.
  static constexpr int kMaxThumbBytes = 16 * 1024 * 1024;
  static constexpr int kBatchDelayMs = 100;
  static constexpr int kCacheSize = 1000;
  static constexpr int kLocalSide = 160;
  // Conversions handed to the pool in one turn of the event loop.
  static constexpr int kStartSlice = 8;
  // Finished conversions turned into pictures in one turn.
  static constexpr int kFinishSlice = 8;

  explicit ThumbnailProvider(Workspace* workspace);
  ~ThumbnailProvider() override;

  QIcon icon(Obj::Object* object);
  QPixmap iconForValidFile(Obj::File* file);
  QPixmap iconForRevPath(const QString& key, Obj::Object* requester);
  QPixmap iconForLocal(const QString& path, const QDateTime& modified, Obj::Object* requester);
  bool serverLacksThumbnail(const QString& key) const;

  // The depot key of a valid file: its have revision, else its head
  // revision; empty when it has neither.
  static QString DepotKey(Obj::File* file);
  // The picture of thumbnail bytes, null when they are too large, claim too
  // large a size or cannot be decoded.
  static QPixmap PictureFromBytes(const QByteArray& bytes);

  // For tests.
  int pendingDepotCount() const { return mDepotPending.size(); }
  int pendingLocalCount() const { return mLocalPending.size(); }
  bool hasDepotEntry(const QString& key) const { return mDepotCache.contains(key); }
  bool hasLocalEntry(const QString& path) const { return mLocalCache.contains(path); }
  int queuedLocalCount() const { return mLocalQueue.size(); }
  const QThreadPool& pool() const { return mPool; }

 signals:
  void thumbnailUpdated(Obj::Object* requester);

 private slots:
  void timeToRunFstat();
  void thumbFstatData(const Op::Operation& op, const Op::Fstat& fstat);
  void thumbDone(const Op::Operation& op);
  void fileUpdated(Obj::Object* obj);
  void localFinished();
  void startQueuedConversions();
  void takeFinishedConversions();

 private:
  // Caches the picture for the key's pending entry and, when the server
  // has none, starts the requesting file's local conversion.
  void depotAnswered(const QString& key, const QPixmap& picture);

  Workspace* mWorkspace;
  QHash<QString, PendingItem> mDepotPending;
  // The unsent keys of the table in the order they were asked for, so a
  // batch names them in that order.
  QStringList mUnsent;
  bool mFstatScheduled = false;
  QCache<QString, QPixmap> mDepotCache;
  QHash<QString, PendingItem> mLocalPending;
  QCache<QString, LocalThumbnail> mLocalCache;
  // The keys each running fstat was sent.
  QHash<const Op::Operation*, QStringList> mBatches;
  struct QueuedConversion {
    QPointer<QFutureWatcher<LocalResult>> watcher;
    QString path;
  };
  // Conversions asked for and not yet handed to the pool, oldest first.
  QList<QueuedConversion> mLocalQueue;
  bool mStartScheduled = false;
  // Conversions done and not yet turned into pictures, oldest first: the
  // pool finishes them in bursts.
  QList<LocalResult> mLocalFinished;
  bool mFinishScheduled = false;
  // Last, so its destruction, which waits for the running conversions,
  // comes first.
  QThreadPool mPool;
};

// Runs on a worker thread.
LocalResult makeLocalThumbnail(const QString& path);

}  // namespace Gui

Q_DECLARE_METATYPE(Gui::LocalResult)

#endif
