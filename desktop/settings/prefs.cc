/*
 * Reads and writes settings stored in module files, with three layers in front of them: overrides,
 * a cache and the writes still waiting to be saved. A write enters the cache and the waiting
 * table, starts the flush timer and tells listeners at once, before any file changes. flush then
 * groups the waiting values by file, saves each file once and keeps the values of files that
 * failed. XML objects skip these layers and go straight to QXVSettings. The free functions at the
 * end forward to the one Manager and do nothing, or give an empty result, without it.
 */
#include "desktop/settings/prefs.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPair>
#include <map>

#include "desktop/core/util/globalobjectmanager.h"
#include "desktop/settings/propertylist.h"
#include "desktop/settings/qxvsettings.h"
#include "desktop/settings/xmlmanager.h"

namespace Prefs {

Manager* pRawManager =
    static_cast<Manager*>(GlobalObjectManager::genericRegister(3, &InitializeManager, &UninitializeManager));

namespace {

class QtFlushTimer : public FlushTimer {
 public:
  QtFlushTimer() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (timeout) timeout();
    });
  }
  // Starting a running QTimer begins its wait again, so a burst of writes ends in one flush after
  // the last. The timer repeats until stopped, which flush does first.
  void start(int ms) override { timer.start(ms); }
  void stop() override { timer.stop(); }
  bool isActive() const override { return timer.isActive(); }

 private:
  QTimer timer;
};

QString QualifiedSlot(const QObject* object, const QByteArray& slot) {
  return QString::fromLatin1(object->metaObject()->className()) + QStringLiteral("::") +
         QString::fromLatin1(slot);
}

// A module's top-level name and the key below it.
struct Keys {
  // key is empty when the path names only a top-level entry; the callers then use the QXVSettings
  // calls that take the group alone.
  explicit Keys(const CheckedPath& path) : group(path.ToGlobalPrefsKey()), key(path.ToPrefsKey()) {}
  GlobalPrefsKey group;
  PrefsKey key;
};

}  // namespace

bool PathListener::matchesPath(const CheckedPath& changed) const {
  // A listener hears of its own path and, because the comparison is by prefix, of changes below
  // it.
  return changed.path().fullyQualifiedPath().startsWith(path.path().fullyQualifiedPath());
}

bool operator==(const PathListener& a, const PathListener& b) {
  return a.path == b.path && a.object == b.object && a.slot == b.slot;
}

// Uses the same three parts that operator== compares, as QSet needs equal listeners to hash alike.
// Shortening the pointer to 32 bits can only cause collisions, which equality settles.
uint qHash(const PathListener& listener, uint seed) {
  return ::qHash(listener.path.path().fullyQualifiedPath(), seed) +
         static_cast<uint>(reinterpret_cast<quintptr>(listener.object)) + ::qHash(listener.slot, seed);
}

Manager::Manager() {
  setFlushTimer(std::unique_ptr<FlushTimer>(new QtFlushTimer));
  watchForQuit();
}

void Manager::watchForQuit() {
  // The start-up initialisers make the manager before the application
  // exists; the first write after that connects.
  if (quitConnection) return;
  if (QCoreApplication* app = QCoreApplication::instance())
    quitConnection = connect(app, &QCoreApplication::aboutToQuit, this, &Manager::flush);
}

Manager::~Manager() {
  // Stopped first, so no timeout reaches a manager that is being taken apart. Waiting writes are
  // not saved here; UninitializeManager flushes before this runs.
  flushTimer->stop();
  unloadXMLModules();
}

Manager* Manager::Instance() { return pRawManager; }

// The manager owns the timer, which must not be null. The callback holds a bare this, which works
// because the timer goes with the manager. A wait running on the old timer is lost until the next
// write starts the new one.
void Manager::setFlushTimer(std::unique_ptr<FlushTimer> timer) {
  flushTimer = std::move(timer);
  flushTimer->timeout = [this] { onFlushTimeout(); };
}

QVariant Manager::variantAt(const CheckedPath& path) {
  // The order decides what wins: override, cache, waiting write, module file. An absent value in
  // the cache is no hit, so the search goes on.
  QVariant value = overrideAt(path);
  if (!IsAbsentValue(value)) return value;
  value = cachedVariantAt(path);
  if (!IsAbsentValue(value)) return value;
  // A removal waiting for the flush hides the module's value.
  const auto unflushed = unflushedVariants.constFind(path);
  if (unflushed != unflushedVariants.constEnd()) {
    // Reached with a real value after the cache was cleared: write 5, clear the cache, read, and 5
    // comes from here and not the older value in the file.
    setCachedVariantAt(path, unflushed.value());
    return unflushed.value();
  }
  QXVSettings settings(path.filename(), path.containerName(), path.subdir());
  const Keys keys(path);
  value = keys.key.isEmpty() ? settings.value(keys.group, QVariant())
                             : settings.value(keys.group, keys.key, QVariant(), false);
  setCachedVariantAt(path, value);
  return value;
}

