// The desktop program's settings store. Everything reads and writes its
// settings through the Prefs functions, which check the preference path and
// hand it to the one Prefs::Manager. A read is answered by the first layer
// that has the value: overrides for this run, the cache, changes not yet
// written, then the module file. A write goes into the cache and the
// unwritten layer and reaches the files in one flush 750 ms after the last
// write, each changed module saved once. Listeners registered for a path
// prefix are called by slot name after every write. A workspace setting
// that is not set reads as the application setting of the same key.
//
// Nothing is lost on the way: a removed value reads as absent at once, a
// value of a type the store cannot hold is refused before it is cached, the
// manager flushes when the application quits and when it is shut down, and
// the changes of a module whose save failed go with the next flush.
//
// The manager is created and deleted by the start-up registry (key 3); it
// lives on the GUI thread and takes no locks.

#ifndef QX_DESKTOP_SETTINGS_PREFS_H
#define QX_DESKTOP_SETTINGS_PREFS_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <memory>

#include "desktop/core/error/qxerror.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/xmlserializable.h"

namespace Prefs {

// One listener registration: an object's slot called for changes under a
// path.
class PathListener {
 public:
  PathListener() = default;
  PathListener(const CheckedPath& path, QObject* object, const QByteArray& slot)
      : path(path), object(object), slot(slot) {}

  bool matchesListener(const QObject* o) const { return object == o; }
  // Whether the changed path's text begins with the registered one.
  bool matchesPath(const CheckedPath& changed) const;

  CheckedPath path;
  QObject* object = nullptr;
  // Normalized, without the leading code character.
  QByteArray slot;
};

bool operator==(const PathListener& a, const PathListener& b);
uint qHash(const PathListener& listener, uint seed = 0);

// What the manager's flush waits on; tests put in one they drive by hand.
class FlushTimer {
 public:
  virtual ~FlushTimer() = default;
  // Calls timeout once ms after the last (re)start, unless stopped.
  virtual void start(int ms) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;

  std::function<void()> timeout;
};

class Manager : public QObject {
  Q_OBJECT
 public:
  // The wait after the last write before the flush.
  static const int kFlushDelayMs = 750;

  Manager();
  ~Manager() override;

  // The one manager; null before start-up and after shut-down.
  static Manager* Instance();

  // Reads.
  QVariant variant(const CheckedPath& path, const QVariant& defaultValue);
  QVariant variantAt(const CheckedPath& path);
  bool containsVariant(const CheckedPath& path, QVariant::Type type);

  // Writes; an empty path or a value of a type the store cannot hold
  // changes nothing.
  void setVariant(const CheckedPath& path, const QVariant& value);
  void removeVariant(const CheckedPath& path);
  void setOverride(const CheckedPath& path, const QVariant& value);

  QVariant overrideAt(const CheckedPath& path) const;
  bool isOverride(const CheckedPath& path) const;
  void clearOverrides();

  QVariant cachedVariantAt(const CheckedPath& path) const;
  void setCachedVariantAt(const CheckedPath& path, const QVariant& value);
  void clearCache();
  void setCacheEnable(bool enable);

  QVariant unflushedVariant(const CheckedPath& path) const;
  void setUnflushedVariant(const CheckedPath& path, const QVariant& value);
  void clearUnflushed();

  void startFlushTimer();
  void stopFlushTimer();
  void flush();
  // Replaces the timer of the flush (the manager owns it).
  void setFlushTimer(std::unique_ptr<FlushTimer> timer);

  // Stored XML values, past the layers; a rejected path holds none.
  XMLSerializable* copyXMLSerializable(const CheckedPath& path);
  void setXMLSerializable(const CheckedPath& path, const XMLSerializable& object);

  void loadXMLModule(const QString& directory, const QString& fileName, const QString& module);
  void unloadXMLModules();

  // Whether a property list can hold values of the variant's type.
  bool checkVariantType(const QVariant& value) const;

  static bool IsCascadableWSPath(const CheckedPath& path);
  static CheckedPath CascadeWSToAppPath(const CheckedPath& path);

  // Listeners.
  void addListener(const CheckedPath& path, QObject* object, const char* slot);
  int removeListener(QObject* object);
  int removeListenerInternal(QObject* object);
  int listenerPathCount(QObject* object) const;
  void emitChanged(const CheckedPath& path, const QVariant& oldValue, const QVariant& newValue) const;

  // For tests and benchmarks: flushes run and module files written.
  struct FlushStats {
    int flushes = 0;
    int modulesSaved = 0;
    qint64 lastFlushNs = 0;
  };
  FlushStats flushStats() const { return stats; }

 signals:
  void changed(const Prefs::Path* path, QVariant oldValue, QVariant newValue);

 private slots:
  void onFlushTimeout();
  void onObjectDestroyed(QObject* object);

 private:
  // Flushes when the application is about to quit, once there is one.
  void watchForQuit();

  QHash<CheckedPath, QVariant> unflushedVariants;
  QHash<CheckedPath, QVariant> cachedVariants;
  QHash<CheckedPath, QVariant> overrides;
  QList<PathListener> listeners;
  std::unique_ptr<FlushTimer> flushTimer;
  bool cacheEnabled = true;
  QSet<QString> xmlModules;
  FlushStats stats;
  QMetaObject::Connection quitConnection;
};

extern Manager* pRawManager;

// The start-up registry's initialiser and un-initialiser of the manager;
// the un-initialiser flushes before it deletes.
qx::ECode InitializeManager();
qx::ECode UninitializeManager();

QVariant Variant(const Path& path, const QVariant& defaultValue);
void SetVariant(const Path& path, const QVariant& value);
void RemoveVariant(const Path& path);
bool ContainsVariant(const Path& path, QVariant::Type type);
void SetOverride(const Path& path, const QVariant& value);
bool IsOverride(const Path& path);
void ClearOverrides();
// New object owned by the caller, or null.
XMLSerializable* CopyXMLSerializable(const Path& path);
void SetXMLSerializable(const Path& path, const XMLSerializable& object);
// The slot may take up to (const Prefs::Path*, QVariant old, QVariant new).
void AddListener(const Path& path, QObject* object, const char* slot);
int RemoveListener(QObject* object);
int ListenerPathCount(QObject* object);
void Flush();
void ClearCache();
void ClearUnflushed();
void EnableCache(bool enable);
void UnloadXMLModules();
void SetBaseDir(const QString& folder);

}  // namespace Prefs

#endif