QVariant Manager::variant(const CheckedPath& path, const QVariant& defaultValue) {
  if (path.empty()) return QVariant();
  QVariant value = variantAt(path);
  // Only an absent workspace value falls back to the application's; one of the wrong type does
  // not.
  if (IsAbsentValue(value) && IsCascadableWSPath(path)) value = variantAt(CascadeWSToAppPath(path));
  // Types must match exactly and nothing is converted: a stored text "5" read with a default of 10
  // gives 10. Callers therefore need a default of the type they expect.
  return value.userType() == defaultValue.userType() ? value : defaultValue;
}

// Looks at this path alone, without the fall-back to the application settings that variant has.
bool Manager::containsVariant(const CheckedPath& path, QVariant::Type type) {
  // A rejected path names no module: the settings folder is not one.
  return !path.empty() && variantAt(path).type() == type;
}

bool Manager::checkVariantType(const QVariant& value) const {
  // PropertyList itself decides which types can be stored: the value is tried on a scratch list,
  // and a count of 1 means it was taken. Removals pass an invalid value through this test too.
  PropertyList scratch;
  scratch.setValue(QStringLiteral("dontcare"), value);
  return scratch.count() == 1;
}

void Manager::setVariant(const CheckedPath& path, const QVariant& value) {
  if (path.empty() || !checkVariantType(value)) return;
  // A null string removes, like an invalid value, at once and at the flush.
  const QVariant stored = IsAbsentValue(value) ? QVariant() : value;
  // Must be read before the cache is changed, or the old value would be lost to the listeners.
  const QVariant oldValue = variantAt(path);
  setCachedVariantAt(path, stored);
  setUnflushedVariant(path, stored);
  startFlushTimer();
  // The new value is read back through the layers, so listeners get what readers now see. Under an
  // override of 1, writing 5 reports 1 as both old and new, while 5 still waits for the flush. The
  // waiting entry must already be in place, or a removal would read the old value from the file
  // again.
  emitChanged(path, oldValue, variantAt(path));
}

void Manager::removeVariant(const CheckedPath& path) { setVariant(path, QVariant()); }

void Manager::setOverride(const CheckedPath& path, const QVariant& value) {
  if (path.empty() || !checkVariantType(value)) return;
  const QVariant oldValue = variantAt(path);
  // Overrides never enter the waiting table, so they are not saved. The stored value stays
  // underneath and shows again after clearOverrides, which tells no listener.
  overrides.insert(path, value);
  emitChanged(path, oldValue, variantAt(path));
}

QVariant Manager::overrideAt(const CheckedPath& path) const { return overrides.value(path); }

bool Manager::isOverride(const CheckedPath& path) const { return !IsAbsentValue(overrideAt(path)); }

void Manager::clearOverrides() { overrides.clear(); }

QVariant Manager::cachedVariantAt(const CheckedPath& path) const {
  return cacheEnabled ? cachedVariants.value(path) : QVariant();
}

void Manager::setCachedVariantAt(const CheckedPath& path, const QVariant& value) {
  if (cacheEnabled) cachedVariants.insert(path, value);
}

// Waiting writes are kept, and variantAt still finds them.
void Manager::clearCache() { cachedVariants.clear(); }

void Manager::setCacheEnable(bool enable) { cacheEnabled = enable; }

QVariant Manager::unflushedVariant(const CheckedPath& path) const { return unflushedVariants.value(path); }

void Manager::setUnflushedVariant(const CheckedPath& path, const QVariant& value) {
  unflushedVariants.insert(path, value);
}

// Drops the waiting writes unsaved. The cache can still answer with them, so clear it as well to
// get back to what the files hold.
void Manager::clearUnflushed() {
  stopFlushTimer();
  unflushedVariants.clear();
}

void Manager::startFlushTimer() {
  // Writes of the last 750 ms must reach the files when the program quits.
  watchForQuit();
  flushTimer->start(kFlushDelayMs);
}

void Manager::stopFlushTimer() { flushTimer->stop(); }

void Manager::onFlushTimeout() { flush(); }

void Manager::flush() {
  stopFlushTimer();
  if (unflushedVariants.isEmpty()) return;
  QElapsedTimer clock;
  clock.start();
  QHash<CheckedPath, QVariant> taken;
  // Taking the table over first leaves an empty one for writes that arrive while the files are
  // being saved.
  taken.swap(unflushedVariants);

  // One settings object per module file of this flush.
  std::map<QString, std::unique_ptr<QXVSettings>> files;
  for (auto it = taken.constBegin(); it != taken.constEnd(); ++it) {
    const CheckedPath& path = it.key();
    // Values of the same folder and file share one settings object: three values in two files make
    // two saves, counted as two modules and one flush.
    std::unique_ptr<QXVSettings>& settings = files[path.subdir() + QLatin1Char('/') + path.filename()];
    if (!settings) settings.reset(new QXVSettings(path.filename(), path.containerName(), path.subdir()));
    const Keys keys(path);
    if (keys.key.isEmpty())
      settings->setValue(keys.group, it.value());
    else
      settings->setValue(keys.group, keys.key, it.value(), false);
  }
  for (const auto& file : files) {
    // A file that cannot be saved does not keep the others from being saved. When its values are
    // put back, a newer write to the same path is left in place.
    if (file.second->save()) {
      ++stats.modulesSaved;
      continue;
    }
    // Kept for the next flush (the shut-down one at the latest); the cache
    // still answers with them.
    for (auto it = taken.constBegin(); it != taken.constEnd(); ++it)
      if (it.key().subdir() + QLatin1Char('/') + it.key().filename() == file.first &&
          !unflushedVariants.contains(it.key()))
        unflushedVariants.insert(it.key(), it.value());
  }
  ++stats.flushes;
  stats.lastFlushNs = clock.nsecsElapsed();
}

XMLSerializable* Manager::copyXMLSerializable(const CheckedPath& path) {
  if (path.empty()) return nullptr;
  QXVSettings settings(path.filename(), path.containerName(), path.subdir());
  const Keys keys(path);
  const XMLSerializable* stored =
      keys.key.isEmpty() ? settings.property(keys.group) : settings.property(keys.group, keys.key);
  // The stored object belongs to the local settings object, which ends with this call, so a copy
  // is handed out.
  return stored ? XMLManager::Clone(*stored) : nullptr;
}

void Manager::setXMLSerializable(const CheckedPath& path, const XMLSerializable& object) {
  if (path.empty()) return;
  QXVSettings settings(path.filename(), path.containerName(), path.subdir());
  XMLSerializable* copy = XMLManager::Clone(object);
  if (!copy) return;
  const Keys keys(path);
  if (keys.key.isEmpty()) {
    settings.setProperty(keys.group, copy);
    settings.save();
  } else {
    settings.setProperty(keys.group, keys.key, copy);
  }
  // The cache may hold values read before the object was replaced, and it cannot tell which ones
  // are affected.
  clearCache();
}

void Manager::loadXMLModule(const QString& directory, const QString& fileName, const QString& module) {
  // Remembered so that unloadXMLModules, which the destructor also calls, knows what to unload; a
  // set holds a repeated name once.
  xmlModules.insert(module);
  XMLManager::loadModule(directory, fileName, module, false);
}

void Manager::unloadXMLModules() {
  for (const QString& module : qAsConst(xmlModules)) XMLManager::unloadModule(module);
}

bool Manager::IsCascadableWSPath(const CheckedPath& path) {
  // The check let only "NNNNClients" through as a folder.
  return !path.subdir().isEmpty() && path.filename() == QLatin1String("WorkspaceSettings.xml");
}

CheckedPath Manager::CascadeWSToAppPath(const CheckedPath& path) {
  if (!IsCascadableWSPath(path)) return CheckedPath();
  // The folder is dropped and the key kept, so the same key is looked up in the application's
  // file.
  return CheckedPath(Path(QStringLiteral("ApplicationSettings.xml"), path.key()));
}

void Manager::addListener(const CheckedPath& path, QObject* object, const char* slot) {
  QByteArray signature = QMetaObject::normalizedSignature(slot);
  // The SLOT macro puts a "1" before the signature, which the meta-object does not know:
  // "1changed(int)" becomes "changed(int)". Normalizing first makes spacing irrelevant.
  if (signature.startsWith('1')) signature.remove(0, 1);
  if (object->metaObject()->indexOfSlot(signature.constData()) < 0) {
    qDebug() << "No such slot. " << QualifiedSlot(object, signature);
    return;
  }
  // Without this a deleted object would leave its registrations, and a dangling pointer, in the
  // list.
  connect(object, &QObject::destroyed, this, &Manager::onObjectDestroyed);
  listeners.append(PathListener(path, object, signature));
}

int Manager::removeListener(QObject* object) { return removeListenerInternal(object); }

int Manager::removeListenerInternal(QObject* object) {
  int removed = 0;
  // erase already returns the following entry, so the iterator moves on only when nothing was
  // removed. All registrations of the object go, whatever their path or slot.
  for (auto it = listeners.begin(); it != listeners.end();) {
    if (it->matchesListener(object)) {
      it = listeners.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

int Manager::listenerPathCount(QObject* object) const {
  int count = 0;
  for (const PathListener& listener : listeners)
    if (listener.matchesListener(object)) ++count;
  return count;
}

void Manager::onObjectDestroyed(QObject* object) { removeListenerInternal(object); }

void Manager::emitChanged(const CheckedPath& path, const QVariant& oldValue,
                          const QVariant& newValue) const {
  // One call per object and slot, however many of its registrations match.
  QSet<PathListener> targets;
  // The path is left blank on purpose: registrations of one slot under two matching paths become
  // equal, and the set keeps one.
  for (const PathListener& listener : listeners)
    if (listener.matchesPath(path)) targets.insert(PathListener(CheckedPath(), listener.object, listener.slot));
  // A slot may delete another listener before its turn.
  QList<QPair<QPointer<QObject>, QByteArray>> calls;
  for (const PathListener& target : qAsConst(targets)) calls.append(qMakePair(QPointer<QObject>(target.object), target.slot));

  const Path changed = path.path();
  // Slots receive a pointer to this local Path, so one that needs it after returning must copy it.
  const Path* changedArg = &changed;
  for (const auto& call : qAsConst(calls)) {
    QObject* object = call.first;
    if (!object) continue;
    const int index = object->metaObject()->indexOfMethod(call.second.constData());
    if (index < 0) {
      qDebug() << "Slot not found: " << QualifiedSlot(object, call.second);
      continue;
    }
    if (!object->metaObject()->method(index).invoke(object, Qt::AutoConnection,
                                                    Q_ARG(const Prefs::Path*, changedArg),
                                                    Q_ARG(QVariant, oldValue), Q_ARG(QVariant, newValue)))
      qDebug() << "Slot found but not called: " << QualifiedSlot(object, call.second);
  }
}

qx::ECode InitializeManager() { return GlobalObjectManager::initializeRawPointer(&pRawManager); }

qx::ECode UninitializeManager() {
  // The last chance to save waiting writes, since the destructor drops them.
  if (pRawManager) pRawManager->flush();
  return GlobalObjectManager::uninitializeRawPointer(&pRawManager);
}

namespace {

// Can be null, so the functions below test it before each use.
Manager* M() { return Manager::Instance(); }

}  // namespace

QVariant Variant(const Path& path, const QVariant& defaultValue) {
  // Without a manager the answer is an invalid variant, not defaultValue.
  return M() ? M()->variant(CheckedPath(path), defaultValue) : QVariant();
}
void SetVariant(const Path& path, const QVariant& value) {
  if (M()) M()->setVariant(CheckedPath(path), value);
}
void RemoveVariant(const Path& path) {
  if (M()) M()->removeVariant(CheckedPath(path));
}
bool ContainsVariant(const Path& path, QVariant::Type type) {
  return M() && M()->containsVariant(CheckedPath(path), type);
}
void SetOverride(const Path& path, const QVariant& value) {
  if (M()) M()->setOverride(CheckedPath(path), value);
}
bool IsOverride(const Path& path) { return M() && M()->isOverride(CheckedPath(path)); }
void ClearOverrides() {
  if (M()) M()->clearOverrides();
}
XMLSerializable* CopyXMLSerializable(const Path& path) {
  return M() ? M()->copyXMLSerializable(CheckedPath(path)) : nullptr;
}
void SetXMLSerializable(const Path& path, const XMLSerializable& object) {
  if (M()) M()->setXMLSerializable(CheckedPath(path), object);
}
void AddListener(const Path& path, QObject* object, const char* slot) {
  if (M()) M()->addListener(CheckedPath(path), object, slot);
}
int RemoveListener(QObject* object) { return M() ? M()->removeListener(object) : 0; }
int ListenerPathCount(QObject* object) { return M() ? M()->listenerPathCount(object) : 0; }
void Flush() {
  if (M()) M()->flush();
}
void ClearCache() {
  if (M()) M()->clearCache();
}
void ClearUnflushed() {
  if (M()) M()->clearUnflushed();
}
void EnableCache(bool enable) {
  if (M()) M()->setCacheEnable(enable);
}
void UnloadXMLModules() {
  if (M()) M()->unloadXMLModules();
}
// Needs no manager. Values already cached stay until ClearCache, whichever folder they were read
// from.
void SetBaseDir(const QString& folder) { XMLManager::setConfigDir(folder); }

}  // namespace Prefs
